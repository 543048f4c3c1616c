// The one strict ISO 8601 reader for dates in the helper's files, and the UTC writer without fraction.
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

#include <QDateTime>
#include <QStringView>
#include <optional>

namespace Iso8601 {

// "YYYY-MM-DDTHH:MM:SS", an optional fraction of 1 to 9 digits, then "Z" or "+hh:mm"/"-hh:mm".
// Date-only text, a missing zone, a space for "T" or "+hhmm" give none.
std::optional<QDateTime> parse(QStringView text);
// The same instant as milliseconds since 1970 (UTC), for reading many without building dates.
std::optional<qint64> parseMsecs(QStringView text);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; any fraction of a second is dropped.
QString formatUtc(const QDateTime &time);

} // namespace Iso8601
