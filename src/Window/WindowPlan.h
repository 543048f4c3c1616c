// The window's task list: what needs the user, the settled items, running and today's finished
// tasks, then the rest of the helper's history; its three groups and the rows' short texts. Pure.
#pragma once

#include "Runtime/HelperStatus.h"
#include "Runtime/Settle.h"
#include "Window/WindowTask.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace WindowPlan {

// Live rows first, in the status's order, then the history tasks that are not live; every row takes
// the steps (and a missing `from` or `app`) of the first history task with its id. `zone` decides
// "today" and the clock times.
QList<WindowTask> tasks(const std::optional<HelperStatus> &status, const QList<WindowTask> &history,
                        const QList<HiddenAttention> &hidden, const QDateTime &now,
                        const QTimeZone &zone = QTimeZone::systemTimeZone());

// The first rule that applies: settle note, ball holder, line, end time, origin.
QString subtitle(const WindowTask &task, const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace WindowPlan

// One section of the tasks page.
struct TaskGroup {
    QString title;
    QList<WindowTask> tasks;
    QString empty;

    bool operator==(const TaskGroup &) const = default;

    // Always Needs you, Running, Done today, each in the list's order.
    static QList<TaskGroup> groups(const QList<WindowTask> &tasks, const QDateTime &now,
                                  const QTimeZone &zone = QTimeZone::systemTimeZone());
    // The three groups with their titles and empty texts and no tasks.
    static QList<TaskGroup> blank();
    // The index of the group a task belongs to on the day `today`, -1 for none.
    static int indexOf(const WindowTask &task, const ZoneDay &today);
};

namespace SettlePlan {

// The subtitle of a settled item: hidden as done, or back at the mark's time.
QString note(const SettleMark &mark, const QDateTime &now, const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace SettlePlan
