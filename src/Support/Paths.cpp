#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Paths {

namespace {

// One field of the current user's password-database entry, or an empty string.
QString passwordField(char *passwd::*field)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size < 1024)
        size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    passwd entry{};
    passwd *result = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!result || !(result->*field))
        return {};
    return QString::fromLocal8Bit(result->*field);
}

} // namespace

QString userHomeDirectory()
{
    const QString home = passwordField(&passwd::pw_dir);
    if (home.isEmpty())
        return QStringLiteral("/");
    return standardized(home);
}

QString userLoginShell()
{
    return passwordField(&passwd::pw_shell);
}

QString standardized(const QString &path)
{
    // Only a relative path needs the working directory, which costs a system call to ask for.
    QString cleaned = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    // cleanPath keeps ".." above the root ("/../a"); the root is its own parent.
    while (cleaned.startsWith(u"/../"))
        cleaned.remove(0, 3);
    if (cleaned == u"/..")
        cleaned = QStringLiteral("/");
    if (cleaned.size() > 1 && cleaned.endsWith(u'/'))
        cleaned.chop(1);
    return cleaned;
}

QString resolvingSymlinks(const QString &path)
{
    // Walked by hand rather than with weakly_canonical: a link whose target does not exist yet
    // must still be followed, or a path through it would escape every check made on the result.
    QStringList pending = standardized(path).split(u'/', Qt::SkipEmptyParts);
    QString resolved;
    bool missing = false;
    int links = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == u".")
            continue;
        if (part == u"..") {
            resolved.truncate(qMax<qsizetype>(resolved.lastIndexOf(u'/'), 0));
            continue;
        }
        const QString candidate = resolved + u'/' + part;
        struct stat info {};
        if (missing || ::lstat(QFile::encodeName(candidate).constData(), &info) != 0) {
            missing = true;
            resolved = candidate;
            continue;
        }
        if (!S_ISLNK(info.st_mode)) {
            resolved = candidate;
            continue;
        }
        std::error_code error;
        const std::filesystem::path target =
            std::filesystem::read_symlink(std::filesystem::path(QFile::encodeName(candidate).toStdString()), error);
        if (error || ++links > 40)
            return standardized(path);
        const QString text = QFile::decodeName(QByteArray::fromStdString(target.string()));
        if (text.startsWith(u'/'))
            resolved.clear();
        pending = text.split(u'/', Qt::SkipEmptyParts) + pending;
    }
    return resolved.isEmpty() ? QStringLiteral("/") : resolved;
}

QString join(const QString &base, const QString &relative)
{
    return standardized(base + u'/' + relative);
}

QString directoryOf(const QString &path)
{
    return standardized(QFileInfo(standardized(path)).path());
}

} // namespace Paths
