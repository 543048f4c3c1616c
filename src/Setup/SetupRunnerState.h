// The state of the helper installer run that the menu shows: idle, running, or finished with the
// installer's exit status and last output line.
#pragma once

#include <QString>

struct SetupRunnerState {
    enum class Kind { idle, running, finished };
    Kind kind = Kind::idle;
    int code = 0;           // finished: the installer's exit status
    QString lastLine;       // finished: its last output line

    static SetupRunnerState idle() { return {}; }
    static SetupRunnerState running() { return {Kind::running, 0, {}}; }
    static SetupRunnerState finished(int code, const QString &lastLine) { return {Kind::finished, code, lastLine}; }
    bool isRunning() const { return kind == Kind::running; }
    bool operator==(const SetupRunnerState &) const = default;
};
