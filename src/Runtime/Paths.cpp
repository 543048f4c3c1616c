/*
 * Turns paths into one absolute, cleaned form without a trailing slash, which the other functions
 * all return through `standardized`. Only `resolvingSymlinks` follows links; the rest work on the
 * text, except for the home lookup in the user database.
 */
#include "Paths.h"

#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace Paths {

QString userHomeDirectory()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, hence the fallback size.
    if (size < 1024)
        size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    passwd entry{};
    passwd *result = nullptr;
    // ERANGE means the buffer was too small, so it doubles: 16384, then 32768. Other failures end
    // the loop with no result and lead to "/".
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!result || !result->pw_dir)
        return QStringLiteral("/");
    return standardized(QString::fromLocal8Bit(result->pw_dir));
}

QString standardized(const QString &path)
{
    QString cleaned = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    if (cleaned.size() > 1 && cleaned.endsWith(u'/'))
        cleaned.chop(1);
    return cleaned;
}

QString resolvingSymlinks(const QString &path)
{
    std::error_code error;
    // Accepts a path whose last parts do not exist yet, which plain canonical would reject.
    const std::filesystem::path resolved =
        std::filesystem::weakly_canonical(std::filesystem::path(standardized(path).toStdString()), error);
    if (error)
        return standardized(path);
    return standardized(QString::fromStdString(resolved.string()));
}

QString join(const QString &base, const QString &relative)
{
    // ".." is resolved after joining, so "/a" and "../b" give "/b", outside the base.
    return standardized(base + u'/' + relative);
}

QString directoryOf(const QString &path)
{
    return standardized(QFileInfo(standardized(path)).path());
}

} // namespace Paths
