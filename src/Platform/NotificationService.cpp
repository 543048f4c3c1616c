/*
 * Posts desktop notifications over D-Bus and turns clicks on them back into the caller's userInfo.
 * A post waits until the server's capabilities are known, then goes out through deliver(), and the
 * reply ties the server's id to the request id so that a later post replaces the earlier one. Ids
 * are valid only for the server that gave them, so a change of owner drops them all and raises
 * m_generation, by which late replies from the old server are recognised.
 */
#include "NotificationService.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QScopeGuard>
#include <QVariantMap>

const QString NotificationService::serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationService::objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString NotificationService::interfaceName = QStringLiteral("org.freedesktop.Notifications");

NotificationService::NotificationService(const QDBusConnection &connection, QObject *parent)
    : QObject(parent)
    , m_bus(connection)
{
}

void NotificationService::start()
{
    // post() calls this each time; a second round would connect the signals twice and report each
    // click twice.
    if (m_started)
        return;
    m_started = true;
    // Connecting with the service name makes QtDBus pass on only signals that the name's current
    // owner sends; anyone else on the bus could otherwise fake a click.
    m_bus.connect(serviceName, objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(serviceName, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
    auto *watcher = new QDBusServiceWatcher(serviceName, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { ownerChanged(); });
    queryCapabilities();
}

void NotificationService::ownerChanged()
{
    // Another server knows none of our ids and may read markup differently.
    ++m_generation;
    // Three maps that belong together: request id to server id, server id to request id, and
    // server id to userInfo.
    m_serverIds.clear();
    m_requestIds.clear();
    m_userInfo.clear();
    m_capabilities.reset();
    // The reply still under way will be ignored as outdated, so it must not block a new query.
    m_querying = false;
    m_inFlight.clear();
    // Held posts were waiting for replies that no longer count; they join the queue and go out
    // once the new server's capabilities are known.
    for (const Pending &held : std::exchange(m_heldBehind, {}))
        m_waiting.append(held);
    if (!m_waiting.isEmpty())
        queryCapabilities();
}

void NotificationService::queryCapabilities()
{
    if (m_querying)
        return;
    m_querying = true;
    const quint64 generation = m_generation;
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                       QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<QStringList> reply = *w;
        // Queued posts stay in m_waiting; ownerChanged() has already asked the new server on their
        // behalf.
        if (generation != m_generation)
            return;
        m_querying = false;
        // Emptied before anything is emitted or sent, so a post made from a connected slot lands
        // in a fresh queue.
        const QList<Pending> waiting = std::exchange(m_waiting, {});
        if (reply.isError()) {
            // Left unknown, so the next post asks again (the server may be started on demand).
            for (qsizetype i = 0; i < waiting.size(); ++i)
                emit deliveryFailed(reply.error().message());
            return;
        }
        m_capabilities = reply.value();
        for (const Pending &pending : waiting)
            deliver(pending);
    });
}

QString NotificationService::bodyFor(const QString &body, const QStringList &capabilities)
{
    // Without markup support the server shows the text literally, and an escaped & would appear as
    // &amp;.
    if (!capabilities.contains(QStringLiteral("body-markup")))
        return body;
    QString escaped;
    escaped.reserve(body.size());
    for (const QChar c : body) {
        if (c == u'&')
            escaped += QStringLiteral("&amp;");
        else if (c == u'<')
            escaped += QStringLiteral("&lt;");
        else if (c == u'>')
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

void NotificationService::post(const QString &requestId, const QString &title, const QString &body,
                               const QString &userInfo)
{
    start();
    const Pending pending{requestId, title, body, userInfo};
    if (!m_capabilities) {
        m_waiting.append(pending);
        queryCapabilities();
        return;
    }
    deliver(pending);
}

// Needs m_capabilities to be set. At most one Notify call per request id is under way at a time.
void NotificationService::deliver(const Pending &pending)
{
    // Until the server answers, it is not known which id a second post must replace.
    if (m_inFlight.contains(pending.requestId)) {
        // Insert overwrites, so only the newest post is held: with A under way, B and then C
        // arriving, C is sent after A and B is dropped.
        m_heldBehind.insert(pending.requestId, pending);
        return;
    }
    m_inFlight.insert(pending.requestId);
    // Zero asks for a new notification; any other value names the one to replace.
    const uint replaces = m_serverIds.value(pending.requestId, 0);
    QVariantMap hints;
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                       QStringLiteral("Notify"));
    // The action key "default" is the one onActionInvoked() waits for, and -1 leaves the display
    // time to the server.
    call << QStringLiteral("WendraloftMenu") << replaces << QString() << pending.title
         << bodyFor(pending.body, *m_capabilities)
         << QStringList{QStringLiteral("default"), QString()} << hints << qint32(-1);
    const quint64 generation = m_generation;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, pending, generation](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                QDBusPendingReply<uint> reply = *w;
                // An id from the old server is worthless now, but a failure is still reported.
                if (generation != m_generation) {
                    if (reply.isError())
                        emit deliveryFailed(reply.error().message());
                    return;
                }
                // Must come before the held post is sent, or deliver() would hold it again.
                m_inFlight.remove(pending.requestId);
                // Runs on leaving the lambda, after a failure too. On success the maps are filled
                // by then, so the held post replaces the one just shown.
                const auto sendHeld = qScopeGuard([this, requestId = pending.requestId] {
                    if (m_heldBehind.contains(requestId))
                        deliver(m_heldBehind.take(requestId));
                });
                if (reply.isError()) {
                    emit deliveryFailed(reply.error().message());
                    return;
                }
                const uint serverId = reply.value();
                // Some servers hand out a new id even when asked to replace.
                const uint earlier = m_serverIds.value(pending.requestId, 0);
                // If 7 was to be replaced and the server answers 9, the records of 7 go before
                // those of 9 are stored.
                if (earlier != 0 && earlier != serverId)
                    forget(earlier);
                m_serverIds.insert(pending.requestId, serverId);
                m_requestIds.insert(serverId, pending.requestId);
                m_userInfo.insert(serverId, pending.userInfo);
            });
}

void NotificationService::forget(uint serverId)
{
    const QString requestId = m_requestIds.take(serverId);
    m_userInfo.remove(serverId);
    // An id we never had gives a null request id. The request's own entry goes only while it still
    // points to this server id.
    if (!requestId.isNull() && m_serverIds.value(requestId) == serverId)
        m_serverIds.remove(requestId);
}

void NotificationService::onActionInvoked(uint id, const QString &actionKey)
{
    if (actionKey != QStringLiteral("default"))
        return;
    // The server may signal ids of other applications' notifications; those are not in the map and
    // are ignored.
    const auto found = m_userInfo.constFind(id);
    if (found == m_userInfo.constEnd())
        return;
    emit clicked(found.value());
}

void NotificationService::onNotificationClosed(uint id, uint)
{
    // Once closed, an id must not be offered for replacement, so the next post with that request
    // id starts a new notification.
    forget(id);
}
