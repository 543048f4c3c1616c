/*
 * Reads the shared-tools file into a checked state and turns that state into menu rows. Tools pass
 * two filters: unknown ids fall away while reading, unavailable tools only when rows are built. A
 * file that fails a check gives no state, and no state gives no rows. The rows carry actions for
 * the switches but change nothing themselves.
 */
#include "ShareTools.h"

#include "Copy.h"
#include "HelperFileLimits.h"
#include "Support/Paths.h"
#include "Support/RegularFile.h"
#include "Support/StrictJson.h"
#include "Support/TextFormat.h"

namespace {

// All five members are required. A DecodeError from here leaves the list decoding and is caught in
// state(), so one bad record costs the whole file.
SharedTool decodeTool(const QJsonValue &value)
{
    using namespace StrictJson;
    const QJsonObject o = objectElement(value);
    SharedTool tool;
    tool.id = required(string(o, QStringLiteral("id")), QStringLiteral("id"));
    tool.on = required(boolean(o, QStringLiteral("on")), QStringLiteral("on"));
    tool.available = required(boolean(o, QStringLiteral("available")), QStringLiteral("available"));
    tool.mode = required(string(o, QStringLiteral("mode")), QStringLiteral("mode"));
    const auto to = list<QString>(o, QStringLiteral("to"), stringElement);
    tool.to = required(to, QStringLiteral("to"));
    return tool;
}

QString appNames(const QStringList &ids)
{
    QStringList names;
    names.reserve(ids.size());
    for (const QString &id : ids)
        names.append(Copy::appName(id));
    return names.join(QStringLiteral(", "));
}

} // namespace

QList<SharedTool> SharedToolsState::shown() const
{
    QList<SharedTool> out;
    for (const SharedTool &tool : tools)
        if (tool.available)
            out.append(tool);
    return out;
}

namespace ShareTools {

const QStringList &ids()
{
    // state() uses this list as a filter only; the tools it returns keep the order of the file.
    static const QStringList value{QStringLiteral("computer_use"), QStringLiteral("computer_history"),
                                   QStringLiteral("skills")};
    return value;
}

QString path(const QString &runnerDirectory)
{
    return Paths::join(runnerDirectory, QStringLiteral("share-tools.json"));
}

std::optional<SharedToolsState> state(const QString &runnerDirectory)
{
    const auto bytes = RegularFile::read(path(runnerDirectory), HelperFileLimits::shareToolsLimit);
    if (!bytes)
        return std::nullopt;
    const auto root = StrictJson::parseObject(*bytes);
    if (!root)
        return std::nullopt;

    try {
        // Every member is checked before the schema and the id filter: a malformed record anywhere
        // makes the whole file unusable.
        const auto schemaVersion = StrictJson::integer(*root, QStringLiteral("schemaVersion"));
        const auto view = StrictJson::list<SharedTool>(*root, QStringLiteral("view"), decodeTool);
        const auto newApps = StrictJson::list<QString>(*root, QStringLiteral("newApps"), StrictJson::stringElement);
        // An absent version differs from 2 as well, so such a file is refused.
        if (schemaVersion != 2)
            return std::nullopt;

        SharedToolsState result;
        // An unknown id is skipped without spoiling the file. An absent "view" gives a state with
        // no tools, which is not the same as no state.
        for (const SharedTool &tool : view.value_or(QList<SharedTool>()))
            if (ids().contains(tool.id))
                result.tools.append(tool);
        result.newApps = newApps.value_or(QStringList());
        return result;
    } catch (const StrictJson::DecodeError &) {
        return std::nullopt;
    }
}

QString displayName(const QString &id)
{
    if (id == u"computer_use")
        return Copy::text(Copy::Key::toolComputerUse);
    if (id == u"computer_history")
        return Copy::text(Copy::Key::toolComputerHistory);
    // Every other id ends here, so callers should pass one of ids(); the filter in state() sees to
    // that for tools read from the file.
    return Copy::text(Copy::Key::toolSkills);
}

QString detail(const SharedTool &tool)
{
    // The mode is tested before the switch: a "task" tool reads as a task even when "on" is false.
    // Otherwise a tool that is on lists the names of the apps in "to".
    if (tool.mode == u"task")
        return Copy::text(Copy::Key::toolAsTask);
    if (!tool.on)
        return Copy::text(Copy::Key::off);
    return appNames(tool.to);
}

QList<MenuEntry> menuEntries(const std::optional<SharedToolsState> &state)
{
    if (!state)
        return {};
    const QList<SharedTool> shown = state->shown();
    // This also leaves out the row for new apps, which appears only below a headline.
    if (shown.isEmpty())
        return {};

    QList<MenuEntry> rows;
    qint64 directOn = 0;
    for (const SharedTool &tool : shown) {
        MenuEntry row = MenuEntry::item(displayName(tool.id));
        row.detail = detail(tool);
        // A "task" row gets neither action nor check mark and so stays disabled. For the others
        // the action carries the opposite of the present state, so choosing the row flips the
        // switch.
        if (tool.mode != u"task") {
            row.action = Action::shareTool(tool.id, !tool.on);
            row.checked = tool.on;
        }
        rows.append(row);
        // Narrower than the test above: a tool in some other mode has a switch but is not counted.
        // Two "direct" tools on and one "task" tool on give 2.
        if (tool.on && tool.mode == u"direct")
            ++directOn;
    }

    MenuEntry headline = MenuEntry::item(TextFormat::format(Copy::text(Copy::Key::sharedToolsLine), {directOn}));
    headline.children = rows;
    QList<MenuEntry> result{headline};

    // This row stands beside the headline, not among its children.
    if (!state->newApps.isEmpty()) {
        result.append(MenuEntry::item(TextFormat::format(Copy::text(Copy::Key::sharedToolsNew),
                                                         {appNames(state->newApps)}),
                                      Action::shareToolsSeen()));
    }
    return result;
}

} // namespace ShareTools
