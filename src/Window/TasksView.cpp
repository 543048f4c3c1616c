/*
 * Turns the model's current tasks and schedules into lists of page items, without drawing or
 * changing anything itself. TasksView sorts the task list into groups, has TaskRow build each row
 * and hands the schedules to SchedulesView; TaskDetailView looks one task up again by its id.
 * Clicks and buttons are stored in the items as effect values, so building a page runs none of
 * them. TaskText supplies the wording of states to rows and detail alike.
 */
#include "Window/TasksView.h"

#include "Runtime/Copy.h"
#include "Runtime/SettleCopy.h"
#include "Support/Iso8601.h"
#include "Support/TextFormat.h"
#include "Window/WindowModel.h"
#include "Window/WindowPlan.h"

#include <QLocale>
#include <QSet>
#include <QVarLengthArray>

using Copy::Key;

namespace {

Page::Text secondary(const QString &text, int size) { return Page::Text{text, size, false, true}; }

} // namespace

namespace TaskText {

// States are matched exactly, and an unknown one is shown rather than hidden: "waiting_for_reply"
// reads "waiting for reply". A missing state gives an empty label.
QString stateLabel(const std::optional<QString> &state)
{
    if (!state)
        return QString();
    if (*state == u"needs_you")
        return Copy::text(Key::stateNeedsYou);
    if (*state == u"running")
        return Copy::text(Key::stateRunning);
    if (*state == u"done")
        return Copy::text(Key::stateDone);
    QString label = *state;
    label.replace(u'_', u' ');
    return label;
}

QString stepTime(const std::optional<QString> &at, const QTimeZone &zone)
{
    if (!at)
        return QString();
    const std::optional<QDateTime> time = Iso8601::parse(*at);
    if (!time)
        return QString();
    // The shift into the zone comes before formatting, so 22:30 UTC reads "00:30" in a zone two
    // hours ahead.
    return QLocale().toString(time->toTimeZone(zone), QStringLiteral("HH:mm"));
}

} // namespace TaskText

Page::Items TasksView::items(const QDateTime &now) const
{
    const QList<WindowTask> tasks = model.tasks();
    const ZoneDay today(now, model.zone);
    // Each task's group is worked out once, and the rows are made straight from the one list.
    QVarLengthArray<qint8, 256> groupOf(tasks.size());
    qsizetype counts[3] = {0, 0, 0};
    for (qsizetype index = 0; index < tasks.size(); ++index) {
        // A negative index marks a task that belongs to no group, so it has to be tested before it
        // may index the counts.
        groupOf[index] = qint8(TaskGroup::indexOf(tasks.at(index), today));
        if (groupOf[index] >= 0)
            ++counts[groupOf[index]];
    }
    const qsizetype grouped = counts[0] + counts[1] + counts[2];
    const TaskRow::Shared shared = TaskRow::Shared::make();
    const QList<TaskGroup> groups = TaskGroup::blank();
    Page::Items items;
    // Room for one row per task, a heading and an empty-group line per group, the divider and the
    // closing note: 5 tasks and 3 groups reserve 5 + 6 + 2 = 13. Schedules can still grow the list
    // past that.
    items.reserve(tasks.size() + 2 * groups.size() + 2);
    for (int group = 0; group < 3; ++group) {
        items.append(Page::Heading{groups[group].title});
        if (counts[group] == 0)
            items.append(secondary(groups[group].empty, 12));
        // Going through the whole list once per group keeps the model's order within each group.
        for (qsizetype index = 0; index < tasks.size(); ++index)
            if (groupOf[index] == group)
                items.append(TaskRow{model, tasks.at(index), &shared}.item());
    }
    if (grouped < tasks.size()) {
        // A task in no group stands apart unless a row with its id stands in a group.
        QSet<QString> ids;
        ids.reserve(grouped);
        for (qsizetype index = 0; index < tasks.size(); ++index)
            if (groupOf[index] >= 0)
                ids.insert(tasks.at(index).task_id);
        // The divider waits for the first row that really follows it: when each leftover task
        // repeats the id of a grouped one, none is added.
        bool divided = false;
        for (qsizetype index = 0; index < tasks.size(); ++index) {
            if (groupOf[index] >= 0 || ids.contains(tasks.at(index).task_id))
                continue;
            if (!divided) {
                items.append(Page::Divider{});
                divided = true;
            }
            items.append(TaskRow{model, tasks.at(index), &shared}.item());
        }
    }
    // Without a value the section is left out; an empty list still brings its heading and the line
    // saying that there are none.
    if (const auto &schedules = model.schedules())
        items.append(SchedulesView{model, *schedules}.items(now));
    items.append(Page::Text{Copy::text(Key::keptNote), 11, false, true, 6});
    return items;
}

TaskRow::Shared TaskRow::Shared::make()
{
    // The label lists are implicitly shared by Qt, so giving one to a row does not copy its
    // controls.
    const auto label = [](const char *state) { return QList<Page::Control>{Page::fine(TaskText::stateLabel(QString::fromLatin1(state)))}; };
    return Shared{label("needs_you"), label("running"), label("done"), SettleCopy::text(SettleCopy::Key::showAgain)};
}

Page::Row TaskRow::item() const
{
    Page::Row row;
    row.title = task.name();
    row.subtitle = WindowPlan::subtitle(task, model.zone);
    row.click = Page::OpenTask{task.task_id};
    // A settle key wins over the state: the row then gets the button to show the task again and no
    // state label. Without the shared texts the same wording is made afresh for this row.
    if (task.settleKey) {
        const Page::Effect again = Page::ShowAgain{*task.settleKey};
        row.beside.append(Page::Button{shared ? shared->showAgain : SettleCopy::text(SettleCopy::Key::showAgain), again});
    } else if (shared && task.state == u"needs_you") {
        row.trailing = shared->needsYou;
    } else if (shared && task.state == u"running") {
        row.trailing = shared->running;
    } else if (shared && task.state == u"done") {
        row.trailing = shared->done;
    } else {
        row.trailing.append(Page::fine(TaskText::stateLabel(task.state)));
    }
    return row;
}

Page::Items SchedulesView::items(const QDateTime &now) const
{
    Page::Items items{Page::Heading{Copy::text(Key::schedules)}};
    if (schedules.isEmpty())
        items.append(secondary(Copy::text(Key::noSchedules), 12));
    for (const Schedule &schedule : schedules) {
        // Both buttons hold this one copy, so their effects do not depend on how long the view's
        // list lives.
        const auto shared = std::make_shared<const Schedule>(schedule);
        // A missing flag counts as not paused, so the row offers to pause.
        const bool paused = schedule.paused.value_or(false);
        Page::Row row;
        row.title = schedule.name.value_or(Copy::text(Key::schedules));
        row.subtitle = schedule.subtitle(now, model.zone);
        row.trailing = {
            Page::Button{Copy::text(paused ? Key::resumeSchedule : Key::pauseSchedule),
                         Page::ScheduleCall{paused ? QStringLiteral("resume") : QStringLiteral("pause"), shared}},
            Page::Button{Copy::text(Key::removeSchedule), Page::ScheduleCall{QStringLiteral("remove"), shared}},
        };
        items.append(row);
    }
    return items;
}

Page::Items TaskDetailView::items() const
{
    // The way back is added before the lookup, so it is there even when no task has the id any
    // more.
    Page::Items items{Page::Group{{Page::Button{Copy::text(Key::back), Page::SetPlace{QStringLiteral("tasks")}, Page::ButtonStyle::link}}}};
    // The list has to stay in a local variable, because the iterator and the task reference below
    // point into it.
    const QList<WindowTask> tasks = model.tasks();
    const auto found = std::find_if(tasks.cbegin(), tasks.cend(), [this](const WindowTask &task) { return task.task_id == id; });
    if (found == tasks.cend()) {
        items.append(secondary(Copy::text(Key::nothingRuns), 13));
        return items;
    }
    const WindowTask &task = *found;
    items.append(Page::Text{task.name(), 15, true});
    QString meta = TaskText::stateLabel(task.state);
    if (task.from)
        meta += QStringLiteral(" · ") + TextFormat::format(Copy::text(Key::fromApp), {*task.from});
    items.append(secondary(meta, 12));
    if (task.line && !task.line->isEmpty())
        items.append(Page::Text{*task.line});
    if (task.state == u"running" && task.ball_at)
        items.append(Page::Text{TextFormat::format(Copy::text(Key::ballWith), {*task.ball_at})});
    if (task.steps && !task.steps->isEmpty()) {
        Page::Steps steps;
        for (const WindowTask::Step &step : *task.steps)
            steps.steps.append({TaskText::stepTime(step.at, model.zone), step.line.value_or(QString())});
        items.append(steps);
    }
    Page::Group actions;
    // The button appears only for a link that passes the app link test; a task with any other link
    // simply has no such button.
    if (task.open && Action::appLink(task.open))
        actions.controls.append(Page::Button{Copy::text(Key::openChat), Page::Perform{Action::openLink(*task.open)}, Page::ButtonStyle::prominent});
    if ((task.state == u"running" || task.state == u"needs_you") && task.label)
        actions.controls.append(Page::fine(TextFormat::format(Copy::text(Key::stopHint), {*task.label})));
    items.append(actions);
    return items;
}
