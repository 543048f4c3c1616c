// Cost of the menu at a size the helper's lists can reach: a status whose connections and apps
// give about N rows is built into the menu, shown, and dropped again by the next build.
//   build/bench/bench_menu_rows [rows ...]      (default: 100 1000 6000; runs offscreen)
#include "Menu/MenuController.h"
#include "Runtime/Configuration.h"
#include "Support/Iso8601.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>

namespace {

// Measures the menu by feeding it status files through the same path a running helper's status
// would take. Each size goes through a cycle of a full file, a build, a show and a hide, then an
// empty file and a second build that drops the rows. The environment is set before the application
// and the configuration are created, because both read it at that point. Files are written outside
// the timed spans.
QByteArray status(int rows)
{
    QByteArray apps, connections;
    // Half the rows are connections and half are apps, so 101 gives 50 of each, and 0 gives two
    // empty arrays. The comma goes before each element but the first.
    for (int i = 0; i < rows / 2; ++i) {
        connections += (i ? "," : "") + QByteArray(R"({"family":"claude","name":"Connection )")
            + QByteArray::number(i) + R"(","state":"connected"})";
        apps += (i ? "," : "") + QByteArray(R"({"host":"codex","name":"App )") + QByteArray::number(i)
            + R"(","state":"ready"})";
    }
    return R"({"schemaVersion":1,"state":"running","pid":)" + QByteArray::number(::getpid()) + R"(,"updatedAt":")"
        + Iso8601::formatUtc(QDateTime::currentDateTimeUtc()).toUtf8() + R"(","apps":[)" + apps
        + R"(],"connections":[)" + connections + "]}";
}

// `QFile::rename` does not replace an existing file, so the old one is removed first. Closing
// before that flushes the bytes, so the final name never holds a partial file.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path + QStringLiteral(".new"));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();
    QFile::remove(path);
    QFile::rename(path + QStringLiteral(".new"), path);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir dir;
    const QString runner = dir.path() + QStringLiteral("/runner");
    QDir().mkpath(runner);
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
    qputenv("WENDRALOFT_DRY_RUN", "1");
    qputenv("WENDRALOFT_STATUS_FILE", (runner + QStringLiteral("/status.json")).toUtf8());
    qputenv("WENDRALOFT_MENUBAR_FILE", (runner + QStringLiteral("/menubar.json")).toUtf8());
    qputenv("WENDRALOFT_HOME", (dir.path() + QStringLiteral("/helper-home")).toUtf8());

    QApplication app(argc, argv);
    QList<int> sizes;
    // An argument that is not a number becomes 0 and is run as an empty menu; it also keeps the
    // default sizes from being used.
    for (int i = 1; i < argc; ++i)
        sizes.append(QByteArray(argv[i]).toInt());
    if (sizes.isEmpty())
        sizes = {100, 1000, 6000};

    const Configuration configuration = Configuration::fromEnvironment(
        Configuration::environmentOf(QProcessEnvironment::systemEnvironment()), dir.path(), false);
    const QString statusPath = configuration.statusURL;
    write(statusPath, status(0));
    MenuController controller(configuration, [](const QString &) {});

    std::printf("%8s %8s %10s %10s %10s\n", "rows", "items", "build ms", "show ms", "drop ms");
    for (const int rows : sizes) {
        write(statusPath, status(rows));
        QElapsedTimer timer;
        timer.start();
        controller.refresh();
        controller.buildMenu();
        const double build = timer.nsecsElapsed() / 1e6;
        // Counts the menu's direct actions only, not those inside submenus, so it can differ from
        // the number of rows.
        const int items = int(controller.menu()->actions().size());

        timer.restart();
        controller.menu()->popup(QPoint(0, 0));
        // `popup` returns at once, so the events it queued are handled here to bring them into the
        // measured time.
        QCoreApplication::processEvents();
        const double show = timer.nsecsElapsed() / 1e6;
        controller.menu()->hide();
        // Handles what hiding queued before the timer restarts, so that it does not count as part
        // of the drop.
        QCoreApplication::processEvents();

        write(statusPath, status(0));
        timer.restart();
        controller.refresh();
        controller.buildMenu();
        QCoreApplication::processEvents();
        const double drop = timer.nsecsElapsed() / 1e6;
        std::printf("%8d %8d %10.1f %10.1f %10.1f\n", rows, items, build, show, drop);
        std::fflush(stdout);
    }
    controller.stop();
    return 0;
}
