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
    // The build in the "rolled-back" marker. A marker that can be read is removed, also when it holds
    // no number; one that cannot be read is left alone.
    std::optional<qint64> takeRolledBack() const;
    // Removes the archives, staged folders and failed bundles, but the archive and staged folder of
    // `keeping`. Never fails; links are removed themselves, never followed.
    void clean(std::optional<qint64> keeping) const;

    // The file's SHA-256 as 64 lower-case hexadecimal digits, streamed. Throws RuntimeError.
    static QString sha256(const QString &path);
    // The one bundle "Wendraloft.app" in an unpacked folder (a "__MACOSX" beside it is allowed);
    // none for anything else beside it, a link, or a file.
    static std::optional<QString> singleApp(const QString &folder);
};
