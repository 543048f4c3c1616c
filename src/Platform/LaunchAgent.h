// Restart of the helper when it runs under the session's service manager (a systemd user unit).
#pragma once

#include "DesktopEnvironment.h"
#include "Support/RuntimeError.h"

#include <QStringList>

#include <functional>
#include <optional>

class LaunchAgent {
public:
    virtual ~LaunchAgent() = default;
    // Throws RuntimeError when the restart cannot be started; otherwise `done` runs later on the
    // main thread with the failure, or none when the helper was restarted.
    virtual void restart(std::function<void(std::optional<RuntimeError>)> done) = 0;
};

class SystemdLaunchAgent final : public LaunchAgent {
public:
    static constexpr char unit[] = "com.wendraloft.helper.service";
    static constexpr char program[] = "systemctl";
    static QStringList restartArguments(); // --user restart <unit>

    explicit SystemdLaunchAgent(DesktopEnvironment environment = DesktopEnvironment::system());
    void restart(std::function<void(std::optional<RuntimeError>)> done) override;

private:
    DesktopEnvironment m_environment;
};
