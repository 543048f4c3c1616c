// The three-step setup window (account, AI, this machine): its one open instance, the once-a-second
// poll of the helper's status, the rebuild rule, the moves between steps and what each button does.
// The pages themselves are built in SetupWindowPages.cpp.
#pragma once

#include "Platform/Defaults.h"
#include "Runtime/Action.h"
#include "Runtime/StatusReader.h"
#include "Setup/SetupFlow.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QTimer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class ActionRunner;
class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SetupController;
class Workspace;

class SetupWindowController final : public QObject {
    Q_OBJECT
public:
    // What the window acts through besides the setup controller and the action runner; tests
    // replace them.
    struct Services {
        // None: the desktop's (links with xdg-open, the handler of a scheme from xdg-mime).
        std::shared_ptr<Workspace> workspace;
        // Empty: the user's home from the password database.
        QString home;
        // None: the current time.
        std::function<QDateTime()> clock;
    };

    SetupWindowController(SetupController &setup, ActionRunner &actions, const QString &statusURL,
                          std::shared_ptr<Defaults> defaults, std::optional<SetupStep> step,
                          const QString &bundlePath, Services services = {});
    ~SetupWindowController() override;

    // The controller of the one open setup window, or none.
    static SetupWindowController *current();
    static void setCurrent(SetupWindowController *controller);

    QDialog *window() const { return m_window.data(); }

    SetupStep step() const { return m_step; }
    void setStep(SetupStep step) { m_step = step; }
    std::optional<QString> chosen() const { return m_chosen; }
    const QSet<QString> &opened() const { return m_opened; }
    const Snapshot &snapshot() const { return m_snapshot; }
    bool firstTaskCopied() const { return m_firstTaskCopied; }
    bool needsMove() const { return m_needsMove; }
    const QTimer *timer() const { return m_timer.data(); }
    const QList<Action> &rowActions() const { return m_rowActions; }
    const QStringList &toolIDs() const { return m_toolIDs; }

    // How "Quit" ends the application: the menu controller's termination. Unset: exit(0).
    std::function<void()> terminate;

    // Brings the window to the front, centred, and starts the poll (once).
    void present();
    // One poll: the given snapshot, or a fresh reading of the status file.
    void tick(std::optional<Snapshot> now = std::nullopt);
    // Rebuilds the content when the state key changed, or always when forced.
    void render(bool force);
    // What the content shows, as one string; a rebuild happens only when it changes.
    QString stateKey() const;

public slots:
    // The buttons; each button's object name is its method's name.
    void signIn();
    void nextFromAccount();
    void pick(QAbstractButton *sender);
    // The connect button (named so as not to hide QObject::connect).
    void connectChosen();
    void nextFromAI();
    void backToAccount();
    void backToAI();
    void done();
    void firstTask();
    void showApplications();
    void quitApp();
    void toggleTool(QAbstractButton *sender);
    void rowAction(QAbstractButton *sender);

private:
    // The window's notice that it closes, by its close button or by a button here.
    void windowWillClose();
    Snapshot read();
    QString runnerDirectory() const;
    QRect screenArea() const;
    void keepCentre();

    void choose(const QString &family);
    void copyText(const QString &text);
    // `done` (optional) gets whether the URL was opened; in dry run it gets true at once.
    void openExternal(const QUrl &url, bool onlyIfHandled, std::function<void(bool opened)> done = {});
    void tryFirstTask();
    void startAccount();
    void perform(const Action &action);
    void finish();

    // The pages (SetupWindowPages.cpp).
    void clear();
    QWidget *progress();
    void renderAccount();
    void renderAI();
    void renderMac();
    QWidget *appRow(const SetupAppRow &row);
    void addSharedTools();
    void add(QWidget *view);
    QLabel *title(const QString &text);
    QLabel *body(const QString &text);
    QWidget *status(const QString &text, bool ok);
    QLabel *footnote(const QString &text);
    QPushButton *button(const QString &title, const char *name, void (SetupWindowController::*action)(), bool primary);
    QWidget *buttons(QPushButton *primary, const QList<QPushButton *> &secondary,
                     void (SetupWindowController::*back)() = nullptr);

    SetupController &m_setup;
    QPointer<ActionRunner> m_actions;
    QString m_statusURL;
    std::shared_ptr<Defaults> m_defaults;
    SetupStep m_step = SetupStep::account;
    std::optional<QString> m_chosen;
    QSet<QString> m_opened;
    Snapshot m_snapshot;
    bool m_firstTaskCopied = false;
    bool m_needsMove = false;
    bool m_wasAccountDone = false;
    bool m_wasConnected = false;
    QPointer<QTimer> m_timer;
    QString m_renderedKey;
    QList<Action> m_rowActions;
    QStringList m_toolIDs;
    QPointer<QDialog> m_window;
    // The centre present() last put the window at.
    std::optional<QPoint> m_centredAt;
    QVBoxLayout *m_stack = nullptr;

    std::shared_ptr<Workspace> m_workspace;
    QString m_home;
    std::function<QDateTime()> m_clock;
    StatusReader::DecodeCache m_cache;
    bool m_closing = false;
};
