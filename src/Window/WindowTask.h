// The records of the helper tool's two listings, `tasks --json` and `schedules --json`, with their
// strict decoders, and the short texts of a task's name and a schedule row.
#pragma once

#include "Support/ZoneDay.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <optional>

// One task of the history, and the row record of the window's task list.
struct WindowTask {
    struct Step {
        std::optional<QString> at;
        std::optional<QString> line;
        bool operator==(const Step &) const = default;
    };

    QString task_id;
    std::optional<QString> label;
    std::optional<QString> title;
    std::optional<QString> state;
    std::optional<QString> line;
    std::optional<QString> from;
    std::optional<QString> app;
    std::optional<QString> ball_at;
    std::optional<QString> queued_at;
    std::optional<QString> ended_at;
    std::optional<QString> open;
    std::optional<QList<Step>> steps;
    std::optional<QString> hiddenNote;
    std::optional<QString> settleKey;

    bool operator==(const WindowTask &) const = default;

    // Label and title joined; "Needs you" when both are missing or empty.
    QString name() const;
};

struct HistoryAnswer {
    QList<WindowTask> tasks;

    // None when the bytes are not an object with a `tasks` array of valid tasks. Every task is
    // checked; only the first `keep` are built.
    static std::optional<HistoryAnswer> decode(const QByteArray &bytes, qsizetype keep = -1);
};

struct Schedule {
    QString schedule_id;
    std::optional<QString> name;
    std::optional<QString> when;
    std::optional<QString> next_run_at;
    std::optional<bool> paused;
    std::optional<QString> pause_note;
    std::optional<QString> app;
    std::optional<QString> computer;

    bool operator==(const Schedule &) const = default;

    // The row's subtitle: the pause note alone, or recurrence, app and next run joined by " · ".
    QString subtitle(const QDateTime &now, const QTimeZone &zone = QTimeZone::systemTimeZone()) const;

    // "HH:mm" on the day of `now` in `zone`, else the short weekday before it. (Named apart from the
    // `when` field, which keeps its JSON key.)
    static QString timeStamp(const QDateTime &date, const QDateTime &now, const QTimeZone &zone = QTimeZone::systemTimeZone());
    // The same for many dates against one day.
    static QString timeStamp(const QDateTime &date, const ZoneDay &today);
};

struct SchedulesAnswer {
    QList<Schedule> schedules;

    static std::optional<SchedulesAnswer> decode(const QByteArray &bytes, qsizetype keep = -1);
};
