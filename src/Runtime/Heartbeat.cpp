#include "Heartbeat.h"

#include "HelperFileLimits.h"
#include "Support/AtomicFile.h"
#include "Support/Iso8601.h"
#include "Support/Paths.h"
#include "Support/RegularFile.h"
#include "Support/StrictJson.h"

#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString temporaryPrefix = QStringLiteral(".menubar-");
constexpr qint64 staleTemporaryAge = 60;
} // namespace

Heartbeat::Heartbeat(const QString &url) : Heartbeat(url, static_cast<qint32>(::getpid())) {}

Heartbeat::Heartbeat(const QString &url, qint32 pid)
    : url(url), pid(pid), m_target(Paths::standardized(url)), m_directory(Paths::directoryOf(m_target))
{
}

void Heartbeat::write(const QDateTime &now) const
{
    // The folders are made only when the folder is missing, not looked at part by part each time.
    struct stat folder {};
    const QByteArray directory = QFile::encodeName(m_directory);
    if (::stat(directory.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        AtomicFile::createDirectories(m_directory, 0700);

    // What the JSON writer makes of the three members, keys sorted, compact, written out directly:
    // the time's characters never need escaping.
    const QByteArray bytes = "{\"pid\":" + QByteArray::number(pid) + ",\"schemaVersion\":1,\"updatedAt\":\""
        + Iso8601::formatUtc(now).toLatin1() + "\"}";

    AtomicFile::Options options;
    options.tempPrefix = temporaryPrefix;
    options.mode = 0600;
    // The mode is given in the create alone, so the file-creation mask applies to it.
    options.fchmodAfterCreate = false;
    AtomicFile::write(m_target, bytes, options);
}

void Heartbeat::removeOwnedFile() const
{
    const auto bytes = RegularFile::read(m_target, HelperFileLimits::heartbeatLimit);
    if (!bytes)
        return;
    const auto object = StrictJson::parseObject(*bytes);
    if (!object)
        return;
    try {
        const auto owner = StrictJson::integer(*object, QStringLiteral("pid"));
        if (owner && *owner == pid)
            QFile::remove(m_target);
    } catch (const StrictJson::DecodeError &) {
        // A "pid" that is not an integer is not ours.
    }
}

void Heartbeat::removeStaleTemporaryFiles() const
{
    AtomicFile::removeStaleTemporaries(m_directory, temporaryPrefix, staleTemporaryAge);
}
