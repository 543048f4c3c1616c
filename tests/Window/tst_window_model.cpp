// The window model against the fake helper tool: both listings, the schedule commands, the switches,
// the report reveal, and one coalesced change per burst of writes.
#include "Menu/Notifications.h"
#include "Platform/Alerts.h"
#include "Platform/Clipboard.h"
#include "Platform/Defaults.h"
#include "Platform/FileReveal.h"
#include "Runtime/ActionRunner.h"
#include "Runtime/Endpoints.h"
#include "Window/WindowModel.h"

#include "../common/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QThreadPool>
#include <csignal>

namespace {

// Keeps each alert instead of showing it and answers at once. The fixture hands the same object to
// the runner and the model, so `shown` holds the alerts of both in the order they came.
class ScriptedAlerts final : public Alerts {
public:
    QList<Alert> shown;
    QList<int> answers;
    int run(const Alert &alert) override
    {
        shown << alert;
        // The number is the index of the pressed button. With nothing queued it is 0, the first
        // one, so a removal goes ahead; queueing 1 presses “Cancel”.
        return answers.isEmpty() ? 0 : answers.takeFirst();
    }
    InputAnswer runInput(const InputAlert &) override { return {}; }
};

class RecordingClipboard final : public Clipboard {
public:
    QStringList texts;
    void setText(const QString &text) override { texts << text; }
};

class RecordingReveal final : public FileReveal {
public:
    // One entry per call, as "file|folder", so a single comparison covers both arguments.
    QStringList revealed;
    void reveal(const QString &file, const QString &folder) override { revealed << file + u'|' + folder; }
};

// Builds a listing with numbered ids: answer("tasks", "task_id", 2) gives
// {"tasks":[{"task_id":"id-0"},{"task_id":"id-1"}]}. The numbers let a test see which end of a
// long list was cut.
QByteArray answer(const char *key, const char *idKey, int count)
{
    QJsonArray items;
    for (int i = 0; i < count; ++i)
        items.append(QJsonObject{{QLatin1String(idKey), QStringLiteral("id-%1").arg(i)}});
    return QJsonDocument(QJsonObject{{QLatin1String(key), items}}).toJson(QJsonDocument::Compact);
}

Schedule scheduleWith(const QString &id, std::optional<QString> name = std::nullopt)
{
    Schedule s;
    s.schedule_id = id;
    s.name = std::move(name);
    return s;
}

// The order of the members matters. The paths are computed from `dir`, the runner's callback
// appends to `output`, and the model holds on to the runner it is given, so `model` must come
// after `actions` and is destroyed before it.
struct Fixture {
    QTemporaryDir dir{TestSupport::scratchRoot() + QStringLiteral("/window-XXXXXX")};
    QString root = dir.path();
    QString bin = root + QStringLiteral("/bin");
    QString reports = root + QStringLiteral("/runner/reports");
    QStringList output;
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::shared_ptr<RecordingReveal> reveal = std::make_shared<RecordingReveal>();
    std::shared_ptr<Defaults> defaults = std::make_shared<SettingsDefaults>(root + QStringLiteral("/defaults.ini"));
    std::unique_ptr<ActionRunner> actions;
    std::unique_ptr<WindowModel> model;

    // `dryRun` goes to the runner and the model alike. Without `installTool` the model still gets
    // the tool's path, but nothing is there to start.
    explicit Fixture(bool dryRun = false, bool installTool = true)
    {
        if (installTool)
            TestSupport::installFakeHelper(root);
        // Only the alerts are replaced; the runner's other services stay the standard ones.
        ActionRunner::Services services = ActionRunner::Services::standard();
        services.alerts = alerts;
        actions = std::make_unique<ActionRunner>(dryRun, [this](const QString &line) { output << line; }, services);
        WindowModel::Services modelServices;
        modelServices.alerts = alerts;
        modelServices.clipboard = clipboard;
        modelServices.reveal = reveal;
        modelServices.defaults = defaults;
        modelServices.clock = [] { return QDateTime::currentDateTimeUtc(); };
        model = std::make_unique<WindowModel>(Snapshot{}, QStringLiteral("tasks"), *actions,
                                              bin + QStringLiteral("/wendraloft"), dryRun, modelServices);
        // Set after construction because it is an optional member of the model, not one of its
        // services; problemRecordIsNotKept clears it again.
        model->reportsURL = reports;
    }

    // Puts a file beside the fake tool to set how it behaves for one verb: "tasks.json" is the
    // answer, "tasks.status" the exit code, "schedules.sleep" a delay. It has to be written before
    // the call that should see it.
    void steer(const QString &name, const QByteArray &bytes) { TestSupport::writeFile(bin + u'/' + name, bytes); }
    QStringList calls() const { return TestSupport::fakeHelperCalls(root); }
    int ended(const QString &verb) const
    {
        // Listings ended: their answer copy is gone and their call is logged.
        return int(calls().filter(verb).size());
    }
    // Waits until every started child has ended and its answer (if any) is applied.
    void settle()
    {
        // The loop runs at least six rounds, about 150 ms, because a child that has only just
        // started has no answer file yet and would look finished. It gives up after 40 rounds,
        // about a second, without failing the test. Each round turns the event loop, drains the
        // thread pool and then delivers what the pool posted.
        for (int round = 0; round < 40; ++round) {
            QTest::qWait(25);
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
            if (QDir(bin).entryList({QStringLiteral("*.answer")}).isEmpty() && round > 4)
                break;
        }
        // The answer file can vanish before the model has handled the end of the child, so one
        // more turn lets that last result arrive.
        QTest::qWait(50);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". Each test builds its own Fixture, so no file or model state carries over.
class TestWindowModel : public QObject {
    Q_OBJECT

private slots:
    void historyKeepsTheFirst100()
    {
        Fixture f;
        f.steer(QStringLiteral("tasks.json"), answer("tasks", "task_id", 150));
        f.model->loadHistory();
        // The list is cut at its end: of id-0 to id-149, id-0 to id-99 remain.
        QTRY_COMPARE(f.model->history().size(), 100);
        QCOMPARE(f.model->history().first().task_id, QStringLiteral("id-0"));
        QCOMPARE(f.model->history().last().task_id, QStringLiteral("id-99"));
        // The call log has one line per start, the arguments joined by '|'. Reading the list above
        // started nothing more.
        QCOMPARE(f.calls(), QStringList{"tasks|--json"});
        // An empty list empties it.
        f.steer(QStringLiteral("tasks.json"), R"({"tasks": []})");
        f.model->loadHistory();
        QTRY_COMPARE(f.model->history().size(), 0);
    }

    void schedulesFromNoneToAList()
    {
        Fixture f;
        // No value means not listed yet, which is different from a listing that came back empty.
        QCOMPARE(f.model->schedules(), std::nullopt);
        f.steer(QStringLiteral("schedules.json"), R"({"schedules": []})");
        f.model->loadSchedules();
        QTRY_VERIFY(f.model->schedules().has_value());
        QCOMPARE(f.model->schedules()->size(), 0);
        f.steer(QStringLiteral("schedules.json"), answer("schedules", "schedule_id", 60));
        f.model->loadSchedules();
        // Schedules have their own, lower bound: 50 of the 60 are kept.
        QTRY_COMPARE(f.model->schedules()->size(), 50);
    }

    // Every bad answer leaves the list as it was, silently.
    void badListingsChangeNothing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = answer("tasks", "task_id", 3);
        // One bad entry rejects the whole answer; the valid task "a" is not taken over either.
        QTest::newRow("a task without id") << "tasks.json" << QByteArray(R"({"tasks": [{"task_id": "a"}, {"title": "b"}]})");
        QTest::newRow("no tasks key") << "tasks.json" << QByteArray(R"({"items": []})");
        // The number 1 is not accepted in place of a JSON boolean.
        QTest::newRow("paused as 1") << "schedules.json" << QByteArray(R"({"schedules": [{"schedule_id": "a", "paused": 1}]})");
        QTest::newRow("exit 1 with a good answer") << "tasks.status" << QByteArray("1");
        QTest::newRow("killed") << "tasks.kill" << QByteArray();
        // The test body recognises this row by its tag, so the text has to stay the same in both
        // places.
        QTest::newRow("more than 16 MiB") << "tasks.json" << QByteArray(); // written below
    }

    // Both lists start with known values and both listings run, but only the list that the row
    // spoils is compared. The other may change properly: in the "paused as 1" row the history
    // receives three good tasks.
    void badListingsChangeNothing()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        Fixture f;
        WindowTask kept;
        kept.task_id = QStringLiteral("kept");
        f.model->setHistory({kept});
        f.model->setSchedules(QList<Schedule>{scheduleWith(QStringLiteral("s"))});
        // Written before the row's own file. The status and kill rows keep this good answer, so
        // only the way the tool ended can reject it; the tasks.json rows overwrite it.
        f.steer(QStringLiteral("tasks.json"), answer("tasks", "task_id", 3));
        if (QByteArray(QTest::currentDataTag()) == "more than 16 MiB") {
            QByteArray big = "{\"tasks\": [{\"task_id\": \"a\", \"line\": \"";
            // The text is well-formed and its task has an id, so with 17 MiB against a bound of 16
            // only the size can make it fail.
            big += QByteArray(17 * 1024 * 1024, 'x');
            big += "\"}]}";
            f.steer(file, big);
        } else {
            f.steer(file, bytes);
        }
        f.model->loadHistory();
        f.model->loadSchedules();
        // Both tools must have been started before settling; otherwise the unchanged lists could
        // be compared before any answer was given.
        QTRY_COMPARE(f.calls().size(), 2);
        f.settle();
        if (file.startsWith(u"tasks"))
            QCOMPARE(f.model->history(), QList<WindowTask>{kept});
        else
            QCOMPARE(*f.model->schedules(), QList<Schedule>{scheduleWith(QStringLiteral("s"))});
    }

    // A tool that writes without end: the listing fails soon after passing the bound, the tool
    // with what it started is ended, and the list keeps its value.
    void endlessListingIsEnded()
    {
        Fixture f;
        WindowTask kept;
        kept.task_id = QStringLiteral("kept");
        f.model->setHistory({kept});
        const QString pidFile = f.bin + QStringLiteral("/endless.pid");
        // The shell writes its own process id and then waits for the pipeline. The output comes
        // from its children, so ending the shell alone would leave `yes` and `cat` behind.
        TestSupport::writeFile(f.bin + QStringLiteral("/wendraloft"),
                               "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/endless.pid\"\nyes | cat\n");
        QElapsedTimer clock;
        clock.start();
        f.model->loadHistory();
        // The redirection creates the file before `echo` fills it, so the wait is for content and
        // not for existence. An empty file would also read as process id 0 below.
        QVERIFY(TestSupport::waitInLoop([&] { return QFileInfo(pidFile).size() > 0; }, 3000));
        const pid_t tool = TestSupport::contentsOf(pidFile).trimmed().toInt();
        // Ends the whole process group even when a check returns early. `tool` must not be 0 here,
        // since kill would then signal the test's own group.
        const auto cleanUp = qScopeGuard([tool] { ::kill(-tool, SIGKILL); });
        // A real loop, which wakes as soon as output waits; QTest's waits sleep between turns.
        QVERIFY(TestSupport::waitInLoop(
            [tool] { return !TestSupport::processRuns(tool) && TestSupport::liveProcessesInGroup(tool).isEmpty(); },
            3000));
        // This is the actual time limit, counted from before the listing started. The 3000 ms
        // above only keep a failing test from hanging.
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        f.settle();
        QCOMPARE(f.model->history(), QList<WindowTask>{kept});
    }

    void noListingInDryRunOrWithoutTool_data()
    {
        QTest::addColumn<bool>("dryRun");
        QTest::addColumn<bool>("tool");
        QTest::addColumn<bool>("executable");
        // `executable` only has an effect where `tool` is true, so its value in the "no tool" row
        // does not matter.
        QTest::newRow("dry run") << true << true << true;
        QTest::newRow("no tool") << false << false << true;
        QTest::newRow("tool not executable") << false << true << false;
    }

    void noListingInDryRunOrWithoutTool()
    {
        QFETCH(bool, dryRun);
        QFETCH(bool, tool);
        QFETCH(bool, executable);
        Fixture f(dryRun, tool);
        if (tool && !executable)
            QFile::setPermissions(f.bin + QStringLiteral("/wendraloft"), QFile::ReadOwner | QFile::WriteOwner);
        f.model->loadHistory();
        f.model->loadSchedules();
        f.settle();
        QCOMPARE(f.calls(), QStringList());
        // A listing that was never started must not pass for an empty one.
        QCOMPARE(f.model->schedules(), std::nullopt);
    }

    // A slow listing started first must not undo a newer answer (a removed schedule would come back).
    void olderAnswerArrivingLateIsDropped()
    {
        Fixture f;
        f.steer(QStringLiteral("schedules.json"), answer("schedules", "schedule_id", 2));
        // Holds the first listing back by 0.6 s, so the second, which does not sleep, overtakes
        // it.
        f.steer(QStringLiteral("schedules.sleep"), "0.6");
        f.model->loadSchedules();
        QTRY_COMPARE(f.calls().size(), 1);
        // The answer copy shows that the first call has taken its two schedules. Rewriting
        // schedules.json any earlier could give both calls the same answer, and the test would
        // prove nothing.
        QTRY_VERIFY(!QDir(f.bin).entryList({QStringLiteral("*.answer")}).isEmpty());
        f.steer(QStringLiteral("schedules.json"), answer("schedules", "schedule_id", 1));
        f.steer(QStringLiteral("schedules.sleep"), "0");
        f.model->loadSchedules();
        QTRY_VERIFY(f.model->schedules().has_value());
        QCOMPARE(f.model->schedules()->size(), 1);
        // Lets the slow first tool finish. If its answer were applied, the size would go back to
        // 2.
        f.settle();
        QCOMPARE(f.model->schedules()->size(), 1);
    }

    void scheduleGuards_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("id");
        QTest::newRow("unknown verb") << "stop" << "abc-1";
        QTest::newRow("blank in id") << "pause" << "ab cd";
        QTest::newRow("empty id") << "remove" << "";
        // 'a' is a hexadecimal digit, so only the length can be the reason for refusing this id.
        QTest::newRow("65 characters") << "resume" << QString(65, u'a');
        QTest::newRow("not hexadecimal") << "pause" << "xyz";
    }

    // A refused command leaves no trace: no call, no alert, no printed line. For "remove" this
    // also means that the id is checked before the question is asked.
    void scheduleGuards()
    {
        QFETCH(QString, verb);
        QFETCH(QString, id);
        Fixture f;
        f.model->schedule(verb, scheduleWith(id));
        f.settle();
        QCOMPARE(f.calls(), QStringList());
        QCOMPARE(f.alerts->shown.size(), 0);
        QCOMPARE(f.output, QStringList());
    }

    void removalAsksFirst_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<QString>("question");
        // The markup characters have to appear in the question exactly as they are in the name.
        QTest::newRow("named") << std::optional<QString>("Mail <b>") << "Remove “Mail <b>”?";
        QTest::newRow("no name") << std::optional<QString>() << "Remove “Schedules”?";
    }

    void removalAsksFirst()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(QString, question);
        Fixture f;
        QWidget window;
        f.model->window = &window;
        // Presses the second button, “Cancel”, so no command may follow.
        f.alerts->answers = {1};
        f.model->schedule(QStringLiteral("remove"), scheduleWith(QStringLiteral("abc-1"), name));
        QCOMPARE(f.alerts->shown.size(), 1);
        QCOMPARE(f.alerts->shown.first().parent, &window);
        QCOMPARE(f.alerts->shown.first().message, question);
        QCOMPARE(f.alerts->shown.first().informativeText,
                 QStringLiteral("The schedule then starts no more tasks. Earlier tasks stay in the list."));
        QCOMPARE(f.alerts->shown.first().buttons, (QStringList{"Remove", "Cancel"}));
        f.settle();
        QCOMPARE(f.calls(), QStringList());
    }

    void dryRunPrintsTheCommand()
    {
        Fixture f(true);
        f.model->schedule(QStringLiteral("remove"), scheduleWith(QStringLiteral("abc-1")));
        f.model->schedule(QStringLiteral("pause"), scheduleWith(QStringLiteral("abc-1")));
        // Two commands but one alert: a removal asks even in dry run, a pause does not. With no
        // answer queued the question gets 0, “Remove”, and so both commands are printed.
        QCOMPARE(f.alerts->shown.size(), 1);
        QCOMPARE(f.output, (QStringList{"DRY_RUN schedule remove abc-1", "DRY_RUN schedule pause abc-1"}));
        f.settle();
        QCOMPARE(f.calls(), QStringList());
    }

    // The command's end: a failure shows its reason, and the schedules are listed again either way.
    void scheduleCommandEnds_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("stderr");
        QTest::addColumn<QString>("failure"); // empty: no alert
        const QString prefix = QStringLiteral("The action could not be completed: ");
        // The exit code decides: text on stderr is ignored when the command succeeds.
        QTest::newRow("success") << QByteArray("0") << QByteArray("noise") << QString();
        QTest::newRow("empty stderr") << QByteArray("1") << QByteArray() << prefix + "Setup could not be completed. Please try again.";
        // The byte 0xFF cannot occur in UTF-8. The whole text is then replaced by the general
        // sentence, not shown in part.
        QTest::newRow("invalid UTF-8") << QByteArray("1") << QByteArray("bad \xff byte") << prefix + "Setup could not be completed. Please try again.";
        // The surrounding blanks and newlines are trimmed first, then the 500 characters are cut
        // to 300.
        QTest::newRow("500 characters") << QByteArray("2") << "  \n" + QByteArray(500, 'e') + "\n" << prefix + QString(300, u'e');
    }

    void scheduleCommandEnds()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, stderr);
        QFETCH(QString, failure);
        Fixture f;
        QWidget window;
        f.model->window = &window;
        f.steer(QStringLiteral("schedule.status"), status);
        f.steer(QStringLiteral("schedule.stderr"), stderr);
        f.steer(QStringLiteral("schedules.json"), R"({"schedules": []})");
        f.model->schedule(QStringLiteral("pause"), scheduleWith(QStringLiteral("abc-1")));
        // The exact list also fixes the order: the command first, the new listing after it.
        QTRY_COMPARE(f.calls(), (QStringList{"schedule|pause|abc-1", "schedules|--json"}));
        QTRY_VERIFY(f.model->schedules().has_value());
        // Collects every alert, so a second one would fail the comparison as well as a missing
        // one.
        QStringList failures;
        for (const Alerts::Alert &alert : f.alerts->shown) {
            failures << alert.informativeText;
            QCOMPARE(alert.parent, &window);
        }
        QCOMPARE(failures, failure.isEmpty() ? QStringList() : QStringList{failure});
    }

    void scheduleCommandThatCannotStart()
    {
        Fixture f(false, false);
        f.model->schedule(QStringLiteral("resume"), scheduleWith(QStringLiteral("abc-1")));
        // Checked without turning the event loop: the alert is already there when schedule()
        // returns.
        QCOMPARE(f.alerts->shown.size(), 1);
        f.settle();
        QCOMPARE(f.model->schedules(), std::nullopt);
    }

    void switches()
    {
        Fixture f(true);
        QVERIFY(!f.model->muted());
        f.model->toggleMuted();
        QVERIFY(f.model->muted());
        // The switch is written through to the settings in dry run too.
        QVERIFY(f.defaults->boolValue(Notifications::mutedKey));
        f.model->toggleMuted();
        QVERIFY(!f.model->muted());

        f.model->copyDownloadLink();
        QCOMPARE(f.clipboard->texts, QStringList{Endpoints::current().site().toString()});
        QVERIFY(f.model->copied());

        f.model->toggleLogin();
        QCOMPARE(f.output, QStringList{QStringLiteral("DRY_RUN ") + Action::loginItem().description()});
        // Dry run only prints the action, so the login item still reads as off.
        QVERIFY(!f.model->loginItem());
    }

    void mutedStartsFromTheStore()
    {
        Fixture f;
        f.defaults->setValue(Notifications::mutedKey, true);
        // Lends only its runner. The model under test is built by hand after the value was stored,
        // since `f.model` was already constructed before that.
        Fixture g;
        WindowModel::Services services;
        services.defaults = f.defaults;
        WindowModel model(Snapshot{}, QStringLiteral("tasks"), *g.actions, g.bin, true, services);
        QVERIFY(model.muted());
    }

    // Only a report folder that stays inside the reports directory, with a plain report.md, is shown.
    void reveal_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("revealed");
        QTest::newRow("report folder") << "plain" << true;
        QTest::newRow("no report.md") << "no report" << false;
        QTest::newRow("report.md a link") << "report link" << false;
        QTest::newRow("folder a link out") << "folder link" << false;
        QTest::newRow("folder outside") << "outside" << false;
    }

    void reveal()
    {
        QFETCH(QString, layout);
        QFETCH(bool, revealed);
        Fixture f;
        const QString outside = f.root + QStringLiteral("/elsewhere");
        QDir().mkpath(outside);
        // A real report.md lies here, so where it is, not its absence, is the reason for refusing
        // it.
        TestSupport::writeFile(outside + QStringLiteral("/report.md"), "secret");
        QString folder = f.reports + QStringLiteral("/2026-03-02");
        if (layout == u"plain") {
            TestSupport::writeFile(folder + QStringLiteral("/report.md"), "# Report");
        } else if (layout == u"no report") {
            QDir().mkpath(folder);
        } else if (layout == u"report link") {
            QDir().mkpath(folder);
            QFile::link(outside + QStringLiteral("/report.md"), folder + QStringLiteral("/report.md"));
        } else if (layout == u"folder link") {
            QDir().mkpath(f.reports);
            // The path reads as a folder inside the reports directory but resolves to `outside`,
            // so comparing the path's text alone would let it through.
            QFile::link(outside, folder);
        } else {
            folder = outside;
        }
        // Written last, because the branches above may have changed which folder the record names.
        TestSupport::writeFile(f.reports + QStringLiteral("/latest.json"),
                               "{\"state\": \"done\", \"folder\": \"" + folder.toUtf8() + "\"}");
        f.model->loadProblem();
        // The record loads in each layout, so a refusal comes from showProblemReport() and not
        // from reading the record.
        QVERIFY(f.model->problem());
        f.model->showProblemReport();
        QCOMPARE(f.reveal->revealed.size(), revealed ? 1 : 0);
        if (revealed)
            QCOMPARE(f.reveal->revealed.first(), folder + QStringLiteral("/report.md|") + folder);
    }

    void problemRecordIsNotKept()
    {
        Fixture f;
        TestSupport::writeFile(f.reports + QStringLiteral("/latest.json"), R"({"state": "done"})");
        f.model->loadProblem();
        QVERIFY(f.model->problem());
        // A state of the wrong type clears the problem loaded before; the older one is not kept.
        TestSupport::writeFile(f.reports + QStringLiteral("/latest.json"), R"({"state": 1})");
        f.model->loadProblem();
        QVERIFY(!f.model->problem());
        // A good record is put back first, so that only the missing directory can explain the
        // empty result.
        TestSupport::writeFile(f.reports + QStringLiteral("/latest.json"), R"({"state": "done"})");
        f.model->reportsURL.reset();
        f.model->loadProblem();
        QVERIFY(!f.model->problem());
    }

    void writesPublishOnceQueued()
    {
        Fixture f(true);
        QSignalSpy changed(f.model.get(), &WindowModel::changed);
        f.model->setSnapshot(Snapshot{});
        f.model->setPlace(QStringLiteral("general"));
        f.model->setCopied(false);
        f.model->setUpdateLine(QStringLiteral("2 of 3"));
        // Nothing is emitted during the setters themselves; the signal waits for the event loop.
        QCOMPARE(changed.size(), 0);
        QTRY_COMPARE(changed.size(), 1);
        // Leaves time for a surplus second signal to show up.
        QTest::qWait(20);
        QCOMPARE(changed.size(), 1);
        // A write after the signal has gone out starts a new burst with a signal of its own.
        f.model->setProblem(std::nullopt);
        QTRY_COMPARE(changed.size(), 2);
    }
};

// The include below is needed because the Q_OBJECT class is declared in a .cpp file; its generated
// code would otherwise not be compiled in.
WENDRALOFT_TEST_MAIN(TestWindowModel)
#include "tst_window_model.moc"
