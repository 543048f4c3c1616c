// The helper's small-model switch, read from small-model.json beside the status file.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <array>
#include <optional>

namespace HelperModel {

struct Stored {
    std::optional<bool> enabled;

    enum class CodingKeys { enabled };
    static constexpr std::array<const char *, 1> codingKeyNames{"enabled"};
    // Throws StrictJson::DecodeError when the value is not an object of this shape.
    static Stored decode(const QJsonValue &value);
    bool operator==(const Stored &) const = default;
};

// "small-model.json" beside the status file.
QString path(const QString &statusPath);
// Whether the small model is on, given the status file's path. Only a readable file whose
// "enabled" is false turns it off; every failure reads as on.
bool enabled(const QString &statusPath);
// The same rule applied to a file's bytes.
bool enabledIn(const QByteArray &bytes);

} // namespace HelperModel
