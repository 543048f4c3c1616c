// Runs the helper as a child of the application while the in-app marker exists.
#pragma once

#include "Runtime/Configuration.h"
#include "Support/Diagnostics.h"

#include <QProcess>
#include <QString>
#include <memory>

class BackgroundProcess {
public:
    BackgroundProcess(const Configuration &configuration, Diagnostics::Output output);
    ~BackgroundProcess();

    // The in-app marker in the runner directory.
    const QString marker;
    static QString markerPath(const Configuration &configuration);
    // Set before a running child is stopped so that its end starts a new one.
    bool restartAfterExit = false;

    // The child, or none.
    QProcess *process() const { return m_process.get(); }
    bool isRunning() const { return m_process && m_process->state() != QProcess::NotRunning; }
    // Hands a started child to the supervisor (the launch itself is not wired yet).
    void adopt(std::unique_ptr<QProcess> child);

    // Starts the helper when the marker exists and no child runs.
    void start();
    // Cancels a pending restart and terminates a running child.
    void stop();

private:
    void ended();

    Configuration m_configuration;
    Diagnostics::Output m_output;
    std::unique_ptr<QProcess> m_process;
    bool m_stopAsked = false;
};
