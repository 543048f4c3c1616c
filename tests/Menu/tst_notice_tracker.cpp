// The notice tracker over time: each rule's episode, its grace time, and the order of notices.
#include "TestSupport.h"

#include "Menu/NoticeTracker.h"

namespace {

// One call to the tracker. The steps of a row run in order on a single tracker, so what a step
// expects depends on the steps before it.
struct Step {
    qint64 at;         // seconds after the start
    Signal signal;
    QByteArray status; // a status file's content; empty for a snapshot without status
    QStringList expected;
};

// Only the distance from this instant matters. It is fixed and in UTC, so no wall clock and no
// daylight saving change can shift the seconds that the steps count.
const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// Builds the tracker's input. Empty json leaves the status unset, which is a different case from
// status() without members: that one is a decoded status in which the optional fields are absent.
Snapshot snapshot(Signal signal, const QByteArray &json)
{
    Snapshot s;
    s.signal = signal;
    if (!json.isEmpty()) {
        s.status = HelperStatus::fromJson(json);
        // Aborts the run, because a typo in a row's JSON would otherwise pass for a snapshot
        // without status and test something else.
        if (!s.status)
            qFatal("test status does not decode: %s", json.constData());
    }
    // A red snapshot gets an issue that fits its status: stopped when there is one, missing when
    // there is none. Green leaves the issue at its default.
    if (signal == Signal::red)
        s.issue = s.status ? StatusIssue::stopped : StatusIssue::missing;
    return s;
}

QByteArray status(const QByteArray &members = {})
{
    // The comma is added only when members follow, so status() gives {"schemaVersion":1} and a
    // state member gives {"schemaVersion":1,"state":"running"}. Both must stay valid JSON, or
    // snapshot() aborts.
    return "{\"schemaVersion\":1" + (members.isEmpty() ? QByteArray() : "," + members) + "}";
}

// Keeps the order of the notices, so each comparison of ids checks the order as well as the
// content.
QStringList ids(const QList<Notice> &notices)
{
    QStringList out;
    for (const Notice &n : notices)
        out.append(n.id);
    return out;
}

} // namespace

// addColumn and QFETCH pass the steps through the meta-type system. The macro has to stand at
// global scope, hence outside the anonymous namespace and ahead of the first use.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(QList<Step>)

class TestNoticeTracker : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls the slot with the _data suffix first and then runs the slot of the same name
    // once for each row.
    void timeline_data();
    void timeline();
    void firstCallRecordsOnly();
    void noticeContents_data();
    void noticeContents();
    void orderInOneCall();
};

void TestNoticeTracker::timeline_data()
{
    QTest::addColumn<QList<Step>>("steps");
    const auto G = Signal::green;
    const auto R = Signal::red;
    const QByteArray plain = status();
    const QByteArray up = status("\"serverReachable\":true");
    const QByteArray down = status("\"serverReachable\":false");
    auto state = [](const char *s) { return status(QByteArray("\"state\":\"") + s + "\""); };
    // The list holds just this one app, so a step that names another host also drops the earlier
    // host from the status.
    auto app = [](const char *host, const char *s) {
        return status(QByteArray("\"apps\":[{\"host\":\"") + host + "\",\"state\":\"" + s + "\"}]");
    };
    // Only the task_id differs between items, the title is constant. An empty argument gives a
    // list that is present but empty, unlike plain, which has no list at all.
    auto attention = [](const QList<QByteArray> &tasks) {
        QByteArrayList items;
        for (const QByteArray &t : tasks)
            items.append("{\"task_id\":\"" + t + "\",\"title\":\"T\"}");
        return status("\"attention\":[" + items.join(',') + "]");
    };

    // Red begins at 10, so 129 is 119 s in and 130 is 120 s in. The notice does not repeat at 500.
    // Green at 550 ends the episode, and the count starts again at 600: 719 is too early, 720 is
    // due.
    QTest::newRow("helper lost: 119 s nothing, 120 s once, again after green")
        << QList<Step>{{0, G, plain, {}},       {10, R, plain, {}},     {129, R, plain, {}},
                       {130, R, plain, {"helper"}}, {500, R, plain, {}}, {550, G, plain, {}},
                       {600, R, plain, {}},     {719, R, plain, {}},    {720, R, plain, {"helper"}}};
    // Without an earlier green there is no change into red to count from, so even 5000 s bring
    // nothing. After green at 5001, red at 5002 starts a count that is due at 5122.
    QTest::newRow("helper red at the first call waits for a new change into red")
        << QList<Step>{{0, R, {}, {}}, {200, R, {}, {}}, {5000, R, {}, {}}, {5001, G, plain, {}},
                       {5002, R, {}, {}}, {5122, R, {}, {"helper"}}};
    // The loss starts at 10. A status that does not mention the server neither clears nor restarts
    // the count, so 309 is 299 s in and 310 is due. Further false values belong to the same
    // episode and stay silent.
    QTest::newRow("server lost: absent later changes nothing, notice at 300 s")
        << QList<Step>{{0, G, up, {}}, {10, G, down, {}}, {309, G, plain, {}}, {310, G, plain, {"server"}},
                       {400, G, down, {}}, {2000, G, down, {}}};
    // True at 100 clears the count from 10. The second loss starts at 200, so 310 is only 110 s
    // in, 499 is 299 s in and 500 is due.
    QTest::newRow("server back in between restarts the count")
        << QList<Step>{{0, G, up, {}}, {10, G, down, {}}, {100, G, up, {}}, {200, G, down, {}},
                       {310, G, down, {}}, {499, G, down, {}}, {500, G, down, {"server"}}};
    QTest::newRow("server unreachable from the first call is never notified")
        << QList<Step>{{0, G, down, {}}, {300, G, down, {}}, {10000, G, down, {}}};
    // At 310 the server count from 10 reaches 300 s although that snapshot has no status to
    // confirm the loss. The same step is the first red one, so the helper notice follows 120 s
    // later, at 430.
    QTest::newRow("server loss already counting ends in its notice without a status")
        << QList<Step>{{0, G, up, {}}, {10, G, down, {}}, {310, R, {}, {"server"}}, {430, R, {}, {"helper"}}};
    // The plain status at 3 has no state, and the last known one stays removed. Step 4 is
    // therefore no change, while running at 5 makes step 6 a new one.
    QTest::newRow("removed once per change into removed")
        << QList<Step>{{0, G, state("running"), {}}, {1, G, state("removed"), {"removed"}},
                       {2, G, state("removed"), {}},  {3, G, plain, {}},
                       {4, G, state("removed"), {}},  {5, G, state("running"), {}},
                       {6, G, state("removed"), {"removed"}}};
    // At 4 the app comes from model_unavailable, not from ready, so nothing is sent. At 7 cursor
    // appears for the first time and has no earlier state to change from.
    QTest::newRow("signed out only after ready")
        << QList<Step>{{0, G, app("codex", "ready"), {}}, {1, G, app("codex", "signed_out"), {"signin-codex"}},
                       {2, G, app("codex", "signed_out"), {}}, {3, G, app("codex", "model_unavailable"), {"model-codex"}},
                       {4, G, app("codex", "signed_out"), {}}, {5, G, app("codex", "ready"), {}},
                       {6, G, app("codex", "signed_out"), {"signin-codex"}},
                       {7, G, app("cursor", "signed_out"), {}}};
    // At 3 codex is gone from the status, yet its state is remembered, so its return at 4 is no
    // change. claude at 5 has no known state before it and gives no notice.
    QTest::newRow("model unavailable after another known state; an app that leaves keeps its state")
        << QList<Step>{{0, G, app("codex", "signed_out"), {}},
                       {1, G, app("codex", "model_unavailable"), {"model-codex"}},
                       {2, G, app("codex", "model_unavailable"), {}},
                       {3, G, plain, {}},
                       {4, G, app("codex", "model_unavailable"), {}},
                       {5, G, app("claude", "model_unavailable"), {}}};
    // A missing list at 2 keeps the known identities, but a list that is present replaces them: at
    // 3 only b is left, so a counts as new at 4. The empty list at 5 clears both, and at 6 they
    // are reported in list order.
    QTest::newRow("attention: new identities, a list missing in between, an item that returns")
        << QList<Step>{{0, G, attention({"a"}), {}},       {1, G, attention({"a", "b"}), {"attention-b"}},
                       {2, G, plain, {}},                  {3, G, attention({"b"}), {}},
                       {4, G, attention({"a", "b"}), {"attention-a"}}, {5, G, attention({}), {}},
                       {6, G, attention({"b", "a"}), {"attention-b", "attention-a"}}};
}

void TestNoticeTracker::timeline()
{
    QFETCH(QList<Step>, steps);
    NoticeTracker tracker;
    for (const Step &step : steps) {
        const QList<Notice> notices = tracker.update(snapshot(step.signal, step.status), start.addSecs(step.at));
        // The message names the step's time, since the row's name alone would not tell which step
        // failed. The first failure ends the row, as later steps build on this one.
        QVERIFY2(ids(notices) == step.expected,
                 qPrintable(QStringLiteral("at %1 s: got [%2], expected [%3]")
                                .arg(step.at)
                                .arg(ids(notices).join(u','), step.expected.join(u','))));
        // Every call has to store its snapshot, including the first one, those that return no
        // notice and those without a status.
        QVERIFY(tracker.previous.has_value());
        QCOMPARE(*tracker.previous, snapshot(step.signal, step.status));
    }
}

void TestNoticeTracker::firstCallRecordsOnly()
{
    // Holds a trigger for each rule at once: red, removed, unreachable, an app signed out and an
    // open attention item.
    const Snapshot everything = snapshot(
        Signal::red, status("\"state\":\"removed\",\"serverReachable\":false,"
                            "\"apps\":[{\"host\":\"codex\",\"state\":\"signed_out\"}],"
                            "\"attention\":[{\"task_id\":\"t1\"}]"));
    NoticeTracker tracker;
    QVERIFY(tracker.update(everything, start).isEmpty());
    // Silence is not enough: the values must also be recorded, because later calls compare against
    // them.
    QCOMPARE(tracker.lastServerReachable, std::optional<bool>(false));
    QCOMPARE(tracker.lastState, std::optional<QString>("removed"));
    QCOMPARE(tracker.appStates.value("codex"), QString("signed_out"));
    QCOMPARE(tracker.attentionIDs, QSet<QString>{"t1"});
    // 1000 s is beyond both grace times, 120 s and 300 s. Nothing may come, since what was already
    // bad at the first call starts no count.
    QVERIFY(tracker.update(everything, start.addSecs(1000)).isEmpty());
}

void TestNoticeTracker::noticeContents_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("action");

    QTest::newRow("signed out, no name: the app's display name twice")
        << status("\"apps\":[{\"host\":\"codex\",\"state\":\"ready\"}]")
        << status("\"apps\":[{\"host\":\"codex\",\"state\":\"signed_out\"}]") << "signin-codex"
        << "Wendraloft" << "Codex is signed out. Open Codex and sign in." << "signIn:codex";
    // A name that is present but empty does not fall back to the display name, which leaves the
    // leading space and the double space in the expected text.
    QTest::newRow("signed out, empty name is used as it is")
        << status("\"apps\":[{\"host\":\"codex\",\"state\":\"ready\"}]")
        << status("\"apps\":[{\"host\":\"codex\",\"name\":\"\",\"state\":\"signed_out\"}]") << "signin-codex"
        << "Wendraloft" << " is signed out. Open  and sign in." << "signIn:codex";
    QTest::newRow("model unavailable without a model")
        << status("\"apps\":[{\"host\":\"codex\",\"state\":\"ready\"}]")
        << status("\"apps\":[{\"host\":\"codex\",\"state\":\"model_unavailable\"}]") << "model-codex"
        << "Wendraloft" << "Codex: the model  is not available for your account. Choose another model in Codex."
        << "window:ais";
    // The name itself contains the placeholder. Filling the text one placeholder after another
    // would put the model into the name, so the name must come out unchanged in both places.
    QTest::newRow("model unavailable, %@ in a name is not read again")
        << status("\"apps\":[{\"host\":\"x\",\"name\":\"A%@\",\"state\":\"ready\"}]")
        << status("\"apps\":[{\"host\":\"x\",\"name\":\"A%@\",\"state\":\"model_unavailable\",\"model\":\"m\"}]")
        << "model-x" << "Wendraloft" << "A%@: the model m is not available for your account. Choose another model in A%@."
        << "window:ais";
    // A missing line gives the body "Needs you", whereas the next row's empty line is kept as an
    // empty body.
    QTest::newRow("attention without label, empty title, no line")
        << status("\"attention\":[]") << status("\"attention\":[{\"task_id\":\"t9\",\"title\":\"\"}]")
        << "attention-t9" << "Needs you" << "Needs you" << Action::open(std::nullopt, QString("t9")).identifier();
    QTest::newRow("attention with label, title and an empty line")
        << status("\"attention\":[]")
        << status("\"attention\":[{\"task_id\":\"t9\",\"label\":\"Codex\",\"title\":\"Fix\",\"line\":\"\"}]")
        << "attention-t9" << "Codex Fix" << "" << Action::open(std::nullopt, QString("t9")).identifier();
    QTest::newRow("pairing removed") << status("\"state\":\"running\"") << status("\"state\":\"removed\"")
                                     << "removed" << "Wendraloft"
                                     << "This Mac is no longer connected to Wendraloft." << "setup";
}

void TestNoticeTracker::noticeContents()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    NoticeTracker tracker;
    // The first call only sets the baseline. The signal stays green and 5 s is below the grace
    // times, so the single notice must come from the difference between the two statuses.
    tracker.update(snapshot(Signal::green, before), start);
    const QList<Notice> notices = tracker.update(snapshot(Signal::green, after), start.addSecs(5));
    QCOMPARE(notices.size(), 1);
    QTEST(notices[0].id, "id");
    QTEST(notices[0].title, "title");
    QTEST(notices[0].body, "body");
    QTEST(notices[0].action.identifier(), "action");
}

void TestNoticeTracker::orderInOneCall()
{
    NoticeTracker tracker;
    tracker.update(snapshot(Signal::green, status("\"serverReachable\":true,\"state\":\"running\","
                                                  "\"apps\":[{\"host\":\"codex\",\"state\":\"ready\"},"
                                                  "{\"host\":\"cursor\",\"state\":\"ready\"}],\"attention\":[]")),
                   start);
    // Starts the helper count and the server count together at 1 s. Apps and attention are left
    // out here, so their baseline is still the first call's.
    tracker.update(snapshot(Signal::red, status("\"serverReachable\":false,\"state\":\"running\"")), start.addSecs(1));
    const QList<Notice> notices = tracker.update(
        snapshot(Signal::red, status("\"serverReachable\":false,\"state\":\"removed\","
                                     "\"apps\":[{\"host\":\"cursor\",\"state\":\"model_unavailable\"},"
                                     "{\"host\":\"codex\",\"state\":\"signed_out\"}],"
                                     "\"attention\":[{\"task_id\":\"y\"},{\"task_id\":\"x\"}]")),
        start.addSecs(301));
    // At 301 s both counts stand at 300 s, enough for either limit, and the other rules fire in
    // the same call. Apps and attention items follow the order of the incoming lists, not the
    // alphabet or the order of the first call.
    QCOMPARE(ids(notices), (QStringList{"helper", "server", "removed", "model-cursor", "signin-codex",
                                        "attention-y", "attention-x"}));
    // The two timed notices are checked here because the noticeContents rows cover only those that
    // come at once.
    QCOMPARE(notices[0].action, Action::restart());
    QCOMPARE(notices[1].action, Action::window("general"));
    QCOMPARE(notices[1].body, QString("Wendraloft is unreachable."));
    QCOMPARE(notices[0].body, QString("Wendraloft is not running on this Mac."));
}

WENDRALOFT_TEST_MAIN(TestNoticeTracker)
#include "tst_notice_tracker.moc"
