/*
 * Opens the lock file, then tries a non-blocking flock until it succeeds, fails for another reason
 * than contention, or runs out of time. The descriptor carries the lock, so the object that owns
 * it holds the lock until its destructor closes it.
 */
#include "Platform/InstanceLock.h"

#include "Support/AtomicFile.h"
#include "Support/Paths.h"
#include "Support/RuntimeError.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr auto retryInterval = std::chrono::milliseconds(100);
} // namespace

InstanceLock InstanceLock::take(const QString &folder, std::chrono::milliseconds wait)
{
    const QByteArray path = QFile::encodeName(Paths::join(folder, fileName));
    int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        try {
            AtomicFile::createDirectories(folder, 0700);
        } catch (const RuntimeError &) {
            return InstanceLock(-1, Outcome::unavailable);
        }
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        return InstanceLock(-1, Outcome::unavailable);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return InstanceLock(fd, Outcome::taken);
        const int error = errno;
        if (error == EINTR)
            continue;
        // The deadline is tested only after an attempt, so a wait of 0 still tries once. The last
        // sleep may overrun the deadline by up to 100 ms and is followed by one more try.
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return InstanceLock(-1, error == EWOULDBLOCK ? Outcome::heldElsewhere : Outcome::unavailable);
        }
        std::this_thread::sleep_for(retryInterval);
    }
}

InstanceLock::InstanceLock(InstanceLock &&other) noexcept : m_fd(other.m_fd), m_outcome(other.m_outcome)
{
    // Otherwise the moved-from object's destructor would close the descriptor and drop the lock.
    other.m_fd = -1;
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
