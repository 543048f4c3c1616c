#include "Update/AppSelfUpdater.h"

#include "Support/Paths.h"

AppSelfUpdater::AppSelfUpdater(const Configuration &configuration, Notifications &notifications,
                               const Bundle &bundle, HelperCommandRunner::Execute execute)
    : snapshot([] { return Snapshot{std::nullopt, Signal::red, StatusIssue::missing, {}}; }),
      appBusy([] { return false; }),
      files(Paths::join(configuration.helperRoot, QStringLiteral("app-update"))),
      installed(InstalledApp::from(bundle)),
      m_configuration(configuration),
      m_notifications(notifications),
      m_execute(std::move(execute))
{
}

AppSelfUpdater::~AppSelfUpdater() { stop(); }

bool AppSelfUpdater::gateOpen() const
{
    // The running build's signature cannot be checked on this platform, and dry-run keeps it off.
    return false;
}

void AppSelfUpdater::start()
{
    // Reporting in after a swap is not wired yet.
    if (!gateOpen())
        return;
}

void AppSelfUpdater::stop()
{
    for (const auto &timer : m_timers)
        delete timer.data();
    m_timers.clear();
}
