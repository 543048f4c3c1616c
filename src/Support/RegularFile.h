// The one bounded reader of files other programs leave for us. The file is opened without
// blocking and judged by its descriptor, so a FIFO or device put in its place, even between a
// check and the open, can neither freeze the main thread nor be read; and no read allocates more
// than its limit and one byte, whatever size the file claims.
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace RegularFile {

// What tells one version of a file from another without reading it: a rewrite in place changes
// the times, a rename the inode.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    qint64 changedSeconds = 0;
    qint64 changedNanoseconds = 0;
    bool operator==(const Identity &) const = default;
};

// The bytes of the regular file at `path` (symbolic links followed), or none when it is something
// else, cannot be opened or read, holds more than `limit` bytes, or memory runs out. With
// `identity`, the identity of the file that was read is stored there.
std::optional<QByteArray> read(const QString &path, qint64 limit, Identity *identity = nullptr);

// Why `readChecked` gave none.
enum class Failure { unreadable, tooLarge };

// As `read`, telling a file over the limit from one that cannot be read, and with `followLinks`
// false refusing a symbolic link at `path` itself.
std::optional<QByteArray> readChecked(const QString &path, qint64 limit, bool followLinks, Failure *failure);

// The identity of whatever is at `path` now (links followed); none when nothing can be found there.
// `missing` tells "no such file" apart from other failures.
std::optional<Identity> identity(const QString &path, bool *missing = nullptr);
// The same for a path already in the file system's encoding, for callers that ask again and again.
std::optional<Identity> identity(const QByteArray &encodedPath, bool *missing = nullptr);

// A regular file (links followed) that we may run; a directory passes X_OK but is no program.
bool isExecutable(const QString &path);
// A path we may read (access(2) with R_OK).
bool isReadable(const QString &path);

} // namespace RegularFile
