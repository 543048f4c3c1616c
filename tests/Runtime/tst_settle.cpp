// "Later" and "done" marks: item keys, the split, the store in the user defaults, and a status
// read through the store.
#include "TestSupport.h"

#include "Support/Iso8601.h"
#include "Runtime/Settle.h"
#include "Runtime/StatusReader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <unistd.h>

// Lets an Attention be a column of a data table and be fetched with QFETCH.
Q_DECLARE_METATYPE(Attention)

namespace {

// The separator between the parts of identities and keys. It is a control character, so ordinary
// text can't be confused with a boundary.
const QChar us(0x1F);
const QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);
// The same instant as t0 in seconds since 1970. Marks store their end in this form, so the two
// constants must change together.
const double t0Seconds = 1772366400.0;

Attention item(std::optional<QString> label, std::optional<QString> title, std::optional<QString> kind,
               std::optional<QString> line, std::optional<QString> task, std::optional<QString> schedule)
{
    Attention a;
    a.label = label;
    a.title = title;
    a.kind = kind;
    a.line = line;
    a.task_id = task;
    a.schedule_id = schedule;
    return a;
}

// An item known by its task id alone, so its identity is that id whatever kind and line say.
Attention task(const QString &id, const std::optional<QString> &kind = std::nullopt,
               const std::optional<QString> &line = std::nullopt)
{
    return item({}, {}, kind, line, id, {});
}

QString freshDefaultsPath()
{
    // Each call gives a new file name, so marks saved by one test or row are never found by the
    // next.
    static int counter = 0;
    return TestSupport::scratchRoot() + QStringLiteral("/defaults-%1.ini").arg(++counter);
}

std::shared_ptr<Defaults> freshDefaults() { return std::make_shared<SettingsDefaults>(freshDefaultsPath()); }

} // namespace

class TestSettle : public QObject {
    Q_OBJECT

private slots:
    void identityAndKey_data();
    void identityAndKey();
    void questionLineDecidesWhetherItShowsAgain();
    void splitHidesOnlyWhileCurrent();
    void hideSetsAndReplacesTheMark();
    void storeKeepsTheLatest500();
    void undecodableStoredDataGivesNoMarks_data();
    void undecodableStoredDataGivesNoMarks();
    void showAgainPurgesExpiredMarks();
    void emptyStoreIsAnEmptyObject();
    void storedFormRoundTripsSeparators();
    void readWithStoreHidingEveryItem();
};

void TestSettle::identityAndKey_data()
{
    QTest::addColumn<Attention>("attention");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("key");

    using T = std::optional<QString>;
    // A key is the identity, the kind and a last part that is filled for questions only. This is a
    // note, so its line "x" is left out and the key ends with a separator.
    QTest::newRow("task id wins") << item(T("L"), T("T"), T("note"), T("x"), T("t-1"), T("s-1")) << "t-1"
                                  << QString("t-1") + us + "note" + us;
    // A present but empty task id is used as it is; the schedule id is not tried. Identity and
    // kind are both empty, which leaves two separators.
    QTest::newRow("empty task id still counts") << item(T("L"), {}, {}, {}, T(""), T("s-1")) << ""
                                                << QString(us) + us;
    QTest::newRow("schedule id next") << item(T("L"), T("T"), {}, {}, {}, T("s-1")) << "s-1" << QString("s-1") + us + us;
    // Without ids the four texts form the identity, so the line is part of it even for a note. The
    // key then adds the kind once more and an empty last part.
    QTest::newRow("texts joined") << item(T("L"), T("T"), T("note"), T("line"), {}, {})
                                  << QString("L") + us + "T" + us + "note" + us + "line"
                                  << QString("L") + us + "T" + us + "note" + us + "line" + us + "note" + us;
    // Absent texts count as empty: three separators join four empty parts, and the key adds two
    // more, making five.
    QTest::newRow("nothing at all") << item({}, {}, {}, {}, {}, {}) << QString(3, us) << QString(5, us);
    QTest::newRow("question keeps its line") << task("t-2", QStringLiteral("question"), QStringLiteral("Which one?"))
                                             << "t-2" << QString("t-2") + us + "question" + us + "Which one?";
    QTest::newRow("question without line") << task("t-2", QStringLiteral("question")) << "t-2"
                                           << QString("t-2") + us + "question" + us;
    // The kind is compared with case, so "Question" is treated like any other kind and its line
    // stays out of the key.
    QTest::newRow("Question is not a question") << task("t-3", QStringLiteral("Question"), QStringLiteral("Which?"))
                                                << "t-3" << QString("t-3") + us + "Question" + us;
}

void TestSettle::identityAndKey()
{
    QFETCH(Attention, attention);
    QFETCH(QString, identity);
    QFETCH(QString, key);
    QCOMPARE(attention.identity(), identity);
    QCOMPARE(SettlePlan::key(attention), key);
}

void TestSettle::questionLineDecidesWhetherItShowsAgain()
{
    // Both marks still run for a minute at t0, so time plays no part. The question's new line
    // gives a new key that no mark matches, while the note's key ignores its line and still
    // matches.
    SettleMarks marks;
    marks.insert(SettlePlan::key(task("q", QStringLiteral("question"), QStringLiteral("old?"))),
                 SettleMark{t0Seconds + 60, false});
    marks.insert(SettlePlan::key(task("n", QStringLiteral("note"), QStringLiteral("old"))),
                 SettleMark{t0Seconds + 60, false});
    const auto split = SettlePlan::split({task("q", QStringLiteral("question"), QStringLiteral("new?")),
                                          task("n", QStringLiteral("note"), QStringLiteral("new"))},
                                         marks, t0);
    QCOMPARE(split.visible.size(), 1);
    QCOMPARE(split.visible.at(0).task_id, QStringLiteral("q"));
    QCOMPARE(split.hidden.size(), 1);
    // The hidden entry carries the item as it was passed in, with its new line, not the text it
    // had when it was marked.
    QCOMPARE(split.hidden.at(0).item.line, QStringLiteral("new"));
}

void TestSettle::splitHidesOnlyWhileCurrent()
{
    // a and twin have equal keys, so a single mark covers both.
    const Attention a = task("a"), b = task("b"), twin = task("a"), c = task("c");
    SettleMarks marks;
    marks.insert(SettlePlan::key(a), SettleMark{t0Seconds, true});
    // Half a second past t0 tests that fractions count: comparing whole seconds would end this
    // mark at t0 too.
    marks.insert(SettlePlan::key(c), SettleMark{t0Seconds + 0.5, false});

    // At until == now the mark is over; a second earlier it still hides, twins included.
    auto atUntil = SettlePlan::split({a, b, twin, c}, marks, t0);
    QCOMPARE(atUntil.visible, (QList<Attention>{a, b, twin}));
    QCOMPARE(atUntil.hidden.size(), 1);
    QVERIFY(atUntil.hidden.at(0) == (HiddenAttention{c, SettlePlan::key(c), SettleMark{t0Seconds + 0.5, false}}));

    auto before = SettlePlan::split({a, b, twin, c}, marks, t0.addSecs(-1));
    // b has no mark and stays visible at both times. The hidden entries keep the order of the
    // input: a, twin, c.
    QCOMPARE(before.visible, (QList<Attention>{b}));
    QCOMPARE(before.hidden.size(), 3);
    QCOMPARE(before.hidden.at(0).item, a);
    QCOMPARE(before.hidden.at(1).item, twin);
    QCOMPARE(before.hidden.at(2).item, c);
    QCOMPARE(before.hidden.at(0).mark, (SettleMark{t0Seconds, true}));

    auto unmarked = SettlePlan::split({a, b}, {}, t0);
    QCOMPARE(unmarked.visible, (QList<Attention>{a, b}));
    QVERIFY(unmarked.hidden.isEmpty());
}

void TestSettle::hideSetsAndReplacesTheMark()
{
    SettleStore store(freshDefaults());
    // A quarter of a second has an exact binary form, so the sums below can be compared for
    // equality without a tolerance.
    const QDateTime t = t0.addMSecs(250);
    store.hide(QStringLiteral("k"), false, t);
    // "Later" lasts 10800 seconds, which is three hours, and "done" 2592000 seconds, which is 30
    // days, both counted from the moment of hiding.
    QCOMPARE(store.marks().value(QStringLiteral("k")), (SettleMark{t0Seconds + 0.25 + 10800, false}));
    store.hide(QStringLiteral("k"), true, t);
    QCOMPARE(store.marks().value(QStringLiteral("k")), (SettleMark{t0Seconds + 0.25 + 2592000, true}));
    // Later after done shortens the time aside.
    const QDateTime t2 = t0.addSecs(600);
    store.hide(QStringLiteral("k"), false, t2);
    // The new mark ends at t0 + 11400 s, far earlier than the replaced one at t0 + 2592000.25 s.
    // The last call wins, not the longest time.
    QCOMPARE(store.marks().value(QStringLiteral("k")), (SettleMark{t0Seconds + 600 + 10800, false}));
    QCOMPARE(store.marks().size(), 1);

    // A second store over the same defaults sees the same marks.
    SettleStore other(store.defaults());
    QCOMPARE(other.marks(), store.marks());
}

void TestSettle::storeKeepsTheLatest500()
{
    SettleStore store(freshDefaults());
    // Each mark ends one second after the one before it, so key-0 ends first and is the one to go
    // when the 501st arrives.
    for (int i = 0; i < 501; ++i)
        store.hide(QStringLiteral("key-%1").arg(i), false, t0.addSecs(i));
    const SettleMarks marks = store.marks();
    QCOMPARE(marks.size(), 500);
    QVERIFY(!marks.contains(QStringLiteral("key-0")));
    QVERIFY(marks.contains(QStringLiteral("key-1")));
    QCOMPARE(marks.value(QStringLiteral("key-500")).until, t0Seconds + 500 + 10800);
}

// Each row holds a value the store must refuse as a whole. Several contain a well-formed mark "a"
// beside a broken one, to show that no part of such a value is kept.
void TestSettle::undecodableStoredDataGivesNoMarks_data()
{
    QTest::addColumn<QVariant>("stored");
    const QByteArray good = R"({"a":{"until":1e12,"done":false}})";
    QTest::newRow("not JSON") << QVariant(QByteArray("{\"a\":"));
    QTest::newRow("a mark lacking done") << QVariant(QByteArray(R"({"a":{"until":1e12,"done":false},"b":{"until":1e12}})"));
    QTest::newRow("until as text") << QVariant(QByteArray(R"({"a":{"until":"1e12","done":false}})"));
    QTest::newRow("done as number") << QVariant(QByteArray(R"({"a":{"until":1e12,"done":0}})"));
    QTest::newRow("a mark that is a number") << QVariant(QByteArray(R"({"a":{"until":1e12,"done":false},"b":5})"));
    QTest::newRow("top level a list") << QVariant(QByteArray(R"([{"until":1e12,"done":false}])"));
    // The text itself would decode; what is refused is its type, a string where the store expects
    // a byte array.
    QTest::newRow("text rather than data") << QVariant(QString::fromUtf8(good));
}

void TestSettle::undecodableStoredDataGivesNoMarks()
{
    QFETCH(QVariant, stored);
    auto defaults = freshDefaults();
    // Written past the store, under the key it reads from. A changed key would leave the store
    // empty and let every row pass without testing anything.
    defaults->setValue(QStringLiteral("settledAttention"), stored);
    SettleStore store(defaults);
    QVERIFY(store.marks().isEmpty());

    // The next write replaces the unreadable value with a fresh one.
    store.hide(QStringLiteral("n"), true, t0);
    QCOMPARE(store.marks().keys(), QStringList{QStringLiteral("n")});
}

void TestSettle::showAgainPurgesExpiredMarks()
{
    auto defaults = freshDefaults();
    SettleStore store(defaults);
    // This mark ends at t0 + 10800 s, exactly the time called later below, so it counts as over
    // then. The two "done" marks have weeks left.
    store.hide(QStringLiteral("old"), false, t0);
    store.hide(QStringLiteral("kept"), true, t0);
    store.hide(QStringLiteral("shown"), true, t0);
    // Reading does not drop the expired mark.
    const QDateTime later = t0.addSecs(10800);
    QCOMPARE(store.marks().size(), 3);

    // The key has no mark, yet the call still cleans up: "old" goes, and "kept" and "shown"
    // remain.
    store.showAgain(QStringLiteral("unmarked"), later);
    QCOMPARE(store.marks().keys().size(), 2);
    QVERIFY(!store.marks().contains(QStringLiteral("old")));

    store.showAgain(QStringLiteral("shown"), later);
    QCOMPARE(store.marks().keys(), QStringList{QStringLiteral("kept")});
    // Cleaning up leaves the end of a surviving mark unchanged.
    QCOMPARE(store.marks().value(QStringLiteral("kept")), (SettleMark{t0Seconds + 2592000, true}));
}

void TestSettle::emptyStoreIsAnEmptyObject()
{
    const QString path = freshDefaultsPath();
    SettleStore store(std::make_shared<SettingsDefaults>(path));
    store.hide(QStringLiteral("only"), false, t0);
    // Takes away the last mark. The stored value must then be an empty object rather than a
    // missing entry.
    store.showAgain(QStringLiteral("only"), t0);

    // Read back through a fresh settings object, so the value is what the file holds.
    const SettingsDefaults reopened(path);
    const QVariant stored = reopened.value(QStringLiteral("settledAttention"));
    // The type is checked as well as the content, because the store refuses the same text held as
    // a string.
    QCOMPARE(stored.typeId(), QMetaType::QByteArray);
    QCOMPARE(stored.toByteArray(), QByteArray("{}"));
}

void TestSettle::storedFormRoundTripsSeparators()
{
    auto defaults = freshDefaults();
    SettleStore store(defaults);
    // The key contains separators, a quote and a backslash, all of which JSON must escape. The raw
    // control character may not reach the settings file, and decoding must give back the identical
    // key.
    const QString key = SettlePlan::key(item(QStringLiteral("L"), QStringLiteral("T\"\\"), {}, {}, {}, {}));
    store.hide(key, false, t0);
    const QByteArray raw = defaults->value(QStringLiteral("settledAttention")).toByteArray();
    QVERIFY(raw.contains("\\u001f"));
    QVERIFY(!raw.contains('\x1f'));
    QCOMPARE(store.marks().keys(), QStringList{key});
}

void TestSettle::readWithStoreHidingEveryItem()
{
    // The status is dated t0, the clock the reads below use, and names this test's own process,
    // which surely exists while the test runs.
    const QByteArray status = R"({"schemaVersion":1,"updatedAt":")" + Iso8601::formatUtc(t0).toUtf8()
        + R"(","pid":)" + QByteArray::number(::getpid())
        + R"(,"attention":[{"task_id":"t-1","kind":"question","line":"Go?"},{"schedule_id":"s-2"}]})";
    const QString path = TestSupport::scratchRoot() + QStringLiteral("/settled/status.json");
    TestSupport::writeFile(path, status);

    SettleStore store(freshDefaults());
    // With nothing marked yet, passing a store changes nothing: the two open items give yellow.
    QCOMPARE(StatusReader::read(path, t0, &store).signal, Signal::yellow);

    // Decoded from the same bytes as the file, so these items give the keys the reader will look
    // up.
    const auto items = HelperStatus::fromJson(status)->attention.value();
    store.hide(SettlePlan::key(items.at(0)), false, t0);
    store.hide(SettlePlan::key(items.at(1)), true, t0);
    // A minute later both marks still run, so no item is left to show and the signal turns green.
    const Snapshot snapshot = StatusReader::read(path, t0.addSecs(60), &store);
    QCOMPARE(snapshot.signal, Signal::green);
    QVERIFY(snapshot.status);
    QVERIFY(snapshot.status->attention);
    // The list must be present and empty, which differs from a status that has no attention list.
    QVERIFY(snapshot.status->attention->isEmpty());
    QCOMPARE(snapshot.hidden.size(), 2);
    QCOMPARE(snapshot.hidden.at(0).item, items.at(0));
    QCOMPARE(snapshot.hidden.at(1).key, SettlePlan::key(items.at(1)));
    QCOMPARE(snapshot.hidden.at(1).mark.done, true);

    // Without the store nothing is hidden.
    const Snapshot plain = StatusReader::read(path, t0.addSecs(60));
    // The file itself is unchanged: hiding happens while reading, and only when a store is passed.
    QCOMPARE(plain.signal, Signal::yellow);
    QVERIFY(plain.hidden.isEmpty());
}

WENDRALOFT_TEST_MAIN(TestSettle)
#include "tst_settle.moc"
