#include "StatusItem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

namespace {

// Platforms that draw into memory have no tray and never will; a tray icon there only warns.
bool trayPossible()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1StringView("offscreen") && platform != QLatin1StringView("minimal");
}

} // namespace

StatusItem::StatusItem(QObject *parent)
    : QObject(parent)
    , m_tray(trayPossible() ? new QSystemTrayIcon(this) : nullptr)
{
    if (!m_tray)
        return;
    // No setContextMenu: the exported D-Bus menu would drop every custom row.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A double click arrives after its first click, which already opened the menu.
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Unknown)
            return;
        click(true);
    });
}

StatusItem::~StatusItem() = default;

void StatusItem::setMenu(QMenu *menu) { m_menu = menu; }

QMenu *StatusItem::menu() const { return m_menu.data(); }

void StatusItem::setImage(const QImage &image)
{
    if (image == m_image && !m_image.isNull())
        return;
    m_image = image;
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(image));
    if (m_tray)
        m_tray->setIcon(icon);
    ++m_imageUpdates;
}

void StatusItem::setToolTip(const QString &text)
{
    if (text == m_toolTip && m_toolTipUpdates > 0)
        return;
    m_toolTip = text;
    // Tray hosts and QToolTip guess rich text; the headline may carry the helper's words.
    // Kept on one line: a rich tooltip otherwise wraps even a short headline into a narrow block.
    if (m_tray)
        m_tray->setToolTip(text.isEmpty() ? QString()
                                      : QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped()
                           + QStringLiteral("</p>"));
    ++m_toolTipUpdates;
}

void StatusItem::setAccessibilityLabel(const QString &text) { m_accessibilityLabel = text; }

void StatusItem::show()
{
    if (m_tray)
        m_tray->show();
}

bool StatusItem::trayAvailable() const { return m_tray && QSystemTrayIcon::isSystemTrayAvailable(); }

void StatusItem::performClick() { click(false); }

void StatusItem::click(bool fromTray)
{
    if (m_menu && m_menu->isVisible()) {
        m_menu->hide();
        return;
    }
    emit clicked();
    if (m_menu)
        m_menu->popup(popupPosition(fromTray));
}

QPoint StatusItem::popupPosition(bool fromTray) const
{
    const QRect icon = m_tray ? m_tray->geometry() : QRect();
    QScreen *screen = icon.isValid() ? QGuiApplication::screenAt(icon.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const int width = m_menu ? m_menu->sizeHint().width() : 0;

    if (icon.isValid()) {
        // A tray at the bottom of the screen opens the menu upwards.
        const bool bottomHalf = available.isValid() && icon.center().y() > available.center().y();
        const int height = m_menu ? m_menu->sizeHint().height() : 0;
        return bottomHalf ? QPoint(icon.left(), icon.top() - height) : icon.bottomLeft() + QPoint(0, 1);
    }
    if (fromTray) {
        const QPoint cursor = QCursor::pos();
        if (QGuiApplication::screenAt(cursor))
            return cursor;
    }
    if (available.isValid())
        return QPoint(available.right() + 1 - width, available.top());
    return QPoint(0, 0);
}
