// Whole-file reads of the small files other programs leave for us. Only a regular file is opened:
// a FIFO or device in its place would block the main thread in the open or the read.
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace RegularFile {

// The bytes of the regular file at `path` (symbolic links followed), or none when it is something
// else, cannot be opened or read, or holds more than `limit` bytes (a negative limit: no limit).
std::optional<QByteArray> read(const QString &path, qint64 limit = -1);

// A regular file (links followed) that we may run; a directory passes X_OK but is no program.
bool isExecutable(const QString &path);
// A path we may read (access(2) with R_OK).
bool isReadable(const QString &path);

} // namespace RegularFile
