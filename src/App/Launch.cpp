#include "Launch.h"

#include "Runtime/Heartbeat.h"
#include "Support/Paths.h"

#include <cstdio>

namespace Launch {

std::optional<Configuration> configurationOrReport()
{
    try {
        // The application is never a test host.
        return Configuration::fromEnvironment(
            Configuration::environmentOf(QProcessEnvironment::systemEnvironment()), Paths::userHomeDirectory(), false);
    } catch (...) {
        // Whatever the refusal, the launch ends the same way.
        std::fputs("WENDRALOFT_DRY_RUN requires distinct, explicit status and heartbeat paths.\n", stderr);
        std::fflush(stderr);
        return std::nullopt;
    }
}

void removeStaleTemporaryFiles(const Configuration &configuration)
{
    Heartbeat(configuration.heartbeatURL).removeStaleTemporaryFiles();
}

} // namespace Launch
