// The helper's shared-tools file (which special tools of one AI app the others may use) and the menu
// rows built from it.
#pragma once

#include "MenuEntry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct SharedTool {
    QString id;
    bool on = false;
    bool available = false;
    // "task" (reached as a task handed to Codex, not switchable), "direct", or any other text.
    QString mode;
    QStringList to;

    bool operator==(const SharedTool &) const = default;
};

struct SharedToolsState {
    QList<SharedTool> tools;
    QStringList newApps;

    // The available tools, in order.
    QList<SharedTool> shown() const;

    bool operator==(const SharedToolsState &) const = default;
};

namespace ShareTools {

// The known tool ids, in display order.
const QStringList &ids();

// "share-tools.json" in the runner directory.
QString path(const QString &runnerDirectory);
// Reads that file afresh; none when it is missing or unusable.
std::optional<SharedToolsState> state(const QString &runnerDirectory);

// The headline row with one switch per shown tool, and the row announcing new apps; none when
// nothing is shown.
QList<MenuEntry> menuEntries(const std::optional<SharedToolsState> &state);

// The short subtitle of one tool.
QString detail(const SharedTool &tool);

// The display name of a tool id.
QString displayName(const QString &id);

} // namespace ShareTools
