/*
 * Passes a notice on in one of two ways: as a printed line in dry-run, or to the notification
 * service with its action written as an identifier string. A click brings that string back, and it
 * is parsed into an action again for `perform`.
 */
#include "Notifications.h"

#include "Platform/NotificationService.h"

#include <QTimer>

const QString Notifications::mutedKey = QStringLiteral("notificationsMuted");

Notifications::Notifications(bool dryRun, std::shared_ptr<Defaults> defaults, Diagnostics::Output output,
                             const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_dryRun(dryRun)
    , m_defaults(std::move(defaults))
    , m_output(std::move(output))
{
    // Leaves `m_service` null, which `start` tests for and `send` avoids by returning early in
    // dry-run.
    if (m_dryRun)
        return;
    m_service = new NotificationService(bus, this);
    connect(m_service, &NotificationService::clicked, this, &Notifications::clicked);
    connect(m_service, &NotificationService::deliveryFailed, this, [this](const QString &message) {
        m_output(QStringLiteral("Notification delivery: ") + message);
    });
}

Notifications::~Notifications() = default;

void Notifications::start()
{
    if (m_service)
        m_service->start();
}

void Notifications::send(const Notice &notice)
{
    const QString identifier = notice.action.identifier();
    if (m_dryRun) {
        m_output(QStringLiteral("DRY_RUN notification ") + notice.id + QStringLiteral(": ") + notice.title
                 + QStringLiteral(" | ") + notice.body + QStringLiteral(" -> ") + identifier);
        return;
    }
    // Read for each notice, so a changed setting applies from the next one on. Without a defaults
    // object nothing is muted.
    if (m_defaults && m_defaults->boolValue(mutedKey))
        return;
    m_service->post(notice.id, notice.title, notice.body, identifier);
}

void Notifications::clicked(const QString &identifier)
{
    // An identifier that gives no action, or a `perform` not yet set, drops the click.
    const std::optional<Action> action = Action::fromIdentifier(identifier);
    if (!action || !perform)
        return;
    // Never inside the bus's signal delivery: the action may open dialogs or rebuild the menu.
    QTimer::singleShot(0, this, [perform = perform, action = *action] { perform(action); });
}
