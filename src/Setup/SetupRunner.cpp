#include "Setup/SetupRunner.h"

SetupRunner::SetupRunner(bool dryRun, HelperCommandRunner::Execute execute, Diagnostics::Output output)
    : m_dryRun(dryRun), m_execute(std::move(execute)), m_output(std::move(output))
{
}

void SetupRunner::setState(const State &state)
{
    m_state = state;
    if (onChange)
        onChange();
}
