#include "Diagnostics.h"

#include <QByteArray>

#include <cerrno>
#include <unistd.h>

namespace Diagnostics {

void writeLine(const QString &line)
{
    // The same text again, as an idle refresh prints its line every 5 seconds, is not encoded
    // again. Each thread keeps its own: lines may come from other threads.
    thread_local QString last;
    thread_local QByteArray encoded;
    if (!line.isSharedWith(last) || line.isNull()) {
        last = line;
        encoded = line.toUtf8();
        encoded.append('\n');
    }
    // Straight to the descriptor, so it is out at once; one write keeps a line whole among others.
    qsizetype written = 0;
    while (written < encoded.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, encoded.constData() + written, size_t(encoded.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += n;
    }
}

Output defaultOutput()
{
    return [](const QString &line) { writeLine(line); };
}

} // namespace Diagnostics
