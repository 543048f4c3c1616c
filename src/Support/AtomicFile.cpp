#include "AtomicFile.h"

#include "Paths.h"
#include "RuntimeError.h"
#include "StreamedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <cerrno>
#include <functional>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

namespace AtomicFile {

namespace {

// The temporary file and its descriptor, with one owner: closed exactly once and, unless it was
// renamed into place, removed. A second close could hit a descriptor that another thread has
// opened under the same number in between.
class Temporary {
public:
    Temporary(QByteArray path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;
    ~Temporary()
    {
        closeOnce();
        if (!m_renamed)
            ::unlink(m_path.constData());
    }

    int fd() const { return m_fd; }
    const QByteArray &path() const { return m_path; }
    void renamed() { m_renamed = true; }
    void closeOnce()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    QByteArray m_path;
    int m_fd;
    bool m_renamed = false;
};

// Writes everything `fill` hands over into the temporary file, then syncs and renames it. An error
// from `fill` (a RuntimeError) removes the temporary file and is passed on.
void writeWith(const QString &path, const Options &options,
               const std::function<void(const std::function<void(const char *, qsizetype)> &)> &fill)
{
    const QString target = Paths::standardized(path);
    const QString directory = QFileInfo(target).path();
    const QString tempName = options.tempPrefix
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp");
    const QByteArray tempPath = (directory + u'/' + tempName).toLocal8Bit();
    const QByteArray targetPath = target.toLocal8Bit();

    // Owner-only while it fills, whatever the final mode: nobody else reads a half-written file.
    const int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw RuntimeError::posix(errno);
    Temporary temporary(tempPath, fd);

    const auto writeAll = [&](const char *bytes, qsizetype size) {
        if (!StreamedFile::writeAll(temporary.fd(), bytes, size))
            throw RuntimeError::posix(errno);
    };
    fill(writeAll);
    if (options.fchmodAfterCreate && ::fchmod(temporary.fd(), options.mode) != 0)
        throw RuntimeError::posix(errno);
    if (options.sync && ::fsync(temporary.fd()) != 0)
        throw RuntimeError::posix(errno);
    if (::rename(temporary.path().constData(), targetPath.constData()) != 0)
        throw RuntimeError::posix(errno);
    temporary.renamed();
    temporary.closeOnce();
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

void removeStaleTemporaries(const QString &directory, const QString &tempPrefix, qint64 olderThanSeconds)
{
    static const QRegularExpression uuidTail(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.tmp$"));
    const QString folder = Paths::standardized(directory);
    const QStringList names =
        QDir(folder).entryList({tempPrefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    const qint64 now = ::time(nullptr);
    for (const QString &name : names) {
        if (!uuidTail.match(name.mid(tempPrefix.size())).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(folder + u'/' + name);
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (now - qint64(info.st_mtim.tv_sec) > olderThanSeconds)
            ::unlink(path.constData());
    }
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
