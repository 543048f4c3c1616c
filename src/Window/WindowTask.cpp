/*
 * Turns the JSON of the two listings into records and words a task's name and a schedule's second
 * line. Both `decode` functions go through `answerList`, which builds the first records with a
 * decode function and runs the rest through a matching check function. Bad data is reported by
 * throwing DecodeError, which `answerList` turns into no answer, so one bad record rejects the
 * whole list.
 */
#include "WindowTask.h"

#include "Menu/MenuPlan.h"
#include "Runtime/Copy.h"
#include "Support/Iso8601.h"
#include "Support/Language.h"
#include "Support/StrictJson.h"
#include "Support/TextFormat.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

using StrictJson::DecodeError;

namespace {

// Keys are ASCII, so a Latin-1 view finds them without building a QString.
QJsonValue at(const QJsonObject &o, const char *key) { return o.value(QLatin1StringView(key)); }

std::optional<QString> text(const QJsonObject &o, const char *key) { return StrictJson::string(at(o, key)); }

QString requiredText(const QJsonObject &o, const char *key)
{
    return StrictJson::required(text(o, key), QString::fromLatin1(key));
}

QJsonObject objectOf(const QJsonValue &value)
{
    if (!value.isObject())
        throw DecodeError{};
    return value.toObject();
}

// Type checks for the records past the kept ones: nothing is copied out.
bool absent(const QJsonValue &value) { return value.isNull() || value.isUndefined(); }

// Missing and null both pass; a number, a bool, an array or an object throws.
void checkText(const QJsonObject &o, const char *key)
{
    const QJsonValue value = at(o, key);
    if (!absent(value) && !value.isString())
        throw DecodeError{};
}

// A missing key gives an undefined value, which is no string, so it throws as null does; an empty
// string passes.
void checkRequiredText(const QJsonObject &o, const char *key)
{
    if (!at(o, key).isString())
        throw DecodeError{};
}

// The optional texts that `decodeTask` reads, listed for `checkTask`. A key added to only one of
// the two would make an answer's validity depend on where in the list the record stands.
constexpr const char *taskTexts[] = {"label", "title", "state", "line", "from", "app", "ball_at",
                                     "queued_at", "ended_at", "open", "hiddenNote", "settleKey"};
constexpr const char *scheduleTexts[] = {"name", "when", "next_run_at", "pause_note", "app", "computer"};

WindowTask::Step decodeStep(const QJsonValue &value)
{
    const QJsonObject o = objectOf(value);
    return WindowTask::Step{text(o, "at"), text(o, "line")};
}

// Missing steps, null and an empty array pass. A step that is no object, or whose `at` or `line`
// has a wrong type, throws.
void checkSteps(const QJsonObject &task)
{
    const QJsonValue value = at(task, "steps");
    if (absent(value))
        return;
    if (!value.isArray())
        throw DecodeError{};
    for (const QJsonValue &step : value.toArray()) {
        const QJsonObject o = objectOf(step);
        checkText(o, "at");
        checkText(o, "line");
    }
}

WindowTask decodeTask(const QJsonValue &value)
{
    const QJsonObject o = objectOf(value);
    WindowTask t;
    t.task_id = requiredText(o, "task_id");
    t.label = text(o, "label");
    t.title = text(o, "title");
    t.state = text(o, "state");
    t.line = text(o, "line");
    t.from = text(o, "from");
    t.app = text(o, "app");
    t.ball_at = text(o, "ball_at");
    t.queued_at = text(o, "queued_at");
    t.ended_at = text(o, "ended_at");
    t.open = text(o, "open");
    t.steps = StrictJson::list<WindowTask::Step>(o, QStringLiteral("steps"), decodeStep);
    t.hiddenNote = text(o, "hiddenNote");
    t.settleKey = text(o, "settleKey");
    return t;
}

void checkTask(const QJsonValue &value)
{
    const QJsonObject o = objectOf(value);
    checkRequiredText(o, "task_id");
    for (const char *key : taskTexts)
        checkText(o, key);
    checkSteps(o);
}

Schedule decodeSchedule(const QJsonValue &value)
{
    const QJsonObject o = objectOf(value);
    Schedule s;
    s.schedule_id = requiredText(o, "schedule_id");
    s.name = text(o, "name");
    s.when = text(o, "when");
    s.next_run_at = text(o, "next_run_at");
    s.paused = StrictJson::boolean(at(o, "paused"));
    s.pause_note = text(o, "pause_note");
    s.app = text(o, "app");
    s.computer = text(o, "computer");
    return s;
}

void checkSchedule(const QJsonValue &value)
{
    const QJsonObject o = objectOf(value);
    checkRequiredText(o, "schedule_id");
    for (const char *key : scheduleTexts)
        checkText(o, key);
    // True, false, null and a missing key pass; 0, 1 or "true" throws.
    const QJsonValue paused = at(o, "paused");
    if (!absent(paused) && !paused.isBool())
        throw DecodeError{};
}

// The answer's one required list: every element checked, the first `keep` (all when negative) built.
template <typename Record, typename Decode, typename Check>
std::optional<QList<Record>> answerList(const QByteArray &bytes, const char *key, qsizetype keep, Decode decode,
                                        Check check)
{
    const auto document = StrictJson::parseObject(bytes);
    if (!document)
        return std::nullopt;
    try {
        // A missing key is no array either, so it gives none rather than an empty list.
        const QJsonValue value = at(*document, key);
        if (!value.isArray())
            return std::nullopt;
        const QJsonArray items = value.toArray();
        // With 130 items, a `keep` of 100 builds 100 and checks 30; 0 builds none but still checks
        // them all.
        const qsizetype built = keep < 0 ? items.size() : qMin(keep, items.size());
        QList<Record> out;
        out.reserve(built);
        qsizetype index = 0;
        for (const QJsonValue &item : items) {
            if (index++ < built)
                out.append(decode(item));
            else
                check(item);
        }
        return out;
    } catch (const DecodeError &) {
        // Records built before the bad one are dropped with `out`, so the caller never gets part
        // of a list.
        return std::nullopt;
    }
}

} // namespace

QString WindowTask::name() const
{
    // MenuPlan::join of the two, made in one go: the tasks page names every task it lists.
    const bool hasLabel = label && !label->isEmpty();
    const bool hasTitle = title && !title->isEmpty();
    if (hasLabel && hasTitle) {
        QString joined;
        // The exact size, so the appends need not grow the string: parts of 4 and 5 characters
        // take 4 + 1 + 5 = 10.
        joined.reserve(label->size() + 1 + title->size());
        joined.append(*label).append(u' ').append(*title);
        return joined;
    }
    if (hasLabel)
        return *label;
    if (hasTitle)
        return *title;
    return Copy::text(Copy::Key::needsYou);
}

std::optional<HistoryAnswer> HistoryAnswer::decode(const QByteArray &bytes, qsizetype keep)
{
    // An empty array is a good answer with no tasks; none is returned only for bytes that fail.
    auto tasks = answerList<WindowTask>(bytes, "tasks", keep, decodeTask, checkTask);
    if (!tasks)
        return std::nullopt;
    return HistoryAnswer{std::move(*tasks)};
}

std::optional<SchedulesAnswer> SchedulesAnswer::decode(const QByteArray &bytes, qsizetype keep)
{
    auto schedules = answerList<Schedule>(bytes, "schedules", keep, decodeSchedule, checkSchedule);
    if (!schedules)
        return std::nullopt;
    return SchedulesAnswer{std::move(*schedules)};
}

QString Schedule::subtitle(const QDateTime &now, const QTimeZone &zone) const
{
    // A missing `paused` counts as not paused. A paused row shows its note even when that is
    // empty; the standard text stands in only when there is no note.
    if (paused.value_or(false))
        return pause_note.value_or(Copy::text(Copy::Key::schedulePaused));
    // Unlike MenuPlan::join, a part that is present but empty keeps its place.
    QStringList parts;
    // An empty `when` with the app "X" gives " · X"; with no parts at all the result is an empty
    // string.
    if (when)
        parts << *when;
    if (app)
        parts << *app;
    if (next_run_at) {
        // A next run that cannot be parsed is left out, and the row keeps its other parts.
        if (const auto next = Iso8601::parse(*next_run_at))
            parts << TextFormat::format(Copy::text(Copy::Key::nextRun), {timeStamp(*next, now, zone)});
    }
    return parts.join(QStringLiteral(" · "));
}

QString Schedule::timeStamp(const QDateTime &date, const QDateTime &now, const QTimeZone &zone)
{
    return timeStamp(date, ZoneDay(now, zone));
}

QString Schedule::timeStamp(const QDateTime &date, const ZoneDay &today)
{
    const QDateTime local = today.local(date);
    // Calendar days are compared, not hours apart: at 23:50, a run at 00:10 is already on another
    // day and gets its weekday.
    if (local.date() == today.date())
        return QLocale().toString(local, QStringLiteral("HH:mm"));
    // Built once: a locale by name costs more than the formatting.
    static const QLocale german(QStringLiteral("de_DE"));
    // The language is asked at each call, so both locales are kept ready. The weekday follows that
    // answer, while the same-day form above uses the default locale.
    static const QLocale english(QStringLiteral("en_US"));
    return (Language::prefersGerman() ? german : english).toString(local, QStringLiteral("ddd HH:mm"));
}
