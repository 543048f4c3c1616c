// Times (a) decoding a `tasks --json` answer of 10,000 tasks with 5 steps each (all checked, 100 kept)
// and (b) the window's task plan with subtitles and groups over a status of 10,000 live items and
// 100 history tasks, each against a bare QJsonDocument::fromJson of the same bytes.
// Usage: bench_window_plan [repetitions]; with BENCH_PARTS set it also times the plan's parts.
#include "Runtime/HelperStatus.h"
#include "Runtime/Settle.h"
#include "Support/Iso8601.h"
#include "Menu/MenuPlan.h"
#include "Window/WindowPlan.h"
#include "Window/WindowTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QJsonObject taskObject(int i)
{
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

QJsonObject item(int i)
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timeMs(int repetitions, const std::function<void()> &work)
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

void report(const char *name, double measured, double bare, double goal)
{
    std::printf("%-44s %9.2f ms   bare parse %9.2f ms   ratio %.2fx (goal %.1fx)\n", name, measured, bare,
                measured / bare, goal);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    volatile qsizetype sink = 0;

    // (a)
    QJsonArray tasks;
    for (int i = 0; i < 10000; ++i)
        tasks.append(taskObject(i));
    const QByteArray answer = QJsonDocument(QJsonObject{{"tasks", tasks}}).toJson(QJsonDocument::Compact);
    const double bareA = timeMs(repetitions, [&] { sink = sink + QJsonDocument::fromJson(answer).object().size(); });
    const double decodeA = timeMs(repetitions, [&] {
        const auto decoded = HistoryAnswer::decode(answer, 100);
        if (!decoded || decoded->tasks.size() != 100)
            std::abort();
        sink = sink + decoded->tasks.size();
    });
    std::printf("(a) tasks --json answer: %lld bytes\n", static_cast<long long>(answer.size()));
    report("decode, every task checked, 100 kept", decodeA, bareA, 1.5);

    // (b)
    const QDateTime now = *Iso8601::parse(u"2026-03-02T11:00:00Z");
    const QTimeZone zone("Europe/Berlin");
    QJsonArray attention, running, done;
    QList<HiddenAttention> hidden;
    for (int i = 0; i < 2500; ++i) {
        attention.append(item(i));
        running.append(item(2500 + i));
        done.append(item(5000 + i));
        Attention settled;
        settled.task_id = QStringLiteral("task-%1").arg(7500 + i);
        settled.title = QStringLiteral("Settled item %1").arg(i);
        hidden.append(HiddenAttention{settled, QStringLiteral("key-%1").arg(i), SettleMark{1772460000.0 + i, i % 2 == 0}});
    }
    const QByteArray statusBytes = QJsonDocument(QJsonObject{{"schemaVersion", 1},
                                                             {"attention", attention},
                                                             {"running", running},
                                                             {"done", done}})
                                       .toJson(QJsonDocument::Compact);
    const auto status = HelperStatus::fromJson(statusBytes);
    const auto history = HistoryAnswer::decode(answer, 100);
    if (!status || !history)
        std::abort();
    const double bareB = timeMs(repetitions, [&] { sink = sink + QJsonDocument::fromJson(statusBytes).object().size(); });
    const double planB = timeMs(repetitions, [&] {
        const QList<WindowTask> list = WindowPlan::tasks(status, history->tasks, hidden, now, zone);
        qsizetype length = 0;
        for (const WindowTask &task : list)
            length += WindowPlan::subtitle(task, zone).size();
        const QList<TaskGroup> groups = TaskGroup::groups(list, now, zone);
        if (list.size() != 10000 + 100 - 100 || groups.size() != 3)
            std::abort();
        sink = sink + length;
    });
    if (std::getenv("BENCH_PARTS")) {
        QList<WindowTask> list;
        std::printf("  tasks %.2f\n", timeMs(repetitions, [&] { list = WindowPlan::tasks(status, history->tasks, hidden, now, zone); }));
        std::printf("  subtitles %.2f\n", timeMs(repetitions, [&] { for (const WindowTask &t : list) sink = sink + WindowPlan::subtitle(t, zone).size(); }));
        std::printf("  groups %.2f\n", timeMs(repetitions, [&] { sink = sink + TaskGroup::groups(list, now, zone).size(); }));
        std::printf("  doneToday %.2f\n", timeMs(repetitions, [&] { sink = sink + MenuPlan::doneToday(status, now, zone).size(); }));
    }
    std::printf("(b) status: %lld bytes, 10,000 live items, 100 history tasks\n", static_cast<long long>(statusBytes.size()));
    report("task plan with subtitles and groups", planB, bareB, 1.0);
    return 0;
}
