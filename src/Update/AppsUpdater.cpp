#include "Update/AppsUpdater.h"

#include "Runtime/HelperFiles.h"
#include "Runtime/StatusReader.h"
#include "Support/Iso8601.h"
#include "Support/Paths.h"
#include "Support/RegularFile.h"
#include "Update/UpdateReport.h"

#include <QDateTime>


AppsUpdater::AppsUpdater(const Configuration &configuration, HelperCommandRunner::Execute execute,
                         Diagnostics::Output output)
    : progressURL(Paths::join(Paths::directoryOf(configuration.statusURL), QStringLiteral("update-all.json"))),
      m_configuration(configuration),
      m_execute(std::move(execute)),
      m_output(std::move(output))
{
}

void AppsUpdater::start()
{
    if (busy())
        return;
    if (m_configuration.dryRun) {
        m_output(QStringLiteral("DRY_RUN update-all"));
        return;
    }
    // Running the helper's update is not wired yet.
}

std::optional<UpdateProgress> AppsUpdater::readProgress() const
{
    const auto bytes = RegularFile::read(progressURL, HelperFiles::progressLimit);
    return bytes ? UpdateProgress::decode(*bytes) : std::nullopt;
}

bool AppsUpdater::busy(const std::optional<UpdateProgress> &progress) const
{
    if (running)
        return true;
    if (!progress || progress->schemaVersion != 1)
        return false;
    if (!progress->phase || !UpdateProgress::activePhases().contains(*progress->phase))
        return false;
    if (!progress->pid || !StatusReader::processAlive(*progress->pid))
        return false;
    if (!progress->until)
        return false;
    const auto until = Iso8601::parse(*progress->until);
    return until && *until > QDateTime::currentDateTimeUtc();
}
