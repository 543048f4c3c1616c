// What a result computed now hinges on besides its inputs: the first instant at which the clock
// could make it come out otherwise, and the processes whose being alive it asked about. While the
// clock stays short of that instant and every process answers as it did, the result stands.
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

#include <QDateTime>
#include <QList>
#include <functional>
#include <optional>

class ChangeWatch {
public:
    struct Life {
        qint32 pid = 0;
        bool alive = false;
        bool operator==(const Life &) const = default;
    };

    // The result may differ from this instant on (milliseconds since 1970, UTC); the earliest wins.
    void changesAt(qint64 msecs);
    void changesAt(const QDateTime &time);
    // A liveness test gave this answer.
    void lived(qint32 pid, bool alive);

    // None when no later moment of the clock can change the result.
    std::optional<qint64> nextChange() const { return m_next; }
    const QList<Life> &lives() const { return m_lives; }

    // Whether the result still stands at `nowMsecs`, each process asked again with `alive`.
    bool holds(qint64 nowMsecs, const std::function<bool(qint32)> &alive) const;

    // The first whole millisecond at which `seconds` (since 1970, with fractions, the form settle
    // marks keep) no longer lies after the moment taken as milliseconds / 1000; none when no
    // millisecond does.
    static std::optional<qint64> firstMsecsNotBefore(double seconds);

private:
    std::optional<qint64> m_next;
    QList<Life> m_lives;
};
