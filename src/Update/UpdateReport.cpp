#include "UpdateReport.h"

#include "Runtime/Copy.h"
#include "Support/StrictJson.h"
#include "Support/TextFormat.h"

#include <QHash>

const QSet<QString> &UpdateProgress::activePhases()
{
    static const QSet<QString> phases{QStringLiteral("waiting"), QStringLiteral("updating"),
                                      QStringLiteral("checking")};
    return phases;
}

namespace {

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

} // namespace UpdateReport
