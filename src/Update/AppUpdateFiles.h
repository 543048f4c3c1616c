// The update directory <helperRoot>/app-update and every file of the self-update in it: the state,
// the archives, the staged folders, the watchdog's script, backup and markers.
#pragma once

#include "Update/AppUpdateState.h"

#include <QString>
#include <optional>

struct AppUpdateFiles {
    QString directory;

    // "Wendraloft-<build>.zip" in the directory.
    QString zipURL(qint64 build) const;
    QString stateURL() const;

    // Creates the directory and its missing parents, each 0700; an existing one keeps its mode. Throws
    // RuntimeError, also when the directory is a symbolic link (removals would act at its target).
    void prepare() const;
    // prepare(), then state.json replaced atomically (0600). Throws RuntimeError.
    void write(const AppUpdateState &state) const;
    // The stored state; the empty state when it is missing, unreadable or not schema 1.
    AppUpdateState readState() const;
    // The build in the "rolled-back" marker. The marker is removed whatever it holds, also when it is
    // too large or not text, so nothing of it comes back at the next start; a folder in its place is
    // no marker and is left alone.
    std::optional<qint64> takeRolledBack() const;
    // Removes the archives, staged folders and failed bundles, but the archive and staged folder of
    // `keeping`. Never fails; links are removed themselves, never followed, and nothing is done when
    // the directory itself is a link.
    void clean(std::optional<qint64> keeping) const;
    // Writes the empty marker "confirmed-<build>" plainly, errors ignored; not through a link.
    void confirm(qint64 build) const;

    // The directory stands as a folder of its own, not a link; removals and markers act only then.
    bool standsAsFolder() const;

    // The file's SHA-256 as 64 lower-case hexadecimal digits, streamed. Throws RuntimeError.
    static QString sha256(const QString &path);
    // The one bundle "Wendraloft.app" in an unpacked folder (a "__MACOSX" beside it is allowed);
    // none for anything else beside it, a link, or a file.
    static std::optional<QString> singleApp(const QString &folder);
};
