// Text limits counted in characters as the user sees them (grapheme clusters).
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

#include <QString>

namespace GraphemeText {

qsizetype count(const QString &text);
// The first `limit` grapheme clusters of `text` (all of it when it is shorter).
QString prefix(const QString &text, qsizetype limit);
// The last `limit` grapheme clusters of `text` (all of it when it is shorter).
QString suffix(const QString &text, qsizetype limit);

} // namespace GraphemeText
