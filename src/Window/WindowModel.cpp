#include "Window/WindowModel.h"

#include "Runtime/HelperFileLimits.h"
#include "Support/RegularFile.h"

WindowModel::WindowModel(const QString &reportPath, QObject *parent)
    : QObject(parent), snapshot(Snapshot{std::nullopt, Signal::red, StatusIssue::missing, {}}), m_reportPath(reportPath)
{
}

void WindowModel::loadProblem()
{
    problem.reset();
    if (const auto bytes = RegularFile::read(m_reportPath, HelperFileLimits::problemRecordLimit))
        problem = ProblemRecord::decode(*bytes);
    emit changed();
}
