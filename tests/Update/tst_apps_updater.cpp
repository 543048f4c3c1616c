// The update of all AI apps: when a run counts as going, how a run is started, and how its end is
// reported, with the helper answered by fakes and by a small stand-in tool.
#include "TestSupport.h"

#include "Runtime/Configuration.h"
#include "Support/Iso8601.h"
#include "Update/AppsUpdater.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <memory>

namespace {

// The clock the fakes hand out. Times in the progress files are chosen around it, so results do
// not depend on the day the tests run.
const QDateTime fixedNow = QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC);

// One call of the injected executor, held until the test completes it.
struct Call {
    HelperCommand command;
    double timeout = 0;
    // Calling this plays the end of the run. Until then the updater believes its tool is still
    // working.
    HelperCommandRunner::Completion completion;
};

// What the updater's callbacks saw, in order.
struct Seen {
    // Entries read "change running", "change idle" or "finished title | body", so one list
    // comparison checks both the order and the content of the callbacks.
    QStringList events;
    QStringList outputLines;
};

// Holds what an updater is given: paths in a temporary directory, a clock, and an executor that
// records calls instead of starting anything. The callbacks handed out capture this object, so a
// harness has to outlive its updaters; the tests declare it first.
class Harness {
public:
    explicit Harness(bool dryRun = false)
    {
        configuration.statusURL = dir.filePath(QStringLiteral("runner/status.json"));
        configuration.heartbeatURL = dir.filePath(QStringLiteral("runner/menubar.json"));
        configuration.helperRoot = dir.filePath(QStringLiteral("home"));
        configuration.dryRun = dryRun;
        QDir().mkpath(dir.filePath(QStringLiteral("runner")));
    }

    // By default each process id counts as alive, which leaves the decision about a run to the
    // content of the progress file.
    std::unique_ptr<AppsUpdater> make(StatusReader::Alive alive = [](qint32) { return true; })
    {
        auto updater = std::make_unique<AppsUpdater>(
            configuration,
            [this](const HelperCommand &command, double timeout, HelperCommandRunner::Completion completion) {
                // Nothing is started here. The call is kept with its completion, and the test
                // decides when, or whether, the run ends.
                calls.append(Call{command, timeout, std::move(completion)});
            },
            [this](const QString &line) { seen.outputLines << line; }, std::move(alive), [this] { return now; });
        // The clock is read through the harness at each call, so a test can move harness.now after
        // the updater has been built.
        watch(*updater);
        return updater;
    }

    // Separate from make() so that an updater built with the real command runner can be observed
    // in the same way.
    void watch(AppsUpdater &updater)
    {
        AppsUpdater *raw = &updater;
        updater.onChange = [this, raw] {
            // The flag is read at the moment of the callback, so the recorded word shows that the
            // updater changed its state before it announced the change.
            seen.events << (raw->running ? QStringLiteral("change running") : QStringLiteral("change idle"));
        };
        updater.onFinished = [this](const QString &title, const QString &body) {
            seen.events << QStringLiteral("finished ") + title + QStringLiteral(" | ") + body;
        };
    }

    QString progressPath() const { return dir.filePath(QStringLiteral("runner/update-all.json")); }
    void writeProgress(const QByteArray &json) const { TestSupport::writeFile(progressPath(), json); }

    QTemporaryDir dir;
    Configuration configuration;
    QDateTime now = fixedNow;
    QList<Call> calls;
    Seen seen;
};

// With the defaults this describes a run in progress: a positive id and an end one hour after
// fixedNow. Tests change one of the two to see the run stop counting.
QByteArray activeProgress(qint32 pid = 4242, const QString &until = QStringLiteral("2030-01-01T01:00:00Z"))
{
    return QStringLiteral(R"({"schemaVersion": 1, "phase": "updating", "pid": %1, "until": "%2"})")
        .arg(pid)
        .arg(until)
        .toUtf8();
}

} // namespace

// The tests reach busy() in two ways, directly and through start(), which has to refuse while a
// run is going. What happens at the end of a run is tested by completing the recorded call by
// hand, and once more with a real process.
class TestAppsUpdater : public QObject {
    Q_OBJECT

private slots:
    // The "alive" column is the answer of the fake liveness test, not a property of the process id
    // in the file.
    void busyFromTheProgressFile_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("alive");
        QTest::addColumn<bool>("busy");
        // One second after fixedNow is enough to lie ahead, so rows built with it fail or pass on
        // their other fields.
        const QByteArray future = R"("until": "2030-01-01T00:00:01Z")";
        const auto with = [&](const char *fields) {
            return QByteArray("{") + fields + ", " + future + "}";
        };
        QTest::newRow("updating, live pid, future end")
            << with(R"("schemaVersion": 1, "phase": "updating", "pid": 4242)") << true << true;
        QTest::newRow("waiting") << with(R"("schemaVersion": 1, "phase": "waiting", "pid": 4242)") << true << true;
        QTest::newRow("checking") << with(R"("schemaVersion": 1, "phase": "checking", "pid": 4242)") << true
                                  << true;
        QTest::newRow("schema 2") << with(R"("schemaVersion": 2, "phase": "updating", "pid": 4242)") << true
                                  << false;
        QTest::newRow("done") << with(R"("schemaVersion": 1, "phase": "done", "pid": 4242)") << true << false;
        QTest::newRow("busy phase") << with(R"("schemaVersion": 1, "phase": "busy", "pid": 4242)") << true
                                    << false;
        QTest::newRow("no phase") << with(R"("schemaVersion": 1, "pid": 4242)") << true << false;
        QTest::newRow("pid 0") << with(R"("schemaVersion": 1, "phase": "updating", "pid": 0)") << true << false;
        QTest::newRow("negative pid") << with(R"("schemaVersion": 1, "phase": "updating", "pid": -1)") << true
                                      << false;
        QTest::newRow("no pid") << with(R"("schemaVersion": 1, "phase": "updating")") << true << false;
        QTest::newRow("process ended") << with(R"("schemaVersion": 1, "phase": "updating", "pid": 4242)") << false
                                       << false;
        QTest::newRow("no until") << QByteArray(R"({"schemaVersion": 1, "phase": "updating", "pid": 4242})") << true
                                  << false;
        QTest::newRow("until past") << activeProgress(4242, QStringLiteral("2029-12-31T23:59:59Z")) << true << false;
        // The end has to lie strictly after now; at the same instant the run is already over.
        QTest::newRow("until equal to now") << activeProgress(4242, QStringLiteral("2030-01-01T00:00:00Z")) << true
                                            << false;
        // A quarter of a second ahead still counts. If the fraction were dropped, this would equal
        // now and give false, as in the row before.
        QTest::newRow("until with fraction") << activeProgress(4242, QStringLiteral("2030-01-01T00:00:00.250Z"))
                                             << true << true;
        // 00:30 at +01:00 is 23:30 UTC on the day before, so it is past although its digits look
        // later than midnight.
        QTest::newRow("until in another zone, past")
            << activeProgress(4242, QStringLiteral("2030-01-01T00:30:00+01:00")) << true << false;
        // Read as UTC this would be an hour ahead, but a time without a zone is not accepted as an
        // end.
        QTest::newRow("until without a zone") << activeProgress(4242, QStringLiteral("2030-01-01T01:00:00")) << true
                                              << false;
        QTest::newRow("until not a date") << activeProgress(4242, QStringLiteral("soon")) << true << false;
        QTest::newRow("undecodable") << QByteArray(R"({"schemaVersion": 1, "phase": "updating", "waitingFor": "x"})")
                                     << true << false;
        // Empty bytes tell the test to write no file at all, which differs from writing an empty
        // one.
        QTest::newRow("no file") << QByteArray() << true << false;
    }

    void busyFromTheProgressFile()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, alive);
        QFETCH(bool, busy);
        Harness harness;
        if (!json.isEmpty())
            harness.writeProgress(json);
        // Records the ids that get as far as the liveness test, so the check below can also see a
        // call that did not change the result.
        QList<qint32> asked;
        const auto updater = harness.make([&](qint32 pid) {
            asked << pid;
            return alive;
        });
        QCOMPARE(updater->busy(), busy);
        // Zero and negative ids address process groups: they never reach the liveness test.
        for (const qint32 pid : asked)
            QVERIFY(pid > 0);
    }

    void busyReachesTheRealLivenessTest()
    {
        Harness harness;
        // Built without a liveness test and a clock, so the updater's own defaults apply. That is
        // why the ends below lie in 2999: they are compared with the real time.
        AppsUpdater updater(harness.configuration, [](const HelperCommand &, double, auto) {}, [](const QString &) {});
        harness.writeProgress(activeProgress(static_cast<qint32>(QCoreApplication::applicationPid()),
                                             QStringLiteral("2999-01-01T00:00:00Z")));
        QVERIFY(updater.busy());

        QProcess ended;
        ended.start(QStringLiteral("/bin/true"), {});
        QVERIFY(ended.waitForStarted(5000));
        // The id must be read while QProcess still holds it, since it is reset to 0 once the
        // process has finished. Waiting for the end also collects the process, so no zombie keeps
        // the id in use.
        const auto endedPid = static_cast<qint32>(ended.processId());
        QVERIFY(ended.waitForFinished(5000));
        harness.writeProgress(activeProgress(endedPid, QStringLiteral("2999-01-01T00:00:00Z")));
        QVERIFY(!updater.busy());
    }

    void aProgressFileOverOneMebibyteCountsAsNone()
    {
        Harness harness;
        const auto updater = harness.make();
        QByteArray json = activeProgress();
        const qint64 limit = AppsUpdater::progressLimit;
        QCOMPARE(limit, 1024 * 1024);
        // Spaces after the closing brace are valid JSON, so the padded file still decodes and its
        // size is all that can decide. At exactly 1048576 bytes it is read; with one space more it
        // is treated as absent.
        json.append(QByteArray(limit - json.size(), ' '));
        harness.writeProgress(json);
        QVERIFY(updater->readProgress());
        QVERIFY(updater->busy());

        harness.writeProgress(json + ' ');
        QVERIFY(!updater->readProgress());
        QVERIFY(!updater->busy());
    }

    void ownRunIsBusyWithoutAFile()
    {
        Harness harness;
        const auto updater = harness.make();
        // The recorded call is never completed, so the run stays open and the updater must know it
        // from its own flag.
        updater->start();
        QVERIFY(!QFile::exists(harness.progressPath()));
        QVERIFY(updater->running);
        QVERIFY(updater->busy());
    }

    void startRunsTheToolOnceWithTheWholeEnvironment()
    {
        Harness harness;
        const auto updater = harness.make();
        updater->start();
        QCOMPARE(harness.calls.size(), 1);
        const Call &call = harness.calls.first();
        QCOMPARE(call.command.executable, harness.dir.filePath(QStringLiteral("home/bin/wendraloft")));
        QCOMPARE(call.command.arguments, QStringList{QStringLiteral("update-all")});
        // The expected value is taken from the environment of the test process itself, so a
        // variable dropped or added on the way would show.
        QCOMPARE(call.command.environment, Configuration::environmentOf(QProcessEnvironment::systemEnvironment()));
        QCOMPARE(call.timeout, 5700.0);
        // One change and no "finished" entry, because the call has not been completed yet.
        QCOMPARE(harness.seen.events, QStringList{QStringLiteral("change running")});
        QCOMPARE(harness.seen.outputLines, QStringList{});
    }

    void startDoesNothingWhileBusy()
    {
        Harness harness;
        const auto updater = harness.make();
        updater->start();
        // Cleared so that whatever the second start() reports stands alone; the first one has
        // already left its "change running".
        harness.seen = {};
        updater->start();
        QCOMPARE(harness.calls.size(), 1);
        QCOMPARE(harness.seen.events, QStringList{});

        // The second way to be busy: this updater has started nothing, but the file describes a
        // live run. It must neither start a tool nor take that run for its own.
        Harness other;
        other.writeProgress(activeProgress());
        const auto second = other.make();
        second->start();
        QCOMPARE(other.calls.size(), 0);
        QVERIFY(!second->running);
        QCOMPARE(other.seen.events, QStringList{});
        QCOMPARE(other.seen.outputLines, QStringList{});
    }

    void dryRunOnlyPrintsItsLine()
    {
        Harness harness(true);
        const auto updater = harness.make();
        updater->start();
        // The line goes out through the output callback in place of a call to the executor, and
        // the updater does not enter the running state.
        QCOMPARE(harness.seen.outputLines, QStringList{QStringLiteral("DRY_RUN update-all")});
        QCOMPARE(harness.calls.size(), 0);
        QVERIFY(!updater->running);
        QCOMPARE(harness.seen.events, QStringList{});
    }

    void theEndReadsTheFileAgainAndReports_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("finished");
        // The run starts 100 s after construction, at 00:01:40.
        QTest::newRow("written by this run")
            << QByteArray(R"({"schemaVersion": 9, "phase": "done", "startedAt": "2030-01-01T00:01:38Z",
                            "apps": [{"app": "claude", "outcome": "current"}]})")
            << QStringList{QStringLiteral("finished AI apps updated | Claude Code: up to date")};
        // 98 seconds before the start of the run, though after the updater was built at 00:00:00.
        // So the file is measured against the start of the run, not the life of the updater.
        QTest::newRow("left from before this run")
            << QByteArray(R"({"schemaVersion": 1, "phase": "done", "startedAt": "2030-01-01T00:00:02Z",
                            "apps": [{"app": "claude", "outcome": "current"}]})")
            << QStringList{QStringLiteral("finished Wendraloft | The update did not finish: all done")};
        QTest::newRow("no file") << QByteArray()
                                 << QStringList{QStringLiteral("finished Wendraloft | The update did not finish: all done")};
    }

    void theEndReadsTheFileAgainAndReports()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, finished);
        Harness harness;
        const auto updater = harness.make();
        // Moved before start(), because the time of the start is what the file's startedAt is held
        // against.
        harness.now = fixedNow.addSecs(100);
        updater->start();
        QCOMPARE(harness.calls.size(), 1);
        // Written only after start(), so the report can come from nothing but a read at the end of
        // the run.
        if (!json.isEmpty())
            harness.writeProgress(json);
        // Code 0 alone does not make a success: without a fresh "done" file the last line, "all
        // done", ends up in the failure text.
        harness.calls.first().completion(HelperCommandResult{0, QStringLiteral("all done")});
        QVERIFY(!updater->running);
        // The updater turns idle before it reports, so a handler of the result already finds it
        // free.
        const QStringList expected = QStringList{QStringLiteral("change running"), QStringLiteral("change idle")} + finished;
        QCOMPARE(harness.seen.events, expected);
    }

    void noCallbackOnceTheUpdaterIsGone()
    {
        Harness harness;
        auto updater = harness.make();
        updater->start();
        harness.seen = {};
        updater.reset();
        // The completion was moved into the harness and outlives the updater. Calling it now must
        // not touch the destroyed object or reach its callbacks.
        harness.calls.first().completion(HelperCommandResult{0, QStringLiteral("x")});
        QCOMPARE(harness.seen.events, QStringList{});
    }

    // The run through the real command runner, with a stand-in for the helper's tool that records
    // its arguments, writes the progress file, prints lines and exits with a chosen code.
    void realRunThroughTheCommandRunner()
    {
        Harness harness;
        const QString root = harness.configuration.helperRoot;
        const QString arguments = harness.dir.filePath(QStringLiteral("arguments"));
        // The two-argument arg() fills %1 and %2 in one pass and leaves %s and the date formats
        // alone, as only a percent sign with a digit is a place marker. The start time is cut to
        // whole seconds, so it may lie just before the real start; the report tolerates that.
        const QString script = QStringLiteral(R"(#!/bin/sh
printf '%s\n' "$@" > '%1'
started=$(date -u +%Y-%m-%dT%H:%M:%SZ)
printf '{"schemaVersion": 1, "phase": "done", "startedAt": "%s", "apps": [{"app": "codex", "outcome": "updated", "before": "1.0", "after": "1.1"}, {"app": "t3", "outcome": "no_updater"}]}' "$started" > '%2'
echo "updating codex"
echo "all done"
exit 3
)")
                                   .arg(arguments, harness.progressPath());
        TestSupport::writeFile(root + QStringLiteral("/bin/wendraloft"), script.toUtf8());
        // The updater starts this path directly, not through a shell, so the file needs the
        // execute bit.
        QFile::setPermissions(root + QStringLiteral("/bin/wendraloft"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        int completions = 0;
        // Wraps the standard executor and counts each end before passing it on. The count
        // therefore grows even when the updater behind the completion is gone, which the second
        // half relies on.
        const HelperCommandRunner::Execute counted = [&completions](const HelperCommand &command, double timeout,
                                                                    HelperCommandRunner::Completion completion) {
            HelperCommandRunner::standard()(command, timeout,
                                            [&completions, completion](const HelperCommandResult &result) {
                                                ++completions;
                                                completion(result);
                                            });
        };
        auto updater = std::make_unique<AppsUpdater>(harness.configuration, counted, [](const QString &) {});
        // This updater did not come from make(), so its callbacks have to be attached here.
        harness.watch(*updater);
        updater->start();
        QTRY_COMPARE_WITH_TIMEOUT(completions, 1, 5000);
        QCOMPARE(TestSupport::contentsOf(arguments), QByteArray("update-all\n"));
        // The tool exits with 3, yet the result counts as finished, because the fresh "done" file
        // outweighs the code. The extra parentheses keep the commas of the list from splitting the
        // macro's arguments.
        QCOMPARE(harness.seen.events,
                 (QStringList{QStringLiteral("change running"), QStringLiteral("change idle"),
                              QStringLiteral("finished AI apps updated | Codex: 1.0 → 1.1\n"
                                             "T3 Code: no official way to update it was found")}));

        // Gone before the tool ends: the end arrives and nothing is called.
        harness.seen = {};
        QFile::remove(harness.progressPath());
        updater->start();
        updater.reset();
        // start() has just recorded "change running"; clearing it again leaves the list empty
        // unless the late end adds something.
        harness.seen = {};
        // Waiting for the second end first gives the empty list below its meaning: the tool has
        // really finished by then.
        QTRY_COMPARE_WITH_TIMEOUT(completions, 2, 5000);
        QCOMPARE(harness.seen.events, QStringList{});
    }
};

WENDRALOFT_TEST_MAIN(TestAppsUpdater)
#include "tst_apps_updater.moc"
