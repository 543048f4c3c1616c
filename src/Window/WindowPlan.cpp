#include "WindowPlan.h"

#include "Menu/MenuPlan.h"
#include "Runtime/Copy.h"
#include "Runtime/SettleCopy.h"
#include "Support/Iso8601.h"
#include "Support/TextFormat.h"

#include <QHash>
#include <QLocale>
#include <QSet>

namespace {

WindowTask row(const QString &state, const QString &id)
{
    WindowTask task;
    task.state = state;
    task.task_id = id;
    return task;
}


} // namespace

namespace WindowPlan {

QList<WindowTask> tasks(const std::optional<HelperStatus> &status, const QList<WindowTask> &history,
                        const QList<HiddenAttention> &hidden, const QDateTime &now, const QTimeZone &zone)
{
    const QString needsYou = QStringLiteral("needs_you");
    const qsizetype liveCount = (status && status->attention ? status->attention->size() : 0) + hidden.size()
        + (status && status->running ? status->running->size() : 0) + (status && status->done ? status->done->size() : 0);
    QList<WindowTask> out;
    out.reserve(liveCount + history.size());
    // Every id appended so far: the settled items skip those, the history skips all live ones.
    QSet<QString> live;
    live.reserve(liveCount);

    if (status && status->attention) {
        for (const Attention &item : *status->attention) {
            if (!item.task_id)
                continue;
            WindowTask task = row(needsYou, *item.task_id);
            task.label = item.label;
            task.title = item.title;
            task.line = item.line;
            task.open = item.open;
            out.append(task);
            live.insert(task.task_id);
        }
    }
    for (const HiddenAttention &entry : hidden) {
        if (!entry.item.task_id || live.contains(*entry.item.task_id))
            continue;
        WindowTask task = row(needsYou, *entry.item.task_id);
        task.label = entry.item.label;
        task.title = entry.item.title;
        task.line = entry.item.line;
        task.open = entry.item.open;
        task.hiddenNote = SettlePlan::note(entry.mark, now, zone);
        task.settleKey = entry.key;
        out.append(task);
        live.insert(task.task_id);
    }
    if (status && status->running) {
        for (const RunningTask &item : *status->running) {
            if (!item.task_id)
                continue;
            WindowTask task = row(QStringLiteral("running"), *item.task_id);
            task.label = item.label;
            task.title = item.title;
            task.ball_at = item.ball_at;
            task.open = item.open;
            out.append(task);
            live.insert(task.task_id);
        }
    }
    for (const DoneTask &item : MenuPlan::doneToday(status, now, zone)) {
        if (!item.task_id)
            continue;
        WindowTask task = row(QStringLiteral("done"), *item.task_id);
        task.label = item.label;
        task.title = item.title;
        task.line = item.line;
        task.ended_at = item.ended_at;
        task.open = item.open;
        out.append(task);
        live.insert(task.task_id);
    }

    // The first history task of each id enriches every row with that id.
    QHash<QString, qsizetype> first;
    first.reserve(history.size());
    for (qsizetype index = 0; index < history.size(); ++index) {
        const WindowTask &task = history.at(index);
        if (!first.contains(task.task_id))
            first.insert(task.task_id, index);
        if (!live.contains(task.task_id))
            out.append(task);
    }
    if (first.isEmpty())
        return out;
    for (WindowTask &task : out) {
        const auto match = first.constFind(task.task_id);
        if (match == first.cend())
            continue;
        const WindowTask &source = history.at(*match);
        task.steps = source.steps;
        if (!task.from)
            task.from = source.from;
        if (!task.app)
            task.app = source.app;
    }
    return out;
}

QString subtitle(const WindowTask &task, const QTimeZone &zone)
{
    if (task.hiddenNote)
        return *task.hiddenNote;
    if (task.state == QStringLiteral("running") && task.ball_at)
        return TextFormat::format(Copy::text(Copy::Key::ballWith), {*task.ball_at});
    if (task.line && !task.line->isEmpty())
        return *task.line;
    if (task.ended_at) {
        if (const auto ended = Iso8601::parse(*task.ended_at)) {
            const QString time = QLocale().toString(ended->toTimeZone(zone), QStringLiteral("HH:mm"));
            return TextFormat::format(Copy::text(Copy::Key::doneAt), {time});
        }
    }
    if (task.from)
        return TextFormat::format(Copy::text(Copy::Key::fromApp), {*task.from});
    return QString();
}

} // namespace WindowPlan

QList<TaskGroup> TaskGroup::groups(const QList<WindowTask> &tasks, const QDateTime &now, const QTimeZone &zone)
{
    TaskGroup needsYou{Copy::text(Copy::Key::needsYou), {}, Copy::text(Copy::Key::nothingNeedsYou)};
    TaskGroup running{Copy::text(Copy::Key::running), {}, Copy::text(Copy::Key::nothingRuns)};
    TaskGroup done{Copy::text(Copy::Key::doneToday), {}, Copy::text(Copy::Key::nothingDone)};
    const QDate today = now.toTimeZone(zone).date();
    for (const WindowTask &task : tasks) {
        if (task.state == QStringLiteral("needs_you")) {
            needsYou.tasks.append(task);
        } else if (task.state == QStringLiteral("running")) {
            running.tasks.append(task);
        } else if (task.state == QStringLiteral("done")) {
            // A missing or unreadable end time counts as today.
            const auto ended = task.ended_at ? Iso8601::parse(*task.ended_at) : std::nullopt;
            if (!ended || ended->toTimeZone(zone).date() == today)
                done.tasks.append(task);
        }
    }
    return {needsYou, running, done};
}

namespace SettlePlan {

QString note(const SettleMark &mark, const QDateTime &now, const QTimeZone &zone)
{
    if (mark.done)
        return SettleCopy::text(SettleCopy::Key::settledNote);
    const QDateTime until = QDateTime::fromMSecsSinceEpoch(qint64(mark.until * 1000.0), Qt::UTC);
    return TextFormat::format(SettleCopy::text(SettleCopy::Key::laterNote), {Schedule::timeStamp(until, now, zone)});
}

} // namespace SettlePlan
