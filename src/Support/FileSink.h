// A file written on a thread of its own, so that neither its writes nor its sync ever hold the
// thread that feeds it: chunks are queued as they come, and the end syncs the file and renames it
// into place. The caller keeps the queue short by asking how much is still pending.
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class FileSink {
public:
    // The file at `partial`, which must not exist yet, is created 0600 on the sink's thread.
    explicit FileSink(const QString &partial);
    // A sink neither finished nor discarded is discarded.
    ~FileSink();
    FileSink(const FileSink &) = delete;
    FileSink &operator=(const FileSink &) = delete;

    // Queues bytes for the end of the file.
    void append(const QByteArray &bytes);
    // Bytes queued and not yet written.
    qint64 pending() const;
    // Once the create or a write failed, nothing more is written and finishing fails.
    bool failed() const;
    // Calls `drained` (on the main thread, while `context` exists) once the pending bytes have
    // fallen to `level` or below.
    void whenDrained(qint64 level, QObject *context, std::function<void()> drained);

    // Writes what is queued, syncs, closes and renames the file to `target` (after removing
    // whatever is there). `done` gets whether all of it worked, on the main thread while `context`
    // exists; on failure the partial file is gone.
    void finish(const QString &target, QObject *context, std::function<void(bool)> done);
    // Drops what is queued, closes and removes the partial file; then `done`, as for finish().
    void discard(QObject *context = nullptr, std::function<void()> done = {});

private:
    struct State;
    // The writer thread's whole life.
    static void run(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};
