// The calendar day of a moment in a time zone, for telling which instants fall on it.
// Ground floor (src/Support/): plain date arithmetic on Qt's time zones.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

// Converting every instant to a named zone costs a zone lookup each. When the zone's offset stays
// the same for days around `now`, the day is one fixed span of UTC time and an instant in that
// stretch is placed by arithmetic; anywhere else, or in a zone without that guarantee, the real
// conversion decides. Both give the same answers.
class ZoneDay {
public:
    ZoneDay(const QDateTime &now, const QTimeZone &zone);

    QDate date() const { return m_date; }
    // Whether `time` lies on the calendar day of `now` in the zone.
    bool contains(const QDateTime &time) const;
    // The same for milliseconds since 1970 (UTC).
    bool contains(qint64 msecs) const;
    // `time` as the zone's wall clock shows it, for formatting dates and clock times (not zone names).
    QDateTime local(const QDateTime &time) const;
    // The first instant after `now` that lies on another calendar day in the zone.
    QDateTime end() const;

private:
    bool fixedAt(qint64 msecs) const { return m_fixed && msecs >= m_spanStart && msecs <= m_spanEnd; }

    QTimeZone m_zone;
    QDate m_date;
    qint64 m_now = 0;
    bool m_fixed = false;
    qint64 m_offsetMs = 0;
    qint64 m_dayStart = 0;
    qint64 m_spanStart = 0;
    qint64 m_spanEnd = 0;
};
