/*
 * Turns the model's tasks and schedules into lists of page items without changing the model.
 * TasksView uses TaskRow for its rows and SchedulesView for the section below them, while
 * TaskDetailView looks one task up by id in a freshly computed list. Buttons and clicks carry
 * their effect as a value, such as a place to go to or a schedule verb, and nothing is carried out
 * here. The views hold references to the model, so it must outlive them.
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

using Copy::Key;

namespace {

Page::Text secondary(const QString &text, int size) { return Page::Text{text, size, false, true}; }

} // namespace

namespace TaskText {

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
    // The pattern is fixed, so the hour is in 24-hour form whatever the locale: 22:30 UTC in a
    // zone two hours ahead reads 00:30.
    return QLocale().toString(time->toTimeZone(zone), QStringLiteral("HH:mm"));
}

} // namespace TaskText

Page::Items TasksView::items(const QDateTime &now) const
{
    const QList<WindowTask> tasks = model.tasks();
    const QList<TaskGroup> groups = TaskGroup::groups(tasks, now, model.zone);
    Page::Items items;
    items.reserve(tasks.size() + 2 * groups.size() + 2);
    // Ids already shown in a group. The second loop uses them to find the tasks that no group
    // took, so those still get a row and grouped ones don't repeat.
    QSet<QString> grouped;
    grouped.reserve(tasks.size());
    for (const TaskGroup &group : groups) {
        items.append(Page::Heading{group.title});
        if (group.tasks.isEmpty())
            items.append(secondary(group.empty, 12));
        for (const WindowTask &task : group.tasks) {
            items.append(TaskRow{model, task}.item());
            grouped.insert(task.task_id);
        }
    }
    bool divided = false;
    for (const WindowTask &task : tasks) {
        if (grouped.contains(task.task_id))
            continue;
        if (!divided) {
            items.append(Page::Divider{});
            divided = true;
        }
        items.append(TaskRow{model, task}.item());
    }
    // No listing yet means no section at all; an empty listing still brings the section, with a
    // line saying so.
    if (const auto &schedules = model.schedules())
        items.append(SchedulesView{model, *schedules}.items(now));
    items.append(Page::Text{Copy::text(Key::keptNote), 11, false, true, 6});
    return items;
}

Page::Row TaskRow::item() const
{
    Page::Row row;
    row.title = task.name();
    row.subtitle = WindowPlan::subtitle(task, model.zone);
    row.click = Page::SetPlace{QStringLiteral("task:") + task.task_id};
    // A task with a settle key offers the way back in place of its state label, so a row carries
    // one or the other.
    if (task.settleKey) {
        const Page::Effect again = Page::ShowAgain{*task.settleKey};
        row.beside.append(Page::Button{SettleCopy::text(SettleCopy::Key::showAgain), again});
    } else
        row.trailing.append(Page::fine(TaskText::stateLabel(task.state)));
    return row;
}

Page::Items SchedulesView::items(const QDateTime &now) const
{
    Page::Items items{Page::Heading{Copy::text(Key::schedules)}};
    if (schedules.isEmpty())
        items.append(secondary(Copy::text(Key::noSchedules), 12));
    for (const Schedule &schedule : schedules) {
        // Both buttons share this one copy, which lives as long as an item holds it, past the end
        // of the loop and of this view.
        const auto shared = std::make_shared<const Schedule>(schedule);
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
    Page::Items items{Page::Group{{Page::Button{Copy::text(Key::back), Page::SetPlace{QStringLiteral("tasks")}, Page::ButtonStyle::link}}}};
    // `found` and `task` point into this list, which is computed anew at each call, so it is kept
    // in a local for the whole method.
    const QList<WindowTask> tasks = model.tasks();
    const auto found = std::find_if(tasks.cbegin(), tasks.cend(), [this](const WindowTask &task) { return task.task_id == id; });
    // The task can have left the list while its detail was open; the page then ends after the back
    // link and one line.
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
        // A step without a time or text still gets its entry, with an empty string in that place,
        // so no step drops out.
        for (const WindowTask::Step &step : *task.steps)
            steps.steps.append({TaskText::stepTime(step.at, model.zone), step.line.value_or(QString())});
        items.append(steps);
    }
    Page::Group actions;
    // The link must pass Action::appLink() first; otherwise the page goes without the button.
    if (task.open && Action::appLink(task.open))
        actions.controls.append(Page::Button{Copy::text(Key::openChat), Page::Perform{Action::openLink(*task.open)}, Page::ButtonStyle::prominent});
    if ((task.state == u"running" || task.state == u"needs_you") && task.label)
        actions.controls.append(Page::fine(TextFormat::format(Copy::text(Key::stopHint), {*task.label})));
    items.append(actions);
    return items;
}
