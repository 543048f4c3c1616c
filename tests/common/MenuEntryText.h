// Menu rows as one line of text each, so that a list comparison names the first row that differs.
#pragma once

#include "Runtime/MenuEntry.h"

#include <QStringList>

namespace MenuEntryText {

enum class Style {
    // Every row names its kind ("section", "item", "separator"), the settle key is spelled out
    // (its unit separators shown as '|') and children follow as "children=[…]".
    full,
    // A separator is "---", only a section names its kind, a settle key is just "settle" and
    // children follow as "[…]".
    compact,
};

inline QString describe(const MenuEntry &entry, Style style)
{
    const bool full = style == Style::full;
    if (!full && entry.kind == MenuEntry::Kind::separator)
        return QStringLiteral("---");
    QStringList parts{entry.title};
    if (full) {
        static const char *const kinds[] = {"section", "item", "separator"};
        parts.prepend(QLatin1String(kinds[int(entry.kind)]));
    } else if (entry.kind == MenuEntry::Kind::section) {
        parts.prepend(QStringLiteral("section"));
    }
    if (entry.subtitle)
        parts << QStringLiteral("subtitle=") + *entry.subtitle;
    if (entry.detail)
        parts << QStringLiteral("detail=") + *entry.detail;
    if (entry.action)
        parts << QStringLiteral("action=") + entry.action->identifier();
    if (entry.checked)
        parts << (*entry.checked ? QStringLiteral("checked") : QStringLiteral("unchecked"));
    if (entry.key)
        parts << QStringLiteral("key=") + *entry.key;
    if (entry.settleKey)
        parts << (full ? QStringLiteral("settle=") + QString(*entry.settleKey).replace(QChar(0x1F), u'|')
                       : QStringLiteral("settle"));
    if (entry.children) {
        QStringList children;
        for (const MenuEntry &child : *entry.children)
            children << describe(child, style);
        parts << (full ? QStringLiteral("children=[") : QStringLiteral("[")) + children.join(QStringLiteral("; ")) +
                     u']';
    }
    return parts.join(QStringLiteral(" | "));
}

inline QStringList describe(const QList<MenuEntry> &entries, Style style)
{
    QStringList out;
    for (const MenuEntry &entry : entries)
        out << describe(entry, style);
    return out;
}

} // namespace MenuEntryText
