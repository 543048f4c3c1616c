/*
 * Works out once, on construction, whether the zone keeps one offset for three days either side of
 * the given moment. If so, contains() and local() place instants in that stretch by integer
 * arithmetic; invalid instants and those outside it go through the time zone.
 */
#include "ZoneDay.h"

namespace {
constexpr qint64 dayMs = 24 * 3600 * 1000;
// Far enough either side that the day itself and its neighbours lie inside.
constexpr qint64 spanMs = 3 * dayMs;
} // namespace

ZoneDay::ZoneDay(const QDateTime &now, const QTimeZone &zone) : m_zone(zone)
{
    const QDateTime here = now.toTimeZone(zone);
    m_date = here.date();
    if (!now.isValid() || !zone.isValid() || !here.isValid())
        return;
    const qint64 at = now.toMSecsSinceEpoch();
    const QDateTime spanStart = QDateTime::fromMSecsSinceEpoch(at - spanMs, Qt::UTC);
    const QDateTime spanEnd = QDateTime::fromMSecsSinceEpoch(at + spanMs, Qt::UTC);
    const int offset = zone.offsetFromUtc(now);
    if (zone.offsetFromUtc(spanStart) != offset || zone.offsetFromUtc(spanEnd) != offset)
        return;
    // Equal offsets at both ends do not rule out a change and back in between, so the first
    // transition after the start is looked up too.
    if (zone.hasTransitions()) {
        const QTimeZone::OffsetData next = zone.nextTransition(spanStart);
        if (next.atUtc.isValid() && next.atUtc.toMSecsSinceEpoch() <= at + spanMs)
            return;
    } else if (zone.hasDaylightTime()) {
        return;
    }
    m_fixed = true;
    m_offsetMs = qint64(offset) * 1000;
    // Local midnight is taken as if it were UTC and then moved by the offset: at UTC+2, midnight
    // of 10 May is 22:00 UTC on 9 May.
    m_dayStart = QDateTime(m_date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() - m_offsetMs;
    m_spanStart = at - spanMs;
    m_spanEnd = at + spanMs;
}

bool ZoneDay::contains(const QDateTime &time) const
{
    if (time.isValid()) {
        const qint64 msecs = time.toMSecsSinceEpoch();
        if (fixedAt(msecs))
            return msecs >= m_dayStart && msecs < m_dayStart + dayMs;
    }
    return time.toTimeZone(m_zone).date() == m_date;
}

QDateTime ZoneDay::local(const QDateTime &time) const
{
    if (time.isValid()) {
        const qint64 msecs = time.toMSecsSinceEpoch();
        // The result is labelled UTC but shows local time, so its date and clock fields are right
        // while it is not the same instant.
        if (fixedAt(msecs))
            return QDateTime::fromMSecsSinceEpoch(msecs + m_offsetMs, Qt::UTC);
    }
    return time.toTimeZone(m_zone);
}
