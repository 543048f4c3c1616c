/*
 * Converts a release manifest between JSON bytes and an AppRelease, with the same seven field
 * names both ways. Decoding uses throwing readers, so the first missing, null or wrongly typed
 * field ends it, and a single catch turns that into none.
 */
#include "Update/AppRelease.h"

#include "Support/StrictJson.h"

#include <QJsonDocument>
#include <QJsonObject>

// Only presence and type are judged here: a negative size or an unfamiliar schemaVersion still
// decodes, so callers must check the values themselves.
std::optional<AppRelease> AppRelease::decode(const QByteArray &json)
{
    using namespace StrictJson;
    const auto o = parseObject(json);
    if (!o)
        return std::nullopt;
    try {
        AppRelease r;
        r.schemaVersion = required(integer(*o, QStringLiteral("schemaVersion")), QStringLiteral("schemaVersion"));
        r.version = required(string(*o, QStringLiteral("version")), QStringLiteral("version"));
        r.build = required(integer(*o, QStringLiteral("build")), QStringLiteral("build"));
        r.url = required(string(*o, QStringLiteral("url")), QStringLiteral("url"));
        r.sha256 = required(string(*o, QStringLiteral("sha256")), QStringLiteral("sha256"));
        r.size = required(integer(*o, QStringLiteral("size")), QStringLiteral("size"));
        r.minimumSystemVersion =
            required(string(*o, QStringLiteral("minimumSystemVersion")), QStringLiteral("minimumSystemVersion"));
        return r;
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}

QByteArray AppRelease::encode() const
{
    const QJsonObject o{
        {QStringLiteral("schemaVersion"), schemaVersion},
        {QStringLiteral("version"), version},
        {QStringLiteral("build"), build},
        {QStringLiteral("url"), url},
        {QStringLiteral("sha256"), sha256},
        {QStringLiteral("size"), size},
        {QStringLiteral("minimumSystemVersion"), minimumSystemVersion},
    };
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
