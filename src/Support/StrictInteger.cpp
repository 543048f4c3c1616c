/*
 * Reads an optional sign and then digits into a 64-bit value, giving none at the first character
 * that does not fit.
 */
#include "StrictInteger.h"

#include <limits>

namespace StrictInteger {

std::optional<qint64> parse(QStringView text)
{
    bool negative = false;
    qsizetype i = 0;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range reaches one further than the positive one.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tested before multiplying, since signed overflow is undefined. Digit 8 may follow a
        // value down to -922337203685477580, digit 9 only one down to -922337203685477579.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart: 9223372036854775808 is refused, but
        // accepted after a minus sign.
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace StrictInteger
