// Whether this process is a unit-test host: test executables mark themselves at start-up, the
// application never does. Only a test host may name its own helper root without dry-run.
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

namespace TestHost {

bool isTestHost();
void markAsTestHost();

} // namespace TestHost
