// Fills "%@" (text) and "%d" (integer) placeholders in one pass; "%%" is a percent sign.
// A filled-in value is never read for placeholders again.
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

#include <QString>
#include <initializer_list>
#include <variant>

namespace TextFormat {

using Arg = std::variant<QString, qint64>;

// Arguments are consumed in order; a "%@" given an integer shows its decimal form, a "%d" given
// text shows the text. A placeholder without an argument stays as written.
QString format(const QString &pattern, std::initializer_list<Arg> args);

} // namespace TextFormat
