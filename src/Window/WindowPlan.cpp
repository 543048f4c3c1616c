/*
 * Merges the helper's live status, the settled items and the history into one list of rows, then
 * sorts rows into three sections and words their second lines. `WindowPlan::tasks` adds the live
 * rows first and notes which of their ids the history also holds, so that its closing pass over
 * the history can leave those out. `TaskGroup::groups` places each task of such a list by its
 * state and end time. The time and the zone come in as arguments.
 */
#include "WindowPlan.h"

#include "Menu/MenuPlan.h"
#include "Runtime/Copy.h"
#include "Runtime/SettleCopy.h"
#include "Support/Iso8601.h"
#include "Support/TextFormat.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QVarLengthArray>

namespace {

// Appends a row of `state` for `id` and gives it to the caller to fill in place.
WindowTask &row(QList<WindowTask> &out, const QString &state, const QString &id)
{
    // The reference points into `out`, so it holds only until the next row is added.
    WindowTask &task = out.emplaceBack();
    task.state = state;
    task.task_id = id;
    return task;
}

// `until` counts seconds since the epoch: 1.5 becomes 1500 ms, and anything below a millisecond is
// cut off.
QDateTime untilOf(const SettleMark &mark) { return QDateTime::fromMSecsSinceEpoch(qint64(mark.until * 1000.0), Qt::UTC); }

// The wall-clock minute of a mark's end, all that its note shows of it, counted from the
// calendar's first day.
qint64 minuteOf(const SettleMark &mark, const ZoneDay &today)
{
    // The wall clock counts because the note shows it: 14:05 adds 14 * 60 + 5 = 845 to the day's
    // multiple of 1440. Two instants that share a number, as when clocks go back, also share their
    // text.
    const QDateTime local = today.local(untilOf(mark));
    return local.date().toJulianDay() * 1440 + local.time().hour() * 60 + local.time().minute();
}

QString settleNote(const SettleMark &mark, const ZoneDay &today)
{
    if (mark.done)
        return SettleCopy::text(SettleCopy::Key::settledNote);
    return TextFormat::format(SettleCopy::text(SettleCopy::Key::laterNote), {Schedule::timeStamp(untilOf(mark), today)});
}

} // namespace

namespace WindowPlan {

QList<WindowTask> tasks(const std::optional<HelperStatus> &status, const QList<WindowTask> &history,
                        const QList<HiddenAttention> &hidden, const QDateTime &now, const QTimeZone &zone)
{
    const QString needsYou = QStringLiteral("needs_you");
    const QList<DoneTask> doneToday = MenuPlan::doneToday(status, now, zone);
    const qsizetype attentionCount = status && status->attention ? status->attention->size() : 0;
    // An upper bound: items without an id and repeated settled items are counted but get no row.
    const qsizetype liveCount = attentionCount + hidden.size()
        + (status && status->running ? status->running->size() : 0) + doneToday.size();
    QList<WindowTask> out;
    out.reserve(liveCount + history.size());

    // The first history task of each id enriches every row with that id. Only ids the history
    // holds can keep a history task out, so the live rows are checked against this small table.
    QHash<QString, qsizetype> first;
    first.reserve(history.size());
    for (qsizetype index = 0; index < history.size(); ++index) {
        // Keeps the earliest index when an id repeats: ids A, B, A give A = 0 and B = 1.
        if (!first.contains(history.at(index).task_id))
            first.insert(history.at(index).task_id, index);
    }
    // Ids with both a live row and a history task. The set is complete only after the last live
    // row, so the history pass has to come last.
    QSet<QString> liveHistory;
    // Returns whether the history holds the id. Steps are replaced even when the source has none,
    // while `from` and `app` only fill a gap.
    const auto enrich = [&](WindowTask &task) {
        const auto match = first.constFind(task.task_id);
        if (match == first.cend())
            return false;
        const WindowTask &source = history.at(*match);
        task.steps = source.steps;
        if (!task.from)
            task.from = source.from;
        if (!task.app)
            task.app = source.app;
        return true;
    };
    const auto appendedLive = [&](WindowTask &task) {
        if (enrich(task))
            liveHistory.insert(task.task_id);
    };

    // Dereferences `task_id`, so the caller must have checked that it is set.
    const auto attentionRow = [&](const Attention &item) -> WindowTask & {
        WindowTask &task = row(out, needsYou, *item.task_id);
        task.label = item.label;
        task.title = item.title;
        task.line = item.line;
        task.open = item.open;
        return task;
    };
    // The ids the settled items must not repeat: the attention rows and the settled rows so far.
    QSet<QString> needing;
    if (!hidden.isEmpty())
        needing.reserve(attentionCount + hidden.size());
    if (status && status->attention) {
        for (const Attention &item : *status->attention) {
            if (!item.task_id)
                continue;
            WindowTask &task = attentionRow(item);
            if (!hidden.isEmpty())
                needing.insert(task.task_id);
            appendedLive(task);
        }
    }
    if (!hidden.isEmpty()) {
        const ZoneDay today(now, zone);
        // The note reads the mark's time to the minute: marks of one minute share one text.
        std::optional<qint64> noteMinute;
        QString note;
        for (const HiddenAttention &entry : hidden) {
            // An item that still needs attention wins over its settled entry, and of two settled
            // entries with one id the first stays.
            if (!entry.item.task_id || needing.contains(*entry.item.task_id))
                continue;
            WindowTask &task = attentionRow(entry.item);
            if (entry.mark.done) {
                task.hiddenNote = settleNote(entry.mark, today);
            } else {
                const qint64 minute = minuteOf(entry.mark, today);
                // An empty `noteMinute` differs from every number, so the first mark builds the
                // text. Only the latest minute is remembered: 9:00, 9:00, 10:00 build two texts,
                // but 9:00, 10:00, 9:00 build three.
                if (minute != noteMinute) {
                    note = settleNote(entry.mark, today);
                    noteMinute = minute;
                }
                task.hiddenNote = note;
            }
            task.settleKey = entry.key;
            needing.insert(task.task_id);
            appendedLive(task);
        }
    }
    if (status && status->running) {
        const QString running = QStringLiteral("running");
        for (const RunningTask &item : *status->running) {
            if (!item.task_id)
                continue;
            WindowTask &task = row(out, running, *item.task_id);
            task.label = item.label;
            task.title = item.title;
            task.ball_at = item.ball_at;
            task.open = item.open;
            appendedLive(task);
        }
    }
    const QString done = QStringLiteral("done");
    for (const DoneTask &item : doneToday) {
        if (!item.task_id)
            continue;
        WindowTask &task = row(out, done, *item.task_id);
        task.label = item.label;
        task.title = item.title;
        task.line = item.line;
        task.ended_at = item.ended_at;
        task.open = item.open;
        appendedLive(task);
    }

    for (const WindowTask &task : history) {
        // A task whose id occurs earlier in the history takes that first task's steps in place of
        // its own. The result can be ignored, since `first` holds every history id.
        if (!liveHistory.contains(task.task_id))
            enrich(out.emplaceBack(task));
    }
    return out;
}

QString subtitle(const WindowTask &task, const QTimeZone &zone)
{
    // A note that is set wins even when it is empty; of the texts below, only `line` is tested for
    // emptiness.
    if (task.hiddenNote)
        return *task.hiddenNote;
    if (task.state == QStringLiteral("running") && task.ball_at)
        return TextFormat::format(Copy::text(Copy::Key::ballWith), {*task.ball_at});
    if (task.line && !task.line->isEmpty())
        return *task.line;
    if (task.ended_at) {
        // An end time that cannot be parsed falls through to the origin. The text carries the
        // clock time only, no day.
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

QList<TaskGroup> TaskGroup::blank()
{
    // The positions are the numbers `indexOf` returns and `groups` uses as indexes, so this order
    // and those numbers must change together.
    return {TaskGroup{Copy::text(Copy::Key::needsYou), {}, Copy::text(Copy::Key::nothingNeedsYou)},
            TaskGroup{Copy::text(Copy::Key::running), {}, Copy::text(Copy::Key::nothingRuns)},
            TaskGroup{Copy::text(Copy::Key::doneToday), {}, Copy::text(Copy::Key::nothingDone)}};
}

int TaskGroup::indexOf(const WindowTask &task, const ZoneDay &today)
{
    static const QString needsYou = QStringLiteral("needs_you");
    static const QString running = QStringLiteral("running");
    static const QString done = QStringLiteral("done");
    if (task.state == needsYou)
        return 0;
    if (task.state == running)
        return 1;
    if (task.state == done) {
        // A missing or unreadable end time counts as today.
        const auto ended = task.ended_at ? Iso8601::parse(*task.ended_at) : std::nullopt;
        if (!ended || today.contains(*ended))
            return 2;
    }
    // Done on another day, or a state that is missing or none of the three: the task is in no
    // section.
    return -1;
}

QList<TaskGroup> TaskGroup::groups(const QList<WindowTask> &tasks, const QDateTime &now, const QTimeZone &zone)
{
    QList<TaskGroup> out = blank();
    // Counted first, so each group is copied into once, at its final size.
    QVarLengthArray<qint8, 256> groupOf(tasks.size());
    qsizetype counts[3] = {0, 0, 0};
    const ZoneDay today(now, zone);
    for (qsizetype index = 0; index < tasks.size(); ++index) {
        // Decided once and kept, since a done task's end time may be parsed for it. Groups 0, 2,
        // -1, 2 give the counts {1, 0, 2}, and the -1 task is not copied.
        groupOf[index] = qint8(indexOf(tasks.at(index), today));
        if (groupOf[index] >= 0)
            ++counts[groupOf[index]];
    }
    for (int group = 0; group < 3; ++group)
        out[group].tasks.reserve(counts[group]);
    for (qsizetype index = 0; index < tasks.size(); ++index) {
        if (groupOf[index] >= 0)
            out[groupOf[index]].tasks.append(tasks.at(index));
    }
    return out;
}

namespace SettlePlan {

QString note(const SettleMark &mark, const QDateTime &now, const QTimeZone &zone)
{
    return settleNote(mark, ZoneDay(now, zone));
}

} // namespace SettlePlan
