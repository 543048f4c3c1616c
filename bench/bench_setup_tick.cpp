// Times the open setup window's once-a-second poll on an unchanged status file of about 100 KB,
// written seconds before, with a shared-tools file: the read, the cached decode, the judgement and
// the state key, without a rebuild.
// Usage: bench_setup_tick [ticks]
#include "Runtime/ActionRunner.h"
#include "Setup/SetupController.h"
#include "Setup/SetupWindowController.h"
#include "Support/Iso8601.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

// Builds a status JSON, writes it with a small tools file to a temporary folder, and calls
// SetupWindowController::tick directly in a loop with no event loop running between calls. entry
// and status make the data, and main wires the controllers to callbacks that start nothing. One
// instant, now, serves as updatedAt, as the base of the file's time and as the window's clock. A
// QPointer to one label tells at the end whether the widgets survived, and so decides the exit
// code.
QJsonObject entry(const char *kind, int i)
{
    return QJsonObject{{"label", QStringLiteral("#%1").arg(i)},
                       {"title", QStringLiteral("%1 task number %2 with a realistic title").arg(QLatin1String(kind)).arg(i)},
                       {"line", QStringLiteral("A line of text that describes item %1 in a sentence.").arg(i)},
                       {"ball_at", "Codex"},
                       {"ended_at", "2026-03-01T10:00:00.125Z"},
                       {"task_id", QStringLiteral("task-%1").arg(i)},
                       {"open", QStringLiteral("codex://threads/%1").arg(i)}};
}

QByteArray status(const QDateTime &now)
{
    static const char *hosts[] = {"codex", "claude", "cursor", "t3code", "antigravity"};
    QJsonArray apps, done, connections;
    for (int i = 0; i < 5; ++i) {
        apps.append(QJsonObject{{"host", hosts[i]},
                                {"state", i == 2 ? "signed_out" : "ready"},
                                {"version", "1.2.3"},
                                {"account", QJsonObject{{"email", QStringLiteral("user%1@example.test").arg(i)}, {"plan", "Pro"}}}});
    }
    connections.append(QJsonObject{{"family", "claude"}, {"state", "connected"}});
    QJsonObject root{{"schemaVersion", 1}, {"pid", qint64(::getpid())}, {"state", "running"},
                     {"updatedAt", Iso8601::formatUtc(now)}, {"apps", apps}, {"connections", connections},
                     {"projects", QJsonArray{"web", "docs", "infra"}}};
    for (int i = 0; QJsonDocument(root).toJson(QJsonDocument::Compact).size() < 100 * 1024; ++i) {
        done.append(entry("done", i));
        // The object holds its own copy of the array, so without putting it back each time the
        // measured size would not grow and the loop would not end.
        root.insert(QStringLiteral("done"), done);
    }
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int ticks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;

    QTemporaryDir dir;
    const QString runner = dir.path() + QStringLiteral("/runner");
    QDir().mkpath(runner);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QByteArray bytes = status(now);
    QFile file(runner + QStringLiteral("/status.json"));
    // The bytes must reach the file before its time is set, since a later write would move the
    // modification time to the present again.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return 1;
    // Aged as the helper's own file is when the window reads it, seconds after the write: a file
    // written within the last second is read again at each tick, since a second write in the same
    // tick of the file clock would leave it looking unchanged.
    if (!file.setFileTime(now.addSecs(-5), QFileDevice::FileModificationTime))
        return 1;
    file.close();
    QFile tools(runner + QStringLiteral("/share-tools.json"));
    if (!tools.open(QIODevice::WriteOnly))
        return 1;
    tools.write(R"({"schemaVersion":2,"view":[{"id":"computer_use","on":true,"available":true,"mode":"task","to":["claude"]},)"
                R"({"id":"computer_history","on":false,"available":true,"mode":"direct","to":["claude"]},)"
                R"({"id":"skills","on":true,"available":true,"mode":"direct","to":["codex","claude","cursor"]}]})");
    tools.close();

    Configuration configuration;
    configuration.statusURL = file.fileName();
    configuration.heartbeatURL = runner + QStringLiteral("/menubar.json");
    configuration.dryRun = true;
    configuration.helperRoot = dir.path() + QStringLiteral("/helper");
    auto defaults = std::make_shared<SettingsDefaults>(dir.path() + QStringLiteral("/defaults.ini"));
    // The command callback drops its Completion uncalled: nothing is started, and no command would
    // ever report an end.
    SetupController setup(configuration, std::nullopt, defaults, [] { return false; }, [] { return false; },
                          [](const HelperCommand &, double, HelperCommandRunner::Completion) {}, [] { return true; });
    ActionRunner actions(true, [](const QString &) {});
    // The clock is frozen at now, so the status does not age for the window however long the run
    // takes.
    SetupWindowController window(setup, actions, configuration.statusURL, defaults, SetupStep::mac,
                                 QStringLiteral("/opt/W.app"), {nullptr, dir.path(), [now] { return now; }});
    window.tick(); // the first reading decodes; the ones measured find the bytes unchanged
    // Becomes null when the label is destroyed, as a rebuild that replaces the labels would do. A
    // window with no label at all would also read as rebuilt.
    const QPointer<QLabel> probe = window.window()->findChild<QLabel *>();

    std::vector<double> times;
    times.reserve(ticks);
    QElapsedTimer clock;
    for (int i = 0; i < ticks; ++i) {
        clock.start();
        window.tick();
        times.push_back(clock.nsecsElapsed() / 1000.0);
    }
    // Objects given to deleteLater die only when their DeferredDelete event is delivered, and no
    // event loop runs here. Without this call a replaced label could still be alive and probe
    // would report no rebuild.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::sort(times.begin(), times.end());
    // With 2,000 sorted times these are indexes 1000 and 1800; a single tick uses index 0 for
    // both.
    std::printf("status %lld bytes, %d ticks: median %.1f us, 90th percentile %.1f us, rebuilt: %s\n",
                static_cast<long long>(bytes.size()), ticks, times[times.size() / 2], times[times.size() * 9 / 10],
                probe ? "no" : "yes");
    // 2 sets a rebuild apart from 1, which stands for a file that could not be prepared.
    return probe ? 0 : 2;
}
