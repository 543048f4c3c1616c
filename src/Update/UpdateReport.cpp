/*
 * Decodes the helper's progress file and turns it into the texts the user reads. decode() is
 * strict about types but lenient about absent keys, so the text functions work on optionals and
 * have a fallback for each gap. summary() first decides whether the file belongs to the run that
 * just ended, then joins one line() per app or falls back to the failure text.
 */
#include "UpdateReport.h"

#include "Runtime/Copy.h"
#include "Support/Iso8601.h"
#include "Support/StrictJson.h"
#include "Support/TextFormat.h"

#include <QHash>

const QSet<QString> &UpdateProgress::activePhases()
{
    // "done" and "busy" are left out on purpose of the busy test: a file in either phase does not
    // hold back a new run.
    static const QSet<QString> phases{QStringLiteral("waiting"), QStringLiteral("updating"),
                                      QStringLiteral("checking")};
    return phases;
}

namespace {

// A value of the wrong type throws out of here to decode(), so one bad entry costs the whole file,
// not just that entry.
UpdateEntry decodeEntry(const QJsonValue &value)
{
    const QJsonObject object = StrictJson::objectElement(value);
    UpdateEntry entry;
    entry.app = StrictJson::string(object, QStringLiteral("app"));
    entry.name = StrictJson::string(object, QStringLiteral("name"));
    entry.outcome = StrictJson::string(object, QStringLiteral("outcome"));
    entry.before = StrictJson::string(object, QStringLiteral("before"));
    entry.after = StrictJson::string(object, QStringLiteral("after"));
    entry.detail = StrictJson::string(object, QStringLiteral("detail"));
    entry.state = StrictJson::string(object, QStringLiteral("state"));
    return entry;
}

} // namespace

std::optional<UpdateProgress> UpdateProgress::decode(const QByteArray &bytes)
{
    const auto object = StrictJson::parseObject(bytes);
    if (!object)
        return std::nullopt;
    try {
        UpdateProgress progress;
        progress.schemaVersion = StrictJson::required(StrictJson::integer(*object, QStringLiteral("schemaVersion")),
                                                      QStringLiteral("schemaVersion"));
        progress.pid = StrictJson::int32(*object, QStringLiteral("pid"));
        progress.phase = StrictJson::string(*object, QStringLiteral("phase"));
        progress.startedAt = StrictJson::string(*object, QStringLiteral("startedAt"));
        progress.until = StrictJson::string(*object, QStringLiteral("until"));
        progress.current = StrictJson::string(*object, QStringLiteral("current"));
        progress.waitingFor = StrictJson::integer(*object, QStringLiteral("waitingFor"));
        // An absent list stays an empty optional, distinct from a list without entries; summary()
        // treats both as no apps.
        progress.apps = StrictJson::list<UpdateEntry>(*object, QStringLiteral("apps"), decodeEntry);
        return progress;
    } catch (const StrictJson::DecodeError &) {
        return std::nullopt;
    }
}

namespace UpdateReport {

QString appName(const std::optional<QString> &app)
{
    if (!app)
        return Copy::text(Copy::Key::unknown);
    static const QHash<QString, QString> names{
        {QStringLiteral("codex"), QStringLiteral("Codex")},
        {QStringLiteral("claude"), QStringLiteral("Claude Code")},
        {QStringLiteral("cursor"), QStringLiteral("Cursor")},
        {QStringLiteral("t3"), QStringLiteral("T3 Code")},
    };
    return names.value(*app, *app);
}

QString progressLine(const std::optional<UpdateProgress> &progress)
{
    // Whatever has no text of its own falls through to the general line: no progress, a phase such
    // as "done", or "updating" without a `current` app.
    if (progress && progress->phase) {
        const QString &phase = *progress->phase;
        if (phase == u"waiting")
            return Copy::text(Copy::Key::updateWaiting);
        if (phase == u"updating" && progress->current)
            return TextFormat::format(Copy::text(Copy::Key::updatingApp), {appName(progress->current)});
        if (phase == u"checking")
            return Copy::text(Copy::Key::updateChecking);
    }
    return Copy::text(Copy::Key::updatingAll);
}

// The outcome chooses the sentence and the state may add a note after it, independently of each
// other. A name given in the file wins over the name table.
QString line(const UpdateEntry &entry)
{
    using Copy::Key;
    const QString name = entry.name ? *entry.name : appName(entry.app);
    // A missing outcome becomes the empty string, matches no branch and is reported as failed, as
    // is an unknown one.
    const QString outcome = entry.outcome.value_or(QString());
    QString text;
    if (outcome == u"updated") {
        const QString unknownVersion = QStringLiteral("?");
        text = TextFormat::format(Copy::text(Key::updateLineUpdated),
                                  {name, entry.before.value_or(unknownVersion), entry.after.value_or(unknownVersion)});
    } else if (outcome == u"current") {
        text = TextFormat::format(Copy::text(Key::updateLineCurrent), {name});
        if (entry.after)
            text += QStringLiteral(" (") + *entry.after + u')';
    } else if (outcome == u"app") {
        QString appToOpen = name;
        // For this id the app to open depends on the detail text: one containing "ChatGPT", in
        // exactly that case, names ChatGPT, while another text or none names Codex. For other ids
        // the entry's own name fills both places.
        if (entry.app == QStringLiteral("codex"))
            appToOpen = entry.detail.value_or(QString()).contains(QStringLiteral("ChatGPT"))
                            ? QStringLiteral("ChatGPT")
                            : QStringLiteral("Codex");
        text = TextFormat::format(Copy::text(Key::updateLineApp), {name, appToOpen});
    } else if (outcome == u"no_updater") {
        text = TextFormat::format(Copy::text(Key::updateLineNoUpdater), {name});
    } else {
        text = TextFormat::format(Copy::text(Key::updateLineFailed), {name});
    }

    static const QHash<QString, Key> notes{
        {QStringLiteral("signed_out"), Key::signedOut},
        {QStringLiteral("usage_limited"), Key::limited},
        {QStringLiteral("model_unavailable"), Key::modelUnavailableAny},
        {QStringLiteral("not_installed"), Key::notInstalled},
    };
    // A state outside the table adds nothing. An entry with outcome "current", after "1.2" and
    // state "signed_out" reads as the current line, then " (1.2)", then the dash and the
    // signed-out text.
    if (entry.state) {
        if (const auto note = notes.constFind(*entry.state); note != notes.constEnd())
            text += QStringLiteral(" – ") + Copy::text(*note);
    }
    return text;
}

Summary summary(const std::optional<UpdateProgress> &progress, const QDateTime &startedAt, qint32 code,
                const QString &lastLine)
{
    const QString plainTitle = QStringLiteral("Wendraloft");
    bool counts = false;
    if (progress && progress->startedAt) {
        const auto progressStart = Iso8601::parse(*progress->startedAt);
        // With a run started at 10:00:00, a file stamped 09:59:55 counts and one stamped 09:59:54
        // does not. The margin also admits a stamp cut to whole seconds, which can lie just before
        // the real start. A stamp that does not parse leaves `counts` false.
        counts = progressStart && *progressStart >= startedAt.addSecs(-5);
    }
    // `counts` is true only when `progress` holds a value, which makes the dereference valid. The
    // exit code is not consulted here: a file that says "done" is reported by its entries even
    // after a non-zero exit.
    if (counts && progress->phase == QStringLiteral("done")) {
        if (!progress->apps || progress->apps->isEmpty())
            return {plainTitle, Copy::text(Copy::Key::updateNoApps)};
        QStringList lines;
        for (const UpdateEntry &entry : *progress->apps)
            lines << line(entry);
        return {Copy::text(Copy::Key::updateDoneTitle), lines.join(u'\n')};
    }
    if (counts && progress->phase == QStringLiteral("busy"))
        return {plainTitle, Copy::text(Copy::Key::updateBusy)};
    // Reached also when a current file still stands in a phase like "updating", even with exit
    // code 0. The last output line is preferred; with code 3 and no output, the reason is the
    // number 3.
    const TextFormat::Arg reason = lastLine.isEmpty() ? TextFormat::Arg(qint64(code)) : TextFormat::Arg(lastLine);
    return {plainTitle, TextFormat::format(Copy::text(Copy::Key::updateFailed), {reason})};
}

} // namespace UpdateReport
