// The Tasks tab: the tasks page (three groups, the other tasks after a divider, the schedules,
// the closing note), one task's row, the schedules section and the detail of one task. Each is a
// pure function of the window model and the drawing time.
#pragma once

#include "Window/PageItem.h"
#include "Window/WindowTask.h"

#include <QDateTime>
#include <QList>
#include <QString>

class WindowModel;

namespace TaskText {

// A task's state in words: the three known states by name, any other with "_" as blanks.
QString stateLabel(const std::optional<QString> &state);
// A step's clock time "HH:mm" in `zone`; empty when `at` is missing or no ISO 8601 time.
QString stepTime(const std::optional<QString> &at, const QTimeZone &zone);

} // namespace TaskText

struct TasksView {
    const WindowModel &model;

    Page::Items items(const QDateTime &now) const;
};

struct TaskRow {
    // What many rows of a page show alike, made once for the page.
    struct Shared {
        // The trailing state label of a task that needs the user, runs or is done.
        QList<Page::Control> needsYou, running, done;
        QString showAgain;

        static Shared make();
    };

    const WindowModel &model;
    const WindowTask &task;
    const Shared *shared = nullptr;

    Page::Row item() const;
};

struct SchedulesView {
    const WindowModel &model;
    QList<Schedule> schedules;

    Page::Items items(const QDateTime &now) const;
};

struct TaskDetailView {
    const WindowModel &model;
    QString id;

    Page::Items items() const;
};
