// This application's heartbeat file: states by process id and time that the application runs.
// Written atomically; removed at quit only while it still names this process.
#pragma once

#include <QDateTime>
#include <QString>

class Heartbeat final {
public:
    // `pid` defaults to this process.
    explicit Heartbeat(const QString &url);
    Heartbeat(const QString &url, qint32 pid);
    Heartbeat(const Heartbeat &) = delete;
    Heartbeat &operator=(const Heartbeat &) = delete;

    const QString url;
    const qint32 pid;

    // {"pid":N,"schemaVersion":1,"updatedAt":"YYYY-MM-DDTHH:MM:SSZ"}, no whitespace, no final newline.
    // Creates the directory (0700) when missing. Throws RuntimeError; the old file stays whole.
    void write(const QDateTime &now) const;

    // Removes the file when its "pid" is an integer equal to ours; any failure ends quietly.
    void removeOwnedFile() const;

    // Removes temporary files that heartbeat writes cut short left beside the file (a process
    // ended in the middle of one), once they are over a minute old: a younger one may be the write
    // of another instance under way.
    void removeStaleTemporaryFiles() const;

private:
    // Worked out once: the heartbeat is written every 30 seconds for the life of the process.
    const QString m_target;
    const QString m_directory;
};
