// The setup controller and its runner against test bundles and helper roots in temporary folders,
// with helper commands answered by the test: the launch decision, a setup with its version query
// and its ends, and the silent upgrade with its busy, idle and gone judgements.
#include "TestBundle.h"
#include "RecordingAlerts.h"
#include "TestSupport.h"

#include "Platform/Alerts.h"
#include "Runtime/Copy.h"
#include "Setup/SetupController.h"
#include "Setup/SetupFlow.h"
#include "Support/FileDigest.h"
#include "Support/Iso8601.h"

#include <QProcessEnvironment>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exact text expected when a bundled file no longer matches. It serves as both the line passed to
// onFinished and the line in the runner's finished state, so one wording covers both.
const QString checksumText = QStringLiteral("Wendraloft's bundled files do not match their checksum");

// One command the controller asked for, held unanswered. No process is launched; the stored
// completion lets a test decide when the answer arrives and what it says, so the state in between
// can be inspected.
struct Call {
    HelperCommand command;
    double timeout;
    HelperCommandRunner::Completion completion;
};

// Builds the status the controller judges the helper by. The default tasks describe an idle
// helper. An empty string drops the leading comma as well as the fields, so the JSON stays valid
// and simply has no task counts.
QByteArray statusJson(qint32 pid, const QDateTime &updatedAt, const QString &tasks = QStringLiteral(R"("tasks":{"running":0},"running":[])"))
{
    // The tasks text goes in last, so nothing inside it is scanned for a further placeholder.
    return QStringLiteral(R"({"schemaVersion":1,"pid":%1,"state":"running","updatedAt":"%2"%3})")
        .arg(pid)
        .arg(Iso8601::formatUtc(updatedAt))
        .arg(tasks.isEmpty() ? QString() : u',' + tasks)
        .toUtf8();
}

// The pid of a process that has ended and been reaped.
qint32 gonePid()
{
    // The child leaves through _exit, which skips the exit handlers and stdio buffers it inherited
    // from the test process. The parent must reap it: an unreaped child stays a zombie whose pid
    // still exists.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// A controller over its own helper root, runner directory, defaults and bundle.
struct Fixture {
    // Declared first and therefore destroyed last, so the controller and the defaults are gone
    // before their folder is removed.
    QTemporaryDir dir{TestSupport::scratchRoot() + QStringLiteral("/setup-XXXXXX")};
    Configuration configuration;
    std::shared_ptr<Defaults> defaults;
    QString bundle;
    // Commands in the order they were asked, with answered ones left in place. Indexes therefore
    // keep counting across answers, and across make(), which does not clear the list.
    QList<Call> calls;
    // One shared log for all the hooks, so a test can compare their order and not just whether
    // they ran.
    QStringList events;
    QStringList output;
    int registrations = 0;
    bool registrarThrows = false;
    // What the restartBackground hook answers. With false, the controller turns to systemctl to
    // restart the helper.
    bool restartHandled = true;
    // Declared last and destroyed first, because its callbacks capture the fixture and write to
    // the members above. A test may also reset it early to play a controller that has gone.
    std::unique_ptr<SetupController> controller;

    // Paths, defaults and bundle must be ready before make(), which hands them to the controller.
    // The runner directory is created here but the helper root is not, so tests can tell an
    // untouched root by its absence.
    explicit Fixture(const TestBundle::Recipe &recipe = {}, bool dryRun = false)
    {
        configuration.statusURL = dir.path() + QStringLiteral("/runner/status.json");
        configuration.heartbeatURL = dir.path() + QStringLiteral("/runner/menubar.json");
        configuration.helperRoot = dir.path() + QStringLiteral("/root");
        configuration.launchAgentURL = dir.path() + QStringLiteral("/systemd/com.wendraloft.helper.service");
        configuration.dryRun = dryRun;
        QDir().mkpath(runnerDirectory());
        defaults = std::make_shared<SettingsDefaults>(dir.path() + QStringLiteral("/defaults.ini"));
        bundle = TestBundle::make(dir.path() + QStringLiteral("/new"), recipe);
        make();
    }

    // A fresh controller over the same files and defaults, as a second launch.
    void make()
    {
        // The defaults object is shared with the previous controller, so flags such as the
        // attempted setup survive the second launch. Hooks belong to a single controller and have
        // to be attached again below.
        controller = std::make_unique<SetupController>(
            configuration, TestBundle::payload(bundle), defaults, SetupController::FileTest{}, SetupController::FileTest{},
            [this](const HelperCommand &command, double timeout, HelperCommandRunner::Completion completion) {
                // Only records the command. Until complete() is called with its index, the
                // controller sees it as still running.
                calls.append(Call{command, timeout, std::move(completion)});
            },
            [this] {
                // Counted and logged before the throw, so a refused registration still shows up as
                // "register" in the events.
                ++registrations;
                events.append(QStringLiteral("register"));
                if (registrarThrows)
                    throw RuntimeError::script(QStringLiteral("autostart refused"));
            });
        controller->runner().output = [this](const QString &line) { output.append(line); };
        controller->onChange = [this] { events.append(QStringLiteral("change")); };
        controller->onBeforeInstall = [this] { events.append(QStringLiteral("beforeInstall")); };
        controller->restartBackground = [this] {
            events.append(QStringLiteral("restart"));
            return restartHandled;
        };
        controller->onFinished = [this](int code, const QString &line) {
            events.append(QStringLiteral("finished %1 %2").arg(code).arg(line));
        };
    }

    QString runnerDirectory() const { return dir.path() + QStringLiteral("/runner"); }
    QString root() const { return configuration.helperRoot; }
    QString installedRunner() const { return root() + QStringLiteral("/helper/wendraloft-runner.mjs"); }
    // An empty file is enough, since its presence is what counts. An agent file without this
    // marker is what needsMoveIntoApp() reports.
    void writeMarker() { TestSupport::writeFile(runnerDirectory() + QStringLiteral("/in-app"), {}); }
    void writeAgent() { TestSupport::writeFile(configuration.launchAgentURL, "[Service]\n"); }
    void writeStatus(const QByteArray &bytes) { TestSupport::writeFile(configuration.statusURL, bytes); }
    // The test's own pid is certain to exist and the time is fresh, so the status reads as a live
    // helper with no running tasks.
    void writeIdleStatus() { writeStatus(statusJson(::getpid(), QDateTime::currentDateTimeUtc())); }
    // The bundle's helper placed, then an older runner in place of its script.
    void installOlder(const QByteArray &runner = TestBundle::fakeRunner(QStringLiteral("0.1.0")))
    {
        // Installing first leaves the wrapper and Node equal to the bundle, so the script is the
        // only difference. An upgrade then needs just a restart; a changed Node would call for the
        // installer.
        TestBundle::install(bundle, root());
        TestSupport::writeFile(installedRunner(), runner);
    }
    // Runs the controller's callback before returning, so its effects can be checked on the next
    // line. The index must belong to a recorded call.
    void complete(int index, int code, const QString &line) { calls.at(index).completion(HelperCommandResult{code, line}); }
    // Checks program, arguments and the 720 second limit together. value() gives an empty Call for
    // an index out of range, so a missing call yields false instead of an assertion.
    bool isInstaller(int index) const
    {
        const Call &call = calls.value(index);
        return call.command.executable == root() + QStringLiteral("/node/current/bin/node")
            && call.command.arguments == QStringList{installedRunner(), QStringLiteral("install"), QStringLiteral("--in-app")}
            && call.timeout == 720;
    }
    // The version is asked through the installed wrapper with a 15 second limit, unlike the
    // installer, which is started with Node directly. A missing index yields false here too.
    bool isVersionQuery(int index) const
    {
        const Call &call = calls.value(index);
        return call.command.executable == root() + QStringLiteral("/bin/wendraloft")
            && call.command.arguments == QStringList{QStringLiteral("version")} && call.timeout == 15;
    }
    QByteArray bundleRunner() const { return TestSupport::contentsOf(TestBundle::runnerPath(bundle)); }
    // Runs a check to its first answer: the digest comes back from the worker.
    void check()
    {
        // The count is taken beforehand because a check may end in two ways: without a question,
        // when checkingUpdate drops, or with a new call, when it stays set. QTRY_VERIFY keeps the
        // event loop turning so the worker's answer can arrive.
        const qsizetype before = calls.size();
        controller->checkForUpdates();
        QTRY_VERIFY(!controller->checkingUpdate || calls.size() > before);
    }
};

// A snapshot with a readable status and no issue, as start() receives it when the helper is up.
Snapshot running(const Signal signal = Signal::green)
{
    HelperStatus status;
    status.schemaVersion = 1;
    status.state = QStringLiteral("running");
    return Snapshot{status, signal, std::nullopt, {}};
}

// The counterpart without any status: red, with the issue set to missing.
Snapshot none() { return Snapshot{std::nullopt, Signal::red, StatusIssue::missing, {}}; }

} // namespace

class TestSetupController : public QObject {
    Q_OBJECT

private slots:
    void firstRunOpensTheWindowOnly()
    {
        Fixture fixture;
        bool opened = false;
        // The handler makes the difference to the next test. The same fixture and snapshot without
        // one lead straight to an automatic setup.
        fixture.controller->onFirstRun = [&] { opened = true; };
        fixture.controller->start(none());
        QVERIFY(opened);
        QVERIFY(fixture.calls.isEmpty());
        QVERIFY(fixture.events.isEmpty());
        // Opening the window must not use up the one automatic setup, so the flag stays unset.
        QVERIFY(!fixture.defaults->boolValue(AutoSetupPolicy::attemptedKey));
        QVERIFY(!QFileInfo::exists(fixture.root()));
    }

    void oneAutomaticSetupPerUser()
    {
        Fixture fixture;
        fixture.controller->start(none());
        // The flag is already set while the installer is still out. The failure reported below
        // therefore does not earn another automatic attempt.
        QVERIFY(fixture.defaults->boolValue(AutoSetupPolicy::attemptedKey));
        QVERIFY(fixture.isInstaller(0));
        QCOMPARE(fixture.calls.size(), 1);
        fixture.complete(0, 1, QStringLiteral("no network"));

        // The second launch in the same situation goes on to the check, which finds no agent.
        fixture.make();
        fixture.controller->start(none());
        // The one call is still that of the first controller; the second launch added none.
        QCOMPARE(fixture.calls.size(), 1);
        QVERIFY(!fixture.controller->checkingUpdate);
        QCOMPARE(fixture.controller->runner().state(), SetupRunnerState::idle());
    }

    void agentWithoutMarkerMovesIntoApp()
    {
        Fixture fixture;
        fixture.writeAgent();
        // The automatic setup counts as used, yet the installer runs below: moving an agent into
        // the app does not depend on that flag.
        fixture.defaults->setValue(AutoSetupPolicy::attemptedKey, true);
        QVERIFY(fixture.controller->needsMoveIntoApp());
        QVERIFY(fixture.controller->hasAgent());
        fixture.controller->start(running());
        QVERIFY(fixture.isInstaller(0));
        QCOMPARE(fixture.events.first(), QStringLiteral("beforeInstall"));
    }

    void completedInAppOnlyChecks()
    {
        Fixture fixture;
        fixture.writeMarker();
        fixture.writeIdleStatus();
        // With the completed flag and the marker in place, start() has neither a first run to show
        // nor a move to make, which leaves the update check.
        fixture.defaults->setValue(SetupFlow::completedKey, true);
        fixture.controller->onFirstRun = [] { QFAIL("no first run"); };
        QVERIFY(!fixture.controller->needsMoveIntoApp());
        fixture.controller->start(running());
        // The check has begun: its digest is on the worker.
        QVERIFY(fixture.controller->checkingUpdate);
        QTRY_VERIFY(!fixture.controller->checkingUpdate);
        // The helper root holds no installed runner, so the check ends without a version query.
        QVERIFY(fixture.calls.isEmpty());
        QVERIFY(!fixture.defaults->boolValue(AutoSetupPolicy::attemptedKey));
    }

    void dryRunDoesNothing()
    {
        Fixture fixture({}, true);
        // Agent and marker both exist on disk, so the false answers below come from the dry run
        // and not from missing files.
        fixture.writeAgent();
        fixture.writeMarker();
        bool opened = false;
        fixture.controller->onFirstRun = [&] { opened = true; };
        QVERIFY(!fixture.controller->hasAgent());
        QVERIFY(!fixture.controller->needsMoveIntoApp());
        fixture.controller->start(none());
        fixture.controller->checkForUpdates();
        QVERIFY(!opened);
        QVERIFY(!fixture.controller->checkingUpdate);
        fixture.controller->setup();
        // The printed line is the whole effect of setup(): the state stays idle, no hook fires and
        // the helper root is not created.
        QCOMPARE(fixture.output, QStringList{QStringLiteral("DRY_RUN setup")});
        QCOMPARE(fixture.controller->runner().state(), SetupRunnerState::idle());
        QVERIFY(fixture.events.isEmpty());
        QVERIFY(fixture.calls.isEmpty());
        QVERIFY(!QFileInfo::exists(fixture.root()));
    }

    void identicalRunnerInstallsWithoutQuery()
    {
        Fixture fixture;
        // The installed script is byte for byte that of the bundle, so there is no version to
        // compare and setup() goes directly to the installer.
        TestBundle::install(fixture.bundle, fixture.root());
        fixture.controller->setup();
        QCOMPARE(fixture.calls.size(), 1);
        QVERIFY(fixture.isInstaller(0));
        QCOMPARE(fixture.calls.at(0).command.environment,
                 Configuration::environmentOf(QProcessEnvironment::systemEnvironment()));
        QVERIFY(fixture.controller->runner().state().isRunning());
        // beforeInstall comes ahead of the change to running, which gives its handler the chance
        // to stop a helper before the files are touched.
        QCOMPARE(fixture.events, (QStringList{QStringLiteral("beforeInstall"), QStringLiteral("change")}));

        // Ignored while it runs; accepted again once it finished.
        fixture.controller->setup();
        QCOMPARE(fixture.calls.size(), 1);
        fixture.complete(0, 0, QStringLiteral("Installed."));
        fixture.controller->setup();
        QCOMPARE(fixture.calls.size(), 2);
        QVERIFY(fixture.isInstaller(1));
    }

    // Answers to the version query during a setup. Only a successful answer with a readable, newer
    // version keeps the installed script; an older one, a timeout, a failure or an unreadable line
    // lets the bundle replace it.
    void differingRunner_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("kept");
        QTest::newRow("newer") << 0 << "9.9.9" << true;
        QTest::newRow("older") << 0 << "0.0.1" << false;
        QTest::newRow("timed out") << 124 << "" << false;
        QTest::newRow("no version") << 0 << "garbage" << false;
        QTest::newRow("failed") << 1 << "x" << false;
    }

    void differingRunner()
    {
        QFETCH(int, code);
        QFETCH(QString, line);
        QFETCH(bool, kept);
        Fixture fixture;
        const QByteArray installed = TestBundle::fakeRunner(QStringLiteral("other"));
        fixture.installOlder(installed);
        fixture.controller->setup();
        QCOMPARE(fixture.calls.size(), 1);
        QVERIFY(fixture.isVersionQuery(0));
        QCOMPARE(fixture.calls.at(0).command.environment,
                 Configuration::environmentOf(QProcessEnvironment::systemEnvironment()));
        QVERIFY(fixture.controller->checkingUpdate);
        // The query alone announces a change. beforeInstall is still to come, so a running helper
        // is not disturbed while the version is unknown.
        QCOMPARE(fixture.events, QStringList{QStringLiteral("change")});
        // No second setup while the query is out.
        fixture.controller->setup();
        QCOMPARE(fixture.calls.size(), 1);

        fixture.complete(0, code, line);
        QVERIFY(!fixture.controller->checkingUpdate);
        // With 9.9.9 the installed script stays as it was; with 0.0.1 it now equals the bundle's.
        QCOMPARE(TestSupport::contentsOf(fixture.installedRunner()), kept ? installed : fixture.bundleRunner());
        // The installer follows in either case. A newer script is spared the overwrite, but the
        // setup still runs to its end.
        QCOMPARE(fixture.calls.size(), 2);
        QVERIFY(fixture.isInstaller(1));
    }

    // Ends of the installer and the events each must leave. Registration happens only after exit
    // code 0, between the change and the finish. A registrar that throws adds one alert but the
    // setup still finishes with code 0.
    void ends_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("alerts");
        QTest::newRow("launch failed") << -1 << "No such file or directory" << false
                                       << QStringList{"change", "finished -1 No such file or directory"} << 0;
        QTest::newRow("installer failed") << 3 << "login refused" << false << QStringList{"change", "finished 3 login refused"} << 0;
        const QString timeout = Copy::text(Copy::Key::setupTimeout);
        QTest::newRow("timed out") << 124 << timeout << false << QStringList{"change", "finished 124 " + timeout} << 0;
        QTest::newRow("success") << 0 << "Connected." << false << QStringList{"change", "register", "finished 0 Connected."} << 0;
        QTest::newRow("registrar throws") << 0 << "Connected." << true << QStringList{"change", "register", "finished 0 Connected."} << 1;
    }

    void ends()
    {
        QFETCH(int, code);
        QFETCH(QString, line);
        QFETCH(bool, throws);
        QFETCH(QStringList, after);
        QFETCH(int, alerts);
        auto shown = std::make_shared<RecordingAlerts>();
        // The alerts are replaced for the whole process, so they are put back at the end of the
        // test.
        Alerts::setCurrentForTesting(shown);
        Fixture fixture;
        fixture.registrarThrows = throws;
        fixture.controller->setup();
        // A planted value, so that the empty cache checked below proves the end of a run clears
        // it.
        fixture.controller->cachedVersion = SetupController::CachedVersion{QStringLiteral("x"), QStringLiteral("1")};
        // Drops the events of the start, leaving only what the answer causes to compare with the
        // row.
        fixture.events.clear();
        fixture.complete(0, code, line);
        QCOMPARE(fixture.events, after);
        QCOMPARE(fixture.controller->runner().state(), SetupRunnerState::finished(code, line));
        QCOMPARE(fixture.controller->cachedVersion, std::nullopt);
        QCOMPARE(shown->shown.size(), alerts);
        if (alerts)
            QVERIFY(shown->shown.first().informativeText.contains(QStringLiteral("autostart refused")));
        Alerts::setCurrentForTesting(nullptr);
    }

    void placementFailureEndsTheRun()
    {
        Fixture fixture;
        // The payload was loaded when the fixture was built. Changing the script on disk
        // afterwards makes placement fail on its checksum.
        TestSupport::writeFile(TestBundle::runnerPath(fixture.bundle), "changed after loading");
        fixture.controller->setup();
        QVERIFY(fixture.calls.isEmpty());
        // The run had already begun, so the failure has to be reported like any other end: code -1
        // with the message, and no installer asked.
        QCOMPARE(fixture.events, (QStringList{"beforeInstall", "change", "finished -1 " + checksumText}));
        QCOMPARE(fixture.controller->runner().state(), SetupRunnerState::finished(-1, checksumText));
    }

    // ---- The silent upgrade

    void identicalRunnerEndsAfterTheDigest()
    {
        Fixture fixture;
        fixture.writeMarker();
        fixture.writeIdleStatus();
        // Equal digests settle the check on their own, so no version query, hook or restart
        // follows.
        TestBundle::install(fixture.bundle, fixture.root());
        fixture.controller->checkForUpdates();
        QVERIFY(fixture.controller->checkingUpdate);
        QTRY_VERIFY(!fixture.controller->checkingUpdate);
        QVERIFY(fixture.calls.isEmpty());
        QVERIFY(fixture.events.isEmpty());
    }

    void olderRunnerRestartsInApp()
    {
        Fixture fixture;
        fixture.writeMarker();
        fixture.writeIdleStatus();
        fixture.installOlder();
        fixture.check();
        QCOMPARE(fixture.calls.size(), 1);
        QVERIFY(fixture.isVersionQuery(0));
        fixture.complete(0, 0, QStringLiteral("0.1.0"));
        QCOMPARE(TestSupport::contentsOf(fixture.installedRunner()), fixture.bundleRunner());
        // Only the script differed, so a restart of the in-app helper is enough: no beforeInstall,
        // no installer and no further command.
        QCOMPARE(fixture.events, QStringList{QStringLiteral("restart")});
        QCOMPARE(fixture.calls.size(), 1);
        QVERIFY(!fixture.controller->checkingUpdate);
        // The replaced script has a new digest, so a version remembered for the old one would be
        // of no use.
        QCOMPARE(fixture.controller->cachedVersion, std::nullopt);
    }

    void olderRunnerUnderTheUnitRestartsIt()
    {
        Fixture fixture;
        fixture.writeAgent();
        fixture.writeIdleStatus();
        fixture.installOlder();
        // The agent is present without the marker, and the hook declines the restart. The
        // controller must then restart the systemd user unit itself.
        fixture.restartHandled = false;
        fixture.check();
        fixture.complete(0, 0, QStringLiteral("0.1.0"));
        QCOMPARE(fixture.calls.size(), 2);
        const Call &restart = fixture.calls.at(1);
        // The folder of systemctl may differ between systems, so the test asks only for an
        // absolute path ending in its name.
        QVERIFY2(restart.command.executable.startsWith(u'/') && restart.command.executable.endsWith(QStringLiteral("/systemctl")),
                 qPrintable(restart.command.executable));
        QCOMPARE(restart.command.arguments,
                 (QStringList{QStringLiteral("--user"), QStringLiteral("restart"), QStringLiteral("com.wendraloft.helper.service")}));
        QCOMPARE(restart.timeout, 15.0);
        QCOMPARE(restart.command.environment, Configuration::environmentOf(QProcessEnvironment::systemEnvironment()));
        // The check stays open until the restart is answered, which keeps another check from
        // starting in between.
        QVERIFY(fixture.controller->checkingUpdate);
        fixture.complete(1, 3, QStringLiteral("Unit not found."));
        QVERIFY(!fixture.controller->checkingUpdate);
        // A failed restart reaches onFinished with its code and line, although no setup was run.
        QCOMPARE(fixture.events, (QStringList{QStringLiteral("restart"), QStringLiteral("finished 3 Unit not found.")}));
    }

    void newNodeRunsTheInstaller()
    {
        TestBundle::Recipe recipe;
        // The bundle carries a different Node from the installed tree, which turns the upgrade
        // from a restart into an installer run.
        recipe.nodeVersion = QStringLiteral("v22.1.0");
        Fixture fixture(recipe);
        // The installed tree comes from an older bundle with an older Node and runner.
        TestBundle::Recipe old;
        old.runner = TestBundle::fakeRunner(QStringLiteral("0.1.0"));
        old.helperVersion = QStringLiteral("0.1.0");
        TestBundle::install(TestBundle::make(fixture.dir.path() + QStringLiteral("/old"), old), fixture.root());
        fixture.writeMarker();
        fixture.writeIdleStatus();
        fixture.check();
        fixture.complete(0, 0, QStringLiteral("0.1.0"));
        // node/current has to point at the new Node before the installer starts, because the
        // installer is run through that link.
        QCOMPARE(QFileInfo(fixture.root() + QStringLiteral("/node/current")).symLinkTarget(),
                 fixture.root() + QStringLiteral("/node/node-v22.1.0-linux-")
                     + HelperArchitectures::rawValue(HelperArchitectures::current()));
        QCOMPARE(fixture.events, (QStringList{QStringLiteral("beforeInstall"), QStringLiteral("change")}));
        QCOMPARE(fixture.calls.size(), 2);
        QVERIFY(fixture.isInstaller(1));
        QVERIFY(fixture.controller->runner().state().isRunning());
    }

    // Columns: live is a fresh status time instead of one an hour old, gone a reaped pid, checked
    // whether the digest begins, and replaced whether an older script is overwritten in the end.
    void busyHelper_data()
    {
        QTest::addColumn<QString>("tasks");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("gone");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("replaced");
        // A fresh status with a running task stops the check before any work is done.
        QTest::newRow("busy and green: no digest") << R"("tasks":{"running":1},"running":[])" << true << false << false << false;
        QTest::newRow("a running list counts too") << R"("running":[{"title":"t"}])" << true << false << false << false;
        // An old status lets the check run up to the version answer, but the pid still exists, so
        // its task blocks the replacement.
        QTest::newRow("busy and red: checks, waits") << R"("tasks":{"running":1},"running":[])" << false << false << true << false;
        // Missing counts are not taken as idle: the version is asked, yet the script stays.
        QTest::newRow("no task counts: waits") << "" << true << false << true << false;
        // Tasks listed by a process that no longer exists hold nothing back, so even two running
        // tasks allow the upgrade.
        QTest::newRow("pid gone with tasks: proceeds") << R"("tasks":{"running":2},"running":[{"title":"t"}])" << true << true << true << true;
    }

    void busyHelper()
    {
        QFETCH(QString, tasks);
        QFETCH(bool, live);
        QFETCH(bool, gone);
        QFETCH(bool, checked);
        QFETCH(bool, replaced);
        Fixture fixture;
        fixture.writeMarker();
        // 3600 seconds in the past makes the status an hour old, which is the difference between
        // the green and the red rows.
        const QDateTime updated = live ? QDateTime::currentDateTimeUtc() : QDateTime::currentDateTimeUtc().addSecs(-3600);
        fixture.writeStatus(statusJson(gone ? gonePid() : ::getpid(), updated, tasks));
        const QByteArray older = TestBundle::fakeRunner(QStringLiteral("0.1.0"));
        fixture.installOlder(older);
        fixture.controller->checkForUpdates();
        // Read right after the call: a refusal is decided at once, without waiting for the worker.
        QCOMPARE(fixture.controller->checkingUpdate, checked);
        if (!checked)
            return;
        QTRY_COMPARE(fixture.calls.size(), 1);
        fixture.complete(0, 0, QStringLiteral("0.1.0"));
        // All checked rows get the same answer, 0.1.0, so the outcome depends on the helper's
        // status alone.
        QCOMPARE(TestSupport::contentsOf(fixture.installedRunner()), replaced ? fixture.bundleRunner() : older);
        QCOMPARE(fixture.events, replaced ? QStringList{QStringLiteral("restart")} : QStringList{});
        QVERIFY(!fixture.controller->checkingUpdate);
    }

    // Successful answers that give no reason to upgrade, against a bundle of version 1.0.0. Unlike
    // in a setup, an unreadable version keeps the installed script here.
    void answersThatKeepTheRunner_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("unparsable") << "x";
        QTest::newRow("equal") << "1.0.0";
        QTest::newRow("newer") << "2.0.0";
    }

    void answersThatKeepTheRunner()
    {
        QFETCH(QString, line);
        Fixture fixture;
        fixture.writeMarker();
        fixture.writeIdleStatus();
        const QByteArray older = TestBundle::fakeRunner(QStringLiteral("0.1.0"));
        fixture.installOlder(older);
        fixture.check();
        fixture.complete(0, 0, line);
        QCOMPARE(TestSupport::contentsOf(fixture.installedRunner()), older);
        // The answer is remembered beside the digest of the script it was given for, and even the
        // unreadable "x" is kept. As long as the file is unchanged, the next check finds the
        // digest and needs no query.
        QCOMPARE(fixture.controller->cachedVersion,
                 std::optional(SetupController::CachedVersion{FileDigest::sha256BytesHex(older), line}));
        // The next tick asks no more.
        fixture.controller->checkForUpdates();
        QTRY_VERIFY(!fixture.controller->checkingUpdate);
        QCOMPARE(fixture.calls.size(), 1);
        QVERIFY(fixture.events.isEmpty());
    }

    void failedQueryIsAskedAgain()
    {
        Fixture fixture;
        fixture.writeMarker();
        fixture.writeIdleStatus();
        fixture.installOlder();
        fixture.check();
        // A second tick while the query is out does nothing.
        fixture.controller->checkForUpdates();
        // Leaves time for a digest that a second check might have started, so that an unwanted
        // extra query would be counted.
        QTest::qWait(50);
        QCOMPARE(fixture.calls.size(), 1);
        fixture.complete(0, 1, QStringLiteral("x"));
        QVERIFY(!fixture.controller->checkingUpdate);
        // A failed query says nothing about the script, so nothing is remembered and the next
        // check asks again.
        QCOMPARE(fixture.controller->cachedVersion, std::nullopt);
        fixture.check();
        QCOMPARE(fixture.calls.size(), 2);
        QVERIFY(fixture.isVersionQuery(1));
    }

    void runnerChangedBeforeTheApply()
    {
        Fixture fixture;
        fixture.writeMarker();
        fixture.writeIdleStatus();
        fixture.installOlder();
        fixture.check();
        const QByteArray meanwhile = TestBundle::fakeRunner(QStringLiteral("0.2.0"));
        // The answer 0.1.0 below belongs to the script that was digested, not to the one now on
        // disk. Overwriting on its strength would lose the 0.2.0 that arrived meanwhile.
        TestSupport::writeFile(fixture.installedRunner(), meanwhile);
        fixture.complete(0, 0, QStringLiteral("0.1.0"));
        QCOMPARE(TestSupport::contentsOf(fixture.installedRunner()), meanwhile);
        QVERIFY(fixture.events.isEmpty());
        QVERIFY(!fixture.controller->checkingUpdate);
    }

    void goneControllerIgnoresAnswers()
    {
        Fixture fixture;
        fixture.writeMarker();
        fixture.writeIdleStatus();
        fixture.installOlder();
        fixture.controller->checkForUpdates();
        // Gone while the digest is on the worker, and while a query is out.
        fixture.controller.reset();
        // Lets the worker finish and deliver its digest, which must reach no controller and ask no
        // version.
        QTest::qWait(100);
        QVERIFY(fixture.calls.isEmpty());
        fixture.make();
        fixture.check();
        fixture.controller.reset();
        // The stored completion outlives the controller. Calling it must neither touch the
        // destroyed object nor trigger a restart.
        fixture.complete(0, 0, QStringLiteral("0.1.0"));
        QVERIFY(fixture.events.isEmpty());
    }
};

WENDRALOFT_TEST_MAIN(TestSetupController)
#include "tst_setup_controller.moc"
