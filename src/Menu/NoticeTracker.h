// Turns changes of the helper's state into user notices: each call compares a new snapshot with
// what the tracker saw before. Pure; the caller sends what it returns.
#pragma once

#include "Runtime/Action.h"
#include "Runtime/StatusReader.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// One user notification. A notice with the id of one still shown replaces it.
struct Notice {
    QString id;
    QString title;
    QString body;
    Action action;
    bool operator==(const Notice &) const = default;
};

struct NoticeTracker {
    // Seconds a condition lasts before it is notified.
    static constexpr qint64 helperGraceSeconds = 120;
    static constexpr qint64 serverGraceSeconds = 300;

    std::optional<Snapshot> previous;
    std::optional<QDateTime> helperLostAt;
    std::optional<QDateTime> serverLostAt;
    bool helperNotified = false;
    bool serverNotified = false;
    std::optional<bool> lastServerReachable;
    std::optional<QString> lastState;
    // The last state seen per app host; an app that leaves the list keeps its entry.
    QHash<QString, QString> appStates;
    QSet<QString> attentionIDs;

    // The first call only records what it sees; later calls return the notices in rule order:
    // helper lost, server lost, pairing removed, apps in list order, new attention items.
    QList<Notice> update(const Snapshot &snapshot, const QDateTime &now);
    // The moments at which a loss now counting reaches its grace, when another call with the
    // last snapshot would first notify; nothing else in a repeated snapshot notifies.
    void watchChanges(ChangeWatch &watch) const;
};
