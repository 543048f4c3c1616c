#include "SetupFlow.h"

namespace SetupFlow {

bool accountDone(const Snapshot &snapshot)
{
    return snapshot.signal != Signal::red && snapshot.status && snapshot.status->state == QStringLiteral("running");
}

} // namespace SetupFlow
