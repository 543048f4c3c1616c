/*
 * Both readers go through readBounded, which opens first and takes type and size from the open
 * descriptor, so the file judged is the file read. Its buffer grows toward the limit, and the
 * public readers turn an allocation failure into an empty result. The remaining functions ask by
 * path and describe it only at the moment of the call.
 */
#include "RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {
namespace {

// The change time is kept beside the modification time because a program can set the latter back,
// while the kernel stamps the former itself.
Identity identityOf(const struct stat &info)
{
    return Identity{info.st_dev,          info.st_ino,          qint64(info.st_size),
                    qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec),
                    qint64(info.st_ctim.tv_sec), qint64(info.st_ctim.tv_nsec)};
}

struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Files the kernel makes up (/proc and the like) say size 0 and still have bytes.
constexpr qint64 firstChunk = 4096;

std::optional<QByteArray> readBounded(const QString &path, qint64 limit, Identity *identity, bool followLinks,
                                      Failure *failure)
{
    // Set first so that an early return reports unreadable unless a size check overwrites it.
    // Success leaves it there too, so look at the returned optional before the failure.
    if (failure)
        *failure = Failure::unreadable;
    const QByteArray encoded = QFile::encodeName(path);
    // O_NOFOLLOW covers just the last component; links among the parent directories are still
    // followed.
    Descriptor file{::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW))};
    if (file.fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    if (qint64(info.st_size) > limit) {
        if (failure)
            *failure = Failure::tooLarge;
        return std::nullopt;
    }

    // One byte past the limit tells a file that grew since the fstat from one that fits.
    const qint64 ceiling = limit + 1;
    // With limit 10000 and size 5000 this is 5001, and the spare byte lets the closing read return
    // 0 without growing the buffer. With size 0 it starts at 4096 and can grow to 8192, then
    // 10001.
    qint64 capacity = std::min(ceiling, std::max<qint64>(qint64(info.st_size) + 1, firstChunk));
    QByteArray bytes(capacity, Qt::Uninitialized);
    qint64 filled = 0;
    for (;;) {
        if (filled == capacity) {
            // A full buffer at the ceiling holds limit + 1 bytes, which the check after the loop
            // rejects.
            if (capacity == ceiling)
                break;
            capacity = std::min(ceiling, capacity * 2);
            bytes.resize(capacity);
        }
        const ssize_t got = ::read(file.fd, bytes.data() + filled, size_t(capacity - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > limit) {
        if (failure)
            *failure = Failure::tooLarge;
        return std::nullopt;
    }
    bytes.truncate(filled);
    if (identity)
        *identity = identityOf(info);
    return bytes;
}

} // namespace

std::optional<QByteArray> read(const QString &path, qint64 limit, Identity *identity)
{
    if (limit < 0)
        return std::nullopt;
    try {
        return readBounded(path, limit, identity, true, nullptr);
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}

std::optional<QByteArray> readChecked(const QString &path, qint64 limit, bool followLinks, Failure *failure)
{
    if (failure)
        *failure = Failure::unreadable;
    if (limit < 0)
        return std::nullopt;
    try {
        return readBounded(path, limit, nullptr, followLinks, failure);
    } catch (const std::bad_alloc &) {
        if (failure)
            *failure = Failure::unreadable;
        return std::nullopt;
    }
}

std::optional<Identity> identity(const QString &path, bool *missing)
{
    return identity(QFile::encodeName(path), missing);
}

std::optional<Identity> identity(const QByteArray &encoded, bool *missing)
{
    struct stat info {};
    const bool found = ::stat(encoded.constData(), &info) == 0;
    // A dangling link counts as missing too, since stat follows it; a directory we may not search
    // does not.
    if (missing)
        *missing = !found && (errno == ENOENT || errno == ENOTDIR);
    if (!found)
        return std::nullopt;
    return identityOf(info);
}

bool isExecutable(const QString &path)
{
    const QByteArray local = QFile::encodeName(path);
    struct stat info {};
    return ::stat(local.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(local.constData(), X_OK) == 0;
}

bool isReadable(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), R_OK) == 0;
}

} // namespace RegularFile
