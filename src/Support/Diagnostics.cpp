#include "Diagnostics.h"

#include "StreamedFile.h"

#include <QByteArray>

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
    StreamedFile::writeAll(STDOUT_FILENO, encoded.constData(), encoded.size());
}

Output defaultOutput()
{
    return [](const QString &line) { writeLine(line); };
}

} // namespace Diagnostics
