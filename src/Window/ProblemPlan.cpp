#include "ProblemPlan.h"

#include "ProblemCopy.h"
#include "Support/StrictJson.h"
#include "Support/TextFormat.h"

std::optional<ProblemRecord> ProblemRecord::decode(const QByteArray &bytes)
{
    const auto object = StrictJson::parseObject(bytes);
    if (!object)
        return std::nullopt;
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

namespace ProblemPlan {

MenuEntry menuEntry(const std::optional<ProblemRecord> &running)
{
    if (!running)
        return MenuEntry::item(ProblemCopy::text(ProblemCopy::Key::menu), Action::reportProblem());
    const QString app = running->app.value_or(QStringLiteral("Codex"));
    return MenuEntry::item(TextFormat::format(ProblemCopy::text(ProblemCopy::Key::checking), {app}));
}

} // namespace ProblemPlan
