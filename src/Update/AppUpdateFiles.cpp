/*
 * Keeps the self-update's files in one directory. Paths are built from `directory` on each call
 * and nothing is cached, so the methods answer from the disk as it stands. Writing the state goes
 * through prepare(), which creates the directory, while clean() and confirm() act only where it
 * already stands. Two marker names are shared with the watchdog script in AppUpdatePolicy.cpp:
 * confirm() writes the one the script waits for, and takeRolledBack() reads the one it leaves, so
 * a name must change in both places.
 */
#include "Update/AppUpdateFiles.h"

#include "Support/AtomicFile.h"
#include "Support/FileDigest.h"
#include "Support/FileTree.h"
#include "Support/Paths.h"
#include "Support/RegularFile.h"
#include "Support/RuntimeError.h"
#include "Support/StrictInteger.h"

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 stateLimit = 1 << 20;
constexpr qint64 markerLimit = 4096;
} // namespace

QString AppUpdateFiles::zipURL(qint64 build) const
{
    return Paths::join(directory, QStringLiteral("Wendraloft-%1.zip").arg(build));
}

QString AppUpdateFiles::stateURL() const
{
    return Paths::join(directory, QStringLiteral("state.json"));
}

bool AppUpdateFiles::standsAsFolder() const
{
    struct stat info {};
    // lstat describes a link itself, so a link to a folder is not S_ISDIR and the answer is false.
    return ::lstat(QFile::encodeName(directory).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

void AppUpdateFiles::prepare() const
{
    struct stat info {};
    // A missing directory makes lstat fail and passes on to be created below.
    if (::lstat(QFile::encodeName(directory).constData(), &info) == 0 && S_ISLNK(info.st_mode))
        throw RuntimeError::posix(ELOOP);
    AtomicFile::createDirectories(directory, 0700);
}

void AppUpdateFiles::write(const AppUpdateState &state) const
{
    prepare();
    AtomicFile::Options options;
    options.mode = 0600;
    AtomicFile::write(stateURL(), state.encode(), options);
}

AppUpdateState AppUpdateFiles::readState() const
{
    const auto bytes = RegularFile::read(stateURL(), stateLimit);
    return bytes ? AppUpdateState::decode(*bytes) : AppUpdateState{};
}

std::optional<qint64> AppUpdateFiles::takeRolledBack() const
{
    const QString marker = Paths::join(directory, QStringLiteral("rolled-back"));
    struct stat info {};
    if (::lstat(QFile::encodeName(marker).constData(), &info) != 0 || S_ISDIR(info.st_mode))
        return std::nullopt;
    const auto bytes = RegularFile::read(marker, markerLimit);
    // Removed once the bytes are in memory and before they are judged, so the early returns below
    // leave no marker behind.
    FileTree::remove(marker);
    if (!bytes)
        return std::nullopt;
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decoder(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    // The script ends the number with a line feed, which trimmed() takes off before the strict
    // parse: "42\n" is read as "42".
    return StrictInteger::parse(text.trimmed());
}

void AppUpdateFiles::clean(std::optional<qint64> keeping) const
{
    if (!standsAsFolder())
        return;
    const auto names = FileTree::entries(directory);
    if (!names)
        return;
    // Keeping 42 spares Wendraloft-42.zip and staged-42, but not failed-42.app; with no build to
    // keep, the list stays empty and everything with the three prefixes goes. state.json and the
    // markers match no prefix.
    QStringList kept;
    if (keeping)
        kept = {QStringLiteral("Wendraloft-%1.zip").arg(*keeping), QStringLiteral("staged-%1").arg(*keeping)};
    for (const QString &name : *names) {
        const bool ours = name.startsWith(u"Wendraloft-") || name.startsWith(u"staged-") || name.startsWith(u"failed-");
        if (ours && !kept.contains(name))
            FileTree::remove(Paths::join(directory, name));
    }
}

void AppUpdateFiles::confirm(qint64 build) const
{
    if (!standsAsFolder())
        return;
    const QString marker = Paths::join(directory, QStringLiteral("confirmed-%1").arg(build));
    // O_CREAT with O_TRUNC also accepts a marker left from before; the script only tests that the
    // file exists.
    const int fd = ::open(QFile::encodeName(marker).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

QString AppUpdateFiles::sha256(const QString &path)
{
    return FileDigest::sha256Hex(path);
}

std::optional<QString> AppUpdateFiles::singleApp(const QString &folder)
{
    auto names = FileTree::entries(folder);
    if (!names)
        return std::nullopt;
    names->removeAll(QStringLiteral("__MACOSX"));
    // The whole list is compared, so an empty folder or one stray file beside the bundle gives
    // none.
    if (*names != QStringList{QStringLiteral("Wendraloft.app")})
        return std::nullopt;
    const QString app = Paths::join(folder, names->first());
    struct stat info {};
    if (::lstat(QFile::encodeName(app).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return app;
}
