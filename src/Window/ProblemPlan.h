// The problem-report record the helper writes, and the pure rules of the problem-report feature.
#pragma once

#include "Runtime/MenuEntry.h"

#include <QByteArray>
#include <QString>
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
};

namespace ProblemPlan {

// The menu's problem-report row: clickable when no report runs, a disabled "checking" line while one does.
MenuEntry menuEntry(const std::optional<ProblemRecord> &running);

} // namespace ProblemPlan
