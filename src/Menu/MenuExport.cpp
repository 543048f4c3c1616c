/*
 * Converts the menu's entries into standard D-Bus menu items and routes a click on an item back to
 * the callback that carries it out. update() runs a short-lived Builder over the entries, which
 * takes ids from the previous build's table and fills new tables of ids and clicks as it goes.
 * Those tables replace the old ones before the items reach the D-Bus menu. A click arrives as a
 * bare id, is looked up in the table of the last build and goes to performRow, open or settle; an
 * unknown id or an unset callback does nothing.
 */
#include "Menu/MenuExport.h"

#include "Runtime/SettleCopy.h"

// Turns entries into items. Ids come from what an item stands for, not from its place, so a
// host that clicks an item of a layout it fetched before a rebuild reaches the same row or none.
class MenuExport::Builder {
public:
    // Both arguments are kept as references, so a Builder must not outlive the update() call that
    // made it.
    Builder(MenuExport &owner, const std::function<bool(const Action &)> &enabled)
        : m_owner(owner), m_enabled(enabled)
    {
    }

    // The result is only half of the output: `ids` and `clicks` are filled on the way and are
    // complete once this returns.
    QList<DBusMenuItem> items(const QString &headline, const QList<MenuEntry> &entries)
    {
        Level top{QString(), {}};
        QList<DBusMenuItem> items;
        DBusMenuItem header = item(top, QStringLiteral("header"), headline);
        header.enabled = false;
        items.append(header);
        items.append(separator(top));
        items.append(children(top, entries));
        return items;
    }

    QHash<QString, int> ids;
    QHash<int, Click> clicks;

private:
    // One parent's children: the same thing twice under one parent is told apart by its count.
    struct Level {
        // The parent's full key, which starts the key of each child; empty at the top, so the
        // headline's key is "/header#0".
        QString key;
        QHash<QString, int> seen;
    };

    QList<DBusMenuItem> children(Level &level, const QList<MenuEntry> &entries)
    {
        QList<DBusMenuItem> items;
        for (const MenuEntry &entry : entries)
            items.append(convert(level, entry));
        return items;
    }

    // `key`, when given, receives what the item stands for, the parent key of its children.
    DBusMenuItem item(Level &level, const QString &what, const QString &label, QString *key = nullptr)
    {
        // The count starts at 0 for each new `what`, so two separators at the top become
        // "/separator#0" and "/separator#1". Unlike rows with distinct actions, such repeats are
        // told apart by their order alone.
        const int n = level.seen[what]++;
        const QString own = level.key + u'/' + what + u'#' + QString::number(n);
        // value() gives 0 for a key the last build did not hold. Real ids start at 1, so 0 can
        // stand for "none". The counter only rises, so the id of a row that went is not handed to
        // another row.
        int id = m_owner.m_ids.value(own);
        if (!id)
            id = m_owner.m_nextId++;
        ids.insert(own, id);
        if (key)
            *key = own;
        DBusMenuItem item;
        item.id = id;
        item.label = label;
        return item;
    }

    DBusMenuItem separator(Level &level)
    {
        DBusMenuItem line = item(level, QStringLiteral("separator"), QString());
        line.type = DBusMenuItem::Type::separator;
        return line;
    }

    // Each entry becomes exactly one item. The tests run from the most special to the plainest:
    // children first, then a settle key, then an ordinary row.
    DBusMenuItem convert(Level &level, const MenuEntry &entry)
    {
        switch (entry.kind) {
        case MenuEntry::Kind::separator:
            return separator(level);
        case MenuEntry::Kind::section: {
            DBusMenuItem heading = item(level, QStringLiteral("section:") + entry.title, entry.title);
            heading.enabled = false;
            return heading;
        }
        case MenuEntry::Kind::item:
            break;
        }

        // The key holds the title, and the children's keys start with it. A submenu whose title
        // carries a count, such as "… · 3" turning into "… · 4", is therefore a new item with new
        // children, while an unchanged title keeps all ids below it that still match.
        if (entry.children) {
            QString key;
            DBusMenuItem submenu = item(level, QStringLiteral("submenu:") + entry.title, entry.title, &key);
            submenu.submenu = true;
            Level inner{key, {}};
            submenu.children = children(inner, *entry.children);
            return submenu;
        }

        if (entry.settleKey)
            return attention(level, entry);

        // A row with an action is known by its identifier, so a new title or detail keeps its id.
        // A row without one has only its title to go by.
        const QString what = entry.action ? QStringLiteral("row:") + entry.action->identifier()
                                          : QStringLiteral("text:") + entry.title;
        DBusMenuItem row = item(level, what, label(entry));
        // `enabled` is asked once per build, so the answer holds until the next update(). A row
        // without an action is plain text and stays disabled.
        row.enabled = entry.action && m_enabled(*entry.action);
        if (entry.checked) {
            row.toggleType = DBusMenuItem::ToggleType::checkmark;
            row.toggleState = *entry.checked ? 1 : 0;
        }
        // Disabled rows get no click target, so a host that reports a click on one still runs
        // nothing.
        if (row.enabled)
            clicks.insert(row.id, Click{Click::Kind::row, entry.action->identifier(), std::nullopt, QString()});
        return row;
    }

    // The attention row's own actions, in its order: opening the item, then Later and Done.
    DBusMenuItem attention(Level &level, const MenuEntry &entry)
    {
        const QString settleKey = *entry.settleKey;
        QString key;
        // The settle key names the item, so it keeps its id when its label or detail changes.
        DBusMenuItem submenu = item(level, QStringLiteral("attention:") + settleKey, label(entry), &key);
        submenu.submenu = true;
        Level inner{key, {}};

        DBusMenuItem open = item(inner, QStringLiteral("open"), label(entry));
        // `enabled` is not consulted here: having an action is enough. The click stores the action
        // itself, not an identifier.
        open.enabled = entry.action.has_value();
        if (entry.action)
            clicks.insert(open.id, Click{Click::Kind::open, QString(), entry.action, QString()});
        // Later and Done need only the settle key, so they get their click even when the item has
        // nothing to open.
        DBusMenuItem later = item(inner, QStringLiteral("later"), SettleCopy::text(SettleCopy::Key::later));
        clicks.insert(later.id, Click{Click::Kind::later, QString(), std::nullopt, settleKey});
        DBusMenuItem done = item(inner, QStringLiteral("done"), SettleCopy::text(SettleCopy::Key::settle));
        clicks.insert(done.id, Click{Click::Kind::done, QString(), std::nullopt, settleKey});

        submenu.children = {open, later, done};
        return submenu;
    }

    static QString label(const MenuEntry &entry) { return MenuExport::label(entry); }

    MenuExport &m_owner;
    const std::function<bool(const Action &)> &m_enabled;
};

MenuExport::MenuExport(const QDBusConnection &bus)
    : m_menu(bus)
{
    // The callbacks are tested when a click or an opening arrives, not here, so they can be set
    // after construction. Both lambdas hold `this`, so the object must stay where it was built.
    m_menu.onClicked = [this](int id) { clicked(id); };
    m_menu.onAboutToShow = [this] {
        if (willOpen)
            willOpen();
    };
}

bool MenuExport::publish(const QString &path) { return m_menu.publish(path); }

QString MenuExport::label(const MenuEntry &entry)
{
    if (entry.detail && !entry.detail->isEmpty())
        return entry.title + QStringLiteral(" — ") + *entry.detail;
    return entry.title;
}

bool MenuExport::update(const QString &headline, const QList<MenuEntry> &entries,
                        const std::function<bool(const Action &)> &enabled)
{
    // The Builder reads m_ids while it works, so the old table has to stay in place until items()
    // is done.
    Builder builder(*this, enabled);
    const QList<DBusMenuItem> items = builder.items(headline, entries);
    // Only what this build holds keeps its id; a row that went and comes back is a new item.
    m_ids = std::move(builder.ids);
    m_clicks = std::move(builder.clicks);
    // The tables are already the new ones here, so a click that follows the new layout finds its
    // target.
    return m_menu.setItems(items);
}

std::optional<MenuExport::Click> MenuExport::click(int id) const
{
    if (const auto it = m_clicks.constFind(id); it != m_clicks.constEnd())
        return *it;
    return std::nullopt;
}

void MenuExport::clicked(int id)
{
    // click() returns a copy. The callback below may rebuild the menu, which replaces m_clicks,
    // and a pointer into the table would then dangle.
    const std::optional<Click> target = click(id);
    if (!target)
        return;
    switch (target->kind) {
    case Click::Kind::row:
        if (performRow)
            performRow(target->identifier);
        return;
    case Click::Kind::open:
        if (open && target->action)
            open(*target->action);
        return;
    case Click::Kind::later:
    case Click::Kind::done:
        // One call serves both rows: Done passes true, Later passes false.
        if (settle)
            settle(target->settleKey, target->kind == Click::Kind::done);
        return;
    }
}
