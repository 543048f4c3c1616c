/*
 * Opens links and starts applications by running xdg-open, xdg-mime and gio as child processes,
 * each given the stored environment. Lookups by id or by name walk the desktop entries in folder
 * precedence and parse only candidates. The handler query joins both halves: xdg-mime prints an
 * id, which then goes through the same lookup by id. When a child cannot be started, openURL and
 * applicationForURL turn the error into a queued callback, while openApplication and
 * launchApplication let it reach the caller.
 */
#include "Workspace.h"

#include "ChildProcess.h"
#include "Support/GraphemeText.h"
#include "Support/RegularFile.h"
#include "Support/RuntimeError.h"
#include "Support/TextFormat.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <memory>

namespace {

constexpr qsizetype desktopEntryLimit = 256 * 1024;

// The keys of the [Desktop Entry] group that matter here.
struct DesktopEntry {
    QString type;
    QString name;
    bool hidden = false;
};

// Through the bounded reader: an entry is anyone's file, and a link to a FIFO or a device there
// must not hold the main thread.
std::optional<DesktopEntry> readDesktopEntry(const QString &path)
{
    const std::optional<QByteArray> bytes = RegularFile::read(path, desktopEntryLimit);
    if (!bytes)
        return std::nullopt;
    DesktopEntry entry;
    bool inMainGroup = false;
    // Tells a file without the main group, which gives none, from one that has the group but lacks
    // keys, which gives an entry with empty fields.
    bool sawMainGroup = false;
    for (const QByteArray &rawLine : bytes->split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Any other group header switches reading off again, so a Name= inside a later action
            // group cannot overwrite the application's own name.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // Skips lines without "=" and lines with nothing before it. Only the first "=" splits, so
        // "Name=a=b" gives the value "a=b".
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // Keys are compared whole, so a translated "Name[de]" is ignored and only the plain name
        // counts. When a key is repeated, the last value wins.
        if (key == QLatin1String("Type"))
            entry.type = value;
        else if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QLatin1String("Hidden"))
            entry.hidden = value == QLatin1String("true");
    }
    if (!sawMainGroup)
        return std::nullopt;
    return entry;
}

// Queues the work on the application object's event loop, so a callback never runs inside the call
// that was given it.
void later(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// A desktop-file id names one file below an "applications" folder, never a path.
bool validDesktopId(const QString &id)
{
    // ".desktop" alone has 8 characters, so a longer id has something before the suffix.
    return id.endsWith(QLatin1String(".desktop")) && id.size() > 8 && !id.contains(u'/') && !id.startsWith(u'.')
        && !id.contains(u'\0');
}

// Every desktop entry of the data folders once, by id, in the order in which the folders take
// precedence: an id met before hides those of later folders. Stops when `visit` returns true.
void forEachEntry(const QStringList &dataDirectories,
                  const std::function<bool(const QString &id, const QString &path)> &visit)
{
    QSet<QString> seen;
    for (const QString &dir : dataDirectories) {
        const QString applications = dir + QStringLiteral("/applications");
        QDirIterator it(applications, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList paths;
        while (it.hasNext())
            paths << it.next();
        // Directory iteration has no dependable order. Sorting makes the winner stable when two
        // paths in one folder give the same id: "a-b.desktop" sorts before "a/b.desktop" and is
        // the one visited.
        paths.sort();
        for (const QString &path : paths) {
            // The desktop-file id: the path below "applications", with "/" as "-".
            const QString id = path.mid(applications.size() + 1).replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            // Marked before the visit, so a hidden or unreadable entry still masks the same id in
            // later folders.
            seen.insert(id);
            if (visit(id, path))
                return;
        }
    }
}

} // namespace

DesktopWorkspace::DesktopWorkspace(DesktopEnvironment environment) : m_environment(std::move(environment)) {}

void DesktopWorkspace::openURL(const QString &link, std::function<void(bool opened)> done)
{
    ChildProcess::Options options;
    options.environment = m_environment.environment;
    try {
        ChildProcess::start(QStringLiteral("xdg-open"), {link},
                            [done](const ChildProcess::Result &result) {
                                if (done)
                                    done(result.succeeded());
                            },
                            options);
    } catch (const RuntimeError &) {
        // The child never started, so its completion callback will not come; failure is reported
        // from here instead.
        if (done)
            later([done] { done(false); });
    }
}

std::optional<QString> DesktopWorkspace::applicationForBundleIdentifier(const QString &bundleIdentifier)
{
    return applicationWithId(bundleIdentifier + QStringLiteral(".desktop"));
}

std::optional<QString> DesktopWorkspace::applicationWithId(const QString &desktopId) const
{
    if (!validDesktopId(desktopId))
        return std::nullopt;
    std::optional<QString> found;
    forEachEntry(m_environment.dataDirectories(), [&](const QString &id, const QString &path) {
        if (id != desktopId)
            return false;
        const auto entry = readDesktopEntry(path);
        if (entry && !entry->hidden)
            found = path;
        // Stops at the first entry with this id even when it was hidden or unreadable, leaving the
        // result empty.
        return true;
    });
    return found;
}

void DesktopWorkspace::applicationForURL(const QUrl &url, std::function<void(std::optional<QString> entry)> done)
{
    // Called once: by the query's end or by the time limit, whichever comes first.
    auto answered = std::make_shared<bool>(false);
    // Copies of this lambda go to the child's callback and to the timer, and all share one flag.
    // It is a plain bool, so the answers must come on one thread.
    auto answer = [answered, done](std::optional<QString> entry) {
        if (*answered)
            return;
        *answered = true;
        if (done)
            done(std::move(entry));
    };
    static const QRegularExpression schemePattern(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
    const QString scheme = url.scheme().toLower();
    // The scheme becomes part of an argument below, so "Web+Foo" is queried as
    // "x-scheme-handler/web+foo", while a URL without a scheme is answered with none and starts no
    // process.
    if (!schemePattern.match(scheme).hasMatch()) {
        later([answer] { answer(std::nullopt); });
        return;
    }

    ChildProcess::Options options;
    options.environment = m_environment.environment;
    options.captureStandardOutput = true;
    options.keepLimit = 4096;
    // Copied into the callback so that the answer does not depend on this object still existing
    // when xdg-mime ends.
    const DesktopEnvironment environment = m_environment;
    try {
        ChildProcess::start(
            QStringLiteral("xdg-mime"),
            {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme},
            [answer, environment](const ChildProcess::Result &result) {
                if (!result.succeeded() || result.truncated) {
                    answer(std::nullopt);
                    return;
                }
                // Output that cannot be decoded becomes an empty id, which the lookup rejects, so
                // it ends as none just like a missing handler.
                const QString id = ChildProcess::decodeUtf8(result.standardOutput).value_or(QString()).trimmed();
                answer(DesktopWorkspace(environment).applicationWithId(id));
            },
            options);
    } catch (const RuntimeError &) {
        later([answer] { answer(std::nullopt); });
        return;
    }
    // The timer is not cancelled by an early answer; it then finds the flag set and does nothing.
    // If it fires first, the query is left running and its late result is dropped.
    QTimer::singleShot(handlerQueryLimitMs, QCoreApplication::instance(), [answer] { answer(std::nullopt); });
}

void DesktopWorkspace::openApplication(const QString &desktopEntry, std::function<void(std::optional<QString> error)> done)
{
    ChildProcess::Options options;
    options.environment = m_environment.environment;
    options.captureStandardError = true;
    // A start failure is not caught here: it is thrown to the caller and `done` is not called.
    ChildProcess::start(
        QStringLiteral("gio"), {QStringLiteral("launch"), desktopEntry},
        [done](const ChildProcess::Result &result) {
            if (!done)
                return;
            if (result.succeeded()) {
                done(std::nullopt);
                return;
            }
            // The launcher's own error text is preferred. If it is empty or cannot be decoded, the
            // message below with the exit status is used.
            const QString reason = ChildProcess::decodeUtf8(ChildProcess::cutToWholeUtf8(result.standardError))
                                       .value_or(QString())
                                       .trimmed();
            if (!reason.isEmpty())
                done(GraphemeText::prefix(reason, 300));
            else
                done(TextFormat::format(QStringLiteral("Opening the app failed (exit status %d)."),
                                        {qint64(result.exitCode)}));
        },
        options);
}

std::optional<QString> DesktopWorkspace::applicationNamed(const QString &name) const
{
    if (name.isEmpty())
        return std::nullopt;
    std::optional<QString> found;
    forEachEntry(m_environment.dataDirectories(), [&](const QString &, const QString &path) {
        const auto entry = readDesktopEntry(path);
        if (entry && !entry->hidden && entry->type == QLatin1String("Application") && entry->name == name)
            found = path;
        // Goes on past entries that do not match or are hidden, so another id with the same name
        // can still be found.
        return found.has_value();
    });
    return found;
}

bool DesktopWorkspace::launchApplication(const QString &name)
{
    ChildProcess::Options options;
    options.environment = m_environment.environment;
    if (const auto entry = applicationNamed(name)) {
        ChildProcess::start(QStringLiteral("gio"), {QStringLiteral("launch"), *entry}, {}, options);
        return true;
    }
    // Reached only when no entry has the name: "Firefox" is then looked up as the program
    // "firefox".
    const QString program = m_environment.findExecutable(name.toLower());
    if (program.isEmpty())
        return false;
    ChildProcess::start(program, {}, {}, options);
    return true;
}
