/*
 * Decodes the helper's report record and applies the rules that the reporter, the menu and the
 * General page share. A record read from disk goes through live() to tell whether a run is under
 * way, then notice() or menuEntry() turns it into what the user sees. On the way to the tool,
 * note() and arguments() shape what the user typed. The rules in the namespace keep no state: each
 * result depends on the arguments, the text tables and the liveness test passed in.
 */
#include "ProblemPlan.h"

#include "ProblemCopy.h"
#include "Runtime/HelperTool.h"
#include "Support/GraphemeText.h"
#include "Support/Paths.h"
#include "Support/RegularFile.h"
#include "Support/StrictJson.h"
#include "Support/TextFormat.h"

#include <array>

std::optional<ProblemRecord> ProblemRecord::decode(const QByteArray &bytes)
{
    const auto object = StrictJson::parseObject(bytes);
    if (!object)
        return std::nullopt;
    // The accessors throw on a value of the wrong type, so one bad key discards the whole record,
    // the fields already read included. A "pid" given as text, for example, yields no record
    // rather than one without a pid.
    try {
        ProblemRecord record;
        record.state = StrictJson::string(*object, QStringLiteral("state"));
        record.app = StrictJson::string(*object, QStringLiteral("app"));
        record.pid = StrictJson::int32(*object, QStringLiteral("pid"));
        record.startedAt = StrictJson::string(*object, QStringLiteral("startedAt"));
        record.finishedAt = StrictJson::string(*object, QStringLiteral("finishedAt"));
        record.folder = StrictJson::string(*object, QStringLiteral("folder"));
        record.answer = StrictJson::string(*object, QStringLiteral("answer"));
        record.open = StrictJson::string(*object, QStringLiteral("open"));
        record.reason = StrictJson::string(*object, QStringLiteral("reason"));
        return record;
    } catch (const StrictJson::DecodeError &) {
        return std::nullopt;
    }
}

std::optional<ProblemRecord> ProblemRecord::read(const QString &path)
{
    const auto bytes = RegularFile::read(path, sizeLimit - 1);
    if (!bytes)
        return std::nullopt;
    return decode(*bytes);
}

namespace ProblemPlan {

namespace {

bool ready(const HostApp &app)
{
    // An app counts as ready unless something says otherwise: a missing state, or one not listed
    // here, passes. Power "off" rules it out whatever the state.
    static const std::array<QString, 4> notReady{QStringLiteral("signed_out"), QStringLiteral("usage_limited"),
                                                 QStringLiteral("not_installed"), QStringLiteral("model_unavailable")};
    if (app.state && std::find(notReady.begin(), notReady.end(), *app.state) != notReady.end())
        return false;
    return app.power != QStringLiteral("off");
}

// Every line ending, "\r\n" included, becomes one space.
QString oneLine(QString text)
{
    // The pair goes first: replaced one by one, "a\r\nb" would end up with two spaces instead of
    // one.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

} // namespace

QStringList apps(const std::optional<HelperStatus> &status)
{
    QStringList out;
    if (!status || !status->apps)
        return out;
    // The loop fixes the order, not the helper's list. ProblemReporter::start() relies on it: the
    // first app becomes the default and the second gets a button of its own.
    for (const QString &id : {QStringLiteral("codex"), QStringLiteral("claude")}) {
        const auto entry = std::find_if(status->apps->cbegin(), status->apps->cend(),
                                        [&id](const HostApp &app) { return app.host == id; });
        if (entry != status->apps->cend() && ready(*entry))
            out << id;
    }
    return out;
}

QString note(const QString &raw)
{
    // Trimming first keeps leading blanks from using up the 600 characters.
    return GraphemeText::prefix(raw.trimmed(), noteLimit);
}

QStringList arguments(const std::optional<QString> &app, const QString &raw, bool german)
{
    // Any other app, or none, is passed on as an empty name. The note only sets a flag, and it is
    // judged after trimming, so a note of blanks counts as no note.
    const bool known = app == QStringLiteral("codex") || app == QStringLiteral("claude");
    return HelperTool::reportProblemArguments(german, known ? *app : QString(), !note(raw).isEmpty());
}

std::optional<Notice> notice(const ProblemRecord &record)
{
    const QString name = record.app && !record.app->isEmpty() ? *record.app : QStringLiteral("Wendraloft");
    Notice out{QStringLiteral("problem"), QString(), QString(), Action::window(QStringLiteral("general"))};
    if (record.state == QStringLiteral("done")) {
        out.title = TextFormat::format(ProblemCopy::text(ProblemCopy::Key::answered), {name});
        // Line endings are flattened before the cut, so "\r\n" counts as one character towards the
        // 220.
        out.body = GraphemeText::prefix(oneLine(record.answer.value_or(QString())), noticeBodyLimit);
    } else if (record.state == QStringLiteral("failed")) {
        out.title = ProblemCopy::text(ProblemCopy::Key::failed);
        out.body = GraphemeText::prefix(record.reason.value_or(QString()), noticeBodyLimit);
    } else {
        return std::nullopt;
    }
    return out;
}

bool live(const std::optional<ProblemRecord> &record, const std::function<bool(qint32)> &alive)
{
    // The order matters: `alive` is asked only about a positive pid, since 0 and negative numbers
    // mean process groups to the system's signal calls. `alive` must not be empty here.
    return record && record->state == u"running" && record->pid && *record->pid > 0 && alive(*record->pid);
}

MenuEntry menuEntry(const std::optional<ProblemRecord> &running)
{
    // Liveness is not tested again: any record passed in gives the disabled line.
    if (!running)
        return MenuEntry::item(ProblemCopy::text(ProblemCopy::Key::menu), Action::reportProblem());
    const QString app = running->app.value_or(QStringLiteral("Codex"));
    return MenuEntry::item(TextFormat::format(ProblemCopy::text(ProblemCopy::Key::checking), {app}));
}

std::optional<QString> reportFolder(const std::optional<ProblemRecord> &record, const QString &reports)
{
    if (!record || !record->folder || !record->folder->startsWith(u'/'))
        return std::nullopt;
    const QString candidate = Paths::standardized(*record->folder);
    // The added slash makes the match end at a directory boundary: with "/a/reports" as the root,
    // "/a/reports/x" passes, while "/a/reports-old/x" and "/a/reports" itself do not.
    const QString root = Paths::standardized(reports) + u'/';
    if (!candidate.startsWith(root) || candidate.contains(QStringLiteral("/../")))
        return std::nullopt;
    return candidate;
}

} // namespace ProblemPlan
