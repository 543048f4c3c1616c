// The text tables: every key complete in both languages with matching placeholders, the language
// rule read on every lookup, the fixed name lookups, and a few texts to the character.
#include "TestSupport.h"

#include "Runtime/Copy.h"
#include "Runtime/Endpoints.h"
#include "Support/Language.h"
#include "Runtime/SettleCopy.h"
#include "Support/TextFormat.h"

// A deliberately broken table, to show that the checker names each kind of fault.
#define BROKEN_COPY_KEYS(X) X(sound) X(swapped) X(untranslated) X(twice) X(percent) X(dropped)
namespace BrokenCopy {
// The macro has to supply Key, keys() and the declaration of table(), because the definition of
// table() below is written with its qualified name.
WENDRALOFT_TEXT_TABLE(BROKEN_COPY_KEYS)
}

// German texts come first, English second. The entries sound and percent are correct, so the
// checker must pass over them; the other four keys each carry one fault.
const TextTable<BrokenCopy::Key> &BrokenCopy::table()
{
    using enum Key;
    // A function-local static is built on the first call and then kept, so the returned reference
    // stays valid. The full key list goes in too, which is how a key with no German entry can be
    // noticed.
    static const TextTable<Key> texts(keys(),
        {
            {sound, "%@ hat %d"},
            {swapped, "%d von %@"},
            {twice, "eins"},
            {percent, "noch %d %%"},
            {dropped, "%@ fertig"},
        },
        {
            {sound, "%@ has %d"},
            {swapped, "%@ of %d"},
            {untranslated, "only English"},
            {twice, "one"},
            {twice, "two"},
            {percent, "%d %% left"},
            {dropped, "done"},
        });
    return texts;
}

// Reduces a key list to its names in list order, so that one data row can hold the names of either
// table despite their different Key types.
template <typename Key>
QStringList namesOf(const std::vector<TextKey<Key>> &keys)
{
    QStringList names;
    for (const TextKey<Key> &key : keys)
        names.append(QString::fromLatin1(key.name));
    return names;
}

class TestCopy : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row. The language override is
    // global state, and without the reset a German row would leak into later tests that expect
    // English, such as filledValueStaysLiteral().
    void cleanup() { Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("en")}); }

    // The two tables have different key types, so the faults and names are worked out here and
    // passed on as plain lists.
    void tablesAreComplete_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        // The count and the two end names pin the key list: adding or removing a key means
        // changing 156, and a new key at either end changes a name as well.
        QTest::newRow("Copy") << TextTables::faults(Copy::table()) << namesOf(Copy::keys()) << 156
                              << QStringLiteral("ready") << QStringLiteral("profileRewrite");
        QTest::newRow("SettleCopy") << TextTables::faults(SettleCopy::table()) << namesOf(SettleCopy::keys()) << 7
                                    << QStringLiteral("later") << QStringLiteral("showAgain");
    }

    void tablesAreComplete()
    {
        QFETCH(QStringList, faults);
        QFETCH(QStringList, names);
        QFETCH(int, count);
        QFETCH(QString, first);
        QFETCH(QString, last);
        // Compared with an empty list rather than by size, so that a failure can show the first
        // fault's text.
        QCOMPARE(faults, QStringList{});
        // Must precede first() and last(), which need a non-empty list; a wrong count ends the row
        // here.
        QCOMPARE(names.size(), count);
        QCOMPARE(names.first(), first);
        QCOMPARE(names.last(), last);
    }

    // Each key's numeric value has to equal its position, so that a key can serve as an index into
    // the list.
    void keysListedInDeclarationOrder()
    {
        for (std::size_t i = 0; i < Copy::keys().size(); ++i)
            QCOMPARE(static_cast<std::size_t>(Copy::keys()[i].key), i);
        // Two neighbours are checked by name, since the loop above compares numbers and would not
        // notice the names of two entries changing places.
        QCOMPARE(QString::fromLatin1(Copy::keys()[6].name), QStringLiteral("apps"));
        QCOMPARE(QString::fromLatin1(Copy::keys()[7].name), QStringLiteral("connections"));
    }

    // The duplicate is reported first, then the remaining faults in key order. For dropped, German
    // has %@ and English has nothing, so that message ends in a space. The %% in percent does not
    // count as a placeholder.
    void checkerNamesEachFault()
    {
        QCOMPARE(TextTables::faults(BrokenCopy::table()),
                 (QStringList{
                     QStringLiteral("given twice: twice (English)"),
                     QStringLiteral("swapped: placeholders differ: German %d %@, English %@ %d"),
                     QStringLiteral("untranslated: no German text"),
                     QStringLiteral("dropped: placeholders differ: German %@, English "),
                 }));
    }

    // The first entry alone decides: en-DE ahead of de gives English. The match is case-sensitive,
    // so DE is not German, and an empty list falls back to English.
    void languageRule_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<bool>("german");
        QTest::newRow("de-CH first") << QStringList{"de-CH", "en"} << true;
        QTest::newRow("plain de") << QStringList{"de"} << true;
        QTest::newRow("de-AT") << QStringList{"de-AT", "fr"} << true;
        QTest::newRow("en-DE before de") << QStringList{"en-DE", "de"} << false;
        QTest::newRow("empty list") << QStringList{} << false;
        QTest::newRow("capital DE") << QStringList{"DE"} << false;
    }

    void languageRule()
    {
        QFETCH(QStringList, languages);
        QFETCH(bool, german);
        // Start from the opposite language so that a cached choice would show.
        Language::setPreferredLanguagesOverride(german ? QStringList{"en"} : QStringList{"de"});
        // Shows that the opposite language really took effect; otherwise the check after the
        // switch could pass without any change having happened.
        QCOMPARE(Copy::text(Copy::Key::ready), german ? QStringLiteral("Everything is ready")
                                                      : QStringLiteral("Alles bereit"));
        Language::setPreferredLanguagesOverride(languages);
        QCOMPARE(Copy::text(Copy::Key::ready), german ? QStringLiteral("Alles bereit")
                                                      : QStringLiteral("Everything is ready"));
        // The second table must follow the same switch, though it was not read before it.
        QCOMPARE(SettleCopy::text(SettleCopy::Key::later), german ? QStringLiteral("Später")
                                                                  : QStringLiteral("Later"));
    }

    // The two lookups are independent: google has a family name but no app name, and antigravity
    // the reverse. An id without an entry comes back unchanged. The CLAUDE row shows that case
    // matters, which Codex cannot, as its id already equals the display name.
    void names_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("family");
        QTest::newRow("claude differs") << "claude" << "Claude Code" << "Claude";
        QTest::newRow("codex") << "codex" << "Codex" << "Codex";
        QTest::newRow("t3code") << "t3code" << "T3 Code" << "T3 Code";
        QTest::newRow("antigravity app only") << "antigravity" << "Antigravity" << "antigravity";
        QTest::newRow("google family only") << "google" << "google" << "Antigravity";
        QTest::newRow("grok family only") << "grok" << "grok" << "Grok Bot";
        QTest::newRow("chatgpt family only") << "chatgpt" << "chatgpt" << "ChatGPT";
        QTest::newRow("case kept") << "Codex" << "Codex" << "Codex";
        QTest::newRow("capital CLAUDE") << "CLAUDE" << "CLAUDE" << "CLAUDE";
        QTest::newRow("unknown id") << "grokbot" << "grokbot" << "grokbot";
        QTest::newRow("empty") << "" << "" << "";
    }

    void names()
    {
        QFETCH(QString, id);
        QFETCH(QString, app);
        QFETCH(QString, family);
        QCOMPARE(Copy::appName(id), app);
        QCOMPARE(Copy::familyName(id), family);
        // Asked again under German, because these names are fixed and must not change with the
        // language.
        Language::setPreferredLanguagesOverride(QStringList{"de-DE"});
        QCOMPARE(Copy::appName(id), app);
        QCOMPARE(Copy::familyName(id), family);
    }

    // Both languages are read straight from the tables, so these rows do not depend on the
    // language override.
    void exactTexts_data()
    {
        QTest::addColumn<QString>("german");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("expectedGerman");
        QTest::addColumn<QString>("expectedEnglish");
        // Fills the first two columns and returns the row by reference, so that the caller can
        // stream the two expected texts after them. Values must follow the order of the columns.
        const auto row = [](const char *tag, Copy::Key key) -> QTestData & {
            return QTest::newRow(tag) << Copy::table().german(key) << Copy::table().english(key);
        };
        // Two keys that read alike in English but differ in German by the first letter, so they
        // cannot be merged into one.
        row("readOnly", Copy::Key::readOnly) << QStringLiteral("nur lesen") << QStringLiteral("Read only");
        row("setReadOnly", Copy::Key::setReadOnly) << QStringLiteral("Nur lesen") << QStringLiteral("Read only");
        // The quotation marks differ by language: German opens low and closes high, English uses
        // the high pair. They are written as escapes because they are easy to confuse on screen.
        row("removeScheduleTitle", Copy::Key::removeScheduleTitle)
            << QStringLiteral("\u201E%@\u201C entfernen?") << QStringLiteral("Remove \u201C%@\u201D?");
        row("back", Copy::Key::back) << QStringLiteral("\u2039 Alle Aufträge") << QStringLiteral("\u2039 All tasks");
        row("account", Copy::Key::account)
            << QStringLiteral("Konto und Abrechnung \u2197") << QStringLiteral("Account and billing \u2197");
        row("reconnectMenu", Copy::Key::reconnectMenu)
            << QStringLiteral("Neu verbinden \u2026") << QStringLiteral("Reconnect \u2026");
        row("runningCount", Copy::Key::runningCount)
            << QStringLiteral("Läuft \u00B7 %d") << QStringLiteral("Running \u00B7 %d");
        row("updateLineUpdated", Copy::Key::updateLineUpdated)
            << QStringLiteral("%@: %@ \u2192 %@") << QStringLiteral("%@: %@ \u2192 %@");
        row("updateApp", Copy::Key::updateApp) << QStringLiteral("%@ ist zu alt \u2013 App aktualisieren")
                                               << QStringLiteral("%@ is outdated \u2013 update the app");
        row("pillDoneAny", Copy::Key::pillDoneAny) << QStringLiteral("\u2713 Fertig") << QStringLiteral("\u2713 Done");
        row("modelNotification", Copy::Key::modelNotification)
            << QStringLiteral("%@: Das Modell %@ ist für dein Konto nicht freigeschaltet. Wähle in %@ ein anderes Modell.")
            << QStringLiteral("%@: the model %@ is not available for your account. Choose another model in %@.");
        // The host is taken from the current endpoints instead of being spelled out, so the
        // expected text follows the configured host.
        row("accountDetail", Copy::Key::accountDetail)
            << QStringLiteral("Auf ") + Endpoints::current().webHost + QStringLiteral(", angemeldet")
            << QStringLiteral("On ") + Endpoints::current().webHost + QStringLiteral(", signed in");
        // Added without the helper above, which accepts only keys of the Copy table.
        QTest::newRow("settleHelp") << SettleCopy::table().german(SettleCopy::Key::settleHelp)
                                    << SettleCopy::table().english(SettleCopy::Key::settleHelp)
                                    << QStringLiteral("Aus der Liste nehmen. Der Auftrag selbst bleibt, wie er ist.")
                                    << QStringLiteral("Take it off the list. The task itself stays as it is.");
        QTest::newRow("laterNote") << SettleCopy::table().german(SettleCopy::Key::laterNote)
                                   << SettleCopy::table().english(SettleCopy::Key::laterNote)
                                   << QStringLiteral("Später \u00B7 wieder %@") << QStringLiteral("Later \u00B7 back %@");
    }

    void exactTexts()
    {
        QFETCH(QString, german);
        QFETCH(QString, english);
        QFETCH(QString, expectedGerman);
        QFETCH(QString, expectedEnglish);
        QCOMPARE(german, expectedGerman);
        QCOMPARE(english, expectedEnglish);
    }

    void sharedTexts()
    {
        using enum Copy::Key;
        const TextTable<Copy::Key> &table = Copy::table();
        // These texts are the same in both languages, which the completeness check does not count
        // as a fault. Translating one of them has to be a deliberate change here too.
        for (Copy::Key key : {minutes, updateLineUpdated, doneAt, windowTitle, tabMacs, macOnline, macOffline,
                              helperVersion, autoDelegate})
            QCOMPARE(table.german(key), table.english(key));
        // Pairs of separate keys that must read the same within each language, so a new wording
        // for one has to be given to its partner as well.
        const std::pair<Copy::Key, Copy::Key> twins[] = {
            {needsYou, stateNeedsYou}, {running, stateRunning}, {ballAt, ballWith}, {sharedTools, setupToolsTitle}};
        for (const auto &[one, other] : twins) {
            QCOMPARE(table.german(one), table.german(other));
            QCOMPARE(table.english(one), table.english(other));
        }
    }

    void filledText_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("result");
        QTest::newRow("German") << QStringList{"de"} << QStringLiteral("3 laufen");
        QTest::newRow("English") << QStringList{"en"} << QStringLiteral("3 running");
    }

    void filledText()
    {
        QFETCH(QStringList, languages);
        QFETCH(QString, result);
        Language::setPreferredLanguagesOverride(languages);
        // The language is applied when the text is looked up, before the number goes in: 3 gives
        // "3 laufen" or "3 running".
        QCOMPARE(TextFormat::format(Copy::text(Copy::Key::countMany), {qint64(3)}), result);
    }

    void filledValueStaysLiteral()
    {
        // Names and helper output come from outside; placeholders inside them are never filled.
        QCOMPARE(TextFormat::format(Copy::text(Copy::Key::actionFailed), {QStringLiteral("50%@ of %d failed %%")}),
                 QStringLiteral("The action could not be completed: 50%@ of %d failed %%"));
        // Filling in repeated passes would go wrong here: after "A%@" is inserted, the next pass
        // would put "m%d" into that inner placeholder. The template has to be walked once, with
        // inserted values left unscanned.
        QCOMPARE(TextFormat::format(Copy::text(Copy::Key::modelNotification),
                                    {QStringLiteral("A%@"), QStringLiteral("m%d"), QStringLiteral("B")}),
                 QStringLiteral("A%@: the model m%d is not available for your account. Choose another model in B."));
    }
};

WENDRALOFT_TEST_MAIN(TestCopy)
#include "tst_copy.moc"
