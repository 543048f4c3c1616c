// The main window's content: the four tabs above the page column, which shows the page of the
// model's place. Every change of the model draws the page again; equal items touch no widget.
#pragma once

#include "Window/PageItem.h"

#include <QDateTime>
#include <QWidget>
#include <functional>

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

    // Draws the current page now.
    void redraw();

private:
    void perform(const Page::Effect &effect);

    WindowModel &m_model;
    Clock m_clock;
    std::function<bool(qint32)> m_alive;
    QTabBar *m_tabs;
    PageView *m_page;
};
