// Desktop notifications through org.freedesktop.Notifications on the session bus. A request id of
// ours maps to the server's id, so a second post under the same request id replaces the first.
// Clicks are taken only from the service's current owner and only for notifications we posted.
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class QDBusPendingCallWatcher;

class NotificationService : public QObject {
    Q_OBJECT
public:
    static const QString serviceName;
    static const QString objectPath;
    static const QString interfaceName;

    explicit NotificationService(const QDBusConnection &connection = QDBusConnection::sessionBus(),
                                 QObject *parent = nullptr);

    // Subscribes to the server's signals and asks for its capabilities.
    void start();
    // Posts at once; `userInfo` comes back with `clicked` when the user clicks the notification.
    void post(const QString &requestId, const QString &title, const QString &body, const QString &userInfo);

    // The server's capabilities once known.
    std::optional<QStringList> capabilities() const { return m_capabilities; }
    // The body as it is sent: markup characters escaped when the server reads markup.
    static QString bodyFor(const QString &body, const QStringList &capabilities);

signals:
    void clicked(const QString &userInfo);
    // A post that did not reach the server, with the bus's description of the error.
    void deliveryFailed(const QString &message);

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Pending {
        QString requestId, title, body, userInfo;
    };
    void queryCapabilities();
    void deliver(const Pending &pending);
    void forget(uint serverId);
    void ownerChanged();

    QDBusConnection m_bus;
    bool m_started = false;
    bool m_querying = false;
    std::optional<QStringList> m_capabilities;
    QList<Pending> m_waiting;                 // posts held until the capabilities are known
    QSet<QString> m_inFlight;                 // request ids whose Notify awaits its reply
    QHash<QString, Pending> m_heldBehind;     // the latest post behind one in flight, per request id
    QHash<QString, uint> m_serverIds;         // our request id -> the server's id
    QHash<uint, QString> m_requestIds;        // the server's id -> our request id
    QHash<uint, QString> m_userInfo;          // the server's id -> what a click hands back
    quint64 m_generation = 0;                 // bumped when the service changes owner
};
