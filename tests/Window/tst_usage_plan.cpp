// The plan-usage lines: windows with their reset times, token periods, compact counts and dollar
// amounts, in English and German, with a fixed clock and time zone.
#include "TestSupport.h"

#include "Support/Language.h"
#include "Window/UsagePlan.h"

namespace {

// Both March dates in play and the clock fall before the switch to summer time, so Berlin is one
// hour ahead of UTC throughout: 13:30Z has to read 14:30.
const QTimeZone berlin("Europe/Berlin");
// A Monday, 10:00 in Berlin.
const QDateTime monday(QDate(2026, 3, 2), QTime(10, 0), berlin);

// An argument left out or passed as nullopt stands for a field the usage data lacks, so rows can
// test absence apart from zero.
PlanUsage::Window makeWindow(std::optional<QString> kind, std::optional<double> used,
                             std::optional<QString> resetsAt = std::nullopt)
{
    return PlanUsage::Window{std::move(kind), used, std::move(resetsAt)};
}

// The last member stays empty here, so the period rows vary tokens and dollars and nothing else.
PlanUsage::Period makePeriod(std::optional<double> tokens, std::optional<double> usd = std::nullopt)
{
    return PlanUsage::Period{tokens, usd, std::nullopt};
}

PlanUsage::ModelUse model(std::optional<QString> name) { return PlanUsage::ModelUse{std::move(name), {}, {}}; }

} // namespace

// Checks UsagePlan's text from its small parts up to the full list: window names, one window line,
// reset times, counts, dollars, one period line, then the order of lines. The table-driven slots
// take their rows from the matching _data slot, set the preferred language and compare whole
// strings. That language is shared state, which cleanup puts back to English after each row. Clock
// and zone are passed in as arguments, so the results don't hang on the machine's own time.
class TestUsagePlan : public QObject {
    Q_OBJECT

private slots:
    // A system without time zone data yields an invalid zone. QtTest then stops before the other
    // slots, which would otherwise fail with confusing times.
    void initTestCase() { QVERIFY(berlin.isValid()); }
    // Runs after each data row, also when a comparison has failed and left the slot early. The
    // when, compact and dollars slots compare English first without setting it, so German left
    // over from the row before would break them.
    void cleanup() { Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("en")}); }

    void windowName_data()
    {
        // QtTest wants streamed values to have exactly the column's type, hence the explicit
        // optionals; plain literals are turned into QString for the other two columns.
        QTest::addColumn<std::optional<QString>>("kind");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::newRow("session") << std::optional<QString>(QStringLiteral("session")) << "en" << "5 hours";
        QTest::newRow("monthly") << std::optional<QString>(QStringLiteral("monthly")) << "en" << "Month";
        QTest::newRow("weekly") << std::optional<QString>(QStringLiteral("weekly")) << "en" << "Week";
        // The weekly name is the fallback: an unknown kind, a kind in other letter case and a
        // missing kind all give "Week" and not an empty name.
        QTest::newRow("unknown kind") << std::optional<QString>(QStringLiteral("daily")) << "en" << "Week";
        QTest::newRow("other case") << std::optional<QString>(QStringLiteral("Session")) << "en" << "Week";
        QTest::newRow("no kind") << std::optional<QString>() << "en" << "Week";
        QTest::newRow("German session") << std::optional<QString>(QStringLiteral("session")) << "de" << "5 Std.";
    }

    void windowName()
    {
        QFETCH(std::optional<QString>, kind);
        QFETCH(QString, language);
        QFETCH(QString, name);
        Language::setPreferredLanguagesOverride(QStringList{language});
        QCOMPARE(UsagePlan::windowName(kind), name);
    }

    void window_data()
    {
        QTest::addColumn<PlanUsage::Window>("window");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("line");
        // 10:00Z on March 1 is 23 hours before the clock, which stands at 09:00Z on March 2. A
        // reset that has passed drops its part of the line and leaves the percentage.
        QTest::newRow("reset in the past") << makeWindow(QStringLiteral("weekly"), 40, QStringLiteral("2026-03-01T10:00:00Z"))
                                           << "en" << "Week: 40 % used";
        // 09:00Z is 10:00 in Berlin, exactly the clock, so a reset must lie strictly later to be
        // shown.
        QTest::newRow("reset equal to now")
            << makeWindow(QStringLiteral("weekly"), 40, QStringLiteral("2026-03-02T09:00:00Z")) << "en"
            << "Week: 40 % used";
        QTest::newRow("reset unparsable") << makeWindow(QStringLiteral("weekly"), 40, QStringLiteral("tomorrow"))
                                          << "en" << "Week: 40 % used";
        // Read as Berlin time this would be later today and would show. Without an offset or Z the
        // instant is ambiguous, so it's treated like an unparsable one.
        QTest::newRow("reset without a zone")
            << makeWindow(QStringLiteral("weekly"), 40, QStringLiteral("2026-03-02T14:30:00")) << "en"
            << "Week: 40 % used";
        // Halves go up here, 12.5 to 13, unlike in compact, where 12.5 thousand gives 12K.
        QTest::newRow("no reset") << makeWindow(QStringLiteral("monthly"), 12.5) << "en" << "Month: 13 % used";
        // With both fields missing there is still a line, built from the fallback name and 0 %.
        QTest::newRow("no used") << makeWindow(std::nullopt, std::nullopt) << "en" << "Week: 0 % used";
        QTest::newRow("used clamps") << makeWindow(QStringLiteral("session"), 180) << "en" << "5 hours: 100 % used";
        QTest::newRow("later today")
            << makeWindow(QStringLiteral("session"), 40, QStringLiteral("2026-03-02T13:30:00Z")) << "en"
            << "5 hours: 40 % used · resets at 14:30";
        // Fractional seconds must parse and leave no trace in the text; a parser that takes whole
        // seconds alone would lose the reset.
        QTest::newRow("later today, with a fraction")
            << makeWindow(QStringLiteral("session"), 40, QStringLiteral("2026-03-02T13:30:00.250Z")) << "en"
            << "5 hours: 40 % used · resets at 14:30";
        // The same instant as 13:30Z, written with an offset. The regional tag de-DE must select
        // the German text too.
        QTest::newRow("German later today")
            << makeWindow(QStringLiteral("session"), 40, QStringLiteral("2026-03-02T14:30:00+01:00")) << "de-DE"
            << "5 Std.: 40 % genutzt · neu um 14:30";
        // Nearly ten days ahead, so a date replaces the time. The "um" of the row above is
        // missing, so that word has to come with the time and not with the sentence around it.
        QTest::newRow("German next week")
            << makeWindow(QStringLiteral("weekly"), 99.5, QStringLiteral("2026-03-12T08:00:00Z")) << "de-DE"
            << "Woche: 100 % genutzt · neu 12.3.";
    }

    void window()
    {
        QFETCH(PlanUsage::Window, window);
        QFETCH(QString, language);
        QFETCH(QString, line);
        Language::setPreferredLanguagesOverride(QStringList{language});
        QCOMPARE(UsagePlan::window(window, monday, berlin), line);
    }

    // Each row gives a clock and a distance in seconds; the slot adds the two to get the reset.
    void when_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<qint64>("ahead");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        // 4 h 30 min after 10:00 is 14:30 on the same Berlin day, the case that shows a bare time
        // with "at" or "um".
        QTest::newRow("same day") << monday << qint64(4 * 3600 + 30 * 60) << "at 14:30" << "um 14:30";
        QTest::newRow("tomorrow") << monday << qint64(24 * 3600) << "Tue 10:00" << "Di. 10:00";
        // Six days are 6 * 86400 = 518400 seconds. One second less still gives weekday and time,
        // and 09:59:59 is cut to 09:59, not rounded to 10:00.
        QTest::newRow("a second short of 6 days") << monday << qint64(518399) << "Sun 09:59" << "So. 09:59";
        // At exactly six days the form changes to month and day, so the limit itself belongs to
        // the date side.
        QTest::newRow("6 days") << monday << qint64(518400) << "Mar 8" << "8.3.";
        // The calendar day is the local one, not the one in UTC.
        QTest::newRow("same local day, next UTC day")
            << QDateTime(QDate(2026, 3, 2), QTime(23, 30), Qt::UTC) << qint64(5 * 3600 + 30 * 60) << "at 06:00"
            << "um 06:00";
        // 22:00Z is 23:00 in Berlin, and 90 minutes later it's 00:30 on Tuesday there, though UTC
        // still has March 2. Comparing UTC days would wrongly give the "at" form.
        QTest::newRow("same UTC day, next local day")
            << QDateTime(QDate(2026, 3, 2), QTime(22, 0), Qt::UTC) << qint64(90 * 60) << "Tue 00:30" << "Di. 00:30";
    }

    void when()
    {
        QFETCH(QDateTime, now);
        QFETCH(qint64, ahead);
        QFETCH(QString, english);
        QFETCH(QString, german);
        // The reset is handed over in UTC while the expected texts are in Berlin time, so the
        // conversion has to come from the zone argument.
        const QDateTime reset = now.addSecs(ahead).toUTC();
        QCOMPARE(UsagePlan::when(reset, now, berlin), english);
        // Set after the English comparison, since the override acts on later calls. The Austrian
        // tag must also lead to the German text.
        Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("de-AT")});
        QCOMPARE(UsagePlan::when(reset, now, berlin), german);
    }

    void compact_data()
    {
        QTest::addColumn<double>("count");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        QTest::newRow("0") << 0.0 << "0" << "0";
        QTest::newRow("999") << 999.0 << "999" << "999";
        // The unit is chosen from the raw count, before rounding: 999.5 is under 1000, so it gets
        // no K although it's rounded to 1000.
        QTest::newRow("999.5 stays below a thousand") << 999.5 << "1000" << "1000";
        QTest::newRow("12,345") << 12345.0 << "12K" << "12 Tsd.";
        // 12.5 lies midway and goes to the even 12; the next row's 13.5 goes to the even 14.
        // Rounding halves up would give 13K here.
        QTest::newRow("12,500 half to even") << 12500.0 << "12K" << "12 Tsd.";
        QTest::newRow("13,500 half to even") << 13500.0 << "14K" << "14 Tsd.";
        // 999.999 thousand is rounded to 1000 but stays in K, because the unit is not chosen again
        // after rounding. It also gets no thousands separator.
        QTest::newRow("999,999 no grouping") << 999999.0 << "1000K" << "1000 Tsd.";
        QTest::newRow("1,000,000") << 1e6 << "1M" << "1 Mio.";
        // As a double, 1.05 lies slightly above the midpoint and would round to 1.1. Taken by its
        // shortest decimal digits it's a true tie, goes to the even 1.0, and the zero is dropped.
        QTest::newRow("1,050,000 on the shortest digits") << 1050000.0 << "1M" << "1 Mio.";
        // Another tie: 1.25 goes to the even 1.2. Millions and billions carry up to one decimal,
        // thousands none.
        QTest::newRow("1,250,000") << 1250000.0 << "1.2M" << "1,2 Mio.";
        QTest::newRow("1,340,000") << 1340000.0 << "1.3M" << "1,3 Mio.";
        QTest::newRow("999,960,000 carries") << 999960000.0 << "1000M" << "1000 Mio.";
        QTest::newRow("2.5e9") << 2.5e9 << "2.5B" << "2,5 Mrd.";
        QTest::newRow("1,234,567,890,123") << 1234567890123.0 << "1234.6B" << "1234,6 Mrd.";
        // 1e20 / 1e9 is 1e11, which must appear as plain digits and not in exponent form.
        QTest::newRow("1e20 written out") << 1e20 << "100000000000B" << "100000000000 Mrd.";
    }

    void compact()
    {
        QFETCH(double, count);
        QFETCH(QString, english);
        QFETCH(QString, german);
        QCOMPARE(UsagePlan::compact(count), english);
        Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("de")});
        QCOMPARE(UsagePlan::compact(count), german);
    }

    void dollars_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        QTest::newRow("3.456") << 3.456 << "$3.46" << "3,46 $";
        // Amounts from 10 on have no decimals, and halves go away from zero: 12.5 becomes 13 where
        // compact's rule would give 12.
        QTest::newRow("12.5 half away") << 12.5 << "$13" << "13 $";
        QTest::newRow("10.5 half away") << 10.5 << "$11" << "11 $";
        QTest::newRow("10") << 10.0 << "$10" << "10 $";
        // The two decimals are chosen by the raw amount, 9.999 < 10, before rounding makes it
        // 10.00. The row above, exactly 10, already has none.
        QTest::newRow("9.999 keeps two decimals") << 9.999 << "$10.00" << "10,00 $";
        QTest::newRow("0.004") << 0.004 << "$0.00" << "0,00 $";
        // These are the exact digits of the double nearest to 1e30, so the amount must be printed
        // in full, with no exponent and no detour through a 64-bit integer.
        QTest::newRow("1e30 written out") << 1e30 << "$1000000000000000019884624838656"
                                          << "1000000000000000019884624838656 $";
    }

    void dollars()
    {
        QFETCH(double, amount);
        QFETCH(QString, english);
        QFETCH(QString, german);
        QCOMPARE(UsagePlan::dollars(amount), english);
        Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("de")});
        QCOMPARE(UsagePlan::dollars(amount), german);
    }

    void period_data()
    {
        using Top = std::optional<QList<PlanUsage::ModelUse>>;
        QTest::addColumn<std::optional<PlanUsage::Period>>("period");
        QTest::addColumn<Top>("top");
        QTest::addColumn<QString>("language");
        QTest::addColumn<std::optional<QString>>("line");
        // Two models, so that the rows show that just the first one is named.
        const Top gpt = QList<PlanUsage::ModelUse>{model(QStringLiteral("gpt")), model(QStringLiteral("o3"))};
        QTest::newRow("no period") << std::optional<PlanUsage::Period>() << gpt << "en" << std::optional<QString>();
        // Tokens decide whether there is a line at all: missing, zero or negative tokens give
        // nullopt even with 5 dollars set.
        QTest::newRow("no tokens") << std::optional(makePeriod(std::nullopt, 5)) << gpt << "en"
                                   << std::optional<QString>();
        QTest::newRow("tokens 0 with usd") << std::optional(makePeriod(0, 5)) << gpt << "en"
                                           << std::optional<QString>();
        QTest::newRow("negative tokens") << std::optional(makePeriod(-3, 5)) << gpt << "en"
                                         << std::optional<QString>();
        QTest::newRow("full month") << std::optional(makePeriod(1340000, 41.2)) << gpt << "en"
                                    << std::optional<QString>("30 days: 1.3M tokens · API value about $41 · mostly gpt");
        // A value of zero drops the dollar part. The test is on the raw amount: 0.004 in the next
        // row is kept and reads $0.00.
        QTest::newRow("usd 0") << std::optional(makePeriod(1340000, 0)) << Top() << "en"
                               << std::optional<QString>("30 days: 1.3M tokens");
        // An empty first name drops the "mostly" part; the second model doesn't step in for it.
        QTest::newRow("first model empty")
            << std::optional(makePeriod(500, 0.004))
            << Top(QList<PlanUsage::ModelUse>{model(QString()), model(QStringLiteral("x"))}) << "en"
            << std::optional<QString>("30 days: 500 tokens · API value about $0.00");
        QTest::newRow("first model missing")
            << std::optional(makePeriod(500)) << Top(QList<PlanUsage::ModelUse>{model(std::nullopt), model(QStringLiteral("x"))})
            << "en" << std::optional<QString>("30 days: 500 tokens");
        QTest::newRow("empty top") << std::optional(makePeriod(500)) << Top(QList<PlanUsage::ModelUse>{}) << "en"
                                   << std::optional<QString>("30 days: 500 tokens");
        // The name contains text that looks like a placeholder. It must come out unchanged, so
        // inserted text may not be scanned again for placeholders.
        QTest::newRow("model holding a placeholder")
            << std::optional(makePeriod(500)) << Top(QList<PlanUsage::ModelUse>{model(QStringLiteral("m %@ %d"))}) << "en"
            << std::optional<QString>("30 days: 500 tokens · mostly m %@ %d");
        QTest::newRow("German") << std::optional(makePeriod(1340000, 41.2)) << gpt << "de"
                                << std::optional<QString>("30 Tage: 1,3 Mio. Tokens · API-Wert ca. 41 $ · meist gpt");
    }

    void period()
    {
        using Top = std::optional<QList<PlanUsage::ModelUse>>;
        QFETCH(std::optional<PlanUsage::Period>, period);
        QFETCH(Top, top);
        QFETCH(QString, language);
        QFETCH(std::optional<QString>, line);
        Language::setPreferredLanguagesOverride(QStringList{language});
        // The month key picks the "30 days" label; the numbers come from the period argument
        // alone.
        QCOMPARE(UsagePlan::period(UsageCopy::Key::month, period, top), line);
    }

    void linesInOrder()
    {
        // Absent usage and usage with no field set both give an empty list, not a list with empty
        // strings.
        QCOMPARE(UsagePlan::lines(std::nullopt, monday, berlin), QStringList{});
        QCOMPARE(UsagePlan::lines(PlanUsage{}, monday, berlin), QStringList{});

        PlanUsage usage;
        // The remaining share and the overall reset are filled in, yet no expected line shows
        // them.
        usage.left = 60;
        usage.resets_at = QStringLiteral("2026-03-02T11:00:00Z");
        usage.windows = QList<PlanUsage::Window>{
            makeWindow(QStringLiteral("session"), 40, QStringLiteral("2026-03-02T13:30:00Z")),
            makeWindow(QStringLiteral("weekly"), 12)};
        PlanUsage::Tokens tokens;
        tokens.today = makePeriod(12345, 0.5);
        // Filled with valid numbers on purpose: the expected list has no line for the week's
        // tokens.
        tokens.week = makePeriod(99999, 9);
        tokens.month = makePeriod(1340000, 41.2);
        tokens.top = QList<PlanUsage::ModelUse>{model(QStringLiteral("gpt")), model(QStringLiteral("o3"))};
        usage.tokens = tokens;
        // Windows come first in their given order, then today, then the month. The top model is
        // named in the month line and not in today's, though both periods share one top list.
        const QStringList expected{
            QStringLiteral("5 hours: 40 % used · resets at 14:30"),
            QStringLiteral("Week: 12 % used"),
            QStringLiteral("Today: 12K tokens · API value about $0.50"),
            QStringLiteral("30 days: 1.3M tokens · API value about $41 · mostly gpt"),
        };
        QCOMPARE(UsagePlan::lines(usage, monday, berlin), expected);

        // Periods that give no line are left out; the windows stay.
        usage.tokens->today = makePeriod(0, 3);
        // The two periods fall away for different reasons, today for zero tokens and the month for
        // being absent. The week is still set and still adds nothing.
        usage.tokens->month.reset();
        QCOMPARE(UsagePlan::lines(usage, monday, berlin), expected.mid(0, 2));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its generated moc code has to be included here,
// after the class.
WENDRALOFT_TEST_MAIN(TestUsagePlan)
#include "tst_usage_plan.moc"
