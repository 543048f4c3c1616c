// The helper shipped inside the application bundle: the runner script, one Node runtime per
// processor architecture, and the information keys that name their versions and the runner's digest.
#pragma once

#include "Platform/Bundle.h"

#include <QString>
#include <optional>

struct HelperPayload {
    QString helperURL;
    QString arm64NodeURL;
    QString x64NodeURL;
    QString helperVersion;
    QString helperSHA256;
    QString nodeVersion;

    // None when any information key or file is missing or the runner does not match its digest.
    static std::optional<HelperPayload> load(const Bundle &bundle);
};
