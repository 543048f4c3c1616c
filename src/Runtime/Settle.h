// "Later" and "done" marks on items that need the user: the key that names an item across status
// files, the split into shown and hidden items, and the store of marks in the user defaults.
#pragma once

#include "Platform/Defaults.h"
#include "HelperStatus.h"
#include "Support/ChangeWatch.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>

struct SettleMark {
    // Seconds since 1970-01-01 UTC, with fractions; the item stays aside while `until` > now.
    double until = 0;
    // Only chooses how a hidden item's note reads.
    bool done = false;

    bool operator==(const SettleMark &) const = default;
};

struct HiddenAttention {
    Attention item;
    QString key;
    SettleMark mark;

    bool operator==(const HiddenAttention &) const = default;
};

using SettleMarks = QHash<QString, SettleMark>;

namespace SettlePlan {

struct Split {
    QList<Attention> visible;
    QList<HiddenAttention> hidden;
};

// identity, kind and (for questions only) line, joined by U+001F.
QString key(const Attention &item);
// Each item lands in exactly one list, order kept; a mark hides while its `until` is after `now`.
// With a watch, the moment each hiding mark runs out is noted there.
Split split(const QList<Attention> &items, const SettleMarks &marks, const QDateTime &now,
            ChangeWatch *watch = nullptr);

} // namespace SettlePlan

class SettleStore {
public:
    static constexpr double laterSeconds = 10800;
    static constexpr double doneSeconds = 2592000;
    static constexpr int capacity = 500;

    explicit SettleStore(std::shared_ptr<Defaults> defaults);

    // Every stored mark, expired ones included; missing or undecodable data gives none.
    SettleMarks marks() const;
    // Puts the item aside for later (3 hours) or as done (30 days), replacing any earlier mark.
    void hide(const QString &key, bool done, const QDateTime &now);
    // Removes the item's mark; always rewrites the store, which also drops expired marks.
    void showAgain(const QString &key, const QDateTime &now);

    const std::shared_ptr<Defaults> &defaults() const { return m_defaults; }
    // Counts this store's writes. Nothing else writes the marks, so a reader that saw the same
    // count before would read the same marks now.
    quint64 revision() const { return m_revision; }

private:
    SettleMarks current(const QDateTime &now) const;
    void save(const SettleMarks &marks);

    std::shared_ptr<Defaults> m_defaults;
    quint64 m_revision = 0;
};
