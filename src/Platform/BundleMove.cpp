/*
 * Moves bundle folders by rename where possible and by copying where the two places lie on
 * different file systems. The copy is built under a temporary name beside the destination, renamed
 * into place, and followed by removal of the source. Inner steps either return an errno, so the
 * caller can choose another way, or throw it as a RuntimeError.
 */
#include "Platform/BundleMove.h"

#include "Support/AtomicFile.h"
#include "Support/FileTree.h"
#include "Support/Paths.h"
#include "Support/RuntimeError.h"

#include <QFile>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BundleMove {

namespace {

[[noreturn]] void fail(int error) { throw RuntimeError::posix(error); }

int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    // The kernel tests the destination and renames in one step. The error is returned, not thrown,
    // because move() must recognise EXDEV.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    // A file system without the flag: the destination is checked, then a plain rename.
    struct stat info {};
    if (::lstat(to.constData(), &info) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// A regular file copied with its mode, streamed and synced before it is named.
void copyFile(const QByteArray &from, const QByteArray &to, mode_t mode)
{
    AtomicFile::Options options;
    options.mode = mode;
    AtomicFile::copy(QFile::decodeName(to), QFile::decodeName(from), options);
}

// The tree at `from` recreated at `to`: folders, regular files and links; anything else fails.
void copyTree(const QByteArray &from, const QByteArray &to)
{
    struct stat info {};
    if (::lstat(from.constData(), &info) != 0)
        fail(errno);
    const mode_t mode = info.st_mode & 07777;
    if (S_ISLNK(info.st_mode)) {
        // readlink() adds no terminating zero; truncate() to the returned length gives a proper C
        // string for symlink().
        QByteArray target(info.st_size + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(from.constData(), target.data(), size_t(target.size()));
        if (length < 0)
            fail(errno);
        target.truncate(length);
        if (::symlink(target.constData(), to.constData()) != 0)
            fail(errno);
    } else if (S_ISREG(info.st_mode)) {
        copyFile(from, to, mode);
    } else if (S_ISDIR(info.st_mode)) {
        // The folder starts with owner access so that its children can be created. Its real mode
        // follows at the end, since 0555 set now would block them.
        if (::mkdir(to.constData(), 0700) != 0)
            fail(errno);
        const auto names = FileTree::rawEntries(from);
        if (!names)
            fail(errno);
        for (const QByteArray &name : *names)
            copyTree(from + '/' + name, to + '/' + name);
        if (::chmod(to.constData(), mode) != 0)
            fail(errno);
    } else {
        // FIFOs, sockets and devices end up here.
        fail(EINVAL);
    }
}

} // namespace

int exchange(const QString &first, const QString &second)
{
    const QByteArray a = QFile::encodeName(first);
    const QByteArray b = QFile::encodeName(second);
    // Both entries must exist; otherwise the result is ENOENT.
    return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

void move(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    const int error = renameNoReplace(source, target);
    if (error == 0)
        return;
    if (error != EXDEV)
        fail(error);
    struct stat info {};
    // Checked before the long copy starts; the final rename tests the destination again.
    if (::lstat(target.constData(), &info) == 0)
        fail(EEXIST);
    // A sibling shares the destination's folder, so the final rename does not normally cross file
    // systems.
    const QString temporary = Paths::join(Paths::directoryOf(to),
                                          QStringLiteral(".wendraloft-move-")
                                              + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    try {
        copyTree(source, QFile::encodeName(temporary));
        const int placed = renameNoReplace(QFile::encodeName(temporary), target);
        if (placed != 0)
            fail(placed);
    } catch (const RuntimeError &) {
        // Removes a partial copy, also when another entry took the destination meanwhile.
        FileTree::remove(temporary);
        throw;
    }
    // The copy is in place; a source that cannot be removed leaves two whole copies, never none.
    FileTree::remove(from);
}

} // namespace BundleMove
