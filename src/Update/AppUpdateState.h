// The self-updater's memory across launches, kept as state.json in the update directory.
#pragma once

#include <QByteArray>
#include <optional>

struct AppUpdateState {
    // An install under way.
    struct Pending {
        // Written and carried through every rewrite; no decision reads it.
        qint64 fromBuild = 0;
        qint64 toBuild = 0;
        // Seconds since 1970, with fractions.
        double startedAt = 0;

        bool operator==(const Pending &) const = default;
    };

    qint64 schemaVersion = 1;
    // A build the watchdog rolled back; it is not taken again while it stands here.
    std::optional<qint64> skippedBuild;
    // The last build announced by the manual-update notice.
    std::optional<qint64> notifiedBuild;
    std::optional<Pending> pending;

    bool operator==(const AppUpdateState &) const = default;

    // The one reading rule: anything that does not decode, or a schema other than 1, is the empty state.
    static AppUpdateState decode(const QByteArray &json);
    // Compact JSON; absent fields are left out, never written as null.
    QByteArray encode() const;
};
