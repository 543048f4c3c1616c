#include "UsagePlan.h"

#include "Support/Iso8601.h"
#include "Support/Language.h"
#include "Support/TextFormat.h"
#include "Support/ZoneDay.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// A reset closer than this shows as a weekday and hour, a later one as a date.
constexpr qint64 weekdaySpanSeconds = 518400;

const QString separator = QStringLiteral(" · ");

// A percentage as a whole number: below 0 counts as 0, 100 or more as 100, halves away from zero.
qint64 percent(double value)
{
    // Clamp before rounding so that no huge value is ever converted to an integer.
    if (!(value > 0))
        return 0;
    if (value >= 100)
        return 100;
    return static_cast<qint64>(std::round(value));
}

// Fixed notation of a double: the shortest digits that read back as the same value, or with a
// given number of decimals rounded from the exact binary value (as "%.Nf" writes it, but never
// bound to the process's numeric locale).
std::string fixed(double value, std::optional<int> decimals = std::nullopt)
{
    // The largest double takes 309 digits before the point in fixed notation, so 512 bytes leave
    // room for a sign and the decimals asked for here.
    char buffer[512];
    const auto result = decimals ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                                 *decimals)
                                 : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc())
        return std::to_string(value);
    return std::string(buffer, result.ptr);
}

// Rounds a plain decimal digit string ("123.456", no sign) to at most `decimals` fraction digits,
// halves to even, and drops trailing zeros of the fraction.
std::string roundHalfEven(const std::string &digits, int decimals)
{
    const auto point = digits.find('.');
    std::string whole = point == std::string::npos ? digits : digits.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : digits.substr(point + 1);
    if (static_cast<int>(fraction.size()) > decimals) {
        const std::string rest = fraction.substr(decimals);
        fraction.resize(decimals);
        // `rest` has at least one character here. "5001" lies beyond half, "5" or "500" exactly on
        // it; on the half only an odd last digit goes up, so 12.5 becomes 12 and 13.5 becomes 14.
        const bool beyondHalf = rest[0] > '5' || (rest[0] == '5' && rest.find_first_not_of('0', 1) != std::string::npos);
        const bool half = rest[0] == '5' && !beyondHalf;
        const char last = fraction.empty() ? whole.back() : fraction.back();
        if (beyondHalf || (half && (last - '0') % 2 == 1)) {
            // Carry through the fraction, then the whole part.
            std::string all = whole + fraction;
            // For 99.96 at one decimal, "999" turns to "000" and gains a leading 1. The fraction
            // keeps its one digit, so "1000" splits into "100" and "0", and the zero is dropped
            // below.
            int index = static_cast<int>(all.size()) - 1;
            while (index >= 0 && all[index] == '9')
                all[index--] = '0';
            if (index < 0)
                all.insert(all.begin(), '1');
            else
                ++all[index];
            whole = all.substr(0, all.size() - fraction.size());
            fraction = all.substr(all.size() - fraction.size());
        }
    }
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    return fraction.empty() ? whole : whole + '.' + fraction;
}

// The number in the user's language: decimal comma in German, no grouping.
QString localDecimal(std::string text)
{
    if (Language::prefersGerman())
        std::replace(text.begin(), text.end(), '.', ',');
    return QString::fromStdString(text);
}

} // namespace

namespace UsagePlan {

std::optional<QString> left(const std::optional<PlanUsage> &usage)
{
    // Without the finite check percent() would turn NaN into 0 and infinity into 100, which would
    // read like real figures.
    if (!usage || !usage->left || !std::isfinite(*usage->left))
        return std::nullopt;
    return TextFormat::format(UsageCopy::text(UsageCopy::Key::left), {percent(*usage->left)});
}

QStringList lines(const std::optional<PlanUsage> &usage, const QDateTime &now, const QTimeZone &zone)
{
    QStringList out;
    if (!usage)
        return out;
    if (usage->windows) {
        for (const PlanUsage::Window &each : *usage->windows)
            out << window(each, now, zone);
    }
    const std::optional<PlanUsage::Tokens> &tokens = usage->tokens;
    if (tokens) {
        // Only the month is given the model list, so "mostly" doesn't show on today's line.
        if (const auto today = period(UsageCopy::Key::today, tokens->today, std::nullopt))
            out << *today;
        if (const auto month = period(UsageCopy::Key::month, tokens->month, tokens->top))
            out << *month;
    }
    return out;
}

QString window(const PlanUsage::Window &window, const QDateTime &now, const QTimeZone &zone)
{
    const QString name = windowName(window.kind);
    const qint64 used = window.used ? percent(*window.used) : 0;
    const auto reset = window.resets_at ? Iso8601::parse(*window.resets_at) : std::nullopt;
    if (reset && *reset > now)
        return TextFormat::format(UsageCopy::text(UsageCopy::Key::usedResets), {name, used, when(*reset, now, zone)});
    return TextFormat::format(UsageCopy::text(UsageCopy::Key::used), {name, used});
}

QString windowName(const std::optional<QString> &kind)
{
    if (kind == QStringLiteral("session"))
        return UsageCopy::text(UsageCopy::Key::session);
    if (kind == QStringLiteral("monthly"))
        return UsageCopy::text(UsageCopy::Key::monthly);
    return UsageCopy::text(UsageCopy::Key::weekly);
}

QString when(const QDateTime &reset, const QDateTime &now, const QTimeZone &zone)
{
    const bool german = Language::prefersGerman();
    const QLocale locale = Language::formattingLocale();
    const QDateTime localReset = reset.toTimeZone(zone);
    if (localReset.date() == now.toTimeZone(zone).date())
        return (german ? QStringLiteral("um ") : QStringLiteral("at ")) +
               locale.toString(localReset, QStringLiteral("HH:mm"));
    if (now.secsTo(reset) < weekdaySpanSeconds)
        return locale.toString(localReset, QStringLiteral("ddd HH:mm"));
    return locale.toString(localReset, german ? QStringLiteral("d.M.") : QStringLiteral("MMM d"));
}

void watchChanges(const std::optional<PlanUsage> &usage, const QDateTime &now, const QTimeZone &zone,
                  ChangeWatch &watch)
{
    if (!usage || !usage->windows)
        return;
    bool dated = false;
    for (const PlanUsage::Window &each : *usage->windows) {
        const auto reset = each.resets_at ? Iso8601::parse(*each.resets_at) : std::nullopt;
        if (!reset || !(*reset > now))
            continue;
        dated = true;
        watch.changesAt(*reset);
        // Whole seconds, cut toward zero, as `when` counts them.
        const qint64 weekdaysFrom = reset->toMSecsSinceEpoch() - weekdaySpanSeconds * 1000 + 1;
        if (weekdaysFrom > now.toMSecsSinceEpoch())
            watch.changesAt(weekdaysFrom);
    }
    if (dated)
        watch.changesAt(ZoneDay(now, zone).end());
}

std::optional<QString> period(UsageCopy::Key label, const std::optional<PlanUsage::Period> &period,
                              const std::optional<QList<PlanUsage::ModelUse>> &top)
{
    // The negated comparison turns NaN away along with zero and negative counts.
    if (!period || !period->tokens || !(*period->tokens > 0))
        return std::nullopt;
    QStringList parts{UsageCopy::text(label) + QStringLiteral(": ") +
                      TextFormat::format(UsageCopy::text(UsageCopy::Key::tokens), {compact(*period->tokens)})};
    if (period->usd && *period->usd > 0)
        parts << TextFormat::format(UsageCopy::text(UsageCopy::Key::apiValue), {dollars(*period->usd)});
    if (top && !top->isEmpty() && top->first().model && !top->first().model->isEmpty())
        parts << TextFormat::format(UsageCopy::text(UsageCopy::Key::mostly), {*top->first().model});
    // In English, 1250000 tokens, 3.5 dollars and a first model "x" give "30 days: 1.2M tokens ·
    // API value about $3.50 · mostly x" for the month.
    return parts.join(separator);
}

QString compact(double count)
{
    struct Step {
        double below;
        double divisor;
        int decimals;
        const char *german;
        const char *english;
    };
    static constexpr Step steps[] = {
        {1e3, 1, 0, "", ""},
        {1e6, 1e3, 0, " Tsd.", "K"},
        {1e9, 1e6, 1, " Mio.", "M"},
        {INFINITY, 1e9, 1, " Mrd.", "B"},
    };
    // NaN and infinity are below no row's limit, not even the last, so the search would run off
    // the table.
    if (!std::isfinite(count))
        return QString::fromStdString(fixed(count));
    const Step *step = steps;
    // A negative count is below 1000 and so stays on the first row, undivided.
    while (!(count < step->below))
        ++step;
    const double value = count / step->divisor;
    // The shortest digits are rounded, not the binary value: 1150000 gives "1.15" and so 1.2M,
    // though the double lies just under 1.15. The sign is taken off first because roundHalfEven()
    // expects none, and it comes back unless the result is 0.
    std::string digits = fixed(std::fabs(value));
    digits = roundHalfEven(digits, step->decimals);
    if (value < 0 && digits != "0")
        digits.insert(digits.begin(), '-');
    const bool german = Language::prefersGerman();
    return localDecimal(digits) + QString::fromUtf8(german ? step->german : step->english);
}

// From 10 upwards halves round away from zero, so 12.5 gives "$13"; below that 3.5 gives "$3.50",
// or "3,50 $" in German.
QString dollars(double amount)
{
    // The rounded double is written out whole: an amount beyond 64 bits is never cast to an integer.
    const std::string text = amount >= 10 ? fixed(std::round(amount), 0) : fixed(amount, 2);
    if (Language::prefersGerman())
        return localDecimal(text) + QStringLiteral(" $");
    return u'$' + QString::fromStdString(text);
}

} // namespace UsagePlan
