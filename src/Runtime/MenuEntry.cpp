/*
 * Builds the three kinds of menu row from defaults, so a factory sets only what its kind needs and
 * callers fill in the rest.
 */
#include "MenuEntry.h"

MenuEntry MenuEntry::section(const QString &title)
{
    MenuEntry entry;
    entry.kind = Kind::section;
    entry.title = title;
    return entry;
}

MenuEntry MenuEntry::item(const QString &title, const std::optional<Action> &action)
{
    MenuEntry entry;
    entry.kind = Kind::item;
    entry.title = title;
    entry.action = action;
    return entry;
}

MenuEntry MenuEntry::separator()
{
    MenuEntry entry;
    entry.kind = Kind::separator;
    return entry;
}

bool MenuEntry::operator==(const MenuEntry &other) const
{
    // Lists the fields by hand and descends into `children`; a new field must be added here or its
    // changes go unnoticed.
    return kind == other.kind && title == other.title && subtitle == other.subtitle && detail == other.detail
        && action == other.action && checked == other.checked && key == other.key
        && children == other.children && settleKey == other.settleKey;
}
