// Diagnostic and dry-run lines: one line on standard output, written at once.
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

#include <QString>
#include <functional>

namespace Diagnostics {

// The "output" that components take: a line sink that tests replace.
using Output = std::function<void(const QString &line)>;

void writeLine(const QString &line);
Output defaultOutput();

} // namespace Diagnostics
