// The update of all AI apps through the helper, with its progress file.
#pragma once

#include "Runtime/HelperFileLimits.h"

#include "Runtime/Configuration.h"
#include "Runtime/StatusReader.h"
#include "Support/Diagnostics.h"
#include "Setup/HelperCommand.h"
#include "Update/UpdateReport.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AppsUpdater {
public:
    using Clock = std::function<QDateTime()>;

    // A progress file larger than this counts as no file: it is read on the main thread.
    static constexpr qint64 progressLimit = HelperFileLimits::progressLimit;
    // How long the helper's run may take.
    static constexpr double timeLimit = 5700;

    explicit AppsUpdater(const Configuration &configuration,
                         HelperCommandRunner::Execute execute = HelperCommandRunner::standard(),
                         Diagnostics::Output output = Diagnostics::defaultOutput(),
                         StatusReader::Alive alive = StatusReader::processAlive,
                         Clock clock = &QDateTime::currentDateTimeUtc);
    AppsUpdater(const AppsUpdater &) = delete;
    AppsUpdater &operator=(const AppsUpdater &) = delete;

    // "update-all.json" in the runner directory.
    const QString progressURL;
    const QString helperRoot;
    const bool dryRun;

    // True while this updater's own run goes.
    bool running = false;

    // Called when a run starts and when it ends.
    std::function<void()> onChange;
    // Called at the end of a run with the result notification's title and body.
    std::function<void(const QString &title, const QString &body)> onFinished;

    // Starts an update of all AI apps unless one is busy.
    void start();
    // Our own run, or a live run named by the progress file whose end lies in the future.
    bool busy() const { return busy(readProgress()); }
    // The same, judged from a progress file the caller has already read. With a watch, the run's
    // liveness and the end of its time are noted there when the answer read them.
    bool busy(const std::optional<UpdateProgress> &progress, ChangeWatch *watch = nullptr) const;
    // The progress file, or none when it is missing, too large or does not decode.
    std::optional<UpdateProgress> readProgress() const;

private:
    void finish(const HelperCommandResult &result);

    HelperCommandRunner::Execute m_execute;
    Diagnostics::Output m_output;
    StatusReader::Alive m_alive;
    Clock m_clock;
    QDateTime m_startedAt;
    // The completion of a run holds only a weak reference to this, so it does nothing once the
    // updater is gone.
    std::shared_ptr<AppsUpdater *> m_self;
};
