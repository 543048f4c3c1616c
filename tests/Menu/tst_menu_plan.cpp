// The menu's order and its fixed rows, the pill, and the needs-you, running and done-today rows.
#include "MenuEntryText.h"
#include "TestSupport.h"

#include "Menu/MenuPlan.h"
#include "Support/Language.h"
#include "Runtime/Settle.h"

namespace {

// 12:00 UTC is 14:00 in the zone the tests use, so UTC's day and the zone's day differ near midnight.
const QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc());
// A fixed offset of two hours, so the results depend neither on the machine's zone nor on daylight
// saving time.
const QTimeZone zone(2 * 3600);

QString at(qint64 secondsFromNow, bool fraction = false)
{
    // Negative values lie before `now`: at(-3600) is "2024-05-01T11:00:00Z". The fraction is
    // literal text and is added to the second, so at(-3599, true) is 11:00:01.250, which is
    // 3598.75 s before `now`.
    const QDateTime time = now.addSecs(secondsFromNow);
    return fraction ? time.toString(u"yyyy-MM-dd'T'HH:mm:ss'.250Z'") : time.toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'");
}

// JSON written with single quotes, to keep the test data readable.
QByteArray q(const char *text) { return QByteArray(text).replace('\'', '"'); }

// Takes just the members a test is about and adds the schema version around them. Without members
// the comma is left out as well, so status("") is a status that says nothing, which is not the
// same as having no status.
HelperStatus status(const QByteArray &members)
{
    const QByteArray json = "{\"schemaVersion\": 1" + (members.isEmpty() ? QByteArray() : ", " + members) + "}";
    const auto decoded = HelperStatus::fromJson(json);
    // Test data that does not decode ends the run and prints the JSON, so a typo is not taken for
    // a result of the menu code.
    if (!decoded)
        qFatal("test status does not decode: %s", json.constData());
    return *decoded;
}

// The signal is set by hand and not worked out from the status, so a test can combine the two
// freely, such as red with a status that lists tasks.
Snapshot snapshot(std::optional<HelperStatus> helper, Signal signal, std::optional<StatusIssue> issue = std::nullopt)
{
    Snapshot result;
    result.status = std::move(helper);
    result.signal = signal;
    result.issue = issue;
    return result;
}

// The state before a helper has written anything: no status at all, with the matching signal and
// issue.
Snapshot emptySnapshot() { return snapshot(std::nullopt, Signal::red, StatusIssue::missing); }

// Entries are compared as text, so that a failure shows which part of which row differs.
QString describe(const MenuEntry &entry) { return MenuEntryText::describe(entry, MenuEntryText::Style::full); }
QStringList describe(const QList<MenuEntry> &entries) { return MenuEntryText::describe(entries, MenuEntryText::Style::full); }

// MenuEntry::item() takes a title and an action; the shortcut key has to be set on the entry
// afterwards.
MenuEntry item(const QString &title, const std::optional<Action> &action = std::nullopt,
               const std::optional<QString> &key = std::nullopt)
{
    MenuEntry entry = MenuEntry::item(title, action);
    entry.key = key;
    return entry;
}

MenuEntry connectAnother()
{
    // The parent has no action of its own, only children. The identifiers differ from the names
    // shown in more than case: "Grok Bot" goes by "grok" and "Antigravity" by "google".
    MenuEntry entry = MenuEntry::item(QStringLiteral("Connect another AI …"));
    entry.children = QList<MenuEntry>{
        item(QStringLiteral("Claude"), Action::reconnect(QStringLiteral("claude"))),
        item(QStringLiteral("ChatGPT"), Action::reconnect(QStringLiteral("chatgpt"))),
        item(QStringLiteral("Cursor"), Action::reconnect(QStringLiteral("cursor"))),
        item(QStringLiteral("Grok Bot"), Action::reconnect(QStringLiteral("grok"))),
        item(QStringLiteral("Antigravity"), Action::reconnect(QStringLiteral("google"))),
    };
    return entry;
}

MenuEntry smallModelRow(bool on)
{
    // The action carries the state the click leads to, the opposite of the one shown: a row that
    // is off asks for smallModel(true).
    MenuEntry entry = MenuEntry::item(QStringLiteral("Small model"), Action::smallModel(!on));
    entry.detail = QStringLiteral("Luna or Haiku · names, handovers");
    entry.checked = on;
    return entry;
}

// The whole menu expected for emptySnapshot(). An agent changes it in two places: it adds the row
// for finishing the setup, and it turns the last row above "Quit" from setting up into restarting.
QList<MenuEntry> plainMenu(bool hasAgent)
{
    QList<MenuEntry> menu{
        MenuEntry::section(QStringLiteral("Your AIs")),
        smallModelRow(false),
        MenuEntry::separator(),
        item(QStringLiteral("All tasks …"), Action::window(QStringLiteral("tasks")), QStringLiteral("t")),
    };
    if (hasAgent)
        menu << item(QStringLiteral("Finish setting up …"), Action::setup());
    menu << item(QStringLiteral("Settings …"), Action::window(QStringLiteral("general")), QStringLiteral(","))
         << item(QStringLiteral("Report a problem …"), Action::reportProblem())
         << item(QStringLiteral("Account and billing ↗"), Action::account()) << connectAnother()
         << (hasAgent ? item(QStringLiteral("Restart Wendraloft"), Action::restart())
                      : item(QStringLiteral("Set up this Mac …"), Action::setup()))
         << MenuEntry::separator() << item(QStringLiteral("Quit"), Action::quit(), QStringLiteral("q"));
    return menu;
}

QList<MenuEntry> menuFor(const Snapshot &snap, const SetupRunnerState &setup, bool hasAgent, bool setupOpen = true,
                         std::optional<bool> smallModel = false)
{
    // Fixes the time, the zone and the arguments these tests do not vary. `smallModel` has three
    // states: true and false give the row on or off, and nullopt gives no row.
    return MenuPlan::entries(snap, now, setup, hasAgent, std::nullopt, std::nullopt, setupOpen, std::nullopt,
                             smallModel, zone);
}

QStringList titles(const QList<MenuEntry> &entries)
{
    QStringList out;
    // Looks at the top level only: a submenu counts as one title and its children do not appear.
    for (const MenuEntry &entry : entries)
        out << (entry.kind == MenuEntry::Kind::separator ? QStringLiteral("---") : entry.title);
    return out;
}

QByteArray attentionItems(int count)
{
    // Titles count from 1. The ids "a1", "a2" and so on consist of hex digits, so they pass as
    // task ids; needsYouRows shows what becomes of one that does not. A count of 0 gives an empty
    // array.
    QByteArrayList items;
    for (int i = 1; i <= count; ++i)
        items << "{\"title\": \"Question " + QByteArray::number(i) + "\", \"task_id\": \"a" + QByteArray::number(i) + "\"}";
    return "\"attention\": [" + items.join(", ") + "]";
}

} // namespace

// The tests feed MenuPlan with made-up snapshots and a fixed time and zone and compare the entries
// it returns, so no file, clock or window is involved.
class TestMenuPlan : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test, failed ones included, so the German of germanTexts does not reach the
    // tests after it.
    void cleanup() { Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("en")}); }

    void emptySnapshotMenu_data()
    {
        QTest::addColumn<bool>("hasAgent");
        QTest::newRow("no agent") << false;
        QTest::newRow("agent") << true;
    }

    void emptySnapshotMenu()
    {
        QFETCH(bool, hasAgent);
        const QList<MenuEntry> actual = menuFor(emptySnapshot(), SetupRunnerState::idle(), hasAgent);
        // The text comparison comes first for its readable message. The one below it compares the
        // entries themselves and so also covers what the text might leave out.
        QCOMPARE(describe(actual), describe(plainMenu(hasAgent)));
        QVERIFY(actual == plainMenu(hasAgent));
    }

    // The rows between "All tasks …" and "Quit" that depend on the setup state.
    void setupRows_data()
    {
        // Signal and issue travel as int and are cast back in setupRows(), which leaves -1 free to
        // mean no issue.
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("issue"); // -1: none
        QTest::addColumn<SetupRunnerState>("setup");
        QTest::addColumn<bool>("hasAgent");
        QTest::addColumn<bool>("setupOpen");
        QTest::addColumn<bool>("finishRow");
        QTest::addColumn<QString>("lastRow"); // before the quit separator; empty: none
        const int red = int(Signal::red), green = int(Signal::green), yellow = int(Signal::yellow);
        const int stopped = int(StatusIssue::stopped), disconnected = int(StatusIssue::disconnected);
        // Two rules can be read from the rows. Under a red signal the last row depends on the
        // issue, then on the setup and the agent: disconnected wins over a failed setup, a failed
        // setup over an agent. The row for finishing the setup appears when the setup is open and
        // the last row does not itself offer to set up or connect.
        const auto idle = SetupRunnerState::idle();
        const auto failed = SetupRunnerState::finished(1, QStringLiteral("boom"));
        const auto succeeded = SetupRunnerState::finished(0, QString());
        QTest::newRow("red, no agent") << red << stopped << idle << false << true << false << "Set up this Mac …";
        QTest::newRow("red, agent") << red << stopped << idle << true << true << true << "Restart Wendraloft";
        // A setup that ended with exit code 0 changes nothing here: the rows are those of an idle
        // one.
        QTest::newRow("red, agent, setup finished well")
            << red << stopped << succeeded << true << true << true << "Restart Wendraloft";
        QTest::newRow("red, agent, setup failed") << red << stopped << failed << true << true << false << "Set up this Mac …";
        // A failed setup brings its row back even under a green signal, where otherwise no last
        // row stands.
        QTest::newRow("green, setup failed") << green << -1 << failed << true << true << false << "Set up this Mac …";
        QTest::newRow("red, agent, setup running") << red << stopped << SetupRunnerState::running() << true << true << true
                                                   << "Restart Wendraloft";
        QTest::newRow("disconnected") << red << disconnected << idle << false << true << false << "Connect this Mac …";
        QTest::newRow("disconnected, agent") << red << disconnected << idle << true << true << false << "Connect this Mac …";
        QTest::newRow("disconnected, setup failed")
            << red << disconnected << failed << true << true << false << "Connect this Mac …";
        // Green without an agent still gets the row for finishing the setup, unlike red without an
        // agent, whose last row offers the setup itself.
        QTest::newRow("green") << green << -1 << idle << false << true << true << "";
        QTest::newRow("yellow, agent") << yellow << -1 << idle << true << true << true << "";
        QTest::newRow("green, setup done for the user") << green << -1 << idle << true << false << false << "";
    }

    void setupRows()
    {
        QFETCH(int, signal);
        QFETCH(int, issue);
        QFETCH(SetupRunnerState, setup);
        QFETCH(bool, hasAgent);
        QFETCH(bool, setupOpen);
        QFETCH(bool, finishRow);
        QFETCH(QString, lastRow);
        // The status is there but empty, so the upper sections stay away and the list begins with
        // "Your AIs".
        const auto snap = snapshot(status(""), Signal(signal),
                                   issue < 0 ? std::nullopt : std::optional<StatusIssue>(StatusIssue(issue)));
        const QStringList rows = titles(menuFor(snap, setup, hasAgent, setupOpen));

        QStringList expected{QStringLiteral("Your AIs"), QStringLiteral("Small model"), QStringLiteral("---"),
                             QStringLiteral("All tasks …")};
        // The two optional rows are put in at their places, so a row that appears where it should
        // not fails as well as one that is missing.
        if (finishRow)
            expected << QStringLiteral("Finish setting up …");
        expected << QStringLiteral("Settings …") << QStringLiteral("Report a problem …")
                 << QStringLiteral("Account and billing ↗") << QStringLiteral("Connect another AI …");
        if (!lastRow.isEmpty())
            expected << lastRow;
        expected << QStringLiteral("---") << QStringLiteral("Quit");
        QCOMPARE(rows, expected);

        const QList<MenuEntry> menu = menuFor(snap, setup, hasAgent, setupOpen);
        if (!lastRow.isEmpty()) {
            // "Connect this Mac …" and "Set up this Mac …" differ in their words only; both are
            // expected to start the setup.
            const Action expectedAction = lastRow == u"Restart Wendraloft" ? Action::restart() : Action::setup();
            // Counted from the end, past "Quit" and the separator above it. For "red, no agent"
            // the menu has 11 entries, so index 8 is "Set up this Mac …".
            QCOMPARE(menu.at(menu.size() - 3).action->identifier(), expectedAction.identifier());
        }
    }

    void fullMenuOrder()
    {
        // Fills the optional sections all at once, so their order among each other is pinned. The
        // done task ended an hour before `now`, at 13:00 in the test's zone, and thus counts as
        // today's.
        const HelperStatus helper = status(
            attentionItems(2) + ", \"autoDelegate\": false"
            ", \"running\": [{\"title\": \"Build\", \"task_id\": \"b1\"}]"
            ", \"done\": [{\"title\": \"Report\", \"ended_at\": \"" + at(-3600).toLatin1() + "\"}]"
            ", \"apps\": [{\"host\": \"codex\", \"state\": \"ready\"}]"
            ", \"workers\": {\"mode\": \"automatic\"}"
            ", \"profiles\": [{\"executorId\": \"123e4567-e89b-12d3-a456-426614174000\", \"name\": \"Codex\"}]");
        SharedToolsState tools;
        tools.tools = {SharedTool{QStringLiteral("skills"), true, true, QStringLiteral("direct"), {}}};
        // With the setup not open and a running signal, neither the row for finishing the setup
        // nor a last row above "Quit" is expected.
        const QList<MenuEntry> menu = MenuPlan::entries(snapshot(helper, Signal::running), now, SetupRunnerState::idle(),
                                                        true, std::nullopt, std::nullopt, false, tools, true, zone);

        // Items that need the user stand in the menu one by one under a heading, while running and
        // finished tasks each fold into one row that carries a count.
        QStringList expected{QStringLiteral("Needs you"), QStringLiteral("Question 1"), QStringLiteral("Question 2"),
                             QStringLiteral("Running · 1"), QStringLiteral("Done today · 1"), QStringLiteral("---"),
                             QStringLiteral("Your AIs"), QStringLiteral("Auto-Delegate"), QStringLiteral("Codex")};
        // The rows for shared tools come from the function that makes them. This test checks where
        // they stand; their wording is not its concern.
        for (const MenuEntry &entry : ShareTools::menuEntries(tools))
            expected << entry.title;
        expected << QStringLiteral("Workers: Automatic") << QStringLiteral("Profiles: 0 of 1")
                 << QStringLiteral("Small model") << QStringLiteral("---") << QStringLiteral("All tasks …")
                 << QStringLiteral("Settings …") << QStringLiteral("Report a problem …")
                 << QStringLiteral("Account and billing ↗") << QStringLiteral("Connect another AI …")
                 << QStringLiteral("---") << QStringLiteral("Quit");
        QCOMPARE(titles(menu), expected);

        // Index 7 follows from the list above: heading, two questions, running, done, separator
        // and "Your AIs" take 0 to 6.
        const MenuEntry autoDelegate = menu.at(7);
        QCOMPARE(autoDelegate.detail, QStringLiteral("AIs hand work to the team themselves"));
        QCOMPARE(autoDelegate.checked, false);
        // The status says false, so the row is unchecked and its click asks for true.
        QCOMPARE(autoDelegate.action->identifier(), Action::autoDelegate(true).identifier());
        // Counted from the end, where the rows are fixed, so the number of shared tool rows above
        // does not matter: "Quit" is 1 from the end, "All tasks …" 7, the separator 8 and the
        // small model row 9.
        QCOMPARE(describe(menu.at(menu.size() - 9)), describe(smallModelRow(true)));
        QVERIFY(menu.at(0).kind == MenuEntry::Kind::section);
    }

    void yourAIsSectionNeedsRows()
    {
        // Nothing for the section: no header and no separator for it.
        const QList<MenuEntry> bare = menuFor(emptySnapshot(), SetupRunnerState::idle(), false, true, std::nullopt);
        QCOMPARE(titles(bare).mid(0, 2), (QStringList{QStringLiteral("---"), QStringLiteral("All tasks …")}));

        // A single row is enough to bring the heading back, followed by the separator that closes
        // the section.
        const HelperStatus helper = status("\"autoDelegate\": true");
        const QList<MenuEntry> menu = menuFor(snapshot(helper, Signal::green), SetupRunnerState::idle(), true, false,
                                              std::nullopt);
        QCOMPARE(titles(menu).mid(0, 3),
                 (QStringList{QStringLiteral("Your AIs"), QStringLiteral("Auto-Delegate"), QStringLiteral("---")}));
        QCOMPARE(menu.at(1).checked, true);
        // The mirror of the case in fullMenuOrder: the row is on, so its click asks for off.
        QCOMPARE(menu.at(1).action->identifier(), Action::autoDelegate(false).identifier());
    }

    void pill_data()
    {
        // The rows also show the ranking: items that need the user come first, even under red; red
        // alone hides the rest; a freshly finished task comes before running ones; and without any
        // of these the pill is empty.
        QTest::addColumn<QByteArray>("members"); // empty with signal red: no status at all
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tone");
        const int red = int(Signal::red), green = int(Signal::green), running = int(Signal::running);
        const int none = int(MenuPlan::Tone::none), needs = int(MenuPlan::Tone::needsYou);
        const int done = int(MenuPlan::Tone::done), busy = int(MenuPlan::Tone::running);
        const auto one = [](const QString &label, const QString &title) {
            return QByteArray("\"attention\": [{\"label\": \"") + label.toUtf8() + "\", \"title\": \"" + title.toUtf8()
                + "\"}]";
        };
        // Seconds are relative to `now`, negative for the past. A null `open` leaves the member
        // out, which differs from a link that is there but refused.
        const auto doneAt = [](qint64 seconds, const char *open) {
            QByteArray task = "{\"title\": \"T\", \"ended_at\": \"" + at(seconds).toLatin1() + "\"";
            if (open)
                task += QByteArray(", \"open\": \"") + open + "\"";
            return task + "}";
        };
        // 26 letters, so two more characters reach the limit of 28 and three go beyond it.
        const QString letters26 = QStringLiteral("abcdefghijklmnopqrstuvwxyz");

        QTest::newRow("seven items") << attentionItems(7) << green << "7 need you" << needs;
        QTest::newRow("two items, red") << attentionItems(2) << red << "2 need you" << needs;
        QTest::newRow("one item, red") << one("Deploy", "approve") << red << "Deploy approve" << needs;
        QTest::newRow("no label or title") << QByteArray("\"attention\": [{\"line\": \"x\"}]") << green << "Needs you"
                                           << needs;
        QTest::newRow("28 characters stay") << one("", letters26 + "ab") << green << letters26 + "ab" << needs;
        // Of 29 characters the first 27 stay and the "…" is the 28th: the letters, an "a" and the
        // mark.
        QTest::newRow("29 characters are cut") << one("", letters26 + "abc") << green << letters26 + "a…" << needs;
        // The 27th character is the blank here. It is dropped before the "…", so the text comes
        // out one shorter than the limit.
        QTest::newRow("space at the cut") << one("", letters26 + " bc") << green << letters26 + "…" << needs;
        // Blanks go at both ends. The tab and blanks in front disappear, and what the cut leaves
        // behind "Fix" is nothing but blanks, so these go too. The doubled backslash makes the tab
        // an escape in the JSON.
        QTest::newRow("long name, blanks at both ends")
            << one("\\t ", QStringLiteral("Fix") + QString(24, u' ') + QStringLiteral("tail of the name"))
            << green << "Fix…" << needs;
        // Each "e" with its accent is two UTF-16 units but one character to the reader. 28 of them
        // take 56 units and still fit; counting units would cut this text.
        QTest::newRow("combined characters count once")
            << one("", QString(28, u'e').replace(u'e', QStringLiteral("e\u0301"))) << green
            << QString(28, u'e').replace(u'e', QStringLiteral("e\u0301")) << needs;
        QTest::newRow("red alone") << QByteArray() << red << "" << none;
        // The same fresh task would show under green; red holds it back, whereas items that need
        // the user do show under red, as in the rows above.
        QTest::newRow("red with a fresh done task") << ("\"done\": [" + doneAt(-5, "codex://t") + "]") << red << "" << none;
        QTest::newRow("green, nothing") << QByteArray("\"state\": \"running\"") << green << "" << none;
        // The limit of 20 seconds is inclusive: 20 s still shows, and 21 s in a row below does
        // not.
        QTest::newRow("done 20 s ago") << ("\"done\": [" + doneAt(-20, "codex://t/1") + "]") << green << "✓ Codex done"
                                       << done;
        QTest::newRow("done just now") << ("\"done\": [" + doneAt(0, "claude://x") + "]") << green << "✓ Claude done"
                                       << done;
        QTest::newRow("done 21 s ago") << ("\"done\": [" + doneAt(-21, "codex://t/1") + "]") << green << "" << none;
        // Once the finished task is too old the pill moves on to what is running and does not stay
        // empty.
        QTest::newRow("done 21 s ago, running")
            << ("\"done\": [" + doneAt(-21, "codex://t/1") + "], \"running\": [{\"title\": \"Build\"}]") << running
            << "Build" << busy;
        // A web link names no app, so the text is the plain "✓ Done". appOfScheme() does give a
        // name for https, which needsYouRows expects in the detail of its row.
        QTest::newRow("done via web link") << ("\"done\": [" + doneAt(-3, "https://wendraloft.com/t") + "]") << green
                                           << "✓ Done" << done;
        QTest::newRow("done via http link") << ("\"done\": [" + doneAt(-3, "http://wendraloft.com/t") + "]") << green
                                            << "✓ Done" << done;
        QTest::newRow("done without link") << ("\"done\": [" + doneAt(-3, nullptr) + "]") << green << "✓ Done" << done;
        // A link of a refused scheme counts as no link at all. The task itself still shows.
        QTest::newRow("done with refused link") << ("\"done\": [" + doneAt(-3, "javascript:alert(1)") + "]") << green
                                                << "✓ Done" << done;
        QTest::newRow("done, scheme in capitals") << ("\"done\": [" + doneAt(-3, "CODEX://t") + "]") << green
                                                  << "✓ CODEX done" << done;
        // Only the exact schemes count as web links; the scheme keeps its case as the link writes it.
        QTest::newRow("done, web scheme in capitals") << ("\"done\": [" + doneAt(-3, "HTTPS://wendraloft.com/t") + "]")
                                                      << green << "✓ HTTPS done" << done;
        QTest::newRow("done via Grok Bot") << ("\"done\": [" + doneAt(-3, "grokbot://t") + "]") << green
                                              << "✓ Grok Bot done" << done;
        // The newest task is chosen by its end time first and judged afterwards. It ends 30 s from
        // now and does not count as fresh, and the pill does not fall back to the one that ended 5
        // s ago.
        QTest::newRow("newest in the future")
            << ("\"done\": [" + doneAt(-5, "codex://a") + ", " + doneAt(30, "claude://b") + "]") << green << "" << none;
        // With equal times the first in the file wins, so the choice is stable from one read to
        // the next.
        QTest::newRow("equal end times keep file order")
            << ("\"done\": [" + doneAt(-5, "codex://a") + ", " + doneAt(-5, "claude://b") + "]") << green
            << "✓ Codex done" << done;
        // The count is the larger of the two sources: 3 counted and 1 listed give 3; in the next
        // row 1 counted and 2 listed give 2. Since the total is not one, the name "Build" is not
        // used.
        QTest::newRow("running count above the list")
            << QByteArray("\"tasks\": {\"running\": 3}, \"running\": [{\"title\": \"Build\"}]") << running << "3 running"
            << busy;
        QTest::newRow("list above the count")
            << QByteArray("\"tasks\": {\"running\": 1}, \"running\": [{\"title\": \"A\"}, {\"title\": \"B\"}]") << running
            << "2 running" << busy;
        // A single task shows by name. With label and title both empty there is nothing to show,
        // so the count stands in.
        QTest::newRow("one running without a name")
            << QByteArray("\"tasks\": {\"running\": 1}, \"running\": [{\"label\": \"\", \"title\": \"\"}]") << running
            << "1 running" << busy;
        QTest::newRow("one counted, none listed") << QByteArray("\"tasks\": {\"running\": 1}") << running << "1 running"
                                                  << busy;
        // The name of a running task is cut by the same rule as that of an item that needs the
        // user.
        QTest::newRow("one running, long name") << ("\"running\": [{\"title\": \"" + (letters26 + "abc").toLatin1() + "\"}]")
                                                << running << letters26 + "a…" << busy;
        QTest::newRow("running, nothing counted") << QByteArray("\"state\": \"running\"") << running << "0 running" << busy;
    }

    void pill()
    {
        QFETCH(QByteArray, members);
        QFETCH(int, signal);
        QFETCH(QString, text);
        QFETCH(int, tone);
        // No members under red stands for having no status. With other signals no members would
        // give a status that says nothing.
        const bool noStatus = members.isEmpty() && Signal(signal) == Signal::red;
        const Snapshot snap = snapshot(noStatus ? std::nullopt : std::optional<HelperStatus>(status(members)),
                                       Signal(signal));
        const MenuPlan::Pill pill = MenuPlan::pill(snap, now, zone);
        QCOMPARE(pill.text, text);
        // Compared as int, so that a failure prints the two numbers.
        QCOMPARE(int(pill.tone), tone);
    }

    void pillWithoutStatusWhileRunning()
    {
        // The table above cannot say this, since there a missing status goes with red. The signal
        // alone decides that the pill is a running one, and the count falls to 0.
        const MenuPlan::Pill pill = MenuPlan::pill(snapshot(std::nullopt, Signal::running), now, zone);
        QCOMPARE(pill.text, QStringLiteral("0 running"));
        QCOMPARE(pill.tone, MenuPlan::Tone::running);
    }

    void needsYouRows()
    {
        const HelperStatus seven = status(attentionItems(7));
        const QList<MenuEntry> rows = MenuPlan::needsYou(seven);
        // At most five items become rows, taken from the front in file order. The pill still
        // counts them all: the same seven items give "7 need you" there.
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.last().title, QStringLiteral("Question 5"));

        const HelperStatus helper = status(q(
            "'attention': ["
            "{'label': 'Deploy', 'title': 'approve', 'line': '  the line ', 'open': 'claude://chat/1',"
            " 'schedule_id': '', 'task_id': 'abc'},"
            "{'title': 'Caps', 'open': 'CLAUDE://chat/2', 'task_id': 'abc'},"
            "{'open': 'https://wendraloft.com/t/1', 'kind': 'question', 'line': 'Which one?'},"
            "{'title': 'Refused', 'open': 'javascript:alert(1)', 'task_id': 'ff'},"
            "{'title': 'Bad id', 'task_id': 'not hex'}]"));
        const QList<MenuEntry> actual = MenuPlan::needsYou(helper);
        // The decoded items are needed for their settle keys. The optional may be dereferenced
        // because the JSON above has the member.
        const QList<Attention> items = *helper.attention;

        QList<MenuEntry> expected;
        // This item has a link, a valid task id and an empty schedule_id, and its click is
        // expected to lead to the list of tasks. The link still gives the detail, and the line
        // keeps its blanks.
        MenuEntry first = MenuEntry::item(QStringLiteral("Deploy approve"), Action::window(QStringLiteral("tasks")));
        first.subtitle = QStringLiteral("  the line ");
        first.detail = QStringLiteral("Answer in Claude");
        // A scheme in capitals is still accepted as a link and opened as written. The name is
        // looked up by exact case, so the detail says "CLAUDE" and not "Claude".
        MenuEntry caps = MenuEntry::item(QStringLiteral("Caps"), Action::openLink(QStringLiteral("CLAUDE://chat/2")));
        caps.detail = QStringLiteral("Answer in CLAUDE");
        // Without a label and a title the row falls back to the same words as the pill.
        MenuEntry web = MenuEntry::item(QStringLiteral("Needs you"),
                                        Action::openLink(QStringLiteral("https://wendraloft.com/t/1")));
        web.subtitle = QStringLiteral("Which one?");
        web.detail = QStringLiteral("Answer in Wendraloft");
        // The refused link gives neither an action nor a detail, so the click falls to the task by
        // its id.
        MenuEntry refused = MenuEntry::item(QStringLiteral("Refused"), Action::window(QStringLiteral("task:ff")));
        // Neither a link nor a usable id is left, so the list of tasks is the last resort.
        MenuEntry badId = MenuEntry::item(QStringLiteral("Bad id"), Action::window(QStringLiteral("tasks")));
        expected << first << caps << web << refused << badId;
        // Rows and decoded items stand in the same order, so one index serves both. A settle key
        // on the wrong row would settle another item than the one clicked.
        for (int i = 0; i < expected.size(); ++i)
            expected[i].settleKey = SettlePlan::key(items.at(i));
        QCOMPARE(describe(actual), describe(expected));
    }

    void runningRows_data()
    {
        QTest::addColumn<QByteArray>("task");
        QTest::addColumn<QString>("title");
        // Optional, because a row without a detail differs from one whose detail is an empty text.
        QTest::addColumn<std::optional<QString>>("detail");
        QTest::addColumn<QString>("action");
        const auto since = [](qint64 seconds, bool fraction = false) { return at(-seconds, fraction).toLatin1(); };
        // Minutes are whole and rounded down: 90 s is 1 min, and 59 s in a row below is 0 min.
        QTest::newRow("ball and 90 s") << ("{\"label\": \"Codex\", \"title\": \"Build\", \"ball_at\": \"Claude\", \"since\": \""
                                           + since(90) + "\", \"task_id\": \"abc123\"}")
                                       << "Codex Build" << std::optional<QString>(QStringLiteral("Claude · 1 min"))
                                       << "window:task:abc123";
        QTest::newRow("no ball, 90 s") << ("{\"title\": \"Build\", \"since\": \"" + since(90) + "\"}") << "Build"
                                       << std::optional<QString>(QStringLiteral("1 min")) << "window:tasks";
        // The start lies 3598.75 s back, just short of an hour, and a time with a fraction must
        // parse like one without. With no label and title the row's title is empty; no other words
        // stand in for it.
        QTest::newRow("fraction, 3599 s") << ("{\"since\": \"" + since(3599, true) + "\"}") << ""
                                          << std::optional<QString>(QStringLiteral("59 min")) << "window:tasks";
        // A start five minutes ahead, as with clocks that disagree, gives 0 min and not a negative
        // number.
        QTest::newRow("start in the future") << ("{\"title\": \"x\", \"since\": \"" + since(-300) + "\"}") << "x"
                                             << std::optional<QString>(QStringLiteral("0 min")) << "window:tasks";
        // A lone hyphen passes as a task id, so the action names that task and not the list.
        QTest::newRow("ball only") << QByteArray("{\"title\": \"x\", \"ball_at\": \"Cursor\", \"task_id\": \"-\"}") << "x"
                                   << std::optional<QString>(QStringLiteral("Cursor")) << "window:task:-";
        // An empty name still counts as given, so the dot stays in front of the minutes. Leaving
        // the member out, as in "no ball, 90 s", gives the minutes alone.
        QTest::newRow("empty ball, 59 s") << ("{\"ball_at\": \"\", \"since\": \"" + since(59) + "\"}") << ""
                                          << std::optional<QString>(QStringLiteral(" · 0 min")) << "window:tasks";
        // A blank in place of the "T" does not parse, and the row then goes without a detail and
        // shows no made-up time.
        QTest::newRow("unparsable since") << QByteArray("{\"title\": \"x\", \"since\": \"2024-05-01 10:00:00Z\"}") << "x"
                                          << std::optional<QString>() << "window:tasks";
        // The link is not used for a running task: with an invalid id the row leads to the list,
        // although an app link is there.
        QTest::newRow("invalid task id") << QByteArray("{\"title\": \"x\", \"task_id\": \"xyz\", \"open\": \"codex://t\"}")
                                         << "x" << std::optional<QString>() << "window:tasks";
    }

    void runningRows()
    {
        QFETCH(QByteArray, task);
        QFETCH(QString, title);
        QFETCH(std::optional<QString>, detail);
        QFETCH(QString, action);
        const QList<MenuEntry> rows = MenuPlan::running(status("\"running\": [" + task + "]"), now);
        QCOMPARE(rows.size(), 1);
        // The identifier from the table is turned back into an action, so the rows can state their
        // expected action as plain text.
        MenuEntry expected = MenuEntry::item(title, Action::fromIdentifier(action));
        expected.detail = detail;
        QCOMPARE(describe(rows.first()), describe(expected));
    }

    void runningSubmenuCountsRows()
    {
        QByteArrayList tasks;
        for (int i = 0; i < 7; ++i)
            tasks << "{\"title\": \"Task " + QByteArray::number(i) + "\"}";
        const HelperStatus helper = status("\"running\": [" + tasks.join(", ") + "]");
        const QList<MenuEntry> menu = menuFor(snapshot(helper, Signal::running), SetupRunnerState::idle(), true);
        // The heading counts the rows it opens, five of the seven, whereas the pill below counts
        // all seven.
        QCOMPARE(menu.first().title, QStringLiteral("Running · 5"));
        QCOMPARE(menu.first().children->size(), 5);
        QCOMPARE(menu.first().children->last().title, QStringLiteral("Task 4"));
        // The row opens its submenu, so it has no action of its own.
        QVERIFY(!menu.first().action);
        QCOMPARE(MenuPlan::pill(snapshot(helper, Signal::running), now, zone).text, QStringLiteral("7 running"));
    }

    void doneToday()
    {
        // The zone's day began at 2024-04-30T22:00:00Z.
        const HelperStatus helper = status(q("'done': ["
            "{'title': 'a', 'ended_at': '2024-05-01T09:00:00Z', 'task_id': 'a1'},"
            "{'title': 'yesterday', 'ended_at': '2024-04-30T21:59:59Z'},"
            "{'title': 'b', 'ended_at': '2024-05-01T11:30:00.500Z'},"
            "{'title': 'early', 'ended_at': '2024-04-30T22:00:00Z'},"
            "{'title': 'c', 'ended_at': '2024-05-01T10:00:00+02:00'},"
            "{'title': 'same1', 'ended_at': '2024-05-01T11:00:00Z'},"
            "{'title': 'date only', 'ended_at': '2024-05-01'},"
            "{'title': 'same2', 'ended_at': '2024-05-01T13:00:00+02:00'},"
            "{'title': 'no zone', 'ended_at': '2024-05-01T11:00:00'},"
            "{'title': 'd', 'ended_at': '2024-05-01T11:59:00Z'},"
            "{'title': 'tomorrow', 'ended_at': '2024-05-01T22:00:00Z'},"
            "{'label': 'Codex', 'title': 'e', 'ended_at': '2024-05-01T10:15:00Z', 'task_id': 'nothex'},"
            "{'title': 'no end'}]"));
        QStringList today;
        for (const DoneTask &task : MenuPlan::doneToday(helper, now, zone))
            today << *task.title;
        // Newest first, by the moment and not by the text: 13:00+02:00 equals 11:00Z, so "same1"
        // and "same2" tie and keep file order, and "c" at 10:00+02:00 is 08:00Z. The first instant
        // of the day belongs to it, so "early" stays and "yesterday", one second before, goes.
        // "tomorrow" falls on the next day's first instant. Entries with no end, no zone or a mere
        // date are left out.
        QCOMPARE(today, (QStringList{"d", "b", "same1", "same2", "e", "a", "c", "early"}));

        // In UTC the day runs from midnight UTC: "early" belongs to yesterday and "tomorrow" to today.
        QStringList utc;
        for (const DoneTask &task : MenuPlan::doneToday(helper, now, QTimeZone::utc()))
            utc << *task.title;
        // "tomorrow" ends at 22:00Z, ten hours after `now`, and is listed all the same: the test
        // is the calendar day, not whether the time has passed.
        QCOMPARE(utc, (QStringList{"tomorrow", "d", "b", "same1", "same2", "e", "a", "c"}));

        // The same list read again is judged by the day it is read on: past the zone's midnight only
        // "tomorrow" is of today, and a copy written to is read anew.
        const auto titles = [](const HelperStatus &status, const QDateTime &at) {
            QStringList out;
            for (const DoneTask &task : MenuPlan::doneToday(status, at, zone))
                out << *task.title;
            return out;
        };
        // 22:30 UTC is 00:30 on 2 May in the test's zone, whose day then runs from 22:00Z on 1
        // May.
        const QDateTime nextDay = QDateTime(QDate(2024, 5, 1), QTime(22, 30), Qt::UTC);
        QCOMPARE(titles(helper, nextDay), QStringList{"tomorrow"});
        // Going back to the earlier time must give the first list again, so an answer once worked
        // out may not be kept regardless of the day.
        QCOMPARE(titles(helper, now), today);
        // The copy is changed after the original has been read. Its new title must show, and the
        // original must go on giving the old one, so nothing remembered for one may be served for
        // the other.
        HelperStatus written = helper;
        (*written.done)[0].title = QStringLiteral("A");
        QCOMPARE(titles(written, now).last(2), (QStringList{"c", "early"}));
        QVERIFY(titles(written, now).contains("A"));
        QCOMPARE(titles(helper, now), today);

        const QList<MenuEntry> rows = MenuPlan::done(helper, now, zone);
        QStringList described = describe(rows);
        // Five of the eight tasks become rows. The times are those of the zone, so 11:59Z reads
        // 13:59. These rows carry no usable id, "nothex" included, and lead to the list of tasks;
        // "a", which has one, is sixth and does not appear.
        QCOMPARE(described, (QStringList{
                                "item | d | detail=✓ 13:59 | action=window:tasks",
                                "item | b | detail=✓ 13:30 | action=window:tasks",
                                "item | same1 | detail=✓ 13:00 | action=window:tasks",
                                "item | same2 | detail=✓ 13:00 | action=window:tasks",
                                "item | Codex e | detail=✓ 12:15 | action=window:tasks",
                            }));

        const QList<MenuEntry> menu = menuFor(snapshot(helper, Signal::green), SetupRunnerState::idle(), true);
        // Here the heading counts all eight tasks of the day although five are listed, unlike the
        // running submenu, which counts its rows.
        QCOMPARE(menu.first().title, QStringLiteral("Done today · 8"));
        QCOMPARE(describe(*menu.first().children), described);
    }

    void doneRowOpensItsTask()
    {
        // A valid id leads to the task, and the link is not used. The missing title stays empty,
        // and 08:05Z is 10:05 in the test's zone.
        const HelperStatus helper = status(q("'done': [{'ended_at': '2024-05-01T08:05:00Z', 'task_id': 'a1', 'open': 'codex://x'}]"));
        QCOMPARE(describe(MenuPlan::done(helper, now, zone)),
                 QStringList{QStringLiteral("item |  | detail=✓ 10:05 | action=window:task:a1")});
    }

    void germanTexts()
    {
        // A regional tag, so this also shows that "de-CH" is served with the German texts.
        Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("de-CH")});
        // The same case as "agent" in emptySnapshotMenu: red with an agent, so both the row for
        // finishing the setup and the one for restarting are there.
        const QStringList rows = titles(menuFor(emptySnapshot(), SetupRunnerState::idle(), true));
        QCOMPARE(rows, (QStringList{"Deine KIs", "Hilfsmodell", "---", "Alle Aufträge …", "Einrichtung abschließen …",
                                    "Einstellungen …", "Problem melden …", "Konto und Abrechnung ↗",
                                    "Weitere KI verbinden …", "Wendraloft neu starten", "---", "Beenden"}));
    }

    void appOfScheme_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("name");
        // The lookup is by exact text, and what it does not know comes back unchanged. That is why
        // "Codex" gives "Codex" although it is not the scheme in the table, and "CLAUDE" stays in
        // capitals.
        QTest::newRow("codex") << "codex" << "Codex";
        QTest::newRow("claude") << "claude" << "Claude";
        QTest::newRow("cursor") << "cursor" << "Cursor";
        QTest::newRow("grokbot") << "grokbot" << "Grok Bot";
        QTest::newRow("https") << "https" << "Wendraloft";
        QTest::newRow("http is not in the table") << "http" << "http";
        QTest::newRow("case is kept") << "Codex" << "Codex";
        QTest::newRow("capitals") << "CLAUDE" << "CLAUDE";
        QTest::newRow("unknown") << "antigravity" << "antigravity";
    }

    void appOfScheme()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, name);
        QCOMPARE(MenuPlan::appOfScheme(scheme), name);
    }

    void join()
    {
        // Missing and empty parts are skipped together with their blank, so no double or trailing
        // blanks arise from them.
        QCOMPARE(MenuPlan::join({}), QString());
        QCOMPARE(MenuPlan::join({std::nullopt, QString(), std::nullopt}), QString());
        QCOMPARE(MenuPlan::join({QStringLiteral("a"), std::nullopt, QString(), QStringLiteral("b")}), QStringLiteral("a b"));
        // A part that is a blank is not empty and is kept: the blank, the one that joins and "x"
        // make two blanks before the letter. Trimming is left to the caller, as the pill does.
        QCOMPARE(MenuPlan::join({QStringLiteral(" "), QStringLiteral("x")}), QStringLiteral("  x"));
    }
};

WENDRALOFT_TEST_MAIN(TestMenuPlan)
#include "tst_menu_plan.moc"
