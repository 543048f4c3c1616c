// The tray item: square pictures, a tooltip, the pill as a panel label, an accessibility label, and
// a click that pops our own menu. Where a StatusNotifierWatcher runs, our own StatusNotifierItem
// carries it; where none runs, a QSystemTrayIcon over XEmbed. It follows the watcher as it comes
// and goes, and keeps its state itself, so it works (and can be clicked) with no tray at all.
#pragma once

#include <QDBusObjectPath>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>

class QMenu;
class QSystemTrayIcon;
class StatusNotifierItem;

class StatusItem : public QObject {
    Q_OBJECT
public:
    // The sizes panels ask for; the picture is drawn at each of them.
    static constexpr std::array<int, 6> iconSizes{16, 22, 24, 32, 48, 64};

    enum class Host { none, statusNotifier, xembed };

    explicit StatusItem(QObject *parent = nullptr);
    ~StatusItem() override;

    // The menu that a click pops up. Not owned.
    void setMenu(QMenu *menu);
    QMenu *menu() const;

    // Each is passed on only when it differs from the current value.
    // One square picture per size of `iconSizes`.
    void setIcon(const QList<QImage> &images);
    QList<QImage> icon() const { return m_images; }
    void setToolTip(const QString &text);
    QString toolTip() const { return m_toolTip; }
    // The pill: a label beside the icon where the panel shows one, and the tooltip's second line.
    void setLabel(const QString &text);
    QString label() const { return m_label; }
    // No tray protocol carries one; kept for assistive tools and tests.
    void setAccessibilityLabel(const QString &text);
    QString accessibilityLabel() const { return m_accessibilityLabel; }
    // The exported menu for hosts that draw their own.
    void setMenuObjectPath(const QDBusObjectPath &path);
    QDBusObjectPath menuObjectPath() const { return m_menuPath; }

    // Whether a click may pop our own menu up. A platform that lets no application place a popup
    // beside a panel icon (Wayland) would show it as a stray window far from it; there the
    // exported menu is the only one. Set from the platform at construction.
    static bool ownMenuPlaceable(const QString &platformName);
    void setOwnMenuPlaceable(bool placeable);
    bool ownMenuPlaceable() const { return m_ownMenu; }

    // Puts the item on the tray, or waits for one to appear; harmless without a display.
    void show();
    Host host() const { return m_host; }
    // Whether a panel shows the item now (as far as the protocol tells).
    bool trayAvailable() const;
    // How often the picture, the tooltip and the label actually changed.
    int iconUpdates() const { return m_iconUpdates; }
    int toolTipUpdates() const { return m_toolTipUpdates; }
    int labelUpdates() const { return m_labelUpdates; }

    // A click as if on the icon: closes an open menu, else pops the menu up (where it may).
    void performClick();
    // The menu's top left for a click on `anchor` (the icon, or the point a host gives): below it
    // when it lies in the upper half of `area`, above it otherwise, always inside `area`.
    static QPoint popupPosition(const QRect &anchor, const QSize &menu, const QRect &area);
    // The available area of the screen the menu opens on (the last click's, else the primary's).
    QRect menuArea() const;

signals:
    // Emitted for each click before our own menu opens.
    void clicked();
    // The item found no tray to show it: at start, or when the tray it was on went away.
    void noTray();

private:
    void hostStateChanged();
    void useXEmbed();
    void dropXEmbed();
    void popUp(const QRect &anchor);
    void judgeAvailability();

    QPointer<QMenu> m_menu;
    StatusNotifierItem *m_sni = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    Host m_host = Host::none;
    bool m_shown = false;
    bool m_saidNoTray = false;
    bool m_ownMenu = true;
    QRect m_area;

    QList<QImage> m_images;
    QString m_toolTip;
    QString m_label;
    QString m_accessibilityLabel;
    QDBusObjectPath m_menuPath;
    int m_iconUpdates = 0;
    int m_toolTipUpdates = 0;
    int m_labelUpdates = 0;
};
