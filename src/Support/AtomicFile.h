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
    // The final mode, set by fchmod before the rename; the temporary file is created 0600.
    mode_t mode = 0600;
    // Without it the file keeps the 0600 of the create, less the file-creation mask (the heartbeat).
    bool fchmodAfterCreate = true;
    // Without it the new file is renamed into place unsynced: still whole or absent to readers, for
    // files no one needs after a crash (pictures in the runtime folder, made again at each start).
    bool sync = true;
};

// Throws RuntimeError::posix with the failing call's errno (EIO for a write of zero bytes).
void write(const QString &path, const QByteArray &bytes, const Options &options = {});
// The same with the bytes of the regular file at `sourcePath`, streamed, never held whole in memory.
// A read error of the source is thrown as StreamedFile gives it.
void copy(const QString &path, const QString &sourcePath, const Options &options = {});

// Removes what writes cut short left in `directory`: files named like this writer's temporary files
// with `tempPrefix`, regular files only, last modified more than `olderThanSeconds` ago. A younger one
// may belong to a write under way in another process. Errors are ignored.
void removeStaleTemporaries(const QString &directory, const QString &tempPrefix, qint64 olderThanSeconds);

// Creates `path` and its missing parents, each new directory with `mode`; throws RuntimeError::posix.
void createDirectories(const QString &path, mode_t mode = 0700);

} // namespace AtomicFile
