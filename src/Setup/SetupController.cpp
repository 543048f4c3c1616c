#include "Setup/SetupController.h"

#include "Setup/BackgroundProcess.h"
#include "Setup/SetupFlow.h"

#include <QFileInfo>

SetupController::SetupController(const Configuration &configuration, std::optional<HelperPayload> payload,
                                 std::shared_ptr<Defaults> defaults, FileTest agentExists, FileTest inAppExists,
                                 HelperCommandRunner::Execute execute, LoginItemRegistrar registerLoginItem)
    : m_configuration(configuration),
      m_payload(std::move(payload)),
      m_defaults(std::move(defaults)),
      m_agentExists(std::move(agentExists)),
      m_inAppExists(std::move(inAppExists)),
      m_execute(execute),
      m_registerLoginItem(std::move(registerLoginItem)),
      m_runner(std::make_unique<SetupRunner>(configuration.dryRun, execute, Diagnostics::defaultOutput()))
{
    m_runner->onChange = [this] {
        if (onChange)
            onChange();
    };
}

bool SetupController::agentPresent() const
{
    if (m_agentExists)
        return m_agentExists();
    return QFileInfo::exists(m_configuration.launchAgentURL);
}

bool SetupController::inAppPresent() const
{
    if (m_inAppExists)
        return m_inAppExists();
    return QFileInfo::exists(BackgroundProcess::markerPath(m_configuration));
}

bool SetupController::needsMoveIntoApp() const
{
    if (m_configuration.dryRun || !m_payload)
        return false;
    return agentPresent() && !inAppPresent();
}

bool SetupController::hasAgent() const
{
    if (m_configuration.dryRun)
        return false;
    return agentPresent() || inAppPresent();
}

void SetupController::start(const Snapshot &snapshot)
{
    if (m_configuration.dryRun)
        return;
    if (onFirstRun && m_payload && !m_defaults->boolValue(SetupFlow::completedKey) && !agentPresent()
        && !SetupFlow::accountDone(snapshot)) {
        onFirstRun();
        return;
    }
    if (needsMoveIntoApp())
        runSetup();
    else
        checkForUpdates();
}

void SetupController::checkForUpdates()
{
    // No payload can be verified yet, so there is nothing newer to install.
}

void SetupController::setup()
{
    runSetup();
}

void SetupController::runSetup()
{
    // Installing is not wired yet.
}
