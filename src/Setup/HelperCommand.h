// One run of a helper command with a time limit, and the executor that components take so that
// tests can answer for the helper.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

struct HelperCommand {
    // An absolute path; it is not looked up in PATH.
    QString executable;
    QStringList arguments;
    // The child's whole environment: an empty one gives the child none.
    QHash<QString, QString> environment;
};

struct HelperCommandResult {
    // The exit status or the number of the signal that ended the child; 124 when the time limit
    // was hit, -1 when the command did not start.
    int code = -1;
    // The last non-empty line of the merged output, trimmed, at most 8192 characters; the launch
    // error's text; or the time-out text when the limit was hit before any line.
    QString lastLine;
    bool operator==(const HelperCommandResult &) const = default;
};

namespace HelperCommandRunner {

using Completion = std::function<void(const HelperCommandResult &)>;
// Runs a command with a time limit in seconds; the completion comes on the main thread.
using Execute = std::function<void(const HelperCommand &, double timeout, Completion)>;

// Returns at once. The command runs on a thread of its own, in a process group of its own, with
// standard output and error on one pipe; at its time limit the whole group is ended. The
// completion is called once, on the main thread, also when the command did not start. A run still
// going when the application ends is abandoned: its child is left alone and its completion dropped.
void run(const HelperCommand &command, double timeout, Completion completion);
Execute standard();
// This application's whole environment, for the commands that inherit it.
QHash<QString, QString> applicationEnvironment();

// What a run keeps of its output: the unfinished line (at most 8192 bytes between reads) and the
// last non-empty line seen.
class OutputTail {
public:
    static constexpr qsizetype pendingLimit = 8192;
    static constexpr qsizetype lineLimit = 8192;

    // The bytes of one read.
    void take(const QByteArray &bytes);
    // The output has ended: the unfinished line, when not blank, becomes the last line.
    void finish();
    QString lastLine() const { return m_lastLine; }

private:
    QByteArray m_pending;
    QString m_lastLine;
};

} // namespace HelperCommandRunner
