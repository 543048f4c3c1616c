/*
 * Decodes JSON values without converting between types. The value readers share one pattern: null
 * or undefined gives none, a wrong type throws DecodeError with the caller's key, and the right
 * type is returned. integer() and int32() narrow a number further. parseObject() stands apart and
 * answers none instead of throwing.
 */
#include "StrictJson.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>
#include <limits>

namespace StrictJson {

namespace {
bool absent(const QJsonValue &value) { return value.isNull() || value.isUndefined(); }
} // namespace

std::optional<QJsonObject> parseObject(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // A top-level array such as [1] is valid JSON but no object, so it gives none just as broken
    // text does.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> string(const QJsonValue &value, const QString &key)
{
    if (absent(value))
        return std::nullopt;
    if (!value.isString())
        throw DecodeError{key};
    return value.toString();
}

std::optional<bool> boolean(const QJsonValue &value, const QString &key)
{
    if (absent(value))
        return std::nullopt;
    if (!value.isBool())
        throw DecodeError{key};
    return value.toBool();
}

std::optional<double> number(const QJsonValue &value, const QString &key)
{
    if (absent(value))
        return std::nullopt;
    if (!value.isDouble())
        throw DecodeError{key};
    return value.toDouble();
}

std::optional<qint64> integer(const QJsonValue &value, const QString &key)
{
    if (absent(value))
        return std::nullopt;
    // Qt keeps a number as qlonglong only when its text parsed as an integer that fits.
    if (!value.isDouble() || value.toVariant().typeId() != QMetaType::LongLong)
        throw DecodeError{key};
    // Without the check above, toInteger() would answer its default of 0 for 1.5, and the mistake
    // would pass as a value.
    return value.toInteger();
}

std::optional<qint32> int32(const QJsonValue &value, const QString &key)
{
    const auto wide = integer(value, key);
    if (!wide)
        return std::nullopt;
    // Compared in 64 bits before the cast: 2147483647 passes, 2147483648 throws instead of turning
    // negative.
    if (*wide < std::numeric_limits<qint32>::min() || *wide > std::numeric_limits<qint32>::max())
        throw DecodeError{key};
    return static_cast<qint32>(*wide);
}

std::optional<QJsonObject> object(const QJsonValue &value, const QString &key)
{
    if (absent(value))
        return std::nullopt;
    if (!value.isObject())
        throw DecodeError{key};
    return value.toObject();
}

std::optional<QJsonArray> array(const QJsonValue &value, const QString &key)
{
    if (absent(value))
        return std::nullopt;
    if (!value.isArray())
        throw DecodeError{key};
    return value.toArray();
}

// Inside a list null is not absence, so it throws like any other wrong type; no key is known here,
// and the error carries an empty one.
QString stringElement(const QJsonValue &value)
{
    if (!value.isString())
        throw DecodeError{};
    return value.toString();
}

QJsonObject objectElement(const QJsonValue &value)
{
    if (!value.isObject())
        throw DecodeError{};
    return value.toObject();
}

} // namespace StrictJson
