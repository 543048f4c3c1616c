/*
 * Launches the installer through the given execute function and turns its start, its result or an
 * earlier failure into states reported through onChange.
 */
#include "Setup/SetupRunner.h"

#include "Runtime/HelperTool.h"

#include <QPointer>

SetupRunner::SetupRunner(bool dryRun, HelperCommandRunner::Execute execute, Diagnostics::Output output)
    : dryRun(dryRun), output(std::move(output)), execute(std::move(execute))
{
}

void SetupRunner::setState(const State &state)
{
    // Stored before the handler runs, so state() called inside it gives the new value. Setting an
    // equal state is reported again.
    m_state = state;
    // Copied: the handler may replace itself.
    const auto changed = onChange;
    if (changed)
        changed(m_state);
}

void SetupRunner::start(const HelperFiles &files, double timeout)
{
    if (m_state.isRunning())
        return;
    if (dryRun) {
        output(QStringLiteral("DRY_RUN setup"));
        return;
    }
    // Set before execute, so a result that arrives at once is not overwritten by running.
    setState(State::running());
    const HelperCommand command{files.nodePath(), HelperTool::installInAppArguments(files.runnerPath()),
                                HelperCommandRunner::applicationEnvironment()};
    const QPointer<SetupRunner> self(this);
    execute(command, timeout, [self](const HelperCommandResult &result) {
        if (self)
            self->setState(State::finished(result.code, result.lastLine));
    });
}

void SetupRunner::fail(const RuntimeError &error)
{
    setState(State::finished(-1, error.description()));
}
