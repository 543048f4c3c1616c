/*
 * Reduces the switch file to one yes or no: a bounded read, a strict parse and a decode run in
 * turn, and failure at any step ends in true, so callers have no error to handle.
 */
#include "HelperModel.h"

#include "HelperFileLimits.h"
#include "Support/Paths.h"
#include "Support/RegularFile.h"
#include "Support/StrictJson.h"

namespace HelperModel {

Stored Stored::decode(const QJsonValue &value)
{
    if (!value.isObject())
        throw StrictJson::DecodeError{};
    Stored r;
    r.enabled = StrictJson::boolean(value.toObject(), QStringLiteral("enabled"));
    return r;
}

bool enabledIn(const QByteArray &bytes)
{
    const auto object = StrictJson::parseObject(bytes);
    if (!object)
        return true;
    try {
        // A decoded object that carries no value for the switch counts as on too.
        return Stored::decode(*object).enabled.value_or(true);
    } catch (const StrictJson::DecodeError &) {
        return true;
    }
}

QString path(const QString &statusPath)
{
    return Paths::join(Paths::directoryOf(statusPath), QStringLiteral("small-model.json"));
}

bool enabled(const QString &statusPath)
{
    const auto bytes = RegularFile::read(path(statusPath), HelperFileLimits::smallModelLimit);
    return bytes ? enabledIn(*bytes) : true;
}

} // namespace HelperModel
