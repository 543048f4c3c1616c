/*
 * Keeps one process-wide atomic mark that starts false and is never cleared.
 */
#include "TestHost.h"

#include <atomic>

namespace TestHost {

namespace {
std::atomic<bool> flag{false};
}

bool isTestHost() { return flag.load(); }
void markAsTestHost() { flag.store(true); }

} // namespace TestHost
