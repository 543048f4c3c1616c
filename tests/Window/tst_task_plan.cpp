// The listings' answers and the window's task plan: decoding, the five passes and the enrichment,
// the groups, and the short texts of rows, schedules and settled items, in Berlin time.
#include "Runtime/HelperStatus.h"
#include "Support/Iso8601.h"
#include "Support/Language.h"
#include "Window/WindowPlan.h"
#include "Window/WindowTask.h"

#include "../common/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Tests pass this zone explicitly, so no result depends on the zone of the machine. On all dates
// used here Berlin is one hour ahead of UTC: 15:00Z reads as 16:00.
const QTimeZone berlin("Europe/Berlin");
// Monday, 2 March 2026, 12:00 in Berlin.
const QDateTime now = *Iso8601::parse(u"2026-03-02T11:00:00Z");

// Takes the members of a JSON object without the outer braces, since the schema version goes in
// front. The text must not be empty, or the comma before it would leave invalid JSON.
HelperStatus status(const QByteArray &lists)
{
    const auto decoded = HelperStatus::fromJson("{\"schemaVersion\": 1, " + lists + "}");
    // The check macros of Qt Test return from a void function and cannot be used here, so a bad
    // fixture ends the whole run instead of dereferencing an empty result.
    if (!decoded)
        qFatal("bad status in a test: %s", lists.constData());
    return *decoded;
}

// Without a second argument the state stays absent, which differs from an empty text; ids() shows
// it as "-".
WindowTask task(const QString &id, std::optional<QString> state = std::nullopt)
{
    WindowTask t;
    t.task_id = id;
    t.state = std::move(state);
    return t;
}

// One step that has a line but no time, enough to tell whose steps a row ended up with.
QList<WindowTask::Step> steps(const QString &line) { return {WindowTask::Step{std::nullopt, line}}; }

// Flattens a list to "id:state" texts, so a single comparison covers order, number of rows and
// states, and a failure is easy to read.
QStringList ids(const QList<WindowTask> &tasks)
{
    QStringList out;
    for (const WindowTask &t : tasks)
        out << t.task_id + u':' + t.state.value_or(QStringLiteral("-"));
    return out;
}

// Builds a history answer with the ids t0 to t(count - 1). Tasks carry nothing but the id, the one
// field a task must have.
QByteArray tasksAnswer(int count)
{
    QJsonArray tasks;
    for (int i = 0; i < count; ++i)
        tasks.append(QJsonObject{{"task_id", QStringLiteral("t%1").arg(i)}});
    return QJsonDocument(QJsonObject{{"tasks", tasks}}).toJson();
}

} // namespace

// Qt Test runs each private slot as a test, except cleanup() and the slots ending in "_data",
// which supply the rows for the test of the same name. Renaming one of a pair means renaming the
// other.
class TestTaskPlan : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function and every data row, so a German row cannot leak into a later
    // test. Tests such as settledNotesFollowTheirMarks() expect English texts without choosing a
    // language themselves.
    void cleanup() { Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("en")}); }

    void historyDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("kept"); // -1: rejected
        QTest::newRow("150 tasks keep 100") << tasksAnswer(150) << 100;
        QTest::newRow("empty list") << QByteArray(R"({"tasks": []})") << 0;
        // A null optional field counts as absent and unknown keys are skipped, while a value of
        // the wrong type, as in the rows below, rejects the whole answer.
        QTest::newRow("nulls and unknown keys") << QByteArray(R"({"tasks": [{"task_id": "a", "label": null, "x": 1}], "more": 2})") << 1;
        QTest::newRow("no tasks key") << QByteArray(R"({"items": []})") << -1;
        QTest::newRow("tasks null") << QByteArray(R"({"tasks": null})") << -1;
        QTest::newRow("a task without id") << QByteArray(R"({"tasks": [{"task_id": "a"}, {"label": "b"}]})") << -1;
        // Null is fine for a label but not for the id, which is required.
        QTest::newRow("id null") << QByteArray(R"({"tasks": [{"task_id": null}]})") << -1;
        QTest::newRow("label a number") << QByteArray(R"({"tasks": [{"task_id": "a", "label": 5}]})") << -1;
        QTest::newRow("a null task") << QByteArray(R"({"tasks": [null]})") << -1;
        // The type check reaches into nested steps: a number as a step's time costs the whole
        // answer, not just that step.
        QTest::newRow("a step of the wrong type") << QByteArray(R"({"tasks": [{"task_id": "a", "steps": [{"at": 1}]}]})") << -1;
        QTest::newRow("steps not a list") << QByteArray(R"({"tasks": [{"task_id": "a", "steps": {}}]})") << -1;
        QTest::newRow("not JSON") << QByteArray("[1") << -1;
        QTest::newRow("empty output") << QByteArray() << -1;
    }

    void historyDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, kept);
        const auto answer = HistoryAnswer::decode(json, 100);
        // Folds "rejected" into -1, so an accepted empty list (0) stays distinct from a refused
        // answer.
        QCOMPARE(answer ? int(answer->tasks.size()) : -1, kept);
        // Only the long list keeps 100. Its last task being t99 shows that the cut keeps the front
        // of the list, t0 to t99, and drops t100 to t149.
        if (kept == 100)
            QCOMPARE(answer->tasks.last().task_id, QStringLiteral("t99"));
    }

    // Tasks past the kept ones are still checked: one bad task anywhere rejects the answer.
    void historyChecksTasksPastTheKeptOnes_data()
    {
        QTest::addColumn<QByteArray>("late");
        QTest::newRow("no id") << QByteArray(R"({"title": "x"})");
        QTest::newRow("wrong type") << QByteArray(R"({"task_id": "z", "ended_at": 3})");
        QTest::newRow("bad step") << QByteArray(R"({"task_id": "z", "steps": [{"line": false}]})");
        // The value includes its quotes: it is a valid JSON string standing where a task object is
        // expected.
        QTest::newRow("not an object") << QByteArray("\"z\"");
    }

    void historyChecksTasksPastTheKeptOnes()
    {
        QFETCH(QByteArray, late);
        // With 101 tasks the list is already over the limit of 100, so the piece inserted next
        // lies behind the cut.
        QByteArray json = tasksAnswer(101);
        // The last "]" closes the tasks array, as these tasks hold no arrays of their own.
        // Inserting before it makes the late piece the final element.
        json.insert(json.lastIndexOf(']'), ',' + late);
        // The same answer without the late piece must decode; otherwise the rejection below could
        // have another cause.
        QVERIFY(HistoryAnswer::decode(tasksAnswer(101), 100));
        QVERIFY(!HistoryAnswer::decode(json, 100));
    }

    void taskKeepsEveryField()
    {
        // Each value is different, so two fields swapped in decoding would show. The second step
        // is an empty object and must survive as a step with neither time nor line.
        const auto answer = HistoryAnswer::decode(R"({"tasks": [{"task_id": "a1", "label": "#1", "title": "T", )"
            R"("state": "done", "line": "L", "from": "Codex", "app": "claude", "ball_at": "B", "queued_at": "Q", )"
            R"("ended_at": "E", "open": "codex:x", "steps": [{"at": "S", "line": "did"}, {}], )"
            R"("hiddenNote": "N", "settleKey": "K"}]})");
        QVERIFY(answer);
        // The values are matched to the fields by position, so this list depends on the order in
        // which WindowTask declares them. Reordering or inserting a field there means changing
        // this list too.
        WindowTask expected{QStringLiteral("a1"), QStringLiteral("#1"), QStringLiteral("T"), QStringLiteral("done"),
                            QStringLiteral("L"), QStringLiteral("Codex"), QStringLiteral("claude"), QStringLiteral("B"),
                            QStringLiteral("Q"), QStringLiteral("E"), QStringLiteral("codex:x"),
                            QList<WindowTask::Step>{{QStringLiteral("S"), QStringLiteral("did")}, {}},
                            QStringLiteral("N"), QStringLiteral("K")};
        QCOMPARE(answer->tasks, QList<WindowTask>{expected});
    }

    void schedulesDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("kept");
        // Sixty schedules against a limit of 50, with the paused flag alternating between true and
        // false.
        QJsonArray sixty;
        for (int i = 0; i < 60; ++i)
            sixty.append(QJsonObject{{"schedule_id", QStringLiteral("s%1").arg(i)}, {"paused", i % 2 == 0}});
        QTest::newRow("60 keep 50") << QJsonDocument(QJsonObject{{"schedules", sixty}}).toJson() << 50;
        QTest::newRow("empty") << QByteArray(R"({"schedules": []})") << 0;
        QTest::newRow("every field") << QByteArray(R"({"schedules": [{"schedule_id": "a", "name": "n", "when": "w", )"
            R"("next_run_at": "x", "paused": false, "pause_note": "p", "app": "codex", "computer": "Mac"}]})") << 1;
        // Only a JSON boolean will do for the paused flag: neither the text "true" nor the number
        // 1 is converted.
        QTest::newRow("paused as text") << QByteArray(R"({"schedules": [{"schedule_id": "a", "paused": "true"}]})") << -1;
        QTest::newRow("paused as 1") << QByteArray(R"({"schedules": [{"schedule_id": "a", "paused": 1}]})") << -1;
        QTest::newRow("no id") << QByteArray(R"({"schedules": [{"name": "n"}]})") << -1;
        QTest::newRow("no schedules key") << QByteArray(R"({"tasks": []})") << -1;
    }

    void schedulesDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, kept);
        const auto answer = SchedulesAnswer::decode(json, 50);
        QCOMPARE(answer ? int(answer->schedules.size()) : -1, kept);
    }

    // ---- The task list

    void liveRowsAndHistory()
    {
        // Task "a" needs the user and runs; "b" runs and is in the history; "h" is history only.
        const HelperStatus s = status(R"("attention": [{"task_id": "a", "label": "#1", "line": "asks"}, {"title": "no id"}], )"
            R"("running": [{"task_id": "a", "ball_at": "Codex"}, {"task_id": "b", "title": "B"}], )"
            R"("done": [{"task_id": "d1", "ended_at": "2026-03-02T08:00:00Z"}, {"task_id": "d2", "ended_at": "2026-03-02T10:00:00Z"}, )"
                     R"({"task_id": "old", "ended_at": "2026-03-01T10:00:00Z"}, {"ended_at": "2026-03-02T10:30:00Z"}])");
        // The history says "done" for a task that is live in the status. The live rows must keep
        // their own states and take only what they lack.
        WindowTask historyA = task(QStringLiteral("a"), QStringLiteral("done"));
        historyA.steps = steps(QStringLiteral("a1"));
        historyA.from = QStringLiteral("Claude");
        WindowTask historyB = task(QStringLiteral("b"), QStringLiteral("done"));
        historyB.steps = steps(QStringLiteral("b1"));
        historyB.from = QStringLiteral("Codex");
        historyB.app = QStringLiteral("claude");
        // Has no end time and is not in the status, yet it must appear, after the rows from the
        // status.
        WindowTask historyH = task(QStringLiteral("h"), QStringLiteral("done"));
        const QList<WindowTask> list = WindowPlan::tasks(s, {historyA, historyB, historyH}, {}, now, berlin);

        // Order: attention, running, done today, then the rest of the history. "a" appears twice,
        // as it is in both live lists. d2 precedes d1 because it ended later, though the status
        // lists it second. "old" ended the day before and is left out, as are the entries without
        // an id.
        QCOMPARE(ids(list), (QStringList{"a:needs_you", "a:running", "b:running", "d2:done", "d1:done", "h:done"}));
        // Both rows of "a" take its history steps and origin; the live fields stay.
        QCOMPARE(list.at(0).steps, historyA.steps);
        QCOMPARE(list.at(1).steps, historyA.steps);
        QCOMPARE(list.at(0).from, std::optional<QString>(QStringLiteral("Claude")));
        QCOMPARE(list.at(0).line, std::optional<QString>(QStringLiteral("asks")));
        QCOMPARE(list.at(1).ball_at, std::optional<QString>(QStringLiteral("Codex")));
        QCOMPARE(list.at(2).title, std::optional<QString>(QStringLiteral("B")));
        QCOMPARE(list.at(2).app, std::optional<QString>(QStringLiteral("claude")));
        // Compares the whole task: a row that comes from the history alone passes through
        // unchanged.
        QCOMPARE(list.at(5), historyH);
    }

    void settledItems()
    {
        const HelperStatus s = status(R"("attention": [{"task_id": "a"}])");
        // Settled, but its id is also in the live attention list. The live row wins, so "a"
        // appears once and without a hidden note.
        Attention shown;
        shown.task_id = QStringLiteral("a");
        Attention settled;
        settled.task_id = QStringLiteral("s");
        settled.title = QStringLiteral("first");
        // Same id as the item before it but another title and key. The first one is kept, as the
        // title and key checked below show.
        Attention again = settled;
        again.title = QStringLiteral("second");
        // An item without a task id produces no row, even though it has a key.
        Attention noId;
        // The first value is a time in seconds since the epoch, the second says whether the item
        // was settled as done. A done mark's note does not use the time, so 0 will do.
        const SettleMark done{0, true};
        const QList<HiddenAttention> hidden{{shown, QStringLiteral("k-a"), done},
                                            {settled, QStringLiteral("k-s"), done},
                                            {again, QStringLiteral("k-s2"), done},
                                            {noId, QStringLiteral("k-none"), done}};
        const QList<WindowTask> list = WindowPlan::tasks(s, {}, hidden, now, berlin);
        // A settled item still has the state "needs_you"; its hidden note and settle key are what
        // set it apart from a live row.
        QCOMPARE(ids(list), (QStringList{"a:needs_you", "s:needs_you"}));
        QCOMPARE(list.at(0).hiddenNote, std::nullopt);
        QCOMPARE(list.at(1).title, std::optional<QString>(QStringLiteral("first")));
        QCOMPARE(list.at(1).settleKey, std::optional<QString>(QStringLiteral("k-s")));
        QCOMPARE(list.at(1).hiddenNote, std::optional<QString>(QStringLiteral("Hidden as done")));
    }

    // Each settled row has its own mark's note, also where marks share a minute or a clock time.
    void settledNotesFollowTheirMarks()
    {
        // Marks hold seconds while Qt gives milliseconds, hence the division. 15:00Z is 16:00 in
        // Berlin.
        const double at16 = Iso8601::parse(u"2026-03-02T15:00:00Z")->toMSecsSinceEpoch() / 1000.0;
        // The first two share a time but differ in the done flag, the third falls in the same
        // minute, and the fourth in the next. The last two are seven days (7 * 86400 seconds)
        // later, at the same clock time but on another date.
        const QList<SettleMark> marks{{at16, false}, {at16, true}, {at16 + 30, false}, {at16 + 60, false},
                                      {at16 + 7 * 86400, false}, {at16 + 7 * 86400 + 59, false}};
        QList<HiddenAttention> hidden;
        for (qsizetype i = 0; i < marks.size(); ++i) {
            Attention item;
            item.task_id = QStringLiteral("t%1").arg(i);
            // Ids must differ here, since items that repeat an id are dropped and the notes would
            // no longer line up with the marks.
            hidden.append({item, QStringLiteral("k%1").arg(i), marks[i]});
        }
        QStringList notes;
        for (const WindowTask &task : WindowPlan::tasks(std::nullopt, {}, hidden, now, berlin))
            notes << task.hiddenNote.value_or(QStringLiteral("none"));
        // Seconds are cut off, not rounded: 59 seconds past 16:00 still reads 16:00, and only the
        // mark 60 seconds later reads 16:01. A mark on another date also gets its weekday.
        QCOMPARE(notes, (QStringList{"Later · back 16:00", "Hidden as done", "Later · back 16:00", "Later · back 16:01",
                                     "Later · back Mon 16:00", "Later · back Mon 16:00"}));
    }

    void enrichment()
    {
        const HelperStatus s = status(R"("running": [{"task_id": "r"}, {"task_id": "e"}])");
        WindowTask liveE; // the running row's own empty origin stays
        WindowTask historyR = task(QStringLiteral("r"));
        historyR.from = QStringLiteral("Codex");
        historyR.app = QStringLiteral("codex");
        WindowTask historyE = task(QStringLiteral("e"));
        historyE.from = QStringLiteral("Cursor");
        // Three history entries share one id: the first has steps, the second has different steps,
        // and the third has none.
        WindowTask first = task(QStringLiteral("dup"));
        first.steps = steps(QStringLiteral("s1"));
        WindowTask second = task(QStringLiteral("dup"));
        second.steps = steps(QStringLiteral("own"));
        WindowTask third = task(QStringLiteral("dup"));

        const QList<WindowTask> list = WindowPlan::tasks(s, {historyR, historyE, first, second, third}, {}, now, berlin);
        // Repeated ids within the history are all kept, unlike repeated settled items. The entries
        // for "r" and "e" add no rows, because their running rows already stand for them.
        QCOMPARE(ids(list), (QStringList{"r:running", "e:running", "dup:-", "dup:-", "dup:-"}));
        QCOMPARE(list.at(0).from, std::optional<QString>(QStringLiteral("Codex")));
        QCOMPARE(list.at(0).app, std::optional<QString>(QStringLiteral("codex")));
        // The matching history entry has no steps either, so they stay absent rather than becoming
        // an empty list.
        QCOMPARE(list.at(0).steps, std::nullopt);
        // The first entry with an id supplies the steps for all of them: the second loses its
        // "own" step to "s1", and the third gains it.
        for (int i = 2; i < 5; ++i)
            QCOMPARE(list.at(i).steps, first.steps);

        // No status and nothing settled: the history alone, enriched from itself.
        QCOMPARE(WindowPlan::tasks(std::nullopt, {first, second}, {}, now, berlin),
                 (QList<WindowTask>{first, [&] { WindowTask t = second; t.steps = first.steps; return t; }()}));
    }

    void groups()
    {
        // Builds finished tasks that differ only in id and end time, the two things the grouping
        // cases below vary.
        auto done = [](const char *id, std::optional<QString> ended) {
            WindowTask t = task(QString::fromLatin1(id), QStringLiteral("done"));
            t.ended_at = std::move(ended);
            return t;
        };
        // The day boundary is Berlin's midnight: 22:59Z on 1 March is 23:59 that day and so
        // yesterday, while 23:00Z is 00:00 on 2 March and so today, although its UTC date is the
        // day before.
        const QList<WindowTask> list{task(QStringLiteral("n"), QStringLiteral("needs_you")),
                                     task(QStringLiteral("r"), QStringLiteral("running")),
                                     done("today", QStringLiteral("2026-03-02T06:00:00Z")),
                                     done("yesterday", QStringLiteral("2026-03-01T22:59:00Z")),
                                     done("late Berlin", QStringLiteral("2026-03-01T23:00:00Z")),
                                     done("garbage", QStringLiteral("garbage")),
                                     done("none", std::nullopt),
                                     task(QStringLiteral("w"), QStringLiteral("waiting")),
                                     task(QStringLiteral("x"))};
        const QList<TaskGroup> groups = TaskGroup::groups(list, now, berlin);
        QCOMPARE(groups.size(), 3);
        QCOMPARE(ids(groups.at(0).tasks), QStringList{"n:needs_you"});
        QCOMPARE(ids(groups.at(1).tasks), QStringList{"r:running"});
        // A done task whose end time is missing or unreadable counts as today's. The tasks with
        // the state "waiting" or with no state land in none of the three groups.
        QCOMPARE(ids(groups.at(2).tasks), (QStringList{"today:done", "late Berlin:done", "garbage:done", "none:done"}));

        Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("de-DE")});
        const QList<TaskGroup> empty = TaskGroup::groups({}, now, berlin);
        // The groups exist even without tasks, because each carries the text to show when it is
        // empty.
        QCOMPARE(empty.size(), 3);
        QCOMPARE(empty.at(0).tasks.size() + empty.at(1).tasks.size() + empty.at(2).tasks.size(), 0);
        Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("en")});
        const QList<TaskGroup> english = TaskGroup::groups({}, now, berlin);
        QCOMPARE(english.at(0).title, QStringLiteral("Needs you"));
        QCOMPARE(english.at(0).empty, QStringLiteral("Nothing needs you right now."));
        QCOMPARE(english.at(1).title, QStringLiteral("Running"));
        QCOMPARE(english.at(1).empty, QStringLiteral("Nothing is running."));
        QCOMPARE(english.at(2).title, QStringLiteral("Done today"));
        QCOMPARE(english.at(2).empty, QStringLiteral("Nothing finished yet today."));
        // The titles are fixed when groups() is called: the list made under German keeps its text
        // after the language has changed back.
        QVERIFY(empty.at(0).title != english.at(0).title);
    }

    // Plain text literals in the rows become QString values for the last two columns. The optional
    // columns need their type spelled out, as the type of a streamed value must match its column.
    void name_data()
    {
        QTest::addColumn<std::optional<QString>>("label");
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("name");
        QTest::newRow("both") << std::optional<QString>("#46") << std::optional<QString>("Fix") << "done" << "#46 Fix";
        // An empty label counts as missing, so no space is left in front of the title.
        QTest::newRow("empty label") << std::optional<QString>("") << std::optional<QString>("X") << "done" << "X";
        // With neither label nor title the name falls back to "Needs you" whatever the state is,
        // here even for a running task.
        QTest::newRow("none, running") << std::optional<QString>() << std::optional<QString>() << "running" << "Needs you";
        QTest::newRow("empty, done") << std::optional<QString>("") << std::optional<QString>("") << "done" << "Needs you";
    }

    void name()
    {
        QFETCH(std::optional<QString>, label);
        QFETCH(std::optional<QString>, title);
        QFETCH(QString, state);
        QFETCH(QString, name);
        WindowTask t = task(QStringLiteral("a"), state);
        t.label = label;
        t.title = title;
        QCOMPARE(t.name(), name);
    }

    void subtitle_data()
    {
        QTest::addColumn<WindowTask>("task");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("subtitle");
        WindowTask hidden = task(QStringLiteral("a"), QStringLiteral("running"));
        // An empty text, not an absent one: the note is present and must therefore win over the
        // ball.
        hidden.hiddenNote = QString();
        hidden.ball_at = QStringLiteral("Codex");
        WindowTask ball = task(QStringLiteral("a"), QStringLiteral("running"));
        ball.ball_at = QStringLiteral("Codex");
        ball.line = QStringLiteral("line");
        WindowTask emptyBall = ball;
        emptyBall.ball_at = QString();
        // Still has its ball, but the state is no longer "running", so the line is shown instead.
        WindowTask notRunning = ball;
        notRunning.state = QStringLiteral("done");
        // The empty line is passed over, and the end time comes before the origin: 13:05Z gives
        // 14:05, and "Codex" is not mentioned.
        WindowTask ended = task(QStringLiteral("a"), QStringLiteral("done"));
        ended.line = QString();
        ended.ended_at = QStringLiteral("2026-03-02T13:05:00Z");
        ended.from = QStringLiteral("Codex");
        // An end time that cannot be parsed is skipped, and the origin takes its place.
        WindowTask badEnd = ended;
        badEnd.ended_at = QStringLiteral("yesterday");
        // No origin to fall back on and an unreadable end time, so the result is an empty text,
        // not the raw value.
        WindowTask nothing = task(QStringLiteral("a"));
        nothing.ended_at = QStringLiteral("yesterday");
        QTest::newRow("empty hidden note wins") << hidden << "en" << "";
        QTest::newRow("ball over line") << ball << "en" << "Ball with Codex";
        QTest::newRow("empty ball still wins") << emptyBall << "en" << "Ball with ";
        QTest::newRow("ball only while running") << notRunning << "en" << "line";
        QTest::newRow("end time, Berlin") << ended << "en" << "✓ 14:05";
        QTest::newRow("bad end time, origin") << badEnd << "en" << "from Codex";
        QTest::newRow("German origin") << badEnd << "de" << "von Codex";
        QTest::newRow("nothing") << nothing << "en" << "";
    }

    void subtitle()
    {
        QFETCH(WindowTask, task);
        QFETCH(QString, language);
        QFETCH(QString, subtitle);
        // The language has to be set before the call, since the text is put together in the
        // language then in force.
        Language::setPreferredLanguagesOverride(QStringList{language});
        QCOMPARE(WindowPlan::subtitle(task, berlin), subtitle);
    }

    void scheduleSubtitle_data()
    {
        QTest::addColumn<Schedule>("schedule");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("subtitle");
        // Filled by position, as with WindowTask above, so it relies on the order of the fields in
        // Schedule. It has a rhythm, a next run and an app so that the paused rows can show that
        // none of them appear.
        Schedule paused{QStringLiteral("s"), {}, QStringLiteral("daily"), QStringLiteral("2026-03-02T15:00:00Z"), true,
                        QStringLiteral("until Monday"), QStringLiteral("Codex"), {}};
        Schedule emptyNote = paused;
        emptyNote.pause_note = QString();
        Schedule noNote = paused;
        noNote.pause_note.reset();
        Schedule today{QStringLiteral("s"), {}, QStringLiteral("daily"), QStringLiteral("2026-03-02T07:00:00Z"), false, {},
                       QStringLiteral("Codex"), {}};
        // Drops the paused flag altogether, which must count as not paused. Its next run has
        // fractional seconds, which must parse too.
        Schedule tomorrow = today;
        tomorrow.paused.reset();
        tomorrow.next_run_at = QStringLiteral("2026-03-03T07:00:00.5Z");
        Schedule emptyWhen{QStringLiteral("s"), {}, QString(), {}, {}, {}, QStringLiteral("Codex"), {}};
        Schedule badNext{QStringLiteral("s"), {}, {}, QStringLiteral("soon"), {}, {}, {}, {}};
        // While a schedule is paused, its note replaces the whole subtitle. An empty note still
        // does so and gives an empty text; only an absent note yields "Paused".
        QTest::newRow("paused note alone") << paused << "en" << "until Monday";
        QTest::newRow("paused empty note") << emptyNote << "en" << "";
        QTest::newRow("paused") << noNote << "en" << "Paused";
        // 07:00Z is 08:00 in Berlin, four hours before the test's noon. The time is still shown,
        // and without a weekday, because only the date is compared with today.
        QTest::newRow("next run today") << today << "en" << "daily · Codex · next run 08:00";
        QTest::newRow("next run tomorrow") << tomorrow << "en" << "daily · Codex · next run Tue 08:00";
        QTest::newRow("next run tomorrow, German") << tomorrow << "de-DE" << "daily · Codex · nächster Lauf Di. 08:00";
        // A present but empty rhythm still counts as a part, so the separator stays in front of
        // the app. An absent one, as in the next row, leaves nothing behind.
        QTest::newRow("empty when keeps its place") << emptyWhen << "en" << " · Codex";
        QTest::newRow("unreadable next run") << badNext << "en" << "";
    }

    void scheduleSubtitle()
    {
        QFETCH(Schedule, schedule);
        QFETCH(QString, language);
        QFETCH(QString, subtitle);
        Language::setPreferredLanguagesOverride(QStringList{language});
        QCOMPARE(schedule.subtitle(now, berlin), subtitle);
    }

    void settleNote_data()
    {
        QTest::addColumn<SettleMark>("mark");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("note");
        const double at16 = Iso8601::parse(u"2026-03-02T15:00:00Z")->toMSecsSinceEpoch() / 1000.0;
        // Exactly a week after the test's Monday, so the weekday is the same but the date is not:
        // 08:00Z on 9 March is 09:00 in Berlin.
        const double monday = Iso8601::parse(u"2026-03-09T08:00:00Z")->toMSecsSinceEpoch() / 1000.0;
        QTest::newRow("done") << SettleMark{at16, true} << "en" << "Hidden as done";
        QTest::newRow("done, German") << SettleMark{0, true} << "de" << "Als erledigt ausgeblendet";
        QTest::newRow("later today") << SettleMark{at16, false} << "en" << "Later · back 16:00";
        // The weekday appears because the date differs, although both days are Mondays; comparing
        // weekdays alone would wrongly treat this mark as today's.
        QTest::newRow("later, another day") << SettleMark{monday, false} << "en" << "Later · back Mon 09:00";
        QTest::newRow("later, German") << SettleMark{monday, false} << "de" << "Später · wieder Mo. 09:00";
    }

    void settleNote()
    {
        QFETCH(SettleMark, mark);
        QFETCH(QString, language);
        QFETCH(QString, note);
        Language::setPreferredLanguagesOverride(QStringList{language});
        // Checks the note's wording directly; settledNotesFollowTheirMarks() checks that
        // WindowPlan::tasks() gives each row the note of its own mark.
        QCOMPARE(SettlePlan::note(mark, now, berlin), note);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated .moc has to be included at
// the end, after the class definition it refers to.
WENDRALOFT_TEST_MAIN(TestTaskPlan)
#include "tst_task_plan.moc"
