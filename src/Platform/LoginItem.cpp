/*
 * Manages login startup through one desktop entry file, whose presence and contents are the whole
 * state. Registering writes the file, unregistering deletes it, and status() reads it afresh each
 * time, so changes made by other programs are seen.
 */
#include "LoginItem.h"

#include "Support/AtomicFile.h"
#include "Support/Paths.h"
#include "Support/RegularFile.h"
#include "Support/RuntimeError.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <unistd.h>

namespace {

// An entry of ours is a few lines; anything larger is not ours and reads as no entry.
constexpr qint64 entryLimit = 64 * 1024;

} // namespace

AutostartLoginItem::AutostartLoginItem(DesktopEnvironment environment, QString executable)
    : m_environment(std::move(environment)), m_executable(std::move(executable))
{
    if (m_executable.isEmpty())
        m_executable = QCoreApplication::applicationFilePath();
}

QString AutostartLoginItem::entryPath() const
{
    return Paths::join(m_environment.configHome(), QStringLiteral("autostart/WendraloftMenu.desktop"));
}

// Applies three layers in the reverse of the order in which a reader undoes them. For a$b 50% the
// quoting gives "a\$b 50%", doubling the percent gives "a\$b 50%%", and the string escape gives
// "a\\$b 50%%". A backslash in the argument ends up as four.
QString AutostartLoginItem::quotedExecArgument(const QString &argument)
{
    QString quoted;
    quoted.reserve(argument.size() + 2);
    quoted += u'"';
    for (const QChar c : argument) {
        // These four stay special inside double quotes.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    // A single percent sign would start a field code in an Exec value.
    quoted.replace(u'%', QStringLiteral("%%"));

    // The string-value escapes are undone first when the entry is read, so they go on last.
    QString value;
    value.reserve(quoted.size());
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case '\\': value += QStringLiteral("\\\\"); break;
        case '\n': value += QStringLiteral("\\n"); break;
        case '\t': value += QStringLiteral("\\t"); break;
        case '\r': value += QStringLiteral("\\r"); break;
        default: value += c;
        }
    }
    return value;
}

QByteArray AutostartLoginItem::entryContents() const
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=WendraloftMenu\n");
    text += QStringLiteral("Exec=") + quotedExecArgument(m_executable) + u'\n';
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

LoginItem::Status AutostartLoginItem::status()
{
    // The limit bounds how much of a file written by others is read.
    const std::optional<QByteArray> read = RegularFile::read(entryPath(), entryLimit);
    if (!read)
        return Status::notRegistered;
    const QByteArray &bytes = *read;
    // A session manager's "off" switch writes Hidden=true into the entry.
    for (const QByteArray &line : bytes.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype equals = trimmed.indexOf('=');
        // Spaces around key and value are ignored, so "Hidden = true" counts; a line with no
        // equals sign or no key is passed over.
        if (equals > 0 && trimmed.left(equals).trimmed() == "Hidden" && trimmed.mid(equals + 1).trimmed() == "true")
            return Status::notRegistered;
    }
    return Status::enabled;
}

void AutostartLoginItem::registerItem()
{
    const QString path = entryPath();
    // The autostart folder may not exist yet in a new account.
    AtomicFile::createDirectories(Paths::directoryOf(path));
    AtomicFile::Options options;
    options.mode = 0644;
    // The new contents have no Hidden line, so registering also turns a switched-off entry on
    // again.
    AtomicFile::write(path, entryContents(), options);
}

void AutostartLoginItem::unregisterItem()
{
    const QByteArray path = QFile::encodeName(entryPath());
    // An entry that is already gone counts as success, so unregistering twice does no harm.
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        throw RuntimeError::posix(errno);
}
