// Child processes started from the main thread: input from the null device (or given bytes), signal dispositions and
// mask reset to the defaults in the child, captured output drained while the child runs (and kept
// up to a bound), completion on the main thread. A child is never killed when the application quits.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ChildProcess {

struct Options {
    // The child's environment; none means this process's own.
    std::optional<QProcessEnvironment> environment;
    // Empty means this process's working directory.
    QString workingDirectory;
    // When set, the child reads these bytes from a pipe that is closed after them (also when they
    // are empty); otherwise its input is the null device.
    std::optional<QByteArray> standardInput;
    bool captureStandardOutput = false;
    bool captureStandardError = false;
    // Captured bytes beyond this are read and dropped, per channel.
    qsizetype keepLimit = 64 * 1024;
    // Past `keepLimit` the child is ended instead: its pipes are closed, its process group (it runs
    // in a session of its own) gets SIGTERM and, after `endGrace`, SIGKILL; the result is truncated.
    bool endWhenOverLimit = false;
};

// How long a child ended for its output has to go after SIGTERM.
inline constexpr int endGraceMs = 500;

struct Result {
    int exitCode = 0;
    // Ended by a signal; then `exitCode` carries no meaning.
    bool crashed = false;
    QByteArray standardOutput;
    QByteArray standardError;
    // True when either channel produced more than `keepLimit` bytes.
    bool truncated = false;

    bool succeeded() const { return !crashed && exitCode == 0; }
};

using Completion = std::function<void(const Result &)>;

// Starts `program` (a path, or a name looked up in the child environment's PATH). Throws
// RuntimeError when it cannot be started; otherwise `completion` (may be empty) runs later on the
// main thread, once, when the child has ended.
void start(const QString &program, const QStringList &arguments, Completion completion, const Options &options = {});

// Cuts a byte string that was truncated at an arbitrary point back to its last whole UTF-8 sequence.
QByteArray cutToWholeUtf8(const QByteArray &bytes);

// Strict UTF-8 decode: none when the bytes are not valid UTF-8.
std::optional<QString> decodeUtf8(const QByteArray &bytes);

} // namespace ChildProcess
