// Runs the helper as a child of the application while the in-app marker exists: output appended to
// the helper log, a restart after each end with a delay chosen by how it ended, and a stop on request.
// Never two helpers: one that an earlier run of the application left running is ended first.
#pragma once

#include "Platform/Spawn.h"
#include "Runtime/Configuration.h"
#include "Setup/HelperFiles.h"
#include "Support/Diagnostics.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

// A QObject so that the end of a child and a scheduled restart can hold it weakly.
class BackgroundProcess final : public QObject {
public:
    using Environment = QHash<QString, QString>;
    // Seconds on a clock that counts suspend and ignores changes of the wall clock.
    using Clock = std::function<double()>;

    BackgroundProcess(const Configuration &configuration, Diagnostics::Output output = Diagnostics::defaultOutput());
    ~BackgroundProcess() override;

    static QString markerPath(const Configuration &configuration);
    // CLOCK_BOOTTIME in seconds.
    static double bootClock();

    // The installed helper tree.
    const HelperFiles files;
    // The in-app marker in the runner directory.
    const QString marker;
    // logs/helper.log in the runner directory.
    const QString logURL;
    // Beside the log: the current child's pid and the program file it was started from, so that a
    // later run of the application can find a helper this one left running.
    const QString childRecord;
    bool dryRun;
    Diagnostics::Output output;
    // The child's working directory and HOME.
    QString home;
    Clock clock = &bootClock;

    // The current child: set after a launch, cleared when its end is handled.
    struct Process;
    const Process *process() const { return m_process.get(); }
    // The current child's process id, or -1.
    pid_t pid() const;
    bool running() const;
    // Set by stop() while a child exists: its end brings no restart of its own.
    bool stopping = false;
    // Set by restart(): the child is started again as soon as its end is handled.
    bool restartAfterExit = false;
    // The scheduled restart, or none.
    QTimer *pending() const { return m_pending.get(); }
    // When the current child was launched, on `clock`.
    double startedAt = 0;

    // Starts the child when the marker exists and no child exists. While a child that stop() asked
    // to end has not been handled yet, it is started again once it has been. A helper that an
    // earlier run of the application left running is ended first; the start follows its end.
    void start();
    // Cancels a pending restart and asks a running child to terminate; does not wait.
    void stop();
    // Restarts a child, or starts one; false when the helper does not run in-app.
    bool restart();

    // The hard link "Wendraloft" beside the resolved Node, made or reused; else `node` itself.
    static QString executable(const QString &node);
    // The child's environment: PATH made absolute with the usual directories, HOME, and LANG when
    // it is absent, from a locale name such as "de_DE" ("C" gives C.UTF-8).
    static Environment environment(const Environment &environment, const QString &home,
                                   const QString &localeName = defaultLocaleName());
    static QString defaultLocaleName();

    // How long a left helper has after SIGTERM before SIGKILL.
    static constexpr int leftoverGraceMs = 2000;

private:
    // A writable descriptor on the log, or an invalid one.
    Spawn::Descriptor openLog() const;
    void ended(quint64 id, Spawn::Exit exit);
    void schedule(double after);
    void cancelPending();
    void watch(Process &process);
    void writeRecord(pid_t pid, const QString &executable) const;
    void removeRecord(pid_t pid) const;
    // Starts ending a helper left by an earlier run, when the record names one; true when it does.
    bool endLeftover();
    void leftoverEnded();

    struct Leftover;
    std::unique_ptr<Process> m_process;
    std::unique_ptr<Leftover> m_leftover;
    // start() was asked for while a left helper was being ended.
    bool m_startAfterLeftover = false;
    std::unique_ptr<QTimer> m_pending;
    quint64 m_launches = 0;
};
