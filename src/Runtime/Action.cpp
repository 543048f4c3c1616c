/*
 * Turns an action into text and back, and decides which payloads are acceptable. An action holds a
 * kind, an optional text and a flag; the factories check nothing, so parsing, the dry-run text and
 * the link builders draw on the same tests: appLink, validPlace, switchable, validExecutor and the
 * fixed sets. A link to be opened is first parsed by appLink and leaves as the encoded form of
 * that parsed URL. No call changes shared state: the sets are built on first use, and the
 * addresses come from Endpoints::current() at the time of the call.
 */
#include "Action.h"

#include "Endpoints.h"
#include "Support/GraphemeText.h"
#include "HelperTool.h"
#include "ShareTools.h"

#include <QUrlQuery>

#include <unistd.h>

namespace {

QString tool()
{
    return QString::fromLatin1(HelperTool::displayPath);
}

// The exact text handed to the opener and printed in dry-run lines.
QString encoded(const QUrl &url)
{
    // The encoded form is pure ASCII, with everything else percent-encoded, so reading it as
    // Latin-1 loses nothing.
    return QString::fromLatin1(url.toEncoded());
}

// Compares with ASCII ranges because QChar::isDigit() would also accept the decimal digits of
// other scripts.
bool isAsciiHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Wider than isAsciiHex: the hyphen and the full-width forms of 0-9, A-F and a-f pass too, so
// U+FF11 counts as a digit here. validPlace uses this for task ids, while validExecutor stays with
// the ASCII test.
bool isPlaceDigit(QChar c)
{
    const char16_t u = c.unicode();
    return isAsciiHex(c) || u == u'-' || (u >= 0xFF10 && u <= 0xFF19) || (u >= 0xFF21 && u <= 0xFF26)
        || (u >= 0xFF41 && u <= 0xFF46);
}

// The first character must be a letter; digits and the signs + - . are accepted after it. "a1:"
// can therefore start a link and "1a:" cannot.
bool isSchemeChar(QChar c, bool first)
{
    const bool alpha = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (first)
        return alpha;
    return alpha || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

// The longest link accepted, in characters as GraphemeText counts them, not in UTF-16 code units.
constexpr qsizetype linkLimit = 512;

} // namespace

// MARK: string form

QString Action::identifier() const
{
    // The payload is written without any check or escaping. Text that fails its check still gets
    // an identifier here, but fromIdentifier may then refuse to read it back.
    const QString text = payload();
    switch (m_kind) {
    case Kind::signIn: return QStringLiteral("signIn:") + text;
    case Kind::reconnect: return QStringLiteral("reconnect:") + text;
    case Kind::openLink: return QStringLiteral("open:") + text;
    case Kind::updateApp: return QStringLiteral("update:") + text;
    case Kind::window: return QStringLiteral("window:") + text;
    // Tests the optional and not payload(), because an absent id and an empty one look the same
    // there. Without an id the result has no colon, which is the form fromIdentifier matches
    // exactly.
    case Kind::account: return m_text ? QStringLiteral("account:") + *m_text : QStringLiteral("account");
    case Kind::switchOff: return QStringLiteral("off:") + text;
    case Kind::readOnly: return QStringLiteral("read:") + text;
    // The parser accepts just "on" and "off" as the state, so the words from onOff must stay equal
    // to those for this string, and the two switches below, to be read back.
    case Kind::shareTool: return QStringLiteral("shareTool:") + text + u':' + HelperTool::onOff(m_on);
    case Kind::workers: return QStringLiteral("workers:") + text;
    case Kind::smallModel: return QStringLiteral("smallModel:") + HelperTool::onOff(m_on);
    case Kind::autoDelegate: return QStringLiteral("autoDelegate:") + HelperTool::onOff(m_on);
    case Kind::editProfile: return QStringLiteral("profile:") + text;
    case Kind::restart: return QStringLiteral("restart");
    case Kind::setup: return QStringLiteral("setup");
    case Kind::loginItem: return QStringLiteral("loginItem");
    case Kind::quit: return QStringLiteral("quit");
    case Kind::updateAll: return QStringLiteral("updateAll");
    case Kind::reportProblem: return QStringLiteral("reportProblem");
    case Kind::shareToolsSeen: return QStringLiteral("shareToolsSeen");
    }
    // The switch has no default, so a compiler can warn about a kind without a case. Reaching this
    // point is undefined behaviour in a release build, so a new kind needs its own case here and
    // in description().
    Q_UNREACHABLE();
}

// Whole-string forms are compared first, then the prefixes with a payload. Comparison is
// case-sensitive and nothing is trimmed, so "Restart" or "restart " gives no action.
std::optional<Action> Action::fromIdentifier(const QString &identifier)
{
    // "dashboard" is a second spelling that is read but not written: the action it gives has the
    // identifier "account".
    if (identifier == u"account" || identifier == u"dashboard")
        return account();
    if (identifier == u"restart")
        return restart();
    if (identifier == u"reportProblem")
        return reportProblem();
    if (identifier == u"setup")
        return setup();
    if (identifier == u"loginItem")
        return loginItem();
    if (identifier == u"quit")
        return quit();
    if (identifier == u"updateAll")
        return updateAll();
    if (identifier == u"shareToolsSeen")
        return shareToolsSeen();
    if (identifier == u"smallModel:on")
        return smallModel(true);
    if (identifier == u"smallModel:off")
        return smallModel(false);
    if (identifier == u"autoDelegate:on")
        return autoDelegate(true);
    if (identifier == u"autoDelegate:off")
        return autoDelegate(false);

    // The first prefix that matches decides; a payload that fails its check gives no action.
    const auto after = [&](QStringView prefix) -> std::optional<QString> {
        if (!identifier.startsWith(prefix))
            return std::nullopt;
        return identifier.mid(prefix.size());
    };
    // The action is built before the check is looked at, which costs only a copy since the
    // factories have no effects.
    const auto only = [](bool ok, const Action &action) -> std::optional<Action> {
        return ok ? std::optional<Action>(action) : std::nullopt;
    };

    // Splitting "shareTool:<id>:on" must give exactly three parts: the word, the tool id and the
    // state. A tool id that itself holds a colon would give four and be refused, so ids must stay
    // free of colons.
    if (identifier.startsWith(u"shareTool:")) {
        const QStringList parts = identifier.split(u':', Qt::SkipEmptyParts);
        if (parts.size() != 3 || !ShareTools::ids().contains(parts[1])
            || (parts[2] != u"on" && parts[2] != u"off"))
            return std::nullopt;
        return shareTool(parts[1], parts[2] == u"on");
    }
    // Sign-in and reconnect take any text, even an empty one. Unknown values are sorted out later:
    // description() calls them unsupported, and the runner does nothing for them.
    if (auto p = after(u"signIn:"))
        return signIn(*p);
    if (auto p = after(u"reconnect:"))
        return reconnect(*p);
    if (auto p = after(u"update:"))
        return only(updatable().contains(*p), updateApp(*p));
    if (auto p = after(u"open:"))
        return only(appLink(*p).has_value(), openLink(*p));
    if (auto p = after(u"window:"))
        return only(validPlace(*p), window(*p));
    // The payload has a colon of its own: "account:app:codex" leaves "app:codex", which
    // switchable() splits again.
    if (auto p = after(u"account:"))
        return only(switchable(*p).has_value(), account(*p));
    if (auto p = after(u"off:"))
        return only(switchable(*p).has_value(), switchOff(*p));
    // Read-only exists for connections alone, so "read:connection:claude" is accepted while
    // "read:app:claude" is not, although switchable() knows both.
    if (auto p = after(u"read:")) {
        const auto s = switchable(*p);
        return only(s && s->kind == u"connection", readOnly(*p));
    }
    if (auto p = after(u"workers:"))
        return only(workerChoices().contains(*p), workers(*p));
    if (auto p = after(u"profile:"))
        return only(validExecutor(*p), editProfile(*p));
    return std::nullopt;
}

// MARK: dry-run text

QString Action::description() const
{
    // Payloads are checked again in the cases below because an action made by a factory has not
    // been through fromIdentifier. A value that fails gives an "unsupported" text, so this method
    // has an answer for such actions as well.
    const QString text = payload();
    switch (m_kind) {
    case Kind::signIn:
        if (text == u"codex")
            return QStringLiteral("open -b com.openai.codex");
        if (text == u"claude")
            return QStringLiteral("Terminal: claude auth login");
        if (text == u"cursor")
            return QStringLiteral("Terminal: cursor-agent login");
        if (text == u"antigravity")
            return QStringLiteral("open -a Antigravity");
        return QStringLiteral("unsupported sign-in host");
    case Kind::reconnect:
        if (const auto url = connectorURL(text))
            return QStringLiteral("open ") + encoded(*url);
        return QStringLiteral("unsupported connector");
    case Kind::openLink:
        // Prints the encoded form the opener would be given, not the payload, so the two can
        // differ, for example in the case of the scheme.
        if (const auto link = linkToOpen(text))
            return QStringLiteral("open ") + *link;
        return QStringLiteral("unsupported link");
    case Kind::updateApp:
        if (updatable().contains(text))
            return QStringLiteral("Terminal: ") + tool() + QStringLiteral(" update-app ") + text;
        return QStringLiteral("unsupported update");
    case Kind::window:
        return QStringLiteral("window ") + text;
    case Kind::account:
        // Needs no "unsupported" text: accountLink falls back to the plain workspace page for an
        // id that is missing or not switchable.
        return QStringLiteral("open ") + encoded(accountLink(m_text));
    case Kind::switchOff:
        if (const auto s = switchable(text))
            return tool() + QStringLiteral(" switch off ") + s->kind + u' ' + s->name
                + QStringLiteral(" (requires confirmation)");
        return QStringLiteral("unsupported switch");
    case Kind::readOnly:
        if (const auto s = switchable(text); s && s->kind == u"connection")
            return tool() + QStringLiteral(" switch read connection ") + s->name
                + QStringLiteral(" (requires confirmation)");
        return QStringLiteral("unsupported switch");
    case Kind::shareTool:
        if (ShareTools::ids().contains(text))
            return tool() + QStringLiteral(" share-tools set ") + text + u' ' + HelperTool::onOff(m_on)
                + QStringLiteral(" (background)");
        return QStringLiteral("unsupported tool");
    case Kind::workers:
        if (workerChoices().contains(text))
            return tool() + QStringLiteral(" workers ") + text + QStringLiteral(" (background)");
        return QStringLiteral("unsupported worker setting");
    case Kind::smallModel:
        return tool() + QStringLiteral(" small-model ") + HelperTool::onOff(m_on) + QStringLiteral(" (background)");
    case Kind::autoDelegate:
        return tool() + QStringLiteral(" auto-delegate ") + HelperTool::onOff(m_on) + QStringLiteral(" (background)");
    case Kind::editProfile:
        if (validExecutor(text))
            return tool() + QStringLiteral(" profile set|clear ") + text + QStringLiteral(" (asks first)");
        return QStringLiteral("unsupported profile");
    case Kind::restart:
        return QStringLiteral("launchctl ") + HelperTool::kickstartArguments(::getuid()).join(u' ');
    case Kind::setup:
        return QStringLiteral("Terminal: install the Wendraloft helper (requires confirmation)");
    case Kind::loginItem:
        return QStringLiteral("SMAppService.mainApp toggle registration");
    case Kind::quit:
        return QStringLiteral("quit WendraloftMenu");
    case Kind::updateAll:
        return tool() + QStringLiteral(" update-all (background)");
    case Kind::reportProblem:
        return tool() + QStringLiteral(" report-problem (asks first)");
    case Kind::shareToolsSeen:
        return tool() + QStringLiteral(" share-tools seen (background)");
    }
    Q_UNREACHABLE();
}

// MARK: fixed values

const QSet<QString> &Action::switchableApps()
{
    static const QSet<QString> value{QStringLiteral("codex"), QStringLiteral("claude"), QStringLiteral("cursor"),
                                     QStringLiteral("t3code"), QStringLiteral("antigravity")};
    return value;
}

const QSet<QString> &Action::workerChoices()
{
    static const QSet<QString> value{QStringLiteral("auto"), QStringLiteral("codex"), QStringLiteral("claude"),
                                     QStringLiteral("cursor"), QStringLiteral("t3code")};
    return value;
}

const QSet<QString> &Action::updatable()
{
    static const QSet<QString> value{QStringLiteral("codex"), QStringLiteral("claude"), QStringLiteral("cursor")};
    return value;
}

const QSet<QString> &Action::appSchemes()
{
    static const QSet<QString> value{QStringLiteral("codex"), QStringLiteral("claude"), QStringLiteral("cursor"),
                                     QStringLiteral("grokbot")};
    return value;
}

// Names for connections, kept apart from the app names: "chatgpt" is a family and "codex" an app,
// and switchable() tests each kind against its own collection.
const QStringList &Action::families()
{
    static const QStringList value{QStringLiteral("claude"), QStringLiteral("chatgpt"), QStringLiteral("cursor"),
                                   QStringLiteral("grok"), QStringLiteral("google")};
    return value;
}

const QStringList &Action::workerApps()
{
    static const QStringList value{QStringLiteral("codex"), QStringLiteral("claude"), QStringLiteral("cursor"),
                                   QStringLiteral("t3code")};
    return value;
}

const QStringList &Action::places()
{
    static const QStringList value{QStringLiteral("tasks"), QStringLiteral("ais"), QStringLiteral("macs"),
                                   QStringLiteral("general")};
    return value;
}

QUrl Action::accountURL()
{
    return Endpoints::current().workspace();
}

// MARK: checks

std::optional<QUrl> Action::appLink(const std::optional<QString> &link)
{
    // The length is tested first, so the scans and the parse below work on at most this many
    // characters.
    if (!link || GraphemeText::count(*link) > linkLimit)
        return std::nullopt;
    const QString &text = *link;

    // Browsers and our parser disagree on backslashes, controls, white space and non-ASCII text;
    // a link holding any of them is refused rather than interpreted.
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == u'\\')
            return std::nullopt;
    }

    // The scheme as written: letters first, up to the first ':'.
    const qsizetype colon = text.indexOf(u':');
    // Refuses text without a colon (-1) and text that starts with one (0), as neither has a
    // scheme.
    if (colon <= 0)
        return std::nullopt;
    for (qsizetype i = 0; i < colon; ++i)
        if (!isSchemeChar(text[i], i == 0))
            return std::nullopt;
    const QString scheme = text.left(colon).toLower();

    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != scheme)
        return std::nullopt;

    // No user part in any form, not even an empty one ("https://@host/").
    if (text.mid(colon + 1).startsWith(u"//")) {
        const QString rest = text.mid(colon + 3);
        qsizetype end = rest.size();
        for (const QChar stop : {u'/', u'?', u'#'}) {
            const qsizetype at = rest.indexOf(stop);
            if (at >= 0 && at < end)
                end = at;
        }
        if (rest.left(end).contains(u'@'))
            return std::nullopt;
    }
    // Asks the parser the same question, so a user part counts if either reading of the text finds
    // one.
    if (!url.userInfo().isNull())
        return std::nullopt;

    // For the app schemes nothing is asked of the host or path; the receiving app has to make
    // sense of them.
    if (appSchemes().contains(scheme))
        return url;
    // A web link must name the service's own host, compared without regard to case. Other hosts,
    // and plain http, end at the refusal below.
    if (scheme == u"https" && !url.host().isEmpty()
        && url.host().toLower() == Endpoints::current().webHost.toLower())
        return url;
    return std::nullopt;
}

std::optional<QString> Action::linkToOpen(const std::optional<QString> &link)
{
    // Encodes the URL that was checked, so the opener receives what the parser understood and not
    // the text as it came in.
    if (const auto url = appLink(link))
        return encoded(*url);
    return std::nullopt;
}

// The link wins when it is acceptable, then the task, then the task list, so the result always
// leads somewhere. A link that is refused does not hide a usable task id: task "1f-2" gives the
// place "task:1f-2".
Action Action::open(const std::optional<QString> &link, const std::optional<QString> &task)
{
    if (link && appLink(link))
        return openLink(*link);
    if (task) {
        const QString place = QStringLiteral("task:") + *task;
        if (validPlace(place))
            return window(place);
    }
    return window(QStringLiteral("tasks"));
}

QUrl Action::accountLink(const std::optional<QString> &id)
{
    const QUrl base = accountURL();
    if (!id)
        return base;
    const auto s = switchable(*id);
    // An unknown id is no error; the caller still gets the page, just without a focus.
    if (!s)
        return base;
    QUrl url = base;
    QUrlQuery query;
    // Only the name goes into the link. "app:codex" gives the query ai=codex and the fragment ais,
    // and setQuery replaces any query the base had.
    query.addQueryItem(QStringLiteral("ai"), s->name);
    url.setQuery(query);
    url.setFragment(QStringLiteral("ais"));
    return url.isValid() ? url : base;
}

std::optional<QUrl> Action::connectorURL(const QString &family)
{
    const Endpoints &e = Endpoints::current();
    QString text;
    if (family == u"claude") {
        const QString mcp = QString::fromLatin1(e.mcp().toEncoded());
        // The server address is a value inside another URL's query, so it is percent-encoded in
        // full: its ":" becomes %3A and its "/" becomes %2F. Left raw, an & or # in it would end
        // the value early.
        text = QStringLiteral("https://") + e.claudeHost
            + QStringLiteral("/customize/connectors?modal=add-custom-connector&connectorName=Wendraloft&connectorUrl=")
            + QString::fromLatin1(QUrl::toPercentEncoding(mcp));
    } else if (family == u"chatgpt") {
        text = QStringLiteral("https://") + e.chatgptHost + QStringLiteral("/#settings");
    } else if (family == u"cursor") {
        // This link carries its settings as a small JSON object with the server address, packed in
        // Base64.
        const QByteArray config = "{\"url\":\"" + e.mcp().toEncoded() + "\"}";
        text = QStringLiteral("cursor://") + e.cursorAuthority
            + QStringLiteral("/mcp/install?name=wendraloft&config=") + QString::fromLatin1(config.toBase64());
    } else if (family == u"grok") {
        text = QStringLiteral("https://") + e.grokHost + QStringLiteral("/connectors");
    } else if (family == u"google") {
        text = QStringLiteral("antigravity://");
    } else {
        return std::nullopt;
    }
    // The text is already encoded, so it is parsed as such; the escapes written above are kept and
    // not encoded a second time.
    const QUrl url = QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool Action::validPlace(const QString &place)
{
    if (places().contains(place))
        return true;
    if (!place.startsWith(u"task:"))
        return false;
    // 5 is the length of "task:".
    const QStringView rest = QStringView(place).mid(5);
    // Every accepted digit is one code unit that stands alone as a character, so counting code units
    // counts characters, and a combining mark fails the digit test.
    if (rest.isEmpty() || rest.size() > 64)
        return false;
    for (const QChar c : rest)
        if (!isPlaceDigit(c))
            return false;
    return true;
}

std::optional<Action::Switchable> Action::switchable(const QString &id)
{
    qsizetype start = 0;
    // Leading colons are skipped, so the kind starts at the first other character.
    while (start < id.size() && id[start] == u':')
        ++start;
    const qsizetype colon = id.indexOf(u':', start);
    if (colon < 0)
        return std::nullopt;
    const QString kind = id.mid(start, colon - start);
    // Everything after the colon is the name, further colons included, so "app:codex:x" asks for
    // "codex:x" and is refused.
    const QString name = id.mid(colon + 1);
    if (name.isEmpty())
        return std::nullopt;
    // A name counts only with its own kind: "connection:claude" and "app:claude" both pass, but
    // "connection:codex" does not, since "codex" is not a family.
    if (kind == u"connection" && families().contains(name))
        return Switchable{kind, name};
    if (kind == u"app" && switchableApps().contains(name))
        return Switchable{kind, name};
    return std::nullopt;
}

bool Action::validExecutor(const QString &id)
{
    // 32 hexadecimal digits and 4 hyphens. With the length fixed, the loop can test each position
    // by its index alone.
    if (id.size() != 36)
        return false;
    for (qsizetype i = 0; i < id.size(); ++i) {
        // The groups of 8, 4, 4, 4 and 12 digits put the hyphens at 8, 13, 18 and 23.
        const bool hyphenSlot = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenSlot ? id[i] != u'-' : !isAsciiHex(id[i]))
            return false;
    }
    return true;
}
