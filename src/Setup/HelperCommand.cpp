#include "Setup/HelperCommand.h"

#include "Platform/Spawn.h"
#include "Runtime/Configuration.h"
#include "Runtime/Copy.h"
#include "Support/GraphemeText.h"
#include "Support/RuntimeError.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace HelperCommandRunner {

namespace {

using Clock = std::chrono::steady_clock;

constexpr qsizetype readSize = 4096;
constexpr int readsPerDrain = 64;
constexpr auto grace = std::chrono::duration<double>(1.0);

QString decodedLine(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).trimmed();
}

// Where workers hand their results to the main thread. The receiver lives on the main thread and
// leaves the gate when the application object goes; the lock keeps a worker from posting to it
// while it is being destroyed.
struct Gate {
    std::mutex mutex;
    QObject *receiver = nullptr;
};

Gate &gate()
{
    // Never destroyed: an abandoned worker may still reach it while the process exits.
    static Gate *instance = new Gate;
    return *instance;
}

class Receiver : public QObject {
public:
    explicit Receiver(QObject *parent) : QObject(parent)
    {
        std::lock_guard lock(gate().mutex);
        gate().receiver = this;
    }
    ~Receiver() override
    {
        std::lock_guard lock(gate().mutex);
        gate().receiver = nullptr;
    }
};

void ensureReceiver()
{
    {
        std::lock_guard lock(gate().mutex);
        if (gate().receiver)
            return;
    }
    new Receiver(QCoreApplication::instance());
}

// `timedOutSilently`: the limit was hit before any line; the text is then chosen at delivery, on
// the main thread, in the user's language of that moment.
void deliver(Completion completion, HelperCommandResult result, bool timedOutSilently)
{
    std::lock_guard lock(gate().mutex);
    if (!gate().receiver)
        return;
    QMetaObject::invokeMethod(
        gate().receiver,
        [completion = std::move(completion), result = std::move(result), timedOutSilently]() mutable {
            if (timedOutSilently)
                result.lastLine = Copy::text(Copy::Key::setupTimeout);
            if (completion)
                completion(result);
        },
        Qt::QueuedConnection);
}

QStringList environmentEntries(const QHash<QString, QString> &environment)
{
    QStringList entries;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        entries << it.key() + u'=' + it.value();
    entries.sort();
    return entries;
}

class Worker {
public:
    Worker(HelperCommand command, double timeout) : m_command(std::move(command)), m_timeout(timeout) {}

    void operator()(Completion completion)
    {
        bool silent = false;
        HelperCommandResult result = execute(silent);
        deliver(std::move(completion), std::move(result), silent);
    }

private:
    HelperCommandResult execute(bool &timedOutSilently)
    {
        Spawn::Child child;
        try {
            Spawn::PipeEnds pipe = Spawn::pipe();
            Spawn::setNonBlocking(pipe.read.get());
            Spawn::Request request;
            request.executable = m_command.executable;
            request.arguments = m_command.arguments;
            request.environment = environmentEntries(m_command.environment);
            request.standardOutput = pipe.write.get();
            request.standardError = pipe.write.get();
            // A group of its own, so that a time-out reaches whatever the command started too.
            request.newSession = true;
            child = Spawn::start(request);
            // Once the child and whatever inherited the pipe have gone, the read end sees its end.
            pipe.write.reset();
            m_pipe = std::move(pipe.read);
        } catch (const RuntimeError &error) {
            return {-1, error.description()};
        }

        const Clock::time_point start = Clock::now();
        bool timedOut = false;
        if (child.running()) {
            const Clock::time_point deadline = start + limit();
            for (;;) {
                drain();
                if (Clock::now() >= deadline) {
                    timedOut = true;
                    break;
                }
                child.waitForEvent(watchedPipe(), deadline);
                if (!child.running())
                    break;
            }
        }
        if (timedOut) {
            child.signalGroup(SIGTERM);
            const Clock::time_point graceEnd = Clock::now() + std::chrono::duration_cast<Clock::duration>(grace);
            while (child.running()) {
                if (Clock::now() >= graceEnd)
                    break;
                child.waitForEvent(watchedPipe(), graceEnd);
                drain();
            }
            // Whatever of the group is left: the child itself past its grace, or what it started
            // and what outlived it. The child is not reaped yet, so the group's id is still ours.
            child.signalGroup(SIGKILL);
        }
        const Spawn::Exit exit = child.wait();
        drain();
        m_pipe.reset();
        m_tail.finish();

        HelperCommandResult result{timedOut ? 124 : exit.code, m_tail.lastLine()};
        timedOutSilently = timedOut && result.lastLine.isEmpty();
        return result;
    }

    Clock::duration limit() const
    {
        // A negative or unreadable limit counts as none left; a huge one as about thirty years.
        const double seconds = std::clamp(m_timeout, 0.0, 1e9);
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    // The pipe is watched until its end; after that only the child's end can wake the worker.
    int watchedPipe() const { return m_atEnd ? -1 : m_pipe.get(); }

    void drain()
    {
        if (!m_pipe.valid() || m_atEnd)
            return;
        for (int round = 0; round < readsPerDrain; ++round) {
            QByteArray chunk;
            const auto outcome = Spawn::readSome(m_pipe.get(), chunk, readSize);
            if (outcome == Spawn::ReadOutcome::endOfFile)
                m_atEnd = true;
            if (outcome != Spawn::ReadOutcome::data)
                return;
            m_tail.take(chunk);
        }
    }

    HelperCommand m_command;
    double m_timeout;
    Spawn::Descriptor m_pipe;
    bool m_atEnd = false;
    OutputTail m_tail;
};

} // namespace

void OutputTail::take(const QByteArray &bytes)
{
    m_pending += bytes;
    const qsizetype lastFeed = m_pending.lastIndexOf('\n');
    if (lastFeed >= 0) {
        // Only the last line that is not blank counts, so the finished lines are read from the end.
        qsizetype end = lastFeed;
        while (end >= 0) {
            const qsizetype begin = end > 0 ? m_pending.lastIndexOf('\n', end - 1) + 1 : 0;
            const QString line = end > begin ? decodedLine(m_pending.sliced(begin, end - begin)) : QString();
            if (!line.isEmpty()) {
                m_lastLine = GraphemeText::suffix(line, lineLimit);
                break;
            }
            end = begin - 1;
        }
        m_pending.remove(0, lastFeed + 1);
    }
    if (m_pending.size() > pendingLimit)
        m_pending = m_pending.last(pendingLimit);
}

void OutputTail::finish()
{
    const QString tail = decodedLine(m_pending);
    m_pending.clear();
    if (!tail.isEmpty())
        m_lastLine = GraphemeText::suffix(tail, lineLimit);
}

void run(const HelperCommand &command, double timeout, Completion completion)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    ensureReceiver();
    // A thread per run: one run may block for hours, and a capped pool would let long runs hold
    // back the short queries behind them.
    auto held = std::make_shared<Completion>(std::move(completion));
    try {
        std::thread([worker = Worker(command, timeout), held]() mutable { worker(std::move(*held)); }).detach();
    } catch (const std::system_error &error) {
        deliver(std::move(*held), {-1, RuntimeError::posix(error.code().value()).description()}, false);
    }
}

Execute standard() { return &run; }

QHash<QString, QString> applicationEnvironment()
{
    return Configuration::environmentOf(QProcessEnvironment::systemEnvironment());
}

} // namespace HelperCommandRunner
