// Atomic replacement of a file: exclusive create in the same directory, write all, fsync, one rename.
// Readers see the old file or the new one whole; a failure leaves the old file and no temporary file.
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace AtomicFile {

struct Options {
    // The temporary file is "<tempPrefix><UPPER-CASE UUID>.tmp" beside the target.
    QString tempPrefix = QStringLiteral(".wendraloft-");
    mode_t mode = 0600;
    // The heartbeat gives its mode only in the create; helper files also get an fchmod to the exact mode.
    bool fchmodAfterCreate = true;
};

// Throws RuntimeError::posix with the failing call's errno (EIO for a write of zero bytes).
void write(const QString &path, const QByteArray &bytes, const Options &options = {});
// The same with the bytes of the regular file at `sourcePath`, streamed, never held whole in memory.
// A read error of the source is thrown as StreamedFile gives it.
void copy(const QString &path, const QString &sourcePath, const Options &options = {});

// Creates `path` and its missing parents, each new directory with `mode`; throws RuntimeError::posix.
void createDirectories(const QString &path, mode_t mode = 0700);

} // namespace AtomicFile
