#include "ChangeWatch.h"

#include <cmath>

void ChangeWatch::changesAt(qint64 msecs)
{
    if (!m_next || msecs < *m_next)
        m_next = msecs;
}

void ChangeWatch::changesAt(const QDateTime &time)
{
    if (time.isValid())
        changesAt(time.toMSecsSinceEpoch());
}

void ChangeWatch::lived(qint32 pid, bool alive)
{
    const Life life{pid, alive};
    if (!m_lives.contains(life))
        m_lives.append(life);
}

bool ChangeWatch::holds(qint64 nowMsecs, const std::function<bool(qint32)> &alive) const
{
    if (m_next && nowMsecs >= *m_next)
        return false;
    for (const Life &life : m_lives) {
        if (alive(life.pid) != life.alive)
            return false;
    }
    return true;
}

std::optional<qint64> ChangeWatch::firstMsecsNotBefore(double seconds)
{
    // Beyond this the milliseconds are no longer whole numbers in a double, and no clock gets there.
    constexpr double limit = 9.0e15;
    if (!std::isfinite(seconds) || std::abs(seconds * 1000.0) > limit)
        return std::nullopt;
    // The comparison is the one the judgements make, in doubles, so the rounding of the division
    // decides, not exact arithmetic.
    const auto notBefore = [seconds](qint64 msecs) { return !(seconds > static_cast<double>(msecs) / 1000.0); };
    qint64 msecs = static_cast<qint64>(std::ceil(seconds * 1000.0));
    while (!notBefore(msecs))
        ++msecs;
    while (notBefore(msecs - 1))
        --msecs;
    return msecs;
}
