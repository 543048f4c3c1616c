/*
 * Turns the command line into the dry-run options. parse() looks for each flag by itself, takes
 * the word after it where a value is expected, and hands that word to a strict number parser. An
 * unusable value leaves its option unset and does not stop the launch.
 */
#include "App/LaunchArguments.h"

#include <charconv>
#include <climits>
#include <cmath>

namespace {

// `found` tells a flag without a value from a missing flag: "--show-setup" as the last word sets
// it and still gives none.
std::optional<QString> valueAfter(const QStringList &arguments, const QString &flag, bool *found)
{
    const qsizetype index = arguments.indexOf(flag);
    *found = index >= 0;
    if (index < 0 || index + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(index + 1);
}

} // namespace

std::optional<qint64> LaunchArguments::parseInteger(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    bool negative = false;
    if (begin != end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    if (begin == end)
        return std::nullopt;
    for (const char *p = begin; p != end; ++p) {
        if (*p < '0' || *p > '9')
            return std::nullopt;
    }
    // Parsed as a magnitude so that the most negative value is not mistaken for an overflow.
    unsigned long long magnitude = 0;
    const auto [rest, error] = std::from_chars(begin, end, magnitude);
    if (error != std::errc() || rest != end)
        return std::nullopt;
    if (!negative && magnitude > static_cast<unsigned long long>(LLONG_MAX))
        return std::nullopt;
    if (negative && magnitude > static_cast<unsigned long long>(LLONG_MAX) + 1)
        return std::nullopt;
    // The subtraction wraps in unsigned arithmetic, so a magnitude of 2^63 becomes the lowest
    // qint64 without a signed overflow.
    return negative ? static_cast<qint64>(0 - magnitude) : static_cast<qint64>(magnitude);
}

std::optional<std::chrono::milliseconds> LaunchArguments::parseDelay(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    // from_chars takes no plus sign, so one is skipped here. In "+-3" it is kept, so that the text
    // fails instead of being read as -3.
    if (begin != end && *begin == '+' && begin + 1 != end && begin[1] != '-')
        ++begin;
    double seconds = 0;
    const auto [rest, error] = std::from_chars(begin, end, seconds, std::chars_format::general);
    // from_chars also reads "inf" and "nan", which the finite test turns away. `rest` must reach
    // the end, so "5s" is refused.
    if (begin == end || error != std::errc() || rest != end || !std::isfinite(seconds))
        return std::nullopt;
    if (seconds <= 0)
        return std::chrono::milliseconds(0);
    // "1.5" gives 1500. The limit below is 2,147,483,647 ms, a little under 25 days.
    const double milliseconds = std::round(seconds * 1000.0);
    if (milliseconds > static_cast<double>(INT_MAX))
        return std::nullopt;
    return std::chrono::milliseconds(static_cast<qint64>(milliseconds));
}

LaunchArguments LaunchArguments::parse(const QStringList &arguments)
{
    LaunchArguments result;
    result.exerciseActions = arguments.contains(QStringLiteral("--exercise-actions"));

    bool found = false;
    if (const auto value = valueAfter(arguments, QStringLiteral("--show-setup"), &found)) {
        const auto number = parseInteger(*value);
        // With "--show-setup 7" the window is still asked for, but without a step.
        if (number && *number >= 1 && *number <= 3)
            result.setupStep = static_cast<int>(*number);
    }
    result.showSetup = found;

    if (const auto value = valueAfter(arguments, QStringLiteral("--quit-after"), &found))
        result.quitAfter = parseDelay(*value);

    result.showMenu = arguments.contains(QStringLiteral("--show-menu"));
    return result;
}
