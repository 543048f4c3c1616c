// The update of all AI apps through the helper, with its progress file.
#pragma once

#include "Runtime/Configuration.h"
#include "Support/Diagnostics.h"
#include "Setup/HelperCommand.h"
#include "Update/UpdateReport.h"

#include <QString>
#include <functional>
#include <optional>

class AppsUpdater {
public:
    AppsUpdater(const Configuration &configuration, HelperCommandRunner::Execute execute, Diagnostics::Output output);

    // True while this updater's own run goes.
    bool running = false;
    // "update-all.json" in the runner directory.
    const QString progressURL;

    // Called when a run starts and when it ends.
    std::function<void()> onChange;
    // Called at the end of a run with the result notification's title and body.
    std::function<void(const QString &title, const QString &body)> onFinished;

    // Starts an update of all AI apps unless one is busy.
    void start();
    // Our own run, or a live run named by the progress file whose end lies in the future.
    bool busy() const { return busy(readProgress()); }
    // The same, judged from a progress file the caller has already read.
    bool busy(const std::optional<UpdateProgress> &progress) const;
    // The progress file, or none when it is missing or does not decode.
    std::optional<UpdateProgress> readProgress() const;

private:
    Configuration m_configuration;
    HelperCommandRunner::Execute m_execute;
    Diagnostics::Output m_output;
};
