// The setup window's decisions taken from the status: app rows, connections, steps, the projects
// line, the per-family answers, the installed test and the first task.
#include "TestSupport.h"

#include "Setup/SetupCopy.h"
#include "Setup/SetupFlow.h"
#include "Support/Language.h"
#include "Support/TextFormat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

// Bad JSON is not reported here: a failed parse gives an empty object, so a typo in a test's
// record shows up as an app without a host.
HostApp app(const char *json)
{
    return HostApp::decode(QJsonDocument::fromJson(json).object());
}

// A snapshot of a decoded status with the given signal.
Snapshot snapshot(const char *json, Signal signal = Signal::green)
{
    Snapshot s;
    s.status = HelperStatus::decode(QJsonDocument::fromJson(json).object());
    s.signal = signal;
    // Only a red snapshot gets an issue, and it is the same one each time, so tests that pass red
    // cannot tell issues apart.
    if (signal == Signal::red)
        s.issue = StatusIssue::outdated;
    return s;
}

// The host doubles as the title and the detail stays empty. A test that expects "Claude Code" from
// such a row therefore proves that the name was worked out from the host, as the title reads
// "claude".
SetupAppRow makeRow(const QString &host, SetupAppRow::Kind kind, std::optional<Action> action = std::nullopt)
{
    return SetupAppRow{host, host, QString(), kind, std::move(action)};
}

} // namespace

// Lets the enum travel inside a QVariant through addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stand at global scope and ahead of the first column that uses the type.
Q_DECLARE_METATYPE(SetupAppRow::Kind)

class TestSetupFlow : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row, so a German override set in
    // one row does not reach the next.
    void cleanup() { Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("en")}); }

    void constants()
    {
        // The order counts as much as the members: the window's tests find a family's tile by its
        // index in this list, for example chatgpt at 1.
        QCOMPARE(SetupFlow::assistants(), (QStringList{"claude", "chatgpt", "cursor", "grok", "google"}));
        QCOMPARE(QString::fromLatin1(SetupFlow::grokBotApp().toEncoded()), QStringLiteral("grokbot://"));
    }

    // The rows fix the precedence of the decision: no host means no row, an outdated app wins over
    // its state, and only then does the state choose title, detail and action.
    void row_data()
    {
        using Kind = SetupAppRow::Kind;
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("hasRow");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("action");      // identifier, or empty for none
        QTest::addColumn<QString>("actionTitle"); // empty for none

        // With hasRow false the remaining columns are fillers, because row() returns before it
        // reads them.
        QTest::newRow("no host") << QByteArray(R"({"name":"X","state":"ready"})") << false << "" << "" << Kind::unknown << "" << "";
        QTest::newRow("empty host") << QByteArray(R"({"host":"","state":"ready"})") << false << "" << "" << Kind::unknown << "" << "";
        // Plan and version are both known, so the detail names both. The update value "command"
        // leads to an update action, and the state "ready" has no say.
        QTest::newRow("outdated beats ready")
            << QByteArray(R"({"host":"codex","state":"ready","outdated":true,"update":"command","version":"1.2","account":{"plan":"Pro"}})")
            << true << "Codex needs an update" << "Signed in (Pro), but version 1.2 is too old for Wendraloft."
            << Kind::needsUpdate << "update:codex" << "Update now";
        // With "app" as the update value the action is the sign-in one, yet its title still reads
        // "Update now". Without a plan the detail drops its first half.
        QTest::newRow("outdated codex opens itself")
            << QByteArray(R"({"host":"codex","outdated":true,"update":"app","version":"2.0"})") << true
            << "Codex needs an update" << "Version 2.0 is too old for Wendraloft." << Kind::needsUpdate << "signIn:codex"
            << "Update now";
        // An empty version counts as none, and the detail then repeats the title even though a
        // plan is known. The record has no update value, and no action results.
        QTest::newRow("outdated without version")
            << QByteArray(R"({"host":"t3code","outdated":true,"version":"","account":{"plan":"Pro"}})") << true
            << "T3 Code needs an update" << "T3 Code needs an update" << Kind::needsUpdate << "" << "";
        // An empty plan counts as no plan; otherwise the detail would read "Signed in ()".
        QTest::newRow("outdated with an empty plan")
            << QByteArray(R"({"host":"cursor","outdated":true,"update":"command","version":"0.9","account":{"plan":""}})")
            << true << "Cursor needs an update" << "Version 0.9 is too old for Wendraloft." << Kind::needsUpdate
            << "update:cursor" << "Update now";
        // With neither account nor version there is nothing to join for the detail, and it falls
        // back to "Signed in".
        QTest::newRow("not outdated") << QByteArray(R"({"host":"codex","state":"ready","outdated":false})") << true << "Codex"
                                      << "Signed in" << Kind::ready << "" << "";
        QTest::newRow("no state") << QByteArray(R"({"host":"codex"})") << true << "Codex" << "Not checked yet" << Kind::unknown << "" << "";
        // The detail joins plan, email and version in that order, whatever their order in the
        // record, and puts a "v" before the version.
        QTest::newRow("ready, plan first")
            << QByteArray(R"({"host":"claude","state":"ready","version":"1.0","account":{"email":"a@b.c","plan":"Max"}})")
            << true << "Claude Code" << "Max · a@b.c · v1.0" << Kind::ready << "" << "";
        // Only a missing name is replaced by the host's usual one. An empty name is taken as given
        // and leaves the title empty.
        QTest::newRow("empty name kept") << QByteArray(R"({"host":"codex","name":"","state":"ready"})") << true << ""
                                         << "Signed in" << Kind::ready << "" << "";
        QTest::newRow("signed out cursor")
            << QByteArray(R"({"host":"cursor","state":"signed_out"})") << true << "Cursor is signed out"
            << "Optional. Needed only when a task goes to Cursor." << Kind::signedOut << "signIn:cursor" << "Sign in";
        // Same state as the cursor row above, but this host gets no sign-in action and so no
        // button title.
        QTest::newRow("signed out t3code")
            << QByteArray(R"({"host":"t3code","state":"signed_out"})") << true << "T3 Code is signed out"
            << "Optional. Needed only when a task goes to T3 Code." << Kind::signedOut << "" << "";
        QTest::newRow("limited") << QByteArray(R"({"host":"codex","state":"usage_limited"})") << true << "Codex"
                                 << "Usage limit reached. Tasks wait until it resets." << Kind::limited << "" << "";
        // Shares the kind of an outdated app but keeps the plain name as title and offers no
        // action, so the kind alone does not mean that an update is on offer.
        QTest::newRow("model unavailable")
            << QByteArray(R"({"host":"codex","state":"model_unavailable","outdated":false})") << true << "Codex"
            << "The chosen model is not available for this account." << Kind::needsUpdate << "" << "";
        QTest::newRow("not installed")
            << QByteArray(R"({"host":"claude","state":"not_installed"})") << true << "Claude Code is not installed"
            << "Optional. Needed only when a task goes to Claude Code." << Kind::notInstalled << "" << "";
        // A state without a case of its own reads the same as a missing one.
        QTest::newRow("other state") << QByteArray(R"({"host":"antigravity","state":"starting"})") << true << "Antigravity"
                                     << "Not checked yet" << Kind::unknown << "" << "";
        // The name is put into the text once and not scanned again. A second formatting pass over
        // the result would replace the %1 or %@ that came with the name.
        QTest::newRow("placeholders in a name stay")
            << QByteArray(R"({"host":"codex","name":"A %@ %d %1","state":"signed_out"})") << true
            << "A %@ %d %1 is signed out" << "Optional. Needed only when a task goes to A %@ %d %1." << Kind::signedOut
            << "signIn:codex" << "Sign in";
    }

    void row()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, hasRow);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(SetupAppRow::Kind, kind);
        QFETCH(QString, action);
        QFETCH(QString, actionTitle);
        const auto r = SetupFlow::row(app(json.constData()));
        // Checked before anything is dereferenced: if one side has a row and the other has none,
        // the test function ends here.
        QCOMPARE(r.has_value(), hasRow);
        if (!r)
            return;
        QCOMPARE(r->title, title);
        QCOMPARE(r->detail, detail);
        // Compared by name so that a failure prints readable words for both kinds.
        QCOMPARE(SetupAppRow::kindName(r->kind), SetupAppRow::kindName(kind));
        // A missing action is folded into the empty string, which is how the data table writes
        // "none".
        QCOMPARE(r->action ? r->action->identifier() : QString(), action);
        QCOMPARE(r->actionTitle().value_or(QString()), actionTitle);
    }

    void germanRowsAreFilledToo()
    {
        // Set before the row is made, as the texts are looked up in the language that holds at
        // that moment. cleanup() puts English back.
        Language::setPreferredLanguagesOverride(QStringList{"de-DE"});
        const auto r = SetupFlow::row(app(R"({"host":"codex","outdated":true,"version":"1.2","account":{"plan":"Pro"}})"));
        QVERIFY(r);
        QCOMPARE(r->title, QStringLiteral("Codex braucht ein Update"));
        // Plan and version must both land in the translated sentence, so this also guards the
        // placeholders of the German text.
        QCOMPARE(r->detail, QStringLiteral("Angemeldet (Pro), aber Version 1.2 ist für Wendraloft zu alt."));
    }

    // The title depends on more than the action: kind and host play a part too, which is why these
    // rows are built by hand instead of decoded.
    void actionTitleOfOtherActions()
    {
        using Kind = SetupAppRow::Kind;
        // Reconnecting has no title in an app row, so a row carrying it would show no button text.
        QCOMPARE(makeRow("codex", Kind::ready, Action::reconnect("claude")).actionTitle(), std::nullopt);
        QCOMPARE(makeRow("codex", Kind::signedOut, Action::signIn("codex")).actionTitle(), std::optional<QString>("Sign in"));
        // For codex the same pair of kind and sign-in action gives "Update now", as the "outdated
        // codex opens itself" row shows. For claude it stays "Sign in".
        QCOMPARE(makeRow("claude", Kind::needsUpdate, Action::signIn("claude")).actionTitle(), std::optional<QString>("Sign in"));
        QCOMPARE(makeRow("codex", Kind::ready).actionTitle(), std::nullopt);
    }

    void rowsKeepFileOrderAndSkipHostless()
    {
        // Three records, of which the middle one has no host: two rows remain, in the order of the
        // file and not sorted by name or state.
        const Snapshot s = snapshot(R"({"schemaVersion":1,"apps":[{"host":"cursor","state":"signed_out"},{"name":"x"},
                                        {"host":"codex","state":"ready"}]})");
        const QList<SetupAppRow> rows = SetupFlow::rows(s);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).host, QStringLiteral("cursor"));
        QCOMPARE(rows.at(1).host, QStringLiteral("codex"));
        // No status at all and a status without an apps field both give an empty list, so callers
        // need no check of their own.
        QCOMPARE(SetupFlow::rows(Snapshot{}), QList<SetupAppRow>());
        QCOMPARE(SetupFlow::rows(snapshot(R"({"schemaVersion":1})")), QList<SetupAppRow>());
    }

    void connectedAndFirstStep_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Carried as a number because Signal is not declared as a metatype here; the test casts it
        // back.
        QTest::addColumn<int>("signal");
        QTest::addColumn<QStringList>("connected");
        QTest::addColumn<int>("step");

        // The two answers differ on purpose: the connection still counts, but a red signal keeps
        // the account step open although the state says "running".
        QTest::newRow("red but running") << QByteArray(R"({"schemaVersion":1,"state":"running",
            "connections":[{"family":"claude","state":"connected"}]})") << int(Signal::red) << QStringList{"claude"} << 1;
        QTest::newRow("running, nothing connected") << QByteArray(R"({"schemaVersion":1,"state":"running"})")
                                                    << int(Signal::green) << QStringList() << 2;
        // One entry has the wrong state, one has no family and one has no state. An entry needs
        // both a family and the state "connected" to count.
        QTest::newRow("stale and family-less do not count") << QByteArray(R"({"schemaVersion":1,"state":"running",
            "connections":[{"family":"claude","state":"stale"},{"state":"connected"},{"family":"cursor"}]})")
                                                            << int(Signal::yellow) << QStringList() << 2;
        // A single connected family is enough to reach step 3, and the signal "running" serves as
        // well as green or yellow.
        QTest::newRow("one connected") << QByteArray(R"({"schemaVersion":1,"state":"running",
            "connections":[{"family":"chatgpt","state":"not_connected"},{"family":"google","state":"connected"}]})")
                                       << int(Signal::running) << QStringList{"google"} << 3;
        // A connected family that is not among the offered ones does not finish the AI step, so
        // the result stays 2.
        QTest::newRow("only an unoffered family") << QByteArray(R"({"schemaVersion":1,"state":"running",
            "connections":[{"family":"codex","state":"connected"}]})") << int(Signal::green) << QStringList() << 2;
    }

    void connectedAndFirstStep()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, signal);
        QFETCH(QStringList, connected);
        QFETCH(int, step);
        const Snapshot s = snapshot(json.constData(), Signal(signal));
        QStringList found;
        // Asking each offered family in turn gives the result in the order of assistants() and
        // leaves out families that are not offered.
        for (const QString &family : SetupFlow::assistants()) {
            if (SetupFlow::connected(family, s))
                found << family;
        }
        QCOMPARE(found, connected);
        QCOMPARE(int(SetupFlow::firstOpenStep(s)), step);
    }

    // A default snapshot holds no status. Both functions must cope with that, since it is what the
    // window has before the helper first writes its file.
    void noStatusIsNotConnected()
    {
        QVERIFY(!SetupFlow::connected(QStringLiteral("claude"), Snapshot{}));
        QCOMPARE(SetupFlow::firstOpenStep(Snapshot{}), SetupStep::account);
    }

    void projectsLine_data()
    {
        QTest::addColumn<QByteArray>("projects"); // JSON, or empty for no field
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("line");       // empty for none
        // Starts with the full stop that ends the list, so a row only has to give the part with
        // the names.
        const QString tail = QStringLiteral(". Every AI working there sees what the others did lately.");
        // The blank entry is dropped before anything is named, so one project is left and no comma
        // appears.
        QTest::newRow("a blank and x") << QByteArray(R"([" ", "x"])") << "en" << "Found your projects: x" + tail;
        // Names are trimmed: " b\n" becomes "b" and the line break does not reach the label.
        QTest::newRow("two") << QByteArray(R"(["a", " b\n"])") << "en" << "Found your projects: a, b" + tail;
        // At most two names are written out and the rest are counted: 4 - 2 = 2 more.
        QTest::newRow("four") << QByteArray(R"(["a", "b", "c", "d"])") << "en" << "Found your projects: a, b and 2 more" + tail;
        // Blanks go before the count: four entries leave three names, two are shown and 1 is
        // counted. Counting first would give 2.
        QTest::newRow("German") << QByteArray(R"(["a", "", "b", "c"])") << "de"
                                << "Deine Projekte gefunden: a, b und 1 weitere. Jede KI dort sieht, was die anderen zuletzt gemacht haben.";
        QTest::newRow("placeholders stay") << QByteArray(R"(["%@", "%d"])") << "en" << "Found your projects: %@, %d" + tail;
        QTest::newRow("empty") << QByteArray("[]") << "en" << "";
        // Once the blanks are gone nothing is left, and that must give no line at all, not a
        // sentence without names.
        QTest::newRow("all blank") << QByteArray(R"(["", " ", "\n\t"])") << "en" << "";
        QTest::newRow("no field") << QByteArray() << "en" << "";
    }

    void projectsLine()
    {
        QFETCH(QByteArray, projects);
        QFETCH(QString, language);
        QFETCH(QString, line);
        Language::setPreferredLanguagesOverride(QStringList{language});
        // Empty bytes leave the field out altogether, while "[]" writes an empty array, so the two
        // cases stay apart.
        const QByteArray json = projects.isEmpty() ? QByteArray(R"({"schemaVersion":1})")
                                                   : R"({"schemaVersion":1,"projects":)" + projects + "}";
        const auto found = SetupFlow::projectsLine(snapshot(json.constData()).status);
        QCOMPARE(found.value_or(QString()), line);
        // Does not depend on the row; it holds in each language that the table sets.
        QCOMPARE(SetupFlow::projectsLine(std::nullopt), std::nullopt);
    }

    // The guide is the text shown after connecting was pressed, and the clipboard column is what
    // gets copied for it. Where both are empty, as for claude, connecting needs neither.
    void perFamilyAnswers_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("guide");     // empty for none
        QTest::addColumn<QString>("clipboard"); // empty for none
        const QString mcp = QStringLiteral("https://wendraloft.com/mcp");
        QTest::newRow("claude") << "claude" << "Claude app or claude.ai" << "" << "";
        QTest::newRow("chatgpt") << "chatgpt" << "Plus, Pro or Business"
                                 << "In ChatGPT: Settings → Apps & Connectors → Advanced settings, turn on Developer mode. "
                                    "Then Create, name it Wendraloft and paste the address (copied for you)."
                                 << mcp;
        QTest::newRow("cursor") << "cursor" << "One-click install"
                                << "Cursor asks once whether to install Wendraloft. Click Install." << "";
        // Here the clipboard holds a whole sentence for the bot with the address inside, while
        // chatgpt and google get the bare address.
        QTest::newRow("grok") << "grok" << "Grok Bot connectors"
                              << "The sentence for your bot is copied. Paste it into Grok Bot, and it adds Wendraloft itself."
                              << "Add a custom MCP server named Wendraloft with the URL " + mcp + " and authorize it.";
        QTest::newRow("google") << "google" << "Antigravity desktop app"
                                << "In Antigravity: Settings → Customizations → Installed MCP Servers, add a server named "
                                   "Wendraloft and paste the address (copied for you). Then click Authenticate."
                                << mcp;
        // A family that is not offered shares grok's tile text, but it must not inherit grok's
        // guide or its clipboard.
        QTest::newRow("unknown") << "codex" << "Grok Bot connectors" << "" << "";
    }

    void perFamilyAnswers()
    {
        QFETCH(QString, family);
        QFETCH(QString, tile);
        QFETCH(QString, guide);
        QFETCH(QString, clipboard);
        QCOMPARE(SetupFlow::tileDetail(family), tile);
        QCOMPARE(SetupFlow::guide(family).value_or(QString()), guide);
        QCOMPARE(SetupFlow::clipboard(family).value_or(QString()), clipboard);
    }

    // The copied sentence is the same under a German setting, while the tile text beside it is
    // translated.
    void grokSentenceIsEnglishOnly()
    {
        Language::setPreferredLanguagesOverride(QStringList{"de"});
        QCOMPARE(SetupFlow::clipboard(QStringLiteral("grok")).value_or(QString()),
                 QStringLiteral("Add a custom MCP server named Wendraloft with the URL https://wendraloft.com/mcp and authorize it."));
        QCOMPARE(SetupFlow::tileDetail(QStringLiteral("grok")), QStringLiteral("Grok-Bot-Connectors"));
    }

    // The rule behind the rows: the path must lie below one of the accepted folders once tilde,
    // dots and slashes are resolved.
    void isInstalled_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("home");
        QTest::addColumn<bool>("installed");
        const QString home = QStringLiteral("/home/u");
        QTest::newRow("/opt") << "/opt/W.app" << home << true;
        QTest::newRow("/usr") << "/usr/lib/w/W.app" << home << true;
        // The tilde stands for the home given as argument, not for that of the user who runs the
        // test.
        QTest::newRow("~/Applications") << "~/Applications/W.app" << home << true;
        QTest::newRow("home Applications") << "/home/u/Applications/W.app" << home << true;
        QTest::newRow("~/.local") << "~/.local/share/W.app" << home << true;
        QTest::newRow("trailing slash") << "/opt/W.app/" << home << true;
        // The slash at the end of home must not produce a double slash that then fails to match.
        QTest::newRow("home with a slash") << "/home/u/Applications/W.app" << "/home/u/" << true;
        QTest::newRow("~/Downloads") << "~/Downloads/W.app" << home << false;
        QTest::newRow("/tmp") << "/tmp/W.app" << home << false;
        // A plain prefix test for "/opt" would accept this one; the match has to end at a folder
        // boundary.
        QTest::newRow("/optional") << "/optional/W.app" << home << false;
        // The dots are resolved before the comparison: "/opt/../tmp/W.app" is "/tmp/W.app".
        QTest::newRow("out of /opt") << "/opt/../tmp/W.app" << home << false;
        QTest::newRow("the folder itself") << "/opt" << home << false;
        // Lies below /opt and is still refused because of the AppTranslocation part of its path.
        QTest::newRow("translocated") << "/opt/x/AppTranslocation/y/W.app" << home << false;
        QTest::newRow("another home") << "/home/uu/Applications/W.app" << home << false;
        QTest::newRow("ApplicationsOld") << "/home/u/ApplicationsOld/W.app" << home << false;
        QTest::newRow("root Applications") << "/Applications/W.app" << home << false;
        // An empty home plus "/Applications" would match this path exactly, so a missing home must
        // switch the home folders off.
        QTest::newRow("no home") << "/Applications/W.app" << "" << false;
        QTest::newRow("relative") << "opt/W.app" << home << false;
    }

    void isInstalled()
    {
        QFETCH(QString, path);
        QFETCH(QString, home);
        QFETCH(bool, installed);
        QCOMPARE(SetupFlow::isInstalled(path, home), installed);
    }

    // Order of choice is codex, claude, cursor, wherever they stand in the list. Ready and limited
    // both count as usable, and "Codex" is the answer when none of the three is.
    void firstTaskApp_data()
    {
        using Kind = SetupAppRow::Kind;
        QTest::addColumn<QList<SetupAppRow>>("rows");
        QTest::addColumn<QString>("name");
        QTest::newRow("limited codex beats ready claude")
            << QList<SetupAppRow>{makeRow("claude", Kind::ready), makeRow("codex", Kind::limited)} << "Codex";
        QTest::newRow("claude before cursor")
            << QList<SetupAppRow>{makeRow("cursor", Kind::ready), makeRow("claude", Kind::ready)} << "Claude Code";
        QTest::newRow("cursor when codex is signed out")
            << QList<SetupAppRow>{makeRow("codex", Kind::signedOut), makeRow("cursor", Kind::limited)} << "Cursor";
        // The fallback is Codex even though another app has a row, because a signed-out app cannot
        // take the task.
        QTest::newRow("only a signed-out cursor") << QList<SetupAppRow>{makeRow("cursor", Kind::signedOut)} << "Codex";
        // The app is ready, but its host is not one of the three candidates.
        QTest::newRow("only others") << QList<SetupAppRow>{makeRow("t3code", Kind::ready)} << "Codex";
        QTest::newRow("none") << QList<SetupAppRow>() << "Codex";
    }

    void firstTaskApp()
    {
        QFETCH(QList<SetupAppRow>, rows);
        QFETCH(QString, name);
        QCOMPARE(SetupFlow::firstTaskApp(rows), name);
    }

    void firstTaskURL_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("url");
        QTest::newRow("English, Claude")
            << "en" << "claude" << "Codex"
            << "https://claude.ai/new?q=Ask%20Codex%20on%20my%20Mac%20to%20create%20hello.md%20with%20three%20ideas%20for%20a%20weekend%20project.";
        // The umlaut is encoded as its UTF-8 bytes, %C3%BC, and spaces become %20 and not plus
        // signs. The comma may stay as it is in a query.
        QTest::newRow("German, ChatGPT")
            << "de" << "chatgpt" << "Claude Code"
            << "https://chatgpt.com/?q=Bitte%20Claude%20Code%20auf%20meinem%20Mac,%20hello.md%20mit%20drei%20Ideen%20f%C3%BCr%20ein%20Wochenendprojekt%20anzulegen.";
    }

    void firstTaskURL()
    {
        QFETCH(QString, language);
        QFETCH(QString, family);
        QFETCH(QString, app);
        QFETCH(QString, url);
        // Must come before the sentence is formatted, since the copy is looked up in the current
        // language.
        Language::setPreferredLanguagesOverride(QStringList{language});
        const QString sentence = TextFormat::format(SetupCopy::text(SetupCopy::Key::firstTaskSentence), {app});
        const auto link = SetupFlow::firstTaskURL(family, sentence);
        QVERIFY(link);
        QCOMPARE(QString::fromLatin1(link->toEncoded()), url);
    }

    void firstTaskSentenceStaysInsideQ()
    {
        // Holds the characters that could break out of the value: & and = would start another
        // item, # a fragment, and + may be read as a space. The literal "%20" shows whether
        // percent signs are encoded as well.
        const QString sentence = QStringLiteral("Ask a&b=c+d?e#f !$'()*,;:@/ ä %20 to go");
        const auto link = SetupFlow::firstTaskURL(QStringLiteral("claude"), sentence);
        QVERIFY(link);
        // The percent sign itself becomes %25, so "%20" in the sentence turns into "%2520" and
        // decodes back to "%20" instead of to a space.
        QCOMPARE(QString::fromLatin1(link->toEncoded()),
                 QStringLiteral("https://claude.ai/new?q=Ask%20a%26b%3Dc%2Bd%3Fe%23f%20!$'()*,;:@/%20%C3%A4%20%2520%20to%20go"));
        QCOMPARE(link->fragment(), QString());
        // The way back: one single item whose decoded value equals the sentence, so nothing leaked
        // into a second parameter.
        const QUrlQuery query(*link);
        QCOMPARE(query.queryItems().size(), 1);
        QCOMPARE(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), sentence);
    }

    void firstTaskURLOnlyForTheWebChats()
    {
        // Families that are offered but have no link for a prefilled question, plus an unknown one
        // and the empty string, give no URL. Callers have to test the result before they use it.
        for (const QString family : {"cursor", "grok", "google", "codex", ""})
            QCOMPARE(SetupFlow::firstTaskURL(family, QStringLiteral("x")), std::nullopt);
        QCOMPARE(SetupFlow::firstTaskURL(std::nullopt, QStringLiteral("x")), std::nullopt);
    }
};

// The moc file included below has to come after the class, because a class with Q_OBJECT that is
// defined in a source file needs its generated code in the same unit.
WENDRALOFT_TEST_MAIN(TestSetupFlow)
#include "tst_setup_flow.moc"
