/*
 * Wraps descriptors, pipes and child processes. start() turns a Request into spawn attributes and
 * file actions, and returns a Child that keeps the pid and, where the kernel offers one, a pidfd.
 * The pid stays reserved until wait() reaps the child; after that the signal methods refuse to use
 * it. Setup errors are thrown, while reads, writes and signals report through their results.
 */
#include "Platform/Spawn.h"

#include "Support/RuntimeError.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Spawn {

Descriptor &Descriptor::operator=(Descriptor &&other) noexcept
{
    // Without this test, moving an object onto itself would close its own descriptor.
    if (this != &other) {
        reset();
        m_fd = other.release();
    }
    return *this;
}

int Descriptor::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void Descriptor::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

PipeEnds pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw RuntimeError::posix(errno);
    return {Descriptor(fds[0]), Descriptor(fds[1])};
}

void setNonBlocking(int fd)
{
    // The existing flags are read first because F_SETFL replaces the whole set.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        throw RuntimeError::posix(errno);
}

ReadOutcome readSome(int fd, QByteArray &into, qsizetype size)
{
    const qsizetype before = into.size();
    // Grows the array to make room, then cuts it back to what arrived: with 10 bytes held, a size
    // of 100 and 30 read, it goes to 110 and ends at 40. On an error or end of file the old length
    // returns.
    into.resize(before + size);
    ssize_t n;
    do
        n = ::read(fd, into.data() + before, static_cast<size_t>(size));
    while (n < 0 && errno == EINTR);
    into.resize(before + qMax<qsizetype>(n, 0));
    if (n == 0)
        return ReadOutcome::endOfFile;
    return n > 0 ? ReadOutcome::data : ReadOutcome::nothingNow;
}

qsizetype writeSome(int fd, const char *bytes, qsizetype size)
{
    // A reader that has gone would raise SIGPIPE, which ends the application. Block it for this
    // thread only, and take back a SIGPIPE that the write left pending.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ssize_t n;
    do
        n = ::write(fd, bytes, static_cast<size_t>(size));
    while (n < 0 && errno == EINTR);
    // Kept now, because the calls below can overwrite errno.
    const int error = errno;
    // A SIGPIPE that was already pending before the write is not ours to consume, so it is left in
    // place.
    if (n < 0 && error == EPIPE && !sigismember(&pendingBefore, SIGPIPE)) {
        const timespec none{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    // The mask is restored only after our SIGPIPE has been taken; unblocking earlier would deliver
    // it.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // A full pipe gives 0, so the caller can tell "try again later" from a failure.
    if (n < 0)
        return error == EAGAIN ? 0 : -1;
    return n;
}

bool Child::running() const
{
    if (m_reaped)
        return false;
    siginfo_t info{};
    info.si_pid = 0;
    // WNOWAIT leaves the ended child for wait() to collect. With WNOHANG the call succeeds even
    // when nothing has ended, and only a process id still at 0 tells that case apart.
    if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    return info.si_pid == 0;
}

bool Child::signal(int number) const
{
    if (m_reaped || m_pid <= 0)
        return false;
    return ::kill(m_pid, number) == 0;
}

bool Child::signalGroup(int number) const
{
    if (!m_groupLeader)
        return signal(number);
    if (m_reaped || m_pid <= 0)
        return false;
    // A negative id addresses the process group, whose number equals the child's pid because the
    // child leads its own session.
    return ::kill(-m_pid, number) == 0;
}

Exit Child::wait()
{
    int status = 0;
    pid_t answer;
    do
        answer = ::waitpid(m_pid, &status, 0);
    while (answer < 0 && errno == EINTR);
    // Set even when waitpid failed, so that no later signal can reach a process that was given the
    // same pid.
    m_reaped = true;
    m_pidfd.reset();
    if (answer < 0)
        return {Exit::Reason::exited, -1};
    if (WIFSIGNALED(status))
        return {Exit::Reason::signaled, WTERMSIG(status)};
    return {Exit::Reason::exited, WEXITSTATUS(status)};
}

void Child::waitForEvent(int fd, std::chrono::steady_clock::time_point deadline) const
{
    // May return before the deadline with nothing to report, so callers check the state again and
    // loop.
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= decltype(left)::zero())
        return;
    // Rounded up, so that the wake-up is never before the deadline.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // Without a pidfd the child's end cannot wake the poll, so the wait is cut to 20 ms slices.
    if (!m_pidfd.valid())
        ms = qMin<qint64>(ms, 20);
    // poll skips entries with a negative descriptor, so either one may be absent.
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_pidfd.get(), POLLIN, 0}};
    ::poll(fds, 2, static_cast<int>(qMin<qint64>(ms, 1 << 30)));
}

namespace {

// Frees both spawn objects on every way out of start(), including a throw from check().
struct Attributes {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    Attributes()
    {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~Attributes()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// The posix_spawn functions return the error number itself instead of setting errno.
void check(int result)
{
    if (result != 0)
        throw RuntimeError::posix(result);
}

// The result points into the given arrays, which must outlive it and stay unmodified until the
// spawn. The closing null ends the list, as exec requires.
std::vector<char *> pointers(std::vector<QByteArray> &strings)
{
    std::vector<char *> list;
    for (QByteArray &s : strings)
        list.push_back(s.data());
    list.push_back(nullptr);
    return list;
}

// The duplicate made in the child loses close-on-exec, so a descriptor of ours marked that way
// still survives as the target.
void connect(posix_spawn_file_actions_t &actions, int given, int target, int nullFlags)
{
    if (given >= 0)
        check(posix_spawn_file_actions_adddup2(&actions, given, target));
    else
        check(posix_spawn_file_actions_addopen(&actions, target, "/dev/null", nullFlags, 0));
}

} // namespace

Child start(const Request &request)
{
    if (!request.executable.startsWith(u'/'))
        throw RuntimeError::posix(ENOENT);
    const QByteArray path = QFile::encodeName(request.executable);
    // The first argument is by convention the program itself; here it is the full path.
    std::vector<QByteArray> argv{path};
    for (const QString &argument : request.arguments)
        argv.push_back(argument.toUtf8());
    std::vector<QByteArray> envp;
    for (const QString &entry : request.environment)
        envp.push_back(entry.toUtf8());
    auto argvPointers = pointers(argv);
    auto envpPointers = pointers(envp);

    Attributes spawn;
    // Every bit set: sigfillset leaves out the C library's internal signals, which the spawn then
    // hands to the child as ignored.
    sigset_t all, none;
    std::memset(&all, 0xff, sizeof all);
    sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (request.newSession)
        flags |= POSIX_SPAWN_SETSID;
    check(posix_spawnattr_setflags(&spawn.attr, flags));
    check(posix_spawnattr_setsigdefault(&spawn.attr, &all));
    check(posix_spawnattr_setsigmask(&spawn.attr, &none));

    // File actions run in the child in the order added, so the given descriptors must be
    // duplicated onto 0 to 2 before everything from 3 up is closed.
    connect(spawn.actions, request.standardInput, 0, O_RDONLY);
    connect(spawn.actions, request.standardOutput, 1, O_WRONLY);
    connect(spawn.actions, request.standardError, 2, O_WRONLY);
    // Descriptors opened elsewhere without close-on-exec (by a library) do not reach the child.
    check(posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3));
    const QByteArray directory = QFile::encodeName(request.workingDirectory);
    if (!directory.isEmpty())
        check(posix_spawn_file_actions_addchdir_np(&spawn.actions, directory.constData()));

    Child child;
    check(posix_spawn(&child.m_pid, path.constData(), &spawn.actions, &spawn.attr, argvPointers.data(),
                      envpPointers.data()));
    // Recorded because signalGroup() may use the negative pid only when the child leads a group of
    // its own.
    child.m_groupLeader = request.newSession;
    // A pidfd is close-on-exec from the start. Without one (an old kernel) the waits poll.
    const long pidfd = ::syscall(SYS_pidfd_open, child.m_pid, 0);
    child.m_pidfd = Descriptor(pidfd >= 0 ? static_cast<int>(pidfd) : -1);
    return child;
}

} // namespace Spawn
