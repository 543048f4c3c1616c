#include "Update/InstalledApp.h"

#include <QRegularExpression>

std::optional<InstalledApp> InstalledApp::from(const Bundle &bundle)
{
    const auto identifier = bundle.identifier();
    const auto version = bundle.infoString(QStringLiteral("CFBundleShortVersionString"));
    const auto buildText = bundle.infoString(QStringLiteral("CFBundleVersion"));
    if (!identifier || !version || !buildText)
        return std::nullopt;
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(*buildText).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 build = buildText->toLongLong(&ok);
    if (!ok || build < 1)
        return std::nullopt;
    return InstalledApp{*identifier, *version, build, bundle.path()};
}
