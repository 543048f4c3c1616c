// The main window's observable model: the snapshot it shows, the place, the helper's task history and
// schedules, the switches, the latest problem-report record and the update line; and the window's own
// operations on schedules, the login item, muting, the clipboard and the report folder.
#pragma once

#include "Runtime/StatusReader.h"
#include "Window/ProblemPlan.h"
#include "Window/WindowTask.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QString>
#include <QTimeZone>
#include <functional>
#include <memory>
#include <optional>

class ActionRunner;
class Alerts;
class Clipboard;
class Defaults;
class FileReveal;

class WindowModel final : public QObject {
    Q_OBJECT
public:
    // The desktop services the model acts through; tests put fakes here.
    struct Services {
        // None: the process-wide alerts at the time of each alert.
        std::shared_ptr<Alerts> alerts;
        std::shared_ptr<Clipboard> clipboard;
        std::shared_ptr<FileReveal> reveal;
        // Where `notificationsMuted` lives: the notification sender's store.
        std::shared_ptr<Defaults> defaults;
        std::function<QDateTime()> clock;

        static Services standard();
    };

    static constexpr qsizetype historyLimit = 100;
    static constexpr qsizetype schedulesLimit = 50;
    // A listing that writes more than this counts as failed and its tool is ended; the list keeps
    // its value.
    static constexpr qsizetype listingOutputLimit = 16 * 1024 * 1024;

    WindowModel(const Snapshot &snapshot, const QString &place, ActionRunner &actions, const QString &helper,
                bool dryRun, Services services = Services::standard(), QObject *parent = nullptr);

    // Published fields: every write schedules one `changed()`, queued, however many writes come
    // before it runs.
    const Snapshot &snapshot() const { return m_snapshot; }
    void setSnapshot(const Snapshot &snapshot);
    const QString &place() const { return m_place; }
    void setPlace(const QString &place);
    const QList<WindowTask> &history() const { return m_history; }
    void setHistory(const QList<WindowTask> &history);
    // None until the first good listing.
    const std::optional<QList<Schedule>> &schedules() const { return m_schedules; }
    void setSchedules(const std::optional<QList<Schedule>> &schedules);
    bool copied() const { return m_copied; }
    void setCopied(bool copied);
    bool loginItem() const { return m_loginItem; }
    void setLoginItem(bool loginItem);
    bool muted() const { return m_muted; }
    void setMuted(bool muted);
    const std::optional<ProblemRecord> &problem() const { return m_problem; }
    void setProblem(const std::optional<ProblemRecord> &problem);
    const std::optional<QString> &updateLine() const { return m_updateLine; }
    void setUpdateLine(const std::optional<QString> &updateLine);

    // Not published.
    std::optional<QString> reportsURL;
    ActionRunner &actions;
    const QString helper;
    const bool dryRun;
    // Un-settles an attention item, by its settle key; set by the menu controller.
    std::function<void(const QString &settleKey)> onShowAgain;
    // The zone of "today" and the clock times, the one the menu is planned in.
    QTimeZone zone = QTimeZone::systemTimeZone();
    // The window whose questions and errors the model's alerts are; set by the window controller.
    QPointer<QWidget> window;

    // The helper's listings: they return at once; a good answer replaces the list later. An answer
    // from a listing started before the one last applied is dropped.
    void loadHistory();
    void loadSchedules();
    // Re-reads the problem-report record now; any failure gives none.
    void loadProblem();
    // Pauses, resumes or removes a schedule through the helper, then lists the schedules again.
    void schedule(const QString &verb, const Schedule &schedule);
    void toggleLogin();
    void toggleMuted();
    void copyDownloadLink();
    // Shows the record's report.md in the file manager, when its folder passes every check.
    void showProblemReport();

    // The task list, computed at every call from the snapshot and the history.
    QList<WindowTask> tasks() const;

signals:
    void changed();

private:
    struct ListingOrder {
        quint64 started = 0;
        quint64 applied = 0;
    };
    // Decodes on a pool thread; the result applies itself to the model on the main thread.
    using Decode = std::function<std::function<void(WindowModel &)>(const QByteArray &)>;

    void publish();
    void list(const QStringList &arguments, ListingOrder WindowModel::*order, Decode decode);
    bool readLoginItem() const;
    Alerts &alerts() const;

    Services m_services;
    Snapshot m_snapshot;
    QString m_place;
    QList<WindowTask> m_history;
    std::optional<QList<Schedule>> m_schedules;
    bool m_copied = false;
    bool m_loginItem = false;
    bool m_muted = false;
    std::optional<ProblemRecord> m_problem;
    std::optional<QString> m_updateLine;
    bool m_publishing = false;
    ListingOrder m_historyOrder;
    ListingOrder m_schedulesOrder;
};
