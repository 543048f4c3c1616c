// Decoding of the helper's status file and the small-model switch.
#include "TestSupport.h"

#include "Runtime/HelperModel.h"
#include "Runtime/HelperStatus.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <sys/stat.h>

// Runs JSON texts through three decoding entry points of HelperStatus and through the small-model
// switch, and compares what comes out with hand-written values or with each other. The document
// path is the reference: checkAgreement() holds both the public decoder and the direct one to its
// result. Most inputs for that comparison come from one fixture, changed as text by edited() or
// token by token in the mutation loop; others are generated. Because edits match the fixture's
// exact spelling and spacing, reformatting it breaks the tests. The declaration here lets a
// HelperStatus travel in a data column as the expected value.
Q_DECLARE_METATYPE(HelperStatus)

namespace {

// The smallest status that decodes: the version is set and the optional fields keep their
// defaults. Comparing against it therefore also proves that nothing else was filled in; only(-7)
// is the expected result for a file holding just that version.
HelperStatus only(qint64 version = 1)
{
    HelperStatus status;
    status.schemaVersion = version;
    return status;
}

// Builds an expected value from only(), so its version is 1. The callback gets the status by
// reference and changes it in place before the copy is returned; a field it leaves alone is
// expected to be absent.
template <typename F>
HelperStatus with(F change)
{
    HelperStatus status = only();
    change(status);
    return status;
}

// The unchanged fixture bytes. edited() searches them for pieces such as `"pid": 31337`, with one
// blank after the colon, and one search even includes a line break and indentation.
QByteArray full() { return TestSupport::fixture(QStringLiteral("status-full.json")); }

// The fixture with its first occurrence of `from` replaced; `from` must occur.
QByteArray edited(const QByteArray &from, const QByteArray &to)
{
    const QByteArray bytes = full();
    // Only the first match is replaced, so a text that occurs in several records changes the
    // earliest one. A caller that needs a later record must pass a longer, unique piece.
    const qsizetype at = bytes.indexOf(from);
    // indexOf gives -1 when the text is absent. Stopping the run matters because the untouched
    // fixture decodes well: a row that only asks for agreement would pass without ever testing the
    // case in its name.
    if (at < 0)
        qFatal("fixture lacks %s", from.constData());
    // replace() works in place, so it is applied to a copy of the const bytes. Only from.size()
    // bytes are taken out, while the new text may be longer or shorter.
    return QByteArray(bytes).replace(at, from.size(), to);
}

// The fixture cut into JSON tokens (strings, numbers, literals, punctuation), white space dropped.
QList<QByteArray> tokens(const QByteArray &bytes)
{
    // The input must be well-formed JSON, as the scan for a closing quote has no test for the end
    // of the data. For example `{"pid": 31337}` gives the five tokens `{`, `"pid"`, `:`, `31337`
    // and `}`. Joining the tokens again gives the same document without its white space.
    QList<QByteArray> out;
    for (qsizetype i = 0; i < bytes.size();) {
        const char c = bytes[i];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            ++i;
        } else if (c == '"') {
            qsizetype j = i + 1;
            // A backslash takes the next byte with it, so an escaped quote does not end the
            // string. In `"a\"b"` the scan steps over `a`, then over the backslash and quote
            // together, then over `b`, and stops at the last quote.
            while (bytes[j] != '"')
                j += bytes[j] == '\\' ? 2 : 1;
            // Both quotes stay in the token, which is how the mutation loop later tells a string
            // from a number. A `"pid"` starting at index 1 has its closing quote at 5, so five
            // bytes are taken and the scan goes on at 6.
            out.append(bytes.mid(i, j + 1 - i));
            i = j + 1;
        } else if (QByteArrayView("{}[]:,").contains(c)) {
            out.append(QByteArray(1, c));
            ++i;
        } else {
            // Whatever is left is a number or a literal, which runs to the next white space or
            // punctuation. The end of the data is tested here because such a token may be the last
            // one, with no delimiter behind it.
            qsizetype j = i;
            while (j < bytes.size() && !QByteArrayView(" \n\r\t{}[]:,").contains(bytes[j]))
                ++j;
            out.append(bytes.mid(i, j - i));
            i = j;
        }
    }
    return out;
}

// Both decoders agree: the same records, or both fail; and the direct one never claims what the
// document path does not give.
void checkAgreement(const QByteArray &json)
{
    // All three decoders get the same bytes. The first result is the yardstick, so the checks show
    // agreement, not correctness; the expected values written out in the other tests cover that.
    const auto reference = HelperStatus::fromJsonDocument(json);
    const auto decoded = HelperStatus::fromJson(json);
    const auto direct = HelperStatus::fromJsonDirect(json);
    // This check comes first because a failing QVERIFY2 leaves the function. Past this line a
    // decoded value implies a reference value, so the next line may dereference both.
    QVERIFY2(decoded.has_value() == reference.has_value(), json.constData());
    QVERIFY2(!decoded || *decoded == *reference, json.constData());
    // An empty direct result passes, since the public decoder can still fall back to the document
    // path. A direct result is held to more: the reference must exist and be equal. Accepting a
    // file that the document path refuses is thus a failure, while declining a good file is not.
    QVERIFY2(!direct || (reference && *direct == *reference), json.constData());
}

} // namespace

// Qt Test runs the private slots one after another. A slot whose name ends in `_data` fills the
// table for the slot of the same name, which then runs once per row; slots without such a partner
// run once.
class TestStatusDecode : public QObject {
    Q_OBJECT

private slots:
    void rejectsWholeFile_data();
    void rejectsWholeFile();
    void acceptsAndKeepsExactly_data();
    void acceptsAndKeepsExactly();
    void fullFixtureDecodesEveryField();
    void directDecodeMatchesDocument_data();
    void directDecodeMatchesDocument();
    void directDecodeMatchesDocumentOnMutations();
    void directDecodeMatchesDocumentOnGeneratedFiles();
    void codingKeysAreExactAndCaseSensitive();
    void smallModelIsOffOnlyForEnabledFalse_data();
    void smallModelIsOffOnlyForEnabledFalse();
};

// The rows hold faults that must make the decoder refuse the whole file, with no partly filled
// status. Nearly all of them carry a valid schemaVersion when the fault lies elsewhere, so that
// the missing version cannot be the cause.
void TestStatusDecode::rejectsWholeFile_data()
{
    QTest::addColumn<QByteArray>("json");
    const QByteArray valid = R"({"schemaVersion":1,"pid":10,"apps":[{"host":"codex"}],"updatedAt":"x"})";
    // Shows first that the shape the rows are built on does decode. Without it a decoder that
    // refuses everything would pass the table. It also shows that updatedAt is taken as plain text
    // here: "x" is no date and still decodes.
    QVERIFY(HelperStatus::fromJson(valid));

    QTest::newRow("not JSON") << QByteArray("schemaVersion: 1");
    QTest::newRow("empty content") << QByteArray();
    QTest::newRow("only an opening brace") << QByteArray("{");
    QTest::newRow("top level is a list") << QByteArray(R"([{"schemaVersion":1}])");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("schemaVersion as string") << QByteArray(R"({"schemaVersion":"1"})");
    QTest::newRow("schemaVersion null") << QByteArray(R"({"schemaVersion":null})");
    // A version must be a whole number that fits 64 signed bits. 1.5 has a fraction, and
    // 9223372036854775808 in the next row is one more than the largest such value; neither may be
    // rounded or wrapped.
    QTest::newRow("schemaVersion 1.5") << QByteArray(R"({"schemaVersion":1.5})");
    QTest::newRow("schemaVersion 2^63") << QByteArray(R"({"schemaVersion":9223372036854775808})");
    QTest::newRow("schemaVersion true") << QByteArray(R"({"schemaVersion":true})");
    // Keys match by exact case, so `schemaversion` is an unknown key and the required one counts
    // as absent.
    QTest::newRow("only a wrong-case schemaVersion") << QByteArray(R"({"schemaversion":1})");
    // A null in place of the list means the list is absent and is accepted elsewhere in these
    // tests. A null inside the list is a broken element and takes the file down, also when a good
    // element stands before it.
    QTest::newRow("apps holding null") << QByteArray(R"({"schemaVersion":1,"apps":[null]})");
    QTest::newRow("apps holding a null after a good app")
        << QByteArray(R"({"schemaVersion":1,"apps":[{"host":"codex"},null]})");
    QTest::newRow("apps as an object") << QByteArray(R"({"schemaVersion":1,"apps":{"host":"codex"}})");
    // The pid must fit 32 signed bits. 2147483648 and -2147483649 each lie one step outside that
    // range, and 2147483647 is the neighbour that the accepting table holds.
    QTest::newRow("pid 2^31") << QByteArray(R"({"schemaVersion":1,"pid":2147483648})");
    QTest::newRow("pid below -2^31") << QByteArray(R"({"schemaVersion":1,"pid":-2147483649})");
    QTest::newRow("pid 1.5") << QByteArray(R"({"schemaVersion":1,"pid":1.5})");
    QTest::newRow("pid as string") << QByteArray(R"({"schemaVersion":1,"pid":"42"})");
    // Types are not converted: neither the text "true" nor the number 1 stands for a boolean, just
    // as "42" is not taken as a pid.
    QTest::newRow("serverReachable as string") << QByteArray(R"({"schemaVersion":1,"serverReachable":"true"})");
    QTest::newRow("serverReachable as number") << QByteArray(R"({"schemaVersion":1,"serverReachable":1})");
    QTest::newRow("updatedAt as number") << QByteArray(R"({"schemaVersion":1,"updatedAt":1700000000})");
    // A profile needs both executorId and name, unlike an app, which may be an empty object. The
    // rows leave out one of the two at a time, then give null or a number instead of the text.
    QTest::newRow("profile missing name")
        << QByteArray(R"({"schemaVersion":1,"profiles":[{"executorId":"0f8fad5b-d9cb-469f-a165-70867728950e"}]})");
    QTest::newRow("profile missing executorId") << QByteArray(R"({"schemaVersion":1,"profiles":[{"name":"Codex"}]})");
    QTest::newRow("profile name null")
        << QByteArray(R"({"schemaVersion":1,"profiles":[{"executorId":"a","name":null}]})");
    QTest::newRow("profile executorId a number")
        << QByteArray(R"({"schemaVersion":1,"profiles":[{"executorId":7,"name":"Codex"}]})");
    // The two `apps` keys have opposite shapes: in a computer it is one text, in workers a list of
    // texts. Each is given the other's shape here, so mixing up the two decoders would show.
    QTest::newRow("computer apps as a list")
        << QByteArray(R"({"schemaVersion":1,"computers":[{"name":"Studio","apps":["Codex"]}]})");
    QTest::newRow("workers apps as a string") << QByteArray(R"({"schemaVersion":1,"workers":{"apps":"codex"}})");
    QTest::newRow("workers apps holding a number") << QByteArray(R"({"schemaVersion":1,"workers":{"apps":["codex",3]}})");
    QTest::newRow("tasks.running 1.5") << QByteArray(R"({"schemaVersion":1,"tasks":{"running":1.5}})");
    QTest::newRow("tasks as a number") << QByteArray(R"({"schemaVersion":1,"tasks":3})");
    QTest::newRow("projects holding null") << QByteArray(R"({"schemaVersion":1,"projects":["Atlas",null]})");
    // A wrong type several levels down must travel all the way up. The text "50" sits in a window,
    // in a list, in a usage, in an app, and still no status is returned.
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

// Pairs each input with the complete status it must give, so a value that lands in the wrong
// field, or an extra one, fails as well as a missing one.
void TestStatusDecode::acceptsAndKeepsExactly_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<HelperStatus>("expected");

    QTest::newRow("schemaVersion alone") << QByteArray(R"({"schemaVersion":1})") << only();
    // Decoding takes any 64-bit version, and judging the status later decides which are supported.
    // Refusing 2 here would turn an unsupported format into an unreadable file.
    QTest::newRow("schemaVersion 2 still decodes") << QByteArray(R"({"schemaVersion":2})") << only(2);
    QTest::newRow("schemaVersion -7") << QByteArray(R"({"schemaVersion":-7})") << only(-7);
    QTest::newRow("apps null is absent") << QByteArray(R"({"schemaVersion":1,"apps":null})") << only();
    // An empty list must stay apart from an absent one: null leaves the optional unset, whereas
    // `[]` sets it to a list with no elements.
    QTest::newRow("apps empty is an empty list") << QByteArray(R"({"schemaVersion":1,"apps":[]})")
                                                 << with([](HelperStatus &s) { s.apps = QList<HostApp>{}; });
    QTest::newRow("pid 0") << QByteArray(R"({"schemaVersion":1,"pid":0})") << with([](HelperStatus &s) { s.pid = 0; });
    QTest::newRow("pid -5") << QByteArray(R"({"schemaVersion":1,"pid":-5})") << with([](HelperStatus &s) { s.pid = -5; });
    // The largest value a 32-bit pid can hold. Like 0 and -5 above, it is kept as it stands;
    // whether it names a live process is not a question for the decoder.
    QTest::newRow("pid 2^31-1") << QByteArray(R"({"schemaVersion":1,"pid":2147483647})")
                                << with([](HelperStatus &s) { s.pid = 2147483647; });
    QTest::newRow("serverReachable null is absent") << QByteArray(R"({"schemaVersion":1,"serverReachable":null})")
                                                    << only();
    QTest::newRow("serverReachable false") << QByteArray(R"({"schemaVersion":1,"serverReachable":false})")
                                           << with([](HelperStatus &s) { s.serverReachable = false; });
    // The braces give executorId and name in order and leave the last three members absent, which
    // shows that two keys are enough for a profile.
    QTest::newRow("profile with only id and name")
        << QByteArray(R"({"schemaVersion":1,"profiles":[{"executorId":"e1","name":"Codex"}]})")
        << with([](HelperStatus &s) { s.profiles = QList<AIProfile>{AIProfile{"e1", "Codex", {}, {}, {}}}; });
    QTest::newRow("computer apps as a string")
        << QByteArray(R"({"schemaVersion":1,"computers":[{"apps":"Codex"}]})")
        << with([](HelperStatus &s) { s.computers = QList<Computer>{Computer{{}, {}, QStringLiteral("Codex")}}; });
    // `left` is a double although the file writes 50 without a fraction, so a whole number must be
    // accepted and arrive as 50.0.
    QTest::newRow("whole left is a double")
        << QByteArray(R"({"schemaVersion":1,"apps":[{"usage":{"left":50}}]})") << with([](HelperStatus &s) {
               HostApp app;
               app.usage = PlanUsage{50.0, {}, {}, {}};
               s.apps = QList<HostApp>{app};
           });
    // Unknown keys are skipped whatever their value, at the top level, in an app and in tasks.
    // `extra` even holds a null inside a list, which would be an error under a known key.
    QTest::newRow("unknown keys at every level")
        << QByteArray(R"({"schemaVersion":1,"extra":{"a":[1,null]},"apps":[{"host":"codex","colour":"red"}],)"
                      R"("tasks":{"running":1,"queued":"x"}})")
        << with([](HelperStatus &s) {
               HostApp app;
               app.host = QStringLiteral("codex");
               s.apps = QList<HostApp>{app};
               s.tasks = TaskCount{1};
           });
    // `SchemaVersion` and `Pid` hold text that would fail the file if they were matched to the
    // real keys. `endedAt` is not `ended_at`, so the finished task is kept as one element with no
    // field set.
    QTest::newRow("wrong-case keys are unknown")
        << QByteArray(R"({"schemaVersion":1,"SchemaVersion":"x","Pid":"x","done":[{"endedAt":"2026-03-01T10:00:00Z"}]})")
        << with([](HelperStatus &s) { s.done = QList<DoneTask>{DoneTask{}}; });
}

void TestStatusDecode::acceptsAndKeepsExactly()
{
    QFETCH(QByteArray, json);
    QFETCH(HelperStatus, expected);
    const auto decoded = HelperStatus::fromJson(json);
    // Has to stand before the comparison, which dereferences the result; a refused file ends the
    // test here.
    QVERIFY(decoded);
    QVERIFY(*decoded == expected);
}

// Compares with values written out by hand. The agreement tests cannot see a mistake that both
// decoders share, such as a field left out of each, so a new field needs its own line here.
void TestStatusDecode::fullFixtureDecodesEveryField()
{
    const auto decoded = HelperStatus::fromJson(TestSupport::fixture(QStringLiteral("status-full.json")));
    QVERIFY(decoded);
    // Refers into `decoded`, as do the app and usage references further down, so that object must
    // outlive all of them.
    const HelperStatus &s = *decoded;

    QCOMPARE(s.schemaVersion, 1);
    QCOMPARE(s.helperVersion, QStringLiteral("0.42.1"));
    QCOMPARE(s.pid, 31337);
    QCOMPARE(s.state, QStringLiteral("running"));
    QCOMPARE(s.computer, QStringLiteral("Studio"));
    QCOMPARE(s.server, QStringLiteral("https://relay.example.test"));
    QCOMPARE(s.startedAt, QStringLiteral("2026-03-01T08:00:00Z"));
    QCOMPARE(s.updatedAt, QStringLiteral("2026-03-01T11:59:58.250Z"));
    // Times are kept as the text in the file. The offset +01:00 is neither turned into UTC nor
    // dropped; parsing is left to the code that judges the status.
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
    // Lists are compared element by element and in order, so session must stay before weekly. The
    // braces follow the members' declaration order, and reordering the struct would silently shift
    // them.
    QVERIFY(usage.windows == (QList<PlanUsage::Window>{
                                 {QStringLiteral("session"), 62.5, QStringLiteral("2026-03-01T16:00:00Z")},
                                 {QStringLiteral("weekly"), 10.0, QStringLiteral("2026-03-07T00:00:00Z")}}));
    QVERIFY(usage.tokens);
    QVERIFY(usage.tokens->today == (PlanUsage::Period{12000.0, 0.36, 0.0}));
    QVERIFY(usage.tokens->week == (PlanUsage::Period{84000.5, 2.52, 1200.0}));
    QVERIFY(usage.tokens->month == (PlanUsage::Period{310000.0, 9.3, 4000.0}));
    QVERIFY(usage.tokens->top == (QList<PlanUsage::ModelUse>{{QStringLiteral("gpt-large"), 250000.0, 7.5},
                                                             {QStringLiteral("gpt-small"), 60000.0, 1.8}}));
    // The second app sets only its host. Comparing it with a default HostApp that has just this
    // field proves that nothing leaks over from the first app.
    HostApp claude;
    claude.host = QStringLiteral("claude");
    QVERIFY(s.apps->at(1) == claude);

    // The fixture's tasks object also has a `queued` key with 7, which is unknown and must leave
    // no trace.
    QVERIFY(s.tasks == TaskCount{2});
    QVERIFY(s.running == (QList<RunningTask>{{QStringLiteral("#12"), QStringLiteral("Refactor parser"),
                                              QStringLiteral("Codex"), QStringLiteral("2026-03-01T11:40:00Z"),
                                              QStringLiteral("t-12"), QStringLiteral("codex://threads/abc")}}));
    QVERIFY(s.attention == (QList<Attention>{{QStringLiteral("#9"), QStringLiteral("Which branch?"),
                                              QStringLiteral("question"), QStringLiteral("main or release?"),
                                              QStringLiteral("t-9"), QStringLiteral("claude://chat/9"),
                                              QStringLiteral("s-1")}}));
    // The empty connection name is decoded as a present, empty text. Other code later treats it
    // like a missing name, but that choice is not made while decoding.
    QVERIFY(s.connections == (QList<Connection>{{QStringLiteral("grok"), QString(""), QStringLiteral("stale"),
                                                 QStringLiteral("2026-02-28T10:00:00Z"), QStringLiteral("on"),
                                                 QStringLiteral("read")}}));
    QVERIFY(s.done == (QList<DoneTask>{{QStringLiteral("#7"), QStringLiteral("Write tests"), QStringLiteral("All green"),
                                        QStringLiteral("2026-03-01T11:00:00Z"), QStringLiteral("t-7"),
                                        QStringLiteral("cursor://chat/7")}}));
    QVERIFY(s.computers == (QList<Computer>{
                               {QStringLiteral("Studio"), QStringLiteral("online"), QStringLiteral("Codex, Claude Code")},
                               {QStringLiteral("Laptop"), QStringLiteral("offline"), QStringLiteral("Cursor")}}));
    // Texts are not trimmed and empty entries are not dropped: the blanks around Atlas stay, and
    // the list has three elements.
    QCOMPARE(s.projects, (QStringList{QStringLiteral("  Atlas "), QString(), QStringLiteral("Borealis")}));
    QVERIFY(s.workers == (Workers{QStringLiteral("only"), QStringList{QStringLiteral("codex"), QStringLiteral("t3code")}}));
    QCOMPARE(s.autoDelegate, false);
    QVERIFY(s.profiles == (QList<AIProfile>{{QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"),
                                             QStringLiteral("Codex on Studio"), QStringLiteral("Writes the backend."),
                                             QStringLiteral("owner"), true}}));
    QCOMPARE(s.message, QStringLiteral("Maintenance tonight"));
}

// The rows are chosen for spots where a hand-written reader and the document path could part ways.
// False in the second column is no ban on a direct read; it only means that agreement is enough.
void TestStatusDecode::directDecodeMatchesDocument_data()
{
    QTest::addColumn<QByteArray>("json");
    // Whether the direct reader must read it itself rather than hand it to the document path.
    QTest::addColumn<bool>("direct");

    QTest::newRow("full fixture") << full() << true;
    // One number in many spellings. `1E+2` is the whole number 100 and `1.0` is 1, while `01`,
    // `+1` and `.5` are not JSON at all. Whatever the document path makes of each, the public
    // decoder must make the same.
    for (const char *pid : {"\"31337\"", "null", "1.0", "1e0", "1E+2", "-0", "-0.0", "31337.0", "1.5", "2147483648",
                            "-2147483648", "-2147483649", "9223372036854775808", "1e400", "1e-400", "01", "1.", ".5",
                            "+1", "-", "0x10", "true", "[]", "{}"})
        QTest::newRow(qPrintable(QStringLiteral("pid %1").arg(QLatin1String(pid))))
            << edited("\"pid\": 31337", QByteArray("\"pid\": ") + pid) << false;
    // The comparison is exact, so a last-bit rounding difference fails. 5e-324 is the smallest
    // positive double, 2.2250738585072014e-308 the smallest normal one and 1.7976931348623157e308
    // the largest, the places where number parsing most easily goes astray.
    for (const char *used : {"0.1", "5e-324", "2.2250738585072014e-308", "1.7976931348623157e308", "1e-5",
                             "123456789.123456789", "-62.5", "62.50", "6.25e1", "0", "-0", "null", "\"62.5\""})
        QTest::newRow(qPrintable(QStringLiteral("used %1").arg(QLatin1String(used))))
            << edited("\"used\": 62.5", QByteArray("\"used\": ") + used) << false;
    // All 17 digits count: this is the double right after the one nearest to 0.3, so a reader that
    // cuts off digits would give a different value.
    QTest::newRow("fraction read directly") << edited("\"used\": 62.5", "\"used\": 0.30000000000000004") << true;
    // Node never writes "18.0", but hand-made files do; a double field takes it without the fallback.
    QTest::newRow("whole-valued fraction read directly") << edited("\"used\": 62.5", "\"used\": 18.0") << true;
    QTest::newRow("whole-valued exponent read directly") << edited("\"used\": 62.5", "\"used\": 1.8e1") << true;

    // The replaced text includes its quotes, so each argument must bring its own. That lets a row
    // pass bytes that do not form a valid JSON string.
    const auto title = [](const QByteArray &text) { return edited("\"Refactor parser\"", text); };
    // In a raw literal the backslashes reach the JSON text, and the decoder has to resolve them.
    // The rows written as ordinary literals instead have the C++ escapes turned into raw bytes
    // first.
    QTest::newRow("escapes") << title(R"("a\"b\\c\/d\b\f\n\r\t")") << true;
    QTest::newRow("unicode escapes") << title(R"("\u00e9\u20AC\u0041")") << true;
    // The two escapes form one character: 0xD83D gives 0x3D << 10 and 0xDE00 gives 0x200, which
    // added to 0x10000 make U+1F600.
    QTest::newRow("surrogate pair") << title(R"("\ud83d\ude00")") << true;
    QTest::newRow("raw UTF-8") << title("\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"") << true;
    QTest::newRow("lone high surrogate") << title(R"("\ud800")") << false;
    QTest::newRow("lone low surrogate") << title(R"("\udc00x")") << false;
    QTest::newRow("high surrogate then text") << title(R"("\ud800\u0041")") << false;
    QTest::newRow("escaped NUL") << title(R"("a\u0000b")") << false;
    // The bytes are U+FFFE, U+FFFF and U+FDD0 in correct UTF-8, so they are a different case from
    // the malformed sequences in the rows below.
    QTest::newRow("noncharacters") << title("\"\xef\xbf\xbe\xef\xbf\xbf\xef\xb7\x90\"") << false;
    QTest::newRow("invalid UTF-8") << title("\"\xff\"") << false;
    // C0 AF spells the slash in two bytes where one is enough, which UTF-8 forbids. The next two
    // rows hold U+D800 written as three bytes and a three-byte character that stops after its
    // second byte.
    QTest::newRow("overlong UTF-8") << title("\"\xc0\xaf\"") << false;
    QTest::newRow("encoded surrogate") << title("\"\xed\xa0\x80\"") << false;
    QTest::newRow("cut UTF-8") << title("\"\xe2\x82\"") << false;
    QTest::newRow("raw tab in text") << title("\"a\tb\"") << false;
    QTest::newRow("bad escape") << title(R"("\x41")") << false;
    QTest::newRow("short unicode escape") << title(R"("\u12")") << false;

    // Repeated keys make the result depend on which pair counts and on whether an overruled value
    // is still checked. Both orders are tried, so neither a first-wins nor a last-wins rule can
    // match by luck.
    QTest::newRow("repeated pid, string last") << edited("\"pid\": 31337", "\"pid\": 1, \"pid\": \"x\"") << false;
    QTest::newRow("repeated pid, string first") << edited("\"pid\": 31337", "\"pid\": \"x\", \"pid\": 1") << false;
    QTest::newRow("repeated pid, null last") << edited("\"pid\": 31337", "\"pid\": 1, \"pid\": null") << false;
    // The brace in the search text closes the tasks object, so the added pair lands beside it as a
    // second `tasks` key in the outer object.
    QTest::newRow("repeated tasks, null last") << edited("\"queued\": 7}", "\"queued\": 7}, \"tasks\": null") << false;
    QTest::newRow("repeated account, null last")
        << edited("\"version\": \"1.2.3\"", "\"account\": null, \"version\": \"1.2.3\"") << false;
    QTest::newRow("repeated apps, null element first") << edited("\"apps\": [\n    {", "\"apps\": [null], \"apps\": [{") << false;
    QTest::newRow("repeated profile name") << edited("\"name\": \"Codex on Studio\"", "\"name\": null, \"name\": \"n\"") << false;
    // Here the direct reader must cope alone: the values of an unknown key are skipped, so a
    // repeat cannot change the result.
    QTest::newRow("repeated unknown key") << edited("\"wake\"", "\"x\": 1, \"x\": [], \"wake\"") << true;
    // U+0069 is the letter i, so the key reads `pid` once its escape is resolved. Comparing raw
    // bytes alone would take it for an unknown key and lose the value.
    QTest::newRow("escaped known key") << edited("\"pid\"", R"("p\u0069d")") << false;
    QTest::newRow("non-ASCII unknown key") << edited("\"wake\"", "\"w\xc3\xa4ke\": 1, \"wake\"") << false;

    QTest::newRow("BOM") << QByteArray("\xef\xbb\xbf") + full() << false;
    QTest::newRow("trailing white space") << full() + " \r\n\t" << true;
    // The count constructor is needed to append the byte; a literal holding only NUL would add
    // nothing, as it reads as an empty C string.
    QTest::newRow("trailing NUL") << full() + QByteArray(1, '\0') << false;
    QTest::newRow("trailing garbage") << full() + "x" << false;
    QTest::newRow("second object") << full() + "{}" << false;
    QTest::newRow("cut short") << full().chopped(3) << false;
    QTest::newRow("trailing comma") << edited("\"Borealis\"]", "\"Borealis\",]") << false;
    QTest::newRow("form feed as space") << edited("\"wake\"", "\f\"wake\"") << false;
    // Depths lie on both sides of 512 and 1024. The enclosing object adds a level of its own, so
    // 1023 brackets reach level 1024, which is why values just below each number are included.
    for (const int depth : {100, 511, 512, 513, 1022, 1023, 1024, 1025})
        QTest::newRow(qPrintable(QStringLiteral("unknown nested %1 deep").arg(depth)))
            << edited("\"wake\"", "\"deep\": " + QByteArray(depth, '[') + QByteArray(depth, ']') + ", \"wake\"") << false;

    // Builds a list of 5000 tasks as text, with a comma before every element but the first, and
    // closes list and object when the row is added. The escape in each title makes the reader
    // resolve one per element.
    QByteArray many = R"({"schemaVersion":1,"running":[)";
    for (int i = 0; i < 5000; ++i)
        many += QByteArray(i ? "," : "") + R"({"label":"#)" + QByteArray::number(i) + R"(","title":"t\u00e9"})";
    QTest::newRow("many elements") << many + "]}" << true;
}

// A failed check inside checkAgreement() returns only from that helper. The direct-read check
// therefore still runs, and one row can report both.
void TestStatusDecode::directDecodeMatchesDocument()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, direct);
    checkAgreement(json);
    if (direct)
        QVERIFY(HelperStatus::fromJsonDirect(json));
}

void TestStatusDecode::directDecodeMatchesDocumentOnMutations()
{
    // Split once and copied for each variant, so edits do not pile up from one variant to the
    // next.
    const QList<QByteArray> original = tokens(full());
    // Each entry goes in as a single token, even when it is a whole list or object. The lone
    // brackets, comma and colon are there to break the structure, so many variants must be refused
    // by both decoders.
    const QList<QByteArray> pool = {
        "null", "true", "false", "0", "-0", "1", "1.0", "1e0", "-0.0", "12.5", "2147483648", "-2147483649",
        "9223372036854775807", "9223372036854775808", "1e400", "0.1", "5e-324", "\"\"", "\"x\"", R"("\u00e9")",
        R"("\ud83d\ude00")", R"("\ud800")", "\"\xc3\xa9\"", "\"\xff\"", "[]", "[null]", "[1]", "[\"a\"]", "{}",
        R"({"a":1})", R"({"name":"n","executorId":"e"})", "[{}]", "{", "]", ",", ":"};
    // Values of the same kind as the one they replace, so that many variants still decode.
    const QList<QByteArray> texts = {
        "\"\"", "\"x\"", R"("\u00e9\n")", R"("\ud83d\ude00")", R"("\ud83d")", R"("\"\\\/")", "\"\xc3\xa9\xe2\x82\xac\"",
        "\"\xf0\x9f\x98\x80\"", "\"\xef\xbf\xbe\"", "\"a\tb\"", R"("\u0000")", "\"2026-03-01T11:59:58Z\""};
    // Mixes valid numbers at the edges of the integer and double ranges with `00` and `1.e2`,
    // which are not JSON. 9007199254740993 is 2^53 + 1, which a double cannot hold, so reading an
    // integer by way of a double would change it.
    const QList<QByteArray> numbers = {"0", "-0", "7", "-5", "1.0", "1e0", "2.5", "-0.125", "0.1", "1e-7", "3.14159e2",
                                       "2147483647", "2147483648", "-2147483648", "9007199254740993",
                                       "9223372036854775807", "-9223372036854775808", "18446744073709551616",
                                       "1.7976931348623157e308", "4.9e-324", "1e309", "00", "1.e2"};
    // The fixed seed makes a failure repeatable. The draws form one sequence, so adding, removing
    // or reordering a random call changes all later variants.
    QRandomGenerator random(20260301);
    for (int variant = 0; variant < 1500; ++variant) {
        QList<QByteArray> t = original;
        // bounded(3) gives 0 to 2, hence one to three edits. Later edits see the outcome of the
        // earlier ones and can hit the same place again.
        const int edits = 1 + random.bounded(3);
        for (int e = 0; e < edits; ++e) {
            const qsizetype at = random.bounded(t.size());
            const QByteArray &other = pool[random.bounded(pool.size())];
            // A string is a key when a colon follows it. The index test comes first because the
            // chosen token may be the last one.
            const bool isKey = at + 1 < t.size() && t[at + 1] == ":";
            // Replacing by any snippet, removing and inserting have one chance in six each, as
            // does repeating a key, which is the default branch for 3. Swapping a value for one of
            // its own kind has two, so that enough variants still decode.
            switch (random.bounded(6)) {
            case 0: t[at] = other; break;
            case 4:
            case 5:
                // A key keeps its name, since a changed one would mostly just become unknown. A
                // key, a bracket or a literal chosen here matches neither branch and stays as it
                // is.
                if (t[at].startsWith('"') && !isKey)
                    t[at] = texts[random.bounded(texts.size())];
                else if (t[at].front() == '-' || (t[at].front() >= '0' && t[at].front() <= '9'))
                    t[at] = numbers[random.bounded(numbers.size())];
                break;
            case 1: t.removeAt(at); break;
            case 2: t.insert(at, other); break;
            default: {
                // Repeat a key with another value, before or after the original pair.
                QList<qsizetype> keys;
                // The loop stops two short of the end because the token after the colon is read
                // below, so a key needs its colon and at least one more token behind it.
                for (qsizetype k = 0; k + 2 < t.size(); ++k) {
                    if (t[k].startsWith('"') && t[k + 1] == ":")
                        keys.append(k);
                }
                if (keys.isEmpty())
                    break;
                const qsizetype key = keys[random.bounded(keys.size())];
                // Index key + 3 lies just behind the value only if that value is one token. With
                // `"pid"`, `:`, `31337` the new pair follows 31337; after `{` or `[` the same
                // index would be inside the nested value, so the pair goes in front of the key
                // instead.
                if (random.bounded(2) || t[key + 2] == "{" || t[key + 2] == "[")
                    t.insert(key, t[key] + ":" + other + ",");
                else
                    t.insert(key + 3, "," + t[key] + ":" + other);
            }
            }
        }
        // Joining without blanks also lets neighbours run together: an inserted 0 behind 31337
        // becomes 313370, while with a blank the same tokens are an error.
        checkAgreement(t.join(random.bounded(2) ? " " : ""));
        // The helper's failure does not end this loop by itself. Without this test the remaining
        // variants would still run and bury the first failing text.
        if (QTest::currentTestFailed())
            return;
    }
}

// Unlike the mutations, these files are well-formed output of Qt's own writer, so the direct
// reader must decode every one of them itself; agreeing through the fallback is not enough.
void TestStatusDecode::directDecodeMatchesDocumentOnGeneratedFiles()
{
    QRandomGenerator random(4711);
    // Any character but surrogates and noncharacters: control characters, the BMP, the other planes.
    const auto text = [&random] {
        QString out;
        // Lengths run from 0 to 11 characters, so empty texts occur too.
        const int length = random.bounded(12);
        for (int i = 0; i < length; ++i) {
            const int range = random.bounded(4);
            char32_t c = range == 0 ? random.bounded(0x20)
                       : range == 1 ? 0x20 + random.bounded(0x60)
                       : range == 2 ? 0x80 + random.bounded(0xD800 - 0x80)
                                    : 0x10000 + random.bounded(0x100000 - 0x10000);
            // The mask catches the last two code points of each plane: 0x1FFFE and 0x1FFFF both
            // give 0xFFFE. The table above asks only for agreement on noncharacters, whereas each
            // file here must be read directly.
            if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF))
                c = 'x';
            // Goes through UCS-4 because a character above U+FFFF needs two QChars, so the text
            // can hold more code units than `length`.
            out += QString::fromUcs4(&c, 1);
        }
        return out;
    };
    // A finite number with a fractional part, from tiny to large.
    const auto fraction = [&random] {
        // Draws again until the value is not whole, which also rules out zero. The exponent runs
        // from -300 to 14, so the size stays below 5e13 and a double still has bits left for the
        // fraction.
        for (;;) {
            const double d = (random.generateDouble() - 0.5) * std::pow(10.0, random.bounded(-300, 15));
            if (d != std::trunc(d))
                return d;
        }
    };
    for (int file = 0; file < 150; ++file) {
        QJsonArray apps, running;
        for (int i = random.bounded(6); i > 0; --i) {
            apps.append(QJsonObject{
                {"host", text()}, {"name", text()}, {"outdated", random.bounded(2) == 1},
                {"account", QJsonObject{{"email", text()}}},
                {"usage", QJsonObject{{"left", fraction()},
                                      {"windows", QJsonArray{QJsonObject{{"kind", text()}, {"used", fraction()}}}},
                                      {"tokens", QJsonObject{{"today", QJsonObject{{"tokens", fraction()}, {"usd", fraction()}}}}}}}});
            // The random number in the key gives each entry an unknown key with text behind it, so
            // skipping is exercised inside list elements as well.
            running.append(QJsonObject{{"label", text()}, {"title", text()},
                                       {QStringLiteral("extra%1").arg(random.generate()), text()}});
        }
        // The casts spread the values over the whole signed range, negative ones included. Most
        // 64-bit values here lie beyond 2^53, so they survive only if integers are never passed
        // through a double.
        const QJsonObject status{{"schemaVersion", static_cast<qint64>(random.generate64())},
                                 {"pid", static_cast<qint32>(random.generate())},
                                 {"message", text()}, {"apps", apps}, {"running", running},
                                 {"tasks", QJsonObject{{"running", static_cast<qint64>(random.generate64())}}}};
        // Even numbers give indented files and odd ones compact files, so both layouts are read.
        const QByteArray json = QJsonDocument(status).toJson(file % 2 ? QJsonDocument::Compact : QJsonDocument::Indented);
        checkAgreement(json);
        QVERIFY2(HelperStatus::fromJsonDirect(json), json.constData());
    }
}

// Checks the mapping between key enumerators and JSON names in both directions. `ended_at` keeps
// its underscore, and a name that differs in case, or an empty one, finds no key rather than a
// near match.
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

// Only a JSON object whose `enabled` is the boolean false turns the model off. A missing, empty or
// odd file leaves it on, as do 0 and the text "false", so damage to the file cannot switch it off.
void TestStatusDecode::smallModelIsOffOnlyForEnabledFalse_data()
{
    // The optional separates two cases: no value means that no file is written, while an empty
    // byte array creates a file of zero length.
    QTest::addColumn<std::optional<QByteArray>>("content");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("fifo");

    QTest::newRow("enabled false") << std::optional<QByteArray>(R"({"enabled":false})") << false << false;
    QTest::newRow("enabled false with other keys") << std::optional<QByteArray>(R"({"model":"x","enabled":false})") << false << false;
    QTest::newRow("enabled true") << std::optional<QByteArray>(R"({"enabled":true})") << true << false;
    QTest::newRow("empty object") << std::optional<QByteArray>("{}") << true << false;
    QTest::newRow("enabled null") << std::optional<QByteArray>(R"({"enabled":null})") << true << false;
    QTest::newRow("missing file") << std::optional<QByteArray>() << true << false;
    QTest::newRow("empty file") << std::optional<QByteArray>("") << true << false;
    QTest::newRow("enabled as string") << std::optional<QByteArray>(R"({"enabled":"false"})") << true << false;
    QTest::newRow("enabled as number") << std::optional<QByteArray>(R"({"enabled":0})") << true << false;
    // Not a file: nothing is read, and nothing waits for a writer.
    QTest::newRow("a FIFO") << std::optional<QByteArray>() << true << true;
    QTest::newRow("top level array") << std::optional<QByteArray>(R"([{"enabled":false}])") << true << false;
}

void TestStatusDecode::smallModelIsOffOnlyForEnabledFalse()
{
    QFETCH(std::optional<QByteArray>, content);
    QFETCH(bool, enabled);
    QFETCH(bool, fifo);
    // Each row gets its own directory named after its tag, so no row finds the small-model.json of
    // another.
    const QString runner = TestSupport::scratchRoot() + QStringLiteral("/runner-") + QTest::currentDataTag();
    QDir().mkpath(runner);
    if (content)
        TestSupport::writeFile(runner + QStringLiteral("/small-model.json"), *content);
    // Opening a FIFO for reading normally waits for a writer. None exists here, so an
    // implementation that opened it that way would hang the test instead of failing it.
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(runner + QStringLiteral("/small-model.json")).constData(), 0600), 0);
    // The switch is asked with the path of the status file and must look for small-model.json
    // beside it. No status.json is created, so its absence must not matter.
    QCOMPARE(HelperModel::enabled(runner + QStringLiteral("/status.json")), enabled);
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header; its meta-object code has to be compiled here.
WENDRALOFT_TEST_MAIN(TestStatusDecode)
#include "tst_status_decode.moc"
