// What the window benchmarks share: the 10,000-task listing answer, the status of 10,000 live
// items with 100 history tasks, the task plan over them, and the median of timed runs.
#pragma once

#include "Runtime/HelperStatus.h"
#include "Runtime/Settle.h"
#include "Support/Iso8601.h"
#include "Window/WindowPlan.h"
#include "Window/WindowTask.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

namespace PlanBench {

// Builds one fixed workload for timing the window's planner, with the same ids and times on each
// run. The live items and the history tasks are made as JSON and then go through the real
// decoders, so a benchmark starts from the types the planner takes. `input()` must come first: it
// stops the process if decoding fails, and `plan()` relies on that when it reads the history.
// `plan()` in turn stops the process if the result has an unexpected size, so that a time is not
// reported for a different amount of work.
inline QJsonObject taskObject(int i)
{
    // The digit s completes the minute, so the steps run from 09:10 to 09:14, between the queued
    // and ended times below.
    QJsonArray steps;
    for (int s = 0; s < 5; ++s)
        steps.append(QJsonObject{{"at", "2026-03-02T09:1" + QString::number(s) + ":00Z"},
                                 {"line", QStringLiteral("Step %1 of task %2: read the files and wrote a plan").arg(s).arg(i)}});
    return QJsonObject{{"task_id", QStringLiteral("task-%1").arg(i)},
                       {"label", QStringLiteral("#%1").arg(i)},
                       {"title", QStringLiteral("Task number %1 with a realistic title").arg(i)},
                       {"state", "done"},
                       {"line", "Finished with a short summary line"},
                       {"from", "Claude"},
                       {"app", "codex"},
                       {"ball_at", "Codex"},
                       {"queued_at", "2026-03-02T09:00:00Z"},
                       {"ended_at", "2026-03-02T09:30:00.250Z"},
                       {"open", QStringLiteral("codex://threads/%1").arg(i)},
                       {"steps", steps}};
}

// The ids have the same form as in `taskObject`, so the 100 history tasks share theirs with items
// 0 to 99. That is why `plan()` expects 10,000 tasks and not 10,100.
inline QJsonObject item(int i)
{
    return QJsonObject{{"label", QStringLiteral("#%1").arg(i)},
                       {"title", QStringLiteral("Item %1 with a realistic title").arg(i)},
                       {"kind", "question"},
                       {"line", "A line that says what is going on"},
                       {"ball_at", "Codex"},
                       {"ended_at", "2026-03-02T09:30:00Z"},
                       {"task_id", QStringLiteral("task-%1").arg(i)},
                       {"open", QStringLiteral("codex://threads/%1").arg(i)}};
}

// Needs at least one value. An even count gives the upper of the two middle values: of 4 runs,
// index 2, the third smallest. The copy leaves the caller's order alone.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// `repetitions` must be at least 1, because `median` reads an element of the result.
inline double timeMs(int repetitions, const std::function<void()> &work)
{
    std::vector<double> runs;
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer timer;
        timer.start();
        work();
        runs.push_back(timer.nsecsElapsed() / 1e6);
    }
    return median(runs);
}

// The `tasks --json` answer: 10,000 done tasks with 5 steps each.
inline QByteArray answer()
{
    QJsonArray tasks;
    for (int i = 0; i < 10000; ++i)
        tasks.append(taskObject(i));
    return QJsonDocument(QJsonObject{{"tasks", tasks}}).toJson(QJsonDocument::Compact);
}

// `input()` fills this by position, so a new or moved field must be matched there.
struct Input {
    QDateTime now;
    QTimeZone zone;
    // 2,500 items each that need the user, run and ended today, and 2,500 settled ones.
    QByteArray statusBytes;
    QList<HiddenAttention> hidden;
    std::optional<HelperStatus> status;
    // The first 100 tasks of the answer.
    std::optional<HistoryAnswer> history;
};

inline Input input()
{
    // Berlin is one hour ahead of UTC on this date, so now is 12:00 local and the items' end at
    // 09:30Z is 10:30 on the same day.
    Input input{*Iso8601::parse(u"2026-03-02T11:00:00Z"), QTimeZone("Europe/Berlin"), {}, {}, {}, {}};
    QJsonArray attention, running, done;
    // The four id ranges don't overlap: the first pass uses 0, 2500, 5000 and 7500, the last one
    // 2499, 4999, 7499 and 9999.
    for (int i = 0; i < 2500; ++i) {
        attention.append(item(i));
        running.append(item(2500 + i));
        done.append(item(5000 + i));
        Attention settled;
        settled.task_id = QStringLiteral("task-%1").arg(7500 + i);
        settled.title = QStringLiteral("Settled item %1").arg(i);
        input.hidden.append(HiddenAttention{settled, QStringLiteral("key-%1").arg(i), SettleMark{1772460000.0 + i, i % 2 == 0}});
    }
    input.statusBytes = QJsonDocument(QJsonObject{{"schemaVersion", 1}, {"attention", attention}, {"running", running}, {"done", done}})
                            .toJson(QJsonDocument::Compact);
    input.status = HelperStatus::fromJson(input.statusBytes);
    input.history = HistoryAnswer::decode(answer(), 100);
    // Unlike an assert, this check also stays in release builds.
    if (!input.status || !input.history)
        std::abort();
    return input;
}

// The task plan with every row's subtitle and the three groups; the total length of the subtitles.
inline qsizetype plan(const Input &input)
{
    const QList<WindowTask> list = WindowPlan::tasks(input.status, input.history->tasks, input.hidden, input.now, input.zone);
    qsizetype length = 0;
    for (const WindowTask &task : list)
        length += WindowPlan::subtitle(task, input.zone).size();
    const QList<TaskGroup> groups = TaskGroup::groups(list, input.now, input.zone);
    if (list.size() != 10000 || groups.size() != 3)
        std::abort();
    return length;
}

} // namespace PlanBench
