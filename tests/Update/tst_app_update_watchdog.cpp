// The self-update's watchdog script run for real by /bin/sh with a window of 3 seconds, several
// runs at once: a build that reports in, one that waits for the old build to end first, one that
// hangs past TERM, rollbacks that cannot happen, and rollbacks onto another file system.
#include "TestSupport.h"
#include "UpdateFixture.h"

#include "Platform/Spawn.h"
#include "Update/AppUpdatePolicy.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <algorithm>
#include <thread>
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

struct Run {
    QString name;
    QString root;
    Spawn::Child child;
};

QByteArray stub(const QString &log, const QByteArray &name, const QByteArray &behaviour)
{
    return "#!/bin/sh\necho \"" + name + " $$\" >>'" + QFile::encodeName(log) + "'\n" + behaviour;
}

// The watchdog on one installation under `root`: the new build 7 at Apps/Wendraloft.app, the old
// build 6 as the backup in update/ (with `oldExtra` bytes more in it).
Run launchWatchdog(const QString &script, const QString &root, const QString &oldPid, const QByteArray &newBehaviour,
                   const QString &backupName = {}, qint64 oldExtra = 0)
{
    const QString update = root + QStringLiteral("/update");
    const QString log = root + QStringLiteral("/started.log");
    const QString app = root + QStringLiteral("/Apps/Wendraloft.app");
    writeBuild(app, Build{7, QStringLiteral("1.1"), identifier, stub(log, "new", newBehaviour), false}, {});
    const QString backup = update + QStringLiteral("/previous-6.app");
    writeBuild(backup, Build{6, QStringLiteral("1.0"), identifier, stub(log, "old", "exit 0\n"), false}, {});
    if (oldExtra > 0)
        TestSupport::writeFile(backup + QStringLiteral("/Contents/Resources/large"), QByteArray(oldExtra, 'o'));
    if (backupName == u"/Contents/backup")
        QDir().mkpath(app + backupName);
    Spawn::Request request;
    request.executable = QStringLiteral("/bin/sh");
    request.arguments = {script, oldPid, app, backupName.isEmpty() ? backup : app + backupName, update, QStringLiteral("7")};
    request.environment = QProcessEnvironment::systemEnvironment().toStringList();
    request.newSession = true;
    return Run{root.section(u'/', -1), root, Spawn::start(request)};
}

bool allEnd(std::vector<Run> &runs)
{
    return QTest::qWaitFor([&] { return std::all_of(runs.begin(), runs.end(), [](const Run &run) { return !run.child.running(); }); },
                           25000);
}

QStringList startedLog(const Run &run)
{
    return QString::fromUtf8(TestSupport::contentsOf(run.root + QStringLiteral("/started.log"))).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestAppUpdateWatchdog : public QObject {
    Q_OBJECT

private slots:
    // The watchdog script itself, several runs at once with a window of 3 seconds.
    void scenarios()
    {
        QTemporaryDir dir;
        const QString script = dir.filePath(QStringLiteral("watchdog.sh"));
        TestSupport::writeFile(script, AppUpdatePolicy::watchdogScript(3).toUtf8());
        const QString oldPid = QString::number(endedPid());
        // An old build still quitting for 2 seconds, reaped as soon as it ends.
        Spawn::Request quitting;
        quitting.executable = QStringLiteral("/bin/sleep");
        quitting.arguments = {QStringLiteral("2")};
        Spawn::Child old = Spawn::start(quitting);
        const QString livePid = QString::number(old.pid());
        std::thread reaper([&old] { old.wait(); });

        const QByteArray confirm = "touch \"$(dirname \"$0\")/../../../../update/confirmed-7\"\n";
        std::vector<Run> runs;
        runs.push_back(launchWatchdog(script, dir.filePath(QStringLiteral("confirms")), oldPid, confirm));
        runs.push_back(launchWatchdog(script, dir.filePath(QStringLiteral("hangs")), oldPid, "trap '' TERM\n/bin/sleep 30\n"));
        runs.push_back(launchWatchdog(script, dir.filePath(QStringLiteral("no-backup")), oldPid, "exit 0\n",
                                      QStringLiteral("/../../update/no-such-backup")));
        // The backup lies inside the bundle, so it is gone once the bundle moves aside.
        runs.push_back(launchWatchdog(script, dir.filePath(QStringLiteral("backup-cannot-move")), oldPid, "exit 0\n",
                                      QStringLiteral("/Contents/backup")));
        // The new build notes whether the old one was still there when it started.
        runs.push_back(launchWatchdog(script, dir.filePath(QStringLiteral("waits-for-old")), livePid,
                                      "if kill -0 " + livePid.toLatin1() + " 2>/dev/null; then echo early >>\"$(dirname \"$0\")/../../../started.log\"; fi\n" + confirm));

        QVERIFY(allEnd(runs));
        reaper.join();
        const auto at = [&](int index, const QString &relative) { return runs[index].root + u'/' + relative; };

        QCOMPARE(runs[0].child.wait().code, 0);
        QVERIFY(!exists(at(0, QStringLiteral("update/previous-6.app"))));
        QVERIFY(!exists(at(0, QStringLiteral("update/confirmed-7"))));
        QVERIFY(!exists(at(0, QStringLiteral("update/rolled-back"))));
        QCOMPARE(buildAt(at(0, QStringLiteral("Apps/Wendraloft.app"))), std::optional<qint64>(7));

        // The hung build and its child are gone, the old build is back and started.
        const pid_t hung = startedLog(runs[1]).constFirst().section(u' ', 1).toInt();
        QVERIFY(startedLog(runs[1]).constFirst().startsWith(u"new "));
        QCOMPARE(liveInGroup(hung), 0);
        QCOMPARE(buildAt(at(1, QStringLiteral("Apps/Wendraloft.app"))), std::optional<qint64>(6));
        QCOMPARE(TestSupport::contentsOf(at(1, QStringLiteral("update/rolled-back"))), QByteArray("7\n"));
        QVERIFY(!exists(at(1, QStringLiteral("update/failed-7.app"))));
        QVERIFY(!exists(at(1, QStringLiteral("update/previous-6.app"))));
        QTRY_COMPARE(startedLog(runs[1]).size(), 2);
        QVERIFY(startedLog(runs[1])[1].startsWith(u"old "));

        for (int index : {2, 3}) {
            QCOMPARE(buildAt(at(index, QStringLiteral("Apps/Wendraloft.app"))), std::optional<qint64>(7));
            QVERIFY(!exists(at(index, QStringLiteral("update/rolled-back"))));
            QVERIFY(!exists(at(index, QStringLiteral("update/failed-7.app"))));
            QTRY_COMPARE(startedLog(runs[index]).size(), 2);
            QVERIFY(startedLog(runs[index])[1].startsWith(u"new "));
        }

        // Started only once the old build had ended, and confirmed.
        QCOMPARE(runs[4].child.wait().code, 0);
        QCOMPARE(startedLog(runs[4]).size(), 1);
        QVERIFY(startedLog(runs[4]).constFirst().startsWith(u"new "));
    }

    // The bundle on a small file system of its own, the backup on the disk: a backup that fits is
    // copied back whole and started; one that does not fit leaves no half of it behind, no marker,
    // and the new build in place and started again.
    void crossFileSystemRollback()
    {
        QTemporaryDir dir;
        const QString script = dir.filePath(QStringLiteral("watchdog.sh"));
        TestSupport::writeFile(script, AppUpdatePolicy::watchdogScript(3).toUtf8());
        const QString oldPid = QString::number(endedPid());
        const qint64 large = 3 << 20;
        TestSupport::SmallFileSystem roomy(dir.filePath(QStringLiteral("fits/Apps")), 16 << 20);
        TestSupport::SmallFileSystem tight(dir.filePath(QStringLiteral("full/Apps")), 2 << 20);
        if (!roomy.mounted() || !tight.mounted())
            QSKIP("no file system can be mounted here");
        std::vector<Run> runs;
        runs.push_back(launchWatchdog(script, dir.filePath(QStringLiteral("fits")), oldPid, "exit 0\n", {}, large));
        runs.push_back(launchWatchdog(script, dir.filePath(QStringLiteral("full")), oldPid, "exit 0\n", {}, large));
        QVERIFY(allEnd(runs));
        const auto at = [&](int index, const QString &relative) { return runs[index].root + u'/' + relative; };
        const auto leftovers = [&](int index) {
            return QDir(at(index, QStringLiteral("Apps"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };

        QCOMPARE(buildAt(at(0, QStringLiteral("Apps/Wendraloft.app"))), std::optional<qint64>(6));
        QCOMPARE(QFileInfo(at(0, QStringLiteral("Apps/Wendraloft.app/Contents/Resources/large"))).size(), large);
        QCOMPARE(TestSupport::contentsOf(at(0, QStringLiteral("update/rolled-back"))), QByteArray("7\n"));
        QVERIFY(!exists(at(0, QStringLiteral("update/previous-6.app"))));
        QVERIFY(!exists(at(0, QStringLiteral("update/failed-7.app"))));
        QCOMPARE(leftovers(0), QStringList{QStringLiteral("Wendraloft.app")});
        QTRY_COMPARE(startedLog(runs[0]).size(), 2);
        QVERIFY(startedLog(runs[0])[1].startsWith(u"old "));

        QCOMPARE(buildAt(at(1, QStringLiteral("Apps/Wendraloft.app"))), std::optional<qint64>(7));
        QVERIFY(exists(at(1, QStringLiteral("Apps/Wendraloft.app/Contents/MacOS/WendraloftMenu"))));
        QVERIFY(!exists(at(1, QStringLiteral("Apps/Wendraloft.app/Contents/Resources/large"))));
        QVERIFY(!exists(at(1, QStringLiteral("update/rolled-back"))));
        QVERIFY(!exists(at(1, QStringLiteral("update/failed-7.app"))));
        QCOMPARE(buildAt(at(1, QStringLiteral("update/previous-6.app"))), std::optional<qint64>(6));
        QCOMPARE(QFileInfo(at(1, QStringLiteral("update/previous-6.app/Contents/Resources/large"))).size(), large);
        QCOMPARE(leftovers(1), QStringList{QStringLiteral("Wendraloft.app")});
        QTRY_COMPARE(startedLog(runs[1]).size(), 2);
        QVERIFY(startedLog(runs[1])[1].startsWith(u"new "));
    }
};

WENDRALOFT_TEST_MAIN(TestAppUpdateWatchdog)
#include "tst_app_update_watchdog.moc"
