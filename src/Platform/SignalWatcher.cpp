/*
 * Carries Unix signals over a socket pair to a Qt signal. watch() creates the pair, publishes its
 * ends in file-level variables that the handler and the destructor share, and then installs the
 * handler. A caught signal becomes one byte, which wakes the notifier, and drain() emits
 * received() for it. The destructor restores the old dispositions first and only then takes the
 * pair down.
 */
#include "Platform/SignalWatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Written by the handler, read by the notifier; -1 while no watcher is active.
volatile sig_atomic_t writeEnd = -1;
int readEnd = -1;

extern "C" void onSignal(int number)
{
    // The handler may interrupt code between a failed call and its look at errno, so write() must
    // not leave its own value there.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (writeEnd >= 0) {
        // Non-blocking: when the pipe is full, a byte is already waiting and nothing is lost.
        [[maybe_unused]] const ssize_t n = ::write(writeEnd, &byte, 1);
    }
    errno = saved;
}

} // namespace

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent) {}

SignalWatcher::~SignalWatcher()
{
    for (std::size_t i = 0; i < m_watched.size(); ++i) {
        ::sigaction(m_watched[i], &m_previous[i], nullptr);
    }
    if (m_notifier) {
        delete m_notifier;
        const int w = writeEnd;
        // Unpublished before the close, so that a later handler finds -1 and skips the write.
        writeEnd = -1;
        ::close(w);
        ::close(readEnd);
        readEnd = -1;
    }
}

bool SignalWatcher::watch(std::initializer_list<int> signalNumbers)
{
    if (m_notifier || writeEnd >= 0)
        return false;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return false;
    readEnd = fds[0];
    writeEnd = fds[1];
    m_notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::drain);

    for (const int number : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction previous {};
        if (::sigaction(number, &action, &previous) != 0)
            continue;
        m_watched.push_back(number);
        m_previous.push_back(previous);
    }
    return !m_watched.empty();
}

void SignalWatcher::drain()
{
    unsigned char buffer[64];
    // Reads until the pair is empty; 70 waiting bytes take one read of 64 and one of 6.
    for (;;) {
        const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i)
                emit received(buffer[i]);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
}
