// The application's own updater: manifest checks, download and verification, and the install at a
// quiet moment. It stays off while the running build cannot be verified.
#pragma once

#include "Platform/Bundle.h"
#include "Runtime/Configuration.h"
#include "Runtime/StatusReader.h"
#include "Setup/HelperCommand.h"
#include "Update/InstalledApp.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class Notifications;

class AppSelfUpdater {
public:
    enum class Phase { idle, checking, downloading, staged, installing };

    AppSelfUpdater(const Configuration &configuration, Notifications &notifications, const Bundle &bundle,
                   HelperCommandRunner::Execute execute);
    ~AppSelfUpdater();

    // Asked when the updater looks for a quiet moment to install.
    std::function<Snapshot()> snapshot;
    std::function<bool()> appBusy;

    Phase phase() const { return m_phase; }
    // The directory "app-update" under the helper root.
    const QString files;
    const std::optional<InstalledApp> installed;
    int timerCount() const { return m_timers.size(); }

    // Reports in, then schedules its checks when the self-update gate is open.
    void start();
    // Invalidates every timer and empties the list.
    void stop();

private:
    bool gateOpen() const;

    Configuration m_configuration;
    Notifications &m_notifications;
    HelperCommandRunner::Execute m_execute;
    Phase m_phase = Phase::idle;
    QList<QPointer<QTimer>> m_timers;
};
