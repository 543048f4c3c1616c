#include "StatusItem.h"

#include "Platform/StatusNotifierItem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <algorithm>

namespace {

// Platforms that draw into memory have no tray and never will; a tray icon there only warns, and
// an item on the session bus would land in the panel of whoever runs the tests.
bool trayPossible()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1StringView("offscreen") && platform != QLatin1StringView("minimal");
}

QIcon iconOf(const QList<QImage> &images)
{
    QIcon icon;
    // Before the first pictures a clear square: the tray embeds the item at once and draws it when
    // they come (a tray icon without any picture is refused with a warning).
    if (images.isEmpty()) {
        QPixmap clear(22, 22);
        clear.fill(Qt::transparent);
        icon.addPixmap(clear);
    }
    for (const QImage &image : images)
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

QRect availableAt(const QPoint &point)
{
    QScreen *screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

StatusItem::StatusItem(QObject *parent)
    : QObject(parent)
    , m_ownMenu(ownMenuPlaceable(QGuiApplication::platformName()))
{
}

StatusItem::~StatusItem() = default;

void StatusItem::setMenu(QMenu *menu) { m_menu = menu; }

QMenu *StatusItem::menu() const { return m_menu.data(); }

void StatusItem::setIcon(const QList<QImage> &images)
{
    if (images == m_images && !m_images.isEmpty())
        return;
    m_images = images;
    if (m_sni)
        m_sni->setIcon(images);
    if (m_tray)
        m_tray->setIcon(iconOf(images));
    ++m_iconUpdates;
}

void StatusItem::setToolTip(const QString &text)
{
    if (text == m_toolTip && m_toolTipUpdates > 0)
        return;
    m_toolTip = text;
    if (m_sni)
        m_sni->setToolTip(m_toolTip, m_label);
    // Plain text: the tooltip is made of our own fixed texts, none of which looks like markup.
    if (m_tray)
        m_tray->setToolTip(m_toolTip);
    ++m_toolTipUpdates;
}

void StatusItem::setLabel(const QString &text)
{
    if (text == m_label && m_labelUpdates > 0)
        return;
    m_label = text;
    if (m_sni) {
        m_sni->setLabel(m_label);
        m_sni->setToolTip(m_toolTip, m_label);
    }
    ++m_labelUpdates;
}

void StatusItem::setAccessibilityLabel(const QString &text) { m_accessibilityLabel = text; }

void StatusItem::setMenuObjectPath(const QDBusObjectPath &path)
{
    m_menuPath = path;
    if (m_sni)
        m_sni->setMenuObjectPath(path);
}

bool StatusItem::ownMenuPlaceable(const QString &platformName)
{
    // "wayland", "wayland-egl" and the like.
    return !platformName.startsWith(QLatin1StringView("wayland"));
}

void StatusItem::setOwnMenuPlaceable(bool placeable)
{
    m_ownMenu = placeable;
    if (m_sni)
        m_sni->setActivatable(placeable);
}

void StatusItem::show()
{
    if (m_shown || !trayPossible())
        return;
    m_shown = true;
    m_sni = new StatusNotifierItem(QDBusConnection::sessionBus(), QString(), this);
    m_sni->setIcon(m_images);
    m_sni->setToolTip(m_toolTip, m_label);
    m_sni->setLabel(m_label);
    if (!m_menuPath.path().isEmpty())
        m_sni->setMenuObjectPath(m_menuPath);
    m_sni->setActivatable(m_ownMenu);
    connect(m_sni, &StatusNotifierItem::activated, this, [this](const QPoint &point) {
        // A host that knows no point sends the origin; the pointer is then the best guess.
        const QPoint at = point.isNull() ? QCursor::pos() : point;
        popUp(QRect(at, QSize(1, 1)));
    });
    connect(m_sni, &StatusNotifierItem::stateChanged, this, &StatusItem::hostStateChanged);
    if (!m_sni->start()) {
        // No session bus: XEmbed is all there is.
        delete m_sni;
        m_sni = nullptr;
    }
    hostStateChanged();
}

void StatusItem::hostStateChanged()
{
    if (m_sni && m_sni->watcherPresent()) {
        // Qt would register an item of its own beside ours while a watcher runs.
        dropXEmbed();
        m_host = Host::statusNotifier;
    } else {
        useXEmbed();
    }
    judgeAvailability();
}

void StatusItem::useXEmbed()
{
    m_host = Host::xembed;
    if (m_tray)
        return;
    m_tray = new QSystemTrayIcon(this);
    m_tray->setIcon(iconOf(m_images));
    m_tray->setToolTip(m_toolTip);
    // No setContextMenu: right clicks open our own menu like left ones.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A double click arrives after its first click, which already opened the menu; a middle
        // click means nothing here.
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Unknown
            || reason == QSystemTrayIcon::MiddleClick)
            return;
        const QRect icon = m_tray->geometry();
        popUp(icon.isValid() ? icon : QRect(QCursor::pos(), QSize(1, 1)));
    });
    // Shown even without a tray: Qt embeds it as soon as one appears.
    m_tray->show();
}

void StatusItem::dropXEmbed()
{
    delete m_tray;
    m_tray = nullptr;
}

bool StatusItem::trayAvailable() const
{
    switch (m_host) {
    case Host::statusNotifier:
        return m_sni && m_sni->isRegistered() && m_sni->hostRegistered();
    case Host::xembed:
        return m_tray && QSystemTrayIcon::isSystemTrayAvailable();
    case Host::none:
        break;
    }
    return false;
}

void StatusItem::judgeAvailability()
{
    if (m_host == Host::statusNotifier && !m_sni->answered())
        return;
    if (trayAvailable()) {
        m_saidNoTray = false;
        return;
    }
    if (m_saidNoTray)
        return;
    m_saidNoTray = true;
    emit noTray();
}

void StatusItem::performClick()
{
    const QRect icon = m_tray ? m_tray->geometry() : QRect();
    if (icon.isValid()) {
        popUp(icon);
        return;
    }
    // Where the icon is unknown, the menu opens at the top right of the screen.
    const QRect area = availableAt(QPoint());
    popUp(QRect(QPoint(area.right(), area.top()), QSize(1, 1)));
}

void StatusItem::popUp(const QRect &anchor)
{
    if (m_menu && m_menu->isVisible()) {
        m_menu->hide();
        return;
    }
    if (!m_ownMenu)
        return;
    m_area = availableAt(anchor.center());
    emit clicked();
    if (!m_menu)
        return;
    // The menu is rebuilt as it opens, so only then is its size known: it opens where its old
    // size would put it and moves to its place before the first frame reaches the screen.
    m_menu->popup(popupPosition(anchor, m_menu->sizeHint(), m_area));
    const QPoint place = popupPosition(anchor, m_menu->size(), m_area);
    if (m_menu->isVisible() && m_menu->pos() != place)
        m_menu->move(place);
}

QPoint StatusItem::popupPosition(const QRect &anchor, const QSize &menu, const QRect &area)
{
    if (!area.isValid())
        return anchor.topLeft();
    const bool below = anchor.center().y() <= area.center().y();
    int y = below ? std::max(anchor.bottom() + 1, area.top()) : std::min(anchor.top(), area.bottom() + 1) - menu.height();
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - menu.height()));
    const int x = std::clamp(anchor.left(), area.left(), std::max(area.left(), area.right() + 1 - menu.width()));
    return QPoint(x, y);
}

QRect StatusItem::menuArea() const { return m_area.isValid() ? m_area : availableAt(QPoint()); }
