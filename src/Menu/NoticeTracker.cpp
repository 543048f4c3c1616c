#include "NoticeTracker.h"

#include "Menu/MenuPlan.h"
#include "Runtime/Copy.h"
#include "Support/TextFormat.h"

namespace {

const QString appTitle = QStringLiteral("Wendraloft");

// The bound is inclusive: with 120 seconds, 119999 ms is too early and 120000 ms passes. A clock
// set back behind `start` gives a negative span, which only delays the notice.
bool atLeastAfter(const QDateTime &start, const QDateTime &now, qint64 seconds)
{
    return start.msecsTo(now) >= seconds * 1000;
}

QSet<QString> identities(const QList<Attention> &items)
{
    QSet<QString> ids;
    for (const Attention &item : items)
        ids.insert(item.identity());
    return ids;
}

} // namespace

QList<Notice> NoticeTracker::update(const Snapshot &snapshot, const QDateTime &now)
{
    const std::optional<HelperStatus> &status = snapshot.status;

    // Sets the baseline, so that conditions already present at the start give no notice. A signal
    // that is red here starts no count until it has left red and come back, and the same holds for
    // a server that is already unreachable.
    if (!previous) {
        previous = snapshot;
        lastServerReachable = status ? status->serverReachable : std::nullopt;
        lastState = status ? status->state : std::nullopt;
        if (status && status->apps) {
            for (const HostApp &app : *status->apps) {
                if (app.host && app.state)
                    appStates.insert(*app.host, *app.state);
            }
        }
        attentionIDs = status && status->attention ? identities(*status->attention) : QSet<QString>();
        return {};
    }

    QList<Notice> notices;

    // The helper: counted from a change into red that two calls see.
    if (snapshot.signal == Signal::red) {
        // Later red calls must keep the first time, or the grace period would never end. Red first
        // seen at 10:00:00 gives nothing at 10:01:59 and one notice at 10:02:00; the flag then
        // keeps further calls quiet.
        if (previous->signal != Signal::red)
            helperLostAt = now;
        if (helperLostAt && atLeastAfter(*helperLostAt, now, helperGraceSeconds) && !helperNotified) {
            helperNotified = true;
            notices.append({QStringLiteral("helper"), appTitle, Copy::text(Copy::Key::helperNotification),
                            Action::restart()});
        }
    } else {
        // Leaving red clears both, so a short recovery starts the full 120 seconds anew and the
        // next loss can be notified again.
        helperLostAt.reset();
        helperNotified = false;
    }

    // The server: an absent value changes nothing, so a loss already counting goes on.
    if (status && status->serverReachable) {
        const bool reachable = *status->serverReachable;
        if (reachable) {
            serverLostAt.reset();
            // An unset optional also differs from false, so going from unknown to unreachable
            // starts the count. A repeated false leaves the start time alone.
            serverNotified = false;
        } else if (lastServerReachable != false) {
            serverLostAt = now;
        }
        lastServerReachable = reachable;
    }
    // Outside the block above, so the 300 seconds can also run out on a call whose snapshot has no
    // status or no reachability value.
    if (serverLostAt && atLeastAfter(*serverLostAt, now, serverGraceSeconds) && !serverNotified) {
        serverNotified = true;
        notices.append({QStringLiteral("server"), appTitle, Copy::text(Copy::Key::serverNotification),
                        Action::window(QStringLiteral("general"))});
    }

    if (status) {
        if (status->state) {
            // Fires on entering the state only. A status without a state leaves `lastState` as it
            // is, so removed, absent, removed gives one notice.
            if (*status->state == QStringLiteral("removed") && lastState != QStringLiteral("removed"))
                notices.append({QStringLiteral("removed"), appTitle, Copy::text(Copy::Key::removedNotification),
                                Action::setup()});
            lastState = status->state;
        }

        if (status->apps) {
            for (const HostApp &app : *status->apps) {
                if (!app.host || !app.state)
                    continue;
                const QString &host = *app.host;
                const QString &state = *app.state;
                const QString name = app.name ? *app.name : Copy::appName(host);
                const auto known = appStates.constFind(host);
                // An app met for the first time is only recorded. `seen` has to be tested before
                // `known.value()`, because the end iterator must not be read.
                const bool seen = known != appStates.constEnd();
                // Only ready to signed_out counts; an app that goes from model_unavailable to
                // signed_out stays quiet. The next rule is wider and accepts any other known state
                // before it.
                if (state == QStringLiteral("signed_out") && seen && known.value() == QStringLiteral("ready")) {
                    notices.append({QStringLiteral("signin-") + host, appTitle,
                                    TextFormat::format(Copy::text(Copy::Key::signedOutNotification), {name, name}),
                                    Action::signIn(host)});
                }
                if (state == QStringLiteral("model_unavailable") && seen
                    && known.value() != QStringLiteral("model_unavailable")) {
                    notices.append({QStringLiteral("model-") + host, appTitle,
                                    TextFormat::format(Copy::text(Copy::Key::modelNotification),
                                                       {name, app.model.value_or(QString()), name}),
                                    Action::window(QStringLiteral("ais"))});
                }
                // Last in the loop, since both rules need the old state and an insert can
                // invalidate `known`.
                appStates.insert(host, state);
            }
        }

        if (status->attention) {
            for (const Attention &item : *status->attention) {
                const QString identity = item.identity();
                if (attentionIDs.contains(identity))
                    continue;
                const QString name = MenuPlan::join({item.label, item.title});
                const QString needsYou = Copy::text(Copy::Key::needsYou);
                // The identity in the notice id keeps the notices of different items apart. An
                // empty name or an absent line falls back to the general text.
                notices.append({QStringLiteral("attention-") + identity, name.isEmpty() ? needsYou : name,
                                item.line.value_or(needsYou), Action::open(item.open, item.task_id)});
            }
            // Replaced, not merged: an item that leaves the list and returns later counts as new.
            // A status without a list keeps the old set, so nothing is announced twice when the
            // list comes back.
            attentionIDs = identities(*status->attention);
        }
    }

    // Only the signal of this copy is compared on the next call; the other rules use their own
    // fields.
    previous = snapshot;
    return notices;
}

void NoticeTracker::watchChanges(ChangeWatch &watch) const
{
    if (previous && previous->signal == Signal::red && helperLostAt && !helperNotified)
        watch.changesAt(helperLostAt->toMSecsSinceEpoch() + helperGraceSeconds * 1000);
    if (serverLostAt && !serverNotified)
        watch.changesAt(serverLostAt->toMSecsSinceEpoch() + serverGraceSeconds * 1000);
}
