#include "Window/ProblemReporter.h"

ProblemReporter::ProblemReporter(const Configuration &configuration, Notifications &notifications)
    : m_configuration(configuration), m_notifications(notifications)
{
}

std::optional<ProblemRecord> ProblemReporter::running() const
{
    if (!m_inProgress)
        return std::nullopt;
    return ProblemRecord{};
}

void ProblemReporter::start(const Snapshot &)
{
    if (m_inProgress)
        return;
    // Filing a report through the helper is not wired yet.
}
