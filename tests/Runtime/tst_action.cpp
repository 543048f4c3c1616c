// The action vocabulary: string form and parser, dry-run texts, the checks shared by parser and
// runner, the link builders, and the helper tool's argument lists.
#include "TestSupport.h"

#include "Runtime/Action.h"
#include "Runtime/Endpoints.h"
#include "Runtime/HelperTool.h"

#include <unistd.h>

using MaybeAction = std::optional<Action>;
Q_DECLARE_METATYPE(MaybeAction)
Q_DECLARE_METATYPE(std::optional<QString>)

char *toString(const MaybeAction &action)
{
    return QTest::toString(action ? QStringLiteral("Action(%1)").arg(action->identifier())
                                  : QStringLiteral("no action"));
}

namespace {

const QString uuid = QStringLiteral("3f2b8c1e-9a4d-4e7f-b6c5-0d1e2f3a4b5c");
const QString tool = QStringLiteral("~/.wendraloft/bin/wendraloft");

QString repeated(QChar c, int n) { return QString(n, c); }

// A valid https link on the web host of exactly `length` characters.
QString linkOfLength(int length)
{
    const QString head = QStringLiteral("https://wendraloft.com/");
    return head + repeated(u'a', length - head.size());
}

} // namespace

class TestAction : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { Endpoints::resetForTesting(); }

    void roundTrip_data()
    {
        QTest::addColumn<MaybeAction>("action");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<int>("position");
        int position = 0;
        const auto row = [&](const char *tag, const Action &a, const QString &identifier) {
            QTest::newRow(tag) << MaybeAction(a) << identifier << position++;
        };
        // In declaration order, one valid value each.
        row("signIn", Action::signIn("codex"), "signIn:codex");
        row("reconnect", Action::reconnect("claude"), "reconnect:claude");
        row("openLink", Action::openLink("codex://task/7?x=1"), "open:codex://task/7?x=1");
        row("updateApp", Action::updateApp("cursor"), "update:cursor");
        row("window", Action::window("task:ab-12"), "window:task:ab-12");
        row("account", Action::account("connection:claude"), "account:connection:claude");
        row("switchOff", Action::switchOff("app:t3code"), "off:app:t3code");
        row("readOnly", Action::readOnly("connection:grok"), "read:connection:grok");
        row("shareTool", Action::shareTool("computer_history", false), "shareTool:computer_history:off");
        row("workers", Action::workers("auto"), "workers:auto");
        row("smallModel", Action::smallModel(true), "smallModel:on");
        row("autoDelegate", Action::autoDelegate(false), "autoDelegate:off");
        row("editProfile", Action::editProfile(uuid), "profile:" + uuid);
        row("restart", Action::restart(), "restart");
        row("setup", Action::setup(), "setup");
        row("loginItem", Action::loginItem(), "loginItem");
        row("quit", Action::quit(), "quit");
        row("updateAll", Action::updateAll(), "updateAll");
        row("reportProblem", Action::reportProblem(), "reportProblem");
        row("shareToolsSeen", Action::shareToolsSeen(), "shareToolsSeen");
        position = int(Action::Kind::account);
        row("account without id", Action::account(), "account");
    }

    void roundTrip()
    {
        QFETCH(MaybeAction, action);
        QFETCH(QString, identifier);
        QFETCH(int, position);
        QCOMPARE(action->identifier(), identifier);
        QCOMPARE(Action::fromIdentifier(identifier), action);
        QCOMPARE(int(action->kind()), position);
    }

    void equality()
    {
        QVERIFY(Action::account() != Action::account(QString()));
        QVERIFY(Action::shareTool("skills", true) != Action::shareTool("skills", false));
        QVERIFY(Action::signIn("codex") != Action::reconnect("codex"));
        QVERIFY(Action::smallModel(true) != Action::autoDelegate(true));
        QCOMPARE(Action::window("ais"), Action::window("ais"));
    }

    void parser_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<MaybeAction>("expected");
        const MaybeAction none;
        QTest::newRow("dashboard") << "dashboard" << MaybeAction(Action::account());
        QTest::newRow("account: alone") << "account:" << none;
        QTest::newRow("off with empty app name") << "off:app:" << none;
        QTest::newRow("an app cannot be read-only") << "read:app:codex" << none;
        QTest::newRow("read connection") << "read:connection:grok" << MaybeAction(Action::readOnly("connection:grok"));
        QTest::newRow("t3code is not updatable") << "update:t3code" << none;
        QTest::newRow("signIn empty") << "signIn:" << MaybeAction(Action::signIn(""));
        QTest::newRow("reconnect anything") << "reconnect:x:y" << MaybeAction(Action::reconnect("x:y"));
        QTest::newRow("smallModel maybe") << "smallModel:maybe" << none;
        QTest::newRow("shareTool extra colons") << "shareTool::skills:on:" << MaybeAction(Action::shareTool("skills", true));
        QTest::newRow("shareTool off") << "shareTool:computer_use:off" << MaybeAction(Action::shareTool("computer_use", false));
        QTest::newRow("shareTool missing state") << "shareTool:skills" << none;
        QTest::newRow("shareTool bad state") << "shareTool:skills:maybe" << none;
        QTest::newRow("shareTool unknown tool") << "shareTool:bogus:on" << none;
        QTest::newRow("shareTool four parts") << "shareTool:skills:on:x" << none;
        QTest::newRow("leading colon kept in payload") << "off::app:codex" << MaybeAction(Action::switchOff(":app:codex"));
        QTest::newRow("account with id") << "account:app:antigravity" << MaybeAction(Action::account("app:antigravity"));
        QTest::newRow("account unknown app") << "account:app:foo" << none;
        QTest::newRow("window bad place") << "window:task:" << none;
        QTest::newRow("window tab") << "window:macs" << MaybeAction(Action::window("macs"));
        QTest::newRow("workers antigravity") << "workers:antigravity" << none;
        QTest::newRow("profile braces") << "profile:{" + uuid + "}" << none;
        QTest::newRow("open other host") << "open:https://example.com/" << none;
        QTest::newRow("open keeps text") << "open:CLAUDE://x" << MaybeAction(Action::openLink("CLAUDE://x"));
        QTest::newRow("case-sensitive word") << "Restart" << none;
        QTest::newRow("case-sensitive prefix") << "SignIn:codex" << none;
        QTest::newRow("empty") << "" << none;
        QTest::newRow("trailing space") << "quit " << none;
    }

    void parser()
    {
        QFETCH(QString, text);
        QFETCH(MaybeAction, expected);
        QCOMPARE(Action::fromIdentifier(text), expected);
    }

    void switchable_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("app") << "app:codex" << "app" << "codex";
        QTest::newRow("leading colon") << ":app:codex" << "app" << "codex";
        QTest::newRow("many leading colons") << ":::connection:claude" << "connection" << "claude";
        QTest::newRow("connection google") << "connection:google" << "connection" << "google";
        QTest::newRow("second part keeps its colon") << "app::codex" << "" << "";
        QTest::newRow("family as app") << "app:google" << "" << "";
        QTest::newRow("app as connection") << "connection:codex" << "" << "";
        QTest::newRow("no colon") << "app" << "" << "";
        QTest::newRow("empty name") << "app:" << "" << "";
        QTest::newRow("kind case") << "App:codex" << "" << "";
        QTest::newRow("name with suffix") << "app:codex:x" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
    }

    void switchable()
    {
        QFETCH(QString, id);
        QFETCH(QString, kind);
        QFETCH(QString, name);
        const auto result = Action::switchable(id);
        if (kind.isEmpty()) {
            QVERIFY(!result);
        } else {
            QVERIFY(result);
            QCOMPARE(result->kind, kind);
            QCOMPARE(result->name, name);
        }
    }

    void validPlace_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("valid");
        for (const char *tab : {"tasks", "ais", "macs", "general"})
            QTest::newRow(tab) << QString::fromLatin1(tab) << true;
        QTest::newRow("tab case") << "Tasks" << false;
        QTest::newRow("task alone") << "task" << false;
        QTest::newRow("task: empty") << "task:" << false;
        QTest::newRow("64 digits") << "task:" + repeated(u'a', 64) << true;
        QTest::newRow("65 digits") << "task:" + repeated(u'a', 65) << false;
        QTest::newRow("upper case and hyphen") << "task:AB-cd-09" << true;
        QTest::newRow("letter after f") << "task:abg" << false;
        QTest::newRow("fullwidth digits") << QStringLiteral("task:\uFF11\uFF41\uFF26") << true;
        QTest::newRow("64 fullwidth digits") << "task:" + repeated(QChar(0xFF10), 64) << true;
        QTest::newRow("fullwidth letter after f") << QStringLiteral("task:\uFF47") << false;
        QTest::newRow("combining mark") << QStringLiteral("task:a\u0301") << false;
        QTest::newRow("Arabic-Indic digit") << QStringLiteral("task:\u0661") << false;
        QTest::newRow("slash") << "task:ab/../x" << false;
        QTest::newRow("space") << "task:ab " << false;
    }

    void validPlace()
    {
        QFETCH(QString, place);
        QFETCH(bool, valid);
        QCOMPARE(Action::validPlace(place), valid);
    }

    void validExecutor_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("lower") << uuid << true;
        QTest::newRow("upper") << uuid.toUpper() << true;
        QTest::newRow("braces") << "{" + uuid + "}" << false;
        QTest::newRow("no hyphens") << QString(uuid).remove(u'-') << false;
        QTest::newRow("35 characters") << uuid.left(35) << false;
        QTest::newRow("37 characters") << uuid + "0" << false;
        QTest::newRow("hyphen moved") << "3f2b8c1e9-a4d-4e7f-b6c5-0d1e2f3a4b5c" << false;
        QTest::newRow("not hex") << "3f2b8c1e-9a4d-4e7f-b6c5-0d1e2f3a4b5g" << false;
        QTest::newRow("fullwidth digit") << QString(uuid).replace(0, 1, QChar(0xFF13)) << false;
        QTest::newRow("urn") << "urn:uuid:" + uuid << false;
    }

    void validExecutor()
    {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QCOMPARE(Action::validExecutor(id), valid);
    }

    void appLink_data()
    {
        QTest::addColumn<std::optional<QString>>("link");
        // What is opened: the parsed URL re-encoded; empty when the link is refused.
        QTest::addColumn<QString>("opened");
        const auto row = [](const char *tag, const QString &link, const QString &opened) {
            QTest::newRow(tag) << std::optional<QString>(link) << opened;
        };
        QTest::newRow("absent") << std::optional<QString>() << "";
        row("codex", "codex://task/12", "codex://task/12");
        row("claude", "claude://chat?id=1", "claude://chat?id=1");
        row("cursor", "cursor://file/a", "cursor://file/a");
        row("grokbot", "grokbot:open", "grokbot:open");
        row("upper-case scheme", "CLAUDE://x", "claude://x");
        row("web host", "https://wendraloft.com/t/1?a=b#c", "https://wendraloft.com/t/1?a=b#c");
        row("web host upper case", "HTTPS://WENDRALOFT.COM/T", "https://wendraloft.com/T");
        row("@ in the path only", "https://wendraloft.com/a@b", "https://wendraloft.com/a@b");
        row("other host", "https://example.com/", "");
        row("web host as suffix", "https://evilwendraloft.com/", "");
        row("web host as prefix", "https://wendraloft.com.example.com/", "");
        row("plain http", "http://wendraloft.com/", "");
        row("user part", "https://user@wendraloft.com/", "");
        row("empty user part", "https://@wendraloft.com/", "");
        row("user and password", "https://a:b@wendraloft.com/", "");
        row("port-looking user part", "https://wendraloft.com:443@example.com/", "");
        row("backslash before @", "https://evil\\@wendraloft.com/", "");
        row("backslash as slash", "https://wendraloft.com\\.example.com/", "");
        row("space", "codex://a b", "");
        row("tab", "codex://a\tb", "");
        row("newline", "https://wendraloft.com/\n", "");
        row("NUL", QStringLiteral("codex://a") + QChar(0) + "b", "");
        row("non-ASCII host", QStringLiteral("https://wendralo\u0192t.com/"), "");
        row("fullwidth dot", QStringLiteral("https://wendraloft\uFF0Ecom/"), "");
        row("encoded dot in host", "https://wendraloft%2Ecom/", "");
        row("no slashes", "https:wendraloft.com", "");
        row("empty authority", "https:///wendraloft.com/", "");
        row("bad percent", "https://wendraloft.com/%zz", "");
        row("no scheme", "wendraloft.com/x", "");
        row("scheme-relative", "//wendraloft.com/x", "");
        row("javascript", "javascript:alert(1)", "");
        row("file", "file:///etc/passwd", "");
        row("512 characters", linkOfLength(512), linkOfLength(512));
        row("513 characters", linkOfLength(513), "");
    }

    void appLink()
    {
        QFETCH(std::optional<QString>, link);
        QFETCH(QString, opened);
        const auto url = Action::appLink(link);
        QCOMPARE(url.has_value(), !opened.isEmpty());
        QCOMPARE(Action::linkToOpen(link).value_or(QString()), opened);
        // The parser accepts exactly the links that may be opened, and keeps the text.
        if (link) {
            const auto parsed = Action::fromIdentifier("open:" + *link);
            QCOMPARE(parsed.has_value(), !opened.isEmpty());
            if (parsed)
                QCOMPARE(parsed->payload(), *link);
        }
    }

    void open_data()
    {
        QTest::addColumn<std::optional<QString>>("link");
        QTest::addColumn<std::optional<QString>>("task");
        QTest::addColumn<MaybeAction>("expected");
        const std::optional<QString> none;
        QTest::newRow("good link wins") << std::optional<QString>("codex://t/1") << std::optional<QString>("ab")
                                        << MaybeAction(Action::openLink("codex://t/1"));
        QTest::newRow("task only") << none << std::optional<QString>("abc-1")
                                   << MaybeAction(Action::window("task:abc-1"));
        QTest::newRow("refused link, good task") << std::optional<QString>("https://example.com/")
                                                 << std::optional<QString>("0F")
                                                 << MaybeAction(Action::window("task:0F"));
        QTest::newRow("refused link, bad task") << std::optional<QString>("https://example.com/")
                                                << std::optional<QString>("xyz") << MaybeAction(Action::window("tasks"));
        QTest::newRow("empty task") << none << std::optional<QString>("") << MaybeAction(Action::window("tasks"));
        QTest::newRow("nothing") << none << none << MaybeAction(Action::window("tasks"));
    }

    void open()
    {
        QFETCH(std::optional<QString>, link);
        QFETCH(std::optional<QString>, task);
        QFETCH(MaybeAction, expected);
        QCOMPARE(MaybeAction(Action::open(link, task)), expected);
    }

    void accountLink_data()
    {
        QTest::addColumn<std::optional<QString>>("id");
        QTest::addColumn<QString>("url");
        const QString bare = QStringLiteral("https://wendraloft.com/workspace");
        QTest::newRow("no id") << std::optional<QString>() << bare;
        QTest::newRow("app") << std::optional<QString>("app:codex") << bare + "?ai=codex#ais";
        QTest::newRow("connection") << std::optional<QString>("connection:claude") << bare + "?ai=claude#ais";
        QTest::newRow("leading colon") << std::optional<QString>(":app:t3code") << bare + "?ai=t3code#ais";
        QTest::newRow("unknown app") << std::optional<QString>("app:foo") << bare;
        QTest::newRow("not switchable") << std::optional<QString>("codex") << bare;
    }

    void accountLink()
    {
        QFETCH(std::optional<QString>, id);
        QFETCH(QString, url);
        QCOMPARE(QString::fromLatin1(Action::accountLink(id).toEncoded()), url);
        QCOMPARE(Action::account(id).description(), "open " + url);
    }

    void connectorURL_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("url");
        QTest::newRow("claude") << "claude"
                                << "https://claude.ai/customize/connectors?modal=add-custom-connector"
                                   "&connectorName=Wendraloft&connectorUrl=https%3A%2F%2Fwendraloft.com%2Fmcp";
        QTest::newRow("chatgpt") << "chatgpt" << "https://chatgpt.com/#settings";
        QTest::newRow("cursor") << "cursor"
                                << "cursor://anysphere.cursor-deeplink/mcp/install?name=wendraloft"
                                   "&config=eyJ1cmwiOiJodHRwczovL3dlbmRyYWxvZnQuY29tL21jcCJ9";
        QTest::newRow("grok") << "grok" << "https://grok.com/connectors";
        QTest::newRow("google") << "google" << "antigravity://";
        QTest::newRow("other case") << "Claude" << "";
        QTest::newRow("not a family") << "codex" << "";
        QTest::newRow("empty") << "" << "";
    }

    void connectorURL()
    {
        QFETCH(QString, family);
        QFETCH(QString, url);
        const auto built = Action::connectorURL(family);
        QCOMPARE(built.has_value(), !url.isEmpty());
        if (built)
            QCOMPARE(QString::fromLatin1(built->toEncoded()), url);
        QCOMPARE(Action::reconnect(family).description(), url.isEmpty() ? "unsupported connector" : "open " + url);
    }

    void buildersReadTheSettings()
    {
        Endpoints e = Endpoints::standard();
        // Hosts are held in lower case whatever the setting's spelling.
        e.webHost = QStringLiteral("Web.EXAMPLE");
        e.claudeHost = QStringLiteral("c.example");
        e.cursorAuthority = QStringLiteral("deep.example");
        Endpoints::setCurrentForTesting(e);

        QCOMPARE(Action::accountURL(), QUrl("https://web.example/workspace"));
        QCOMPARE(Endpoints::current().webHost, QStringLiteral("web.example"));
        QCOMPARE(Endpoints::current().installerScript(), QUrl("https://web.example/install.sh"));
        QCOMPARE(Endpoints::current().installerSignature(), QUrl("https://web.example/install.sh.sig"));
        QVERIFY(Action::appLink(QStringLiteral("https://web.example/x")));
        QVERIFY(!Action::appLink(QStringLiteral("https://wendraloft.com/x")));
        QCOMPARE(QString::fromLatin1(Action::connectorURL("claude")->toEncoded()),
                 "https://c.example/customize/connectors?modal=add-custom-connector"
                 "&connectorName=Wendraloft&connectorUrl=https%3A%2F%2Fweb.example%2Fmcp");
        QCOMPARE(QString::fromLatin1(Action::connectorURL("cursor")->toEncoded()),
                 "cursor://deep.example/mcp/install?name=wendraloft&config=eyJ1cmwiOiJodHRwczovL3dlYi5leGFtcGxlL21jcCJ9");
    }

    void description_data()
    {
        QTest::addColumn<MaybeAction>("action");
        QTest::addColumn<QString>("text");
        const auto row = [](const char *tag, const Action &a, const QString &text) {
            QTest::newRow(tag) << MaybeAction(a) << text;
        };
        row("signIn codex", Action::signIn("codex"), "open -b com.openai.codex");
        row("signIn claude", Action::signIn("claude"), "Terminal: claude auth login");
        row("signIn cursor", Action::signIn("cursor"), "Terminal: cursor-agent login");
        row("signIn antigravity", Action::signIn("antigravity"), "open -a Antigravity");
        row("signIn other", Action::signIn("t3code"), "unsupported sign-in host");
        row("reconnect", Action::reconnect("grok"), "open https://grok.com/connectors");
        row("reconnect other", Action::reconnect("codex"), "unsupported connector");
        row("openLink", Action::openLink("CLAUDE://x"), "open claude://x");
        row("openLink refused", Action::openLink("https://example.com/"), "unsupported link");
        row("updateApp", Action::updateApp("claude"), "Terminal: " + tool + " update-app claude");
        row("updateApp other", Action::updateApp("t3code"), "unsupported update");
        row("window", Action::window("task:ab"), "window task:ab");
        row("account", Action::account(), "open https://wendraloft.com/workspace");
        row("account at AI", Action::account("app:cursor"), "open https://wendraloft.com/workspace?ai=cursor#ais");
        row("switchOff app", Action::switchOff("app:cursor"), tool + " switch off app cursor (requires confirmation)");
        row("switchOff connection", Action::switchOff(":connection:chatgpt"),
            tool + " switch off connection chatgpt (requires confirmation)");
        row("switchOff other", Action::switchOff("app:foo"), "unsupported switch");
        row("readOnly", Action::readOnly("connection:claude"),
            tool + " switch read connection claude (requires confirmation)");
        row("readOnly app", Action::readOnly("app:codex"), "unsupported switch");
        row("shareTool on", Action::shareTool("skills", true), tool + " share-tools set skills on (background)");
        row("shareTool off", Action::shareTool("computer_use", false),
            tool + " share-tools set computer_use off (background)");
        row("shareTool other", Action::shareTool("bogus", true), "unsupported tool");
        row("workers", Action::workers("t3code"), tool + " workers t3code (background)");
        row("workers other", Action::workers("antigravity"), "unsupported worker setting");
        row("smallModel on", Action::smallModel(true), tool + " small-model on (background)");
        row("smallModel off", Action::smallModel(false), tool + " small-model off (background)");
        row("autoDelegate on", Action::autoDelegate(true), tool + " auto-delegate on (background)");
        row("autoDelegate off", Action::autoDelegate(false), tool + " auto-delegate off (background)");
        row("editProfile", Action::editProfile(uuid), tool + " profile set|clear " + uuid + " (asks first)");
        row("editProfile other", Action::editProfile("x"), "unsupported profile");
        row("restart", Action::restart(),
            "launchctl kickstart -k gui/" + QString::number(::getuid()) + "/com.wendraloft.helper");
        row("setup", Action::setup(), "Terminal: install the Wendraloft helper (requires confirmation)");
        row("loginItem", Action::loginItem(), "SMAppService.mainApp toggle registration");
        row("quit", Action::quit(), "quit WendraloftMenu");
        row("updateAll", Action::updateAll(), tool + " update-all (background)");
        row("reportProblem", Action::reportProblem(), tool + " report-problem (asks first)");
        row("shareToolsSeen", Action::shareToolsSeen(), tool + " share-tools seen (background)");
    }

    void description()
    {
        QFETCH(MaybeAction, action);
        QFETCH(QString, text);
        QCOMPARE(action->description(), text);
    }

    void helperToolCommands()
    {
        QCOMPARE(HelperTool::executable("/opt/h/.wendraloft/"), "/opt/h/.wendraloft/bin/wendraloft");
        QCOMPARE(HelperTool::updateAppCommand("/home/u", "codex"),
                 QStringList({"/home/u/.wendraloft/bin/wendraloft", "update-app", "codex"}));
        // A profile text is one argument, whatever it holds.
        QCOMPARE(HelperTool::profileSetArguments(uuid, "a b; $(x) \"q\""),
                 QStringList({"profile", "set", uuid, "a b; $(x) \"q\""}));
        QCOMPARE(HelperTool::kickstartArguments(501), QStringList({"kickstart", "-k", "gui/501/com.wendraloft.helper"}));
        QCOMPARE(HelperTool::installInAppArguments("/r/x.mjs"), QStringList({"/r/x.mjs", "install", "--in-app"}));
        QCOMPARE(HelperTool::runServiceArguments("/r/x.mjs"), QStringList({"/r/x.mjs", "run", "--service"}));
        QCOMPARE(HelperTool::versionArguments(), QStringList({"version"}));
        QCOMPARE(HelperTool::switchArguments("read", "connection", "grok"),
                 QStringList({"switch", "read", "connection", "grok"}));
    }

    void chatLinksEncodeTheSentence()
    {
        const Endpoints &e = Endpoints::current();
        QCOMPARE(QString::fromLatin1(e.claudeChat("Fix a&b=c #1 ü+").toEncoded()),
                 "https://claude.ai/new?q=Fix%20a%26b%3Dc%20%231%20%C3%BC%2B");
        // The characters a query allows stay, but for those that would end the value.
        QCOMPARE(QString::fromLatin1(e.chatgptChat("hi, you: (me)!").toEncoded()),
                 "https://chatgpt.com/?q=hi,%20you:%20(me)!");
        QCOMPARE(QString::fromLatin1(e.installerScript().toEncoded()), "https://wendraloft.com/install.sh");
        QCOMPARE(QString::fromLatin1(e.installerSignature().toEncoded()), "https://wendraloft.com/install.sh.sig");
        QCOMPARE(QString::fromLatin1(e.releaseManifest().toEncoded()),
                 "https://wendraloft.com/download/Wendraloft-mac.json");
    }
};

WENDRALOFT_TEST_MAIN(TestAction)
#include "tst_action.moc"
