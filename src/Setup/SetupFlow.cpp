/*
 * Turns a status snapshot into what the setup window shows and decides. Each app record becomes a
 * row with a kind, texts and perhaps an action; the account state and the connections together
 * pick the step a new window opens on. The family functions answer for the assistant picked on the
 * second step, and the first-task functions choose an app from the finished rows and a web chat
 * from the picked family. Nothing here keeps state between calls apart from constant tables, so
 * the same snapshot, language and endpoints give the same answers.
 */
#include "SetupFlow.h"

#include "Runtime/Copy.h"
#include "Runtime/Endpoints.h"
#include "Setup/SetupCopy.h"
#include "Support/TextFormat.h"

#include <QDir>

namespace {

using Kind = SetupAppRow::Kind;

QString filled(SetupCopy::Key key, std::initializer_list<TextFormat::Arg> args)
{
    return TextFormat::format(SetupCopy::text(key), args);
}

// A field that counts only when it is there and not empty.
std::optional<QString> nonEmpty(const std::optional<QString> &value)
{
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

// A limited app counts too, so an app in the usage_limited state can still be named for the first
// task.
bool canTakeTasks(Kind kind)
{
    return kind == Kind::ready || kind == Kind::limited;
}

} // namespace

// The title follows the kind of the action, with one exception for Codex: a needsUpdate row with a
// sign-in action reads updateNow, while a signedOut row with the same action reads signInApp. An
// action of another kind gives no title even though the row holds one.
std::optional<QString> SetupAppRow::actionTitle() const
{
    if (!action)
        return std::nullopt;
    switch (action->kind()) {
    case Action::Kind::updateApp:
        return SetupCopy::text(SetupCopy::Key::updateNow);
    case Action::Kind::signIn:
        // An outdated Codex is opened to update itself.
        if (kind == Kind::needsUpdate && host == u"codex")
            return SetupCopy::text(SetupCopy::Key::updateNow);
        return SetupCopy::text(SetupCopy::Key::signInApp);
    default:
        return std::nullopt;
    }
}

QString SetupAppRow::kindName(Kind kind)
{
    // There is no default case, so a compiler can warn when a new Kind is not named here. The
    // return after the switch serves a value outside the enumeration.
    switch (kind) {
    case Kind::ready: return QStringLiteral("ready");
    case Kind::needsUpdate: return QStringLiteral("needsUpdate");
    case Kind::signedOut: return QStringLiteral("signedOut");
    case Kind::limited: return QStringLiteral("limited");
    case Kind::notInstalled: return QStringLiteral("notInstalled");
    case Kind::unknown: return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

namespace SetupFlow {

// Built on the first call and kept until the program ends, so the reference stays valid. A family
// added here also needs an entry in the table of familyTexts, or its tile falls back to the Grok
// text and it has no guide.
const QStringList &assistants()
{
    static const QStringList families = {QStringLiteral("claude"), QStringLiteral("chatgpt"), QStringLiteral("cursor"),
                                         QStringLiteral("grok"), QStringLiteral("google")};
    return families;
}

QUrl grokBotApp()
{
    return QUrl::fromEncoded(QByteArrayLiteral("grokbot://"), QUrl::StrictMode);
}

// The checks run in order of weight: an outdated app is reported as such whatever its state says,
// so outdated with state "ready" gives needsUpdate. After that a missing state and a state not
// listed here both end as unknown.
std::optional<SetupAppRow> row(const HostApp &app)
{
    if (!app.host || app.host->isEmpty())
        return std::nullopt;
    const QString host = *app.host;
    // An empty name is the helper's choice and is kept.
    const QString name = app.name ? *app.name : Copy::appName(host);
    auto make = [&](QString title, QString detail, Kind kind, std::optional<Action> action = std::nullopt) {
        return SetupAppRow{host, std::move(title), std::move(detail), kind, std::move(action)};
    };

    if (app.outdated.value_or(false)) {
        const QString title = filled(SetupCopy::Key::outdatedTitle, {name});
        const auto version = nonEmpty(app.version);
        const auto plan = app.account ? nonEmpty(app.account->plan) : std::nullopt;
        // The title stands in as the detail when no version is known, even if the plan is. Plan
        // "Pro" with version "1.2" fills the plan text with both, and version "1.2" alone fills
        // the shorter one.
        QString detail = title;
        if (version && plan)
            detail = filled(SetupCopy::Key::outdatedDetailPlan, {*plan, *version});
        else if (version)
            detail = filled(SetupCopy::Key::outdatedDetail, {*version});
        return make(title, detail, Kind::needsUpdate, app.updateAction());
    }
    if (!app.state)
        return make(name, SetupCopy::text(SetupCopy::Key::unknownDetail), Kind::unknown);
    const QString &state = *app.state;
    if (state == u"ready")
        return make(name, app.accountLine().value_or(SetupCopy::text(SetupCopy::Key::signedInDetail)), Kind::ready);
    if (state == u"signed_out") {
        // Only these three hosts get a sign-in action; a signed-out app of another host is shown
        // without a button.
        std::optional<Action> action;
        if (host == u"codex" || host == u"claude" || host == u"cursor")
            action = Action::signIn(host);
        return make(filled(SetupCopy::Key::signedOutTitle, {name}), filled(SetupCopy::Key::signedOutDetail, {name}),
                    Kind::signedOut, action);
    }
    if (state == u"usage_limited")
        return make(name, SetupCopy::text(SetupCopy::Key::limitedDetail), Kind::limited);
    // Shares the kind of an outdated app but carries no action, so this row has no button.
    if (state == u"model_unavailable")
        return make(name, SetupCopy::text(SetupCopy::Key::modelDetail), Kind::needsUpdate);
    if (state == u"not_installed")
        return make(filled(SetupCopy::Key::notInstalled, {name}), filled(SetupCopy::Key::notInstalledDetail, {name}),
                    Kind::notInstalled);
    return make(name, SetupCopy::text(SetupCopy::Key::unknownDetail), Kind::unknown);
}

// Records without a host drop out, so a row's index need not be its index in the status: three
// apps with a hostless second one give two rows.
QList<SetupAppRow> rows(const Snapshot &snapshot)
{
    QList<SetupAppRow> result;
    if (!snapshot.status || !snapshot.status->apps)
        return result;
    for (const HostApp &app : *snapshot.status->apps) {
        if (auto r = row(app))
            result << *r;
    }
    return result;
}

// A snapshot without a status is not done, whatever its signal.
bool accountDone(const Snapshot &snapshot)
{
    return snapshot.signal != Signal::red && snapshot.status && snapshot.status->state == QStringLiteral("running");
}

// The search goes on past records of the family in other states, so one connected record among
// several is enough.
bool connected(const QString &family, const Snapshot &snapshot)
{
    if (!snapshot.status || !snapshot.status->connections)
        return false;
    for (const Connection &connection : *snapshot.status->connections) {
        if (connection.family == family && connection.state == QStringLiteral("connected"))
            return true;
    }
    return false;
}

// The account comes first: without it the window opens there even if an assistant is connected.
// With it, a single connected family is enough to go on to the third step.
SetupStep firstOpenStep(const Snapshot &snapshot)
{
    if (!accountDone(snapshot))
        return SetupStep::account;
    for (const QString &family : assistants()) {
        if (connected(family, snapshot))
            return SetupStep::mac;
    }
    return SetupStep::ai;
}

// Shows at most two names and counts the rest. The projects " api ", "", "web" and "docs" become
// api, web and docs; the line then holds "api, web" and projectsMore gets 3 - 2 = 1. Blank names
// are neither shown nor counted.
std::optional<QString> projectsLine(const std::optional<HelperStatus> &status)
{
    QStringList names;
    if (status && status->projects) {
        for (const QString &project : *status->projects) {
            const QString trimmed = project.trimmed();
            if (!trimmed.isEmpty())
                names << trimmed;
        }
    }
    if (names.isEmpty())
        return std::nullopt;
    QString joined = names.mid(0, 2).join(QStringLiteral(", "));
    if (names.size() > 2)
        joined = filled(SetupCopy::Key::projectsMore, {joined, qint64(names.size() - 2)});
    return filled(SetupCopy::Key::projectsFound, {joined});
}

namespace {

// The texts of each offered family's tile and guide.
struct FamilyTexts {
    const char16_t *family;
    SetupCopy::Key tile;
    std::optional<SetupCopy::Key> guide;
};

const FamilyTexts *familyTexts(const QString &family)
{
    using Key = SetupCopy::Key;
    static const FamilyTexts table[] = {
        {u"claude", Key::tileClaude, std::nullopt},
        {u"chatgpt", Key::tileChatGPT, Key::guideChatGPT},
        {u"cursor", Key::tileCursor, Key::guideCursor},
        {u"grok", Key::tileGrok, Key::guideGrok},
        {u"google", Key::tileGoogle, Key::guideGoogle},
    };
    for (const FamilyTexts &entry : table) {
        // The view makes this a comparison of characters, not of pointers, and it is
        // case-sensitive.
        if (family == QStringView(entry.family))
            return &entry;
    }
    return nullptr;
}

} // namespace

QString tileDetail(const QString &family)
{
    const FamilyTexts *texts = familyTexts(family);
    return SetupCopy::text(texts ? texts->tile : SetupCopy::Key::tileGrok);
}

std::optional<QString> guide(const QString &family)
{
    const FamilyTexts *texts = familyTexts(family);
    if (!texts || !texts->guide)
        return std::nullopt;
    return SetupCopy::text(*texts->guide);
}

// Claude and Cursor fall through to none, and connectChosen then leaves the clipboard as it was.
// The encoded address is plain ASCII, so the Latin-1 conversion loses nothing.
std::optional<QString> clipboard(const QString &family)
{
    const QString mcp = QString::fromLatin1(Endpoints::current().mcp().toEncoded());
    if (family == u"chatgpt" || family == u"google")
        return mcp;
    // English only: the bot reads it, not the user.
    if (family == u"grok")
        return QStringLiteral("Add a custom MCP server named Wendraloft with the URL ") + mcp
            + QStringLiteral(" and authorize it.");
    return std::nullopt;
}

bool isInstalled(const QString &bundlePath, const QString &home)
{
    // Cleaning before the prefix test resolves dots, so "/opt/../tmp/app" becomes "/tmp/app" and
    // does not pass as a path below /opt/. For "~/Applications/app" with home "/home/u", mid(1)
    // keeps the slash and gives "/home/u/Applications/app".
    auto standardized = [&](const QString &path) {
        if (path == u"~")
            return QDir::cleanPath(home);
        if (path.startsWith(QLatin1String("~/")))
            return QDir::cleanPath(home + path.mid(1));
        return QDir::cleanPath(path);
    };
    const QString path = standardized(bundlePath);
    // Tested ahead of the places, so a path through this folder is not installed even below one of
    // them.
    if (path.contains(QLatin1String("/AppTranslocation/")))
        return false;
    // The closing slashes matter: without them "/optional/app" would match "/opt".
    QStringList places = {QStringLiteral("/opt/"), QStringLiteral("/usr/")};
    // A home that is not an absolute path names no folder.
    const QString cleanHome = QDir::cleanPath(home);
    if (cleanHome.startsWith(u'/'))
        places << cleanHome + QStringLiteral("/Applications/") << cleanHome + QStringLiteral("/.local/");
    for (const QString &place : places) {
        if (path.startsWith(place))
            return true;
    }
    return false;
}

QString firstTaskApp(const QList<SetupAppRow> &rows)
{
    // The outer loop makes the order of hosts decide, not the order of rows: with a ready claude
    // row before a limited codex row the answer is still codex. When no row can take tasks, codex
    // is named as well.
    for (const QString &host : {QStringLiteral("codex"), QStringLiteral("claude"), QStringLiteral("cursor")}) {
        for (const SetupAppRow &r : rows) {
            if (r.host == host && canTakeTasks(r.kind))
                return Copy::appName(host);
        }
    }
    return Copy::appName(QStringLiteral("codex"));
}

// None also covers the case that no family was picked and the case that the built address is
// invalid; tryFirstTask then copies the sentence instead.
std::optional<QUrl> firstTaskURL(const std::optional<QString> &family, const QString &sentence)
{
    if (!family)
        return std::nullopt;
    const Endpoints &endpoints = Endpoints::current();
    QUrl url;
    if (*family == u"claude")
        url = endpoints.claudeChat(sentence);
    else if (*family == u"chatgpt")
        url = endpoints.chatgptChat(sentence);
    else
        return std::nullopt;
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace SetupFlow
