// Short texts about how much of an AI app's plan is left.
#pragma once

#include "Runtime/HelperStatus.h"

#include <QString>
#include <optional>

namespace UsagePlan {

// "%d %% left" with the plan left; none when the usage or its `left` is missing or not finite.
std::optional<QString> left(const std::optional<PlanUsage> &usage);

} // namespace UsagePlan
