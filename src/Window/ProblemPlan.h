// The problem-report record the helper writes, and the pure rules of the problem-report feature.
#pragma once

#include "Runtime/HelperFileLimits.h"

#include "Menu/NoticeTracker.h"
#include "Runtime/HelperStatus.h"
#include "Runtime/MenuEntry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Mirrors the helper's report record; a missing key and null both mean none.
struct ProblemRecord {
    std::optional<QString> state;
    std::optional<QString> app;
    std::optional<qint32> pid;
    std::optional<QString> startedAt;
    std::optional<QString> finishedAt;
    std::optional<QString> folder;
    std::optional<QString> answer;
    std::optional<QString> open;
    std::optional<QString> reason;

    bool operator==(const ProblemRecord &) const = default;

    // None when the bytes are not a JSON object or any known key holds a value of the wrong type.
    static std::optional<ProblemRecord> decode(const QByteArray &bytes);

    // A record file of this many bytes or more counts as no record.
    static constexpr qint64 sizeLimit = HelperFileLimits::problemRecordLimit + 1;
    // The record in the regular file at `path`; none when it is missing, too large or not a record.
    static std::optional<ProblemRecord> read(const QString &path);
};

namespace ProblemPlan {

// Characters of the note that reach the tool.
inline constexpr qsizetype noteLimit = 600;
// Characters of a result notice's body.
inline constexpr qsizetype noticeBodyLimit = 220;

// The ready apps among "codex" and "claude", in that order.
QStringList apps(const std::optional<HelperStatus> &status);

// The note as the tool gets it: trimmed, then cut to its first characters.
QString note(const QString &raw);

// The tool's arguments for the raw note as typed; the note itself is never one of them.
QStringList arguments(const std::optional<QString> &app, const QString &note, bool german);

// The result notification of a finished ("done") or failed record; none for any other state.
std::optional<Notice> notice(const ProblemRecord &record);

// A "running" record whose process `alive` says lives: the report is under way.
bool live(const std::optional<ProblemRecord> &record, const std::function<bool(qint32)> &alive);

// The menu's problem-report row: clickable when no report runs, a disabled "checking" line while one does.
MenuEntry menuEntry(const std::optional<ProblemRecord> &running);

// The record's report folder when its absolute path lies below the reports directory (judged on the
// text of the paths); none otherwise.
std::optional<QString> reportFolder(const std::optional<ProblemRecord> &record, const QString &reports);

} // namespace ProblemPlan
