#include "Setup/BackgroundProcess.h"

#include "Support/Paths.h"

#include <QFileInfo>

BackgroundProcess::BackgroundProcess(const Configuration &configuration, Diagnostics::Output output)
    : marker(markerPath(configuration)),
      m_configuration(configuration),
      m_output(std::move(output))
{
}

QString BackgroundProcess::markerPath(const Configuration &configuration)
{
    return Paths::join(Paths::directoryOf(configuration.statusURL), QStringLiteral("in-app"));
}

BackgroundProcess::~BackgroundProcess()
{
    if (m_process)
        m_process->disconnect();
}

void BackgroundProcess::adopt(std::unique_ptr<QProcess> child)
{
    m_process = std::move(child);
    QObject::connect(m_process.get(), &QProcess::finished, m_process.get(), [this] { ended(); });
}

void BackgroundProcess::start()
{
    if (!QFileInfo::exists(marker) || m_process)
        return;
    if (m_configuration.dryRun) {
        m_output(QStringLiteral("DRY_RUN background start"));
        return;
    }
    // Launching the helper is not wired yet.
}

void BackgroundProcess::stop()
{
    if (isRunning()) {
        m_stopAsked = true;
        m_process->terminate();
    }
}

void BackgroundProcess::ended()
{
    std::unique_ptr<QProcess> done = std::move(m_process);
    done->disconnect();
    done.release()->deleteLater();
    m_stopAsked = false;
    if (restartAfterExit) {
        restartAfterExit = false;
        start();
    }
}
