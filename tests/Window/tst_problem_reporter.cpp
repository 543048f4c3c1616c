// The problem report: ready apps, the tool's arguments, the result notice and the report-folder check;
// the run in progress; and whole runs against the fake helper tool in a temporary helper root.
#include "Menu/Notifications.h"
#include "Platform/Alerts.h"
#include "Platform/Defaults.h"
#include "Runtime/Endpoints.h"
#include "Support/Language.h"
#include "Window/ProblemPlan.h"
#include "Window/ProblemReporter.h"

#include "../common/TestSupport.h"

#include <QElapsedTimer>
#include <unistd.h>

namespace {

// Only the value of the apps key is passed in. Text that does not decode ends the test program
// through qFatal, so a typo cannot pass for a missing status.
HelperStatus appsStatus(const QByteArray &apps)
{
    const auto status = HelperStatus::fromJson("{\"schemaVersion\": 1, \"apps\": " + apps + "}");
    if (!status)
        qFatal("bad apps in a test: %s", apps.constData());
    return *status;
}

// The claude entry has no state. An entry without one counts as ready, as apps() checks, so both
// apps are offered.
const QByteArray bothReady = R"([{"host": "codex", "state": "ready"}, {"host": "claude"}])";
const QByteArray claudeOnly = R"([{"host": "codex", "state": "signed_out"}, {"host": "claude", "state": "ready"}])";

// Answers the question from a script; can act while it is "open".
class ScriptedAlerts final : public Alerts {
public:
    QList<Alert> shown;
    QList<InputAlert> inputs;
    // Buttons are counted from 0, so the preset 2 is Cancel when both apps are ready and three
    // buttons are shown. Tests that want a run set 0 or 1 before start().
    InputAnswer answer{2, {}};
    // Runs after the question is recorded and before the answer is returned, so whatever it calls
    // finds the reporter in the middle of its question.
    std::function<void()> whileOpen;

    int run(const Alert &alert) override
    {
        shown << alert;
        return 0;
    }
    InputAnswer runInput(const InputAlert &alert) override
    {
        inputs << alert;
        if (whileOpen)
            whileOpen();
        return answer;
    }
};

// A temporary helper root with the fake tool, its runner directory and a reporter over both.
struct Fixture {
    // Members are built in the order written and destroyed in reverse. The directory comes first
    // because the paths below are derived from it, and it is removed only after the reporter is
    // gone.
    QTemporaryDir dir{TestSupport::scratchRoot() + QStringLiteral("/report-XXXXXX")};
    QString root = dir.path();
    QString bin = root + QStringLiteral("/bin");
    QString latest = root + QStringLiteral("/runner/reports/latest.json");
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    QStringList lines;
    Notifications notifications{true, std::make_shared<SettingsDefaults>(root + QStringLiteral("/defaults.ini")),
                                [this](const QString &line) { lines << line; }};
    std::unique_ptr<ProblemReporter> reporter;
    int changes = 0;
    // Read by the injected liveness test at the time of the call, so a test may change it after
    // the fixture is built. It holds for every pid.
    bool alive = false;

    explicit Fixture(bool installTool = true)
    {
        if (installTool)
            TestSupport::installFakeHelper(root);
        Configuration configuration;
        configuration.statusURL = root + QStringLiteral("/runner/status.json");
        configuration.helperRoot = root;
        ProblemReporter::Services services;
        services.alerts = alerts;
        services.alive = [this](qint32) { return alive; };
        reporter = std::make_unique<ProblemReporter>(configuration, notifications, services);
        reporter->onChange = [this] { ++changes; };
    }

    // Puts a file beside the fake tool to tell it what to do: report.json is the record it hands
    // over, report.sleep the seconds it runs. It has to be written before start().
    void steer(const QString &name, const QByteArray &bytes) { TestSupport::writeFile(bin + u'/' + name, bytes); }
    QStringList calls() const { return TestSupport::fakeHelperCalls(root); }
    QByteArray stdinBytes() const { return TestSupport::contentsOf(bin + QStringLiteral("/report.stdin")); }
    QStringList notices() const { return lines.filter(QStringLiteral("DRY_RUN notification ")); }
};

// Builds the whole expected line, for example "DRY_RUN notification problem: Report a problem: not
// checked | no log -> " followed by the identifier of the general window action. The word problem
// after notification is the notice's id.
QString noticeLine(const QString &title, const QString &body)
{
    return QStringLiteral("DRY_RUN notification problem: ") + title + QStringLiteral(" | ") + body + QStringLiteral(" -> ")
        + Action::window(QStringLiteral("general")).identifier();
}

} // namespace

class TestProblemReporter : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each data row as well as each plain test, so a row that switched to
    // German cannot change the texts the next one expects.
    void cleanup() { Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("en")}); }

    void apps_data()
    {
        QTest::addColumn<QByteArray>("apps"); // empty: no status
        QTest::addColumn<QStringList>("ready");
        QTest::newRow("no status") << QByteArray() << QStringList();
        QTest::newRow("no apps") << QByteArray("[]") << QStringList();
        QTest::newRow("both, missing state allowed") << bothReady << QStringList{"codex", "claude"};
        // The result has a fixed order, codex before claude, whatever order the status lists them
        // in.
        QTest::newRow("claude listed first") << QByteArray(R"([{"host": "claude"}, {"host": "codex"}])") << QStringList{"codex", "claude"};
        QTest::newRow("codex signed out") << claudeOnly << QStringList{"claude"};
        QTest::newRow("claude switched off") << QByteArray(R"([{"host": "codex"}, {"host": "claude", "power": "off"}])") << QStringList{"codex"};
        // The second codex entry would count as ready on its own; the limited first one settles
        // it, so the list stays empty.
        QTest::newRow("first entry decides") << QByteArray(R"([{"host": "codex", "state": "usage_limited"}, {"host": "codex"}])") << QStringList();
        QTest::newRow("not installed, no model") << QByteArray(R"([{"host": "codex", "state": "not_installed"}, {"host": "claude", "state": "model_unavailable"}])") << QStringList();
        QTest::newRow("other apps never") << QByteArray(R"([{"host": "cursor"}, {"host": "t3code"}])") << QStringList();
    }

    void apps()
    {
        QFETCH(QByteArray, apps);
        QFETCH(QStringList, ready);
        const std::optional<HelperStatus> status = apps.isEmpty() ? std::nullopt : std::optional(appsStatus(apps));
        QCOMPARE(ProblemPlan::apps(status), ready);
    }

    void arguments_data()
    {
        QTest::addColumn<std::optional<QString>>("app");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("german");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no app, no note") << std::optional<QString>() << "" << false << QStringList{"report-problem", "--lang", "en"};
        // The note adds only the flag --note-stdin; its text travels on standard input and never
        // shows among the arguments.
        QTest::newRow("claude, German, note") << std::optional<QString>("claude") << " hi\n" << true
                                             << QStringList{"report-problem", "--lang", "de", "--app", "claude", "--note-stdin"};
        QTest::newRow("unknown app left out") << std::optional<QString>("cursor") << "x" << false
                                             << QStringList{"report-problem", "--lang", "en", "--note-stdin"};
        QTest::newRow("blank note") << std::optional<QString>("codex") << " \n\t " << false
                                    << QStringList{"report-problem", "--lang", "en", "--app", "codex"};
        // Text with leading dashes would be read as an option if it stood on the command line, so
        // the expected arguments hold only the flag.
        QTest::newRow("note like an option") << std::optional<QString>() << "--app evil" << false
                                             << QStringList{"report-problem", "--lang", "en", "--note-stdin"};
    }

    void arguments()
    {
        QFETCH(std::optional<QString>, app);
        QFETCH(QString, note);
        QFETCH(bool, german);
        QFETCH(QStringList, arguments);
        QCOMPARE(ProblemPlan::arguments(app, note, german), arguments);
    }

    void noteIsTrimmedAndCut()
    {
        // Trimming has to come before the cut. Cutting first would keep the two spaces and 598
        // letters, and trimming would then leave 598 instead of 600.
        QCOMPARE(ProblemPlan::note(QStringLiteral("  ") + QString(700, u'a') + QStringLiteral("\n")), QString(600, u'a'));
        // One family is a single visible character made of three emoji and two joiners, 8 UTF-16
        // units. The limit counts visible characters: 600 families are 4800 units, while a cut at
        // 600 units would keep only 75.
        const QString family = QStringLiteral("👨‍👩‍👧");
        QString many;
        for (int i = 0; i < 700; ++i)
            many += family;
        QCOMPARE(ProblemPlan::note(many), many.left(600 * family.size()));
        QCOMPARE(ProblemPlan::note(QStringLiteral(" \r\n ")), QString());
    }

    void notice_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("title"); // empty: no notice
        QTest::addColumn<QString>("body");
        QString answer;
        // Each pair of rounds adds 18 units but 17 characters, since "\r\n" counts once. After 30
        // rounds that is 270 units and 255 characters; the tail adds 300 - 270 + 15 = 45 letters,
        // which makes 300 characters in 315 units.
        for (int i = 0; i < 30; ++i)
            answer += (i % 2 ? QStringLiteral("abcdefgh\n") : QStringLiteral("abcdefg\r\n"));
        answer += QString(300 - answer.size() + 15, u'z'); // 300 characters; "\r\n" is one of them
        QByteArray done = "{\"state\": \"done\", \"app\": \"Codex\", \"answer\": \"" + answer.toUtf8().replace("\r", "\\r").replace("\n", "\\n") + "\"}";
        // Each line end turns into one space before the cut, "\r\n" first so that no lone "\r" is
        // left behind. The resulting 300 characters are then cut to 220.
        QString expected = answer;
        expected.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ');
        QTest::newRow("done, 300 characters with line ends") << done << "Codex checked the problem" << expected.left(220);
        QTest::newRow("done, lone CR") << QByteArray(R"({"state": "done", "app": "Claude Code", "answer": "a\rb"})")
                                       << "Claude Code checked the problem" << "a b";
        QTest::newRow("done, empty app") << QByteArray(R"({"state": "done", "app": ""})") << "Wendraloft checked the problem" << "";
        QTest::newRow("failed without reason") << QByteArray(R"({"state": "failed"})") << "Report a problem: not checked" << "";
        // Unlike an answer, a failure's reason keeps its line feed.
        QTest::newRow("failed keeps line feeds") << QByteArray(R"({"state": "failed", "reason": "a\nb"})")
                                                 << "Report a problem: not checked" << "a\nb";
        // A running, unknown or missing state still decodes as a record; it is the plan that
        // returns no notice for it.
        QTest::newRow("running") << QByteArray(R"({"state": "running"})") << "" << "";
        QTest::newRow("other state") << QByteArray(R"({"state": "weird", "answer": "x"})") << "" << "";
        QTest::newRow("no state") << QByteArray(R"({"answer": "x"})") << "" << "";
    }

    void notice()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, title);
        QFETCH(QString, body);
        const auto decoded = ProblemRecord::decode(record);
        QVERIFY(decoded);
        const auto notice = ProblemPlan::notice(*decoded);
        QCOMPARE(notice.has_value(), !title.isEmpty());
        if (!notice)
            return;
        QCOMPARE(notice->id, QStringLiteral("problem"));
        QCOMPARE(notice->title, title);
        QCOMPARE(notice->body, body);
        QVERIFY(!notice->body.contains(u'\r'));
        QCOMPARE(notice->action, Action::window(QStringLiteral("general")));
    }

    void reportFolder_data()
    {
        QTest::addColumn<std::optional<QString>>("folder");
        QTest::addColumn<bool>("accepted");
        const QString r = QStringLiteral("/home/u/.wendraloft/runner/reports");
        QTest::newRow("no folder") << std::optional<QString>() << false;
        QTest::newRow("relative") << std::optional<QString>("reports/x") << false;
        QTest::newRow("the directory itself") << std::optional(r) << false;
        QTest::newRow("the directory with a slash") << std::optional(r + "/") << false;
        QTest::newRow("a sub-folder") << std::optional(r + "/2026-03-02") << true;
        // The text begins with the directory, but once .. is resolved it names runner/x, so
        // comparing the raw text would accept it.
        QTest::newRow("out through ..") << std::optional(r + "/../x") << false;
        QTest::newRow("deeper out") << std::optional(r + "/a/../../etc") << false;
        // Shares the text up to reports but is another directory; a comparison needs the slash to
        // tell them apart.
        QTest::newRow("a sibling with the prefix") << std::optional(r + "-evil/a") << false;
    }

    void reportFolder()
    {
        QFETCH(std::optional<QString>, folder);
        QFETCH(bool, accepted);
        ProblemRecord record;
        record.folder = folder;
        const auto result = ProblemPlan::reportFolder(record, QStringLiteral("/home/u/.wendraloft/runner/reports/"));
        QCOMPARE(result.has_value(), accepted);
        if (accepted)
            QCOMPARE(*result, *folder);
        QVERIFY(!ProblemPlan::reportFolder(std::nullopt, QStringLiteral("/r")));
    }

    void recordFileLimit()
    {
        Fixture f;
        // The record is 17 bytes and is filled up with spaces, which JSON permits after the value.
        // Both files hold the same record, so size alone decides: 65535 bytes are read, 65536 are
        // refused.
        const QByteArray record = R"({"state": "done"})";
        TestSupport::writeFile(f.latest, record + QByteArray(65535 - record.size(), ' '));
        QVERIFY(ProblemRecord::read(f.latest));
        TestSupport::writeFile(f.latest, record + QByteArray(65536 - record.size(), ' '));
        QVERIFY(!ProblemRecord::read(f.latest));
    }

    // No run of its own: only a "running" record whose process lives.
    void runningFromTheRecord_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("alive"); // the injected liveness test: true stands for EPERM too
        QTest::addColumn<bool>("running");
        QTest::newRow("live pid") << QByteArray(R"({"state": "running", "pid": 4242})") << true << true;
        QTest::newRow("gone pid (ESRCH)") << QByteArray(R"({"state": "running", "pid": 4242})") << false << false;
        // The liveness test would say yes here, so the pid itself must be refused. For kill(), 0
        // and -1 address groups of processes and not one run.
        QTest::newRow("pid 0") << QByteArray(R"({"state": "running", "pid": 0})") << true << false;
        QTest::newRow("negative pid") << QByteArray(R"({"state": "running", "pid": -1})") << true << false;
        QTest::newRow("no pid") << QByteArray(R"({"state": "running"})") << true << false;
        QTest::newRow("done, live pid") << QByteArray(R"({"state": "done", "pid": 4242})") << true << false;
        QTest::newRow("no record") << QByteArray() << true << false;
    }

    void runningFromTheRecord()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, alive);
        QFETCH(bool, running);
        Fixture f;
        if (!record.isEmpty())
            TestSupport::writeFile(f.latest, record);
        f.alive = alive;
        QCOMPARE(f.reporter->running().has_value(), running);
    }

    void runningUsesTheRealLivenessTest()
    {
        Fixture f;
        Configuration configuration;
        configuration.statusURL = f.root + QStringLiteral("/runner/status.json");
        configuration.helperRoot = f.root;
        // No services are passed, so the built-in liveness test is used. The test's own pid is
        // certain to be alive. The record is written after the reporter is built, so running() has
        // to read it when asked.
        ProblemReporter reporter(configuration, f.notifications);
        TestSupport::writeFile(f.latest, QByteArray(R"({"state": "running", "pid": )") + QByteArray::number(::getpid()) + '}');
        QVERIFY(reporter.running());
    }

    // The whole run: question, arguments, the note on standard input, both changes, the notice.
    void run_data()
    {
        QTest::addColumn<QByteArray>("apps");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("input");
        const QString support = Endpoints::current().supportEmail;
        // Without a ready app the first button still starts a run; the call then has no --app.
        QTest::newRow("no status, check it") << QByteArray() << "en" << 0 << "" << QStringLiteral(
            "Neither Codex nor Claude Code is ready on this Mac right now. Wendraloft still writes a report "
            "without passwords or keys that you can look at or send to ") + support + "."
            << QStringList{"Check it", "Cancel"} << "report-problem|--lang|en" << QByteArray();
        // Button 1 picks claude although the text speaks of Codex, the first ready app. The region
        // in de-DE is dropped for --lang, and the note reaches the tool trimmed.
        QTest::newRow("both ready, second button, German") << bothReady << "de-DE" << 1 << "  Es hängt \n"
            << QStringLiteral("Codex sieht sich auf diesem Mac an, wie es Wendraloft geht: Zustand und Protokoll, ohne "
                              "Passwörter und Schlüssel. Danach sagt Codex dir in einfachen Worten, was los ist und was du "
                              "tun kannst. Der Chat erscheint in Codex. Nichts davon geht an Wendraloft.")
            << QStringList{"Prüfen lassen", "Mit Claude Code prüfen", "Abbrechen"}
            << "report-problem|--lang|de|--app|claude|--note-stdin" << QByteArray("Es hängt");
        // With one ready app there is no second choice: button 0 stands for claude, and Cancel
        // moves to index 1.
        QTest::newRow("claude only, check it") << claudeOnly << "en" << 0 << "x"
            << QStringLiteral("Claude Code looks at how Wendraloft is doing on this Mac: its state and log, without "
                              "passwords or keys. Then Claude Code tells you in plain words what is wrong and what you "
                              "can do. The chat shows in Claude Code. Nothing of it goes to Wendraloft.")
            << QStringList{"Check it", "Cancel"} << "report-problem|--lang|en|--app|claude|--note-stdin" << QByteArray("x");
        QTest::newRow("both ready, check it, blank note") << bothReady << "en" << 0 << " \n "
            << QString() << QStringList{"Check it", "Check with Claude Code", "Cancel"} << "report-problem|--lang|en|--app|codex"
            << QByteArray();
    }

    void run()
    {
        QFETCH(QByteArray, apps);
        QFETCH(QString, language);
        QFETCH(int, button);
        QFETCH(QString, note);
        QFETCH(QString, message);
        QFETCH(QStringList, buttons);
        QFETCH(QString, call);
        QFETCH(QByteArray, input);
        Language::setPreferredLanguagesOverride(QStringList{language});
        Fixture f;
        // The notice takes its app from this record and not from the button, so each row expects
        // Codex in the title, even those that ask claude. The line feed in the answer turns into a
        // space.
        f.steer(QStringLiteral("report.json"), R"({"state": "done", "app": "Codex", "answer": "All\nfine"})");
        f.alerts->answer = Alerts::InputAnswer{button, note};
        Snapshot snapshot;
        if (!apps.isEmpty())
            snapshot.status = appsStatus(apps);
        f.reporter->start(snapshot);

        QCOMPARE(f.alerts->inputs.size(), 1);
        const Alerts::InputAlert &question = f.alerts->inputs.first();
        QCOMPARE(question.buttons, buttons);
        if (!message.isEmpty())
            QCOMPARE(question.informativeText, message);
        QCOMPARE(question.field, Alerts::InputAlert::Field::line);
        QVERIFY(question.activate);
        // The tool's end arrives through the event loop, which QTRY_COMPARE keeps turning. The
        // tool is not told to sleep, so the first change is the one at its end, and what it left
        // behind can be compared from here on.
        QTRY_COMPARE(f.changes, 1);
        QCOMPARE(f.calls(), QStringList{call});
        QCOMPARE(f.stdinBytes(), input);
        QCOMPARE(f.notices(), QStringList{noticeLine(language == u"en" ? QStringLiteral("Codex checked the problem")
                                                                       : QStringLiteral("Codex hat das Problem geprüft"),
                                                     QStringLiteral("All fine"))});
        QVERIFY(!f.reporter->running());
    }

    void cancelledStartsNothing_data()
    {
        QTest::addColumn<QByteArray>("apps");
        QTest::addColumn<int>("button");
        // Cancel is the last button, so its index depends on how many apps are ready: 1 with one
        // app, 2 with both.
        QTest::newRow("cancel of two buttons") << claudeOnly << 1;
        QTest::newRow("cancel of three") << bothReady << 2;
        QTest::newRow("closed") << bothReady << -1;
    }

    void cancelledStartsNothing()
    {
        QFETCH(QByteArray, apps);
        QFETCH(int, button);
        Fixture f;
        f.alerts->answer = Alerts::InputAnswer{button, QStringLiteral("note")};
        Snapshot snapshot;
        snapshot.status = appsStatus(apps);
        f.reporter->start(snapshot);
        // Gives a tool started by mistake 50 ms to leave a call behind; without the wait the empty
        // list would prove little.
        QTest::qWait(50);
        QCOMPARE(f.calls(), QStringList());
        QVERIFY(!f.reporter->running());
    }

    // While the tool runs the run is in progress, whatever an older record says; a change comes
    // about a second after the start and again at the end. A second start does nothing.
    void runInProgress()
    {
        Fixture f;
        TestSupport::writeFile(f.latest, R"({"state": "done", "app": "Claude Code", "answer": "old"})");
        // Longer than the second after which the first change comes, so that change falls inside
        // the run: about 1.0 s, then the end at 1.5 s.
        f.steer(QStringLiteral("report.sleep"), "1.5");
        f.steer(QStringLiteral("report.json"), R"({"state": "failed", "reason": "no log"})");
        f.alerts->answer = Alerts::InputAnswer{0, QString()};
        QElapsedTimer clock;
        clock.start();
        f.reporter->start(Snapshot{});
        // The script copies its record at once; before that the old one stands for the run.
        const auto during = f.reporter->running();
        QVERIFY(during);
        QVERIFY(during->state == QStringLiteral("done") || during->state == QStringLiteral("failed"));
        f.reporter->start(Snapshot{});
        QCOMPARE(f.alerts->inputs.size(), 1);
        QTRY_COMPARE(f.changes, 1);
        QVERIFY(clock.elapsed() >= 950);
        QVERIFY(f.reporter->running());
        QTRY_COMPARE_WITH_TIMEOUT(f.changes, 2, 5000);
        QVERIFY(clock.elapsed() >= 1400);
        QCOMPARE(f.notices(), QStringList{noticeLine(QStringLiteral("Report a problem: not checked"), QStringLiteral("no log"))});
        QVERIFY(!f.reporter->running());
        QCOMPARE(f.calls().size(), 1);
    }

    void ownRunWithoutRecordIsBare()
    {
        Fixture f;
        // No report.json is given and no older record exists, so running() has nothing to read and
        // must make its record from the run itself.
        f.steer(QStringLiteral("report.sleep"), "0.5");
        f.alerts->answer = Alerts::InputAnswer{0, QString()};
        f.reporter->start(Snapshot{});
        // Only the state is set, with no pid and no app. The menu title below still names Codex
        // when the record names no app.
        ProblemRecord bare;
        bare.state = QStringLiteral("running");
        QCOMPARE(f.reporter->running(), std::optional(bare));
        QCOMPARE(ProblemPlan::menuEntry(f.reporter->running()).title, QStringLiteral("Codex is checking the problem …"));
        // Both changes come although the run lasts half a second: one at its end, one at the
        // second after the start. Waiting for both leaves time for a late notice to show up.
        QTRY_COMPARE(f.changes, 2);
        QCOMPARE(f.notices(), QStringList());
    }

    // A tool that ends without a new record does not tell the last run's result again.
    void staleRecordGivesNoNotice()
    {
        Fixture f;
        // Taken alone this record would give a notice, as it is done and has an answer. The tool
        // leaves it untouched, so the reporter must tell it from a result of this run.
        TestSupport::writeFile(f.latest, R"({"state": "done", "app": "Codex", "answer": "old"})");
        f.steer(QStringLiteral("report.status"), "1");
        f.alerts->answer = Alerts::InputAnswer{0, QString()};
        f.reporter->start(Snapshot{});
        QTRY_COMPARE(f.changes, 2);
        QCOMPARE(f.notices(), QStringList());
    }

    void missingToolIsNotSetUp()
    {
        Fixture f(false);
        f.alerts->answer = Alerts::InputAnswer{0, QString()};
        f.reporter->start(Snapshot{});
        QCOMPARE(f.alerts->shown.size(), 1);
        QCOMPARE(f.alerts->shown.first().informativeText,
                 QStringLiteral("The action could not be completed: Wendraloft is not set up on this Mac yet."));
        // Waits past the second after which a started run reports its first change, so a timer
        // left over from the failed start would be caught.
        QTest::qWait(1100);
        QCOMPARE(f.changes, 0);
        QVERIFY(!f.reporter->running());
    }

    void toolNotExecutableIsNotSetUp()
    {
        Fixture f;
        // The file is there but lacks the execute bit, so a check for its existence alone would
        // not lead to the alert.
        QFile::setPermissions(f.bin + QStringLiteral("/wendraloft"), QFile::ReadOwner | QFile::WriteOwner);
        f.alerts->answer = Alerts::InputAnswer{0, QString()};
        f.reporter->start(Snapshot{});
        QCOMPARE(f.alerts->shown.size(), 1);
        QCOMPARE(f.calls(), QStringList());
    }

    // A click on the menu row or a notification while the question is open asks nothing more.
    void secondStartDuringTheQuestion()
    {
        Fixture f;
        f.alerts->answer = Alerts::InputAnswer{0, QString()};
        // Calls start() from inside runInput(). If the reporter took it, the nested question would
        // run this callback again, and so on without end, so the reporter must count as busy
        // before it asks.
        f.alerts->whileOpen = [&f] { f.reporter->start(Snapshot{}); };
        f.reporter->start(Snapshot{});
        QCOMPARE(f.alerts->inputs.size(), 1);
        QTRY_COMPARE(f.changes, 1);
        QCOMPARE(f.calls().size(), 1);
    }
};

WENDRALOFT_TEST_MAIN(TestProblemReporter)
#include "tst_problem_reporter.moc"
