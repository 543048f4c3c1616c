// The pure rules of the application's own update: which manifests are acceptable, the checksum and
// system-version forms, whether the running bundle can be replaced in place, whether now is a quiet
// moment, and the code requirement a new build must satisfy.
#pragma once

#include "Runtime/StatusReader.h"
#include "Update/AppRelease.h"

#include <QString>
#include <QUrl>
#include <compare>
#include <functional>
#include <optional>

namespace AppUpdatePolicy {

struct SystemVersion {
    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;

    auto operator<=>(const SystemVersion &) const = default;
};

// The most an archive may unpack to, in bytes: its listing is held to it before unzip runs, and the
// staged folder while it does.
inline constexpr qint64 largestUnpacked = qint64(4) << 30;

// https://<web host>/download/Wendraloft-mac.json
QUrl manifestURL();
// The archive's address when the manifest is acceptable; none otherwise, silently.
std::optional<QUrl> download(const AppRelease &release);
// Exactly 64 ASCII hexadecimal digits, either case.
bool isSHA256(const QString &text);
// "major[.minor[.patch]]", each a non-negative strict integer; missing pieces count as 0.
std::optional<SystemVersion> systemVersion(const QString &text);
// The system version of a kernel release such as "6.1.0-18-amd64": its leading numbers as
// major.minor.patch (missing ones 0); none when it does not begin with a number.
std::optional<SystemVersion> kernelVersion(const QString &release);
// Whether a path may be written; the shipped form asks access(2), tests answer themselves.
using Writable = std::function<bool(const QString &path)>;
bool writableByUser(const QString &path);
// Whether the running bundle can be swapped where it stands.
bool replaceable(const QString &bundlePath, const Writable &isWritable = writableByUser);
// Whether the swap may happen now: the application is idle and the helper runs no task.
bool quiet(const Snapshot &snapshot, bool appBusy);
// The code requirement for a bundle identifier and a team; none when either is malformed.
std::optional<QString> requirement(const QString &bundleIdentifier, const QString &teamID);

// The watchdog the install leaves behind: it waits for the old build to end, starts the new one in a
// session of its own and gives it `window` seconds to report in, else puts the old bundle back. Its
// data comes only as quoted positional arguments: old pid, bundle, backup, update directory, build.
QString watchdogScript(int window);
// The shipped watchdog, a window of 120 seconds.
const QString &watchdog();

} // namespace AppUpdatePolicy
