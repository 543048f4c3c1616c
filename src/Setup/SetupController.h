// The long-lived setup service: the first-run and silent-upgrade decisions at launch, the periodic
// check for a newer shipped helper, and the state of the installer run the menu shows.
#pragma once

#include "Runtime/Configuration.h"
#include "Platform/Defaults.h"
#include "Runtime/StatusReader.h"
#include "Setup/HelperCommand.h"
#include "Setup/HelperPayload.h"
#include "Setup/SetupRunner.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class SetupController {
public:
    using FileTest = std::function<bool()>;
    // Registers the application as a login item; true on success.
    using LoginItemRegistrar = std::function<bool()>;

    // Without an agent test or in-app test the launch-agent file and the in-app marker are looked
    // for on disk.
    SetupController(const Configuration &configuration, std::optional<HelperPayload> payload,
                    std::shared_ptr<Defaults> defaults, FileTest agentExists, FileTest inAppExists,
                    HelperCommandRunner::Execute execute, LoginItemRegistrar registerLoginItem);

    SetupRunner &runner() { return *m_runner; }
    const SetupRunner &runner() const { return *m_runner; }

    // True while a silent check for a newer shipped helper runs.
    bool checkingUpdate = false;
    std::optional<QString> cachedVersion;

    std::function<void()> onFirstRun;
    std::function<void()> onChange;
    std::function<void()> onBeforeInstall;
    std::function<bool()> restartBackground;
    std::function<void(int code, const QString &lastLine)> onFinished;

    // An older launch-agent installation that must first be moved into in-app mode.
    bool needsMoveIntoApp() const;
    // A launch agent is present or the helper runs in-app.
    bool hasAgent() const;

    const Configuration &configuration() const { return m_configuration; }
    // The verified bundle payload; without it there is no setup and no upgrade.
    const std::optional<HelperPayload> &payload() const { return m_payload; }

    // The launch decision, once, with the current snapshot.
    void start(const Snapshot &snapshot);
    // A setup the user asked for through the setup window.
    void setup();
    // The silent check for a newer shipped helper.
    void checkForUpdates();

private:
    bool agentPresent() const;
    bool inAppPresent() const;
    void runSetup();

    Configuration m_configuration;
    std::optional<HelperPayload> m_payload;
    std::shared_ptr<Defaults> m_defaults;
    FileTest m_agentExists;
    FileTest m_inAppExists;
    HelperCommandRunner::Execute m_execute;
    LoginItemRegistrar m_registerLoginItem;
    std::unique_ptr<SetupRunner> m_runner;
};
