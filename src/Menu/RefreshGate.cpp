#include "Menu/RefreshGate.h"

#include "Runtime/StatusReader.h"

RefreshGate::FileSeen RefreshGate::FileSeen::of(const QString &path, qint64 wallMsecs)
{
    FileSeen seen;
    seen.identity = RegularFile::identity(path, &seen.missing);
    if (seen.identity) {
        const qint64 modified = seen.identity->modifiedSeconds * 1000 + seen.identity->modifiedNanoseconds / 1000000;
        seen.settled = wallMsecs - modified >= 1000;
    }
    return seen;
}

bool RefreshGate::unchanged(const Inputs &inputs, qint64 nowMsecs) const
{
    if (!enabled || !m_inputs || nowMsecs < m_keptAt)
        return false;
    // A file younger than a second may change without its identity showing it.
    if (!inputs.status.settled || !inputs.progress.settled)
        return false;
    return *m_inputs == inputs && m_watch.holds(nowMsecs, StatusReader::processAlive);
}

void RefreshGate::keep(Inputs inputs, qint64 nowMsecs, ChangeWatch watch)
{
    m_inputs = std::move(inputs);
    m_keptAt = nowMsecs;
    m_watch = std::move(watch);
}
