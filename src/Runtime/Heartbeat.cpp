#include "Heartbeat.h"

#include "Support/AtomicFile.h"
#include "Support/Iso8601.h"
#include "Support/Paths.h"
#include "Support/RegularFile.h"
#include "Support/StrictJson.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <unistd.h>

Heartbeat::Heartbeat(const QString &url) : Heartbeat(url, static_cast<qint32>(::getpid())) {}

Heartbeat::Heartbeat(const QString &url, qint32 pid) : url(url), pid(pid) {}

void Heartbeat::write(const QDateTime &now) const
{
    AtomicFile::createDirectories(Paths::directoryOf(url), 0700);

    // QJsonObject keeps its keys sorted, and the compact form has no whitespace and no final newline.
    const QJsonObject object{
        {QStringLiteral("pid"), pid},
        {QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("updatedAt"), Iso8601::formatUtc(now)},
    };
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);

    AtomicFile::Options options;
    options.tempPrefix = QStringLiteral(".menubar-");
    options.mode = 0600;
    // The mode is given in the create alone, so the file-creation mask applies to it.
    options.fchmodAfterCreate = false;
    AtomicFile::write(url, bytes, options);
}

void Heartbeat::removeOwnedFile() const
{
    const auto bytes = RegularFile::read(url);
    if (!bytes)
        return;
    const auto object = StrictJson::parseObject(*bytes);
    if (!object)
        return;
    try {
        const auto owner = StrictJson::integer(*object, QStringLiteral("pid"));
        if (owner && *owner == pid)
            QFile::remove(url);
    } catch (const StrictJson::DecodeError &) {
        // A "pid" that is not an integer is not ours.
    }
}
