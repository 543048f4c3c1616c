// A bundle described by identifier, short version, build number and location.
#pragma once

#include "Platform/Bundle.h"

#include <QString>
#include <optional>

struct InstalledApp {
    QString bundleIdentifier;
    QString version;
    qint64 build = 0;
    QString url;

    bool operator==(const InstalledApp &) const = default;

    // None when the identifier or a version key is missing, or the build is not a positive integer.
    static std::optional<InstalledApp> from(const Bundle &bundle);
};
