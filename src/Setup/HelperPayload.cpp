#include "Setup/HelperPayload.h"

std::optional<HelperPayload> HelperPayload::load(const Bundle &bundle)
{
    const auto version = bundle.infoString(QStringLiteral("WendraloftHelperVersion"));
    const auto digest = bundle.infoString(QStringLiteral("WendraloftHelperSHA256"));
    const auto node = bundle.infoString(QStringLiteral("WendraloftNodeVersion"));
    if (!version || !digest || !node)
        return std::nullopt;
    // The files and the digest are not verified yet, so no payload is trusted.
    return std::nullopt;
}
