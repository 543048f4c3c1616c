// Strict readers for the helper's JSON files: a present value of the wrong type fails the whole
// document, missing or null is absent, and integers count only when the parser produced one.
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace StrictJson {

// Thrown by every reader on a type mismatch; callers that decode a whole file catch it once.
struct DecodeError {
    QString key;
};

// The top-level object of a document, or none when the bytes are not JSON or not an object.
std::optional<QJsonObject> parseObject(const QByteArray &bytes);

// Value-level readers: null and undefined give none, any other wrong type throws.
std::optional<QString> string(const QJsonValue &value, const QString &key = {});
std::optional<bool> boolean(const QJsonValue &value, const QString &key = {});
std::optional<double> number(const QJsonValue &value, const QString &key = {});
std::optional<qint64> integer(const QJsonValue &value, const QString &key = {});
std::optional<qint32> int32(const QJsonValue &value, const QString &key = {});
std::optional<QJsonObject> object(const QJsonValue &value, const QString &key = {});
std::optional<QJsonArray> array(const QJsonValue &value, const QString &key = {});

// Field readers over an object.
inline std::optional<QString> string(const QJsonObject &o, const QString &key) { return string(o.value(key), key); }
inline std::optional<bool> boolean(const QJsonObject &o, const QString &key) { return boolean(o.value(key), key); }
inline std::optional<double> number(const QJsonObject &o, const QString &key) { return number(o.value(key), key); }
inline std::optional<qint64> integer(const QJsonObject &o, const QString &key) { return integer(o.value(key), key); }
inline std::optional<qint32> int32(const QJsonObject &o, const QString &key) { return int32(o.value(key), key); }
inline std::optional<QJsonObject> object(const QJsonObject &o, const QString &key) { return object(o.value(key), key); }
inline std::optional<QJsonArray> array(const QJsonObject &o, const QString &key) { return array(o.value(key), key); }

// A field that must be present (and not null); throws when it is absent.
template <typename T>
T required(const std::optional<T> &value, const QString &key)
{
    if (!value)
        throw DecodeError{key};
    return *value;
}

// A list field whose every element is decoded by `element`; a null element fails, as any wrong type does.
template <typename T>
std::optional<QList<T>> list(const QJsonObject &o, const QString &key,
                             const std::function<T(const QJsonValue &)> &element)
{
    const auto items = array(o, key);
    if (!items)
        return std::nullopt;
    QList<T> out;
    out.reserve(items->size());
    for (const QJsonValue &item : *items) {
        if (item.isNull() || item.isUndefined())
            throw DecodeError{key};
        out.append(element(item));
    }
    return out;
}

// Element decoders for lists of plain values.
QString stringElement(const QJsonValue &value);
QJsonObject objectElement(const QJsonValue &value);

} // namespace StrictJson
