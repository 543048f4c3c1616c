// One row of the menu model, built by the menu plan and the features that add rows, rendered by the
// menu controller.
#pragma once

#include "Action.h"

#include <QList>
#include <QString>
#include <optional>

struct MenuEntry {
    enum class Kind { section, item, separator };

    Kind kind = Kind::item;
    QString title;
    std::optional<QString> subtitle;
    // A row with a detail but neither action nor subtitle is shown as a name-and-value row.
    std::optional<QString> detail;
    // A row without an action is disabled.
    std::optional<Action> action;
    std::optional<bool> checked;
    std::optional<QString> key;
    std::optional<QList<MenuEntry>> children;
    std::optional<QString> settleKey;

    static MenuEntry section(const QString &title);
    static MenuEntry item(const QString &title, const std::optional<Action> &action = std::nullopt);
    static MenuEntry separator();

    bool operator==(const MenuEntry &other) const;
};
