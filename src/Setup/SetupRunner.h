// Runs the runner's installer and keeps the state the menu shows: idle, running, finished.
#pragma once

#include "Support/Diagnostics.h"
#include "Setup/HelperCommand.h"
#include "Setup/SetupRunnerState.h"

#include <functional>

class SetupRunner {
public:
    using State = SetupRunnerState;

    SetupRunner(bool dryRun, HelperCommandRunner::Execute execute, Diagnostics::Output output);

    State state() const { return m_state; }
    // Moves to a new state and reports the change.
    void setState(const State &state);

    // Called after every change of state.
    std::function<void()> onChange;

private:
    bool m_dryRun;
    HelperCommandRunner::Execute m_execute;
    Diagnostics::Output m_output;
    State m_state;
};
