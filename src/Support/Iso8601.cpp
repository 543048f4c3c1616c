#include "Iso8601.h"

#include <cstdio>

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
    const std::optional<qint64> msecs = parseMsecs(text);
    if (!msecs)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*msecs, Qt::UTC);
}

std::optional<qint64> parseMsecs(QStringView text)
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
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (negative ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;

    // Year 0 does not exist in the calendar the dates are read in.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] + (month == 2 && leap)
        || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // The instant by arithmetic on the day's number (days since 1970 of the proleptic Gregorian
    // calendar): building a date and a time and shifting them costs several times more, and a long
    // history parses thousands of these. Offsets up to ±23:59 are valid here.
    const qint64 y = month <= 2 ? year - 1 : year;
    const qint64 era = y / 400;
    const qint64 yearOfEra = y - era * 400;
    const qint64 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const qint64 days = era * 146097 + dayOfEra - 719468;
    const qint64 seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    return seconds * 1000 + milliseconds;
}

QString formatUtc(const QDateTime &time)
{
    const QDateTime utc = time.toUTC();
    const QDate date = utc.date();
    const QTime clock = utc.time();
    // Digits by hand: a format string goes through the locale's machinery, which costs more than
    // the rest of a heartbeat. Years of other widths take that way.
    if (!date.isValid() || date.year() < 0 || date.year() > 9999)
        return utc.toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'");
    char text[21];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", date.year(), date.month(), date.day(),
                  clock.hour(), clock.minute(), clock.second());
    return QString::fromLatin1(text, 20);
}

} // namespace Iso8601
