// The steps of launching the application, each a function the entry point calls in order.
#pragma once

#include "Runtime/Configuration.h"

#include <optional>

namespace Launch {

// The configuration from the process environment; on refusal writes the one-line reason to
// standard error and gives none (the caller then exits with status 1).
std::optional<Configuration> configurationOrReport();

// What an earlier run ended in the middle of writing: stale temporary files beside the heartbeat.
void removeStaleTemporaryFiles(const Configuration &configuration);

} // namespace Launch
