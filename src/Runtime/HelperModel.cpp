#include "HelperModel.h"

#include "Paths.h"
#include "StrictJson.h"

#include <QFile>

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
        return Stored::decode(*object).enabled.value_or(true);
    } catch (const StrictJson::DecodeError &) {
        return true;
    }
}

bool enabled(const QString &statusPath)
{
    QFile file(Paths::join(Paths::directoryOf(statusPath), QStringLiteral("small-model.json")));
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return true;
    return enabledIn(bytes);
}

} // namespace HelperModel
