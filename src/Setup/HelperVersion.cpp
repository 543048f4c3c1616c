/*
 * Turns dotted decimal text into numbers and orders versions by those numbers, not as text.
 */
#include "Setup/HelperVersion.h"

#include <QStringList>
#include <algorithm>
#include <charconv>

std::optional<HelperVersion> HelperVersion::parse(const QString &text)
{
    HelperVersion version;
    // split keeps empty pieces, so "1..2" and an empty text are refused.
    for (const QString &piece : text.split(u'.')) {
        if (piece.isEmpty())
            return std::nullopt;
        for (const QChar c : piece) {
            // Needed before from_chars, which would accept a leading minus sign.
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
        const QByteArray digits = piece.toLatin1();
        qint64 value = 0;
        const auto [end, error] = std::from_chars(digits.constData(), digits.constData() + digits.size(), value);
        // A value too large for qint64, such as 9223372036854775808, is reported as an error here.
        if (error != std::errc() || end != digits.constData() + digits.size())
            return std::nullopt;
        version.parts.push_back(value);
    }
    return version;
}

std::strong_ordering HelperVersion::operator<=>(const HelperVersion &other) const
{
    const size_t length = std::max(parts.size(), other.parts.size());
    for (size_t i = 0; i < length; ++i) {
        // For 1.2 against 1.2.1 the third round compares 0 with 1, so 1.2 is lower.
        const qint64 mine = i < parts.size() ? parts[i] : 0;
        const qint64 theirs = i < other.parts.size() ? other.parts[i] : 0;
        if (mine != theirs)
            return mine <=> theirs;
    }
    return std::strong_ordering::equal;
}
