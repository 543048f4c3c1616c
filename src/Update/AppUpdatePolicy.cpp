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
constexpr qint64 largestArchive = qint64(1) << 30;
constexpr qsizetype longestVersion = 32;

// The extension of the last path component: what follows its last ".", when that is not its first character.
QString pathExtension(const QString &path)
{
    const QString last = path.section(u'/', -1);
    const qsizetype dot = last.lastIndexOf(u'.');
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
    const QUrl url(release.url, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // QUrl lower-cases the scheme, so it is compared as written.
    if (release.url.section(u':', 0, 0) != u"https")
        return std::nullopt;
    if (url.host().isEmpty() || url.host().toLower() != endpoints.webHost.toLower())
        return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return std::nullopt;
    if (url.port(-1) != endpoints.webPort.value_or(-1))
        return std::nullopt;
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

bool writableByUser(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

bool replaceable(const QString &bundlePath, const Writable &isWritable)
{
    const QString path = Paths::standardized(bundlePath);
    if (pathExtension(path) != u"app")
        return false;
    if (path.contains(u"/AppTranslocation/") || path.startsWith(u"/Volumes/"))
        return false;
    return isWritable(Paths::directoryOf(path)) && isWritable(path);
}

bool quiet(const Snapshot &snapshot, bool appBusy)
{
    if (appBusy)
        return false;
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
    const qint64 records = snapshot.status->running ? snapshot.status->running->size() : 0;
    const qint64 counted = snapshot.status->tasks && snapshot.status->tasks->running ? *snapshot.status->tasks->running : 0;
    return std::max({records, counted, qint64(0)}) == 0;
}

std::optional<QString> requirement(const QString &bundleIdentifier, const QString &teamID)
{
    return AppSignature::requirementText(bundleIdentifier, teamID);
}

} // namespace AppUpdatePolicy
