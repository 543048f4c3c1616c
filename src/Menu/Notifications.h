// The long-lived sender of user notices: prints them in dry-run, else posts them to the desktop's
// notification server unless the user muted them, and carries out a clicked notice's action.
#pragma once

#include "Menu/NoticeTracker.h"
#include "Platform/Defaults.h"
#include "Support/Diagnostics.h"

#include <QDBusConnection>
#include <QObject>
#include <functional>
#include <memory>

class NotificationService;

class Notifications : public QObject {
    Q_OBJECT
public:
    static const QString mutedKey;

    // `bus` is where the notification server is looked for; tests give a private session bus.
    Notifications(bool dryRun, std::shared_ptr<Defaults> defaults = Defaults::standard(),
                  Diagnostics::Output output = Diagnostics::defaultOutput(),
                  const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~Notifications() override;

    // Carries out the action of a clicked notification; the controller points it at the action runner.
    std::function<void(const Action &)> perform;

    // Once, before the first notice: subscribes to clicks. Nothing in dry-run.
    void start();
    // Callers need no check of their own for dry-run or muting.
    void send(const Notice &notice);

    bool dryRun() const { return m_dryRun; }

private:
    void clicked(const QString &identifier);

    bool m_dryRun;
    std::shared_ptr<Defaults> m_defaults;
    Diagnostics::Output m_output;
    NotificationService *m_service = nullptr;
};
