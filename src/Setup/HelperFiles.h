// The helper's files under the helper root: the Node runtime per version behind node/current, the
// runner script and the command-line wrapper bin/wendraloft, installed from the bundle's payload.
// Placing again writes only what is missing or different and sets every mode again.
#pragma once

#include "Setup/HelperPayload.h"

#include <QByteArray>
#include <QString>
#include <sys/types.h>

struct HelperFileChanges {
    // The Node executable was written, or node/current was missing or pointed elsewhere.
    bool nodeChanged = false;
    // The runner script was written.
    bool helperChanged = false;
    bool operator==(const HelperFileChanges &) const = default;
};

struct HelperFiles {
    QString root;

    static constexpr char runnerRelativePath[] = "helper/wendraloft-runner.mjs";
    static constexpr char wrapperRelativePath[] = "bin/wendraloft";
    static constexpr char currentNodeRelativePath[] = "node/current";

    // The installed Node through node/current, and the installed runner script.
    QString nodePath() const;
    QString runnerPath() const;

    // Installs the payload for an architecture. With `replaceHelper` false an installed runner that
    // differs from the payload is kept. Throws RuntimeError; what was done before a failure stays.
    HelperFileChanges place(const HelperPayload &payload, HelperArchitecture architecture, bool replaceHelper) const;

    // The wrapper's text for a helper root: bash running node/current with the runner script.
    static QString wrapper(const QString &root);

private:
    // Creates a directory (and its parents) with 0700 and tightens it to 0700; anything but a real
    // directory there, a symbolic link to one included, fails with "Not a directory: <path>".
    static void directory(const QString &path);
    // A regular file, the final symbolic link not followed.
    static bool isRegularFile(const QString &path);
    // Atomic write with the final mode.
    static void replace(const QString &path, const QByteArray &bytes, mode_t mode);
};
