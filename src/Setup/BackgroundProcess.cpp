#include "Setup/BackgroundProcess.h"

#include "Platform/ForeignProcess.h"
#include "Runtime/HelperTool.h"
#include "Setup/HelperCommand.h"
#include "Support/AtomicFile.h"
#include "Support/Paths.h"
#include "Support/RegularFile.h"
#include "Support/RuntimeError.h"
#include "Support/StrictJson.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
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

struct BackgroundProcess::Leftover {
    ForeignProcess::Handle handle;
    // After the handle, so they go before its descriptor is closed.
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> grace;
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

constexpr qint64 recordLimit = 4096;

struct Record {
    pid_t pid = 0;
    QString executable;
};

// The record, when it is ours in form: a pid above 1 and an absolute program path inside the Node
// tree of the helper root. Only such a program is ever matched against a running process.
std::optional<Record> readRecord(const QString &path, const QString &helperRoot)
{
    const auto bytes = RegularFile::readChecked(path, recordLimit, false, nullptr);
    if (!bytes)
        return std::nullopt;
    const auto object = StrictJson::parseObject(*bytes);
    if (!object)
        return std::nullopt;
    try {
        const auto pid = StrictJson::int32(*object, QStringLiteral("pid"));
        const auto executable = StrictJson::string(*object, QStringLiteral("executable"));
        if (!pid || *pid <= 1 || !executable || !executable->startsWith(u'/'))
            return std::nullopt;
        // The link is named after the resolved Node, so the tree is compared resolved as well.
        const QString tree = Paths::resolvingSymlinks(Paths::join(helperRoot, QStringLiteral("node")));
        if (!Paths::resolvingSymlinks(*executable).startsWith(tree + u'/'))
            return std::nullopt;
        return Record{static_cast<pid_t>(*pid), *executable};
    } catch (const StrictJson::DecodeError &) {
        return std::nullopt;
    }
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
      childRecord(Paths::join(configuration.runnerDirectory(), QStringLiteral("logs/helper-child.json"))),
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
    if (!QFileInfo::exists(marker))
        return;
    if (m_process) {
        // A child that was asked to stop and whose end is not handled yet: once it is, nothing
        // else would start the helper again (an install stops it and then finishes, in any order).
        if (stopping)
            restartAfterExit = true;
        return;
    }
    if (m_leftover) {
        m_startAfterLeftover = true;
        return;
    }
    cancelPending();
    if (dryRun) {
        output(QStringLiteral("DRY_RUN background start"));
        return;
    }
    const QString node = files.nodePath();
    const QString runner = files.runnerPath();
    if (!RegularFile::isExecutable(node) || !RegularFile::isReadable(runner))
        return;
    // Never two helpers: one left running by an earlier run goes first.
    if (endLeftover()) {
        m_startAfterLeftover = true;
        return;
    }

    Spawn::Request request;
    request.executable = executable(node);
    request.arguments = HelperTool::runServiceArguments(runner);
    request.environment =
        entries(environment(HelperCommandRunner::applicationEnvironment(), home));
    request.workingDirectory = home;
    // Without a log the child writes where the application does.
    const Spawn::Descriptor log = openLog();
    request.standardOutput = log.valid() ? log.get() : STDOUT_FILENO;
    request.standardError = log.valid() ? log.get() : STDERR_FILENO;

    auto process = std::make_unique<Process>();
    try {
        process->child = Spawn::start(request);
    } catch (const RuntimeError &error) {
        output(QStringLiteral("Wendraloft could not start: ") + error.description());
        schedule(30);
        return;
    }
    process->id = ++m_launches;
    m_process = std::move(process);
    startedAt = clock();
    watch(*m_process);
    writeRecord(m_process->child.pid(), request.executable);
}

void BackgroundProcess::writeRecord(pid_t pid, const QString &executable) const
{
    const QJsonObject object{{QStringLiteral("pid"), qint64(pid)}, {QStringLiteral("executable"), executable}};
    AtomicFile::Options options;
    options.tempPrefix = QStringLiteral(".helper-child-");
    try {
        AtomicFile::write(childRecord, QJsonDocument(object).toJson(QJsonDocument::Compact), options);
    } catch (const RuntimeError &) {
        // Without it a helper left running is not found by the next run; this one runs all the same.
    }
}

void BackgroundProcess::removeRecord(pid_t pid) const
{
    const auto record = readRecord(childRecord, files.root);
    if (record && record->pid == pid)
        QFile::remove(childRecord);
}

bool BackgroundProcess::endLeftover()
{
    const auto record = readRecord(childRecord, files.root);
    if (!record || record->pid == ::getpid())
        return false;
    // The handle first: the checks then concern the process it holds, or one that has gone.
    auto handle = ForeignProcess::Handle::open(record->pid);
    if (!handle || handle->ended() || !ForeignProcess::runs(record->pid, record->executable))
        return false;
    // Still the child of a running instance of this application: that one supervises it. (Its exit
    // status, which the restart policy reads, goes only to its parent, so it cannot be adopted.)
    const auto parent = ForeignProcess::parentOf(record->pid);
    if (parent && ForeignProcess::runsOurProgram(*parent))
        return false;

    m_leftover = std::make_unique<Leftover>(Leftover{std::move(*handle), nullptr, nullptr});
    Leftover &leftover = *m_leftover;
    leftover.notifier = std::make_unique<QSocketNotifier>(leftover.handle.fd(), QSocketNotifier::Read);
    connect(leftover.notifier.get(), &QSocketNotifier::activated, this, [this] {
        m_leftover->notifier->setEnabled(false);
        // Not inside the notifier's own signal.
        QMetaObject::invokeMethod(this, [this] { leftoverEnded(); }, Qt::QueuedConnection);
    });
    leftover.grace = std::make_unique<QTimer>();
    leftover.grace->setSingleShot(true);
    leftover.grace->setTimerType(Qt::PreciseTimer);
    connect(leftover.grace.get(), &QTimer::timeout, this, [this] { m_leftover->handle.signal(SIGKILL); });
    leftover.handle.signal(SIGTERM);
    leftover.grace->start(leftoverGraceMs);
    return true;
}

void BackgroundProcess::leftoverEnded()
{
    if (!m_leftover)
        return;
    removeRecord(m_leftover->handle.pid());
    m_leftover.reset();
    if (m_startAfterLeftover) {
        m_startAfterLeftover = false;
        start();
    }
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
    removeRecord(m_process->child.pid());
    m_process.reset();
    if (stopping) {
        stopping = false;
        if (restartAfterExit) {
            restartAfterExit = false;
            start();
        }
        return;
    }
    if (exit.reason == Spawn::Exit::Reason::exited && exit.code == 0)
        return;
    // A clock that went back counts as no run time at all.
    const double ran = std::max(clock() - startedAt, 0.0);
    const double delay = exit.reason == Spawn::Exit::Reason::exited && exit.code == 75 ? 1.0 : std::max(30.0 - ran, 1.0);
    schedule(delay);
}

void BackgroundProcess::schedule(double after)
{
    cancelPending();
    m_pending = std::make_unique<QTimer>();
    m_pending->setSingleShot(true);
    // A coarse timer may fire up to 5% early; a restart delay is a least time.
    m_pending->setTimerType(Qt::PreciseTimer);
    m_pending->setInterval(static_cast<int>(std::lround(after * 1000.0)));
    QTimer *timer = m_pending.get();
    connect(timer, &QTimer::timeout, this, [this, timer] {
        if (m_pending.get() != timer)
            return;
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
    // A left helper that is being ended still goes; only the start after it is called off.
    m_startAfterLeftover = false;
    if (!m_process)
        return;
    // Also for a child that has ended but whose end is not handled yet: that end must not restart it.
    stopping = true;
    restartAfterExit = false;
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
    try {
        AtomicFile::createDirectories(Paths::directoryOf(logURL), 0700);
    } catch (const RuntimeError &) {
    }
    // Without blocking, and only a regular file serves: a FIFO here would hold the main thread, and
    // a link would send the helper's output into whatever it names.
    Spawn::Descriptor fd(::open(QFile::encodeName(logURL).constData(),
                                O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0600));
    if (!fd.valid())
        return fd;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Spawn::Descriptor();
    return fd;
}
