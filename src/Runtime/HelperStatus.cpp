#include "HelperStatus.h"

#include "StrictJson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

using namespace StrictJson;

namespace {

QJsonObject recordObject(const QJsonValue &value)
{
    if (!value.isObject())
        throw DecodeError{};
    return value.toObject();
}

// Keys are ASCII, so a Latin-1 view compares with the parsed keys without building a QString.
QJsonValue at(const QJsonObject &o, const char *key) { return o.value(QLatin1StringView(key)); }

template <typename Record>
std::optional<Record> nested(const QJsonObject &o, const char *key)
{
    const QJsonValue value = at(o, key);
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    return Record::decode(value);
}

template <typename Record>
std::optional<QList<Record>> records(const QJsonObject &o, const QString &key)
{
    return list<Record>(o, key, [](const QJsonValue &element) { return Record::decode(element); });
}

std::optional<QStringList> strings(const QJsonObject &o, const QString &key)
{
    const auto items = list<QString>(o, key, stringElement);
    if (!items)
        return std::nullopt;
    return QStringList(*items);
}

} // namespace

AppAccount AppAccount::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    AppAccount r;
    r.email = string(at(o, "email"));
    r.plan = string(at(o, "plan"));
    return r;
}

PlanUsage::Window PlanUsage::Window::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    Window r;
    r.kind = string(at(o, "kind"));
    r.used = number(at(o, "used"));
    r.resets_at = string(at(o, "resets_at"));
    return r;
}

PlanUsage::Period PlanUsage::Period::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    Period r;
    r.tokens = number(at(o, "tokens"));
    r.usd = number(at(o, "usd"));
    r.unpriced = number(at(o, "unpriced"));
    return r;
}

PlanUsage::ModelUse PlanUsage::ModelUse::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    ModelUse r;
    r.model = string(at(o, "model"));
    r.tokens = number(at(o, "tokens"));
    r.usd = number(at(o, "usd"));
    return r;
}

PlanUsage::Tokens PlanUsage::Tokens::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    Tokens r;
    r.today = nested<Period>(o, "today");
    r.week = nested<Period>(o, "week");
    r.month = nested<Period>(o, "month");
    r.top = records<ModelUse>(o, QStringLiteral("top"));
    return r;
}

PlanUsage PlanUsage::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    PlanUsage r;
    r.left = number(at(o, "left"));
    r.resets_at = string(at(o, "resets_at"));
    r.windows = records<Window>(o, QStringLiteral("windows"));
    r.tokens = nested<Tokens>(o, "tokens");
    return r;
}

HostApp HostApp::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    HostApp r;
    r.host = string(at(o, "host"));
    r.name = string(at(o, "name"));
    r.state = string(at(o, "state"));
    r.checkedAt = string(at(o, "checkedAt"));
    r.limitedUntil = string(at(o, "limitedUntil"));
    r.model = string(at(o, "model"));
    r.account = nested<AppAccount>(o, "account");
    r.version = string(at(o, "version"));
    r.outdated = boolean(at(o, "outdated"));
    r.update = string(at(o, "update"));
    r.power = string(at(o, "power"));
    r.usage = nested<PlanUsage>(o, "usage");
    return r;
}

TaskCount TaskCount::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    TaskCount r;
    r.running = integer(at(o, "running"));
    return r;
}

RunningTask RunningTask::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    RunningTask r;
    r.label = string(at(o, "label"));
    r.title = string(at(o, "title"));
    r.ball_at = string(at(o, "ball_at"));
    r.since = string(at(o, "since"));
    r.task_id = string(at(o, "task_id"));
    r.open = string(at(o, "open"));
    return r;
}

Attention Attention::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    Attention r;
    r.label = string(at(o, "label"));
    r.title = string(at(o, "title"));
    r.kind = string(at(o, "kind"));
    r.line = string(at(o, "line"));
    r.task_id = string(at(o, "task_id"));
    r.open = string(at(o, "open"));
    r.schedule_id = string(at(o, "schedule_id"));
    return r;
}

Connection Connection::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    Connection r;
    r.family = string(at(o, "family"));
    r.name = string(at(o, "name"));
    r.state = string(at(o, "state"));
    r.last_used_at = string(at(o, "last_used_at"));
    r.power = string(at(o, "power"));
    r.access = string(at(o, "access"));
    return r;
}

DoneTask DoneTask::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    DoneTask r;
    r.label = string(at(o, "label"));
    r.title = string(at(o, "title"));
    r.line = string(at(o, "line"));
    r.ended_at = string(at(o, "ended_at"));
    r.task_id = string(at(o, "task_id"));
    r.open = string(at(o, "open"));
    return r;
}

Computer Computer::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    Computer r;
    r.name = string(at(o, "name"));
    r.online = string(at(o, "online"));
    r.apps = string(at(o, "apps"));
    return r;
}

Workers Workers::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    Workers r;
    r.mode = string(at(o, "mode"));
    r.apps = strings(o, QStringLiteral("apps"));
    return r;
}

AIProfile AIProfile::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    AIProfile r;
    r.executorId = required(string(at(o, "executorId")), QStringLiteral("executorId"));
    r.name = required(string(at(o, "name")), QStringLiteral("name"));
    r.profile = string(at(o, "profile"));
    r.by = string(at(o, "by"));
    r.thisMac = boolean(at(o, "thisMac"));
    return r;
}

HelperStatus HelperStatus::decode(const QJsonValue &value)
{
    const QJsonObject o = recordObject(value);
    HelperStatus r;
    r.schemaVersion = required(integer(at(o, "schemaVersion")), QStringLiteral("schemaVersion"));
    r.helperVersion = string(at(o, "helperVersion"));
    r.pid = int32(at(o, "pid"));
    r.state = string(at(o, "state"));
    r.computer = string(at(o, "computer"));
    r.server = string(at(o, "server"));
    r.startedAt = string(at(o, "startedAt"));
    r.updatedAt = string(at(o, "updatedAt"));
    r.lastServerContactAt = string(at(o, "lastServerContactAt"));
    r.serverReachable = boolean(at(o, "serverReachable"));
    r.wake = string(at(o, "wake"));
    r.apps = records<HostApp>(o, QStringLiteral("apps"));
    r.tasks = nested<TaskCount>(o, "tasks");
    r.running = records<RunningTask>(o, QStringLiteral("running"));
    r.attention = records<Attention>(o, QStringLiteral("attention"));
    r.connections = records<Connection>(o, QStringLiteral("connections"));
    r.done = records<DoneTask>(o, QStringLiteral("done"));
    r.computers = records<Computer>(o, QStringLiteral("computers"));
    r.projects = strings(o, QStringLiteral("projects"));
    r.workers = nested<Workers>(o, "workers");
    r.autoDelegate = boolean(at(o, "autoDelegate"));
    r.profiles = records<AIProfile>(o, QStringLiteral("profiles"));
    r.message = string(at(o, "message"));
    return r;
}

std::optional<HelperStatus> HelperStatus::fromJson(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    try {
        return decode(document.object());
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}
