/*
 * The constructor settles one calendar day in a zone and looks for offset changes within three
 * days either side. If there are none, membership, local time and the day's end come from integer
 * arithmetic on milliseconds. Otherwise those questions go to the zone's own rules, and end
 * searches for the moment the date changes.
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
    m_now = at;
    const QDateTime spanStart = QDateTime::fromMSecsSinceEpoch(at - spanMs, Qt::UTC);
    const QDateTime spanEnd = QDateTime::fromMSecsSinceEpoch(at + spanMs, Qt::UTC);
    const int offset = zone.offsetFromUtc(now);
    if (zone.offsetFromUtc(spanStart) != offset || zone.offsetFromUtc(spanEnd) != offset)
        return;
    if (zone.hasTransitions()) {
        // Equal offsets at three instants do not rule out a change and a change back between them,
        // so the next transition after the span's start must also lie beyond its end.
        const QTimeZone::OffsetData next = zone.nextTransition(spanStart);
        if (next.atUtc.isValid() && next.atUtc.toMSecsSinceEpoch() <= at + spanMs)
            return;
    } else if (zone.hasDaylightTime()) {
        return;
    }
    m_fixed = true;
    m_offsetMs = qint64(offset) * 1000;
    // Midnight is first read as if in UTC, then moved by the offset: at +2 hours the day starts at
    // 22:00 UTC of the previous date.
    m_dayStart = QDateTime(m_date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() - m_offsetMs;
    m_spanStart = at - spanMs;
    m_spanEnd = at + spanMs;
}

bool ZoneDay::contains(qint64 msecs) const
{
    if (fixedAt(msecs))
        return msecs >= m_dayStart && msecs < m_dayStart + dayMs;
    return contains(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC));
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
        // The result is labelled UTC, but its date and clock fields show the zone's local time;
        // its epoch value is shifted by the offset.
        if (fixedAt(msecs))
            return QDateTime::fromMSecsSinceEpoch(msecs + m_offsetMs, Qt::UTC);
    }
    return time.toTimeZone(m_zone);
}

QDateTime ZoneDay::end() const
{
    const auto utc = [](qint64 msecs) { return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC); };
    if (m_fixed)
        return utc(m_dayStart + dayMs);
    if (!m_date.isValid())
        return QDateTime();
    // Between two of the zone's transitions its offset holds, so the wall clock there is plain
    // arithmetic: walk the stretches from now until one of them reaches the next midnight.
    const qint64 horizon = m_now + 2 * dayMs;
    const QTimeZone::OffsetDataList transitions =
        m_zone.hasTransitions() ? m_zone.transitions(utc(m_now + 1), utc(horizon)) : QTimeZone::OffsetDataList();
    if (!m_zone.hasTransitions() && m_zone.hasDaylightTime()) {
        // No table to walk: the first instant off the day by halving, taking the day as one stretch.
        qint64 on = m_now, off = horizon;
        // "on" stays inside the day and "off" outside it; two days of milliseconds take about 28
        // halvings.
        while (off - on > 1) {
            const qint64 middle = on + (off - on) / 2;
            (contains(utc(middle)) ? on : off) = middle;
        }
        return utc(off);
    }
    qint64 from = m_now;
    qint64 offset = qint64(m_zone.offsetFromUtc(utc(from))) * 1000;
    for (qsizetype next = 0;; ++next) {
        const bool last = next >= transitions.size();
        const qint64 until = last ? horizon : transitions.at(next).atUtc.toMSecsSinceEpoch();
        const QDate date = utc(from + offset).date();
        // A transition can itself change the date, such as a jump from 23:30 to 00:30; the day
        // then ends at that instant.
        if (date != m_date)
            return utc(from);
        const qint64 midnight = QDateTime(date.addDays(1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() - offset;
        // The strict comparison matters when clocks go back from midnight to 23:00: midnight
        // equals until, the next stretch is still on the same date, and the end comes an hour
        // later. Returning on the last stretch also keeps the index below inside the list.
        if (midnight < until || last)
            return utc(midnight);
        from = until;
        offset = qint64(transitions.at(next).offsetFromUtc) * 1000;
    }
}
