// Times a full read of status files of growing size against a bare JSON parse of the same bytes.
// Usage: bench_status_read [repetitions]
#include "Support/Iso8601.h"
#include "Runtime/StatusReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// Compares the full status reader with a plain JSON parse as the file grows. For each target size
// a status is generated from repeated units, written to disk and read once as a check; only then
// do the two sides run in turn. The reader starts from the path and the parser from bytes already
// in memory, so the ratio includes the cost of file access. One time stamp is used for every file
// and every read, so the age of the status is the same throughout.
QJsonObject app(int i)
{
    static const char *hosts[] = {"codex", "claude", "cursor", "t3code", "antigravity"};
    // The remaining share cycles through 50 values from 40.5 to 89.5, while the token counts grow
    // with i. The largest product, 31000 * i, fits an int up to i = 69,273.
    QJsonObject usage{{"left", 40.5 + i % 50},
                      {"resets_at", "2026-03-02T00:00:00Z"},
                      {"windows", QJsonArray{QJsonObject{{"kind", "session"}, {"used", 12.5}, {"resets_at", "2026-03-01T16:00:00Z"}},
                                             QJsonObject{{"kind", "week"}, {"used", 40}, {"resets_at", "2026-03-07T00:00:00Z"}}}},
                      {"tokens", QJsonObject{{"today", QJsonObject{{"tokens", 1200 * i}, {"usd", 0.5}, {"unpriced", 0}}},
                                             {"week", QJsonObject{{"tokens", 8000 * i}, {"usd", 3.5}}},
                                             {"month", QJsonObject{{"tokens", 31000 * i}, {"usd", 12.25}}},
                                             {"top", QJsonArray{QJsonObject{{"model", "model-a"}, {"tokens", 5000}, {"usd", 1.5}},
                                                                QJsonObject{{"model", "model-b"}, {"tokens", 900}, {"usd", 0.25}}}}}}};
    return QJsonObject{{"host", hosts[i % 5]},
                       {"name", QStringLiteral("App %1").arg(i)},
                       {"state", "ready"},
                       {"checkedAt", "2026-03-01T11:59:00Z"},
                       {"model", "model-a"},
                       {"account", QJsonObject{{"email", QStringLiteral("user%1@example.test").arg(i)}, {"plan", "Pro"}}},
                       {"version", "1.2.3"},
                       {"outdated", false},
                       {"update", "command"},
                       {"power", "on"},
                       {"usage", usage}};
}

// `kind` changes only the title. Entries with the same i have the same task id and link in the
// running, attention and done lists.
QJsonObject entry(const char *kind, int i)
{
    return QJsonObject{{"label", QStringLiteral("#%1").arg(i)},
                       {"title", QStringLiteral("%1 task number %2 with a realistic title").arg(QLatin1String(kind)).arg(i)},
                       {"kind", "question"},
                       {"line", QStringLiteral("A line of text that describes item %1 in a sentence.").arg(i)},
                       {"ball_at", "Codex"},
                       {"since", "2026-03-01T11:30:00Z"},
                       {"ended_at", "2026-03-01T10:00:00.125Z"},
                       {"task_id", QStringLiteral("task-%1").arg(i)},
                       {"open", QStringLiteral("codex://threads/%1").arg(i)}};
}

// Each list gets exactly `units` elements and the other fields appear once, so the size grows
// nearly linearly with `units`. `statusOfSize` depends on this.
QJsonObject statusWith(int units, const QDateTime &now)
{
    QJsonArray apps, running, attention, done, connections, computers;
    for (int i = 0; i < units; ++i) {
        apps.append(app(i));
        running.append(entry("running", i));
        attention.append(entry("attention", i));
        done.append(entry("done", i));
        connections.append(QJsonObject{{"family", "claude"}, {"name", ""}, {"state", "connected"}, {"access", "delegate"}});
        computers.append(QJsonObject{{"name", QStringLiteral("Mac %1").arg(i)}, {"online", "online"}, {"apps", "Codex"}});
    }
    return QJsonObject{{"schemaVersion", 1},
                       {"helperVersion", "0.42.1"},
                       {"pid", static_cast<int>(::getpid())},
                       {"state", "running"},
                       {"computer", "Studio"},
                       {"updatedAt", Iso8601::formatUtc(now)},
                       {"serverReachable", true},
                       {"tasks", QJsonObject{{"running", 3}}},
                       {"workers", QJsonObject{{"mode", "automatic"}, {"apps", QJsonArray{"codex", "claude"}}}},
                       {"projects", QJsonArray{"Atlas", "Borealis"}},
                       {"profiles", QJsonArray{QJsonObject{{"executorId", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                                                           {"name", "Codex"}, {"thisMac", true}}}},
                       {"apps", apps},
                       {"running", running},
                       {"attention", attention},
                       {"done", done},
                       {"connections", connections},
                       {"computers", computers}};
}

// Indentation is part of the measured bytes. The size estimate and the final file both go through
// here, so they count the same whitespace.
QByteArray render(const QJsonObject &status) { return QJsonDocument(status).toJson(QJsonDocument::Indented); }

// A status of about `target` bytes: each unit adds one app, one running task, one attention item,
// one done task, one connection and one computer.
QByteArray statusOfSize(qint64 target, const QDateTime &now)
{
    // The difference between two units and one is the cost of a unit without the fixed fields. If
    // one unit gives 5,000 bytes and each further one 4,000, a target of 100,000 gives 1 + (95,000
    // + 2,000) / 4,000 = 25 units, or 101,000 bytes. Adding half a unit rounds to the nearest
    // count, and a target below the smallest file still gives one unit. Longer numbers at higher
    // indexes make the real size differ slightly.
    const qint64 one = render(statusWith(1, now)).size();
    const qint64 unit = render(statusWith(2, now)).size() - one;
    const int units = static_cast<int>(std::max<qint64>(1, 1 + (target - one + unit / 2) / unit));
    return render(statusWith(units, now));
}

template <typename F>
double elapsedMs(F work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Expects sorted input with at least one element and does not sort by itself. The default of 15
// runs gives index 7, the true middle; an even count gives the upper middle value.
double median(const std::vector<double> &sorted) { return sorted[sorted.size() / 2]; }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // At least one run is needed, because the report reads the first and the middle element of
    // both lists.
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    std::printf("%-8s %10s %12s %12s %12s %12s %8s %8s\n", "target", "bytes", "read best", "parse best",
                "read med", "parse med", "ratio", "ns/byte");
    for (const qint64 target : {10'000LL, 100'000LL, 1'000'000LL, 10'000'000LL}) {
        const QByteArray bytes = statusOfSize(target, now);
        const QString path = dir.filePath(QStringLiteral("status-%1.json").arg(target));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
        file.close();

        // The timed reads use the status without testing it, so it is tested here, outside the
        // timing. Another signal would mean that the reader judged the generated file differently
        // from what this benchmark expects, and its times would not be comparable.
        const Snapshot check = StatusReader::read(path, now);
        if (check.signal != Signal::yellow || !check.status) {
            std::fprintf(stderr, "unexpected snapshot for %lld bytes: %s\n", static_cast<long long>(target),
                         qPrintable(signalName(check.signal)));
            return 1;
        }

        // Interleaved, so that both sides see the same machine load.
        volatile qsizetype sink = 0;
        std::vector<double> read, parse;
        for (int r = 0; r < repetitions; ++r) {
            // Adding to the volatile `sink` uses the result of each run, so the compiler can't
            // drop the work as unused. The parse below does the same.
            read.push_back(elapsedMs([&] {
                const Snapshot snapshot = StatusReader::read(path, now);
                sink = sink + snapshot.status->apps->size();
            }));
            parse.push_back(elapsedMs([&] {
                const QJsonDocument document = QJsonDocument::fromJson(bytes);
                sink = sink + document.object().size();
            }));
        }
        // Both the best time, taken from the front, and `median` rely on this order.
        std::sort(read.begin(), read.end());
        std::sort(parse.begin(), parse.end());
        // The last two columns come from the medians. A read of 2 ms and a parse of 0.5 ms over
        // 100,000 bytes print a ratio of 4.00x and 2 * 1e6 / 100,000 = 20 ns per byte.
        std::printf("%-8lld %10lld %10.3fms %10.3fms %10.3fms %10.3fms %7.2fx %8.1f\n", static_cast<long long>(target),
                    static_cast<long long>(bytes.size()), read.front(), parse.front(), median(read), median(parse),
                    median(read) / median(parse), median(read) * 1e6 / static_cast<double>(bytes.size()));
    }
    return 0;
}
