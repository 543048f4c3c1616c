// The main window's content: the four tabs above the page column, which shows the page of the
// model's place. Every change of the model draws the page again, unless what the page is made
// from equals what it was last made from; equal items touch no widget.
#pragma once

#include "Runtime/StatusReader.h"
#include "Window/PageItem.h"
#include "Window/ProblemPlan.h"
#include "Window/WindowTask.h"

#include <QDateTime>
#include <QTimeZone>
#include <QWidget>
#include <functional>
#include <optional>

class PageView;
class QTabBar;
class WindowModel;

class MainView : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // `alive` is the liveness test of a running problem report.
    MainView(WindowModel &model, Clock clock, std::function<bool(qint32)> alive, QWidget *parent = nullptr);

    // "tasks" for a task place, the place itself for the four page words, else "tasks".
    static QString tabOf(const QString &place);
    // The items of the page that `place` selects, drawn at `now`.
    static Page::Items page(const WindowModel &model, const QDateTime &now, const std::function<bool(qint32)> &alive);

    QTabBar *tabs() const { return m_tabs; }
    PageView *pageView() const { return m_page; }

    // Draws the current page now, if the view is shown; showing it draws it too.
    void redraw();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Everything a page is made from. The time counts only as the calendar day (the task groups
    // and time stamps read no more of it), except on the AIs page, where resets count down.
    struct Inputs {
        QString place;
        Snapshot snapshot;
        QList<WindowTask> history;
        std::optional<QList<Schedule>> schedules;
        bool copied = false;
        bool loginItem = false;
        bool muted = false;
        std::optional<ProblemRecord> problem;
        std::optional<QString> reportsURL;
        std::optional<QString> updateLine;
        QTimeZone zone;
        QDate day;
        std::optional<QDateTime> now;
        // Whether a running problem report's process still lives.
        bool live = false;
        bool operator==(const Inputs &) const = default;
    };
    Inputs inputs(const QDateTime &now) const;
    void perform(const Page::Effect &effect);

    WindowModel &m_model;
    Clock m_clock;
    std::function<bool(qint32)> m_alive;
    QTabBar *m_tabs;
    PageView *m_page;
    std::optional<Inputs> m_drawn;
};
