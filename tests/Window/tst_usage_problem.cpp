// The plan-left text and the problem-report row and record, with their two text tables.
#include "TestSupport.h"

#include "Support/Language.h"
#include "Runtime/ActionRunner.h"
#include "Window/ProblemCopy.h"
#include "Window/ProblemPlan.h"
#include "Window/UsageCopy.h"
#include "Window/UsagePlan.h"
#include "Window/WindowModel.h"

#include <QDir>
#include <sys/stat.h>

#include <limits>

// Covers the remaining-share text, the menu entry for problem reports and the record behind it,
// from JSON decoding up to a WindowModel that loads the record from disk. The text slots set the
// preferred language, which is shared state that cleanup resets after each row. The decoding slots
// need no files, while the loading slot builds a scratch folder per row and waits for the model's
// signal before it looks at the result.
class TestUsageProblem : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("en")}); }

    void tablesAreSound()
    {
        // Comparing with an empty list, not testing for emptiness, lets a failure print what it
        // found.
        QCOMPARE(TextTables::faults(UsageCopy::table()), QStringList());
        QCOMPARE(TextTables::faults(ProblemCopy::table()), QStringList());
        // The key counts are fixed here, so adding or removing a key means changing these numbers
        // as well. The casts are there because QCOMPARE wants the same type on both sides.
        QCOMPARE(UsageCopy::keys().size(), std::size_t(13));
        QCOMPARE(ProblemCopy::keys().size(), std::size_t(17));
    }

    void left_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        // 99.5 becomes 100, so a plan that is barely touched reads as full.
        QTest::newRow("half rounds up") << 99.5 << "en" << QStringLiteral("100 % left");
        QTest::newRow("7.5") << 7.5 << "en" << QStringLiteral("8 % left");
        QTest::newRow("37.5") << 37.5 << "en" << QStringLiteral("38 % left");
        QTest::newRow("just below a half") << 0.4 << "en" << QStringLiteral("0 % left");
        QTest::newRow("negative clamps to 0") << -3.0 << "en" << QStringLiteral("0 % left");
        // Must not come out as "-0 %" or "-1 %": the negative value ends at a plain 0.
        QTest::newRow("negative half clamps to 0") << -0.5 << "en" << QStringLiteral("0 % left");
        QTest::newRow("above 100 clamps") << 150.0 << "en" << QStringLiteral("100 % left");
        QTest::newRow("100.4 clamps") << 100.4 << "en" << QStringLiteral("100 % left");
        // Far beyond the range of integer types. Converting such a double to an integer is
        // undefined in C++, so it has to be limited to 100 first.
        QTest::newRow("huge clamps") << 1e300 << "en" << QStringLiteral("100 % left");
        QTest::newRow("whole") << 42.0 << "en" << QStringLiteral("42 % left");
        // German puts the number after the word, so the number's place has to come from the
        // translated text.
        QTest::newRow("German") << 37.5 << "de-DE" << QStringLiteral("noch 38 %");
    }

    void left()
    {
        QFETCH(double, value);
        QFETCH(QString, language);
        QFETCH(QString, text);
        Language::setPreferredLanguagesOverride(QStringList{language});
        PlanUsage usage;
        usage.left = value;
        QCOMPARE(UsagePlan::left(usage), std::optional<QString>(text));
    }

    void leftIsAbsent_data()
    {
        QTest::addColumn<std::optional<PlanUsage>>("usage");
        PlanUsage withoutLeft;
        PlanUsage nan;
        // NaN and the infinities count as no value and give no text. They are not clamped, unlike
        // the finite 1e300, which reads 100 %.
        nan.left = std::numeric_limits<double>::quiet_NaN();
        PlanUsage infinite;
        infinite.left = std::numeric_limits<double>::infinity();
        PlanUsage negativeInfinite;
        negativeInfinite.left = -std::numeric_limits<double>::infinity();
        QTest::newRow("no usage") << std::optional<PlanUsage>();
        QTest::newRow("no left") << std::optional<PlanUsage>(withoutLeft);
        QTest::newRow("NaN") << std::optional<PlanUsage>(nan);
        QTest::newRow("infinite") << std::optional<PlanUsage>(infinite);
        QTest::newRow("minus infinite") << std::optional<PlanUsage>(negativeInfinite);
    }

    void leftIsAbsent()
    {
        QFETCH(std::optional<PlanUsage>, usage);
        QCOMPARE(UsagePlan::left(usage), std::nullopt);
    }

    void problemRow_data()
    {
        QTest::addColumn<std::optional<ProblemRecord>>("running");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("clickable");
        // A running record without an app name, and the base that the two named ones are copied
        // from.
        ProblemRecord bare;
        bare.state = QStringLiteral("running");
        ProblemRecord claude = bare;
        claude.app = QStringLiteral("Claude Code");
        ProblemRecord placeholder = bare;
        placeholder.app = QStringLiteral("%@ and %d");
        // No record means nothing is running: the entry invites a report and carries the action.
        QTest::newRow("idle") << std::optional<ProblemRecord>() << "en" << QStringLiteral("Report a problem …") << true;
        QTest::newRow("idle German") << std::optional<ProblemRecord>() << "de" << QStringLiteral("Problem melden …")
                                     << true;
        // With the app missing, the text names Codex as the default. While a check runs the entry
        // has no action, so a second report can't be started from it.
        QTest::newRow("running without app") << std::optional<ProblemRecord>(bare) << "en"
                                             << QStringLiteral("Codex is checking the problem …") << false;
        QTest::newRow("running with app") << std::optional<ProblemRecord>(claude) << "en"
                                          << QStringLiteral("Claude Code is checking the problem …") << false;
        QTest::newRow("running German") << std::optional<ProblemRecord>(claude) << "de"
                                        << QStringLiteral("Claude Code prüft das Problem …") << false;
        QTest::newRow("app text is not re-read for placeholders")
            << std::optional<ProblemRecord>(placeholder) << "en"
            << QStringLiteral("%@ and %d is checking the problem …") << false;
    }

    void problemRow()
    {
        QFETCH(std::optional<ProblemRecord>, running);
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(bool, clickable);
        Language::setPreferredLanguagesOverride(QStringList{language});
        // The expected entry is built in full and compared as a whole, so an action left on a
        // running entry fails just as a wrong title does.
        MenuEntry expected = MenuEntry::item(title);
        if (clickable)
            expected.action = Action::reportProblem();
        QCOMPARE(ProblemPlan::menuEntry(running), expected);
    }

    void recordDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        // No field is required; an empty object is a valid record with nothing set.
        QTest::newRow("empty object") << QByteArray("{}") << true;
        // An explicit null counts as a missing field, and keys the record doesn't know are skipped
        // without failing the rest.
        QTest::newRow("nulls and unknown keys") << QByteArray(R"({"state": null, "pid": null, "more": [1]})") << true;
        // One field of the wrong type rejects the whole record; text is not converted to a number,
        // nor a number to text further down.
        QTest::newRow("pid as text") << QByteArray(R"({"pid": "12"})") << false;
        // 4294967296 is 2^32, one more than 32 bits can hold. Cut to 32 bits it would turn into 0,
        // so it must be refused.
        QTest::newRow("pid beyond 32 bits") << QByteArray(R"({"pid": 4294967296})") << false;
        QTest::newRow("pid fractional") << QByteArray(R"({"pid": 1.5})") << false;
        QTest::newRow("app as number") << QByteArray(R"({"app": 1})") << false;
        QTest::newRow("reason as object") << QByteArray(R"({"reason": {}})") << false;
        QTest::newRow("not an object") << QByteArray("[]") << false;
        QTest::newRow("not JSON") << QByteArray("{") << false;
    }

    void recordDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QCOMPARE(ProblemRecord::decode(json).has_value(), decodes);
    }

    void recordKeepsEveryField()
    {
        // Each field gets its own value, so two swapped fields would show up. The negative pid
        // passes through unchanged: decoding checks its type and range, not its sense.
        const auto record = ProblemRecord::decode(R"({"state": "done", "app": "Codex", "pid": -7,
            "startedAt": "a", "finishedAt": "b", "folder": "/r/x", "answer": "fine", "open": "codex:c",
            "reason": "r"})");
        // Stops the slot here if decoding failed, since the optional is dereferenced below.
        QVERIFY(record);
        ProblemRecord expected;
        expected.state = QStringLiteral("done");
        expected.app = QStringLiteral("Codex");
        expected.pid = -7;
        expected.startedAt = QStringLiteral("a");
        expected.finishedAt = QStringLiteral("b");
        expected.folder = QStringLiteral("/r/x");
        expected.answer = QStringLiteral("fine");
        expected.open = QStringLiteral("codex:c");
        expected.reason = QStringLiteral("r");
        QCOMPARE(*record, expected);
    }

    // The record file as the window reads it: whole, small, and never something that blocks.
    void windowLoadsRecord_data()
    {
        QTest::addColumn<QString>("kind"); // "file", "fifo" or "missing"
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("loaded");
        const QByteArray record = R"({"app": "Codex"})";
        QTest::newRow("record") << "file" << record << true;
        // The record is 16 bytes, so 65519 spaces bring the file to 65535. JSON allows trailing
        // white space, which leaves the size as the sole difference between this row and the next.
        QTest::newRow("just under the limit") << "file" << record + QByteArray(65535 - record.size(), ' ') << true;
        // At 65536 bytes the file is refused although its content is valid, so the limit itself is
        // already too large.
        QTest::newRow("at the limit") << "file" << record + QByteArray(65536 - record.size(), ' ') << false;
        QTest::newRow("not a record") << "file" << QByteArray("[]") << false;
        QTest::newRow("missing") << "missing" << QByteArray() << false;
        // Opening a pipe for reading normally waits until a writer appears, and none does here. A
        // plain open would hang, so the load has to notice that this isn't a regular file.
        QTest::newRow("a pipe in its place") << "fifo" << QByteArray() << false;
    }

    void windowLoadsRecord()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, loaded);
        QTemporaryDir dir(TestSupport::scratchRoot() + QStringLiteral("/report-XXXXXX"));
        const QString path = dir.path() + QStringLiteral("/latest.json");
        // The "missing" kind matches neither branch, so the folder stays without the file.
        if (kind == u"file")
            TestSupport::writeFile(path, bytes);
        else if (kind == u"fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        ActionRunner actions(true, [](const QString &) {});
        WindowModel model(Snapshot{}, QStringLiteral("tasks"), actions, dir.path() + QStringLiteral("/bin/wendraloft"), true);
        model.reportsURL = dir.path();
        // Starts the model with a record, so that the failing rows prove the load clears an old
        // one. It comes before the spy, which keeps its own change signal out of the count.
        model.setProblem(ProblemRecord{});
        QSignalSpy changed(&model, &WindowModel::changed);
        model.loadProblem();
        // Waits in the event loop, so the load may finish later than the call. The signal is
        // expected after a failed load too; without it this would run into the timeout.
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(model.problem().has_value(), loaded);
        // The app name shows that the record came from the file, as the one set beforehand had
        // none.
        if (loaded)
            QCOMPARE(model.problem()->app, std::optional<QString>(QStringLiteral("Codex")));
    }
};

WENDRALOFT_TEST_MAIN(TestUsageProblem)
#include "tst_usage_problem.moc"
