// Decoding of the helper's status file and the small-model switch.
#include "TestSupport.h"

#include "Runtime/HelperModel.h"
#include "Runtime/HelperStatus.h"

#include <QDir>
#include <QFile>

Q_DECLARE_METATYPE(HelperStatus)

namespace {

HelperStatus only(qint64 version = 1)
{
    HelperStatus status;
    status.schemaVersion = version;
    return status;
}

template <typename F>
HelperStatus with(F change)
{
    HelperStatus status = only();
    change(status);
    return status;
}

} // namespace

class TestStatusDecode : public QObject {
    Q_OBJECT

private slots:
    void rejectsWholeFile_data();
    void rejectsWholeFile();
    void acceptsAndKeepsExactly_data();
    void acceptsAndKeepsExactly();
    void fullFixtureDecodesEveryField();
    void codingKeysAreExactAndCaseSensitive();
    void smallModelIsOffOnlyForEnabledFalse_data();
    void smallModelIsOffOnlyForEnabledFalse();
};

void TestStatusDecode::rejectsWholeFile_data()
{
    QTest::addColumn<QByteArray>("json");
    const QByteArray valid = R"({"schemaVersion":1,"pid":10,"apps":[{"host":"codex"}],"updatedAt":"x"})";
    QVERIFY(HelperStatus::fromJson(valid));

    QTest::newRow("not JSON") << QByteArray("schemaVersion: 1");
    QTest::newRow("empty content") << QByteArray();
    QTest::newRow("only an opening brace") << QByteArray("{");
    QTest::newRow("top level is a list") << QByteArray(R"([{"schemaVersion":1}])");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("schemaVersion as string") << QByteArray(R"({"schemaVersion":"1"})");
    QTest::newRow("schemaVersion null") << QByteArray(R"({"schemaVersion":null})");
    QTest::newRow("schemaVersion 1.5") << QByteArray(R"({"schemaVersion":1.5})");
    QTest::newRow("schemaVersion 2^63") << QByteArray(R"({"schemaVersion":9223372036854775808})");
    QTest::newRow("schemaVersion true") << QByteArray(R"({"schemaVersion":true})");
    QTest::newRow("only a wrong-case schemaVersion") << QByteArray(R"({"schemaversion":1})");
    QTest::newRow("apps holding null") << QByteArray(R"({"schemaVersion":1,"apps":[null]})");
    QTest::newRow("apps holding a null after a good app")
        << QByteArray(R"({"schemaVersion":1,"apps":[{"host":"codex"},null]})");
    QTest::newRow("apps as an object") << QByteArray(R"({"schemaVersion":1,"apps":{"host":"codex"}})");
    QTest::newRow("pid 2^31") << QByteArray(R"({"schemaVersion":1,"pid":2147483648})");
    QTest::newRow("pid below -2^31") << QByteArray(R"({"schemaVersion":1,"pid":-2147483649})");
    QTest::newRow("pid 1.5") << QByteArray(R"({"schemaVersion":1,"pid":1.5})");
    QTest::newRow("pid as string") << QByteArray(R"({"schemaVersion":1,"pid":"42"})");
    QTest::newRow("serverReachable as string") << QByteArray(R"({"schemaVersion":1,"serverReachable":"true"})");
    QTest::newRow("serverReachable as number") << QByteArray(R"({"schemaVersion":1,"serverReachable":1})");
    QTest::newRow("updatedAt as number") << QByteArray(R"({"schemaVersion":1,"updatedAt":1700000000})");
    QTest::newRow("profile missing name")
        << QByteArray(R"({"schemaVersion":1,"profiles":[{"executorId":"0f8fad5b-d9cb-469f-a165-70867728950e"}]})");
    QTest::newRow("profile missing executorId") << QByteArray(R"({"schemaVersion":1,"profiles":[{"name":"Codex"}]})");
    QTest::newRow("profile name null")
        << QByteArray(R"({"schemaVersion":1,"profiles":[{"executorId":"a","name":null}]})");
    QTest::newRow("profile executorId a number")
        << QByteArray(R"({"schemaVersion":1,"profiles":[{"executorId":7,"name":"Codex"}]})");
    QTest::newRow("computer apps as a list")
        << QByteArray(R"({"schemaVersion":1,"computers":[{"name":"Studio","apps":["Codex"]}]})");
    QTest::newRow("workers apps as a string") << QByteArray(R"({"schemaVersion":1,"workers":{"apps":"codex"}})");
    QTest::newRow("workers apps holding a number") << QByteArray(R"({"schemaVersion":1,"workers":{"apps":["codex",3]}})");
    QTest::newRow("tasks.running 1.5") << QByteArray(R"({"schemaVersion":1,"tasks":{"running":1.5}})");
    QTest::newRow("tasks as a number") << QByteArray(R"({"schemaVersion":1,"tasks":3})");
    QTest::newRow("projects holding null") << QByteArray(R"({"schemaVersion":1,"projects":["Atlas",null]})");
    QTest::newRow("deep: usage window used as string")
        << QByteArray(R"({"schemaVersion":1,"apps":[{"usage":{"windows":[{"used":"50"}]}}]})");
    QTest::newRow("deep: token period as list")
        << QByteArray(R"({"schemaVersion":1,"apps":[{"usage":{"tokens":{"today":[1]}}}]})");
    QTest::newRow("deep: account email as number")
        << QByteArray(R"({"schemaVersion":1,"apps":[{"account":{"email":5}}]})");
    QTest::newRow("attention element a string") << QByteArray(R"({"schemaVersion":1,"attention":["ask"]})");
    QTest::newRow("app outdated as string") << QByteArray(R"({"schemaVersion":1,"apps":[{"outdated":"true"}]})");
    QTest::newRow("left as string") << QByteArray(R"({"schemaVersion":1,"apps":[{"usage":{"left":"50"}}]})");
}

void TestStatusDecode::rejectsWholeFile()
{
    QFETCH(QByteArray, json);
    QVERIFY(!HelperStatus::fromJson(json));
}

void TestStatusDecode::acceptsAndKeepsExactly_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<HelperStatus>("expected");

    QTest::newRow("schemaVersion alone") << QByteArray(R"({"schemaVersion":1})") << only();
    QTest::newRow("schemaVersion 2 still decodes") << QByteArray(R"({"schemaVersion":2})") << only(2);
    QTest::newRow("schemaVersion -7") << QByteArray(R"({"schemaVersion":-7})") << only(-7);
    QTest::newRow("apps null is absent") << QByteArray(R"({"schemaVersion":1,"apps":null})") << only();
    QTest::newRow("apps empty is an empty list") << QByteArray(R"({"schemaVersion":1,"apps":[]})")
                                                 << with([](HelperStatus &s) { s.apps = QList<HostApp>{}; });
    QTest::newRow("pid 0") << QByteArray(R"({"schemaVersion":1,"pid":0})") << with([](HelperStatus &s) { s.pid = 0; });
    QTest::newRow("pid -5") << QByteArray(R"({"schemaVersion":1,"pid":-5})") << with([](HelperStatus &s) { s.pid = -5; });
    QTest::newRow("pid 2^31-1") << QByteArray(R"({"schemaVersion":1,"pid":2147483647})")
                                << with([](HelperStatus &s) { s.pid = 2147483647; });
    QTest::newRow("serverReachable null is absent") << QByteArray(R"({"schemaVersion":1,"serverReachable":null})")
                                                    << only();
    QTest::newRow("serverReachable false") << QByteArray(R"({"schemaVersion":1,"serverReachable":false})")
                                           << with([](HelperStatus &s) { s.serverReachable = false; });
    QTest::newRow("profile with only id and name")
        << QByteArray(R"({"schemaVersion":1,"profiles":[{"executorId":"e1","name":"Codex"}]})")
        << with([](HelperStatus &s) { s.profiles = QList<AIProfile>{AIProfile{"e1", "Codex", {}, {}, {}}}; });
    QTest::newRow("computer apps as a string")
        << QByteArray(R"({"schemaVersion":1,"computers":[{"apps":"Codex"}]})")
        << with([](HelperStatus &s) { s.computers = QList<Computer>{Computer{{}, {}, QStringLiteral("Codex")}}; });
    QTest::newRow("whole left is a double")
        << QByteArray(R"({"schemaVersion":1,"apps":[{"usage":{"left":50}}]})") << with([](HelperStatus &s) {
               HostApp app;
               app.usage = PlanUsage{50.0, {}, {}, {}};
               s.apps = QList<HostApp>{app};
           });
    QTest::newRow("unknown keys at every level")
        << QByteArray(R"({"schemaVersion":1,"extra":{"a":[1,null]},"apps":[{"host":"codex","colour":"red"}],)"
                      R"("tasks":{"running":1,"queued":"x"}})")
        << with([](HelperStatus &s) {
               HostApp app;
               app.host = QStringLiteral("codex");
               s.apps = QList<HostApp>{app};
               s.tasks = TaskCount{1};
           });
    QTest::newRow("wrong-case keys are unknown")
        << QByteArray(R"({"schemaVersion":1,"SchemaVersion":"x","Pid":"x","done":[{"endedAt":"2026-03-01T10:00:00Z"}]})")
        << with([](HelperStatus &s) { s.done = QList<DoneTask>{DoneTask{}}; });
}

void TestStatusDecode::acceptsAndKeepsExactly()
{
    QFETCH(QByteArray, json);
    QFETCH(HelperStatus, expected);
    const auto decoded = HelperStatus::fromJson(json);
    QVERIFY(decoded);
    QVERIFY(*decoded == expected);
}

void TestStatusDecode::fullFixtureDecodesEveryField()
{
    const auto decoded = HelperStatus::fromJson(TestSupport::fixture(QStringLiteral("status-full.json")));
    QVERIFY(decoded);
    const HelperStatus &s = *decoded;

    QCOMPARE(s.schemaVersion, 1);
    QCOMPARE(s.helperVersion, QStringLiteral("0.42.1"));
    QCOMPARE(s.pid, 31337);
    QCOMPARE(s.state, QStringLiteral("running"));
    QCOMPARE(s.computer, QStringLiteral("Studio"));
    QCOMPARE(s.server, QStringLiteral("https://relay.example.test"));
    QCOMPARE(s.startedAt, QStringLiteral("2026-03-01T08:00:00Z"));
    QCOMPARE(s.updatedAt, QStringLiteral("2026-03-01T11:59:58.250Z"));
    QCOMPARE(s.lastServerContactAt, QStringLiteral("2026-03-01T11:59:57+01:00"));
    QCOMPARE(s.serverReachable, true);
    QCOMPARE(s.wake, QStringLiteral("idle"));

    QVERIFY(s.apps);
    QCOMPARE(s.apps->size(), 2);
    const HostApp &codex = s.apps->at(0);
    QCOMPARE(codex.host, QStringLiteral("codex"));
    QCOMPARE(codex.name, QStringLiteral("Codex"));
    QCOMPARE(codex.state, QStringLiteral("usage_limited"));
    QCOMPARE(codex.checkedAt, QStringLiteral("2026-03-01T11:59:00Z"));
    QCOMPARE(codex.limitedUntil, QStringLiteral("2026-03-01T14:30:00Z"));
    QCOMPARE(codex.model, QStringLiteral("gpt-large"));
    QVERIFY(codex.account == (AppAccount{QStringLiteral("ada@example.test"), QStringLiteral("Pro")}));
    QCOMPARE(codex.version, QStringLiteral("1.2.3"));
    QCOMPARE(codex.outdated, true);
    QCOMPARE(codex.update, QStringLiteral("command"));
    QCOMPARE(codex.power, QStringLiteral("off"));
    QVERIFY(codex.usage);
    const PlanUsage &usage = *codex.usage;
    QCOMPARE(usage.left, 37.5);
    QCOMPARE(usage.resets_at, QStringLiteral("2026-03-02T00:00:00Z"));
    QVERIFY(usage.windows == (QList<PlanUsage::Window>{
                                 {QStringLiteral("session"), 62.5, QStringLiteral("2026-03-01T16:00:00Z")},
                                 {QStringLiteral("weekly"), 10.0, QStringLiteral("2026-03-07T00:00:00Z")}}));
    QVERIFY(usage.tokens);
    QVERIFY(usage.tokens->today == (PlanUsage::Period{12000.0, 0.36, 0.0}));
    QVERIFY(usage.tokens->week == (PlanUsage::Period{84000.5, 2.52, 1200.0}));
    QVERIFY(usage.tokens->month == (PlanUsage::Period{310000.0, 9.3, 4000.0}));
    QVERIFY(usage.tokens->top == (QList<PlanUsage::ModelUse>{{QStringLiteral("gpt-large"), 250000.0, 7.5},
                                                             {QStringLiteral("gpt-small"), 60000.0, 1.8}}));
    HostApp claude;
    claude.host = QStringLiteral("claude");
    QVERIFY(s.apps->at(1) == claude);

    QVERIFY(s.tasks == TaskCount{2});
    QVERIFY(s.running == (QList<RunningTask>{{QStringLiteral("#12"), QStringLiteral("Refactor parser"),
                                              QStringLiteral("Codex"), QStringLiteral("2026-03-01T11:40:00Z"),
                                              QStringLiteral("t-12"), QStringLiteral("codex://threads/abc")}}));
    QVERIFY(s.attention == (QList<Attention>{{QStringLiteral("#9"), QStringLiteral("Which branch?"),
                                              QStringLiteral("question"), QStringLiteral("main or release?"),
                                              QStringLiteral("t-9"), QStringLiteral("claude://chat/9"),
                                              QStringLiteral("s-1")}}));
    QVERIFY(s.connections == (QList<Connection>{{QStringLiteral("grok"), QString(""), QStringLiteral("stale"),
                                                 QStringLiteral("2026-02-28T10:00:00Z"), QStringLiteral("on"),
                                                 QStringLiteral("read")}}));
    QVERIFY(s.done == (QList<DoneTask>{{QStringLiteral("#7"), QStringLiteral("Write tests"), QStringLiteral("All green"),
                                        QStringLiteral("2026-03-01T11:00:00Z"), QStringLiteral("t-7"),
                                        QStringLiteral("cursor://chat/7")}}));
    QVERIFY(s.computers == (QList<Computer>{
                               {QStringLiteral("Studio"), QStringLiteral("online"), QStringLiteral("Codex, Claude Code")},
                               {QStringLiteral("Laptop"), QStringLiteral("offline"), QStringLiteral("Cursor")}}));
    QCOMPARE(s.projects, (QStringList{QStringLiteral("  Atlas "), QString(), QStringLiteral("Borealis")}));
    QVERIFY(s.workers == (Workers{QStringLiteral("only"), QStringList{QStringLiteral("codex"), QStringLiteral("t3code")}}));
    QCOMPARE(s.autoDelegate, false);
    QVERIFY(s.profiles == (QList<AIProfile>{{QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"),
                                             QStringLiteral("Codex on Studio"), QStringLiteral("Writes the backend."),
                                             QStringLiteral("owner"), true}}));
    QCOMPARE(s.message, QStringLiteral("Maintenance tonight"));
}

void TestStatusDecode::codingKeysAreExactAndCaseSensitive()
{
    QCOMPARE(codingKeyName<HelperStatus>(HelperStatus::CodingKeys::lastServerContactAt),
             QStringLiteral("lastServerContactAt"));
    QCOMPARE(codingKeyName<DoneTask>(DoneTask::CodingKeys::ended_at), QStringLiteral("ended_at"));
    QCOMPARE(codingKey<HelperStatus>(u"message"), HelperStatus::CodingKeys::message);
    QCOMPARE(codingKey<HostApp>(u"usage"), HostApp::CodingKeys::usage);
    QVERIFY(!codingKey<HelperStatus>(u"schemaversion"));
    QVERIFY(!codingKey<DoneTask>(u"endedAt"));
    QVERIFY(!codingKey<AIProfile>(u""));
}

void TestStatusDecode::smallModelIsOffOnlyForEnabledFalse_data()
{
    QTest::addColumn<std::optional<QByteArray>>("content");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("enabled false") << std::optional<QByteArray>(R"({"enabled":false})") << false;
    QTest::newRow("enabled false with other keys") << std::optional<QByteArray>(R"({"model":"x","enabled":false})") << false;
    QTest::newRow("enabled true") << std::optional<QByteArray>(R"({"enabled":true})") << true;
    QTest::newRow("empty object") << std::optional<QByteArray>("{}") << true;
    QTest::newRow("enabled null") << std::optional<QByteArray>(R"({"enabled":null})") << true;
    QTest::newRow("missing file") << std::optional<QByteArray>() << true;
    QTest::newRow("empty file") << std::optional<QByteArray>("") << true;
    QTest::newRow("enabled as string") << std::optional<QByteArray>(R"({"enabled":"false"})") << true;
    QTest::newRow("enabled as number") << std::optional<QByteArray>(R"({"enabled":0})") << true;
    QTest::newRow("top level array") << std::optional<QByteArray>(R"([{"enabled":false}])") << true;
}

void TestStatusDecode::smallModelIsOffOnlyForEnabledFalse()
{
    QFETCH(std::optional<QByteArray>, content);
    QFETCH(bool, enabled);
    const QString runner = TestSupport::scratchRoot() + QStringLiteral("/runner-") + QTest::currentDataTag();
    QDir().mkpath(runner);
    if (content)
        TestSupport::writeFile(runner + QStringLiteral("/small-model.json"), *content);
    QCOMPARE(HelperModel::enabled(runner + QStringLiteral("/status.json")), enabled);
}

WENDRALOFT_TEST_MAIN(TestStatusDecode)
#include "tst_status_decode.moc"
