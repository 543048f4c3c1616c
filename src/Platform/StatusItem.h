// The tray icon: one composed image, a tooltip and an accessibility label, and a click that pops
// our own menu. It keeps its state itself, so it works (and can be clicked) with no tray at all.
#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

class QMenu;
class QSystemTrayIcon;

class StatusItem : public QObject {
    Q_OBJECT
public:
    explicit StatusItem(QObject *parent = nullptr);
    ~StatusItem() override;

    // The menu that a click pops up. Not owned.
    void setMenu(QMenu *menu);
    QMenu *menu() const;

    // Each is passed on to the tray only when it differs from the current value.
    void setImage(const QImage &image);
    QImage image() const { return m_image; }
    void setToolTip(const QString &text);
    QString toolTip() const { return m_toolTip; }
    // No tray protocol carries one; kept for assistive tools and tests.
    void setAccessibilityLabel(const QString &text);
    QString accessibilityLabel() const { return m_accessibilityLabel; }

    // Makes the icon visible where a tray exists; harmless without one.
    void show();
    bool trayAvailable() const;
    // How often the image and tooltip actually reached the tray icon.
    int imageUpdates() const { return m_imageUpdates; }
    int toolTipUpdates() const { return m_toolTipUpdates; }

    // A click as if on the icon: closes an open menu, else pops the menu up.
    void performClick();
    // Where the menu opens: below (or above) the icon when its place is known, else at the
    // cursor for a click that came from the tray, else at the top right of the screen.
    QPoint popupPosition(bool fromTray) const;

signals:
    // Emitted for each click before the menu opens.
    void clicked();

private:
    void click(bool fromTray);

    QSystemTrayIcon *m_tray = nullptr;
    QPointer<QMenu> m_menu;
    QImage m_image;
    QString m_toolTip;
    QString m_accessibilityLabel;
    int m_imageUpdates = 0;
    int m_toolTipUpdates = 0;
};
