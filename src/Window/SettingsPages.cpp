/*
 * Turns the current window model into the item lists of three settings pages. Each items() reads
 * the model's snapshot and returns rows, headings and button groups; nothing is changed here, as
 * the controls merely carry the action or model operation to perform. The static row builders of
 * the AIs page choose subtitle and buttons from the state strings in the helper's status. A
 * missing status is allowed throughout: its lists count as empty and its texts are left out or
 * replaced by a default.
 */
#include "Window/SettingsPages.h"

#include "Runtime/Copy.h"
#include "Support/TextFormat.h"
#include "Window/PageText.h"
#include "Window/ProblemSection.h"
#include "Window/UsageView.h"
#include "Window/WindowModel.h"

using Copy::Key;

namespace {

Page::Button button(Key key, const Action &action, Page::ButtonStyle style = Page::ButtonStyle::standard)
{
    return Page::Button{Copy::text(key), Page::Perform{action}, style};
}

// No status and a status without an app list both give an empty list, so callers can loop without
// testing.
QList<HostApp> appsOf(const Snapshot &snapshot)
{
    return snapshot.status ? snapshot.status->apps.value_or(QList<HostApp>()) : QList<HostApp>();
}

// Any other state counts as installed, signed out included.
bool installed(const HostApp &app) { return app.state != u"not_installed"; }

const QString separator = QStringLiteral(" · ");

} // namespace

Page::Row AIsView::connectionRow(const Connection &connection)
{
    const QString family = connection.family.value_or(QString());
    const QString id = QStringLiteral("connection:") + family;
    Page::Row row;
    row.title = connection.displayName();
    // The first match wins: a connection that is off says so even if its access is "read", and
    // read-only comes before connected. A state that matches none of these asks for a reconnect.
    if (connection.power == u"off")
        row.subtitle = Copy::text(Key::off);
    else if (connection.access == u"read")
        row.subtitle = Copy::text(Key::readOnly);
    else if (connection.state == u"connected")
        row.subtitle = Copy::text(Key::givesTasks);
    else
        row.subtitle = Copy::text(Key::reconnect);

    // The buttons test the state before the power, unlike the subtitle. A connection that is off
    // and "stale" thus reads as off but offers to reconnect, and turning it on is offered once the
    // state is neither of these two.
    if (connection.state == u"not_connected" || connection.state == u"stale") {
        row.trailing.append(button(Key::reconnect, Action::reconnect(family)));
    } else if (connection.power == u"off") {
        row.trailing.append(button(Key::turnOn, Action::account(id)));
    } else {
        // An access value other than these two gets no access button, just the one to turn the
        // connection off. Widening access and turning on go through the account action, while
        // narrowing and turning off have actions of their own.
        if (connection.access == u"read")
            row.trailing.append(button(Key::allowTasks, Action::account(id)));
        else if (connection.access == u"delegate")
            row.trailing.append(button(Key::setReadOnly, Action::readOnly(id)));
        row.trailing.append(button(Key::turnOff, Action::switchOff(id)));
    }
    return row;
}

Page::Row AIsView::appRow(const HostApp &app)
{
    const QString host = app.host.value_or(QString());
    const QString name = PageText::appName(app);
    Page::Row row;
    row.title = name;
    QStringList parts;
    if (const auto line = app.accountLine())
        parts.append(*line);
    if (app.power == u"off")
        parts.append(Copy::text(Key::off));
    // An app with an account line that is also off shows both, joined by the separator; with
    // neither, the subtitle is empty.
    row.subtitle = parts.join(separator);

    static const QSet<QString> signInHosts{QStringLiteral("codex"), QStringLiteral("claude"), QStringLiteral("cursor")};
    // The order of the cases matters because a row gets at most one trailing item. A signed-out
    // app of these hosts offers sign-in even when an update is waiting; for other hosts a
    // signed-out state falls through to the cases below.
    if (app.state == u"signed_out" && signInHosts.contains(host)) {
        row.trailing.append(button(Key::signIn, Action::signIn(host)));
    } else if (const auto update = app.updateAction()) {
        row.trailing.append(Page::Button{TextFormat::format(Copy::text(Key::updateNow), {name}), Page::Perform{*update}});
    } else if (app.state == u"not_installed") {
        row.trailing.append(Page::fine(Copy::text(Key::notInstalled)));
    } else if (Action::switchableApps().contains(host)) {
        // The "app:" prefix tells an app's id from a connection's, which starts with
        // "connection:".
        if (app.power == u"off")
            row.trailing.append(button(Key::turnOn, Action::account(QStringLiteral("app:") + host)));
        else
            row.trailing.append(button(Key::turnOff, Action::switchOff(QStringLiteral("app:") + host)));
    }
    return row;
}

Page::Items AIsView::items(const QDateTime &now) const
{
    const Snapshot &snapshot = model.snapshot();
    const QList<HostApp> apps = appsOf(snapshot);
    Page::Items items{Page::Heading{Copy::text(Key::yourAIs)}};
    if (snapshot.status && snapshot.status->connections)
        for (const Connection &connection : *snapshot.status->connections)
            items.append(connectionRow(connection));
    items.append(Page::Heading{Copy::text(Key::apps)});
    for (const HostApp &app : apps)
        items.append(appRow(app));
    items.append(UsageView{apps}.items(now, model.zone));
    // A line from the model takes the place of the update button. Without one, the button needs at
    // least one installed app, so an empty list shows neither.
    if (const auto &line = model.updateLine())
        items.append(Page::fine(*line));
    else if (std::any_of(apps.cbegin(), apps.cend(), installed))
        items.append(Page::Group{{button(Key::updateAll, Action::updateAll())}});
    items.append(Page::Group{{button(Key::connectAnother, Action::account(), Page::ButtonStyle::link)}});
    return items;
}

Page::Items MacsView::items() const
{
    const Snapshot &snapshot = model.snapshot();
    const std::optional<HelperStatus> &status = snapshot.status;
    const QString mac = QStringLiteral("Mac");
    const QString computer = status ? status->computer.value_or(QString()) : QString();

    Page::Row self;
    // A missing and an empty computer name both fall back to the plain word.
    self.title = TextFormat::format(Copy::text(Key::thisMacSuffix), {computer.isEmpty() ? mac : computer});
    QStringList names;
    for (const HostApp &app : appsOf(snapshot))
        if (installed(app))
            names.append(PageText::appName(app));
    QStringList parts;
    if (!names.isEmpty())
        parts.append(names.join(QStringLiteral(", ")));
    if (status && status->helperVersion)
        parts.append(TextFormat::format(Copy::text(Key::helperVersion), {*status->helperVersion}));
    // Empty parts are removed before joining, as they would leave a separator with nothing beside
    // it.
    parts.removeAll(QString());
    self.subtitle = parts.join(separator);
    // This machine's own state comes from the snapshot's signal: red means offline, every other
    // signal online.
    self.trailing.append(Page::fine(Copy::text(snapshot.signal == Signal::red ? Key::macOffline : Key::macOnline)));
    Page::Items items{self};

    if (status && status->computers)
        for (const Computer &other : *status->computers) {
            // The list may contain this machine too, which already has the first row. The match is
            // by name alone, with a missing name read as empty: when this computer has no name,
            // nameless entries are skipped as well.
            if (other.name.value_or(QString()) == computer)
                continue;
            // Any value but "online", a missing one included, is shown as offline.
            items.append(Page::Row{other.name.value_or(mac), other.apps.value_or(QString()),
                                   {Page::fine(Copy::text(other.online == u"online" ? Key::macOnline : Key::macOffline))}, {}, {}});
        }

    Page::Group add{{Page::Button{Copy::text(Key::addMac), Page::ModelCall{Page::ModelOperation::copyDownloadLink}}}};
    // The confirmation stands beside the button for as long as the model reports the link as
    // copied.
    if (model.copied())
        add.controls.append(Page::fine(Copy::text(Key::linkCopied)));
    items.append(add);
    return items;
}

Page::Items GeneralView::items() const
{
    const Snapshot &snapshot = model.snapshot();
    const QString login = Copy::text(Key::loginItem);
    const QString notifications = Copy::text(Key::notifications);
    // The notifications switch shows the opposite of the model's muted flag: on means not muted.
    // The restart row uses the snapshot's message as its subtitle, or none when there is no
    // message.
    Page::Items items{
        Page::Row{login, QString(), {Page::Switch{login, model.loginItem(), Page::ModelCall{Page::ModelOperation::toggleLogin}}}, {}, {}},
        Page::Row{notifications, Copy::text(Key::notificationsDetail),
                  {Page::Switch{notifications, !model.muted(), Page::ModelCall{Page::ModelOperation::toggleMuted}}}, {}, {}},
        Page::Row{Copy::text(Key::accountRow), Copy::text(Key::accountDetail), {button(Key::account, Action::account())}, {}, {}},
        Page::Row{Copy::text(Key::restart), snapshot.message().value_or(QString()), {button(Key::restart, Action::restart())}, {}, {}},
    };
    // The liveness test is handed on, so a caller that replaces it on this page also decides
    // whether the report section treats a run as live.
    items.append(ProblemSection{model, alive}.items());
    if (snapshot.status && snapshot.status->helperVersion)
        items.append(Page::fine(TextFormat::format(Copy::text(Key::helperVersion), {*snapshot.status->helperVersion})));
    return items;
}
