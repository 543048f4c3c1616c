/*
 * Writes new content to a uniquely named temporary file and renames it over the target once
 * everything is synced. Both write and copy go through writeWith, which owns the descriptor and
 * the temporary file and lends its caller a function that writes bytes. createDirectories stands
 * apart and has to run first when the target's folder may be missing, because the temporary file
 * is created in that folder.
 */
#include "AtomicFile.h"

#include "Paths.h"
#include "RuntimeError.h"
#include "StreamedFile.h"

#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

namespace {

// Takes the error as a value because close and unlink may overwrite errno before it is thrown.
[[noreturn]] void failAndClean(int fd, const QByteArray &tempPath, int error)
{
    ::close(fd);
    ::unlink(tempPath.constData());
    throw RuntimeError::posix(error);
}

// Writes everything `fill` hands over into the temporary file, then syncs and renames it. An error
// from `fill` (a RuntimeError) removes the temporary file and is passed on.
void writeWith(const QString &path, const Options &options,
               const std::function<void(const std::function<void(const char *, qsizetype)> &)> &fill)
{
    const QString target = Paths::standardized(path);
    const QString directory = QFileInfo(target).path();
    const QString tempName = options.tempPrefix
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp");
    // The temporary file shares the target's directory because rename cannot cross file systems.
    const QByteArray tempPath = (directory + u'/' + tempName).toLocal8Bit();
    const QByteArray targetPath = target.toLocal8Bit();

    // O_EXCL refuses a name that already exists, even as a symbolic link, so the bytes go only
    // into a file created here.
    const int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
    if (fd < 0)
        throw RuntimeError::posix(errno);

    // The umask narrows the mode given to open: 0666 under umask 022 becomes 0644. fchmod is not
    // subject to it.
    if (options.fchmodAfterCreate && ::fchmod(fd, options.mode) != 0)
        failAndClean(fd, tempPath, errno);

    // write may take fewer bytes than offered, so the loop goes on from the first unwritten byte.
    const auto writeAll = [&](const char *bytes, qsizetype size) {
        qsizetype written = 0;
        while (written < size) {
            const ssize_t n = ::write(fd, bytes + written, static_cast<size_t>(size - written));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                failAndClean(fd, tempPath, errno);
            }
            // Without this a write that makes no progress would loop forever.
            if (n == 0)
                failAndClean(fd, tempPath, EIO);
            written += n;
        }
    };
    try {
        fill(writeAll);
    } catch (const RuntimeError &) {
        ::close(fd);
        ::unlink(tempPath.constData());
        throw;
    }
    // Synced before the rename, so that the target's name does not come to stand for data that has
    // not reached the disk.
    if (::fsync(fd) != 0)
        failAndClean(fd, tempPath, errno);
    if (::rename(tempPath.constData(), targetPath.constData()) != 0)
        failAndClean(fd, tempPath, errno);
    ::close(fd);
    ::unlink(tempPath.constData());
}

} // namespace

void write(const QString &path, const QByteArray &bytes, const Options &options)
{
    writeWith(path, options, [&](const auto &writeAll) { writeAll(bytes.constData(), bytes.size()); });
}

void copy(const QString &path, const QString &sourcePath, const Options &options)
{
    writeWith(path, options, [&](const auto &writeAll) { StreamedFile::forEachChunk(sourcePath, writeAll); });
}

void createDirectories(const QString &path, mode_t mode)
{
    const QString target = Paths::standardized(path);
    const QStringList parts = target.split(u'/', Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        current += u'/' + part;
        const QByteArray local = current.toLocal8Bit();
        struct stat info {};
        // stat follows links, so a symbolic link to a directory counts as one. Directories that
        // already exist keep their mode.
        if (::stat(local.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                throw RuntimeError::posix(ENOTDIR);
            continue;
        }
        if (::mkdir(local.constData(), mode) != 0) {
            // Another process may have made it in between; then it is theirs and keeps its mode.
            if (errno == EEXIST && ::stat(local.constData(), &info) == 0 && S_ISDIR(info.st_mode))
                continue;
            throw RuntimeError::posix(errno);
        }
        // mkdir applies the umask; the directories we create get the exact mode.
        if (::chmod(local.constData(), mode) != 0)
            throw RuntimeError::posix(errno);
    }
}

} // namespace AtomicFile
