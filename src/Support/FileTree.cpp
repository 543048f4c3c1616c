/*
 * Walks a folder tree through descriptors, either deleting its entries or adding up their disk
 * use. remove and usage settle a plain file or link themselves and give a folder to Walker, which
 * goes depth first with one descriptor for the folder it stands in and an explicit stack of
 * levels. Its scan handles the files and notes the folders, enter goes down and climb goes up. A
 * refused entry clears m_ok and the walk goes on, while a lost way back ends it.
 */
#include "FileTree.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileTree {
namespace {

enum class Walk { remove, measure };

// Device and inode together identify an entry whatever its path, so comparing them before and
// after an open shows whether something else was put there in between.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity &) const = default;
};

Identity identityOf(const struct stat &info) { return {info.st_dev, info.st_ino}; }

// One folder on the way down: its name in its parent, what it is, and its folders still to visit.
struct Level {
    QByteArray name;
    Identity identity;
    QList<QByteArray> folders;
};

// A 100-byte file in 8 blocks counts 4096 bytes, and a sparse one of 1000000 bytes with no blocks
// counts 1000000. A folder counts its blocks alone.
qint64 footprint(const struct stat &info)
{
    return std::max<qint64>(S_ISDIR(info.st_mode) ? 0 : qint64(info.st_size), qint64(info.st_blocks) * 512);
}

// A folder about to be emptied gets owner read, write and search, so that neither its listing nor
// its removals are refused (a removed folder's mode no longer matters).
void makeWorkable(int parent, const char *name, const struct stat &info)
{
    // A mode of 0500 lacks write and becomes 0700, while 0755 is left as it is.
    if ((info.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmodat(parent, name, S_IRWXU, AT_SYMLINK_NOFOLLOW);
}

class Walker {
public:
    explicit Walker(Walk walk) : m_walk(walk) {}

    // Walks everything below the folder at `root` (which is not removed itself).
    bool run(const QByteArray &root)
    {
        struct stat seen {};
        if (::lstat(root.constData(), &seen) != 0 || !S_ISDIR(seen.st_mode))
            return false;
        if (m_walk == Walk::remove)
            makeWorkable(AT_FDCWD, root.constData(), seen);
        m_fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || identityOf(info) != identityOf(seen))
            return false;
        m_total.bytes += footprint(info);
        QList<Level> path{Level{QByteArray(), identityOf(info), {}}};
        scan(path.last().folders);
        // At the start of each round m_fd is the folder of path.last(); scan, leaf and the
        // removals work relative to it, so stack and descriptor must move together.
        while (true) {
            Level &here = path.last();
            if (!here.folders.isEmpty()) {
                // Taken out by value before the append below, which may reallocate the list and
                // leave `here` dangling.
                const QByteArray name = here.folders.takeLast();
                if (auto identity = enter(name)) {
                    path.append(Level{name, *identity, {}});
                    scan(path.last().folders);
                }
                continue;
            }
            if (path.size() == 1)
                break;
            // A folder is removed by name through its parent, so the climb comes first: for a/b, b
            // is emptied, m_fd moves up to a, and b is removed from there.
            const Level done = path.takeLast();
            if (!climb(path.last().identity))
                return false;
            if (m_walk == Walk::remove && ::unlinkat(m_fd, done.name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                m_ok = false;
        }
        return m_ok;
    }

    ~Walker()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    Usage total() const { return m_total; }

private:
    // Lists the current folder once: other entries are removed or measured at once, folders kept
    // for later, so no listing stays open while the walk goes deeper.
    void scan(QList<QByteArray> &folders)
    {
        // The listing needs a descriptor of its own, since fdopendir takes it over and closedir
        // closes it; m_fd stays open for the calls by name.
        const int listing = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (!dir) {
            if (listing >= 0)
                ::close(listing);
            m_ok = false;
            return;
        }
        while (dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0)
                continue;
            struct stat info {};
            if (::fstatat(m_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                // A vanished entry is no failure; another error sticks, as m_ok never returns to
                // true.
                m_ok = m_ok && errno == ENOENT;
                continue;
            }
            if (S_ISDIR(info.st_mode))
                folders.append(QByteArray(name));
            else
                leaf(name, info);
        }
        ::closedir(dir);
    }

    void leaf(const char *name, const struct stat &info)
    {
        if (m_walk == Walk::measure) {
            m_total.bytes += footprint(info);
            m_total.largestFile = std::max<qint64>(m_total.largestFile, info.st_size);
        } else if (::unlinkat(m_fd, name, 0) != 0 && errno != ENOENT)
            m_ok = false;
    }

    // Steps into the folder `name` of the current one; none when it cannot be entered.
    std::optional<Identity> enter(const QByteArray &name)
    {
        // Looked at again because the entry may have changed since the listing: a file or link now
        // in its place is handled as a leaf.
        struct stat info {};
        if (::fstatat(m_fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            m_ok = m_ok && errno == ENOENT;
            return std::nullopt;
        }
        if (!S_ISDIR(info.st_mode)) {
            leaf(name.constData(), info);
            return std::nullopt;
        }
        if (m_walk == Walk::remove)
            makeWorkable(m_fd, name.constData(), info);
        const int child = ::openat(m_fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened {};
        // On failure m_fd is still the parent, so the walk can go on with the next folder.
        if (child < 0 || ::fstat(child, &opened) != 0 || identityOf(opened) != identityOf(info)) {
            if (child >= 0)
                ::close(child);
            m_ok = false;
            return std::nullopt;
        }
        m_total.bytes += footprint(opened);
        ::close(m_fd);
        m_fd = child;
        return identityOf(opened);
    }

    // Back to the parent, which must still be the folder the walk came down from.
    bool climb(const Identity &parent)
    {
        const int up = ::openat(m_fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(m_fd);
        // If the open failed this is -1, so the destructor does not close the old descriptor a
        // second time.
        m_fd = up;
        struct stat info {};
        return m_fd >= 0 && ::fstat(m_fd, &info) == 0 && identityOf(info) == parent;
    }

    Walk m_walk;
    int m_fd = -1;
    bool m_ok = true;
    Usage m_total;
};

} // namespace

bool remove(const QString &path)
{
    const QByteArray local = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(local.constData(), &info) != 0)
        return errno == ENOENT;
    // lstat does not follow links, so a link to a folder ends up here and only the link is
    // removed.
    if (!S_ISDIR(info.st_mode))
        return ::unlink(local.constData()) == 0 || errno == ENOENT;
    Walker walker(Walk::remove);
    // After a failed walk the top folder itself is left in place.
    if (!walker.run(local))
        return false;
    return ::rmdir(local.constData()) == 0 || errno == ENOENT;
}

std::optional<Usage> usage(const QString &path)
{
    const QByteArray local = QFile::encodeName(path);
    struct stat info {};
    // Unlike in remove, a path that does not exist counts as a failure here.
    if (::lstat(local.constData(), &info) != 0)
        return std::nullopt;
    if (!S_ISDIR(info.st_mode))
        return Usage{footprint(info), qint64(info.st_size)};
    Walker walker(Walk::measure);
    if (!walker.run(local))
        return std::nullopt;
    return walker.total();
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

// A name that does not decode cleanly may not lead back to the same entry when encoded again;
// rawEntries keeps its bytes.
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
