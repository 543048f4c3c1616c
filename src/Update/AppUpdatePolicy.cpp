/*
 * Decides whether the application may update itself, and builds the shell script that finishes the
 * swap. The rules judge their arguments, except that manifestURL() and download() also read the
 * current endpoints and writableByUser() asks the file system. download() stops at its first
 * failed check and uses isSHA256() and systemVersion() for form only; it compares neither the
 * archive's digest nor the running system. The script works with AppUpdateFiles through marker
 * files: it polls for confirmed-<build> and leaves rolled-back after restoring the old bundle.
 */
#include "Update/AppUpdatePolicy.h"

#include "Platform/AppSignature.h"
#include "Runtime/Endpoints.h"
#include "Support/GraphemeText.h"
#include "Support/Paths.h"
#include "Support/StrictInteger.h"

#include <QFile>
#include <algorithm>
#include <unistd.h>

namespace AppUpdatePolicy {

namespace {
// 1 GiB, or 1073741824 bytes; an archive of exactly this size still passes.
constexpr qint64 largestArchive = qint64(1) << 30;
constexpr qsizetype longestVersion = 32;

// The extension of the last path component: what follows its last ".", when that is not its first character.
QString pathExtension(const QString &path)
{
    const QString last = path.section(u'/', -1);
    const qsizetype dot = last.lastIndexOf(u'.');
    // "a.tar.zip" gives "zip"; ".zip" has its dot at 0 and "archive" has none (-1), so both give
    // an empty extension.
    return dot > 0 ? last.mid(dot + 1) : QString();
}
} // namespace

QUrl manifestURL()
{
    return Endpoints::current().releaseManifest();
}

std::optional<QUrl> download(const AppRelease &release)
{
    const Endpoints &endpoints = Endpoints::current();
    if (release.schemaVersion != 1 || release.build < 1)
        return std::nullopt;
    const qsizetype characters = GraphemeText::count(release.version);
    if (characters < 1 || characters > longestVersion)
        return std::nullopt;
    if (release.size < 1 || release.size > largestArchive)
        return std::nullopt;
    if (!isSHA256(release.sha256) || !systemVersion(release.minimumSystemVersion))
        return std::nullopt;
    // StrictMode makes QUrl refuse a malformed address instead of repairing it, as the default
    // tolerant mode would.
    const QUrl url(release.url, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // QUrl lower-cases the scheme, so it is compared as written.
    if (release.url.section(u':', 0, 0) != u"https")
        return std::nullopt;
    // The empty check stands on its own because an empty host would equal an empty configured one.
    if (url.host().isEmpty() || url.host().toLower() != endpoints.webHost.toLower())
        return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return std::nullopt;
    // -1 stands for "no port" on both sides. With no web port configured, an address that spells
    // out ":443" is therefore refused, although it is the https default.
    if (url.port(-1) != endpoints.webPort.value_or(-1))
        return std::nullopt;
    // Decoded first, so a percent-encoded letter counts as the letter itself; the comparison minds
    // case, so ".ZIP" is refused.
    if (pathExtension(url.path(QUrl::FullyDecoded)) != u"zip")
        return std::nullopt;
    return url;
}

bool isSHA256(const QString &text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

std::optional<SystemVersion> systemVersion(const QString &text)
{
    // Empty pieces are kept so that "14..1" does not pass as 14.1; the empty piece goes to the
    // strict parse. "14.2" becomes 14, 2, 0.
    const QStringList pieces = text.split(u'.', Qt::KeepEmptyParts);
    if (pieces.size() > 3)
        return std::nullopt;
    qint64 numbers[3] = {0, 0, 0};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const auto number = StrictInteger::parse(pieces[i]);
        if (!number || *number < 0)
            return std::nullopt;
        numbers[i] = *number;
    }
    return SystemVersion{numbers[0], numbers[1], numbers[2]};
}

std::optional<SystemVersion> kernelVersion(const QString &release)
{
    qint64 numbers[3] = {0, 0, 0};
    qsizetype at = 0;
    for (int piece = 0; piece < 3; ++piece) {
        if (piece > 0) {
            // Ends the number at the first character that does not continue it: "6.1-rc1" stops at
            // the "-" and gives 6, 1, 0.
            if (at + 1 >= release.size() || release[at] != u'.' || !release[at + 1].isDigit())
                break;
            ++at;
        }
        const qsizetype start = at;
        while (at < release.size() && release[at] >= u'0' && release[at] <= u'9')
            ++at;
        // Reached when the text does not start with an ASCII digit, and also after a dot followed
        // by a digit of another script, which isDigit() accepts but the loop above does not.
        if (at == start)
            return std::nullopt;
        const auto number = StrictInteger::parse(release.mid(start, at - start));
        if (!number)
            return std::nullopt;
        numbers[piece] = *number;
    }
    return SystemVersion{numbers[0], numbers[1], numbers[2]};
}

bool writableByUser(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

bool replaceable(const QString &bundlePath, const Writable &isWritable)
{
    const QString path = Paths::standardized(bundlePath);
    if (pathExtension(path) != u"app")
        return false;
    // macOS runs a translocated application from a temporary read-only path, and /Volumes holds
    // mounted disks, so a swap there would not reach a lasting installation.
    if (path.contains(u"/AppTranslocation/") || path.startsWith(u"/Volumes/"))
        return false;
    // Both are needed: a rename changes the entry in the parent folder, and moving a folder to
    // another parent can require write access to the folder itself.
    return isWritable(Paths::directoryOf(path)) && isWritable(path);
}

bool quiet(const Snapshot &snapshot, bool appBusy)
{
    if (appBusy)
        return false;
    // A set issue decides alone, whatever the status says. The first group counts as no helper at
    // work; the second leaves open whether a task runs, so the answer is no.
    if (snapshot.issue) {
        switch (*snapshot.issue) {
        case StatusIssue::missing:
        case StatusIssue::invalidPID:
        case StatusIssue::stopped:
        case StatusIssue::disconnected:
            return true;
        case StatusIssue::unreadable:
        case StatusIssue::outdated:
        case StatusIssue::unsupported:
            return false;
        }
    }
    if (!snapshot.status)
        return false;
    // The list and the counter are two accounts of the same thing, and the larger wins: an empty
    // list with a counter of 2 is not quiet. A missing one counts as 0.
    const qint64 records = snapshot.status->running ? snapshot.status->running->size() : 0;
    const qint64 counted = snapshot.status->tasks && snapshot.status->tasks->running ? *snapshot.status->tasks->running : 0;
    return std::max({records, counted, qint64(0)}) == 0;
}

std::optional<QString> requirement(const QString &bundleIdentifier, const QString &teamID)
{
    return AppSignature::requirementText(bundleIdentifier, teamID);
}

// The first half waits at most 60 × 0.5 = 30 seconds for the old process, then starts the new
// build. `window` becomes the limit of a loop that sleeps one second per pass, so 0 or less goes
// straight to the rollback.
QString watchdogScript(int window)
{
    // The build runs in a session of its own; setsid does not fork for a background job of a
    // shell without job control, so $! is its pid and its process group, which holds its helper
    // too. A hung build outlives TERM (the application takes it on its main loop), hence the KILL.
    // A bundle moves by rename only on one mount; elsewhere mv would copy straight to the target
    // and could leave half a bundle there, so place() copies to a sibling of the target, renames
    // that into place and removes the source last. A failed move leaves the source whole.
    static const QString head = QStringLiteral(
        "#!/bin/sh\n"
        "# Starts the new build, waits for it to report in, and puts the old build back when it does not.\n"
        "old_pid=\"$1\"\n"
        "app=\"$2\"\n"
        "backup=\"$3\"\n"
        "dir=\"$4\"\n"
        "build=\"$5\"\n"
        "place() {\n"
        "  if [ \"$(/usr/bin/stat -c '%d %m' -- \"$1\")\" = \"$(/usr/bin/stat -c '%d %m' -- \"${2%/*}\")\" ]; then\n"
        "    /bin/mv -T -- \"$1\" \"$2\"\n"
        "    return\n"
        "  fi\n"
        "  part=\"${2%/*}/.wendraloft-move-$$\"\n"
        "  /bin/rm -rf -- \"$part\"\n"
        "  if /bin/cp -a -T -- \"$1\" \"$part\" && /bin/mv -T -- \"$part\" \"$2\"; then\n"
        "    /bin/rm -rf -- \"$1\"\n"
        "    return 0\n"
        "  fi\n"
        "  /bin/rm -rf -- \"$part\"\n"
        "  return 1\n"
        "}\n"
        "n=0\n"
        "while kill -0 \"$old_pid\" 2>/dev/null && [ \"$n\" -lt 60 ]; do /bin/sleep 0.5; n=$((n + 1)); done\n"
        "/usr/bin/setsid \"$app/Contents/MacOS/WendraloftMenu\" </dev/null >/dev/null 2>&1 &\n"
        "started=$!\n"
        "n=0\n"
        "while [ \"$n\" -lt ");
    // After the window the whole process group gets TERM, up to 25 × 0.2 = 5 seconds to end, then
    // KILL. The new bundle is moved aside before the backup takes its place, and is moved back if
    // that second move fails. rolled-back is written only once the backup stands at the target, so
    // the marker means a finished rollback. The last line starts whichever bundle is there then.
    static const QString tail = QStringLiteral(
        " ]; do\n"
        "  if [ -f \"$dir/confirmed-$build\" ]; then\n"
        "    /bin/rm -rf \"$backup\"\n"
        "    /bin/rm -f \"$dir/confirmed-$build\"\n"
        "    exit 0\n"
        "  fi\n"
        "  /bin/sleep 1\n"
        "  n=$((n + 1))\n"
        "done\n"
        "kill -TERM \"-$started\" 2>/dev/null\n"
        "n=0\n"
        "while kill -0 \"-$started\" 2>/dev/null && [ \"$n\" -lt 25 ]; do /bin/sleep 0.2; n=$((n + 1)); done\n"
        "kill -KILL \"-$started\" 2>/dev/null\n"
        "/bin/sleep 1\n"
        "failed=\"$dir/failed-$build.app\"\n"
        "/bin/rm -rf \"$failed\"\n"
        "if [ -d \"$backup\" ] && place \"$app\" \"$failed\"; then\n"
        "  if place \"$backup\" \"$app\"; then\n"
        "    printf '%s\\n' \"$build\" >\"$dir/rolled-back\"\n"
        "    /bin/rm -rf \"$failed\"\n"
        "  else\n"
        "    place \"$failed\" \"$app\"\n"
        "  fi\n"
        "fi\n"
        "/usr/bin/setsid \"$app/Contents/MacOS/WendraloftMenu\" </dev/null >/dev/null 2>&1 &");
    return head + QString::number(window) + tail;
}

const QString &watchdog()
{
    // Built at the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const QString text = watchdogScript(120);
    return text;
}

} // namespace AppUpdatePolicy
