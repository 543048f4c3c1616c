// SHA-256 of files and bytes, streamed so that a file of any size is never held in memory.
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

#include <QByteArray>
#include <QString>

namespace FileDigest {

// The raw 32-byte SHA-256 of the regular file at `path` (symbolic links followed), read in 1 MiB
// pieces. The file is opened without blocking and accepted only when the open descriptor is a
// regular file, so a FIFO put at the path fails at once instead of freezing the caller.
// Throws RuntimeError: the system's error, or "Not a regular file: <path>".
QByteArray sha256(const QString &path);

// The same as 64 lowercase hexadecimal digits.
QString sha256Hex(const QString &path);

// SHA-256 of bytes in memory, raw and as 64 lowercase hexadecimal digits.
QByteArray sha256Bytes(const QByteArray &bytes);
QString sha256BytesHex(const QByteArray &bytes);

} // namespace FileDigest
