/*
 * Names attention items by key, splits a list by the marks set on those keys, and keeps the marks
 * as one JSON object in the user defaults. The split works on marks handed to it and touches no
 * store. Each change to the store reads the marks, drops the expired ones, alters one key and
 * writes the whole object back, then raises the revision.
 */
#include "Settle.h"

#include "Support/StrictJson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// Keeps joined parts apart: "ab" with "c" and "a" with "bc" give different keys as long as no part
// contains this character.
const QChar separator(0x1F);

QString storeKey() { return QStringLiteral("settledAttention"); }

double secondsSince1970(const QDateTime &time) { return static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0; }

// Any member that is not a mark of the right shape spoils the whole value.
std::optional<SettleMarks> decodeMarks(const QByteArray &bytes)
{
    const auto parsed = StrictJson::parseObject(bytes);
    if (!parsed)
        return std::nullopt;
    const QJsonObject &object = *parsed;
    SettleMarks marks;
    marks.reserve(object.size());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isObject())
            return std::nullopt;
        const QJsonObject mark = it.value().toObject();
        const QJsonValue until = mark.value(QLatin1StringView("until"));
        const QJsonValue done = mark.value(QLatin1StringView("done"));
        // A whole number passes as a double here, and further members of a mark are ignored.
        if (!until.isDouble() || !done.isBool())
            return std::nullopt;
        marks.insert(it.key(), SettleMark{until.toDouble(), done.toBool()});
    }
    return marks;
}

} // namespace

QString Attention::identity() const
{
    // An id wins over the texts, so an item whose title is reworded keeps its identity and its
    // mark.
    if (task_id)
        return *task_id;
    if (schedule_id)
        return *schedule_id;
    // Without an id the texts are the identity, so a change in one of them makes a new item.
    // Missing texts count as empty.
    return label.value_or(QString()) + separator + title.value_or(QString()) + separator
        + kind.value_or(QString()) + separator + line.value_or(QString());
}

namespace SettlePlan {

QString key(const Attention &item)
{
    const QString kind = item.kind.value_or(QString());
    // A new question under the same task id gets a new key and shows although the earlier one was
    // put aside. For task "t1" the key holds t1, question and the line; with another kind the last
    // part is empty, so a changed line leaves the mark in force.
    const QString line = kind == QLatin1StringView("question") ? item.line.value_or(QString()) : QString();
    return item.identity() + separator + kind + separator + line;
}

Split split(const QList<Attention> &items, const SettleMarks &marks, const QDateTime &now, ChangeWatch *watch)
{
    // Without marks nothing can hide: the list stays as it is, shared, and no key is built.
    if (marks.isEmpty())
        return Split{items, {}};
    const double moment = secondsSince1970(now);
    Split result;
    for (const Attention &item : items) {
        const QString settleKey = key(item);
        const auto found = marks.constFind(settleKey);
        // The comparison is strict: a mark whose time equals now no longer hides its item.
        if (found != marks.constEnd() && found->until > moment) {
            result.hidden.append(HiddenAttention{item, settleKey, *found});
            if (watch) {
                if (const auto end = ChangeWatch::firstMsecsNotBefore(found->until))
                    watch->changesAt(*end);
            }
        } else {
            result.visible.append(item);
        }
    }
    return result;
}

} // namespace SettlePlan

SettleStore::SettleStore(std::shared_ptr<Defaults> defaults) : m_defaults(std::move(defaults)) {}

SettleMarks SettleStore::marks() const
{
    const QVariant stored = m_defaults->value(storeKey());
    // Data that cannot be used reads as no marks, so the next successful save replaces it.
    if (stored.typeId() != QMetaType::QByteArray)
        return {};
    return decodeMarks(stored.toByteArray()).value_or(SettleMarks());
}

SettleMarks SettleStore::current(const QDateTime &now) const
{
    const double moment = secondsSince1970(now);
    SettleMarks kept = marks();
    // The exact opposite of the test in split(), so a mark that still hides an item is kept.
    kept.removeIf([moment](const SettleMarks::iterator &it) { return !(it->until > moment); });
    return kept;
}

void SettleStore::hide(const QString &key, bool done, const QDateTime &now)
{
    SettleMarks marks = current(now);
    // At 1000.5 seconds, "later" ends at 11800.5 and "done" at 2593000.5.
    const double until = secondsSince1970(now) + (done ? doneSeconds : laterSeconds);
    marks.insert(key, SettleMark{until, done});
    save(marks);
}

void SettleStore::showAgain(const QString &key, const QDateTime &now)
{
    SettleMarks marks = current(now);
    marks.remove(key);
    save(marks);
}

void SettleStore::save(const SettleMarks &marks)
{
    std::vector<std::pair<QString, SettleMark>> pairs;
    pairs.reserve(marks.size());
    for (auto it = marks.constBegin(); it != marks.constEnd(); ++it)
        pairs.emplace_back(it.key(), it.value());
    // Sorting serves only the cut below: with 501 marks, the one that runs out first is dropped.
    // The order is not stored, since the JSON object is looked up by key.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto &a, const auto &b) { return a.second.until > b.second.until; });
    if (pairs.size() > static_cast<std::size_t>(capacity))
        pairs.resize(capacity);

    QJsonObject object;
    for (const auto &[key, mark] : pairs) {
        // JSON has no form for these; writing null would spoil every other mark on the next read.
        if (!std::isfinite(mark.until))
            return;
        QJsonObject encoded;
        encoded.insert(QLatin1StringView("until"), mark.until);
        encoded.insert(QLatin1StringView("done"), mark.done);
        object.insert(key, encoded);
    }
    m_defaults->setValue(storeKey(), QJsonDocument(object).toJson(QJsonDocument::Compact));
    // Raised only after the value is handed to the defaults; the early return above leaves both
    // the stored marks and the count as they were.
    ++m_revision;
}
