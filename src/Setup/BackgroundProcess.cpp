/*
 * Launches the helper as a child process, watches for its end and decides whether and when to
 * launch it again. start() builds the request and hands the new child to watch(), which reaps it
 * and queues ended(); ended() stops there, starts at once or calls schedule(), whose timer leads
 * back to start(). m_process stays set from launch until ended() runs and blocks a second launch
 * meanwhile. The flags set by stop() and restart() are read in ended(), and the work relies on the
 * event loop of the object's thread.
 */
#include "Setup/BackgroundProcess.h"

#include "Runtime/HelperTool.h"
#include "Setup/HelperCommand.h"
#include "Support/AtomicFile.h"
#include "Support/Paths.h"
#include "Support/RegularFile.h"
#include "Support/RuntimeError.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

struct BackgroundProcess::Process {
    // Taken from m_launches, so that a late callback can tell its own child from a newer one.
    quint64 id = 0;
    Spawn::Child child;
    // Declared after the child, so it goes before the pidfd it watches is closed.
    std::unique_ptr<QObject> watcher;
};

namespace {

// A file's identity: its device and inode, the final link not followed.
std::optional<std::pair<dev_t, ino_t>> identity(const QByteArray &path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return std::nullopt;
    return std::make_pair(info.st_dev, info.st_ino);
}

QStringList entries(const BackgroundProcess::Environment &environment)
{
    QStringList list;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        list.append(it.key() + u'=' + it.value());
    return list;
}

} // namespace

BackgroundProcess::BackgroundProcess(const Configuration &configuration, Diagnostics::Output output)
    : files{configuration.helperRoot},
      marker(markerPath(configuration)),
      logURL(Paths::join(configuration.runnerDirectory(), QStringLiteral("logs/helper.log"))),
      dryRun(configuration.dryRun),
      output(std::move(output)),
      home(Paths::userHomeDirectory())
{
}

// The child is left running: the helper outlives the application.
BackgroundProcess::~BackgroundProcess() = default;

QString BackgroundProcess::markerPath(const Configuration &configuration)
{
    return Paths::join(configuration.runnerDirectory(), QStringLiteral("in-app"));
}

double BackgroundProcess::bootClock()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

pid_t BackgroundProcess::pid() const { return m_process ? m_process->child.pid() : -1; }

bool BackgroundProcess::running() const { return m_process && m_process->child.running(); }

void BackgroundProcess::start()
{
    // A child that has ended but is not yet handled by ended() still counts as present, so the
    // call does nothing then.
    if (!QFileInfo::exists(marker) || m_process)
        return;
    // This launch replaces a scheduled one; a timer left running would fire for nothing later.
    cancelPending();
    if (dryRun) {
        output(QStringLiteral("DRY_RUN background start"));
        return;
    }
    const QString node = files.nodePath();
    const QString runner = files.runnerPath();
    // Returns without a message and without a new attempt; a later call has to try again.
    if (!RegularFile::isExecutable(node) || !RegularFile::isReadable(runner))
        return;

    Spawn::Request request;
    request.executable = executable(node);
    request.arguments = HelperTool::runServiceArguments(runner);
    request.environment =
        entries(environment(HelperCommandRunner::applicationEnvironment(), home));
    request.workingDirectory = home;
    // Without a log the child writes where the application does.
    const Spawn::Descriptor log = openLog();
    // The request holds bare descriptor numbers, so `log` must stay alive until Spawn::start has
    // returned.
    request.standardOutput = log.valid() ? log.get() : STDOUT_FILENO;
    request.standardError = log.valid() ? log.get() : STDERR_FILENO;

    auto process = std::make_unique<Process>();
    try {
        process->child = Spawn::start(request);
    } catch (const RuntimeError &error) {
        output(QStringLiteral("Wendraloft could not start: ") + error.description());
        // No child exists to report an end, so the next attempt is scheduled here, 30 seconds on.
        schedule(30);
        return;
    }
    process->id = ++m_launches;
    m_process = std::move(process);
    startedAt = clock();
    watch(*m_process);
}

void BackgroundProcess::watch(Process &process)
{
    const quint64 id = process.id;
    // Reaped here, on the main thread; what follows runs on a later turn of the loop, so that no
    // caller of start() sees its child end inside the call.
    const auto reap = [this, id] {
        // The id is compared because the callback outlives the call that made it and must not reap
        // another launch's child.
        if (!m_process || m_process->id != id)
            return;
        // Reaping runs inside a signal of the watcher, so the watcher is deleted later instead of
        // on the spot. Ownership is released as well, or resetting the process would delete it a
        // second time.
        m_process->watcher->deleteLater();
        m_process->watcher.release();
        const Spawn::Exit exit = m_process->child.wait();
        QMetaObject::invokeMethod(this, [this, id, exit] { ended(id, exit); }, Qt::QueuedConnection);
    };
    // A pidfd becomes readable when its process ends, which wakes the loop directly. Without one,
    // a timer asks every 100 ms whether the child still runs.
    if (process.child.pidfd() >= 0) {
        auto *notifier = new QSocketNotifier(process.child.pidfd(), QSocketNotifier::Read);
        process.watcher.reset(notifier);
        connect(notifier, &QSocketNotifier::activated, this, [notifier, reap] {
            // The descriptor stays readable after the end, so the notifier is switched off before
            // it can fire again.
            notifier->setEnabled(false);
            reap();
        });
    } else {
        auto *timer = new QTimer;
        process.watcher.reset(timer);
        connect(timer, &QTimer::timeout, this, [this, timer, reap] {
            if (m_process && !m_process->child.running()) {
                timer->stop();
                reap();
            }
        });
        timer->start(100);
    }
}

void BackgroundProcess::ended(quint64 id, Spawn::Exit exit)
{
    if (!m_process || m_process->id != id)
        return;
    // Cleared before start() is called below, since start() refuses while a process is set.
    m_process.reset();
    // A requested stop skips the delay rules: it either ends here or, after restart(), launches
    // again at once. Both flags are cleared first so that they do not affect the next child.
    if (stopping) {
        stopping = false;
        if (restartAfterExit) {
            restartAfterExit = false;
            start();
        }
        return;
    }
    // A normal exit with code 0 is final; nothing is scheduled until start() or restart() is
    // called.
    if (exit.reason == Spawn::Exit::Reason::exited && exit.code == 0)
        return;
    // A clock that went back counts as no run time at all.
    const double ran = std::max(clock() - startedAt, 0.0);
    // Exit code 75 waits one second. Other ends fill up 30 seconds from the launch, with one
    // second as the least: a crash after 12 seconds waits 18, one after 45 seconds waits 1.
    const double delay = exit.reason == Spawn::Exit::Reason::exited && exit.code == 75 ? 1.0 : std::max(30.0 - ran, 1.0);
    schedule(delay);
}

void BackgroundProcess::schedule(double after)
{
    cancelPending();
    m_pending = std::make_unique<QTimer>();
    m_pending->setSingleShot(true);
    m_pending->setInterval(static_cast<int>(std::lround(after * 1000.0)));
    QTimer *timer = m_pending.get();
    connect(timer, &QTimer::timeout, this, [this, timer] {
        // Acts only if this timer is still the current one, not one that was cancelled or
        // replaced.
        if (m_pending.get() != timer)
            return;
        // Released before start(), so pending() is already empty there. Deletion is deferred
        // because the timer is still emitting the signal that runs this code.
        m_pending.release()->deleteLater();
        start();
    });
    timer->start();
}

void BackgroundProcess::cancelPending()
{
    if (!m_pending)
        return;
    m_pending->stop();
    m_pending.release()->deleteLater();
}

void BackgroundProcess::stop()
{
    cancelPending();
    if (!m_process)
        return;
    // Also for a child that has ended but whose end is not handled yet: that end must not restart it.
    stopping = true;
    restartAfterExit = false;
    // Only SIGTERM is sent, with no timeout or stronger signal after it; m_process stays set until
    // the child really ends.
    if (m_process->child.running())
        m_process->child.signal(SIGTERM);
}

bool BackgroundProcess::restart()
{
    if (!QFileInfo::exists(marker))
        return false;
    if (m_process) {
        // stop() clears restartAfterExit, so the flag has to be set after it. True means that the
        // marker exists, not that a launch succeeded.
        stop();
        restartAfterExit = true;
    } else {
        start();
    }
    return true;
}

QString BackgroundProcess::executable(const QString &node)
{
    char buffer[PATH_MAX];
    const QByteArray nodePath = QFile::encodeName(node);
    // Symbolic links are resolved first, so the hard link is made beside the real file:
    // /opt/node/bin/node gives /opt/node/bin/Wendraloft. Each failure on the way falls back to the
    // path passed in.
    if (!::realpath(nodePath.constData(), buffer))
        return node;
    const QByteArray resolved(buffer);
    const auto resolvedIdentity = identity(resolved);
    if (!resolvedIdentity)
        return node;
    const QByteArray link = QFile::encodeName(Paths::directoryOf(QFile::decodeName(resolved))) + "/Wendraloft";
    if (const auto linkIdentity = identity(link)) {
        // Equal device and inode mean that the link already names this Node and can be reused.
        // Otherwise, as when Node was replaced by a new file, the old entry is removed and linked
        // anew.
        if (*linkIdentity == *resolvedIdentity)
            return QFile::decodeName(link);
        if (::unlink(link.constData()) != 0)
            return node;
    }
    if (::link(resolved.constData(), link.constData()) != 0)
        return node;
    return QFile::decodeName(link);
}

QString BackgroundProcess::defaultLocaleName() { return QLocale::system().name(); }

BackgroundProcess::Environment BackgroundProcess::environment(const Environment &environment, const QString &home,
                                                              const QString &localeName)
{
    Environment result = environment;
    QStringList path;
    // Empty and relative entries are dropped, since they would be looked up from the working
    // directory. The inherited entries come before the usual ones, and removing duplicates keeps
    // the first, so their order wins.
    for (const QString &entry : environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts)) {
        if (entry.startsWith(u'/'))
            path.append(entry);
    }
    path << QStringLiteral("/opt/homebrew/bin") << QStringLiteral("/usr/local/bin") << home + QStringLiteral("/.local/bin")
         << QStringLiteral("/usr/bin") << QStringLiteral("/bin") << QStringLiteral("/usr/sbin") << QStringLiteral("/sbin");
    path.removeDuplicates();
    result.insert(QStringLiteral("PATH"), path.join(u':'));
    result.insert(QStringLiteral("HOME"), home);
    // A LANG that is present is left alone, even if empty. Otherwise "de-DE" and "de_DE" both give
    // "de_DE.UTF-8".
    if (!environment.contains(QStringLiteral("LANG"))) {
        QString name = localeName;
        name.replace(u'-', u'_');
        result.insert(QStringLiteral("LANG"), name + QStringLiteral(".UTF-8"));
    }
    return result;
}

Spawn::Descriptor BackgroundProcess::openLog() const
{
    // A failure is passed over here because the open below fails too if the directory is missing,
    // and start() then uses the application's own output.
    try {
        AtomicFile::createDirectories(Paths::directoryOf(logURL), 0700);
    } catch (const RuntimeError &) {
    }
    // Without blocking, and only a regular file serves: a FIFO here would hold the main thread.
    Spawn::Descriptor fd(::open(QFile::encodeName(logURL).constData(),
                                O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd.valid())
        return fd;
    struct stat info {};
    // The check is made on the open descriptor, not the path, so it applies to the very file the
    // child will write to.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Spawn::Descriptor();
    return fd;
}
