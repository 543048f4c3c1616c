// The your-AIs rows: connections, apps with their states, plan left and updates, workers, profiles.
#include "MenuEntryText.h"
#include "TestSupport.h"

#include "Menu/MenuPlan.h"
#include "Support/Language.h"

#include <limits>

namespace {

// Fixed offset of two hours ahead of UTC, so expected clock times don't depend on the machine's
// own zone: 14:05Z is always shown as 16:05.
const QTimeZone zone(2 * 3600);
// Hyphenated form that the profile rows accept. The same digits without hyphens serve as an
// invalid id in profiles_data.
const QString validId = QStringLiteral("123e4567-e89b-12d3-a456-426614174000");

// JSON written with single quotes, to keep the test data readable.
QByteArray q(const char *text) { return QByteArray(text).replace('\'', '"'); }

// Wraps bare members in an object with schemaVersion 1 and decodes it through the JSON reader, so
// these tests cover decoding and planning together. The text needs at least one member: empty text
// would leave a comma before the closing brace, which isn't valid JSON.
HelperStatus status(const QByteArray &members)
{
    const QByteArray json = "{\"schemaVersion\": 1, " + members + "}";
    const auto decoded = HelperStatus::fromJson(json);
    // Text that doesn't decode is a mistake in the test data, so the whole run aborts here and
    // prints the JSON. The dereference below relies on that.
    if (!decoded)
        qFatal("test status does not decode: %s", json.constData());
    return *decoded;
}

// Turns entries into one string each, so a failed comparison shows readable text. In the expected
// strings " | " separates the parts of a row, square brackets hold a submenu, "; " separates its
// entries and "---" is a separator line.
QStringList describe(const QList<MenuEntry> &entries)
{
    return MenuEntryText::describe(entries, MenuEntryText::Style::compact);
}

// An absent entry becomes an empty list, so "no entry" and "one entry" fit the same QStringList
// column in the test tables.
QStringList describe(const std::optional<MenuEntry> &entry)
{
    return entry ? describe(QList<MenuEntry>{*entry}) : QStringList();
}

} // namespace

// Qt Test runs the private slots. A slot ending in _data fills a table, and the slot of the same
// name without that ending runs once for each row of it.
class TestMenuPlanAIs : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function and each data row, also after a failure, so the German
    // override of germanRows can't reach the English texts expected elsewhere.
    void cleanup() { Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("en")}); }

    // The rows pin down which value wins: power off first, then a stale state, then read access,
    // and "gives tasks" when none of these apply.
    void connectionRow_data()
    {
        QTest::addColumn<QByteArray>("connection");
        QTest::addColumn<QStringList>("rows");
        // Off beats stale: the action leads to the account instead of offering a reconnect.
        QTest::newRow("off and stale") << q("{'family': 'claude', 'state': 'stale', 'power': 'off'}")
                                       << QStringList{"Claude | detail=off | action=account:connection:claude | unchecked"};
        QTest::newRow("off and connected") << q("{'family': 'claude', 'state': 'connected', 'power': 'off'}")
                                           << QStringList{"Claude | detail=off | action=account:connection:claude | unchecked"};
        // Read access changes only the detail. The row stays checked and can be switched off, and
        // a missing power value doesn't count as off.
        QTest::newRow("read only") << q("{'family': 'chatgpt', 'state': 'connected', 'access': 'read'}")
                                   << QStringList{"ChatGPT | detail=Read only | action=off:connection:chatgpt | checked"};
        // Stale beats read access, because the reconnect has to be offered first.
        QTest::newRow("stale and read only") << q("{'family': 'cursor', 'state': 'stale', 'access': 'read'}")
                                             << QStringList{"Cursor | detail=Reconnect | action=reconnect:cursor | unchecked"};
        QTest::newRow("connected") << q("{'family': 'grok', 'state': 'connected', 'power': 'on'}")
                                   << QStringList{"Grok Bot | detail=gives tasks | action=off:connection:grok | checked"};
        // An unknown state still gives a full row with its off action, but the check mark is kept
        // for exactly "connected".
        QTest::newRow("unknown state") << q("{'family': 'google', 'state': 'pending'}")
                                       << QStringList{"Antigravity | detail=gives tasks | action=off:connection:google | unchecked"};
        // States are compared with case, so "Connected" is treated like an unknown state.
        QTest::newRow("state in other case") << q("{'family': 'google', 'state': 'Connected'}")
                                             << QStringList{"Antigravity | detail=gives tasks | action=off:connection:google | unchecked"};
        // A name from the status replaces the built-in title, while the action still uses the
        // family.
        QTest::newRow("own name") << q("{'family': 'claude', 'name': 'Work Claude', 'state': 'connected'}")
                                  << QStringList{"Work Claude | detail=gives tasks | action=off:connection:claude | checked"};
        QTest::newRow("not connected") << q("{'family': 'claude', 'state': 'not_connected'}") << QStringList();
        QTest::newRow("no family") << q("{'state': 'connected'}") << QStringList();
        // An unknown family is dropped altogether. Apps differ here: an unknown host keeps its row
        // in appRow_data.
        QTest::newRow("unknown family") << q("{'family': 'openai', 'state': 'connected'}") << QStringList();
        QTest::newRow("family in capitals") << q("{'family': 'Claude', 'state': 'connected'}") << QStringList();
    }

    // Compares the whole list, so an extra row fails as well as a wrong one. Passing nullopt means
    // no update is running.
    void connectionRow()
    {
        QFETCH(QByteArray, connection);
        QFETCH(QStringList, rows);
        QCOMPARE(describe(MenuPlan::yourAIs(status("\"connections\": [" + connection + "]"), std::nullopt, zone)), rows);
    }

    // Rows follow the order of the status, not a fixed or alphabetical one. The unknown family in
    // the middle is skipped without disturbing its neighbours.
    void connectionsKeepFileOrder()
    {
        const HelperStatus helper = status(q("'connections': [{'family': 'grok', 'state': 'connected'},"
                                             "{'family': 'openai'}, {'family': 'claude', 'state': 'stale'}]"));
        QStringList titles;
        for (const MenuEntry &entry : MenuPlan::yourAIs(helper, std::nullopt, zone))
            titles << entry.title;
        QCOMPARE(titles, (QStringList{"Grok Bot", "Claude"}));
    }

    // Covers titles, switches, sign-in, limits and models. A ready app shows its state twice, as a
    // mark at the end of the detail and as the checked flag.
    void appRow_data()
    {
        QTest::addColumn<QByteArray>("app");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("ready") << q("{'host': 'claude', 'state': 'ready'}")
                               << QStringList{"Claude Code | detail=this Mac ✓ | action=off:app:claude | checked"};
        QTest::newRow("own name") << q("{'host': 'codex', 'name': 'My Codex', 'state': 'ready'}")
                                  << QStringList{"My Codex | detail=this Mac ✓ | action=off:app:codex | checked"};
        // Plan usage goes between the place and the mark, so the mark stays last.
        QTest::newRow("ready with usage") << q("{'host': 'cursor', 'state': 'ready', 'usage': {'left': 42}}")
                                          << QStringList{"Cursor | detail=this Mac · 42 % left ✓ | action=off:app:cursor | checked"};
        // A state other than ready loses both the mark and the check, but the usage is still
        // shown.
        QTest::newRow("other state with usage")
            << q("{'host': 'cursor', 'state': 'checking', 'usage': {'left': 42}}")
            << QStringList{"Cursor | detail=this Mac · 42 % left | action=off:app:cursor | unchecked"};
        QTest::newRow("no state") << q("{'host': 't3code'}")
                                  << QStringList{"T3 Code | detail=this Mac | action=off:app:t3code | unchecked"};
        // A host without a switch falls back to its raw id as title and gets no action, yet it is
        // still checked when ready.
        QTest::newRow("unswitchable host") << q("{'host': 'other', 'state': 'ready'}")
                                           << QStringList{"other | detail=this Mac ✓ | checked"};
        // Not every app can be signed in from the menu: this one reports the state without an
        // action, while the next row offers signIn.
        QTest::newRow("signed out, no sign-in") << q("{'host': 't3code', 'state': 'signed_out'}")
                                                << QStringList{"T3 Code | detail=signed out | unchecked"};
        QTest::newRow("signed out, sign-in") << q("{'host': 'antigravity', 'state': 'signed_out'}")
                                             << QStringList{"Antigravity | detail=signed out | action=signIn:antigravity | unchecked"};
        // Signed out beats power off, so the sign-in stays reachable. Connections go the other
        // way, where off beats stale.
        QTest::newRow("signed out and off") << q("{'host': 'codex', 'state': 'signed_out', 'power': 'off'}")
                                            << QStringList{"Codex | detail=signed out | action=signIn:codex | unchecked"};
        QTest::newRow("limited until, UTC")
            << q("{'host': 'codex', 'state': 'usage_limited', 'limitedUntil': '2024-05-01T14:05:00Z'}")
            << QStringList{"Codex | detail=Limited until 16:05 | action=window:ais | unchecked"};
        // Fractions of a second are accepted and don't show in the clock time.
        QTest::newRow("limited until, fraction")
            << q("{'host': 'codex', 'state': 'usage_limited', 'limitedUntil': '2024-05-01T14:05:00.250Z'}")
            << QStringList{"Codex | detail=Limited until 16:05 | action=window:ais | unchecked"};
        // The offset is honoured: 23:30 at -01:00 is 00:30 UTC on the next day, which is 02:30 in
        // the test zone. The row shows no date.
        QTest::newRow("limited until, offset")
            << q("{'host': 'codex', 'state': 'usage_limited', 'limitedUntil': '2024-05-01T23:30:00-01:00'}")
            << QStringList{"Codex | detail=Limited until 02:30 | action=window:ais | unchecked"};
        // A date without a time gives no clock time to show, so the text is the same as when
        // limitedUntil is missing.
        QTest::newRow("limited, date only")
            << q("{'host': 'codex', 'state': 'usage_limited', 'limitedUntil': '2024-05-01'}")
            << QStringList{"Codex | detail=Usage limit reached | action=window:ais | unchecked"};
        QTest::newRow("limited, no time") << q("{'host': 'codex', 'state': 'usage_limited'}")
                                          << QStringList{"Codex | detail=Usage limit reached | action=window:ais | unchecked"};
        QTest::newRow("model unavailable")
            << q("{'host': 'claude', 'state': 'model_unavailable', 'model': 'opus-9'}")
            << QStringList{"Claude Code | detail=Model opus-9 not available | action=window:ais | unchecked"};
        QTest::newRow("model unavailable, no model") << q("{'host': 'claude', 'state': 'model_unavailable'}")
                                                     << QStringList{"Claude Code | detail=Model not available | action=window:ais | unchecked"};
        // The model name comes from outside and must be inserted as plain text. If it were read as
        // a format, "%@" or "%d" would be replaced or would take arguments that don't exist.
        QTest::newRow("model name is not read for placeholders")
            << q("{'host': 'claude', 'state': 'model_unavailable', 'model': '%@ %d'}")
            << QStringList{"Claude Code | detail=Model %@ %d not available | action=window:ais | unchecked"};
        // Power off beats ready: the mark and the check go, and the action leads to the account
        // instead of switching off.
        QTest::newRow("power off, ready") << q("{'host': 'codex', 'state': 'ready', 'power': 'off'}")
                                          << QStringList{"Codex | detail=off | action=account:app:codex | unchecked"};
        QTest::newRow("power off, unswitchable") << q("{'host': 'other', 'power': 'off'}")
                                                 << QStringList{"other | detail=off | unchecked"};
        // An app that isn't installed gives no row, and neither does one without a host.
        QTest::newRow("not installed") << q("{'host': 'codex', 'state': 'not_installed'}") << QStringList();
        QTest::newRow("no host") << q("{'state': 'ready'}") << QStringList();
    }

    void appRow()
    {
        QFETCH(QByteArray, app);
        QFETCH(QStringList, rows);
        QCOMPARE(describe(MenuPlan::yourAIs(status("\"apps\": [" + app + "]"), std::nullopt, zone)), rows);
    }

    // The share is rounded to whole percent, with the halves here going up (7.5 to 8), and kept
    // within 0 to 100. A value that isn't finite drops the usage part and leaves the rest of the
    // row unchanged.
    void planLeft_data()
    {
        QTest::addColumn<double>("left");
        QTest::addColumn<QString>("detail");
        QTest::newRow("99.5") << 99.5 << "this Mac · 100 % left ✓";
        QTest::newRow("7.5") << 7.5 << "this Mac · 8 % left ✓";
        QTest::newRow("-3") << -3.0 << "this Mac · 0 % left ✓";
        QTest::newRow("150") << 150.0 << "this Mac · 100 % left ✓";
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "this Mac ✓";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "this Mac ✓";
    }

    // Builds the status from structs instead of calling status(), since JSON has no way to write
    // NaN or infinity.
    void planLeft()
    {
        QFETCH(double, left);
        QFETCH(QString, detail);
        HostApp app;
        app.host = QStringLiteral("codex");
        app.state = QStringLiteral("ready");
        // Usage has to hold a value before left can be set through it.
        app.usage = PlanUsage{};
        app.usage->left = left;
        HelperStatus helper;
        helper.schemaVersion = 1;
        helper.apps = QList<HostApp>{app};
        const QList<MenuEntry> rows = MenuPlan::yourAIs(helper, std::nullopt, zone);
        // QCOMPARE leaves the function on a mismatch, so first() below is never called on an empty
        // list.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().detail, detail);
    }

    // Update rows come after the app rows: one for each outdated app with a known update way, then
    // a single closing row that either updates everything or shows the running update.
    void updateRows_data()
    {
        QTest::addColumn<QByteArray>("apps");
        QTest::addColumn<std::optional<QString>>("update");
        QTest::addColumn<QStringList>("rows");
        // Typed as the column's optional, because Qt Test checks that streamed values match the
        // column type and a bare std::nullopt has a type of its own.
        const std::optional<QString> none;
        // An update made inside the app can't be started as a command, so the row asks the user to
        // do it and reuses the signIn action.
        QTest::newRow("codex updates in its app")
            << q("{'host': 'codex', 'state': 'ready', 'outdated': true, 'update': 'app'}") << none
            << QStringList{"Codex | detail=this Mac ✓ | action=off:app:codex | checked",
                           "Codex is outdated – update the app | action=signIn:codex",
                           "Update all AI apps | action=updateAll"};
        // Being signed out doesn't hold back the update: both rows appear, each with its own
        // action.
        QTest::newRow("claude updates by command")
            << q("{'host': 'claude', 'state': 'signed_out', 'outdated': true, 'update': 'command'}") << none
            << QStringList{"Claude Code | detail=signed out | action=signIn:claude | unchecked",
                           "Update Claude Code now | action=update:claude", "Update all AI apps | action=updateAll"};
        QTest::newRow("own name in the update row")
            << q("{'host': 'cursor', 'name': 'Cursor Nightly', 'outdated': true, 'update': 'command'}") << none
            << QStringList{"Cursor Nightly | detail=this Mac | action=off:app:cursor | unchecked",
                           "Update Cursor Nightly now | action=update:cursor", "Update all AI apps | action=updateAll"};
        // Without an update way there is no row for the app itself, but it still brings up the row
        // for all apps.
        QTest::newRow("outdated without an update way")
            << q("{'host': 't3code', 'state': 'ready', 'outdated': true}") << none
            << QStringList{"T3 Code | detail=this Mac ✓ | action=off:app:t3code | checked",
                           "Update all AI apps | action=updateAll"};
        // Neither app gets a row, one being not installed and the other having no host, yet being
        // outdated is enough to offer the update for all.
        QTest::newRow("skipped apps still count")
            << q("{'host': 'codex', 'state': 'not_installed', 'outdated': true, 'update': 'command'},"
                 "{'state': 'ready', 'outdated': true}")
            << none << QStringList{"Update all AI apps | action=updateAll"};
        QTest::newRow("not outdated") << q("{'host': 'codex', 'state': 'ready', 'outdated': false, 'update': 'command'}")
                                      << none << QStringList{"Codex | detail=this Mac ✓ | action=off:app:codex | checked"};
        // The running text takes the place of "Update all AI apps" and has no action, so a second
        // full update can't be started from that row. The app's own update row stays.
        QTest::newRow("update running")
            << q("{'host': 'claude', 'state': 'ready', 'outdated': true, 'update': 'command'}")
            << std::optional<QString>(QStringLiteral("Updating Claude Code …"))
            << QStringList{"Claude Code | detail=this Mac ✓ | action=off:app:claude | checked",
                           "Update Claude Code now | action=update:claude", "Updating Claude Code …"};
        // The running text is shown for as long as it is passed in, even when no app is marked
        // outdated.
        QTest::newRow("update running, nothing outdated") << q("{'host': 'codex', 'state': 'ready'}")
                                                          << std::optional<QString>(QStringLiteral("Updating AI apps …"))
                                                          << QStringList{"Codex | detail=this Mac ✓ | action=off:app:codex | checked",
                                                                         "Updating AI apps …"};
    }

    void updateRows()
    {
        QFETCH(QByteArray, apps);
        QFETCH(std::optional<QString>, update);
        QFETCH(QStringList, rows);
        QCOMPARE(describe(MenuPlan::yourAIs(status("\"apps\": [" + apps + "]"), update, zone)), rows);
    }

    // Without a status there is nothing to list, but a running update is still reported because
    // its text is passed in separately.
    void withoutStatus()
    {
        QVERIFY(MenuPlan::yourAIs(std::nullopt, std::nullopt, zone).isEmpty());
        QCOMPARE(describe(MenuPlan::yourAIs(std::nullopt, QStringLiteral("Updating AI apps …"), zone)),
                 QStringList{"Updating AI apps …"});
        QVERIFY(!MenuPlan::workers(std::nullopt));
        QVERIFY(!MenuPlan::profiles(std::nullopt));
    }

    // The title describes the mode and selection. The submenu offers "Automatic" plus one row for
    // each known app that is installed or selected.
    void workers_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<QStringList>("entry");
        QTest::newRow("no workers") << q("'apps': [{'host': 'codex'}]") << QStringList();
        // A selection without a mode isn't enough to build the entry.
        QTest::newRow("no mode") << q("'workers': {'apps': ['codex']}") << QStringList();
        QTest::newRow("automatic, nothing installed")
            << q("'workers': {'mode': 'automatic'}")
            << QStringList{"Workers: Automatic | [Automatic | action=workers:auto | checked; ---; Applies when no app is named]"};
        // The submenu has its own fixed order: Codex comes before Claude Code although the status
        // lists claude first. A signed-out codex counts as installed, cursor stays because it is
        // selected, t3code is neither and drops out, and antigravity isn't offered as a worker.
        QTest::newRow("only cursor, codex and claude installed")
            << q("'workers': {'mode': 'only', 'apps': ['cursor']}, 'apps': [{'host': 'claude', 'state': 'ready'},"
                 "{'host': 'codex', 'state': 'signed_out'}, {'host': 'cursor', 'state': 'not_installed'},"
                 "{'host': 't3code', 'state': 'not_installed'}, {'host': 'antigravity'}]")
            << QStringList{"Workers: Only Cursor | [Automatic | action=workers:auto | unchecked; "
                           "Only Codex | action=workers:codex | unchecked; "
                           "Only Claude Code | action=workers:claude | unchecked; "
                           "Only Cursor | action=workers:cursor | checked; ---; Applies when no app is named]"};
        // The title keeps the order of the selection, the rows keep the fixed order. No row is
        // checked, because each one stands for that app alone.
        QTest::newRow("only two apps")
            << q("'workers': {'mode': 'only', 'apps': ['claude', 'codex']}")
            << QStringList{"Workers: Only Claude Code, Codex | [Automatic | action=workers:auto | unchecked; "
                           "Only Codex | action=workers:codex | unchecked; "
                           "Only Claude Code | action=workers:claude | unchecked; ---; Applies when no app is named]"};
        // The title repeats the duplicate as given, but the submenu has one row for it, and that
        // row is checked since no other app is selected.
        QTest::newRow("one app given twice")
            << q("'workers': {'mode': 'only', 'apps': ['t3code', 't3code']}")
            << QStringList{"Workers: Only T3 Code, T3 Code | [Automatic | action=workers:auto | unchecked; "
                           "Only T3 Code | action=workers:t3code | checked; ---; Applies when no app is named]"};
        // Neither id is recognised: antigravity isn't a worker choice and "Codex" differs in case.
        // The title falls back to "Custom", and the Codex row comes only from the installed apps.
        QTest::newRow("only unknown ids")
            << q("'workers': {'mode': 'only', 'apps': ['antigravity', 'Codex']}, 'apps': [{'host': 'codex'}]")
            << QStringList{"Workers: Custom | [Automatic | action=workers:auto | unchecked; "
                           "Only Codex | action=workers:codex | unchecked; ---; Applies when no app is named]"};
        // An unknown mode is titled "Custom", and its selection adds a row without checking it.
        QTest::newRow("other mode with a selection")
            << q("'workers': {'mode': 'mixed', 'apps': ['codex']}")
            << QStringList{"Workers: Custom | [Automatic | action=workers:auto | unchecked; "
                           "Only Codex | action=workers:codex | unchecked; ---; Applies when no app is named]"};
        // In automatic mode the selection still adds its row, so the user can go back to it, but
        // only "Automatic" is checked.
        QTest::newRow("automatic keeps the selection's rows")
            << q("'workers': {'mode': 'automatic', 'apps': ['cursor']}")
            << QStringList{"Workers: Automatic | [Automatic | action=workers:auto | checked; "
                           "Only Cursor | action=workers:cursor | unchecked; ---; Applies when no app is named]"};
    }

    void workers()
    {
        QFETCH(QByteArray, members);
        QFETCH(QStringList, entry);
        QCOMPARE(describe(MenuPlan::workers(status(members))), entry);
    }

    // The title counts written profiles out of those with a valid id. When no valid id remains,
    // there is no entry at all.
    void profiles_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<QStringList>("entry");
        // The id is plain ASCII, so the conversion loses nothing and the id can be joined into the
        // JSON bytes.
        const QByteArray id = validId.toLatin1();
        QTest::newRow("no profiles") << QByteArray("\"profiles\": []") << QStringList();
        QTest::newRow("only invalid ids")
            << q("'profiles': [{'executorId': 'codex', 'name': 'Codex', 'profile': 'x'}]") << QStringList();
        // The id without hyphens is left out of both numbers, giving "1 of 1" rather than "1 of
        // 2".
        QTest::newRow("one valid, one invalid")
            << ("\"profiles\": [{\"executorId\": \"" + id + "\", \"name\": \"Codex\", \"profile\": \"Code reviews\","
                " \"by\": \"owner\"}, {\"executorId\": \"123e4567e89b12d3a456426614174000\", \"name\": \"Bad\"}]")
            << QStringList{"Profiles: 1 of 1 | [Codex | subtitle=Code reviews | detail=by you | action=profile:" + validId
                           + "; ---; What you use each AI for · Auto-Delegate shares work by it]"};
        // B has an empty profile, so it counts only towards the total (2 of 3) and names no author
        // although "by" is "owner". A has no "by" and C has it in another case, so both are shown
        // as written by the AI. The shared id doesn't merge the three rows.
        QTest::newRow("written by the AI, none yet")
            << ("\"profiles\": [{\"executorId\": \"" + id + "\", \"name\": \"A\", \"profile\": \"Research\"},"
                " {\"executorId\": \"" + id + "\", \"name\": \"B\", \"profile\": \"\", \"by\": \"owner\"},"
                " {\"executorId\": \"" + id + "\", \"name\": \"C\", \"by\": \"Owner\", \"profile\": \"Docs\"}]")
            << QStringList{"Profiles: 2 of 3 | [A | subtitle=Research | detail=by the AI | action=profile:" + validId
                           + "; B | subtitle=None yet – the AI writes it itself | action=profile:" + validId
                           + "; C | subtitle=Docs | detail=by the AI | action=profile:" + validId
                           + "; ---; What you use each AI for · Auto-Delegate shares work by it]"};
    }

    void profiles()
    {
        QFETCH(QByteArray, members);
        QFETCH(QStringList, entry);
        QCOMPARE(describe(MenuPlan::profiles(status(members))), entry);
    }

    // Checks that only the visible words change with the language: action ids stay the same, and
    // the time is still converted to the test zone.
    void germanRows()
    {
        // Has to come before the plan is built, as the rows take their texts from the current
        // language. A tag with a region is enough to select German.
        Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("de-DE")});
        const HelperStatus helper = status(q(
            "'apps': [{'host': 'codex', 'state': 'ready', 'usage': {'left': 42}},"
            "{'host': 'claude', 'state': 'usage_limited', 'limitedUntil': '2024-05-01T14:05:00Z'}],"
            "'workers': {'mode': 'only', 'apps': ['codex']}"));
        // German puts the number after "noch", so the usage text must be translated as a whole and
        // not joined from separate words.
        QCOMPARE(describe(MenuPlan::yourAIs(helper, std::nullopt, zone)),
                 (QStringList{"Codex | detail=dieser Mac · noch 42 % ✓ | action=off:app:codex | checked",
                              "Claude Code | detail=Limit bis 16:05 | action=window:ais | unchecked"}));
        QCOMPARE(MenuPlan::workers(helper)->title, QStringLiteral("Arbeiter: Nur Codex"));
    }
};

// The test class is declared in a .cpp file, so its moc file has to be included below for Qt Test
// to find the slots.
WENDRALOFT_TEST_MAIN(TestMenuPlanAIs)
#include "tst_menu_plan_ais.moc"
