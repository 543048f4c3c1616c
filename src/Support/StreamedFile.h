// Streamed reads of regular files: opened without blocking (a FIFO put in a file's place must not
// freeze the reader) and accepted only when the open descriptor is a regular file. And whole
// writes to a descriptor.
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace StreamedFile {

inline constexpr qsizetype chunkSize = 1 << 20;

// Hands the regular file at `path` (symbolic links followed) to `take` in pieces of at most 1 MiB.
// Throws RuntimeError: the system's error (EISDIR for a directory), or "Not a regular file: <path>".
void forEachChunk(const QString &path, const std::function<void(const char *bytes, qsizetype size)> &take);

// The whole regular file, with the same errors.
QByteArray readAll(const QString &path);

// Writes all `size` bytes to `fd`, again after interruptions and short writes. False when a write
// fails, with errno set (EIO for a write that took nothing).
bool writeAll(int fd, const char *bytes, qsizetype size);

} // namespace StreamedFile
