/*
 * Puts plain text on the application's QClipboard, clearing it first, and does nothing when there
 * is none.
 */
#include "Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

std::shared_ptr<Clipboard> Clipboard::standard()
{
    return std::make_shared<SystemClipboard>();
}

void SystemClipboard::setText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->clear();
    clipboard->setText(text);
}
