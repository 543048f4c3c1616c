// Opening the menu over a helper with a long history beside opening it over the example: each
// open refreshes (the status file unchanged since the last refresh, as between two writes of the
// helper), rebuilds every row from the snapshot and shows the menu. Also the first open after the
// helper wrote the file again, which reads and judges it anew.
//   build-release/bench/bench_menu_open [opens] [tasks] [apps]   (default: 31 10000 50; offscreen)
#include "Menu/MenuController.h"
#include "Runtime/Configuration.h"
#include "Support/Iso8601.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Times two Side objects in one process, each with its own temporary folder, status file and
// MenuController, so the ratio of their medians shows what the amount of data costs. bigStatus and
// exampleStatus make the JSON once, write puts it on disk, and the Side constructor passes the
// paths to its controller in an environment map. main then opens the two menus in alternation and
// keeps the ordinary opens apart from those that directly follow a call of write. The event loop
// is pumped inside open, so work queued by the popup counts in the time.
QString now(qint64 offsetSeconds = 0) { return Iso8601::formatUtc(QDateTime::currentDateTimeUtc().addSecs(offsetSeconds)); }

// `tasks` entries in each of the lists the menu reads (needs you, running, done today), and `apps` apps.
QByteArray bigStatus(int tasks, int apps)
{
    QJsonArray attention, running, done, appList;
    for (int i = 0; i < tasks; ++i) {
        // Eight hex digits, so task 255 gets 000000ff. The prefixes a, b and c keep the ids of the
        // three lists apart, so no task_id occurs in two of them.
        const QString id = QString::number(i, 16).rightJustified(8, u'0');
        attention.append(QJsonObject{{"task_id", "a" + id}, {"label", QStringLiteral("#%1").arg(i)},
                                     {"title", QStringLiteral("A question about task %1").arg(i)}, {"kind", "question"},
                                     {"line", "Which of the two plans should I follow?"}, {"open", "codex://threads/" + id}});
        running.append(QJsonObject{{"task_id", "b" + id}, {"label", QStringLiteral("#%1").arg(i)},
                                   {"title", QStringLiteral("Running task %1").arg(i)}, {"ball_at", "Codex"},
                                   {"since", now(-600 - i)}});
        // The modulo holds the end times between 60 and 3,659 seconds ago however many tasks there
        // are; task 3600 ends as task 0 does.
        done.append(QJsonObject{{"task_id", "c" + id}, {"label", QStringLiteral("#%1").arg(i)},
                                {"title", QStringLiteral("Finished task %1").arg(i)}, {"ended_at", now(-60 - i % 3600)},
                                {"open", "claude://threads/" + id}});
    }
    static const char *const hosts[] = {"codex", "claude", "cursor", "t3code", "antigravity"};
    for (int i = 0; i < apps; ++i)
        appList.append(QJsonObject{{"host", hosts[i % 5]}, {"name", QStringLiteral("App %1").arg(i)}, {"state", "ready"},
                                   {"model", "gpt-5"}, {"version", "1.0.0"},
                                   {"account", QJsonObject{{"email", "someone@example.com"}, {"plan", "Pro"}}}});
    const QJsonObject status{{"schemaVersion", 1}, {"pid", ::getpid()}, {"state", "running"}, {"updatedAt", now()},
                             {"serverReachable", true}, {"attention", attention}, {"running", running},
                             {"done", done}, {"apps", appList}, {"tasks", QJsonObject{{"running", tasks}}}};
    return QJsonDocument(status).toJson(QJsonDocument::Compact);
}

QByteArray exampleStatus()
{
    QFile file(QStringLiteral(WENDRALOFT_SOURCE_DIR "/examples/status.json"));
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    QJsonObject status = QJsonDocument::fromJson(file.readAll()).object();
    status.insert("updatedAt", now());
    status.insert("pid", ::getpid());
    return QJsonDocument(status).toJson(QJsonDocument::Compact);
}

// Written and aged as the helper's file is when read between its writes.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path + QStringLiteral(".new"));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();
    QFile::rename(path + QStringLiteral(".new"), path);
    // utimensat takes the access time first and the modification time second; both are set three
    // seconds back.
    const timespec times[2] = {{::time(nullptr) - 3, 0}, {::time(nullptr) - 3, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// Members are destroyed in reverse order, so the controller goes before dir removes the folder its
// files are in.
struct Side {
    QTemporaryDir dir;
    QString statusPath;
    QByteArray bytes;
    std::unique_ptr<MenuController> controller;
    std::vector<double> opens;
    std::vector<double> fresh;
    qsizetype rows = 0;

    explicit Side(const QByteArray &status) : bytes(status)
    {
        const QString runner = dir.path() + QStringLiteral("/runner");
        QDir().mkpath(runner);
        statusPath = runner + QStringLiteral("/status.json");
        for (const char *name : {"share-tools.json", "small-model.json"}) {
            QFile example(QStringLiteral(WENDRALOFT_SOURCE_DIR "/examples/") + QLatin1String(name));
            if (!example.open(QIODevice::ReadOnly))
                std::abort();
            write(runner + u'/' + QLatin1String(name), example.readAll());
        }
        write(statusPath, bytes);
        // A map handed to the configuration rather than the process environment, since two
        // controllers in one process need different paths.
        const Configuration::Environment env{
            {QStringLiteral("WENDRALOFT_DRY_RUN"), QStringLiteral("1")},
            {QStringLiteral("WENDRALOFT_STATUS_FILE"), statusPath},
            {QStringLiteral("WENDRALOFT_MENUBAR_FILE"), runner + QStringLiteral("/menubar.json")},
            {QStringLiteral("WENDRALOFT_HOME"), dir.path() + QStringLiteral("/helper-home")},
        };
        controller = std::make_unique<MenuController>(Configuration::fromEnvironment(env, dir.path(), false),
                                                      [](const QString &) {});
        // Events queued by the construction run here, so the first timed open does not pay for
        // them.
        QCoreApplication::processEvents();
    }

    // From the click to the menu on screen with every row made; then closed again.
    double open()
    {
        QElapsedTimer timer;
        timer.start();
        // popup returns at once, unlike exec, so the events it queues are handled by the next call
        // and the clock is read after them.
        controller->menu()->popup(QPoint(0, 0));
        QCoreApplication::processEvents();
        const double ms = timer.nsecsElapsed() / 1e6;
        // Counted while open: a closed menu lets go of its rows.
        rows = controller->menu()->actions().size();
        controller->menu()->hide();
        // What closing leaves queued is dealt with here, or it would be charged to the next open,
        // which is usually the other side's.
        QCoreApplication::processEvents();
        return ms;
    }
};

// Takes a copy because sorting reorders it. An even count gives the upper of the two middle
// values: 1, 2, 3, 4 gives index 2, so 3. No values give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // The platform must be settled before QApplication is constructed; one chosen by the caller is
    // kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    const int opens = argc > 1 ? std::max(1, atoi(argv[1])) : 31;
    const int tasks = argc > 2 ? atoi(argv[2]) : 10000;
    const int apps = argc > 3 ? atoi(argv[3]) : 50;

    Side example(exampleStatus());
    Side big(bigStatus(tasks, apps));
    // 31 opens make 33 rounds, of which rounds 2 to 32 are kept. Alternating spreads any drift of
    // the machine over both sides.
    for (int round = 0; round < opens + 2; ++round) {
        // In turns, the first two rounds as warm-up.
        for (Side *side : {&example, &big}) {
            const double ms = side->open();
            if (round >= 2)
                side->opens.push_back(ms);
        }
        // Rounds 4, 9, 14 and so on: six extra opens for each side with the default 33 rounds, and
        // none with fewer than three opens.
        if (round % 5 == 4) {
            for (Side *side : {&example, &big}) {
                write(side->statusPath, side->bytes);
                side->fresh.push_back(side->open());
            }
        }
    }
    const qsizetype rows = big.rows;
    const qsizetype exampleRows = example.rows;
    std::printf("menu open, medians of %d opens (offscreen), status unchanged since the last refresh:\n", opens);
    std::printf("  example status                      %8.2f ms   %zd rows\n", median(example.opens), size_t(exampleRows));
    std::printf("  %d tasks in each list, %d apps  %8.2f ms   %zd rows\n", tasks, apps, median(big.opens), size_t(rows));
    // The total for each side is the rounds, the opens after write and one more: 33 + 6 + 1 = 40
    // by default.
    std::printf("  ratio %.2f (goal <= 1.5); refreshes that judged: %lld and %lld of %d\n",
                median(big.opens) / median(example.opens), example.controller->fullRefreshes(),
                big.controller->fullRefreshes(), opens + 2 + int(big.fresh.size()) + 1);
    std::printf("first open after the helper wrote the file again (medians of %zu):\n", example.fresh.size());
    std::printf("  example %.2f ms, long history %.2f ms, ratio %.2f\n", median(example.fresh), median(big.fresh),
                median(big.fresh) / median(example.fresh));
    example.controller->stop();
    big.controller->stop();
    return 0;
}
