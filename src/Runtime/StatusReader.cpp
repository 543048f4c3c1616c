/*
 * Turns the helper's status file into a snapshot with a signal and, when something is wrong, an
 * issue. read() takes the status from the cache or the file, moves items put aside out of the
 * attention list and passes the rest to judge(), where the first failed check decides. The
 * snapshot and its parts then choose their own texts and actions. A watch, when given, collects
 * what can alter the verdict while the file stays the same: moments in time and whether the
 * process lives.
 */
#include "StatusReader.h"

#include "Copy.h"
#include "HelperFileLimits.h"
#include "Support/GraphemeText.h"
#include "Support/Iso8601.h"
#include "Support/RegularFile.h"
#include "Support/TextFormat.h"

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace {

// A missing value is compared as empty text, which matches none of the choices used in this file.
bool isOneOf(const std::optional<QString> &value, std::initializer_list<const char *> choices)
{
    const QString text = value.value_or(QString());
    return std::any_of(choices.begin(), choices.end(),
                       [&text](const char *choice) { return text == QLatin1StringView(choice); });
}

Snapshot failed(StatusIssue issue) { return Snapshot{std::nullopt, Signal::red, issue, {}}; }

Snapshot issued(const HelperStatus &status, StatusIssue issue) { return Snapshot{status, Signal::red, issue, {}}; }

// Two minutes, applied to times in the past and in the future alike.
constexpr qint64 ageLimitMs = 120000;

bool outdated(const std::optional<QString> &updatedAt, const QDateTime &now, ChangeWatch *watch)
{
    // A missing or unparsable time counts as outdated and notes no moment, since waiting cannot
    // mend it.
    if (!updatedAt)
        return true;
    const auto written = Iso8601::parse(*updatedAt);
    if (!written)
        return true;
    const qint64 difference = written->msecsTo(now);
    if (watch) {
        // A status from the future becomes current when it is no more than the limit ahead; a
        // current one grows too old one millisecond past the limit; an old one only grows older.
        const qint64 at = written->toMSecsSinceEpoch();
        // Written at 500000 and read at 370000, the status is 130000 ahead and becomes current at
        // 380000. Read at 500000, it is current and turns outdated at 620001.
        if (difference < -ageLimitMs)
            watch->changesAt(at - ageLimitMs);
        else if (difference <= ageLimitMs)
            watch->changesAt(at + ageLimitMs + 1);
    }
    return difference > ageLimitMs || difference < -ageLimitMs;
}

bool needsUser(const HelperStatus &status)
{
    // Only an explicit false counts; an absent value raises nothing. The same holds for an app's
    // "outdated", which must be true.
    if (status.serverReachable == false)
        return true;
    if (status.attention && !status.attention->isEmpty())
        return true;
    for (const HostApp &app : status.apps.value_or(QList<HostApp>())) {
        if (isOneOf(app.state, {"signed_out", "usage_limited", "model_unavailable"}) || app.outdated == true)
            return true;
    }
    for (const Connection &connection : status.connections.value_or(QList<Connection>())) {
        if (isOneOf(connection.state, {"stale", "not_connected"}))
            return true;
    }
    return false;
}

Copy::Key messageKey(StatusIssue issue)
{
    // There is no default case, so a compiler can point out an issue added without a text.
    switch (issue) {
    case StatusIssue::missing: return Copy::Key::missing;
    case StatusIssue::unreadable: return Copy::Key::unreadable;
    case StatusIssue::outdated: return Copy::Key::outdated;
    case StatusIssue::invalidPID: return Copy::Key::invalidPID;
    case StatusIssue::unsupported: return Copy::Key::unsupported;
    case StatusIssue::stopped: return Copy::Key::helperStopped;
    case StatusIssue::disconnected: return Copy::Key::disconnected;
    }
    return Copy::Key::unreadable;
}

} // namespace

QString signalName(Signal signal)
{
    switch (signal) {
    case Signal::green: return QStringLiteral("green");
    case Signal::yellow: return QStringLiteral("yellow");
    case Signal::red: return QStringLiteral("red");
    case Signal::running: return QStringLiteral("running");
    }
    return QString();
}

QString Snapshot::headline() const
{
    switch (signal) {
    case Signal::green: return Copy::text(Copy::Key::ready);
    case Signal::yellow: return Copy::text(Copy::Key::attention);
    case Signal::red: return Copy::text(Copy::Key::offline);
    case Signal::running: break;
    }
    qint64 count = 0;
    if (status) {
        // The larger count is taken, not the sum: two listed entries and a task count of 3 give 3.
        count = std::max<qint64>(status->running ? status->running->size() : 0,
                                 status->tasks && status->tasks->running ? *status->tasks->running : 0);
    }
    if (count == 1)
        return Copy::text(Copy::Key::working);
    return TextFormat::format(Copy::text(Copy::Key::countMany), {count});
}

std::optional<QString> Snapshot::message() const
{
    // The helper's own message comes before the issue's text. When no status could be read, only
    // the issue is left to speak.
    if (status && status->message && !status->message->isEmpty())
        return *status->message;
    if (issue)
        return Copy::text(messageKey(*issue));
    return std::nullopt;
}

QString Connection::displayName() const
{
    if (name && !name->isEmpty())
        return *name;
    return Copy::familyName(family.value_or(Copy::text(Copy::Key::unknown)));
}

std::optional<Action> HostApp::updateAction() const
{
    if (outdated != true || !host || !Action::updatable().contains(*host))
        return std::nullopt;
    if (update == QLatin1StringView("command"))
        return Action::updateApp(*host);
    // An "app" update has an action for codex alone, and it is the sign-in action.
    if (update == QLatin1StringView("app") && *host == QLatin1StringView("codex"))
        return Action::signIn(*host);
    return std::nullopt;
}

std::optional<QString> HostApp::accountLine() const
{
    std::optional<QString> email = account ? account->email : std::nullopt;
    // An address of 28 characters stays whole; one of 29 is cut to 27 plus the ellipsis, so the
    // result is at most 28.
    if (email && GraphemeText::count(*email) >= 29)
        email = GraphemeText::prefix(*email, 27) + QChar(0x2026);
    const std::optional<QString> parts[] = {
        account ? account->plan : std::nullopt,
        email,
        version ? std::optional<QString>(QLatin1Char('v') + *version) : std::nullopt,
    };
    QStringList kept;
    for (const auto &part : parts) {
        // An empty version becomes a bare "v" above and is dropped here.
        if (part && !part->isEmpty() && *part != QLatin1StringView("v"))
            kept.append(*part);
    }
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(QStringLiteral(" \u00B7 "));
}

namespace StatusReader {

bool processAlive(qint32 pid)
{
    // kill(0, 0) and negative ids address process groups, which always answer for someone.
    if (pid <= 0)
        return false;
    // Signal 0 delivers nothing; the call only checks that the process exists and may be
    // signalled.
    if (::kill(static_cast<pid_t>(pid), 0) == 0)
        return true;
    // EPERM means that the process exists but belongs to someone we may not signal, so it counts
    // as alive.
    return errno == EPERM;
}

Snapshot read(const QString &path, const QDateTime &now, const SettleStore *settled, DecodeCache *cache,
              ChangeWatch *watch)
{
    bool missing = false;
    const std::optional<RegularFile::Identity> found = RegularFile::identity(path, &missing);
    if (missing)
        return failed(StatusIssue::missing);

    std::optional<HelperStatus> status;
    // A remembered failure is served as well: the cached status is then empty and the result is
    // again unreadable.
    if (cache && found && cache->settled && cache->path == path && cache->identity == found) {
        status = cache->status;
    } else {
        // Filled by the read itself, because the file may have been replaced since the look at the
        // path above.
        RegularFile::Identity identity;
        const auto bytes = found ? RegularFile::read(path, HelperFileLimits::statusLimit, &identity) : std::nullopt;
        if (bytes)
            status = HelperStatus::fromJson(*bytes);
        if (cache) {
            ++cache->reads;
            cache->path = path;
            // A failed read is remembered by what the path showed, so it is not tried again
            // until the file changes either.
            cache->identity = bytes ? std::optional(identity) : found;
            cache->status = status;
            const qint64 modified = cache->identity
                ? cache->identity->modifiedSeconds * 1000 + cache->identity->modifiedNanoseconds / 1000000
                : 0;
            // A file changed less than a second before is read again next time, because another
            // write so soon might not show in its times. Modified at 10000 ms, it is not settled
            // at 10400 but is at 11000.
            cache->settled = QDateTime::currentMSecsSinceEpoch() - modified >= 1000;
        }
    }
    if (!status)
        return failed(StatusIssue::unreadable);

    QList<HiddenAttention> hidden;
    // Must come before judge(), or an item put aside would still turn the signal yellow. The cache
    // holds its own copy of the full list, so marks that run out bring items back without a new
    // read.
    if (settled && status->attention && !status->attention->isEmpty()) {
        SettlePlan::Split split = SettlePlan::split(*status->attention, settled->marks(), now, watch);
        status->attention = std::move(split.visible);
        hidden = std::move(split.hidden);
    }
    Snapshot snapshot = judge(*status, now, processAlive, watch);
    snapshot.hidden = std::move(hidden);
    return snapshot;
}

Snapshot judge(const HelperStatus &status, const QDateTime &now, const Alive &alive, ChangeWatch *watch)
{
    // The order of the checks decides which issue is shown. An old file with the state "removed"
    // reads as disconnected, not outdated, and a "stopped" status whose process is gone reads as
    // an invalid process id.
    if (status.schemaVersion != 1)
        return issued(status, StatusIssue::unsupported);
    if (isOneOf(status.state, {"removed", "not_paired"}))
        return issued(status, StatusIssue::disconnected);
    if (outdated(status.updatedAt, now, watch))
        return issued(status, StatusIssue::outdated);
    if (!status.pid || *status.pid < 1)
        return issued(status, StatusIssue::invalidPID);
    const bool helperAlive = alive(*status.pid);
    // Noted before the return below, so that a dead process is recorded as well as a living one.
    if (watch)
        watch->lived(*status.pid, helperAlive);
    if (!helperAlive)
        return issued(status, StatusIssue::invalidPID);
    if (isOneOf(status.state, {"stopped", "error"}))
        return issued(status, StatusIssue::stopped);

    Signal signal = Signal::green;
    // Yellow wins over running: work under way does not cover up something that needs the user.
    if (needsUser(status))
        signal = Signal::yellow;
    else if ((status.running && !status.running->isEmpty()) || (status.tasks && status.tasks->running.value_or(0) > 0))
        signal = Signal::running;
    return Snapshot{status, signal, std::nullopt, {}};
}

} // namespace StatusReader
