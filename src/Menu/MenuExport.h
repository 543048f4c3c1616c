// The menu as tray hosts draw it themselves (exported over D-Bus): the same entries as the rich
// menu, in standard items only, and a click that runs what the rich row runs.
#pragma once

#include "Platform/DBusMenu.h"
#include "Runtime/MenuEntry.h"

#include <QDBusConnection>
#include <QHash>
#include <functional>
#include <optional>

class MenuExport {
public:
    // What a click on an exported item carries out.
    struct Click {
        enum class Kind { row, open, later, done };
        Kind kind = Kind::row;
        // row: the identifier the rich row carries; open: the attention item's action.
        QString identifier;
        std::optional<Action> action;
        // later, done: the attention item's settle key.
        QString settleKey;
    };

    explicit MenuExport(const QDBusConnection &bus = QDBusConnection::sessionBus());

    // Where clicks go; the controller points them at the rich rows' own paths.
    std::function<void(const QVariant &identifier)> performRow;
    std::function<void(const Action &action)> open;
    std::function<void(const QString &settleKey, bool done)> settle;
    // The host is about to show the menu: a fresh read and a rebuild, which calls update().
    std::function<void()> willOpen;

    // Serves the menu at `path` on the bus; false when that cannot be done.
    bool publish(const QString &path);
    // The object path hosts read the menu from; empty while not published.
    QString path() const { return m_menu.path(); }

    // The headline, a separator, then the entries. `enabled` says whether an ordinary row's action
    // may run now. An item that stays keeps its id from one build to the next. Returns whether the
    // exported menu changed.
    bool update(const QString &headline, const QList<MenuEntry> &entries,
                const std::function<bool(const Action &)> &enabled);

    const QList<DBusMenuItem> &items() const { return m_menu.items(); }
    std::optional<Click> click(int id) const;
    DBusMenu &menu() { return m_menu; }

    // A row's label: its title, then its detail after " — " when it has one.
    static QString label(const MenuEntry &entry);

private:
    class Builder;
    void clicked(int id);

    DBusMenu m_menu;
    // What each item stands for (its kind and what it carries out, under its parent's) -> its id.
    QHash<QString, int> m_ids;
    int m_nextId = 1;
    QHash<int, Click> m_clicks;
};
