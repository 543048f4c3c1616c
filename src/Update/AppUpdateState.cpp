/*
 * Turns the updater's state into compact JSON and back. Decoding is all or nothing: one missing
 * required key or one value of the wrong type discards every field, so a caller gets either the
 * whole stored state or the defaults. Encoding uses the same key names, so both functions must
 * change together.
 */
#include "Update/AppUpdateState.h"

#include "Support/StrictJson.h"

#include <QJsonDocument>
#include <QJsonObject>

AppUpdateState AppUpdateState::decode(const QByteArray &json)
{
    using namespace StrictJson;
    const auto o = parseObject(json);
    if (!o)
        return {};
    try {
        AppUpdateState state;
        state.schemaVersion = required(integer(*o, QStringLiteral("schemaVersion")), QStringLiteral("schemaVersion"));
        state.skippedBuild = integer(*o, QStringLiteral("skippedBuild"));
        state.notifiedBuild = integer(*o, QStringLiteral("notifiedBuild"));
        // An absent "pending" leaves the optional empty. Once the object is there, its three keys
        // are required, so a half-filled one empties the whole state, `skippedBuild` included.
        if (const auto p = object(*o, QStringLiteral("pending"))) {
            Pending pending;
            pending.fromBuild = required(integer(*p, QStringLiteral("fromBuild")), QStringLiteral("fromBuild"));
            pending.toBuild = required(integer(*p, QStringLiteral("toBuild")), QStringLiteral("toBuild"));
            pending.startedAt = required(number(*p, QStringLiteral("startedAt")), QStringLiteral("startedAt"));
            state.pending = pending;
        }
        // The empty state carries `schemaVersion` 1, so encoding the result of a refused schema 2
        // file gives a schema 1 file.
        if (state.schemaVersion != 1)
            return {};
        return state;
    } catch (const DecodeError &) {
        return {};
    }
}

QByteArray AppUpdateState::encode() const
{
    QJsonObject o{{QStringLiteral("schemaVersion"), schemaVersion}};
    // Tests presence, not the number: a stored 0 is still written.
    if (skippedBuild)
        o.insert(QStringLiteral("skippedBuild"), *skippedBuild);
    if (notifiedBuild)
        o.insert(QStringLiteral("notifiedBuild"), *notifiedBuild);
    if (pending) {
        o.insert(QStringLiteral("pending"), QJsonObject{
                                                {QStringLiteral("fromBuild"), pending->fromBuild},
                                                {QStringLiteral("toBuild"), pending->toBuild},
                                                {QStringLiteral("startedAt"), pending->startedAt},
                                            });
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
