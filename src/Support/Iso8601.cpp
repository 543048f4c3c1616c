/*
 * Reads timestamps by fixed position and writes them in UTC. parse checks the 19 characters of
 * date and time first, then moves a cursor over the optional fraction and the zone, and accepts
 * the text only if the cursor ends exactly at its end. Ranges are checked after the shape, and the
 * result is always in UTC.
 */
#include "Iso8601.h"

namespace Iso8601 {

namespace {

// Accepts ASCII digits only and leaves out untouched on failure. The bounds check lets parse ask
// for positions beyond a short text.
bool digits(QStringView text, qsizetype at, qsizetype count, int &out)
{
    if (at + count > text.size())
        return false;
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    out = value;
    return true;
}

bool literal(QStringView text, qsizetype at, char16_t c)
{
    return at < text.size() && text[at].unicode() == c;
}

} // namespace

std::optional<QDateTime> parse(QStringView text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(text, 0, 4, year) || !literal(text, 4, u'-') || !digits(text, 5, 2, month)
        || !literal(text, 7, u'-') || !digits(text, 8, 2, day) || !literal(text, 10, u'T')
        || !digits(text, 11, 2, hour) || !literal(text, 13, u':') || !digits(text, 14, 2, minute)
        || !literal(text, 16, u':') || !digits(text, 17, 2, second))
        return std::nullopt;
    qsizetype at = 19;

    int milliseconds = 0;
    if (literal(text, at, u'.')) {
        ++at;
        const qsizetype start = at;
        while (at < text.size() && text[at].unicode() >= u'0' && text[at].unicode() <= u'9')
            ++at;
        const qsizetype count = at - start;
        if (count < 1 || count > 9)
            return std::nullopt;
        // Keeps three digits, padding with zeros and cutting without rounding: "5" gives 500,
        // "123456" gives 123.
        int scaled = 0;
        for (qsizetype i = 0; i < 3; ++i)
            scaled = scaled * 10 + (i < count ? text[start + i].unicode() - u'0' : 0);
        milliseconds = scaled;
    }

    int offsetSeconds = 0;
    if (literal(text, at, u'Z')) {
        ++at;
    } else if (literal(text, at, u'+') || literal(text, at, u'-')) {
        const bool negative = literal(text, at, u'-');
        int offsetHours = 0, offsetMinutes = 0;
        if (!digits(text, at + 1, 2, offsetHours) || !literal(text, at + 3, u':')
            || !digits(text, at + 4, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // Local time is ahead of UTC for "+", so the offset is subtracted below: 12:00 at "+02:00"
        // is 7200 seconds and becomes 10:00 UTC.
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (negative ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;

    // QDate refuses days the calendar lacks, such as 30 February. A leap second written as 60 is
    // refused too.
    const QDate date(year, month, day);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QTime time(hour, minute, second, milliseconds);
    // Offsets up to ±23:59 are valid here; a QTimeZone offset stops at ±14:00, so shift by hand.
    const QDateTime result = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

QString formatUtc(const QDateTime &time)
{
    return time.toUTC().toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'");
}

} // namespace Iso8601
