/*
 * Restarts the helper by running systemctl as a child process and translates its result for the
 * caller. A failure to start is thrown by ChildProcess::start() straight through restart(); a
 * failed run reaches the callback later.
 */
#include "LaunchAgent.h"

#include "ChildProcess.h"
#include "Support/TextFormat.h"

QStringList SystemdLaunchAgent::restartArguments()
{
    return {QStringLiteral("--user"), QStringLiteral("restart"), QString::fromLatin1(unit)};
}

SystemdLaunchAgent::SystemdLaunchAgent(DesktopEnvironment environment) : m_environment(std::move(environment)) {}

void SystemdLaunchAgent::restart(std::function<void(std::optional<RuntimeError>)> done)
{
    ChildProcess::Options options;
    // This environment supplies the PATH that finds systemctl as well as the variables it runs
    // with.
    options.environment = m_environment.environment;
    ChildProcess::start(
        QString::fromLatin1(program), restartArguments(),
        [done](const ChildProcess::Result &result) {
            if (!done)
                return;
            if (result.succeeded()) {
                done(std::nullopt);
                return;
            }
            // systemctl's exit statuses are not error numbers, so no system error text fits them.
            done(RuntimeError::script(TextFormat::format(QStringLiteral("Restarting the helper failed (exit status %d)."),
                                                         {qint64(result.exitCode)})));
        },
        options);
}
