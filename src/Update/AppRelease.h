// The release manifest the service publishes for the application's own update.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

struct AppRelease {
    qint64 schemaVersion = 0;
    QString version;
    qint64 build = 0;
    QString url;
    QString sha256;
    qint64 size = 0;
    QString minimumSystemVersion;

    bool operator==(const AppRelease &) const = default;

    // All seven keys are required with their JSON types; other keys are ignored. None otherwise.
    static std::optional<AppRelease> decode(const QByteArray &json);
    // The same seven keys, compact.
    QByteArray encode() const;
};
