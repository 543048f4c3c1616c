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

#include "PlanBench.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using PlanBench::timeMs;

namespace {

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
    const QByteArray answer = PlanBench::answer();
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
    const PlanBench::Input input = PlanBench::input();
    const QDateTime &now = input.now;
    const QTimeZone &zone = input.zone;
    const QByteArray &statusBytes = input.statusBytes;
    const QList<HiddenAttention> &hidden = input.hidden;
    const auto &status = input.status;
    const auto &history = input.history;
    const double bareB = timeMs(repetitions, [&] { sink = sink + QJsonDocument::fromJson(statusBytes).object().size(); });
    const double planB = timeMs(repetitions, [&] { sink = sink + PlanBench::plan(input); });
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
