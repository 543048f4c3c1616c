// The helper's status file as read-only records. Every field is optional unless noted, named like its
// JSON key; decoding is strict and all-or-nothing (one wrong type anywhere fails the whole file).
#pragma once

#include "Action.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <optional>

// Each record lists its JSON keys in declaration order as `CodingKeys` (case names are the key
// strings) with `codingKeyNames`; `codingKeyName` and `codingKey` convert between the two.
template <typename Record>
QString codingKeyName(typename Record::CodingKeys key)
{
    // The enumerator's value is the index into the name array, so the result is right only while
    // both lists keep the same order and length. For PlanUsage, `windows` has value 2 and yields
    // "windows". The array access is unchecked, so a key must be one of the declared enumerators.
    return QString::fromLatin1(Record::codingKeyNames[static_cast<std::size_t>(key)]);
}

// The reverse of `codingKeyName`, by a linear scan over at most 23 names. A text that matches no
// name gives none, which leaves it to the caller to decide what an unknown key means.
template <typename Record>
std::optional<typename Record::CodingKeys> codingKey(QStringView text)
{
    for (std::size_t i = 0; i < Record::codingKeyNames.size(); ++i) {
        // The match is exact and case-sensitive: "resetsAt" does not find "resets_at". The found
        // index can be cast straight back because the enumerators count up from 0 without gaps.
        if (text == QLatin1StringView(Record::codingKeyNames[i]))
            return static_cast<typename Record::CodingKeys>(i);
    }
    return std::nullopt;
}

// Every `decode` below throws StrictJson::DecodeError when the value is not an object of the record's
// shape.

struct AppAccount {
    std::optional<QString> email;
    std::optional<QString> plan;

    // A new field takes three edits in step: the member, the enumerator and the name, with the
    // array size raised to match. Too small a size does not compile, but too large a one does and
    // leaves null pointers at the end.
    enum class CodingKeys { email, plan };
    static constexpr std::array<const char *, 2> codingKeyNames{"email", "plan"};
    static AppAccount decode(const QJsonValue &value);
    // Compares member by member, and an absent value differs from a present empty one: no `plan`
    // is not equal to a `plan` of "".
    bool operator==(const AppAccount &) const = default;
};

// The nested records come before the members that use them because std::optional needs a complete
// type.
struct PlanUsage {
    struct Window {
        std::optional<QString> kind;
        // Absent is not the same as 0, so a reader has to keep "not reported" apart from "nothing
        // used".
        std::optional<double> used;
        // Kept as the text from the file, so equality is textual: one instant written in two
        // notations counts as a change.
        std::optional<QString> resets_at;

        enum class CodingKeys { kind, used, resets_at };
        static constexpr std::array<const char *, 3> codingKeyNames{"kind", "used", "resets_at"};
        static Window decode(const QJsonValue &value);
        bool operator==(const Window &) const = default;
    };

    struct Period {
        // A double holds whole numbers exactly up to 2^53; beyond that neighbouring counts can
        // become equal.
        std::optional<double> tokens;
        std::optional<double> usd;
        std::optional<double> unpriced;

        enum class CodingKeys { tokens, usd, unpriced };
        static constexpr std::array<const char *, 3> codingKeyNames{"tokens", "usd", "unpriced"};
        static Period decode(const QJsonValue &value);
        bool operator==(const Period &) const = default;
    };

    struct ModelUse {
        std::optional<QString> model;
        std::optional<double> tokens;
        std::optional<double> usd;

        enum class CodingKeys { model, tokens, usd };
        static constexpr std::array<const char *, 3> codingKeyNames{"model", "tokens", "usd"};
        static ModelUse decode(const QJsonValue &value);
        bool operator==(const ModelUse &) const = default;
    };

    // Every level on the way to a number is optional. Reading `usage->tokens->today->usd` from a
    // HostApp needs a check at each step, since dereferencing an empty optional is undefined
    // behaviour.
    struct Tokens {
        std::optional<Period> today;
        std::optional<Period> week;
        std::optional<Period> month;
        // Absent and empty are two states here, and order counts in comparison: the same models in
        // another sequence make the records unequal.
        std::optional<QList<ModelUse>> top;

        enum class CodingKeys { today, week, month, top };
        static constexpr std::array<const char *, 4> codingKeyNames{"today", "week", "month", "top"};
        static Tokens decode(const QJsonValue &value);
        bool operator==(const Tokens &) const = default;
    };

    std::optional<double> left;
    std::optional<QString> resets_at;
    std::optional<QList<Window>> windows;
    std::optional<Tokens> tokens;

    enum class CodingKeys { left, resets_at, windows, tokens };
    static constexpr std::array<const char *, 4> codingKeyNames{"left", "resets_at", "windows", "tokens"};
    static PlanUsage decode(const QJsonValue &value);
    bool operator==(const PlanUsage &) const = default;
};

// The action and the account line are const methods, not fields, so they have no JSON key and take
// no part in `operator==`. Two apps are equal exactly when their twelve fields are.
struct HostApp {
    std::optional<QString> host;
    std::optional<QString> name;
    std::optional<QString> state;
    // Spelling follows the JSON key, which is why camel case here stands beside snake case in
    // other records such as `resets_at`.
    std::optional<QString> checkedAt;
    std::optional<QString> limitedUntil;
    std::optional<QString> model;
    std::optional<AppAccount> account;
    std::optional<QString> version;
    // Has three states. `if (outdated)` only tests that the value is present and is true for a
    // stored false as well; use `value_or(false)` to read the flag itself.
    std::optional<bool> outdated;
    std::optional<QString> update;
    std::optional<QString> power;
    std::optional<PlanUsage> usage;

    // The action that updates an outdated app, when there is one.
    std::optional<Action> updateAction() const;
    // Plan, e-mail (long ones shortened) and "v"+version joined by " · "; none when all are empty.
    std::optional<QString> accountLine() const;

    // Must stay parallel to the names below. If an enumerator were added before `power` without
    // its name, `power` would move from 10 to 11 and be read under "usage", and `usage` would
    // index past the end.
    enum class CodingKeys { host, name, state, checkedAt, limitedUntil, model, account, version, outdated, update, power, usage };
    static constexpr std::array<const char *, 12> codingKeyNames{
        "host", "name", "state", "checkedAt", "limitedUntil", "model",
        "account", "version", "outdated", "update", "power", "usage"};
    static HostApp decode(const QJsonValue &value);
    bool operator==(const HostApp &) const = default;
};

// An object with one member, not a bare number, so the count is two optionals deep from
// HelperStatus: `tasks`, then `running`.
struct TaskCount {
    std::optional<qint64> running;

    enum class CodingKeys { running };
    static constexpr std::array<const char *, 1> codingKeyNames{"running"};
    static TaskCount decode(const QJsonValue &value);
    bool operator==(const TaskCount &) const = default;
};

// `ball_at` and `since` are plain text here; this record does not promise that they parse as
// times.
struct RunningTask {
    std::optional<QString> label;
    std::optional<QString> title;
    std::optional<QString> ball_at;
    std::optional<QString> since;
    std::optional<QString> task_id;
    std::optional<QString> open;

    enum class CodingKeys { label, title, ball_at, since, task_id, open };
    static constexpr std::array<const char *, 6> codingKeyNames{"label", "title", "ball_at", "since", "task_id", "open"};
    static RunningTask decode(const QJsonValue &value);
    bool operator==(const RunningTask &) const = default;
};

// The settle key is built from the identity, `kind` and, for questions, `line`. A change in one of
// these parts between two status files makes an earlier "later" or "done" mark stop matching, and
// the item shows again.
struct Attention {
    std::optional<QString> label;
    std::optional<QString> title;
    std::optional<QString> kind;
    std::optional<QString> line;
    std::optional<QString> task_id;
    std::optional<QString> open;
    std::optional<QString> schedule_id;

    // task_id, else schedule_id, else label, title, kind and line joined by U+001F.
    QString identity() const;

    // The order is that of the declarations, so `schedule_id` comes last, at 6, although
    // `identity` consults it right after `task_id`.
    enum class CodingKeys { label, title, kind, line, task_id, open, schedule_id };
    static constexpr std::array<const char *, 7> codingKeyNames{"label", "title", "kind", "line", "task_id", "open", "schedule_id"};
    static Attention decode(const QJsonValue &value);
    bool operator==(const Attention &) const = default;
};

// A name can be present and still empty, so testing the optional is not enough to get something to
// show; `displayName` covers both cases.
struct Connection {
    std::optional<QString> family;
    std::optional<QString> name;
    std::optional<QString> state;
    std::optional<QString> last_used_at;
    std::optional<QString> power;
    std::optional<QString> access;

    // The name when it is not empty, else the family's display name.
    QString displayName() const;

    enum class CodingKeys { family, name, state, last_used_at, power, access };
    static constexpr std::array<const char *, 6> codingKeyNames{"family", "name", "state", "last_used_at", "power", "access"};
    static Connection decode(const QJsonValue &value);
    bool operator==(const Connection &) const = default;
};

// Shaped like RunningTask, but with `line` and `ended_at` in place of `ball_at` and `since`.
struct DoneTask {
    std::optional<QString> label;
    std::optional<QString> title;
    std::optional<QString> line;
    std::optional<QString> ended_at;
    std::optional<QString> task_id;
    std::optional<QString> open;

    enum class CodingKeys { label, title, line, ended_at, task_id, open };
    static constexpr std::array<const char *, 6> codingKeyNames{"label", "title", "line", "ended_at", "task_id", "open"};
    static DoneTask decode(const QJsonValue &value);
    bool operator==(const DoneTask &) const = default;
};

struct Computer {
    std::optional<QString> name;
    // Text, not a flag. Under strict decoding a JSON true here would fail the whole status file.
    std::optional<QString> online;
    // One display text, not a list.
    std::optional<QString> apps;

    enum class CodingKeys { name, online, apps };
    static constexpr std::array<const char *, 3> codingKeyNames{"name", "online", "apps"};
    static Computer decode(const QJsonValue &value);
    bool operator==(const Computer &) const = default;
};

struct Workers {
    std::optional<QString> mode;
    // A list of plain strings, unlike the single text in Computer and the list of HostApp records
    // in HelperStatus, which use the same key.
    std::optional<QStringList> apps;

    enum class CodingKeys { mode, apps };
    static constexpr std::array<const char *, 2> codingKeyNames{"mode", "apps"};
    static Workers decode(const QJsonValue &value);
    bool operator==(const Workers &) const = default;
};

// The two required fields are plain strings, not optionals. As decoding is all-or-nothing, one
// profile lacking either of them costs the whole status file, not just that profile.
struct AIProfile {
    QString executorId; // required
    QString name;       // required
    std::optional<QString> profile;
    std::optional<QString> by;
    std::optional<bool> thisMac;

    enum class CodingKeys { executorId, name, profile, by, thisMac };
    static constexpr std::array<const char *, 5> codingKeyNames{"executorId", "name", "profile", "by", "thisMac"};
    static AIProfile decode(const QJsonValue &value);
    bool operator==(const AIProfile &) const = default;
};

struct HelperStatus {
    // The 0 belongs to a record built in code; since the key is required, a decoded record carries
    // the number from the file.
    qint64 schemaVersion = 0; // required
    std::optional<QString> helperVersion;
    std::optional<qint32> pid;
    std::optional<QString> state;
    std::optional<QString> computer;
    std::optional<QString> server;
    std::optional<QString> startedAt;
    std::optional<QString> updatedAt;
    std::optional<QString> lastServerContactAt;
    std::optional<bool> serverReachable;
    std::optional<QString> wake;
    // For this and the other lists, none means the file had no such key, while an empty list means
    // it reported no entries.
    std::optional<QList<HostApp>> apps;
    std::optional<TaskCount> tasks;
    std::optional<QList<RunningTask>> running;
    std::optional<QList<Attention>> attention;
    std::optional<QList<Connection>> connections;
    std::optional<QList<DoneTask>> done;
    std::optional<QList<Computer>> computers;
    std::optional<QStringList> projects;
    std::optional<Workers> workers;
    std::optional<bool> autoDelegate;
    std::optional<QList<AIProfile>> profiles;
    std::optional<QString> message;

    // Twenty-three enumerators, parallel to the names below. `computer` (4) and `computers` (17)
    // are separate keys with different types, kept apart by the exact match in `codingKey`.
    enum class CodingKeys {
        schemaVersion, helperVersion, pid, state, computer, server, startedAt, updatedAt,
        lastServerContactAt, serverReachable, wake, apps, tasks, running, attention, connections,
        done, computers, projects, workers, autoDelegate, profiles, message
    };
    static constexpr std::array<const char *, 23> codingKeyNames{
        "schemaVersion", "helperVersion", "pid", "state", "computer", "server", "startedAt", "updatedAt",
        "lastServerContactAt", "serverReachable", "wake", "apps", "tasks", "running", "attention", "connections",
        "done", "computers", "projects", "workers", "autoDelegate", "profiles", "message"};

    static HelperStatus decode(const QJsonValue &value);
    // The whole content of a status file; none when it is not JSON or does not decode.
    static std::optional<HelperStatus> fromJson(const QByteArray &bytes);
    // The two ways `fromJson` decodes. The direct one reads the bytes straight into records and gives
    // none whenever it cannot be sure the document path would give the same (any error, a repeated
    // key, an unusual number or text); `fromJson` then asks the document path.
    static std::optional<HelperStatus> fromJsonDirect(const QByteArray &bytes);
    // None is final here, whereas none from the direct path only means "not sure". A changed
    // decoding rule has to reach both paths, or the result would depend on which of them took the
    // file.
    static std::optional<HelperStatus> fromJsonDocument(const QByteArray &bytes);
    // Covers the timestamps too, so two files that differ only in `updatedAt` are unequal.
    bool operator==(const HelperStatus &) const = default;
};
