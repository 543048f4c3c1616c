/*
 * Runs the helper's update-all command and turns its end into notification texts. start() does
 * nothing while busy() holds; otherwise it sets `running` and hands the command to the injected
 * execute function, whose completion leads to finish(). There the progress file, the start time,
 * the exit code and the last line make the summary. busy() looks at the own flag first and then at
 * the progress file, so a live run begun elsewhere holds start() back too.
 */
#include "Update/AppsUpdater.h"

#include "Runtime/HelperTool.h"
#include "Runtime/HelperFileLimits.h"
#include "Runtime/StatusReader.h"
#include "Support/Iso8601.h"
#include "Support/Paths.h"
#include "Support/RegularFile.h"


// Members are initialised in the order of their declaration, so m_clock must stay declared before
// m_startedAt, which calls it.
AppsUpdater::AppsUpdater(const Configuration &configuration, HelperCommandRunner::Execute execute,
                         Diagnostics::Output output, StatusReader::Alive alive, Clock clock)
    : progressURL(Paths::join(configuration.runnerDirectory(), QStringLiteral("update-all.json"))),
      helperRoot(configuration.helperRoot),
      dryRun(configuration.dryRun),
      m_execute(std::move(execute)),
      m_output(std::move(output)),
      m_alive(std::move(alive)),
      m_clock(std::move(clock)),
      m_startedAt(m_clock()),
      m_self(std::make_shared<AppsUpdater *>(this))
{
}

void AppsUpdater::start()
{
    if (busy())
        return;
    if (dryRun) {
        m_output(QStringLiteral("DRY_RUN update-all"));
        return;
    }
    // Set before the handler and the command run, so a start() called from within either finds the
    // updater busy.
    running = true;
    // Taken anew for each run: the summary uses it to tell this run's progress file from an
    // earlier one.
    m_startedAt = m_clock();
    if (onChange)
        onChange();
    const HelperCommand command{HelperTool::executable(helperRoot), {QStringLiteral("update-all")},
                                HelperCommandRunner::applicationEnvironment()};
    const std::weak_ptr<AppsUpdater *> weak = m_self;
    m_execute(command, timeLimit, [weak](const HelperCommandResult &result) {
        if (const auto self = weak.lock())
            (*self)->finish(result);
    });
}

void AppsUpdater::finish(const HelperCommandResult &result)
{
    // Cleared before the handlers are called, so busy() no longer counts this run when they ask.
    running = false;
    const auto [title, body] = UpdateReport::summary(readProgress(), m_startedAt, result.code, result.lastLine);
    // Copied first: the change handler may be the last thing that runs while this updater exists.
    const auto changed = onChange;
    const auto finished = onFinished;
    if (changed)
        changed();
    if (finished)
        finished(title, body);
}

std::optional<UpdateProgress> AppsUpdater::readProgress() const
{
    const auto bytes = RegularFile::read(progressURL, progressLimit);
    return bytes ? UpdateProgress::decode(*bytes) : std::nullopt;
}

bool AppsUpdater::busy(const std::optional<UpdateProgress> &progress, ChangeWatch *watch) const
{
    if (running)
        return true;
    if (!progress || progress->schemaVersion != 1)
        return false;
    if (!progress->phase || !UpdateProgress::activePhases().contains(*progress->phase))
        return false;
    // Zero and negative ids name process groups, never the one process.
    if (!progress->pid || *progress->pid <= 0)
        return false;
    const bool alive = m_alive(*progress->pid);
    // Noted ahead of the return for a dead process, so the watch learns both answers.
    if (watch)
        watch->lived(*progress->pid, alive);
    if (!alive || !progress->until)
        return false;
    const auto until = Iso8601::parse(*progress->until);
    if (!until)
        return false;
    // An end equal to the present moment counts as over. Only an end still ahead is noted, since a
    // past one changes nothing later.
    const bool ahead = *until > m_clock();
    if (watch && ahead)
        watch->changesAt(*until);
    return ahead;
}
