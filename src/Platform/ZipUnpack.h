// Unpacking a release archive with the system's unzip, within bounds. The archive's own listing is
// totalled first; while unzip runs, no file it writes can grow past the largest listed entry (its
// file-size limit), and the folder it fills is watched against the bound, unzip's whole session
// ended once it passes. The listing is only the archive's claim, hence the limit and the watch.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace ZipUnpack {

// What unzip's listing of the central directory claims.
struct Listing {
    qint64 entries = 0;
    qint64 total = 0;
    qint64 largest = 0;
};

enum class Outcome {
    // unzip ended with status 0, everything within bounds.
    unpacked,
    // unzip could not list or unpack the archive, or ran out of time.
    failed,
    // The listing passes the bound or the free space, or the unpacking passed the listing or the bound.
    overBound,
};

// The listing of `zip`; none when unzip cannot list it, its listing does not add up, or time runs out.
std::optional<Listing> list(const QString &zip, const QStringList &environment, std::chrono::milliseconds limit);

// Unpacks `zip` into the empty folder `folder` within `bound` bytes. `environment` is the child's
// ("NAME=value" entries) without the variables through which unzip takes extra options.
Outcome unpack(const QString &zip, const QString &folder, qint64 bound, const QStringList &environment,
               std::chrono::milliseconds limit);

// The bytes an unprivileged writer may still put on the file system holding `path`.
std::optional<qint64> freeSpace(const QString &path);

} // namespace ZipUnpack
