// The in-app helper as a real child: launch, log, hard link and environment, the restart policy by
// how the child ended, stop and restart, delays judged against an injected clock; and a helper
// left running by an earlier run of the application, which is a process of its own here.
#include "TestBundle.h"
#include "TestSupport.h"

#include "Setup/BackgroundProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Looks at the entry itself and not at what a link points to, so a link in place of the log would
// show its own mode. Failure gives mode_t(-1), which matches none of the expected modes.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
}

// The entry's own inode, without following links: a hard link shows the number of the file it
// shares, a symbolic link shows a different one. Failure gives 0.
ino_t inodeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Sets environment variables for one test and removes them afterwards.
class EnvironmentScope {
public:
    void set(const char *name, const QByteArray &value)
    {
        qputenv(name, value);
        m_names.append(name);
    }
    ~EnvironmentScope()
    {
        for (const char *name : m_names)
            qunsetenv(name);
    }

private:
    // Only the pointers are kept, so a name has to live as long as the scope; string literals and
    // constants do.
    QList<const char *> m_names;
};

// A helper root with the fake Node and runner installed, a runner directory and a home.
struct Helper {
    // Declared first and therefore destroyed last: the directory is still there while the
    // background process and the environment are torn down.
    QTemporaryDir dir{TestSupport::scratchRoot() + QStringLiteral("/background-XXXXXX")};
    Configuration configuration;
    QStringList output;
    std::unique_ptr<BackgroundProcess> background;
    EnvironmentScope environment;
    // The time in seconds that the injected clock reports. It stands still unless a test moves it,
    // which makes the measured run time of a child exact.
    double now = 1000;

    // Without the marker neither start() nor restart() launches anything. Child behaviour is
    // chosen through environment variables, which a test sets before the launch they are meant
    // for; changing one later affects only the next child.
    explicit Helper(bool marker = true, bool dryRun = false, bool install = true)
    {
        configuration.statusURL = dir.path() + QStringLiteral("/runner/status.json");
        configuration.heartbeatURL = dir.path() + QStringLiteral("/runner/menubar.json");
        configuration.helperRoot = dir.path() + QStringLiteral("/root");
        configuration.launchAgentURL = dir.path() + QStringLiteral("/agent.service");
        configuration.dryRun = dryRun;
        QDir().mkpath(home());
        if (install)
            TestBundle::install(TestBundle::make(dir.path()), configuration.helperRoot);
        // This callback and the clock below capture this. That holds because a Helper stays where
        // it was built: the unique_ptr member rules out copying, and the declared destructor keeps
        // the compiler from adding a move.
        background = std::make_unique<BackgroundProcess>(configuration, [this](const QString &line) { output.append(line); });
        if (marker)
            TestSupport::writeFile(background->marker, {});
        background->home = home();
        background->clock = [this] { return now; };
        environment.set(TestBundle::serviceLogVariable, QFile::encodeName(serviceLog()));
        environment.set(TestBundle::nodeLogVariable, QFile::encodeName(nodeLog()));
    }
    ~Helper()
    {
        // No child is left behind.
        if (background->process()) {
            // Stopping comes before the kill, so that the end counts as asked for and schedules no
            // restart. The SIGKILL then ends a child that does not react to the stop, and the wait
            // turns the loop until the end is handled.
            background->stop();
            ::kill(background->pid(), SIGKILL);
            QTRY_VERIFY(!background->process());
        }
    }

    QString home() const { return dir.path() + QStringLiteral("/home"); }
    QString serviceLog() const { return dir.path() + QStringLiteral("/service.log"); }
    QString nodeLog() const { return dir.path() + QStringLiteral("/node.log"); }
    // One entry for each launch, in the form runner|home|run|--service. The child writes the log
    // itself, some time after start() has returned, so callers poll; until then the list is empty.
    QStringList launches() const
    {
        if (!QFileInfo::exists(serviceLog()))
            return {};
        return QString::fromUtf8(TestSupport::contentsOf(serviceLog())).split(u'\n', Qt::SkipEmptyParts);
    }
    // The full delay the timer was set to, not what is left of it, so the result does not depend
    // on how long the test took to ask. -1 means that no restart is pending.
    int pendingMilliseconds() const { return background->pending() ? background->pending()->interval() : -1; }
    // Waits, without turning the loop, until the child has ended.
    bool endedUnhandled() const
    {
        // Up to 500 naps of 10 ms, five seconds in all. A wait that turns the event loop would let
        // the end be handled and so destroy the very state the caller needs.
        for (int i = 0; i < 500 && background->running(); ++i)
            ::usleep(10000);
        // True only in the gap between the two events: the child has ended, but its process object
        // is still held.
        return !background->running() && background->process();
    }
    // Waits until the current child's end has been handled.
    bool settled() const { return QTest::qWaitFor([this] { return !background->process(); }, 5000); }
};

// The live processes that run the program file at `path`.
QList<pid_t> runningProgram(const QString &path)
{
    // Programs are matched by device and inode, so a process started through any hard link to the
    // file counts, whatever name it was run by.
    struct stat wanted {};
    if (::stat(QFile::encodeName(path).constData(), &wanted) != 0)
        return {};
    QList<pid_t> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Entries that are not numbers, such as "self", turn into 0 and are skipped by the test
        // for a positive pid.
        const pid_t pid = entry.toInt();
        struct stat info {};
        // Reading the exe link fails for a process that has just gone or that belongs to someone
        // else; such entries are passed over.
        if (pid > 0 && ::stat(QByteArray("/proc/" + entry.toLatin1() + "/exe").constData(), &info) == 0
            && info.st_dev == wanted.st_dev && info.st_ino == wanted.st_ino && TestSupport::processRuns(pid))
            found.append(pid);
    }
    return found;
}

// The application as processes of its own (the background host), each started with the helper
// paths of `helper`; the helper is a shell run through the hard link, so that the helper process
// runs the link itself, as Node would, and it ignores SIGTERM. Orphans come to this process, which
// reaps them, instead of to the system's first process.
struct Hosts {
    // Held by reference, so the Helper has to be declared before the Hosts and outlive it.
    Helper &helper;
    QString node;
    std::vector<std::unique_ptr<QProcess>> list;
    // Every helper found through the record, kept so that the destructor can end them: they ignore
    // SIGTERM and may have outlived their application.
    QList<pid_t> helpers;

    explicit Hosts(Helper &helper) : helper(helper)
    {
        helper.environment.set(TestBundle::serviceTermVariable, "ignore");
        // Resolved while the file still exists, since the canonical path of a missing file is
        // empty. The removal that follows is needed because QFile::copy does not overwrite.
        node = QFileInfo(helper.configuration.helperRoot + QStringLiteral("/node/current/bin/node")).canonicalFilePath();
        QFile::remove(node);
        // A real binary is needed here. For a script, /proc would show the interpreter as the
        // running program and not the hard link.
        if (!QFile::copy(QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath(), node)
            || !QFile::setPermissions(node, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            qFatal("cannot place the shell as the Node");
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    ~Hosts()
    {
        // The applications go first, since one still running could start a new helper after its
        // old one was killed. Their orphans then become children of this process, which is why
        // they can be waited for before the subreaper role is given up.
        for (auto &host : list) {
            host->kill();
            host->waitForFinished(5000);
        }
        for (const pid_t pid : helpers) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    QString link() const { return QFileInfo(node).path() + QStringLiteral("/Wendraloft"); }

    bool start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // An inherited dry-run setting would reach the host too, and this test needs a helper that
        // is really launched.
        environment.remove(QStringLiteral("WENDRALOFT_DRY_RUN"));
        environment.insert(QStringLiteral("WENDRALOFT_STATUS_FILE"), helper.configuration.statusURL);
        environment.insert(QStringLiteral("WENDRALOFT_MENUBAR_FILE"), helper.configuration.heartbeatURL);
        environment.insert(QStringLiteral("WENDRALOFT_HOME"), helper.configuration.helperRoot);
        list.push_back(std::make_unique<QProcess>());
        list.back()->setProcessEnvironment(environment);
        // The host's output goes straight to the test's own, so nobody has to read it and it is
        // visible when a test fails.
        list.back()->setProcessChannelMode(QProcess::ForwardedChannels);
        list.back()->start(QStringLiteral(WENDRALOFT_BACKGROUND_HOST), {helper.home()});
        return list.back()->waitForStarted(5000);
    }

    // The helper that the record names once it runs, other than `notThis`; 0 when none comes.
    pid_t recordedHelper(pid_t notThis)
    {
        // Stays 0 if the wait runs out, so the result of qWaitFor itself is not needed.
        pid_t found = 0;
        QTest::qWaitFor(
            [&] {
                const QJsonObject record =
                    QJsonDocument::fromJson(TestSupport::contentsOf(helper.background->childRecord)).object();
                // A record that is missing, half written or not JSON gives 0 here and the wait
                // goes on.
                const pid_t pid = record.value(QStringLiteral("pid")).toInt();
                // The lower bound matters for the destructor as well: kill with 0 would hit our
                // own process group, and with 1 the system's first process. Excluding notThis
                // skips a record that still names the earlier process.
                if (pid > 1 && pid != notThis && TestSupport::processRuns(pid))
                    found = pid;
                return found != 0;
            },
            5000);
        if (found)
            helpers.append(found);
        return found;
    }
};

} // namespace

// Most tests drive one BackgroundProcess inside this process through a Helper. Those about a
// helper left by an earlier run go through Hosts, because such a helper must have been started by
// another process that may since have ended.
class TestBackgroundProcess : public QObject {
    Q_OBJECT

private slots:
    void environment_data()
    {
        using Env = BackgroundProcess::Environment;
        QTest::addColumn<Env>("given");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<Env>("expected");
        // The standard directories in their fixed order, the one under the given home third.
        const QString fixed = QStringLiteral("/opt/homebrew/bin:/usr/local/bin:/Users/a/.local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
        // Given entries keep their order and come first: /usr/bin, then /opt/homebrew/bin. The
        // empty entry and "relative" are dropped, and the standard directories follow without the
        // two already there.
        QTest::newRow("relative and empty entries go, duplicates too")
            << Env{{"PATH", "/usr/bin::relative:/opt/homebrew/bin"}, {"LANG", "en_GB.UTF-8"}, {"OTHER", "x"}} << "de_DE"
            << Env{{"PATH", "/usr/bin:/opt/homebrew/bin:/usr/local/bin:/Users/a/.local/bin:/bin:/usr/sbin:/sbin"},
                   {"HOME", "/Users/a"}, {"LANG", "en_GB.UTF-8"}, {"OTHER", "x"}};
        QTest::newRow("no PATH") << Env{{"LANG", "C"}} << "de_DE"
                                 << Env{{"PATH", fixed}, {"HOME", "/Users/a"}, {"LANG", "C"}};
        // Set but empty counts as set, so the locale is not consulted. HOME, in contrast, is
        // replaced by the home passed in even when one was given.
        QTest::newRow("an empty LANG stays") << Env{{"LANG", ""}, {"HOME", "/elsewhere"}} << "de_DE"
                                             << Env{{"PATH", fixed}, {"HOME", "/Users/a"}, {"LANG", ""}};
        // The locale is used only when LANG is absent: the hyphen becomes an underscore and .UTF-8
        // is added.
        QTest::newRow("no LANG, de-DE") << Env{} << "de-DE" << Env{{"PATH", fixed}, {"HOME", "/Users/a"}, {"LANG", "de_DE.UTF-8"}};
        QTest::newRow("no LANG, no locale") << Env{} << "C" << Env{{"PATH", fixed}, {"HOME", "/Users/a"}, {"LANG", "C.UTF-8"}};
    }

    void environment()
    {
        QFETCH(BackgroundProcess::Environment, given);
        QFETCH(QString, locale);
        QFETCH(BackgroundProcess::Environment, expected);
        QCOMPARE(BackgroundProcess::environment(given, QStringLiteral("/Users/a"), locale), expected);
    }

    void executableLink()
    {
        Helper helper(true, false, true);
        const QString node = helper.configuration.helperRoot + QStringLiteral("/node/current/bin/node");
        const QString resolved = QFileInfo(node).canonicalFilePath();
        const QString link = QFileInfo(resolved).path() + QStringLiteral("/Wendraloft");
        // Made beside the resolved file, not under node/current.
        QCOMPARE(BackgroundProcess::executable(node), link);
        // Equal inodes prove a hard link: a copy or a symbolic link would have a number of its
        // own.
        QCOMPARE(inodeOf(link), inodeOf(resolved));
        // Reused.
        QCOMPARE(BackgroundProcess::executable(node), link);
        QCOMPARE(inodeOf(link), inodeOf(resolved));
        // A file of another inode is replaced, and so is a symbolic link.
        QVERIFY(QFile::remove(link));
        // The link had to be removed before this write. Writing through it would have changed the
        // Node itself, since both names share one file.
        TestSupport::writeFile(link, "other");
        QCOMPARE(BackgroundProcess::executable(node), link);
        QCOMPARE(inodeOf(link), inodeOf(resolved));
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(resolved, link));
        QCOMPARE(BackgroundProcess::executable(node), link);
        QCOMPARE(inodeOf(link), inodeOf(resolved));
        // A Node that does not resolve runs as given.
        const QString missing = helper.dir.path() + QStringLiteral("/none/node");
        QCOMPARE(BackgroundProcess::executable(missing), missing);
    }

    void launchesTheServiceOnce()
    {
        Helper helper;
        // Keeps the child alive, so that the second start() meets a running one and must not
        // launch another.
        helper.environment.set(TestBundle::serviceWaitVariable, "1");
        const QString log = helper.background->logURL;
        helper.background->start();
        helper.background->start();
        QVERIFY(helper.background->running());
        QTRY_COMPARE(helper.launches().size(), 1);
        const QString runner = helper.configuration.helperRoot + QStringLiteral("/helper/wendraloft-runner.mjs");
        QCOMPARE(helper.launches().first(),
                 runner + u'|' + helper.home() + QStringLiteral("|run|--service"));
        // The Node ran through the hard link.
        QVERIFY2(TestSupport::contentsOf(helper.nodeLog()).trimmed().endsWith("/Wendraloft"), TestSupport::contentsOf(helper.nodeLog()));
        // The log and its directory are readable by the owner alone.
        QCOMPARE(modeOf(QFileInfo(log).path()), mode_t(0700));
        QCOMPARE(modeOf(log), mode_t(0600));
        QVERIFY(helper.output.isEmpty());
    }

    void appendsToTheLog()
    {
        Helper helper;
        const QString runner = helper.configuration.helperRoot + QStringLiteral("/helper/wendraloft-runner.mjs");
        // The runner's own path is not among the script's parameters: $1 is "run" and $2 is
        // "--service", which is where the expected lines below come from.
        TestSupport::writeFile(runner, "echo \"out $1\"\necho \"err $2\" >&2\nexit 0\n");
        const QString log = helper.background->logURL;
        helper.background->start();
        // The end has to be handled first; a start() while the child is still held would launch
        // nothing, as the single-launch test shows.
        QVERIFY(helper.settled());
        helper.background->start();
        QVERIFY(helper.settled());
        // Standard output and standard error share one file, and the second launch adds to it
        // instead of emptying it.
        QCOMPARE(TestSupport::contentsOf(log), QByteArray("out run\nerr --service\nout run\nerr --service\n"));
        QCOMPARE(modeOf(log), mode_t(0600));
        QCOMPARE(modeOf(QFileInfo(log).path()), mode_t(0700));
    }

    void aPipeAsTheLogDoesNotHang()
    {
        Helper helper;
        const QString log = helper.background->logURL;
        QDir().mkpath(QFileInfo(log).path());
        // Opening a named pipe for writing normally blocks until someone reads from it, and nobody
        // does here, so a plain open would hang start() and the whole application with it.
        QCOMPARE(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
        helper.environment.set(TestBundle::serviceWaitVariable, "1");
        QElapsedTimer timer;
        timer.start();
        helper.background->start();
        QVERIFY(timer.elapsed() < 1000);
        // A log that cannot be used does not keep the helper from running.
        QVERIFY(helper.background->running());
        QTRY_COMPARE(helper.launches().size(), 1);
    }

    void exitPolicy_data()
    {
        QTest::addColumn<QByteArray>("exitCode");
        QTest::addColumn<int>("pending");
        QTest::newRow("0 stays down") << QByteArray("0") << -1;
        QTest::newRow("75 again after a second") << QByteArray("75") << 1000;
    }

    void exitPolicy()
    {
        QFETCH(QByteArray, exitCode);
        QFETCH(int, pending);
        Helper helper;
        helper.environment.set(TestBundle::serviceExitVariable, exitCode);
        helper.background->start();
        QVERIFY(helper.settled());
        QCOMPARE(helper.pendingMilliseconds(), pending);
        // The rest watches a restart really happen, which only the row with a delay can show.
        if (pending < 0)
            return;
        QElapsedTimer timer;
        timer.start();
        QTRY_COMPARE(helper.launches().size(), 2);
        // The stopwatch starts a little after the restart timer, so it may read slightly under a
        // second; 900 ms leaves room for that.
        QVERIFY(timer.elapsed() >= 900);
    }

    // The rows fit a gap of 30 s between launches, never less than 1 s of delay: after 10 s it is
    // 30 - 10 = 20 s, after 45 s it is the 1 s minimum, after a signal at 5 s it is 25 s. Exit
    // status 75 gets 1 s however short the run.
    void delays_data()
    {
        QTest::addColumn<QByteArray>("exitCode"); // empty: killed by a signal
        QTest::addColumn<double>("ran");
        QTest::addColumn<int>("pending");
        QTest::newRow("exit 1 after 10 s") << QByteArray("1") << 10.0 << 20000;
        QTest::newRow("exit 1 after 45 s") << QByteArray("1") << 45.0 << 1000;
        QTest::newRow("exit 75 at once") << QByteArray("75") << 0.0 << 1000;
        QTest::newRow("signal after 5 s") << QByteArray() << 5.0 << 25000;
        // Taken literally, a run of -3600 s would ask for 3630 s of delay; it is held at 30 s.
        QTest::newRow("clock gone back") << QByteArray("1") << -3600.0 << 30000;
    }

    void delays()
    {
        QFETCH(QByteArray, exitCode);
        QFETCH(double, ran);
        QFETCH(int, pending);
        Helper helper;
        if (exitCode.isEmpty())
            helper.environment.set(TestBundle::serviceWaitVariable, "1");
        else
            helper.environment.set(TestBundle::serviceExitVariable, exitCode);
        helper.background->start();
        QVERIFY(helper.background->process());
        // The clock moves before the event loop turns again, so when the child's end is handled
        // the run time is exactly the row's value, however long the child really took.
        helper.now += ran;
        if (exitCode.isEmpty()) {
            // Waits for the log line, so that the signal hits a child that is already running the
            // service.
            QTRY_COMPARE(helper.launches().size(), 1);
            ::kill(helper.background->pid(), SIGKILL);
        }
        QVERIFY(helper.settled());
        QCOMPARE(helper.pendingMilliseconds(), pending);
    }

    // The restart delay is a least time: each launch comes no sooner than asked after the one
    // before it. Three in a row, since a timer that fires early need not do so every time.
    void restartDelayIsNeverShort()
    {
        Helper helper;
        // The real clock replaces the fixed one here, since the gaps between launches are what is
        // measured.
        helper.background->clock = &BackgroundProcess::bootClock;
        helper.environment.set(TestBundle::serviceExitVariable, "75");
        helper.background->start();
        QList<double> launches{helper.background->startedAt};
        // startedAt changes with each launch, so noting each new value yields the launch times.
        // Four launches give three gaps of about a second, well within the six seconds allowed.
        QVERIFY(QTest::qWaitFor([&] {
            if (helper.background->startedAt != launches.last())
                launches.append(helper.background->startedAt);
            return launches.size() == 4;
        }, 6000));
        for (int i = 1; i < launches.size(); ++i)
            QVERIFY2(launches.at(i) - launches.at(i - 1) >= 1.0, qPrintable(QString::number(launches.at(i) - launches.at(i - 1))));
    }

    // A link in place of the log would send the helper's output into whatever it names.
    void aLinkAsTheLogIsRefused()
    {
        Helper helper;
        const QString runner = helper.configuration.helperRoot + QStringLiteral("/helper/wendraloft-runner.mjs");
        TestSupport::writeFile(runner, "echo \"out $1\"\nexit 0\n");
        const QString target = helper.dir.path() + QStringLiteral("/elsewhere");
        TestSupport::writeFile(target, {});
        const QString log = helper.background->logURL;
        QDir().mkpath(QFileInfo(log).path());
        QVERIFY(QFile::link(target, log));
        helper.background->start();
        // The helper is launched all the same; only its output is kept out of the link's target.
        QVERIFY(helper.background->process());
        QVERIFY(helper.settled());
        QCOMPARE(TestSupport::contentsOf(target), QByteArray());
        // The link is left in place and not replaced by a fresh log.
        QVERIFY(QFileInfo(log).isSymLink());
    }

    void launchErrorRetries()
    {
        Helper helper;
        // An interpreter that does not exist makes the spawn itself fail.
        const QString node = QFileInfo(helper.configuration.helperRoot + QStringLiteral("/node/current/bin/node")).canonicalFilePath();
        TestSupport::writeFile(node, "#!/nonexistent/interpreter\n");
        helper.background->start();
        QVERIFY(!helper.background->process());
        // The script file exists, yet exec reports ENOENT for its missing interpreter, and that
        // error reaches the output callback.
        QCOMPARE(helper.output, QStringList{QStringLiteral("Wendraloft could not start: ") + QString::fromLocal8Bit(std::strerror(ENOENT))});
        // Nothing ran, so the full 30 s apply.
        QCOMPARE(helper.pendingMilliseconds(), 30000);
    }

    void nothingToRun_data()
    {
        QTest::addColumn<QString>("remove");
        // This is itself a link, which is why removing one file is enough to take the whole Node
        // away.
        QTest::newRow("no Node") << "node/current";
        QTest::newRow("no runner") << "helper/wendraloft-runner.mjs";
    }

    void nothingToRun()
    {
        QFETCH(QString, remove);
        Helper helper;
        QVERIFY(QFile::remove(helper.configuration.helperRoot + u'/' + remove));
        helper.background->start();
        QVERIFY(!helper.background->process());
        // An incomplete installation is not treated as a failed launch: no message and no retry.
        QVERIFY(!helper.background->pending());
        QVERIFY(helper.output.isEmpty());
    }

    void stopEndsTheChildForGood()
    {
        Helper helper;
        helper.environment.set(TestBundle::serviceWaitVariable, "1");
        // Our own ignored SIGTERM must not reach the child.
        struct sigaction ignore {}, previous {};
        // An ignored signal stays ignored across exec, so without a reset at launch the child
        // would never notice the SIGTERM that stop() relies on.
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGTERM, &ignore, &previous);
        helper.background->start();
        QTRY_COMPARE(helper.launches().size(), 1);
        helper.background->stop();
        // Kept for later instead of being checked here: a failing QVERIFY returns at once, and the
        // old signal handling would not be restored.
        const bool ended = helper.settled();
        ::sigaction(SIGTERM, &previous, nullptr);
        QVERIFY(ended);
        QVERIFY(!helper.background->pending());
        // The flag is cleared once the end has been handled, so it cannot affect a later child.
        QVERIFY(!helper.background->stopping);
        // No timer is pending, so only an immediate relaunch could still slip through; this gives
        // it time to show up in the log.
        QTest::qWait(100);
        QCOMPARE(helper.launches().size(), 1);
    }

    void stopBeforeTheEndIsHandled()
    {
        Helper helper;
        // Exit status 1 would normally schedule a retry, so the missing timer below is the work of
        // stop().
        helper.environment.set(TestBundle::serviceExitVariable, "1");
        helper.background->start();
        // The child has ended, but the loop has not turned to handle it.
        QVERIFY(helper.endedUnhandled());
        helper.background->stop();
        QVERIFY(helper.settled());
        QVERIFY(!helper.background->pending());
        QCOMPARE(helper.launches().size(), 1);
    }

    void restartRunningChild()
    {
        Helper helper;
        helper.environment.set(TestBundle::serviceWaitVariable, "1");
        helper.background->start();
        const pid_t first = helper.background->pid();
        QTRY_COMPARE(helper.launches().size(), 1);
        QVERIFY(helper.background->restart());
        // With a child running, restart() only notes the wish; the new launch follows when the old
        // child's end is handled, so the two do not overlap.
        QVERIFY(helper.background->restartAfterExit);
        QTRY_VERIFY(helper.background->running() && helper.background->pid() != first);
        QTRY_COMPARE(helper.launches().size(), 2);
        // Leaves time for a surplus third launch to appear.
        QTest::qWait(100);
        QCOMPARE(helper.launches().size(), 2);
    }

    void restartPendingStartsAtOnce()
    {
        Helper helper;
        helper.environment.set(TestBundle::serviceExitVariable, "1");
        helper.background->start();
        QVERIFY(helper.settled());
        QVERIFY(helper.background->pending());
        helper.environment.set(TestBundle::serviceWaitVariable, "1");
        QVERIFY(helper.background->restart());
        QVERIFY(helper.background->running());
        // The timer has to go with the early start, or it would fire later on top of the running
        // child.
        QVERIFY(!helper.background->pending());
        QTRY_COMPARE(helper.launches().size(), 2);
    }

    void restartAnExitedChildStillRestarts()
    {
        // A restart asked for between the child's end and its handling still brings it back,
        // also after an exit status 0.
        Helper helper;
        helper.background->start();
        QVERIFY(helper.endedUnhandled());
        // Meant for the replacement only, as the first child has already ended: it keeps the
        // second one up long enough to be seen running.
        helper.environment.set(TestBundle::serviceWaitVariable, "1");
        QVERIFY(helper.background->restart());
        QTRY_VERIFY(helper.background->running());
        QTRY_COMPARE(helper.launches().size(), 2);
    }

    void restartWithoutMarker()
    {
        // Without the marker restart() reports false, and start() does nothing.
        Helper helper(false);
        QVERIFY(!helper.background->restart());
        helper.background->start();
        QVERIFY(!helper.background->process());
    }

    // A helper that ignores SIGTERM outlives its application; the next start of the application
    // ends it before it starts its own, unless its application still runs (that one supervises it).
    void leftHelper_data()
    {
        QTest::addColumn<bool>("firstQuits");
        QTest::newRow("its application has quit") << true;
        QTest::newRow("its application still runs") << false;
    }

    void leftHelper()
    {
        QFETCH(bool, firstQuits);
        Helper helper;
        Hosts hosts(helper);
        QVERIFY(hosts.start());
        const pid_t first = hosts.recordedHelper(0);
        QVERIFY(first);
        if (firstQuits) {
            ::kill(static_cast<pid_t>(hosts.list.front()->processId()), SIGTERM);
            QVERIFY(hosts.list.front()->waitForFinished(5000));
            // The application takes SIGTERM as an orderly quit and leaves with 0, while its
            // helper, which ignores the signal, goes on.
            QCOMPARE(hosts.list.front()->exitCode(), 0);
            QVERIFY2(TestSupport::processRuns(first), "the helper did not outlive its application");
        }
        QElapsedTimer clock;
        // Started before the second application, so the measured time includes the whole wait for
        // the old helper.
        clock.start();
        QVERIFY(hosts.start());
        // The record names the first helper until the second application writes its own, hence the
        // exclusion.
        const pid_t second = hosts.recordedHelper(first);
        QVERIFY(second);
        if (firstQuits) {
            // Past its grace, since it ignores SIGTERM; and gone before the new one started.
            QVERIFY2(clock.elapsed() >= BackgroundProcess::leftoverGraceMs - 100, qPrintable(QString::number(clock.elapsed())));
            QVERIFY(!TestSupport::processRuns(first));
            // The scan of all processes rules out a further helper that the record would not
            // mention.
            QCOMPARE(runningProgram(hosts.link()), QList<pid_t>{second});
        } else {
            QVERIFY(TestSupport::processRuns(first));
            // Both applications run, each with a helper of its own, and neither touches the
            // other's.
            QCOMPARE(runningProgram(hosts.link()).size(), 2);
        }
    }

    // Only a process that runs the helper's own program from the helper's tree is ever ended: a
    // record naming anything else (a reused id, a record written by someone else) is passed over.
    void recordOfAnotherProcessIsPassedOver_data()
    {
        QTest::addColumn<bool>("namesTheLink");
        QTest::newRow("another program behind the helper's link") << true;
        QTest::newRow("a program outside the helper's tree") << false;
    }

    void recordOfAnotherProcessIsPassedOver()
    {
        QFETCH(bool, namesTheLink);
        Helper helper;
        Hosts hosts(helper);
        QProcess bystander;
        // Sleeps far longer than the test takes, so it can only be gone at the end if someone
        // killed it.
        bystander.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(bystander.waitForStarted(5000));
        // Runs on every way out of the function, including the early return of a failed check.
        const auto cleanUp = qScopeGuard([&] {
            bystander.kill();
            bystander.waitForFinished(5000);
        });
        // Called for its effect alone: the link must exist on disk so that the record can name it.
        BackgroundProcess::executable(hosts.node);
        // In one case the record names the right program but the pid belongs to sleep; in the
        // other program and pid agree, but the program lies outside the helper's tree. Each case
        // fails just one of the two conditions.
        const QString program = namesTheLink ? hosts.link() : QFileInfo(QStringLiteral("/bin/sleep")).canonicalFilePath();
        TestSupport::writeFile(helper.background->childRecord,
                               QJsonDocument(QJsonObject{{QStringLiteral("pid"), qint64(bystander.processId())},
                                                         {QStringLiteral("executable"), program}})
                                   .toJson());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(hosts.start());
        QVERIFY(hosts.recordedHelper(pid_t(bystander.processId())));
        // Less than the grace period shows that the application did not even wait for the
        // bystander to end.
        QVERIFY2(clock.elapsed() < BackgroundProcess::leftoverGraceMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(bystander.state(), QProcess::Running);
    }

    void dryRun_data()
    {
        QTest::addColumn<bool>("marker");
        QTest::addColumn<QStringList>("lines");
        // Two starts give two lines: a dry run holds no child, so the second start() finds nothing
        // already running.
        QTest::newRow("marker") << true << QStringList{QStringLiteral("DRY_RUN background start"), QStringLiteral("DRY_RUN background start")};
        // The marker is checked before anything is announced, so the dry run is silent as well.
        QTest::newRow("no marker") << false << QStringList{};
    }

    void dryRun()
    {
        QFETCH(bool, marker);
        QFETCH(QStringList, lines);
        Helper helper(marker, true);
        helper.background->start();
        helper.background->start();
        QCOMPARE(helper.output, lines);
        QVERIFY(!helper.background->process());
        // A launch would write its log line only after a moment, so its absence is checked after a
        // short wait.
        QTest::qWait(50);
        QVERIFY(helper.launches().isEmpty());
    }
};

WENDRALOFT_TEST_MAIN(TestBackgroundProcess)
#include "tst_background_process.moc"
