// A menu exported over D-Bus as com.canonical.dbusmenu (version 3), for tray hosts that draw the
// menu themselves. It knows nothing of what the items mean: it serves a tree of plain items and
// reports clicks by id and the root's about-to-show through callbacks.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>

struct DBusMenuItem {
    enum class Type { standard, separator };
    enum class ToggleType { none, checkmark };

    // Unique in the tree and above 0; 0 is the root.
    int id = 0;
    Type type = Type::standard;
    // Plain text; the access-key marker is escaped when it is sent.
    QString label;
    bool enabled = true;
    bool visible = true;
    ToggleType toggleType = ToggleType::none;
    // With a toggle type: 0 off, 1 on.
    int toggleState = -1;
    // Shown as a submenu (children-display "submenu"), even with no children.
    bool submenu = false;
    QList<DBusMenuItem> children;

    bool operator==(const DBusMenuItem &other) const;
};

class DBusMenu : public QDBusVirtualObject {
    Q_OBJECT
public:
    static const QString interfaceName;
    static constexpr uint protocolVersion = 3;

    explicit DBusMenu(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~DBusMenu() override;

    // Serves the menu at `path`; false when there is no bus or the path is taken.
    bool publish(const QString &path);
    // Empty while not published.
    QString path() const { return m_path; }
    QDBusConnection bus() const { return m_bus; }

    // Replaces the root's items. A change of the tree's shape raises the revision and is announced
    // with LayoutUpdated; a change of items' properties alone with ItemsPropertiesUpdated. Returns
    // whether anything changed.
    bool setItems(const QList<DBusMenuItem> &items);
    const QList<DBusMenuItem> &items() const { return m_items; }
    uint revision() const { return m_revision; }

    // A click on an enabled, visible standard item without a submenu. Called on a later turn of the
    // event loop, after the host has had its reply, never inside the call.
    std::function<void(int id)> onClicked;
    // The host is about to show the whole menu; the callee may call setItems() at once, and the
    // host is told whether that changed anything.
    std::function<void()> onAboutToShow;

    // The item's properties as sent, defaults left out.
    static QVariantMap properties(const DBusMenuItem &item);
    // The label as the protocol reads it: "_" marks an access key, so a literal one is doubled.
    static QString escapedLabel(const QString &label);

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    struct Reply;
    void index(const QList<DBusMenuItem> &items);
    const DBusMenuItem *find(int id) const;
    QVariantMap propertiesOf(int id) const;
    // Whether an event of `eventId` on `id` was taken; false for an unknown id.
    bool takeEvent(int id, const QString &eventId);
    // Runs the about-to-show of `id`; whether the host must fetch the menu again.
    bool aboutToShow(int id);
    QVariant property(const QString &name) const;
    QVariantMap allProperties() const;
    void emitChanges(const QList<DBusMenuItem> &before);

    QDBusConnection m_bus;
    QString m_path;
    QList<DBusMenuItem> m_items;
    QHash<int, const DBusMenuItem *> m_byId;
    uint m_revision = 1;
    // Bumped with every change announced, so that an about-to-show can tell whether its callee changed anything.
    quint64 m_changes = 0;
};
