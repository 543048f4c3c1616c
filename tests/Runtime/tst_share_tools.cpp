// The shared-tools file: strict reading, the tools that are shown, and the menu rows built from them.
#include "MenuEntryText.h"
#include "TestSupport.h"

#include "Support/Language.h"
#include "Runtime/ShareTools.h"

#include <QDir>

using MaybeState = std::optional<SharedToolsState>;
// Lets the optional state be a column of a data table and be fetched with QFETCH.
Q_DECLARE_METATYPE(MaybeState)

// How QCOMPARE prints a row that differs.
char *toString(const MenuEntry &entry)
{
    return QTest::toString(MenuEntryText::describe(entry, MenuEntryText::Style::full));
}

char *toString(const MaybeState &state)
{
    // No state and a state without tools are different results, so they must print differently in
    // a failed comparison.
    if (!state)
        return QTest::toString(QStringLiteral("no state"));
    QStringList ids;
    for (const SharedTool &tool : state->tools)
        ids << tool.id;
    return QTest::toString(QStringLiteral("tools=[%1] newApps=[%2]").arg(ids.join(u','), state->newApps.join(u',')));
}

namespace {

// JSON written with single quotes, to keep the tables readable.
QByteArray json(const char *text)
{
    // Replaces each single quote, so a test text can't contain an apostrophe of its own.
    return QByteArray(text).replace('\'', '"');
}

// The defaults describe the plain case, an available tool in direct mode with no apps listed. Rows
// spell out just what they vary.
SharedTool tool(const QString &id, bool on, bool available = true, const QString &mode = QStringLiteral("direct"),
                const QStringList &to = {})
{
    return SharedTool{id, on, available, mode, to};
}

MaybeState stateOf(const QList<SharedTool> &tools, const QStringList &newApps = {})
{
    return SharedToolsState{tools, newApps};
}

// A tool row as the menu should show it.
MenuEntry row(const QString &title, const QString &detail, const std::optional<Action> &action,
              std::optional<bool> checked)
{
    // An absent action or check mark is part of the expectation: a row that can't be switched has
    // neither, which differs from being unchecked.
    MenuEntry entry = MenuEntry::item(title, action);
    entry.detail = detail;
    entry.checked = checked;
    return entry;
}

MenuEntry headline(const QString &title, const QList<MenuEntry> &children)
{
    MenuEntry entry = MenuEntry::item(title);
    entry.children = children;
    return entry;
}

// These two records must match the skills and use values in state_data(), which are what reading
// them should give.
const QByteArray skillsRecord = json("{'id':'skills','on':true,'available':true,'mode':'direct','to':['codex']}");
const QByteArray useRecord = json("{'id':'computer_use','on':false,'available':false,'mode':'task','to':[]}");

} // namespace

class TestShareTools : public QObject {
    Q_OBJECT

private:
    int m_directory = 0;

    // A fresh runner directory holding `bytes` as the shared-tools file.
    QString runnerWith(const QByteArray &bytes)
    {
        // The counter gives each call its own directory, so one row never reads the file of
        // another.
        const QString dir = TestSupport::scratchRoot() + QStringLiteral("/runner-%1").arg(++m_directory);
        TestSupport::writeFile(dir + QStringLiteral("/share-tools.json"), bytes);
        return dir;
    }

private slots:
    // Runs after each row and test, so a test that switches the language can't change the English
    // texts the others expect.
    void cleanup() { Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("en")}); }

    void state_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<MaybeState>("expected");
        const SharedTool skills = tool("skills", true, true, "direct", {"codex"});
        const SharedTool use = tool("computer_use", false, false, "task", {});
        const MaybeState none;
        // "$S" and "$U" stand for a well-formed skills and computer-use record.
        const auto row = [](const char *tag, const char *text, const MaybeState &expected) {
            // The records already have double quotes, so they are put in after the conversion.
            // This local row hides the function of the same name inside state_data().
            QTest::newRow(tag) << json(text).replace("$S", skillsRecord).replace("$U", useRecord) << expected;
        };

        // The unknown member "extra" is ignored; a newer file with more members can still be read.
        row("valid", "{'schemaVersion':2,'view':[$S,$U],'newApps':['cursor'],'extra':{'x':1}}",
            stateOf({skills, use}, {"cursor"}));
        row("schema 1", "{'schemaVersion':1,'view':[$S]}", none);
        row("schema missing", "{'view':[$S]}", none);
        row("schema null", "{'schemaVersion':null,'view':[$S]}", none);
        row("schema as text", "{'schemaVersion':'2'}", none);
        // The schema must be exactly the number 2. Cutting 2.5 down to 2 would wrongly accept this
        // file.
        row("schema fractional", "{'schemaVersion':2.5}", none);
        // One bad record refuses the whole file; the good skills record beside it isn't kept.
        row("one record without to", "{'schemaVersion':2,'view':[$S,"
            "{'id':'computer_use','on':true,'available':true,'mode':'direct'}]}", none);
        row("null member", "{'schemaVersion':2,'view':["
            "{'id':'skills','on':null,'available':true,'mode':'direct','to':[]}]}", none);
        row("mistyped member", "{'schemaVersion':2,'view':["
            "{'id':'skills','on':true,'available':'yes','mode':'direct','to':[]}]}", none);
        row("number among to", "{'schemaVersion':2,'view':["
            "{'id':'skills','on':true,'available':true,'mode':'direct','to':['codex',1]}]}", none);
        row("null record", "{'schemaVersion':2,'view':[$S,null]}", none);
        // An unknown tool would be dropped anyway, but its record must still be well formed. The
        // shape is therefore checked before the id.
        row("malformed record of an unknown tool", "{'schemaVersion':2,'view':[$S,{'id':'bogus'}]}", none);
        row("view as object", "{'schemaVersion':2,'view':{}}", none);
        row("newApps as text", "{'schemaVersion':2,'view':[$S],'newApps':'cursor'}", none);
        // A null list counts as absent and gives an empty one, while a value of the wrong type, as
        // in the row above, refuses the file.
        row("newApps null", "{'schemaVersion':2,'view':[$S],'newApps':null}", stateOf({skills}));
        // A missing view is a valid state with no tools, not a failed read.
        row("view absent", "{'schemaVersion':2}", stateOf({}));
        row("view null", "{'schemaVersion':2,'view':null}", stateOf({}));
        // Unknown tools are dropped from the view, but unknown app ids stay in newApps, repeats
        // included.
        row("unknown ids dropped, order and duplicates kept", "{'schemaVersion':2,'view':[$S,"
            "{'id':'bogus','on':true,'available':true,'mode':'direct','to':[]},$U,$S],'newApps':['zz','zz']}",
            stateOf({skills, use, skills}, {"zz", "zz"}));
        row("not JSON", "{'schemaVersion':2,", none);
        row("top level array", "[]", none);
        // Well-formed JSON with the right schema that would read like "view absent" if it were
        // short. The padding alone is 1048576 bytes, so size is the one reason to refuse it.
        QTest::newRow("oversized") << json("{'schemaVersion':2,'pad':'") + QByteArray(1 << 20, 'x') + json("'}")
                                   << none;
    }

    void state()
    {
        QFETCH(QByteArray, file);
        QFETCH(MaybeState, expected);
        QCOMPARE(ShareTools::state(runnerWith(file)), expected);
    }

    void stateWithoutAFile()
    {
        // The name has no number, so it can't meet a directory made by runnerWith(). The first
        // check finds a directory without the file.
        const QString dir = TestSupport::scratchRoot() + QStringLiteral("/runner-empty");
        QVERIFY(QDir().mkpath(dir));
        QCOMPARE(ShareTools::state(dir), MaybeState());
        // A directory in place of the file.
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/share-tools.json")));
        QCOMPARE(ShareTools::state(dir), MaybeState());
    }

    void shownKeepsAvailableToolsInOrder()
    {
        const SharedToolsState s{{tool("skills", true, true), tool("computer_use", true, false),
                                  tool("computer_history", false, true)},
                                 {}};
        // Being available decides, not being on: computer_use is on and left out, computer_history
        // is off and kept.
        QCOMPARE(s.shown(), QList<SharedTool>({tool("skills", true, true), tool("computer_history", false, true)}));
    }

    void menuEntries_data()
    {
        QTest::addColumn<MaybeState>("state");
        QTest::addColumn<QList<MenuEntry>>("rows");
        const QString skills = QStringLiteral("Skills of every app");
        const QString use = QStringLiteral("Codex Computer Use");
        const QString history = QStringLiteral("Codex Computer History");

        QTest::newRow("no state") << MaybeState() << QList<MenuEntry>();
        // With no tool to show there is no headline, and the notice about new apps is left out
        // with it.
        QTest::newRow("nothing available, new apps waiting")
            << stateOf({tool("skills", true, false), tool("computer_use", true, false)}, {"cursor"})
            << QList<MenuEntry>();
        QTest::newRow("no tools") << stateOf({}, {"cursor"}) << QList<MenuEntry>();

        // Both tools are on but the headline counts 1, because the one offered as a task isn't
        // counted. Its row has no action or check mark, and its detail replaces the list of apps.
        // The action's second argument is the state to switch to, so a tool that is on carries
        // false.
        QTest::newRow("direct and task, both on")
            << stateOf({tool("computer_use", true, true, "direct", {"codex", "claude"}),
                        tool("computer_history", true, true, "task", {"claude"})})
            << QList<MenuEntry>{headline(
                   "Shared tools · 1 on",
                   {row(use, "Codex, Claude Code", Action::shareTool("computer_use", false), true),
                    row(history, "as a task to Codex", std::nullopt, std::nullopt)})};

        // The unavailable tool gets no row. A tool that is off shows "off" instead of its apps,
        // and an empty list gives an empty detail. Two rows are checked while the headline says 1,
        // so the count isn't simply the number of check marks.
        QTest::newRow("off, other mode, empty list, hidden tool")
            << stateOf({tool("skills", false, true, "direct", {"codex"}), tool("computer_use", true, false),
                        tool("computer_history", true, true, "relay", {"cursor"}),
                        tool("skills", true, true, "direct", {})})
            << QList<MenuEntry>{headline(
                   "Shared tools · 1 on",
                   {row(skills, "off", Action::shareTool("skills", true), false),
                    row(history, "Cursor", Action::shareTool("computer_history", false), true),
                    row(skills, "", Action::shareTool("skills", false), true)})};

        // The notice is a row of its own after the headline, not a child of it. Known app ids
        // become names, and the unknown "zz" is shown as it is.
        QTest::newRow("new apps")
            << stateOf({tool("skills", false, true, "direct", {})}, {"cursor", "t3code", "zz"})
            << QList<MenuEntry>{headline("Shared tools · 0 on", {row(skills, "off", Action::shareTool("skills", true), false)}),
                                MenuEntry::item("New: Cursor, T3 Code, zz uses your shared tools", Action::shareToolsSeen())};
    }

    void menuEntries()
    {
        QFETCH(MaybeState, state);
        QFETCH(QList<MenuEntry>, rows);
        QCOMPARE(ShareTools::menuEntries(state), rows);
    }

    void menuEntriesFollowTheLanguage()
    {
        // Must be set before the rows are built, since they hold finished text. The region is
        // given too, so "de-DE" has to lead to the German texts.
        Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("de-DE")});
        const auto rows = ShareTools::menuEntries(stateOf({tool("computer_use", false, true)}, {"claude"}));
        // Checked first, because the lines below index into the list and would read past its end
        // if a row were missing.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].title, QStringLiteral("Geteilte Werkzeuge · 0 an"));
        QCOMPARE(rows[0].children->at(0).title, QStringLiteral("Codex-Computer-Use"));
        QCOMPARE(rows[0].children->at(0).detail, QStringLiteral("aus"));
        // The sentence is translated while the app's name stays the same.
        QCOMPARE(rows[1].title, QStringLiteral("Neu: Claude Code nutzt deine geteilten Werkzeuge"));
    }

    void outsideTextIsNotAPattern()
    {
        // App ids are outside text; a placeholder inside one is shown, not filled.
        const auto rows = ShareTools::menuEntries(stateOf({tool("skills", true, true, "direct", {"%@"})}, {"%d"}));
        // The id is unknown, so it appears unchanged. If it were used as a format, "%@" or "%d"
        // would be replaced or lost.
        QCOMPARE(rows[0].children->at(0).detail, QStringLiteral("%@"));
        QCOMPARE(rows[1].title, QStringLiteral("New: %d uses your shared tools"));
    }
};

WENDRALOFT_TEST_MAIN(TestShareTools)
#include "tst_share_tools.moc"
