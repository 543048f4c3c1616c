/*
 * Builds an app record from a bundle's own keys, and only when all are present and the build text
 * is a whole number of at least 1, so "0" gives none.
 */
#include "Update/InstalledApp.h"

#include "Support/StrictInteger.h"

std::optional<InstalledApp> InstalledApp::from(const Bundle &bundle)
{
    const auto identifier = bundle.identifier();
    const auto version = bundle.infoString(QStringLiteral("CFBundleShortVersionString"));
    const auto buildText = bundle.infoString(QStringLiteral("CFBundleVersion"));
    if (!identifier || !version || !buildText)
        return std::nullopt;
    const auto build = StrictInteger::parse(*buildText);
    if (!build || *build < 1)
        return std::nullopt;
    return InstalledApp{*identifier, *version, *build, bundle.path()};
}
