/*
 * Derives folders, executables and the login shell from a captured environment and home directory.
 * The lookups read the stored environment rather than the live one, so a hand-built value steers
 * them; only the password database and the file checks reach outside it.
 */
#include "DesktopEnvironment.h"

#include "Support/Paths.h"

#include <QFileInfo>

namespace {

// The XDG rules ignore relative entries.
QStringList absoluteEntries(const QString &list)
{
    QStringList result;
    // Empty entries are skipped too, so "/a::b:/c" gives /a and /c.
    for (const QString &entry : list.split(u':', Qt::SkipEmptyParts)) {
        if (entry.startsWith(u'/'))
            result << entry;
    }
    return result;
}

} // namespace

DesktopEnvironment DesktopEnvironment::system()
{
    return {QProcessEnvironment::systemEnvironment(), Paths::userHomeDirectory()};
}

QStringList DesktopEnvironment::dataDirectories() const
{
    QStringList result;
    const QStringList home = absoluteEntries(environment.value(QStringLiteral("XDG_DATA_HOME")));
    // The user's folder comes first, ahead of the system ones, so callers can search in order of
    // precedence.
    result << (home.isEmpty() ? Paths::join(homeDirectory, QStringLiteral(".local/share")) : home.first());
    QStringList dirs = absoluteEntries(environment.value(QStringLiteral("XDG_DATA_DIRS")));
    // The defaults also apply when the variable is set but holds no absolute entry.
    if (dirs.isEmpty())
        dirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    result << dirs;
    return result;
}

QString DesktopEnvironment::configHome() const
{
    const QStringList home = absoluteEntries(environment.value(QStringLiteral("XDG_CONFIG_HOME")));
    return home.isEmpty() ? Paths::join(homeDirectory, QStringLiteral(".config")) : home.first();
}

QString DesktopEnvironment::findExecutable(const QString &name) const
{
    if (name.isEmpty() || name.contains(u'/'))
        return {};
    for (const QString &dir : absoluteEntries(environment.value(QStringLiteral("PATH")))) {
        const QFileInfo candidate(dir + u'/' + name);
        // A directory can carry the execute bit as well, hence both checks; the first match in
        // PATH order wins.
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.filePath();
    }
    return {};
}

QString DesktopEnvironment::loginShell() const
{
    QString shell = Paths::userLoginShell();
    if (shell.startsWith(u'/') && QFileInfo(shell).isExecutable())
        return shell;
    shell = environment.value(QStringLiteral("SHELL"));
    if (shell.startsWith(u'/') && QFileInfo(shell).isExecutable())
        return shell;
    return QStringLiteral("/bin/sh");
}
