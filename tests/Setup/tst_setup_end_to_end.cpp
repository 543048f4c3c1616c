// Setup and the silent upgrade with real children: the helper command runner, the installed
// wrapper, the fake Node and runner of the test bundles, and the in-app helper wired the way the
// menu controller wires it.
#include "TestBundle.h"
#include "TestSupport.h"

#include "Setup/BackgroundProcess.h"
#include "Setup/SetupController.h"
#include "Support/Iso8601.h"

#include <csignal>
#include <unistd.h>

namespace {

struct World {
    QTemporaryDir dir{TestSupport::scratchRoot() + QStringLiteral("/e2e-XXXXXX")};
    Configuration configuration;
    QString bundle;
    // Declared before the controller and so destroyed after it, because the controller's hooks
    // call into it.
    std::unique_ptr<BackgroundProcess> background;
    std::unique_ptr<SetupController> controller;
    QStringList finished;
    int registrations = 0;

    World()
    {
        configuration.statusURL = dir.path() + QStringLiteral("/runner/status.json");
        configuration.heartbeatURL = dir.path() + QStringLiteral("/runner/menubar.json");
        configuration.helperRoot = dir.path() + QStringLiteral("/root");
        configuration.launchAgentURL = dir.path() + QStringLiteral("/no-agent.service");
        QDir().mkpath(runnerDirectory());
        QDir().mkpath(home());
        bundle = TestBundle::make(dir.path() + QStringLiteral("/new"));
        qputenv(TestBundle::serviceLogVariable, QFile::encodeName(serviceLog()));
        qputenv(TestBundle::serviceWaitVariable, "1");
        qputenv(TestBundle::nodeLogVariable, QFile::encodeName(nodeLog()));
        qputenv(TestBundle::runnerDirectoryVariable, QFile::encodeName(runnerDirectory()));

        background = std::make_unique<BackgroundProcess>(configuration);
        background->home = home();
        controller = std::make_unique<SetupController>(
            configuration, TestBundle::payload(bundle),
            std::make_shared<SettingsDefaults>(dir.path() + QStringLiteral("/defaults.ini")), SetupController::FileTest{},
            SetupController::FileTest{}, HelperCommandRunner::standard(), [this] { ++registrations; });
        controller->onBeforeInstall = [this] { background->stop(); };
        controller->restartBackground = [this] { return background->restart(); };
        controller->onFinished = [this](int code, const QString &line) {
            background->start();
            finished.append(QString::number(code) + u' ' + line);
        };
    }
    ~World()
    {
        background->stop();
        if (background->process())
            ::kill(background->pid(), SIGKILL);
        QVERIFY(QTest::qWaitFor([this] { return !background->process(); }, 5000));
        for (const char *name : {TestBundle::serviceLogVariable, TestBundle::serviceWaitVariable, TestBundle::nodeLogVariable,
                                 TestBundle::runnerDirectoryVariable, TestBundle::serviceTermVariable,
                                 TestBundle::installExitVariable, TestBundle::installSleepVariable})
            qunsetenv(name);
    }

    QString runnerDirectory() const { return dir.path() + QStringLiteral("/runner"); }
    QString home() const { return dir.path() + QStringLiteral("/home"); }
    QString serviceLog() const { return dir.path() + QStringLiteral("/service.log"); }
    QString nodeLog() const { return dir.path() + QStringLiteral("/node.log"); }
    QString installedRunner() const { return configuration.helperRoot + QStringLiteral("/helper/wendraloft-runner.mjs"); }
    // Counts lines in the service log, one for each start of the fake helper. The file does not
    // exist before the first start, which counts as 0.
    int launches() const
    {
        return QFileInfo::exists(serviceLog()) ? int(TestSupport::contentsOf(serviceLog()).count('\n')) : 0;
    }
};

} // namespace

class TestSetupEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void olderRunnerIsReplacedAndRestartedInApp()
    {
        World world;
        TestBundle::Recipe old;
        old.runner = TestBundle::fakeRunner(QStringLiteral("0.1.0"));
        old.helperVersion = QStringLiteral("0.1.0");
        TestBundle::install(TestBundle::make(world.dir.path() + QStringLiteral("/old"), old), world.configuration.helperRoot);
        // The in-app helper starts only with this marker present, so it has to be written before
        // start() below.
        TestSupport::writeFile(world.runnerDirectory() + QStringLiteral("/in-app"), {});
        // Names the test's own pid, a fresh time and no running tasks, so the upgrade finds a
        // live, idle helper and may go ahead.
        TestSupport::writeFile(world.configuration.statusURL,
                               QStringLiteral(R"({"schemaVersion":1,"pid":%1,"state":"running","updatedAt":"%2","tasks":{"running":0},"running":[]})")
                                   .arg(::getpid())
                                   .arg(Iso8601::formatUtc(QDateTime::currentDateTimeUtc()))
                                   .toUtf8());
        world.background->start();
        // The first launch must be in the log before the check starts; otherwise the count of 2
        // below would not prove a restart.
        QTRY_COMPARE(world.launches(), 1);
        const pid_t first = world.background->pid();

        world.controller->checkForUpdates();
        // Digest and version query run in the background, so the new script appears only after a
        // while.
        QTRY_COMPARE(TestSupport::contentsOf(world.installedRunner()), TestSupport::contentsOf(TestBundle::runnerPath(world.bundle)));
        // running() alone could still mean the old process; the changed pid shows that a new one
        // took its place.
        QTRY_VERIFY(world.background->running() && world.background->pid() != first);
        QTRY_COMPARE(world.launches(), 2);
        QVERIFY(!world.controller->checkingUpdate);
        QCOMPARE(world.controller->cachedVersion, std::nullopt);
        // Only the script's version differed, so no installer ran and no finish was reported.
        QVERIFY(world.finished.isEmpty());
        // The version was asked through the installed wrapper, which runs Node through node/current.
        QVERIFY(TestSupport::contentsOf(world.nodeLog()).contains("/node/current/bin/node\n"));
    }

    // A setup stops the in-app helper before it places files, and its end starts it again: for every
    // way the run ends, and whether the helper's end or the run's end is handled first, one helper
    // runs again afterwards, never none and never two.
    void helperRunsAgainAfterEverySetup_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("helperGoneFirst");
        // A checksum failure ends the run inside setup(), before any end of the helper is handled.
        QTest::newRow("checksum failure") << "checksum" << false;
        QTest::newRow("installer exit 1, run done first") << "exit 1" << false;
        QTest::newRow("installer exit 1, helper gone first") << "exit 1" << true;
        QTest::newRow("success, run done first") << "success" << false;
        QTest::newRow("success, helper gone first") << "success" << true;
    }

    void helperRunsAgainAfterEverySetup()
    {
        QFETCH(QString, ending);
        QFETCH(bool, helperGoneFirst);
        World world;
        TestBundle::install(world.bundle, world.configuration.helperRoot);
        TestSupport::writeFile(world.runnerDirectory() + QStringLiteral("/in-app"), {});
        // The helper takes 0.3 s to stop, or the installer 0.5 s to end.
        if (helperGoneFirst)
            qputenv(TestBundle::installSleepVariable, "0.5");
        else
            qputenv(TestBundle::serviceTermVariable, "0.3");
        if (ending == u"exit 1")
            qputenv(TestBundle::installExitVariable, "1");
        if (ending == u"checksum")
            TestSupport::writeFile(TestBundle::runnerPath(world.bundle), "#!/bin/sh\necho changed since the load\n");
        world.background->start();
        QTRY_COMPARE(world.launches(), 1);
        const pid_t first = world.background->pid();

        world.controller->setup();
        QTRY_COMPARE_WITH_TIMEOUT(world.finished.size(), 1, 5000);
        QCOMPARE(world.finished.first().section(u' ', 0, 0), ending == u"success" ? "0" : ending == u"exit 1" ? "1" : "-1");
        // Back at once once both ends are handled (a stop brings no restart delay), and only once.
        QTRY_VERIFY_WITH_TIMEOUT(world.background->running() && world.background->pid() != first, 3000);
        QVERIFY(!TestSupport::processRuns(first));
        QTRY_COMPARE(world.launches(), 2);
        QTest::qWait(1200);
        QCOMPARE(world.launches(), 2);
        QVERIFY(world.background->running());
    }

    void setupOnAnEmptyRoot()
    {
        World world;
        world.controller->setup();
        // With nothing installed there is no version to ask, so the installer is already running
        // when setup() returns.
        QVERIFY(world.controller->runner().state().isRunning());
        QTRY_COMPARE(world.controller->runner().state(), SetupRunnerState::finished(0, QStringLiteral("Installed.")));
        // Exit code 0 leads to exactly one registration, made before the finish is reported.
        QCOMPARE(world.registrations, 1);
        QCOMPARE(world.finished, QStringList{QStringLiteral("0 Installed.")});
        const QString root = world.configuration.helperRoot;
        for (const QString &path : {QStringLiteral("/bin/wendraloft"), QStringLiteral("/node/current/bin/node"),
                                    QStringLiteral("/helper/wendraloft-runner.mjs")})
            QVERIFY2(QFileInfo::exists(root + path), qPrintable(path));
        // The installer wrote the marker, so the end of the setup started the in-app helper.
        QVERIFY(QFileInfo::exists(world.background->marker));
        QVERIFY(world.background->running());
        // running() can be true before the child has written its log line, so the count is
        // awaited.
        QTRY_COMPARE(world.launches(), 1);
    }
};

WENDRALOFT_TEST_MAIN(TestSetupEndToEnd)
#include "tst_setup_end_to_end.moc"
