/*
 * Carries signals from an async handler to the event loop through one process-wide socket pair.
 * The pair is made before any handler is installed, because the handler drops a signal when it has
 * no write end. Catching can start before a watcher exists; the watcher that later succeeds in
 * watch() owns the shared state, and its destructor tears all of it down.
 */
#include "Platform/SignalWatcher.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Written by the handler, read by the notifier; -1 while nothing is caught.
volatile sig_atomic_t writeEnd = -1;
int readEnd = -1;
// The one watcher that reads the socket pair.
SignalWatcher *activeWatcher = nullptr;

// The signals caught, with the dispositions they had before.
struct Caught {
    int number;
    struct sigaction previous;
};
std::vector<Caught> &caught()
{
    static std::vector<Caught> list;
    return list;
}

extern "C" void onSignal(int number)
{
    // The interrupted code may be about to read errno, which the write can change.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (writeEnd >= 0) {
        // Non-blocking: when the socket is full, a byte is already waiting and nothing is lost.
        [[maybe_unused]] const ssize_t n = ::write(writeEnd, &byte, 1);
    }
    errno = saved;
}

bool openSocketPair()
{
    // A valid write end means the pair exists, so early catching and a later watch() share it and
    // waiting bytes are kept.
    if (writeEnd >= 0)
        return true;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return false;
    readEnd = fds[0];
    writeEnd = fds[1];
    return true;
}

void catchSignals(std::initializer_list<int> signalNumbers)
{
    for (const int number : signalNumbers) {
        // Catching a number twice would record our own handler as its previous disposition, and
        // the destructor would then restore that.
        if (std::any_of(caught().cbegin(), caught().cend(), [number](const Caught &c) { return c.number == number; }))
            continue;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction previous {};
        if (::sigaction(number, &action, &previous) == 0)
            caught().push_back({number, previous});
    }
}

} // namespace

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent) {}

SignalWatcher::~SignalWatcher()
{
    // A watcher that never began watching leaves early catches and the socket pair alone.
    if (!m_notifier)
        return;
    activeWatcher = nullptr;
    // Handlers go first, and the write end is cleared before it is closed, so that a late signal
    // cannot write to a closed or reused descriptor.
    for (const Caught &c : caught())
        ::sigaction(c.number, &c.previous, nullptr);
    caught().clear();
    delete m_notifier;
    const int w = writeEnd;
    writeEnd = -1;
    ::close(w);
    ::close(readEnd);
    readEnd = -1;
}

bool SignalWatcher::catchEarly(std::initializer_list<int> signalNumbers)
{
    if (!openSocketPair())
        return false;
    catchSignals(signalNumbers);
    return true;
}

bool SignalWatcher::watch(std::initializer_list<int> signalNumbers)
{
    if (m_notifier || activeWatcher || !openSocketPair())
        return false;
    catchSignals(signalNumbers);
    // Signals caught early count too, so an empty argument list is enough after catchEarly().
    if (caught().empty())
        return false;
    activeWatcher = this;
    m_notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::drain);
    return true;
}

void SignalWatcher::drain()
{
    unsigned char buffer[64];
    for (;;) {
        // Each byte is one signal number, so two waiting SIGTERMs arrive as 15, 15 and are emitted
        // twice. Reading goes on until the socket is empty.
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
