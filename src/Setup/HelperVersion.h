// A helper's dotted decimal version, compared piece by piece with missing pieces counting as 0.
#pragma once

#include <QString>
#include <compare>
#include <optional>
#include <vector>

struct HelperVersion {
    std::vector<qint64> parts;

    // None unless every dot-separated piece is a non-empty run of ASCII digits that fits a signed
    // 64-bit integer (leading zeros allowed): no sign, blank, letter, suffix or empty piece.
    static std::optional<HelperVersion> parse(const QString &text);

    // So 1.2 equals 1.2.0 and 1.10 is above 1.9; equality follows the same rule.
    std::strong_ordering operator<=>(const HelperVersion &other) const;
    bool operator==(const HelperVersion &other) const { return (*this <=> other) == 0; }
};
