/*
 * Reads run through one loop that lends a callback the same buffer again and again, and readAll is
 * that loop with an appending callback. Read failures leave as exceptions, while writeAll answers
 * with false and errno. The file stays open until the last chunk is handled.
 */
#include "StreamedFile.h"

#include "RuntimeError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StreamedFile {
namespace {

struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

void forEachChunk(const QString &path, const std::function<void(const char *, qsizetype)> &take)
{
    const QByteArray encoded = path.toLocal8Bit();
    Descriptor file{::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0)
        throw RuntimeError::posix(errno);
    struct stat info {};
    // errno is copied into the exception before unwinding runs close, which could change it.
    if (::fstat(file.fd, &info) != 0)
        throw RuntimeError::posix(errno);
    if (S_ISDIR(info.st_mode))
        throw RuntimeError::posix(EISDIR);
    if (!S_ISREG(info.st_mode))
        throw RuntimeError::script(QStringLiteral("Not a regular file: ") + path);

    QByteArray buffer(chunkSize, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer.data(), size_t(chunkSize));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw RuntimeError::posix(errno);
        }
        if (got == 0)
            break;
        // The bytes are valid during this call only, as the next read overwrites them; an empty
        // file makes no call.
        take(buffer.constData(), qsizetype(got));
    }
}

QByteArray readAll(const QString &path)
{
    QByteArray bytes;
    forEachChunk(path, [&](const char *data, qsizetype size) { bytes.append(data, size); });
    return bytes;
}

bool writeAll(int fd, const char *bytes, qsizetype size)
{
    qsizetype written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, bytes + written, size_t(size - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            // A write that returns 0 sets no errno, so one is given here; retrying instead could
            // loop forever.
            errno = EIO;
            return false;
        }
        written += n;
    }
    return true;
}

} // namespace StreamedFile
