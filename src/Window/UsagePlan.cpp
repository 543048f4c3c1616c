#include "UsagePlan.h"

#include "Support/TextFormat.h"
#include "UsageCopy.h"

#include <cmath>

namespace {

// A percentage as a whole number: below 0 counts as 0, 100 or more as 100, halves away from zero.
qint64 percent(double value)
{
    // Clamp before rounding so that no huge value is ever converted to an integer.
    if (!(value > 0))
        return 0;
    if (value >= 100)
        return 100;
    return static_cast<qint64>(std::round(value));
}

} // namespace

namespace UsagePlan {

std::optional<QString> left(const std::optional<PlanUsage> &usage)
{
    if (!usage || !usage->left || !std::isfinite(*usage->left))
        return std::nullopt;
    return TextFormat::format(UsageCopy::text(UsageCopy::Key::left), {percent(*usage->left)});
}

} // namespace UsagePlan
