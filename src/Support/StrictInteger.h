// The one strict reading of a decimal integer in text: an optional "+" or "-", then ASCII digits
// only, nothing before or after, and no overflow.
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

#include <QStringView>
#include <optional>

namespace StrictInteger {

// None for "", " 5", "5\n", "1.2", "12a", "+", full-width digits and anything beyond 64 bits.
std::optional<qint64> parse(QStringView text);

} // namespace StrictInteger
