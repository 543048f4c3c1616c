// The self-update's watchdog script run for real by /bin/sh with a window of 3 seconds, several
// runs at once: a build that reports in, one that hangs past TERM, and rollbacks that cannot happen.
#include "TestSupport.h"
#include "UpdateFixture.h"

#include "Platform/Spawn.h"
#include "Update/AppUpdatePolicy.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <algorithm>
#include <vector>

namespace {

using namespace UpdateFixture;

// Processes in a process group that have not ended (zombies left out).
int liveInGroup(pid_t group)
{
    // A stat line reads like "812 (sh) S 1 812 ...": after the name come the state, the parent id
    // and the process group.
    int live = 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        // A process may end between the listing and this open; it then counts as not alive instead
        // of failing the test.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The name may itself hold spaces or a closing parenthesis, so the cut comes after the
        // last one. The line above then leaves "S 1 812 ...", with the state in field 0 and the
        // group in field 2.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toInt() == group && fields[0] != "Z")
            ++live;
    }
    return live;
}

} // namespace

class TestAppUpdateWatchdog : public QObject {
    Q_OBJECT

private slots:
    // The watchdog script itself, several runs at once with a window of 3 seconds.
    void scenarios()
    {
        QTemporaryDir dir;
        struct Run {
            QString name;
            QString root;
            Spawn::Child child;
        };
        const auto stub = [](const QString &log, const QByteArray &name, const QByteArray &behaviour) {
            return "#!/bin/sh\necho \"" + name + " $$\" >>'" + QFile::encodeName(log) + "'\n" + behaviour;
        };
        const QString script = dir.filePath(QStringLiteral("watchdog.sh"));
        TestSupport::writeFile(script, AppUpdatePolicy::watchdogScript(3).toUtf8());
        const QString oldPid = QString::number(endedPid());
        std::vector<Run> runs;
        // Lays out one install under its own root, with build 7 in place and build 6 as the
        // backup, and starts the script without waiting for it. An empty backupName passes the
        // real backup; any other value is appended to the bundle's path.
        const auto launch = [&](const QString &name, const QByteArray &newBehaviour, const QString &backupName) {
            const QString root = dir.filePath(name);
            const QString update = root + QStringLiteral("/update");
            const QString log = root + QStringLiteral("/started.log");
            const QString app = root + QStringLiteral("/Apps/Wendraloft.app");
            writeBuild(app, Build{7, QStringLiteral("1.1"), identifier, stub(log, "new", newBehaviour), false}, {});
            writeBuild(update + QStringLiteral("/previous-6.app"),
                       Build{6, QStringLiteral("1.0"), identifier, stub(log, "old", "exit 0\n"), false}, {});
            // The other backup name is left uncreated on purpose: its run needs a path that leads
            // nowhere.
            if (backupName == u"/Contents/backup")
                QDir().mkpath(app + backupName);
            Spawn::Request request;
            request.executable = QStringLiteral("/bin/sh");
            request.arguments = {script, oldPid, app, backupName.isEmpty() ? update + QStringLiteral("/previous-6.app") : app + backupName,
                                 update, QStringLiteral("7")};
            request.environment = QProcessEnvironment::systemEnvironment().toStringList();
            request.newSession = true;
            runs.push_back(Run{name, root, Spawn::start(request)});
        };
        // The stub finds the update directory from its own path: four levels above the
        // executable's directory is the root of the run.
        launch(QStringLiteral("confirms"), "touch \"$(dirname \"$0\")/../../../../update/confirmed-7\"\n", {});
        // An ignored signal stays ignored in child processes, so TERM ends neither the shell nor
        // its sleep. The 30 seconds outlast both the window and the 20 seconds this test waits.
        launch(QStringLiteral("hangs"), "trap '' TERM\n/bin/sleep 30\n", {});
        // The two ".." steps lead out of the bundle and out of Apps, so this names
        // update/no-such-backup under the root.
        launch(QStringLiteral("no-backup"), "exit 0\n", QStringLiteral("/../../update/no-such-backup"));
        // The backup lies inside the bundle, so it is gone once the bundle moves aside.
        launch(QStringLiteral("backup-cannot-move"), "exit 0\n", QStringLiteral("/Contents/backup"));

        QVERIFY(QTest::qWaitFor([&] {
            return std::all_of(runs.begin(), runs.end(), [](const Run &run) { return !run.child.running(); });
        }, 20000));
        // The index follows the order of the launches: 0 confirms, 1 hangs, 2 has no backup, 3 has
        // a backup that cannot move.
        const auto at = [&](int index, const QString &relative) { return runs[index].root + u'/' + relative; };
        const auto log = [&](int index) {
            return QString::fromUtf8(TestSupport::contentsOf(at(index, QStringLiteral("started.log")))).split(u'\n', Qt::SkipEmptyParts);
        };

        QCOMPARE(runs[0].child.wait().code, 0);
        QVERIFY(!exists(at(0, QStringLiteral("update/previous-6.app"))));
        QVERIFY(!exists(at(0, QStringLiteral("update/confirmed-7"))));
        QVERIFY(!exists(at(0, QStringLiteral("update/rolled-back"))));
        QCOMPARE(buildAt(at(0, QStringLiteral("Apps/Wendraloft.app"))), std::optional<qint64>(7));

        // The hung build and its child are gone, the old build is back and started.
        const pid_t hung = log(1).constFirst().section(u' ', 1).toInt();
        QVERIFY(log(1).constFirst().startsWith(u"new "));
        // The id the stub logged is used as a group id, which also covers the sleep it started.
        QCOMPARE(liveInGroup(hung), 0);
        QCOMPARE(buildAt(at(1, QStringLiteral("Apps/Wendraloft.app"))), std::optional<qint64>(6));
        QCOMPARE(TestSupport::contentsOf(at(1, QStringLiteral("update/rolled-back"))), QByteArray("7\n"));
        QVERIFY(!exists(at(1, QStringLiteral("update/failed-7.app"))));
        QVERIFY(!exists(at(1, QStringLiteral("update/previous-6.app"))));
        // The script can end before the old build has written its line, so the log is polled.
        QTRY_COMPARE(log(1).size(), 2);
        QVERIFY(log(1)[1].startsWith(u"old "));

        // Without a usable backup the new build has to stay in place, with no trace of a rollback,
        // and is started a second time: two "new" lines.
        for (int index : {2, 3}) {
            QCOMPARE(buildAt(at(index, QStringLiteral("Apps/Wendraloft.app"))), std::optional<qint64>(7));
            QVERIFY(!exists(at(index, QStringLiteral("update/rolled-back"))));
            QVERIFY(!exists(at(index, QStringLiteral("update/failed-7.app"))));
            QTRY_COMPARE(log(index).size(), 2);
            QVERIFY(log(index)[1].startsWith(u"new "));
        }
    }

};

WENDRALOFT_TEST_MAIN(TestAppUpdateWatchdog)
#include "tst_app_update_watchdog.moc"
