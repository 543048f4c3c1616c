#include "Window/WindowModel.h"

#include <QFile>

WindowModel::WindowModel(const QString &reportPath, QObject *parent)
    : QObject(parent), snapshot(Snapshot{std::nullopt, Signal::red, StatusIssue::missing, {}}), m_reportPath(reportPath)
{
}

void WindowModel::loadProblem()
{
    problem.reset();
    QFile file(m_reportPath);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.read(65536);
        if (bytes.size() < 65536 && file.atEnd())
            problem = ProblemRecord::decode(bytes);
    }
    emit changed();
}
