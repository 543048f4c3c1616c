#include "Menu/RefreshGate.h"

#include "Runtime/StatusReader.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>

RefreshGate::FileSeen RefreshGate::FileSeen::of(const QByteArray &encodedPath, qint64 wallMsecs)
{
    FileSeen seen;
    seen.identity = RegularFile::identity(encodedPath, &seen.missing);
    if (seen.identity) {
        const qint64 modified = seen.identity->modifiedSeconds * 1000 + seen.identity->modifiedNanoseconds / 1000000;
        seen.settled = wallMsecs - modified >= 1000;
    }
    return seen;
}

RefreshGate::RefreshGate(const QStringList &files)
{
    for (const QString &file : files)
        m_files.append(QFile::encodeName(file));
}

RefreshGate::Files RefreshGate::files() const
{
    const qint64 wall = QDateTime::currentMSecsSinceEpoch();
    Files seen;
    for (const QByteArray &file : m_files)
        seen.append(FileSeen::of(file, wall));
    return seen;
}

bool RefreshGate::unchanged(const Inputs &inputs, qint64 nowMsecs) const
{
    if (!enabled || !m_inputs || nowMsecs < m_keptAt)
        return false;
    // A file younger than a second may change without its identity showing it.
    if (!std::all_of(inputs.files.begin(), inputs.files.end(), [](const FileSeen &file) { return file.settled; }))
        return false;
    return *m_inputs == inputs && m_watch.holds(nowMsecs, StatusReader::processAlive);
}

void RefreshGate::keep(Inputs inputs, qint64 nowMsecs, ChangeWatch watch)
{
    m_inputs = std::move(inputs);
    m_keptAt = nowMsecs;
    m_watch = std::move(watch);
}
