/*
 * Looks up unrelated processes through their entries under /proc and signals them through a pidfd.
 * The program checks compare file identities rather than path text, and a lookup that fails gives
 * none or false. A Handle pins the process found when it was opened, so later signals and end
 * checks no longer depend on the number.
 */
#include "Platform/ForeignProcess.h"

#include <QByteArray>
#include <QFile>
#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ForeignProcess {

namespace {

std::optional<std::pair<dev_t, ino_t>> fileIdentity(const QByteArray &path)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return std::nullopt;
    // Both numbers are needed, since an inode number is unique only within its device.
    return std::make_pair(info.st_dev, info.st_ino);
}

QByteArray exePath(pid_t pid) { return "/proc/" + QByteArray::number(pid) + "/exe"; }

} // namespace

std::optional<pid_t> parentOf(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.read(4096);
    // "pid (name) state ppid ...": the name may hold blanks and parentheses, so read after the last ")".
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // For "42 (a) b) S 7 1" this leaves "S", "7", "1": the state at index 0 and the parent, 7, at
    // index 1.
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 2)
        return std::nullopt;
    bool ok = false;
    const int parent = fields.at(1).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<pid_t>(parent);
}

bool runs(pid_t pid, const QString &path)
{
    if (pid <= 0)
        return false;
    const auto running = fileIdentity(exePath(pid));
    // The first test matters: two failed lookups are equal as empty optionals and would pass for a
    // match.
    return running && running == fileIdentity(QFile::encodeName(path));
}

bool runsOurProgram(pid_t pid)
{
    if (pid <= 0)
        return false;
    const auto theirs = fileIdentity(exePath(pid));
    return theirs && theirs == fileIdentity("/proc/self/exe");
}

std::optional<Handle> Handle::open(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0)
        return std::nullopt;
    Handle handle;
    handle.m_pid = pid;
    // Close-on-exec from the start.
    handle.m_fd = Spawn::Descriptor(static_cast<int>(fd));
    return handle;
}

bool Handle::signal(int number) const
{
    return m_fd.valid() && ::syscall(SYS_pidfd_send_signal, m_fd.get(), number, nullptr, 0) == 0;
}

bool Handle::ended() const
{
    // The zero timeout makes this a check without waiting. A handle without a descriptor counts as
    // ended.
    pollfd entry{m_fd.get(), POLLIN, 0};
    return !m_fd.valid() || (::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN));
}

} // namespace ForeignProcess
