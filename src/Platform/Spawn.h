// The one way this application starts a child: posix_spawn of an absolute path (no PATH search) with
// a complete environment, input from the null device or a given descriptor, every signal's
// disposition and the mask reset, and nothing of ours inherited but the descriptors handed over.
// The child is watched through a pidfd; it is never killed or waited for by a destructor.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <sys/types.h>

namespace Spawn {

// An owned file descriptor, closed when the owner goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor &&other) noexcept : m_fd(other.release()) {}
    Descriptor &operator=(Descriptor &&other) noexcept;
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    void reset();

private:
    int m_fd = -1;
};

struct PipeEnds {
    Descriptor read;
    Descriptor write;
};

// A close-on-exec pipe; throws RuntimeError::posix.
PipeEnds pipe();
// Sets O_NONBLOCK on a descriptor; throws RuntimeError::posix.
void setNonBlocking(int fd);

enum class ReadOutcome { data, nothingNow, endOfFile };
// One read of up to `size` bytes appended to `into`. A read error counts as nothing now.
ReadOutcome readSome(int fd, QByteArray &into, qsizetype size);
// Writes what a non-blocking descriptor takes of `bytes` now; the count written, or -1 when the
// reader has gone or the write failed. Never raises SIGPIPE.
qsizetype writeSome(int fd, const char *bytes, qsizetype size);

struct Request {
    QString executable; // absolute path
    QStringList arguments; // without the program's own name
    QStringList environment; // "NAME=value" entries, the child's whole environment
    int standardInput = -1; // -1: the null device
    int standardOutput = -1; // -1: the null device
    int standardError = -1; // -1: the null device
    QString workingDirectory; // empty: ours
    // A session of its own, so also a process group of its own that signalGroup() reaches whole.
    bool newSession = false;
};

struct Exit {
    enum class Reason { exited, signaled };
    Reason reason = Reason::exited;
    // The exit status, or the number of the signal that ended the child.
    int code = 0;
};

class Child {
public:
    Child() = default;
    Child(Child &&) noexcept = default;
    Child &operator=(Child &&) noexcept = default;

    pid_t pid() const { return m_pid; }
    // Readable once the child has ended; for a poll or a socket notifier.
    int pidfd() const { return m_pidfd.get(); }

    // True until the child has ended. Does not reap it, so its pid cannot be reused meanwhile.
    bool running() const;
    // Signals the child while it has not been reaped; false once it has been.
    bool signal(int number) const;
    // The same for the child's whole process group when it was started in a session of its own
    // (else the child alone). Until the child is reaped its id, and so its group's, cannot be reused.
    bool signalGroup(int number) const;
    // Waits for the child's end, reaps it and gives its exit. Only once.
    Exit wait();
    // Waits until `fd` (when valid) is readable or hung up, or the child has ended, or the deadline.
    void waitForEvent(int fd, std::chrono::steady_clock::time_point deadline) const;

private:
    friend Child start(const Request &request);
    pid_t m_pid = -1;
    Descriptor m_pidfd;
    bool m_reaped = false;
    bool m_groupLeader = false;
};

// Starts a child. Throws RuntimeError::posix with the spawn's error (ENOENT for a missing program).
Child start(const Request &request);

} // namespace Spawn
