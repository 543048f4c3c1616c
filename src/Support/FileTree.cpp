/*
 * Removes entries and lists folders through POSIX calls. remove unlinks anything that is not a
 * folder; a folder it opens and hands to emptyFolder, which recurses through open descriptors, and
 * then removes once empty. entries is rawEntries with the names decoded.
 */
#include "FileTree.h"

#include <QFile>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileTree {
namespace {

// Empties the folder open at `fd` (which it closes) entry by entry, descending only into real folders.
bool emptyFolder(int fd)
{
    // On success the stream takes over the descriptor, and closedir closes it; only a failed
    // fdopendir leaves it to be closed by hand.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // One failure does not end the loop: the remaining entries are still removed, and the result
    // stays false.
    bool ok = true;
    while (dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0)
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished since readdir is already gone, which is what the caller
            // wants.
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            // Opened relative to the parent's descriptor. If the folder was swapped for a link
            // after the check above, O_NOFOLLOW makes this fail instead of emptying the link's
            // target.
            const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !emptyFolder(child)) {
                ok = false;
                continue;
            }
            if (::unlinkat(::dirfd(dir), name, AT_REMOVEDIR) != 0 && errno != ENOENT)
                ok = false;
        } else if (::unlinkat(::dirfd(dir), name, 0) != 0 && errno != ENOENT) {
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

} // namespace

bool remove(const QString &path)
{
    const QByteArray local = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(local.constData(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(local.constData()) == 0 || errno == ENOENT;
    const int fd = ::open(local.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !emptyFolder(fd))
        return false;
    return ::rmdir(local.constData()) == 0 || errno == ENOENT;
}

std::optional<QList<QByteArray>> rawEntries(const QByteArray &folder)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return std::nullopt;
    QList<QByteArray> names;
    while (dirent *entry = ::readdir(dir)) {
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
            names.append(QByteArray(entry->d_name));
    }
    ::closedir(dir);
    return names;
}

std::optional<QStringList> entries(const QString &folder)
{
    const auto raw = rawEntries(QFile::encodeName(folder));
    if (!raw)
        return std::nullopt;
    QStringList names;
    names.reserve(raw->size());
    for (const QByteArray &name : *raw)
        names.append(QFile::decodeName(name));
    return names;
}

} // namespace FileTree
