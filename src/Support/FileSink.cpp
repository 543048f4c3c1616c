/*
 * Feeds one file from a queue that a detached writer thread empties. The sink and that thread
 * share one State: the caller's side queues chunks and sets the ending under the mutex, and the
 * writer takes the whole queue at once and writes it without the lock. The first ending, from
 * finish or discard, is the one that counts; the writer then renames or removes the partial file,
 * posts the outcome and exits. The shared pointer lets that work outlive the sink.
 */
#include "FileSink.h"

#include "FileTree.h"
#include "StreamedFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

struct FileSink::State {
    struct Waiter {
        qint64 level = 0;
        QPointer<QObject> context;
        std::function<void()> call;
    };

    QByteArray partial;
    std::mutex mutex;
    std::condition_variable wake;
    QList<QByteArray> queue;
    std::atomic<qint64> pending{0};
    std::atomic<bool> failed{false};
    std::optional<Waiter> waiter;
    // Set once: the target to rename to (finish) or the end without one (discard).
    bool ending = false;
    // The writer reads these without the lock: they are set once, under it, together with
    // `ending`, and no caller changes them later.
    QByteArray target;
    QPointer<QObject> context;
    std::function<void(bool)> done;
};

namespace {

// Hands a call to the main thread, where it runs while its context still exists.
void post(const QPointer<QObject> &context, std::function<void()> call)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application,
        [context, call = std::move(call)] {
            if (context)
                call();
        },
        Qt::QueuedConnection);
}

} // namespace

void FileSink::run(std::shared_ptr<State> state)
{
    const int fd = ::open(state->partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        state->failed = true;
    for (;;) {
        QList<QByteArray> chunks;
        bool ending = false;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return !state->queue.isEmpty() || state->ending; });
            // Taking the queue together with the flag makes this batch the last one when `ending`
            // is set, as append queues nothing from then on.
            chunks.swap(state->queue);
            ending = state->ending;
        }
        for (const QByteArray &chunk : std::as_const(chunks)) {
            if (!state->failed && !StreamedFile::writeAll(fd, chunk.constData(), chunk.size()))
                state->failed = true;
            // Counted down even when nothing was written, so a waiter is still released after a
            // failure. With three chunks of 100 bytes pending and a level of 150, the first leaves
            // 200 and the second 100, which fires the call.
            const qint64 left = state->pending -= chunk.size();
            std::optional<State::Waiter> waiter;
            {
                std::lock_guard lock(state->mutex);
                if (state->waiter && left <= state->waiter->level)
                    waiter.swap(state->waiter);
            }
            if (waiter)
                post(waiter->context, std::move(waiter->call));
        }
        if (!ending)
            continue;
        bool placed = false;
        if (!state->target.isEmpty() && !state->failed) {
            placed = ::fsync(fd) == 0;
            // close stands first so that the descriptor is released even after a failed fsync.
            placed = ::close(fd) == 0 && placed;
            // The old target goes only once the new data is synced and closed; rename alone could
            // not put a file in a folder's place.
            placed = placed && FileTree::remove(QFile::decodeName(state->target))
                && ::rename(state->partial.constData(), state->target.constData()) == 0;
        } else if (fd >= 0) {
            ::close(fd);
        }
        if (!placed)
            ::unlink(state->partial.constData());
        if (state->done)
            post(state->context, [done = std::move(state->done), placed] { done(placed); });
        return;
    }
}

FileSink::FileSink(const QString &partial) : m_state(std::make_shared<State>())
{
    m_state->partial = QFile::encodeName(partial);
    std::thread(&FileSink::run, m_state).detach();
}

FileSink::~FileSink()
{
    // Does nothing after finish, whose writing and rename then go on without the sink.
    discard();
}

void FileSink::append(const QByteArray &bytes)
{
    m_state->pending += bytes.size();
    std::lock_guard lock(m_state->mutex);
    if (m_state->ending)
        return;
    m_state->queue.append(bytes);
    m_state->wake.notify_one();
}

qint64 FileSink::pending() const
{
    return m_state->pending;
}

bool FileSink::failed() const
{
    return m_state->failed;
}

void FileSink::whenDrained(qint64 level, QObject *context, std::function<void()> drained)
{
    {
        // Checked under the lock that the writer takes after each write, so no drain is missed.
        std::lock_guard lock(m_state->mutex);
        if (m_state->pending > level) {
            // One waiter is held at a time: a later call replaces one still waiting.
            m_state->waiter = State::Waiter{level, context, std::move(drained)};
            return;
        }
    }
    // Runs at once on the calling thread, outside the lock, so the callback may use the sink
    // again.
    drained();
}

void FileSink::finish(const QString &target, QObject *context, std::function<void(bool)> done)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->ending)
        return;
    m_state->ending = true;
    m_state->target = QFile::encodeName(target);
    m_state->context = context;
    m_state->done = std::move(done);
    m_state->wake.notify_one();
}

void FileSink::discard(QObject *context, std::function<void()> done)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->ending)
        return;
    m_state->ending = true;
    // A batch the writer has already taken is still gone through before the partial file is
    // removed.
    m_state->queue.clear();
    m_state->context = context;
    if (done)
        m_state->done = [done = std::move(done)](bool) { done(); };
    m_state->wake.notify_one();
}
