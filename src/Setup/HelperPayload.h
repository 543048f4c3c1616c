// The helper shipped inside the application bundle: the runner script, one Node runtime per
// processor architecture, and the information keys that name their versions and the runner's digest.
#pragma once

#include "Platform/Bundle.h"

#include <QString>
#include <map>
#include <optional>

enum class HelperArchitecture { arm64, x64 };

namespace HelperArchitectures {
// "arm64" or "x64".
QString rawValue(HelperArchitecture architecture);
// The machine this runs on, from uname(2): "aarch64" or "arm64" is arm64, anything else x64.
HelperArchitecture current();
HelperArchitecture fromMachine(const QString &machine);
} // namespace HelperArchitectures

struct HelperPayload {
    // The operating-system word in the Node folders' names.
    static constexpr char nodeOS[] = "linux";

    QString helperURL;
    std::map<HelperArchitecture, QString> nodeURLs;
    QString helperVersion;
    // 64 lowercase hexadecimal digits.
    QString helperSHA256;
    // With its leading "v".
    QString nodeVersion;

    // The bundle's Node executable for an architecture (empty when there is none).
    QString nodeURL(HelperArchitecture architecture) const;
    // The installed Node's version folder: "node-" + nodeVersion + "-linux-" + the architecture.
    QString nodeDirectoryName(HelperArchitecture architecture) const;

    // Below Contents/ of a bundle.
    static QString runnerPath();
    static QString nodePath(HelperArchitecture architecture); // "Helpers/node-linux-<arch>/node"

    // None when any information key or file is missing or malformed, a Node is not an executable
    // file, or the runner does not match its digest. Never throws, reports nothing.
    static std::optional<HelperPayload> load(const Bundle &bundle);

    // A file's SHA-256 as 64 lowercase hexadecimal digits; throws RuntimeError. Only a regular file
    // is read, and it is opened without blocking.
    static QString sha256(const QString &path);
};
