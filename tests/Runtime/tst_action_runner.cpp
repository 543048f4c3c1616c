// The action runner against fake desktop services and a real fake helper tool.
#include "TestSupport.h"

#include "Platform/Alerts.h"
#include "Platform/LaunchAgent.h"
#include "Platform/LoginItem.h"
#include "Platform/Terminal.h"
#include "Platform/Workspace.h"
#include "Runtime/Action.h"
#include "Runtime/ActionRunner.h"
#include "Runtime/Copy.h"
#include "Runtime/Installer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace {

// Answers alerts from a script and records what was shown, into a log shared with the hooks.
class ScriptedAlerts final : public Alerts {
public:
    // Keeps a reference, not a copy, so alerts and hooks land in one list in the order they
    // happened. The list must outlive this object; TestActionRunner declares m_log before m_alerts
    // for that reason, as members are destroyed in reverse order.
    explicit ScriptedAlerts(QStringList &log) : m_log(log) {}

    QList<Alert> shown;
    QList<InputAlert> inputs;
    // Button indexes to return, first in, first out. They must be filled before the action is
    // performed, since run() takes one while the alert is being shown.
    QList<int> answers;
    QList<InputAnswer> inputAnswers;

    int run(const Alert &alert) override
    {
        shown << alert;
        m_log << QStringLiteral("alert:") + alert.message;
        // With no scripted answer the first button is chosen, which in the confirmations tested
        // here is the one that goes ahead. A test that wants a refusal has to script 1.
        return answers.isEmpty() ? 0 : answers.takeFirst();
    }
    InputAnswer runInput(const InputAlert &alert) override
    {
        inputs << alert;
        m_log << QStringLiteral("input:") + alert.message;
        // The unscripted default is button 2 with no text, which is Cancel in the profile editor,
        // so an unexpected input alert changes nothing.
        return inputAnswers.isEmpty() ? InputAnswer{2, {}} : inputAnswers.takeFirst();
    }

    // Picks out the failure alerts by their title and returns their reasons in order.
    // Confirmations and notices have other titles and are left out, so a test can compare this
    // list even when the action asked first.
    QStringList failures() const
    {
        QStringList texts;
        for (const Alert &alert : shown) {
            if (alert.message == Copy::text(Copy::Key::errorTitle))
                texts << alert.informativeText;
        }
        return texts;
    }

private:
    QStringList &m_log;
};

class FakeWorkspace final : public Workspace {
public:
    QStringList opened;
    bool openSucceeds = true;
    // The entry handed out for the one bundle identifier this fake knows; nullopt stands for an
    // app that is not installed.
    std::optional<QString> codexEntry;
    QStringList startedEntries;
    // When set, openApplication() still records the start but reports this text as its error.
    std::optional<QString> startError;
    QStringList launchedNames;

    void openURL(const QString &link, std::function<void(bool)> done) override
    {
        opened << link;
        // Copied now, so the callback gets the value that held at the time of the call, and the
        // lambda needs no pointer to this object, which may be gone by the time it runs.
        const bool result = openSucceeds;
        // The answer is queued to the application object and arrives in a later turn of the event
        // loop, not inside openURL(). Tests therefore have to let events run before they look at
        // what followed from the answer.
        QMetaObject::invokeMethod(qApp, [done, result] { done(result); }, Qt::QueuedConnection);
    }
    std::optional<QString> applicationForBundleIdentifier(const QString &id) override
    {
        return id == u"com.openai.codex" ? codexEntry : std::nullopt;
    }
    void applicationForURL(const QUrl &, std::function<void(std::optional<QString>)> done) override
    {
        // Reports that no application is known for the link, whatever the link is, and does so in
        // a later turn of the event loop like the other callbacks.
        QMetaObject::invokeMethod(qApp, [done] { done(std::nullopt); }, Qt::QueuedConnection);
    }
    void openApplication(const QString &entry, std::function<void(std::optional<QString>)> done) override
    {
        startedEntries << entry;
        const auto error = startError;
        QMetaObject::invokeMethod(qApp, [done, error] { done(error); }, Qt::QueuedConnection);
    }
    // Unlike the calls above this one answers at once, and it always reports success, so a failed
    // start by name cannot be played with this fake.
    bool launchApplication(const QString &name) override
    {
        launchedNames << name;
        return true;
    }
};

class FakeTerminal final : public Terminal {
public:
    QList<QStringList> commands;
    // Stores the argument list and starts nothing, so tests may pass real commands such as an
    // installer or a login without any effect.
    void run(const QStringList &command) override { commands << command; }
};

class FakeLaunchAgent final : public LaunchAgent {
public:
    int restarts = 0;
    // Handed to the callback of each restart; nullopt means that the restart worked. The restart
    // is counted in either case.
    std::optional<RuntimeError> failure;
    void restart(std::function<void(std::optional<RuntimeError>)> done) override
    {
        ++restarts;
        const auto error = failure;
        QMetaObject::invokeMethod(qApp, [done, error] { done(error); }, Qt::QueuedConnection);
    }
};

// The fake helper tool: records its arguments (NUL-separated), writes the prepared standard error
// and exits with the prepared status, or kills itself.
const char fakeHelperScript[] = R"SH(#!/bin/sh
dir=$(dirname "$0")
: > "$dir/args.part"
for a in "$@"; do printf '%s\0' "$a" >> "$dir/args.part"; done
mv "$dir/args.part" "$dir/args"
if [ -f "$dir/stderr" ]; then cat "$dir/stderr" >&2; fi
if [ -f "$dir/kill" ]; then kill -KILL $$; fi
exit "$(cat "$dir/status" 2>/dev/null || echo 0)"
)SH";

// A well-formed identifier for the profile tests. guardsDoNothing() wraps the same text in braces
// to show that this form is turned down.
const QString executor = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

// How long to wait for the helper tool. Once a wait has failed (a broken build makes every wait
// run to its end), later waits are short, so the whole run still ends well inside the test timeout.
bool waitFailedBefore = false;
// Returns milliseconds. The flag is set in cleanup() and is not reset during the run, so after a
// failure the later helper waits get 1 second instead of 10.
int patience()
{
    return waitFailedBefore ? 1000 : 10000;
}

} // namespace

// Each test calls makeRunner() first, which replaces the directory, the fakes and the runner, then
// sets up answers and helper files, performs one action and compares the records. The helper runs
// as a real process while the other services, apart from the login item, are fakes, so a test
// either waits for afterSwitch or lets queued callbacks run before its last checks.
class TestActionRunner : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // One timeline for alerts and hooks, which lets a test check order as well as content. It is
    // cleared and not replaced because ScriptedAlerts refers to it.
    QStringList m_log;
    std::shared_ptr<ScriptedAlerts> m_alerts;
    std::shared_ptr<FakeWorkspace> m_workspace;
    std::shared_ptr<FakeTerminal> m_terminal;
    std::shared_ptr<FakeLaunchAgent> m_agent;
    std::unique_ptr<ActionRunner> m_runner;
    QStringList m_lines;
    // Counts the afterSwitch calls since makeRunner(). waitForRun() uses it as the sign that a
    // helper run has been fully handled.
    int m_afterSwitch = 0;

    // The script looks for its status, stderr and kill files beside itself and writes its args
    // file there, so the helper and these files must share this directory.
    QString helperDir() const { return m_dir->filePath(QStringLiteral("bin")); }

    // A runner whose hooks record into the log; the helper tool is the fake script.
    void makeRunner(bool dryRun)
    {
        // Replacing the pointer deletes the directory of the row before, with its recorded
        // arguments and prepared files, so no row can pass on what another one left behind.
        m_dir = std::make_unique<QTemporaryDir>(TestSupport::scratchRoot() + QStringLiteral("/runner-XXXXXX"));
        m_log.clear();
        m_lines.clear();
        m_afterSwitch = 0;
        m_alerts = std::make_shared<ScriptedAlerts>(m_log);
        m_workspace = std::make_shared<FakeWorkspace>();
        m_terminal = std::make_shared<FakeTerminal>();
        m_agent = std::make_shared<FakeLaunchAgent>();
        // The environment is empty on purpose: no variable of the session that runs the tests can
        // move the autostart entry out of the temporary home.
        DesktopEnvironment environment{QProcessEnvironment(), m_dir->filePath(QStringLiteral("home"))};
        ActionRunner::Services services;
        services.alerts = m_alerts;
        services.workspace = m_workspace;
        services.terminal = m_terminal;
        // The real login item, working on files in the temporary home. The path has a space in it
        // so that loginItemToggles() can check the quoting of the entry.
        services.loginItem = std::make_shared<AutostartLoginItem>(environment, QStringLiteral("/opt/Wendraloft Menu/app"));
        services.launchAgent = m_agent;
        m_runner = std::make_unique<ActionRunner>(dryRun, [this](const QString &line) { m_lines << line; }, services);
        // Separate from helperCommand below: commands for the terminal are built from this home
        // directory, while background runs start the fake script. That is why update tests expect
        // a path under home.
        m_runner->homeDirectory = m_dir->filePath(QStringLiteral("home"));
        m_runner->helperCommand = helperDir() + QStringLiteral("/wendraloft");
        // The hooks just write their name to the log. restartAction and profileLookup are left
        // unset here, and tests that need them set their own; other tests remove a hook to reach
        // what the runner does without it.
        m_runner->windowAction = [this](const QString &place) { m_log << QStringLiteral("window:") + place; };
        m_runner->setupAction = [this] { m_log << QStringLiteral("setup"); };
        m_runner->updateAllAction = [this] { m_log << QStringLiteral("updateAll"); };
        m_runner->problemAction = [this] { m_log << QStringLiteral("problem"); };
        m_runner->afterSwitch = [this] {
            // Counted as well as logged, since waitForRun() needs a number it can poll and other
            // tests need the position relative to the alerts.
            ++m_afterSwitch;
            m_log << QStringLiteral("afterSwitch");
        };

        TestSupport::writeFile(m_runner->helperCommand, fakeHelperScript);
        // The script is started as a program, so it needs the execute bit; without it every run
        // would end as a launch error instead of reaching the script.
        QFile::setPermissions(m_runner->helperCommand, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Any start of the helper tool now fails at once with an alert, so "no alert" means "no run".
    void removeHelper() { QFile::remove(m_runner->helperCommand); }

    // Must follow makeRunner(), which creates the directory these files go into. The script prints
    // the standard error first, then checks for the kill file, so with kill set the message still
    // gets out but the status is not used.
    void prepareHelper(int status, const QByteArray &standardError = {}, bool kill = false)
    {
        TestSupport::writeFile(helperDir() + QStringLiteral("/status"), QByteArray::number(status));
        if (!standardError.isEmpty())
            TestSupport::writeFile(helperDir() + QStringLiteral("/stderr"), standardError);
        // The script tests only whether this file exists; its content does not matter.
        if (kill)
            TestSupport::writeFile(helperDir() + QStringLiteral("/kill"), "1");
    }

    // Returns the arguments of the latest run, or an empty list if the script has not run. The
    // script writes to a temporary name and renames it at the end, so a file found here is
    // complete and not half written.
    QStringList recordedArguments() const
    {
        QFile file(helperDir() + QStringLiteral("/args"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList args;
        for (const QByteArray &part : file.readAll().split('\0'))
            args << QString::fromUtf8(part);
        // Each argument ends with a NUL, so splitting leaves one empty piece after the last one:
        // "workers\0auto\0" gives "workers", "auto" and "". Only that piece is dropped, so an
        // argument that is itself empty would be kept.
        args.removeLast();
        return args;
    }

    // Runs the event loop until afterSwitch has been called exactly once since the counter was
    // last zero. A test with a second run has to reset m_afterSwitch before it, or this returns at
    // once on the old count.
    void waitForRun()
    {
        QTRY_COMPARE_WITH_TIMEOUT(m_afterSwitch, 1, patience());
    }

    // Builds the text a failure alert is expected to carry: failed("gone") gives "The action could
    // not be completed: gone".
    static QString failed(const QString &reason)
    {
        return QStringLiteral("The action could not be completed: ") + reason;
    }

private slots:
    // Qt Test calls this slot by its name after each test function and each data row. Any failure
    // shortens the later waits, not just one that came from a wait.
    void cleanup()
    {
        if (QTest::currentTestFailed())
            waitFailedBefore = true;
    }

    void dryRunPrintsOrReachesHooks_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("expectedLine"); // empty: the hook in `expectedLog` ran instead
        QTest::addColumn<QString>("expectedLog");

        // The launchctl target contains the user id, so the expected line is built at run time;
        // for user 501 it reads gui/501/com.wendraloft.helper.
        const QString uid = QString::number(getuid());
        // The first three rows reach their hooks even in a dry run. The others print what would
        // have been done, and their hooks stay silent, which is why expectedLog is empty there.
        QTest::newRow("window") << "window:ais" << "" << "window:ais";
        QTest::newRow("setup") << "setup" << "" << "setup";
        QTest::newRow("updateAll") << "updateAll" << "" << "updateAll";
        QTest::newRow("restart") << "restart"
                                 << "DRY_RUN launchctl kickstart -k gui/" + uid + "/com.wendraloft.helper" << "";
        QTest::newRow("reportProblem") << "reportProblem"
                                       << "DRY_RUN ~/.wendraloft/bin/wendraloft report-problem (asks first)" << "";
        QTest::newRow("signIn codex") << "signIn:codex" << "DRY_RUN open -b com.openai.codex" << "";
        QTest::newRow("signIn claude") << "signIn:claude" << "DRY_RUN Terminal: claude auth login" << "";
        QTest::newRow("signIn other") << "signIn:t3code" << "DRY_RUN unsupported sign-in host" << "";
        QTest::newRow("reconnect unknown") << "reconnect:nope" << "DRY_RUN unsupported connector" << "";
        QTest::newRow("updateApp") << "update:cursor"
                                   << "DRY_RUN Terminal: ~/.wendraloft/bin/wendraloft update-app cursor" << "";
        // The identifier's parts become separate command words: "off:app:codex" turns into "switch
        // off app codex". The read row below follows the same pattern with "read" as the state.
        QTest::newRow("switchOff") << "off:app:codex"
                                   << "DRY_RUN ~/.wendraloft/bin/wendraloft switch off app codex (requires confirmation)"
                                   << "";
        QTest::newRow("readOnly") << "read:connection:grok"
                                  << "DRY_RUN ~/.wendraloft/bin/wendraloft switch read connection grok (requires confirmation)"
                                  << "";
        QTest::newRow("shareTool") << "shareTool:skills:off"
                                   << "DRY_RUN ~/.wendraloft/bin/wendraloft share-tools set skills off (background)" << "";
        QTest::newRow("workers") << "workers:auto" << "DRY_RUN ~/.wendraloft/bin/wendraloft workers auto (background)" << "";
        QTest::newRow("smallModel") << "smallModel:on"
                                    << "DRY_RUN ~/.wendraloft/bin/wendraloft small-model on (background)" << "";
        QTest::newRow("autoDelegate") << "autoDelegate:off"
                                      << "DRY_RUN ~/.wendraloft/bin/wendraloft auto-delegate off (background)" << "";
        // The line names both "set" and "clear" because the choice between them depends on the
        // answer in the editor, which a dry run does not open.
        QTest::newRow("editProfile") << "profile:" + executor
                                     << "DRY_RUN ~/.wendraloft/bin/wendraloft profile set|clear " + executor + " (asks first)"
                                     << "";
        QTest::newRow("loginItem") << "loginItem" << "DRY_RUN SMAppService.mainApp toggle registration" << "";
        QTest::newRow("quit") << "quit" << "DRY_RUN quit WendraloftMenu" << "";
        QTest::newRow("shareToolsSeen") << "shareToolsSeen"
                                        << "DRY_RUN ~/.wendraloft/bin/wendraloft share-tools seen (background)" << "";
    }

    void dryRunPrintsOrReachesHooks()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, expectedLine);
        QFETCH(QString, expectedLog);
        makeRunner(true);
        bool restartAsked = false;
        // This hook claims to have restarted in the app. If a dry run asked it, a real restart
        // could follow, so the test checks below that it was not called.
        m_runner->restartAction = [&] { restartAsked = true; return true; };
        const auto action = Action::fromIdentifier(identifier);
        // An identifier that cannot be parsed gives an empty result; stopping here keeps the next
        // line from dereferencing it.
        QVERIFY(action);

        m_runner->perform(*action);
        // Lets anything the action queued run now, so that a late hook or alert would already be
        // in the log when it is compared.
        QCoreApplication::processEvents();

        QCOMPARE(m_lines, expectedLine.isEmpty() ? QStringList() : QStringList{expectedLine});
        QCOMPARE(m_log, expectedLog.isEmpty() ? QStringList() : QStringList{expectedLog});
        QVERIFY(!restartAsked);
        QVERIFY(m_workspace->opened.isEmpty() && m_terminal->commands.isEmpty() && m_agent->restarts == 0);
        // The login item is not a fake, so the proof that nothing was registered is that its
        // directory was not created.
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("home/.config/autostart"))));
    }

    // For links the dry run prints the action's own description, so the expected text is taken
    // from the action and the test checks the prefix and that there is exactly one line.
    void dryRunLinksUseTheirDescription()
    {
        makeRunner(true);
        for (const Action &action : {Action::reconnect(QStringLiteral("claude")), Action::account(QStringLiteral("app:codex")),
                                     Action::openLink(QStringLiteral("codex://task/1"))}) {
            // Cleared for each action, so each comparison sees the line of one action alone.
            m_lines.clear();
            m_runner->perform(action);
            QCOMPARE(m_lines, QStringList{QStringLiteral("DRY_RUN ") + action.description()});
        }
        QVERIFY(m_workspace->opened.isEmpty());
    }

    // The order under test is hook first, launch agent second. A hook that returns true has done
    // the restart, so the agent is left alone; one that returns false, or no hook at all, leads to
    // one agent restart.
    void restartAsksTheHookFirst_data()
    {
        QTest::addColumn<int>("hook"); // 0 absent, 1 returns false, 2 returns true
        QTest::addColumn<bool>("agentFails");
        QTest::addColumn<int>("expectedRestarts");
        QTest::addColumn<QStringList>("expectedFailures");

        const QString text = QStringLiteral("Restarting the helper failed (exit status 5).");
        QTest::newRow("restarted in-app") << 2 << false << 0 << QStringList();
        QTest::newRow("launch agent") << 1 << false << 1 << QStringList();
        QTest::newRow("no hook") << 0 << false << 1 << QStringList();
        // The error text from the agent appears unchanged after the usual prefix in a single
        // alert.
        QTest::newRow("unit restart fails") << 1 << true << 1 << QStringList{failed(text)};
    }

    void restartAsksTheHookFirst()
    {
        QFETCH(int, hook);
        QFETCH(bool, agentFails);
        QFETCH(int, expectedRestarts);
        QFETCH(QStringList, expectedFailures);
        makeRunner(false);
        int asked = 0;
        // Row 0 leaves the hook unset, so the runner has to cope with an empty function; the
        // expected count is then 0 instead of 1.
        if (hook)
            m_runner->restartAction = [&] { ++asked; return hook == 2; };
        if (agentFails)
            m_agent->failure = RuntimeError::script(QStringLiteral("Restarting the helper failed (exit status 5)."));

        m_runner->perform(Action::restart());
        // Checked before any events run: both the question to the hook and the start of the
        // agent's restart must happen inside perform(). Only the agent's answer comes later.
        QCOMPARE(asked, hook ? 1 : 0);
        QCOMPARE(m_agent->restarts, expectedRestarts);
        QTRY_COMPARE(m_alerts->failures(), expectedFailures);
        // If no failure is expected, the comparison above succeeds at once, before the agent has
        // answered. This turn of the event loop delivers the queued answer, and the second
        // comparison would then catch an alert that should not be there.
        QTest::qWait(0);
        QCOMPARE(m_alerts->failures(), expectedFailures);
    }

    // The rows carry no values; the test finds its action by the row's tag. A new case needs the
    // same text here and in the list of pairs in guardsDoNothing().
    void guardsDoNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("workers x");
        QTest::newRow("updateApp t3code");
        QTest::newRow("shareTool unknown");
        QTest::newRow("signIn t3code");
        QTest::newRow("reconnect unknown");
        QTest::newRow("readOnly app");
        QTest::newRow("switchOff unknown app");
        QTest::newRow("profile bad id");
        QTest::newRow("window without hook");
    }

    void guardsDoNothing()
    {
        // The helper is removed so that a guard that lets a command through shows up as a launch
        // error in the log. The window hook is taken away for the last row, which must then do
        // nothing.
        makeRunner(false);
        removeHelper();
        m_runner->windowAction = nullptr;
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // Each pair breaks one rule: an unknown value, an app without that feature, a capital
        // letter in an otherwise known id, read only for an app instead of a connection, or an
        // identifier in braces.
        const QList<std::pair<QString, Action>> actions = {
            {QStringLiteral("workers x"), Action::workers(QStringLiteral("x"))},
            {QStringLiteral("updateApp t3code"), Action::updateApp(QStringLiteral("t3code"))},
            {QStringLiteral("shareTool unknown"), Action::shareTool(QStringLiteral("bogus"), true)},
            {QStringLiteral("signIn t3code"), Action::signIn(QStringLiteral("t3code"))},
            {QStringLiteral("reconnect unknown"), Action::reconnect(QStringLiteral("Claude"))},
            {QStringLiteral("readOnly app"), Action::readOnly(QStringLiteral("app:codex"))},
            {QStringLiteral("switchOff unknown app"), Action::switchOff(QStringLiteral("app:notepad"))},
            {QStringLiteral("profile bad id"), Action::editProfile(QStringLiteral("{") + executor + u'}')},
            {QStringLiteral("window without hook"), Action::window(QStringLiteral("tasks"))},
        };
        const auto found = std::find_if(actions.begin(), actions.end(), [&](const auto &pair) { return pair.first == tag; });
        // A tag without a matching pair ends the test here instead of dereferencing the end of the
        // list.
        QVERIFY(found != actions.end());
        m_runner->perform(found->second);
        QTest::qWait(0);
        // Alerts, inputs and hooks all write to this one log, so an empty log rules out all of
        // them; on failure the message lists what was recorded.
        QVERIFY2(m_log.isEmpty(), qPrintable(m_log.join(u',')));
        QVERIFY(m_workspace->opened.isEmpty() && m_workspace->launchedNames.isEmpty());
        QVERIFY(m_terminal->commands.isEmpty());
    }

    // An empty expectedArguments means that no command may run. Answer 0 is the confirming button
    // and 1 is Cancel, following the order of the buttons in expectedAlert.
    void switchingAskedFirst_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("expectedAlert"); // message, informative text, buttons
        QTest::addColumn<QStringList>("expectedArguments");

        const QStringList offCodex = {
            "Turn off Codex?",
            "Codex then takes no more tasks, and its running tasks stop. You can turn it on again on your account page.",
            "Turn off", "Cancel"};
        QTest::newRow("off cancelled") << Action::switchOff("app:codex") << 1 << offCodex << QStringList();
        QTest::newRow("off confirmed") << Action::switchOff("app:codex") << 0 << offCodex
                                       << QStringList{"switch", "off", "app", "codex"};
        QTest::newRow("off connection") << Action::switchOff("connection:claude") << 0
                                        << QStringList{"Turn off Claude?",
                                                       "Claude then takes no more tasks, and its running tasks stop. You "
                                                       "can turn it on again on your account page.",
                                                       "Turn off", "Cancel"}
                                        << QStringList{"switch", "off", "connection", "claude"};
        QTest::newRow("read only confirmed")
            << Action::readOnly("connection:grok") << 0
            << QStringList{"Set Grok Bot to Read only?",
                           "Grok Bot then sees your tasks and results but cannot give, change or stop tasks. Running "
                           "tasks go on. You can allow it again on your account page.",
                           "Read only", "Cancel"}
            << QStringList{"switch", "read", "connection", "grok"};
    }

    void switchingAskedFirst()
    {
        QFETCH(Action, action);
        QFETCH(int, answer);
        QFETCH(QStringList, expectedAlert);
        QFETCH(QStringList, expectedArguments);
        makeRunner(false);
        prepareHelper(0);
        // For the cancelled row a wrongly started helper would raise a launch error, so the alert
        // count below would become 2.
        if (expectedArguments.isEmpty())
            removeHelper();
        m_alerts->answers = {answer};

        m_runner->perform(action);

        // No events have run yet, so this also checks that the question is asked inside perform().
        QCOMPARE(m_alerts->shown.size(), 1);
        const Alerts::Alert &alert = m_alerts->shown.first();
        QCOMPARE((QStringList{alert.message, alert.informativeText} + alert.buttons), expectedAlert);
        QVERIFY(alert.activate);
        // A cancelled switch ends without a run: no further alert, and no afterSwitch, since
        // nothing has changed that would need a refresh.
        if (expectedArguments.isEmpty()) {
            QTest::qWait(0);
            QCOMPARE(m_alerts->shown.size(), 1);
            QCOMPARE(m_afterSwitch, 0);
            return;
        }
        waitForRun();
        QCOMPARE(recordedArguments(), expectedArguments);
        // Still one alert after the run, so a successful switch is not followed by a notice.
        QCOMPARE(m_alerts->shown.size(), 1);
    }

    // Pairs what the helper leaves on standard error with the reason shown. Usable text wins,
    // trimmed and cut to 300 characters; otherwise the general setup sentence is used.
    void failedRunShowsItsReason_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("standardError");
        QTest::addColumn<bool>("kill");
        QTest::addColumn<QString>("expectedReason");

        const QString setupFailed = QStringLiteral("Setup could not be completed. Please try again.");
        QTest::newRow("exit 1, nothing written") << 1 << QByteArray() << false << setupFailed;
        QTest::newRow("reason trimmed") << 2 << QByteArray("\n  Codex is busy.\t\n") << false
                                        << QStringLiteral("Codex is busy.");
        // Far more output than a pipe usually holds, so the helper can only reach its exit if the
        // runner keeps reading while it runs. The leading line break and space are trimmed before
        // the cut, which leaves 300 times x.
        QTest::newRow("1 MiB then exit 3") << 3 << (QByteArray("\n ") + QByteArray(1024 * 1024, 'x')) << false
                                           << QString(300, u'x');
        // Bytes that are not valid UTF-8 make the whole text unusable, including its readable
        // words, so the general sentence appears.
        QTest::newRow("invalid UTF-8") << 2 << QByteArray("bad \xff\xfe bytes") << false << setupFailed;
        // 65535 letters put the two bytes of the next character on both sides of the 64 KiB mark.
        // Cutting there leaves half a character, which must not count as invalid text: the 300
        // letters are still shown.
        QTest::newRow("kept part ends inside a character")
            << 1 << (QByteArray(64 * 1024 - 1, 'a') + "\xc3\xa9 more") << false << QString(300, u'a');
        // In decomposed form each character is a letter plus a combining accent, two code units.
        // 400 characters are 800 units, and the expected 300 characters are 600; a cut after 300
        // units would leave just 150 characters.
        QTest::newRow("300 characters, not code units")
            << 1 << QString(400, QChar(0x00e9)).normalized(QString::NormalizationForm_D).toUtf8() << false
            << QString(300, QChar(0x00e9)).normalized(QString::NormalizationForm_D);
        // The script kills itself before its exit line, so the 0 in this row is not reported. A
        // run ended by a signal counts as failed, with or without a message.
        QTest::newRow("killed by SIGKILL") << 0 << QByteArray() << true << setupFailed;
        QTest::newRow("killed after a message") << 0 << QByteArray("half done\n") << true << QStringLiteral("half done");
    }

    void failedRunShowsItsReason()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, standardError);
        QFETCH(bool, kill);
        QFETCH(QString, expectedReason);
        makeRunner(false);
        prepareHelper(status, standardError, kill);

        // This action asks nothing first, so the only alert in the test is the one about the
        // failure.
        m_runner->perform(Action::smallModel(true));
        waitForRun();

        QCOMPARE(recordedArguments(), (QStringList{"small-model", "on"}));
        QCOMPARE(m_alerts->failures(), QStringList{failed(expectedReason)});
        // The refresh also follows a failed run, and it comes after the alert, not before it.
        QCOMPARE(m_log.last(), QStringLiteral("afterSwitch"));
    }

    // An action from a window asks and fails over that window, also once its command has ended; the
    // next action from elsewhere is centred again.
    void alertsSitOverTheWindowTheActionCameFrom()
    {
        makeRunner(false);
        // Status 1 makes the run fail, so one action gives two alerts: the question, confirmed by
        // the default answer 0, and the failure once the helper has ended.
        prepareHelper(1, "Codex is busy.");
        QWidget window;
        window.show(); // a hidden window holds no alert
        m_runner->perform(Action::switchOff(QStringLiteral("app:codex")), &window);
        waitForRun();
        QCOMPARE(m_alerts->shown.size(), 2);
        QCOMPARE(m_alerts->failures(), QStringList{failed(QStringLiteral("Codex is busy."))});
        // The second alert comes long after perform() has returned, so the runner has to carry the
        // window along with the run.
        for (const Alerts::Alert &alert : m_alerts->shown)
            QCOMPARE(alert.parent, &window);

        m_alerts->shown.clear();
        // Back to zero for the second run, as waitForRun() waits for exactly one call. The
        // helper's files are still in place, so this run fails in the same way.
        m_afterSwitch = 0;
        m_runner->perform(Action::smallModel(true));
        waitForRun();
        QCOMPARE(m_alerts->shown.size(), 1);
        // No window was passed this time, so the one from the action before must not be reused.
        QCOMPARE(m_alerts->shown.first().parent, nullptr);
    }

    // Checks the mapping from typed values to command words: true and false become "on" and "off",
    // while names go through as they are.
    void successfulRunsPassTheirArguments_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QStringList>("expectedArguments");
        QTest::newRow("shareTool") << Action::shareTool("computer_use", true)
                                   << QStringList{"share-tools", "set", "computer_use", "on"};
        QTest::newRow("workers") << Action::workers("cursor") << QStringList{"workers", "cursor"};
        QTest::newRow("autoDelegate") << Action::autoDelegate(false) << QStringList{"auto-delegate", "off"};
    }

    void successfulRunsPassTheirArguments()
    {
        QFETCH(Action, action);
        QFETCH(QStringList, expectedArguments);
        makeRunner(false);
        // Text on standard error with status 0 is not a failure; the test expects no alert for it.
        prepareHelper(0, "a warning nobody needs to see");
        m_runner->perform(action);
        waitForRun();
        QCOMPARE(recordedArguments(), expectedArguments);
        QVERIFY(m_alerts->shown.isEmpty());
    }

    void sharedToolsSeenConfirmsThenRefreshes()
    {
        makeRunner(false);
        prepareHelper(0);
        m_runner->perform(Action::shareToolsSeen());
        waitForRun();
        QCOMPARE(recordedArguments(), (QStringList{"share-tools", "seen"}));
        // The shared log fixes the order: the notice is shown first and the refresh follows.
        QCOMPARE(m_log, (QStringList{"alert:Shared tools", "afterSwitch"}));
        // The typographic quotes are not ASCII, so the literal is decoded as UTF-8 explicitly.
        QCOMPARE(m_alerts->shown.first().informativeText,
                 QString::fromUtf8("The new app now uses your shared tools. Switch each one on or off under “Shared tools”."));
    }

    void missingHelperShowsTheLaunchError()
    {
        makeRunner(false);
        removeHelper();
        m_runner->perform(Action::workers(QStringLiteral("auto")));
        // Compared without waiting, so a helper that cannot be started must be reported inside
        // perform(). The reason is the system's own text for a missing file.
        QCOMPARE(m_alerts->failures(), QStringList{failed(QStringLiteral("No such file or directory"))});
        QTest::qWait(0);
        // afterSwitch belongs to runs that have started and ended; a failed start does not trigger
        // a refresh, even after events have run.
        QCOMPARE(m_afterSwitch, 0);
    }

    void runOutlivesTheRunner()
    {
        makeRunner(false);
        prepareHelper(4, "gone");
        m_runner->perform(Action::smallModel(false));
        // Destroys the runner while its helper process may still be running. The run must not
        // depend on the runner: its failure still has to reach the alerts object, but the hook
        // that belonged to the runner is no longer called.
        m_runner.reset();
        QTRY_COMPARE_WITH_TIMEOUT(m_alerts->failures(), QStringList{failed(QStringLiteral("gone"))}, patience());
        QCOMPARE(m_afterSwitch, 0);
    }

    // Buttons are 0 for Save, 1 for having the text written anew and 2 for Cancel. An empty
    // expectedArguments again means that no command may run.
    void profileEditor_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expectedArguments");

        QString lines;
        // 100 lines of "abcd" plus a line break make 500 characters.
        for (int i = 0; i < 100; ++i)
            lines += QStringLiteral("abcd\n");
        // U+2003 is a wide Unicode space and counts as white space too. Nothing is left after
        // trimming, so saving becomes "clear" instead of "set" with an empty text.
        QTest::newRow("only white space saved") << true << 0 << QStringLiteral("  \n\t \u2003\n")
                                                << QStringList{"profile", "clear", executor};
        // Line breaks first become single spaces, then the text is cut to 400 characters: 80 times
        // the five characters of "abcd ". The space at the end stays because the cut comes after
        // the trimming.
        QTest::newRow("500 characters with line breaks")
            << true << 0 << lines << QStringList{"profile", "set", executor, QStringLiteral("abcd ").repeated(80)};
        // Runs of white space shrink to one space and the ends are trimmed. The dashes inside the
        // text stay, as the whole text is passed as a single argument.
        QTest::newRow("white space collapsed") << false << 0 << QStringLiteral("  I use it\n\nfor  -- invoices \t")
                                               << QStringList{"profile", "set", executor, "I use it for -- invoices"};
        // The typed text is ignored with this button; the stored profile is cleared.
        QTest::newRow("rewrite") << true << 1 << QStringLiteral("ignored") << QStringList{"profile", "clear", executor};
        QTest::newRow("cancel") << true << 2 << QStringLiteral("ignored") << QStringList();
    }

    void profileEditor()
    {
        QFETCH(bool, known);
        QFETCH(int, button);
        QFETCH(QString, typed);
        QFETCH(QStringList, expectedArguments);
        makeRunner(false);
        prepareHelper(0);
        if (expectedArguments.isEmpty())
            removeHelper();
        QStringList looked;
        // Notes each id it is asked for, so the test can check that the runner looks up the right
        // profile and does so once.
        m_runner->profileLookup = [&](const QString &id) -> std::optional<AIProfile> {
            looked << id;
            if (!known)
                return std::nullopt;
            AIProfile profile;
            profile.executorId = id;
            // Markup in the name must reach the alert's message as plain characters, unchanged.
            profile.name = QStringLiteral("<b>Codex</b>");
            profile.profile = QStringLiteral("Business and invoices.");
            return profile;
        };
        m_alerts->inputAnswers = {Alerts::InputAnswer{button, typed}};

        m_runner->perform(Action::editProfile(executor));

        QCOMPARE(looked, QStringList{executor});
        QCOMPARE(m_alerts->inputs.size(), 1);
        const Alerts::InputAlert &alert = m_alerts->inputs.first();
        // Without a known profile the editor still opens, with "unknown" as the name and an empty
        // text field.
        QCOMPARE(alert.message, known ? QStringLiteral("Profile of <b>Codex</b>") : QStringLiteral("Profile of unknown"));
        QCOMPARE(alert.text, known ? QStringLiteral("Business and invoices.") : QString());
        QCOMPARE(alert.placeholder, QStringLiteral("For example: business, the website and invoices."));
        QCOMPARE(alert.buttons, (QStringList{"Save", "Let it write anew", "Cancel"}));
        if (expectedArguments.isEmpty()) {
            QTest::qWait(0);
            // The helper was removed for this row, so an empty list also shows that no start was
            // attempted after Cancel.
            QVERIFY(m_alerts->shown.isEmpty());
            QCOMPARE(m_afterSwitch, 0);
            return;
        }
        waitForRun();
        QCOMPARE(recordedArguments(), expectedArguments);
    }

    void linksAndApps_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QStringList>("expectedOpened");
        QTest::addColumn<QStringList>("expectedLog");
        QTest::addColumn<bool>("failureAlert");

        // The expected addresses come from Action itself, so these rows check that the runner
        // opens exactly that link in encoded form, not how the link is built.
        const QString account = QString::fromLatin1(Action::accountLink(QStringLiteral("connection:claude")).toEncoded());
        const QString connector = QString::fromLatin1(Action::connectorURL(QStringLiteral("chatgpt"))->toEncoded());
        QTest::newRow("app link opened") << Action::openLink("codex://threads/1") << true
                                         << QStringList{"codex://threads/1"} << QStringList() << false;
        // An app link that cannot be opened leads to the tasks window instead of an alert.
        QTest::newRow("app link cannot be opened") << Action::openLink("codex://threads/1") << false
                                                   << QStringList{"codex://threads/1"} << QStringList{"window:tasks"}
                                                   << false;
        // A web address is not accepted as an app link: it is not handed to the workspace at all,
        // and the tasks window opens as if opening had failed.
        QTest::newRow("link refused") << Action::openLink("https://elsewhere.example/x") << true << QStringList()
                                      << QStringList{"window:tasks"} << false;
        QTest::newRow("account opened") << Action::account("connection:claude") << true << QStringList{account}
                                        << QStringList() << false;
        // Account and connector links have no window to fall back to, so a failure is shown as an
        // alert with the link as its reason.
        QTest::newRow("account cannot be opened") << Action::account("connection:claude") << false
                                                  << QStringList{account} << QStringList{"alert:Action failed"} << true;
        QTest::newRow("connector cannot be opened") << Action::reconnect("chatgpt") << false << QStringList{connector}
                                                    << QStringList{"alert:Action failed"} << true;
    }

    void linksAndApps()
    {
        QFETCH(Action, action);
        QFETCH(bool, opens);
        QFETCH(QStringList, expectedOpened);
        QFETCH(QStringList, expectedLog);
        QFETCH(bool, failureAlert);
        makeRunner(false);
        m_workspace->openSucceeds = opens;
        m_runner->perform(action);
        QTRY_COMPARE(m_log, expectedLog);
        // Rows with an empty log pass the comparison above before the queued answer has arrived.
        // One more turn delivers it, and the second comparison shows that it added nothing.
        QTest::qWait(0);
        QCOMPARE(m_log, expectedLog);
        QCOMPARE(m_workspace->opened, expectedOpened);
        if (failureAlert)
            QCOMPARE(m_alerts->failures(), QStringList{failed(expectedOpened.first())});
    }

    // An empty codexEntry means that the app is not installed, and an empty startError that it
    // starts without trouble.
    void signInAndUpdates_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("codexEntry");
        QTest::addColumn<QString>("startError");
        QTest::addColumn<QList<QStringList>>("expectedCommands");
        QTest::addColumn<QStringList>("expectedFailures");

        // With no entry to open, the bundle identifier itself is the reason shown.
        QTest::newRow("codex missing") << Action::signIn("codex") << QString() << QString() << QList<QStringList>()
                                       << QStringList{failed("com.openai.codex")};
        QTest::newRow("codex opened") << Action::signIn("codex") << "/apps/com.openai.codex.desktop" << QString()
                                      << QList<QStringList>() << QStringList();
        QTest::newRow("codex fails to open") << Action::signIn("codex") << "/apps/com.openai.codex.desktop"
                                             << "no display" << QList<QStringList>() << QStringList{failed("no display")};
        // Commands are lists of separate arguments, so the comparison also fixes where one
        // argument ends and the next begins.
        QTest::newRow("claude") << Action::signIn("claude") << QString() << QString()
                                << QList<QStringList>{{"claude", "auth", "login"}} << QStringList();
        QTest::newRow("cursor") << Action::signIn("cursor") << QString() << QString()
                                << QList<QStringList>{{"cursor-agent", "login"}} << QStringList();
        // HOME is a placeholder: the temporary home does not exist until the test has called
        // makeRunner(), so the real path is filled in there.
        QTest::newRow("update claude") << Action::updateApp("claude") << QString() << QString()
                                       << QList<QStringList>{{"HOME/.wendraloft/bin/wendraloft", "update-app", "claude"}}
                                       << QStringList();
    }

    void signInAndUpdates()
    {
        QFETCH(Action, action);
        QFETCH(QString, codexEntry);
        QFETCH(QString, startError);
        QFETCH(QList<QStringList>, expectedCommands);
        QFETCH(QStringList, expectedFailures);
        makeRunner(false);
        if (!codexEntry.isEmpty())
            m_workspace->codexEntry = codexEntry;
        if (!startError.isEmpty())
            m_workspace->startError = startError;
        // Loops by reference so that the fetched copy is changed in place; commands without the
        // placeholder stay as they are.
        for (QStringList &command : expectedCommands)
            command.first().replace(QStringLiteral("HOME"), m_runner->homeDirectory);

        m_runner->perform(action);
        QTRY_COMPARE(m_alerts->failures(), expectedFailures);
        QTest::qWait(0);
        QCOMPARE(m_alerts->failures(), expectedFailures);
        QCOMPARE(m_terminal->commands, expectedCommands);
        // The start is expected exactly once when an entry exists, including the row where it then
        // reports an error.
        QCOMPARE(m_workspace->startedEntries, codexEntry.isEmpty() ? QStringList() : QStringList{codexEntry});
    }

    void antigravityStartsByName()
    {
        makeRunner(false);
        m_runner->perform(Action::signIn(QStringLiteral("antigravity")));
        // This app is started by its name and not looked up by an identifier; the fake records the
        // name at once, so no waiting is needed.
        QCOMPARE(m_workspace->launchedNames, QStringList{QStringLiteral("Antigravity")});
        QVERIFY(m_alerts->shown.isEmpty());
    }

    void loginItemToggles()
    {
        makeRunner(false);
        const QString entry = m_dir->filePath(QStringLiteral("home/.config/autostart/WendraloftMenu.desktop"));
        // The first toggle creates the entry and the second one, below, removes it, so the state
        // is read from the file itself each time.
        m_runner->perform(Action::loginItem());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The line breaks on both sides make this match a complete line. The quotes are needed
        // because of the space in the path, which would otherwise split the command in two.
        QVERIFY(file.readAll().contains("\nExec=\"/opt/Wendraloft Menu/app\"\n"));
        file.close();
        m_runner->perform(Action::loginItem());
        QVERIFY(!QFileInfo::exists(entry));
        QVERIFY(m_alerts->shown.isEmpty());
    }

    void setupWithoutHookAsksThenStartsTheVerifiedInstaller_data()
    {
        QTest::addColumn<int>("answer"); // 0 install, 1 cancel
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<bool>("expectedTerminal");
        QTest::addColumn<QStringList>("expectedFailures");
        QTest::newRow("confirmed") << 0 << true << true << QStringList();
        QTest::newRow("cancelled") << 1 << true << false << QStringList();
        // The question comes first and the missing key is noticed only after it is confirmed, so
        // this row gives two alerts. The last row shows the other side: cancelling without a key
        // reports no error.
        QTest::newRow("no release key")
            << 0 << false << false
            << QStringList{failed(QStringLiteral("This build has no release key, so the installer cannot be verified."))};
        QTest::newRow("cancelled without a key") << 1 << false << false << QStringList();
    }

    void setupWithoutHookAsksThenStartsTheVerifiedInstaller()
    {
        QFETCH(int, answer);
        QFETCH(bool, withKey);
        QFETCH(bool, expectedTerminal);
        QFETCH(QStringList, expectedFailures);
        makeRunner(false);
        // makeRunner() sets this hook; without it the runner has to handle the setup itself.
        m_runner->setupAction = nullptr;
        const QByteArray key = "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\n"
                               "-----END PUBLIC KEY-----\n";
        m_runner->releaseKey = withKey ? std::optional<QByteArray>(key) : std::nullopt;
        m_alerts->answers = {answer};

        m_runner->perform(Action::setup());

        // The question plus any expected failure. It is compared without waiting, so the whole
        // sequence must finish inside perform().
        QCOMPARE(m_alerts->shown.size(), 1 + expectedFailures.size());
        const Alerts::Alert &confirm = m_alerts->shown.first();
        QCOMPARE(confirm.message, QStringLiteral("Install Wendraloft?"));
        QCOMPARE(confirm.informativeText, Copy::text(Copy::Key::installBody));
        QCOMPARE(confirm.buttons, (QStringList{"Install", "Cancel"}));
        QCOMPARE(m_alerts->failures(), expectedFailures);
        if (!expectedTerminal) {
            QVERIFY(m_terminal->commands.isEmpty());
            return;
        }
        QCOMPARE(m_terminal->commands.size(), 1);
        const QStringList command = m_terminal->commands.first();
        // The seven parts are the shell, -c, the script, the name the script runs under, the two
        // addresses and the key. After "sh -c script" the first argument becomes $0, so the
        // addresses and the key are $1 to $3.
        QCOMPARE(command.size(), 7);
        QCOMPARE(command.mid(0, 2), (QStringList{"/bin/sh", "-c"}));
        // The script is the one fixed text; everything else arrives as its arguments.
        QCOMPARE(command.at(2), QString::fromLatin1(Installer::script));
        QCOMPARE(command.mid(3), (QStringList{"wendraloft-install", "https://wendraloft.com/install.sh",
                                              "https://wendraloft.com/install.sh.sig", QString::fromLatin1(key)}));
        // The setup goes through the terminal alone; no page is opened beside it.
        QVERIFY(m_workspace->opened.isEmpty());
    }

    void setupWithoutHookInDryRunOnlyPrints()
    {
        makeRunner(true);
        m_runner->setupAction = nullptr;
        m_runner->perform(Action::setup());
        // The line mentions the confirmation, but a dry run does not show it, as the empty alert
        // list below confirms.
        QCOMPARE(m_lines, QStringList{"DRY_RUN Terminal: install the Wendraloft helper (requires confirmation)"});
        QVERIFY(m_alerts->shown.isEmpty() && m_terminal->commands.isEmpty());
    }

    void reportProblemCallsItsHook()
    {
        makeRunner(false);
        m_runner->perform(Action::reportProblem());
        // The log holds the hook's entry and nothing else, so the runner itself shows no alert
        // before calling it.
        QCOMPARE(m_log, QStringList{QStringLiteral("problem")});
    }
};

WENDRALOFT_TEST_MAIN(TestActionRunner)
#include "tst_action_runner.moc"
