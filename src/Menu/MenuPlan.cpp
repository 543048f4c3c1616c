/*
 * Works out what the menu and the tray's pill say from a snapshot of the helper's status; rows
 * only carry actions, nothing is carried out here. entries() puts the whole menu together from the
 * section builders, while pill() picks one short text by priority. Both take today's finished
 * tasks from todayOrder(), whose small per-thread store is the only state kept between calls. Time
 * and zone come in as arguments. A missing status or list counts as empty throughout, so sections
 * vanish rather than fail.
 */
#include "MenuPlan.h"

#include "Runtime/Copy.h"
#include "Support/GraphemeText.h"
#include "Support/Iso8601.h"
#include "Support/ZoneDay.h"
#include "Runtime/Settle.h"
#include "Support/TextFormat.h"
#include "Setup/SetupCopy.h"
#include "Window/UsagePlan.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace MenuPlan {

namespace {

const QString dotSeparator = QStringLiteral(" · ");

QString copy(Copy::Key key) { return Copy::text(key); }

QString fill(Copy::Key key, std::initializer_list<TextFormat::Arg> args)
{
    return TextFormat::format(Copy::text(key), args);
}

template <typename T>
QList<T> listOf(const std::optional<QList<T>> &list)
{
    // The copy is cheap: a QList shares its data until one side is written to.
    return list.value_or(QList<T>());
}

bool isBlankOrTab(QChar c) { return c == u' ' || c == u'\t'; }

// 29 characters or more become the first 27, spaces and tabs trimmed from both ends, and "…".
QString cut(const QString &value)
{
    // A value of 28 characters stays whole, and a cut one has at most 27 plus the "…", so no
    // result is longer than 28. Blanks at the ends are trimmed only when the value is cut.
    if (GraphemeText::count(value) < 29)
        return value;
    QString head = GraphemeText::prefix(value, 27);
    qsizetype start = 0;
    qsizetype end = head.size();
    while (start < end && isBlankOrTab(head[start]))
        ++start;
    while (end > start && isBlankOrTab(head[end - 1]))
        --end;
    return head.mid(start, end - start) + QChar(0x2026);
}

std::optional<QDateTime> parseTime(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    return Iso8601::parse(*value);
}

QString clock(const QDateTime &time, const QTimeZone &zone)
{
    return time.toTimeZone(zone).toString(QStringLiteral("HH:mm"));
}

// The scheme of a link that may be opened, as the link writes it (letter case kept).
std::optional<QString> acceptedScheme(const std::optional<QString> &link)
{
    const auto url = Action::appLink(link);
    if (!url || url->scheme().isEmpty())
        return std::nullopt;
    const qsizetype colon = link->indexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    return link->left(colon);
}

// A missing id, or one that does not form a valid place, falls back to the task list, so a task's
// row can always be clicked.
Action taskAction(const std::optional<QString> &taskId)
{
    if (taskId) {
        const QString place = QStringLiteral("task:") + *taskId;
        if (Action::validPlace(place))
            return Action::window(place);
    }
    return Action::window(QStringLiteral("tasks"));
}

// `checked` has three cases: none for a row that cannot be ticked, false for an unticked one, true
// for a ticked one.
MenuEntry row(const QString &title, const std::optional<QString> &detail, const std::optional<Action> &action,
              std::optional<bool> checked = std::nullopt)
{
    MenuEntry entry = MenuEntry::item(title, action);
    entry.detail = detail;
    entry.checked = checked;
    return entry;
}

MenuEntry submenu(const QString &title, const QList<MenuEntry> &children)
{
    MenuEntry entry = MenuEntry::item(title);
    entry.children = children;
    return entry;
}

// Only these hosts have a sign-in the menu can start.
const QSet<QString> &signInHosts()
{
    static const QSet<QString> hosts{QStringLiteral("codex"), QStringLiteral("claude"), QStringLiteral("cursor"),
                                     QStringLiteral("antigravity")};
    return hosts;
}

// Gives no row for a connection that is not connected, names no family, or names one that Action
// does not list. The family may be dereferenced only after this test.
std::optional<MenuEntry> connectionRow(const Connection &connection)
{
    if (connection.state == u"not_connected" || !connection.family
        || !Action::families().contains(*connection.family))
        return std::nullopt;
    const QString family = *connection.family;
    const QString id = QStringLiteral("connection:") + family;
    const bool off = connection.power == u"off";
    // The default case: a connection in use, whose click switches it off. The branches below
    // replace the detail, and the action where another one fits.
    Copy::Key detail = Copy::Key::givesTasks;
    Action action = Action::switchOff(id);
    // Off is tested before stale, so a connection that is both shows as off and leads to its
    // account place, not to a reconnect.
    if (off) {
        detail = Copy::Key::off;
        action = Action::account(id);
    } else if (connection.state == u"stale") {
        detail = Copy::Key::reconnect;
        // Reconnecting takes the bare family, while the other two actions take the "connection:"
        // id.
        action = Action::reconnect(family);
    } else if (connection.access == u"read") {
        detail = Copy::Key::readOnly;
    }
    // Access plays no part in the tick: a read-only connection is ticked as long as it is
    // connected and not off.
    return row(connection.displayName(), copy(detail), action, !off && connection.state == u"connected");
}

QString usageLine(const HostApp &app)
{
    QString line = copy(Copy::Key::thisMac);
    if (const auto left = UsagePlan::left(app.usage))
        line += dotSeparator + *left;
    if (app.state == u"ready")
        line += QStringLiteral(" ✓");
    return line;
}

// Returns no row for an app without a host or not installed, otherwise its own row and, when it
// has an update action, a second row for that.
QList<MenuEntry> appRows(const HostApp &app, const QTimeZone &zone)
{
    if (!app.host || app.state == u"not_installed")
        return {};
    const QString host = *app.host;
    const QString name = app.name ? *app.name : Copy::appName(host);
    const bool switchable = Action::switchableApps().contains(host);

    QString detail;
    std::optional<Action> action;
    // The state is looked at before the power switch: an app that is both signed out and off shows
    // as signed out. Off is shown only when none of the three states above it applies.
    if (app.state == u"signed_out") {
        detail = copy(Copy::Key::signedOut);
        // Other hosts keep the "signed out" detail but get no action, which leaves their row as
        // plain text.
        if (signInHosts().contains(host))
            action = Action::signIn(host);
    } else if (app.state == u"usage_limited") {
        // A missing or unreadable time gives the general limit text instead of a clock time.
        const auto until = parseTime(app.limitedUntil);
        detail = until ? fill(Copy::Key::limitUntil, {clock(*until, zone)}) : copy(Copy::Key::limited);
        action = Action::window(QStringLiteral("ais"));
    } else if (app.state == u"model_unavailable") {
        detail = app.model ? fill(Copy::Key::modelUnavailable, {*app.model}) : copy(Copy::Key::modelUnavailableAny);
        action = Action::window(QStringLiteral("ais"));
    } else if (app.power == u"off") {
        detail = copy(Copy::Key::off);
        if (switchable)
            action = Action::account(QStringLiteral("app:") + host);
    } else {
        detail = usageLine(app);
        // An app that cannot be switched still shows its usage, only without an action.
        if (switchable)
            action = Action::switchOff(QStringLiteral("app:") + host);
    }

    // The tick needs both: an app that is ready but off, or on but limited, is unticked.
    QList<MenuEntry> rows{row(name, detail, action, app.power != u"off" && app.state == u"ready")};
    // The update action can itself be the Codex sign-in; the comparison picks a different title
    // for that case.
    if (const auto update = app.updateAction()) {
        const Copy::Key title = *update == Action::signIn(QStringLiteral("codex")) ? Copy::Key::updateApp
                                                                                   : Copy::Key::updateNow;
        rows.append(MenuEntry::item(fill(title, {name}), update));
    }
    return rows;
}

} // namespace

// Absent and empty parts leave no stray space: a label "A" without a title gives "A". When nothing
// is present the result is empty, which needsYou() and pill() replace with a general text.
QString join(std::initializer_list<std::optional<QString>> parts)
{
    QStringList present;
    for (const auto &part : parts) {
        if (part && !part->isEmpty())
            present.append(*part);
    }
    return present.join(u' ');
}

QString appOfScheme(const QString &scheme)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("codex"), QStringLiteral("Codex")},
        {QStringLiteral("claude"), QStringLiteral("Claude")},
        {QStringLiteral("cursor"), QStringLiteral("Cursor")},
        {QStringLiteral("grokbot"), QStringLiteral("Grok Bot")},
        {QStringLiteral("https"), QStringLiteral("Wendraloft")},
    };
    // The lookup is case-sensitive, and a scheme outside the table serves as its own name: "foo"
    // stays "foo".
    return names.value(scheme, scheme);
}

QList<MenuEntry> needsYou(const std::optional<HelperStatus> &status)
{
    QList<MenuEntry> rows;
    const QList<Attention> items = status ? listOf(status->attention) : QList<Attention>();
    // mid() accepts a limit beyond the end, so a shorter list comes back whole.
    for (const Attention &item : items.mid(0, listLimit)) {
        const QString name = join({item.label, item.title});
        MenuEntry entry = MenuEntry::item(name.isEmpty() ? copy(Copy::Key::needsYou) : name);
        entry.subtitle = item.line;
        if (const auto scheme = acceptedScheme(item.open))
            entry.detail = fill(Copy::Key::answerIn, {appOfScheme(*scheme)});
        // An item that belongs to a schedule opens the task list, even when it also has a link or
        // a task id.
        entry.action = item.schedule_id ? Action::window(QStringLiteral("tasks")) : Action::open(item.open, item.task_id);
        // The settle key marks the entry as an attention row. MenuExport tests for it to build the
        // submenu with Later and Done.
        entry.settleKey = SettlePlan::key(item);
        rows.append(entry);
    }
    return rows;
}

QList<MenuEntry> running(const std::optional<HelperStatus> &status, const QDateTime &now)
{
    QList<MenuEntry> rows;
    const QList<RunningTask> tasks = status ? listOf(status->running) : QList<RunningTask>();
    for (const RunningTask &task : tasks.mid(0, listLimit)) {
        QStringList parts;
        if (task.ball_at)
            parts.append(*task.ball_at);
        // Whole minutes, rounded down: 119 seconds are 119000 / 60000 = 1. A start that lies ahead
        // of `now` would give a negative number, so it is held at 0. Without a readable start the
        // minutes are left out.
        if (const auto start = parseTime(task.since))
            parts.append(fill(Copy::Key::minutes, {std::max<qint64>(0, start->msecsTo(now) / 60000)}));
        const QString detail = parts.join(dotSeparator);
        // With neither part present the detail is none rather than an empty string.
        rows.append(row(join({task.label, task.title}), detail.isEmpty() ? std::nullopt : std::optional(detail),
                        taskAction(task.task_id)));
    }
    return rows;
}

namespace {

struct Dated {
    // Milliseconds since the epoch, so sorting and day tests need no date objects.
    qint64 end;
    // The place in the status's done list; it means something only together with the list it was
    // worked out from.
    qsizetype index;
};

// Today's done tasks as their places in the status's list with their end times, newest first,
// equal end times in the file's order. The status reader hands out the same list for as long as
// the file is unchanged, so the order of a list is worked out once a day and kept beside it: the
// kept copy shares the list's data, so while the two are shared it cannot change or be freed, and
// a new list (or one written to) is read anew. A long history then costs one date parse per task
// once, and the menu, which shows five, no work per task at every open.
class TodayOrder {
public:
    // Compares the storage, not the tasks, so the test costs the same for any length. An equal
    // list in other storage counts as new and is parsed again.
    bool holds(const QList<DoneTask> &done) const { return m_list.isSharedWith(done) && m_list.size() == done.size(); }

    // Two levels are kept: the parsed end times for as long as the list stays the same, and the
    // sorted order for as long as the day and zone do too. `now` decides only which day is meant.
    std::shared_ptr<const std::vector<Dated>> of(const QList<DoneTask> &done, const QDateTime &now, const QTimeZone &zone)
    {
        const ZoneDay today(now, zone);
        if (!holds(done)) {
            m_ends.clear();
            m_ends.reserve(size_t(done.size()));
            for (const DoneTask &task : done) {
                // A missing or unreadable time is stored as none instead of being skipped, so that
                // position i in m_ends always belongs to task i.
                const auto end = task.ended_at ? Iso8601::parseMsecs(*task.ended_at) : std::nullopt;
                m_ends.push_back(end);
            }
            // Holding this copy is what lets holds() recognise the list the next time.
            m_list = done;
            // The date and zone may well be unchanged, so without this the old list's order would
            // be used with the new list's tasks.
            m_order.reset();
        }
        // After midnight or a change of zone only the filter and the sort run again; the end times
        // are already parsed.
        if (!m_order || m_date != today.date() || m_zone != zone) {
            // A fresh vector rather than a reused one: a caller may still hold the previous order
            // through its shared pointer, and that one must not change under it.
            auto kept = std::make_shared<std::vector<Dated>>();
            for (size_t index = 0; index < m_ends.size(); ++index) {
                // The whole day counts, so an end time later today than `now` is in the list too.
                if (m_ends[index] && today.contains(*m_ends[index]))
                    kept->push_back({*m_ends[index], qsizetype(index)});
            }
            // The place breaks ties, which keeps the file's order as a stable sort would.
            std::sort(kept->begin(), kept->end(),
                      [](const Dated &a, const Dated &b) { return a.end != b.end ? a.end > b.end : a.index < b.index; });
            m_order = std::move(kept);
            m_date = today.date();
            m_zone = zone;
        }
        return m_order;
    }

private:
    QList<DoneTask> m_list;
    std::vector<std::optional<qint64>> m_ends;
    std::shared_ptr<const std::vector<Dated>> m_order;
    QDate m_date;
    QTimeZone m_zone;
};

// The result is never null, and it is non-empty only when the status has a done list. Callers rely
// on both: they dereference it at once and read status->done after checking the order alone.
std::shared_ptr<const std::vector<Dated>> todayOrder(const std::optional<HelperStatus> &status, const QDateTime &now,
                                                     const QTimeZone &zone)
{
    static const auto none = std::make_shared<const std::vector<Dated>>();
    if (!status || !status->done || status->done->isEmpty())
        return none;
    // Two lists are kept, the latest first: a second controller (a benchmark's, a test's) reads its
    // own list in turn with the first; more would keep the helper's old lists alive for nothing.
    thread_local std::vector<std::unique_ptr<TodayOrder>> kept;
    // A reference, since holds() has to see the storage of the status's own list.
    const QList<DoneTask> &done = *status->done;
    auto it = std::find_if(kept.begin(), kept.end(), [&](const auto &order) { return order->holds(done); });
    if (it == kept.end()) {
        // The last one is the list used longest ago, because every use moves its entry to the
        // front.
        if (kept.size() >= 2)
            kept.pop_back();
        it = kept.insert(kept.begin(), std::make_unique<TodayOrder>());
    } else {
        // Moves the hit to the front and keeps the rest in order: [A, B] with a hit on B becomes
        // [B, A], and a hit on A changes nothing. No element is added, so the iterators stay
        // valid.
        std::rotate(kept.begin(), it, it + 1);
        it = kept.begin();
    }
    return (*it)->of(done, now, zone);
}

// The first `limit` of `order`, as tasks.
QList<DoneTask> tasksOf(const HelperStatus &status, const std::vector<Dated> &order, size_t limit)
{
    QList<DoneTask> out;
    out.reserve(qsizetype(std::min(limit, order.size())));
    // Both this and doneRows() need an order made from this same status: its places are read from
    // status.done without a further test.
    for (size_t i = 0; i < order.size() && i < limit; ++i)
        out.append(status.done->at(order[i].index));
    return out;
}

QList<MenuEntry> doneRows(const HelperStatus &status, const std::vector<Dated> &order, const QTimeZone &zone)
{
    QList<MenuEntry> rows;
    // The order is already newest first, so stopping at the limit keeps the latest tasks.
    for (size_t i = 0; i < order.size() && i < size_t(listLimit); ++i) {
        const DoneTask &task = status.done->at(order[i].index);
        // The stored time is UTC; clock() turns it into the zone's wall time.
        const QDateTime end = QDateTime::fromMSecsSinceEpoch(order[i].end, Qt::UTC);
        rows.append(row(join({task.label, task.title}), fill(Copy::Key::doneAt, {clock(end, zone)}),
                        taskAction(task.task_id)));
    }
    return rows;
}

} // namespace

QList<DoneTask> doneToday(const std::optional<HelperStatus> &status, const QDateTime &now, const QTimeZone &zone)
{
    const auto order = todayOrder(status, now, zone);
    // `*status` may be read here because a non-empty order implies a status. Every task of today
    // is returned, without the menu's limit.
    return order->empty() ? QList<DoneTask>() : tasksOf(*status, *order, order->size());
}

QList<MenuEntry> done(const std::optional<HelperStatus> &status, const QDateTime &now, const QTimeZone &zone)
{
    const auto order = todayOrder(status, now, zone);
    return order->empty() ? QList<MenuEntry>() : doneRows(*status, *order, zone);
}

// Connections come first, then the apps in the status's order, then at most one row about updating
// them all.
QList<MenuEntry> yourAIs(const std::optional<HelperStatus> &status, const std::optional<QString> &update,
                         const QTimeZone &zone)
{
    QList<MenuEntry> rows;
    const QList<Connection> connections = status ? listOf(status->connections) : QList<Connection>();
    for (const Connection &connection : connections) {
        if (const auto entry = connectionRow(connection))
            rows.append(*entry);
    }
    const QList<HostApp> apps = status ? listOf(status->apps) : QList<HostApp>();
    for (const HostApp &app : apps)
        rows.append(appRows(app, zone));

    // While `update` has a text it takes the place of the row that starts the update. It carries
    // no action, so it only informs.
    if (update) {
        rows.append(MenuEntry::item(*update));
    } else if (std::any_of(apps.begin(), apps.end(), [](const HostApp &app) { return app.outdated == true; })) {
        rows.append(MenuEntry::item(copy(Copy::Key::updateAll), Action::updateAll()));
    }
    return rows;
}

// No submenu at all without a mode, since there would be no current choice to show.
std::optional<MenuEntry> workers(const std::optional<HelperStatus> &status)
{
    if (!status || !status->workers || !status->workers->mode)
        return std::nullopt;
    const QString mode = *status->workers->mode;
    const QStringList &workerApps = Action::workerApps();

    // Ids that are not worker apps are dropped. Order and duplicates stay as the status has them.
    QStringList selected;
    for (const QString &id : status->workers->apps.value_or(QStringList())) {
        if (workerApps.contains(id))
            selected.append(id);
    }
    QSet<QString> installed;
    for (const HostApp &app : listOf(status->apps)) {
        if (app.host && app.state != u"not_installed")
            installed.insert(*app.host);
    }

    QString label;
    if (mode == u"automatic") {
        // The label names the current choice. Mode "only" with nothing but unknown ids leaves
        // `selected` empty and so falls through to the custom text, as any other mode does.
        label = copy(Copy::Key::workersAutomatic);
    } else if (mode == u"only" && !selected.isEmpty()) {
        QStringList names;
        for (const QString &id : selected)
            names.append(Copy::appName(id));
        label = fill(Copy::Key::workersOnly, {names.join(QStringLiteral(", "))});
    } else {
        label = copy(Copy::Key::workersCustom);
    }

    // The action's word is "auto", while the status reports the same mode as "automatic".
    QList<MenuEntry> children{
        row(copy(Copy::Key::workersAutomatic), std::nullopt, Action::workers(QStringLiteral("auto")), mode == u"automatic")};
    // At most one row is ticked. Mode "only" with two different apps ticks none, and then the
    // submenu's title alone tells the choice. The test for an empty selection is needed because
    // all_of is true for an empty range.
    for (const QString &choice : workerApps) {
        // An app that is selected but not installed still gets its row, so the current choice
        // stays visible.
        if (!installed.contains(choice) && !selected.contains(choice))
            continue;
        // Duplicates of one app in the selection still mean that one app alone.
        const bool alone = mode == u"only" && !selected.isEmpty()
            && std::all_of(selected.begin(), selected.end(), [&](const QString &id) { return id == choice; });
        children.append(
            row(fill(Copy::Key::workersOnly, {Copy::appName(choice)}), std::nullopt, Action::workers(choice), alone));
    }
    children.append(MenuEntry::separator());
    children.append(MenuEntry::item(copy(Copy::Key::workersHint)));
    return submenu(fill(Copy::Key::workers, {label}), children);
}

std::optional<MenuEntry> profiles(const std::optional<HelperStatus> &status)
{
    QList<MenuEntry> children;
    qint64 written = 0;
    for (const AIProfile &profile : status ? listOf(status->profiles) : QList<AIProfile>()) {
        // Skipped profiles count neither as written nor in the total of the title.
        if (!Action::validExecutor(profile.executorId))
            continue;
        MenuEntry entry = MenuEntry::item(profile.name, Action::editProfile(profile.executorId));
        if (profile.profile && !profile.profile->isEmpty()) {
            // An empty text counts as not written, just like a missing one.
            ++written;
            entry.subtitle = *profile.profile;
            // Anything but "owner", a missing value included, is shown as written by the AI.
            entry.detail = copy(profile.by == u"owner" ? Copy::Key::profileByYou : Copy::Key::profileByAI);
        } else {
            entry.subtitle = copy(Copy::Key::profileNone);
        }
        children.append(entry);
    }
    if (children.isEmpty())
        return std::nullopt;
    // Counted before the separator and the hint join the list: three profiles would otherwise show
    // as five.
    const qint64 valid = children.size();
    children.append(MenuEntry::separator());
    children.append(MenuEntry::item(copy(Copy::Key::profilesHint)));
    return submenu(fill(Copy::Key::profiles, {written, valid}), children);
}

// The first match wins: several attention items, a single one, a red signal, a task just done,
// running tasks. An empty pill means there is nothing to say. `watch`, when given, learns the
// moments at which the same snapshot would give another answer.
Pill pill(const Snapshot &snapshot, const QDateTime &now, const QTimeZone &zone, ChangeWatch *watch)
{
    const auto &status = snapshot.status;
    const QList<Attention> items = status ? listOf(status->attention) : QList<Attention>();
    // The full number, not cut at listLimit, so it can be higher than the number of attention rows
    // in the menu.
    if (items.size() >= 2)
        return {fill(Copy::Key::pillNeedsMany, {qint64(items.size())}), Tone::needsYou};
    if (items.size() == 1) {
        const QString name = join({items.first().label, items.first().title});
        return {cut(name.isEmpty() ? copy(Copy::Key::needsYou) : name), Tone::needsYou};
    }
    // Red hides finished and running tasks, but the attention items above have already been
    // answered.
    if (snapshot.signal == Signal::red)
        return {};

    const auto order = todayOrder(status, now, zone);
    const std::vector<Dated> &today = *order;
    // The end of the day changes which tasks belong to today, so it is noted even when none does
    // now. The cases above return without reading the clock and need no such moment.
    if (watch && status && status->done && !status->done->isEmpty())
        watch->changesAt(ZoneDay(now, zone).end());
    if (!today.empty()) {
        const DoneTask &newest = status->done->at(today.front().index);
        const QDateTime ended = QDateTime::fromMSecsSinceEpoch(today.front().end, Qt::UTC);
        const qint64 ago = ended.msecsTo(now);
        // Notes when the newest task enters or leaves the "just done" span. An end time still
        // ahead matters from that moment on. Inside the span, whose last millisecond still counts,
        // the change comes one millisecond later: a span of 60 seconds ends at 60001 ms. A task
        // past it changes nothing more.
        if (watch) {
            if (ago < 0)
                watch->changesAt(ended);
            else if (ago <= justDoneSeconds * 1000)
                watch->changesAt(ended.toMSecsSinceEpoch() + justDoneSeconds * 1000 + 1);
        }
        if (ago >= 0 && ago <= justDoneSeconds * 1000) {
            const auto scheme = acceptedScheme(newest.open);
            // A web link, or none that is accepted, gives the general text; any other scheme names
            // its app.
            const bool app = scheme && *scheme != u"https" && *scheme != u"http";
            return {cut(app ? fill(Copy::Key::pillDone, {appOfScheme(*scheme)}) : copy(Copy::Key::pillDoneAny)),
                    Tone::done};
        }
    }

    if (snapshot.signal == Signal::running) {
        const QList<RunningTask> tasks = status ? listOf(status->running) : QList<RunningTask>();
        const qint64 counted = status && status->tasks ? status->tasks->running.value_or(0) : 0;
        // The list and the separate count may differ, so the larger is shown: two listed tasks and
        // a count of 3 give 3.
        const qint64 n = std::max<qint64>(tasks.size(), counted);
        if (n == 1) {
            const QString name = tasks.isEmpty() ? QString() : join({tasks.first().label, tasks.first().title});
            // A count of 1 without a listed task, or with a nameless one, has no name to show and
            // falls back to the general text.
            return {name.isEmpty() ? copy(Copy::Key::countOne) : cut(name), Tone::running};
        }
        return {fill(Copy::Key::countMany, {n}), Tone::running};
    }
    return {};
}

// Builds the menu from top to bottom: what needs the user, running and finished tasks, the AIs
// with their switches, then the fixed rows. Sections without content are left out with their
// headings.
QList<MenuEntry> entries(const Snapshot &snapshot, const QDateTime &now, const SetupRunnerState &setup,
                         bool hasAgent, const std::optional<ProblemRecord> &problem,
                         const std::optional<QString> &update, bool setupOpen,
                         const std::optional<SharedToolsState> &sharedTools, std::optional<bool> smallModel,
                         const QTimeZone &zone)
{
    const auto &status = snapshot.status;
    // Only a finished run can have failed; the code of a run in any other state is not looked at.
    const bool setupFailed = setup.kind == SetupRunnerState::Kind::finished && setup.code != 0;
    const bool disconnected = snapshot.issue == StatusIssue::disconnected;
    const bool red = snapshot.signal == Signal::red;
    QList<MenuEntry> menu;

    const QList<MenuEntry> attention = needsYou(status);
    if (!attention.isEmpty()) {
        menu.append(MenuEntry::section(copy(Copy::Key::needsYou)));
        menu.append(attention);
    }

    const QList<MenuEntry> runningRows = running(status, now);
    // The title counts the rows that are shown, so it never exceeds listLimit.
    if (!runningRows.isEmpty())
        menu.append(submenu(fill(Copy::Key::runningCount, {qint64(runningRows.size())}), runningRows));

    const auto order = todayOrder(status, now, zone);
    const std::vector<Dated> &today = *order;
    if (!today.empty()) {
        // Here the title counts all of today's tasks while the submenu stops at listLimit: with a
        // limit of five, seven finished tasks read "7" above five rows.
        const QString title = copy(Copy::Key::doneToday) + dotSeparator + QString::number(today.size());
        menu.append(submenu(title, doneRows(*status, today, zone)));
    }

    QList<MenuEntry> ais = yourAIs(status, update, zone);
    // An unknown setting gives no row instead of one that looks switched off.
    if (status && status->autoDelegate) {
        const bool on = *status->autoDelegate;
        // The row shows the present state, and its action carries the opposite, so a click flips
        // it. It is put in front of the connections and apps.
        ais.prepend(row(copy(Copy::Key::autoDelegate), copy(Copy::Key::autoDelegateDetail), Action::autoDelegate(!on), on));
    }
    ais.append(ShareTools::menuEntries(sharedTools));
    if (const auto entry = workers(status))
        ais.append(*entry);
    if (const auto entry = profiles(status))
        ais.append(*entry);
    // The same pattern as above: none hides the row, and the action carries the reverse of the
    // value shown.
    if (smallModel)
        ais.append(row(copy(Copy::Key::smallModel), copy(Copy::Key::smallModelDetail), Action::smallModel(!*smallModel),
                       *smallModel));
    if (!ais.isEmpty()) {
        // The separator sets this section off from attention, running or finished rows, so it is
        // left out when there are none.
        if (!menu.isEmpty())
            menu.append(MenuEntry::separator());
        menu.append(MenuEntry::section(copy(Copy::Key::yourAIs)));
        menu.append(ais);
    }

    menu.append(MenuEntry::separator());
    MenuEntry allTasks = MenuEntry::item(copy(Copy::Key::allTasks), Action::window(QStringLiteral("tasks")));
    allTasks.key = QStringLiteral("t");
    menu.append(allTasks);

    // The condition is the exact reverse of the first two cases near the end of the menu, which
    // also lead to setup, so this row never stands beside either of them. With a red signal and an
    // agent it can appear together with Restart.
    if (setupOpen && !disconnected && !setupFailed && (!red || hasAgent))
        menu.append(MenuEntry::item(SetupCopy::text(SetupCopy::Key::menuOpen), Action::setup()));

    MenuEntry settings = MenuEntry::item(copy(Copy::Key::settings), Action::window(QStringLiteral("general")));
    settings.key = QStringLiteral(",");
    menu.append(settings);

    menu.append(ProblemPlan::menuEntry(problem));
    menu.append(MenuEntry::item(copy(Copy::Key::account), Action::account()));

    // One row for every family Action knows, whether or not it is already connected.
    QList<MenuEntry> families;
    for (const QString &family : Action::families())
        families.append(MenuEntry::item(Copy::familyName(family), Action::reconnect(family)));
    menu.append(submenu(copy(Copy::Key::connectAnother), families));

    // At most one remedy is offered, in this order: connecting again, then setup after a failed
    // run or when red without an agent, then a restart. Restart is therefore left for a red signal
    // with an agent present and no failed setup.
    if (disconnected)
        menu.append(MenuEntry::item(copy(Copy::Key::connectMac), Action::setup()));
    else if (setupFailed || (red && !hasAgent))
        menu.append(MenuEntry::item(copy(Copy::Key::setup), Action::setup()));
    else if (red)
        menu.append(MenuEntry::item(copy(Copy::Key::restart), Action::restart()));

    menu.append(MenuEntry::separator());
    MenuEntry quit = MenuEntry::item(copy(Copy::Key::quit), Action::quit());
    quit.key = QStringLiteral("q");
    menu.append(quit);
    return menu;
}

} // namespace MenuPlan
