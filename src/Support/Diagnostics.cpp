/*
 * Encodes a line as UTF-8 and flushes after it, so piped output does not wait in the buffer.
 */
#include "Diagnostics.h"

#include <cstdio>

namespace Diagnostics {

void writeLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

Output defaultOutput()
{
    return [](const QString &line) { writeLine(line); };
}

} // namespace Diagnostics
