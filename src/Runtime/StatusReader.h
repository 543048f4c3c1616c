// Reads the helper's status file into a snapshot: settled attention items moved aside, the rest
// judged into a signal and, when something is wrong, an issue; plus the texts every view shows.
#pragma once

#include "HelperStatus.h"
#include "Settle.h"
#include "Support/ChangeWatch.h"
#include "Support/RegularFile.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

enum class Signal { green, yellow, red, running };
// "green", "yellow", "red" or "running".
QString signalName(Signal signal);

enum class StatusIssue { missing, unreadable, outdated, invalidPID, unsupported, stopped, disconnected };

struct Snapshot {
    // None exactly when the issue is `missing` or `unreadable`.
    std::optional<HelperStatus> status;
    Signal signal = Signal::red;
    // Set exactly when the signal is red.
    std::optional<StatusIssue> issue;
    // Items the user's current marks keep out of view; the status's attention list then holds only
    // the visible ones.
    QList<HiddenAttention> hidden;

    // The one-line summary of the signal.
    QString headline() const;
    // The helper's own non-empty message, else the issue's text, else none.
    std::optional<QString> message() const;

    bool operator==(const Snapshot &) const = default;
};

namespace StatusReader {

using Alive = std::function<bool(qint32)>;

// Signal 0 to the process; a process of another user (EPERM) counts as alive.
bool processAlive(qint32 pid);

// What a reader that reads the same path again and again keeps of its last read: the helper
// rewrites its status far less often than it is read, so a file whose identity is unchanged is
// neither read nor decoded again. Only the outcome is kept, never the bytes.
struct DecodeCache {
    QString path;
    std::optional<RegularFile::Identity> identity;
    // The decoded records; none when that file could not be read or decoded.
    std::optional<HelperStatus> status;
    // File times tick coarsely: a file modified just before it was read may be written again
    // within the same tick, so its identity is trusted only once it was a second old when read.
    bool settled = false;
    // How many times the file was opened and read through this cache.
    qint64 reads = 0;
};

// Never throws: a missing file is `missing`; a file that cannot be read or does not decode is
// `unreadable`. With a store, settled attention items are moved to `hidden` before judging.
// With a cache, a file whose identity is the last one read is not read again; the judgement is
// made anew every time, since it depends on `now`. With a watch, the marks that run out and the
// age limits that the judgement read are noted there, and so is the helper's liveness.
Snapshot read(const QString &path, const QDateTime &now, const SettleStore *settled = nullptr,
              DecodeCache *cache = nullptr, ChangeWatch *watch = nullptr);

// The first rule that applies decides; `hidden` stays empty.
Snapshot judge(const HelperStatus &status, const QDateTime &now, const Alive &alive = processAlive,
               ChangeWatch *watch = nullptr);

} // namespace StatusReader
