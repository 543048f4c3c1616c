// Runs the runner's installer and keeps the state the menu shows: idle, running, finished.
#pragma once

#include "Setup/HelperCommand.h"
#include "Setup/HelperFiles.h"
#include "Setup/SetupRunnerState.h"
#include "Support/Diagnostics.h"
#include "Support/RuntimeError.h"

#include <QObject>
#include <functional>

// A QObject so that an installer's completion can hold it weakly.
class SetupRunner : public QObject {
public:
    using State = SetupRunnerState;

    SetupRunner(bool dryRun, HelperCommandRunner::Execute execute,
                Diagnostics::Output output = Diagnostics::defaultOutput());

    State state() const { return m_state; }
    // Moves to a new state and reports the change.
    void setState(const State &state);

    // Called after every change of state, with the new one.
    std::function<void(const State &)> onChange;
    const bool dryRun;
    Diagnostics::Output output;
    HelperCommandRunner::Execute execute;

    // Runs `install --in-app` of the installed runner with the installed Node, with the application's
    // whole environment and a limit in seconds. Ignored while a run goes; in dry run only a line.
    void start(const HelperFiles &files, double timeout);
    // A failure before the installer could start: finished with -1 and the error's text.
    void fail(const RuntimeError &error);

private:
    State m_state;
};
