/*
 * Serves a tree of menu items to a desktop host over D-Bus and tells the host when that tree
 * changes. setItems() compares the new tree with the old one, rebuilds an index from id to item,
 * and sends one signal: a layout change when items came, went or moved, otherwise the property
 * differences. Calls from the host arrive in handleMessage(), which checks each call's signature,
 * answers from the stored tree and hands events to the onClicked and onAboutToShow callbacks. Id 0
 * stands for the root, which has no item of its own, so the lookups treat it apart. publish() must
 * succeed before signals are sent, but the tree and its counters are kept up to date without it.
 */
#include "DBusMenu.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>

const QString DBusMenu::interfaceName = QStringLiteral("com.canonical.dbusmenu");

namespace {

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// One item with its children as the layout carries it: (ia{sv}av), each child a variant of the same.
struct LayoutNode {
    int id = 0;
    QVariantMap properties;
    QList<LayoutNode> children;
};

// An id with one value: an item's properties in a group, (ia{sv}), or the names of those it lost, (ias).
template <typename Value>
struct ItemValue {
    int id = 0;
    Value value;
};
using ItemProperties = ItemValue<QVariantMap>;
using RemovedProperties = ItemValue<QStringList>;

} // namespace

// Q_DECLARE_METATYPE specialises a template of the global namespace, so the unnamed namespace is
// closed here and opened again below.
Q_DECLARE_METATYPE(LayoutNode)
Q_DECLARE_METATYPE(ItemProperties)
Q_DECLARE_METATYPE(RemovedProperties)

namespace {

// The stream operators stay in the namespace of their types, because QtDBus's templates find them
// by argument-dependent lookup. Fields must be written in the order of the signature (ia{sv}av),
// and operator>> must read them in that same order.
QDBusArgument &operator<<(QDBusArgument &argument, const LayoutNode &node)
{
    argument.beginStructure();
    argument << node.id << node.properties;
    // The element type is given up front so that an item without children still goes out as an
    // empty av, with a complete signature.
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const LayoutNode &child : node.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, LayoutNode &node)
{
    argument.beginStructure();
    argument >> node.id >> node.properties;
    argument.beginArray();
    // The target may already hold children, and appending without the clear would mix the two
    // sets.
    node.children.clear();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // A received child is a variant around still undecoded data; qdbus_cast runs this operator
        // again on it, so the recursion follows the depth of the tree.
        node.children.append(qdbus_cast<LayoutNode>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

// One template covers both signatures: with a QVariantMap the value is written as a{sv}, with a
// QStringList as as.
template <typename Value>
QDBusArgument &operator<<(QDBusArgument &argument, const ItemValue<Value> &item)
{
    argument.beginStructure();
    argument << item.id << item.value;
    argument.endStructure();
    return argument;
}

template <typename Value>
const QDBusArgument &operator>>(const QDBusArgument &argument, ItemValue<Value> &item)
{
    argument.beginStructure();
    argument >> item.id >> item.value;
    argument.endStructure();
    return argument;
}

void registerTypes()
{
    // The static initialiser runs once however many menus are created. Each type that goes into a
    // reply or signal through QVariant::fromValue() has to be registered, or QtDBus cannot marshal
    // it; the lists need an entry besides their elements.
    static const bool once = [] {
        qDBusRegisterMetaType<LayoutNode>();
        qDBusRegisterMetaType<ItemProperties>();
        qDBusRegisterMetaType<QList<ItemProperties>>();
        qDBusRegisterMetaType<RemovedProperties>();
        qDBusRegisterMetaType<QList<RemovedProperties>>();
        qDBusRegisterMetaType<QList<int>>();
        return true;
    }();
    Q_UNUSED(once);
}

// Keeps the properties a host asked for. No names means no restriction, and a name the item does
// not carry is left out without an error: asking for "label" and "enabled" on an enabled item
// returns the label alone.
QVariantMap filtered(const QVariantMap &properties, const QStringList &names)
{
    if (names.isEmpty())
        return properties;
    QVariantMap kept;
    for (const QString &name : names) {
        if (const auto it = properties.constFind(name); it != properties.constEnd())
            kept.insert(name, *it);
    }
    return kept;
}

// The root is not in the index, so its single property is built here; GetLayout and propertiesOf()
// both use this.
QVariantMap rootProperties() { return {{QStringLiteral("children-display"), QStringLiteral("submenu")}}; }

// The ids and kinds of the items, level by level; what a host has to fetch anew when it changes.
bool sameShape(const QList<DBusMenuItem> &a, const QList<DBusMenuItem> &b)
{
    // The comparison goes by position, so ids 1, 2 against 2, 1 count as a different shape. The
    // size check comes first because the loop indexes both lists with the same i.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].type != b[i].type || a[i].submenu != b[i].submenu
            || !sameShape(a[i].children, b[i].children))
            return false;
    }
    return true;
}

// For two trees of the same shape: what each item gained or changed, and what it lost.
void propertyChanges(const QList<DBusMenuItem> &before, const QList<DBusMenuItem> &after,
                     QList<ItemProperties> &updated, QList<RemovedProperties> &removed)
{
    // Relies on sameShape() having returned true: before[i] and after[i] are then the same item,
    // and both lists have the same length at every level.
    for (qsizetype i = 0; i < after.size(); ++i) {
        const QVariantMap old = DBusMenu::properties(before[i]);
        const QVariantMap now = DBusMenu::properties(after[i]);
        ItemProperties changed{after[i].id, {}};
        for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
            // A key that is new has no old value, and the invalid QVariant returned for it differs
            // from the new one, so additions and changes pass the same test.
            if (old.value(it.key()) != it.value())
                changed.value.insert(it.key(), it.value());
        }
        RemovedProperties lost{after[i].id, {}};
        // Properties at their default are left out of the map, so going back to the default shows
        // up as a loss. An item that was disabled and is now enabled loses "enabled" and is
        // reported here, not as enabled = true.
        for (auto it = old.constBegin(); it != old.constEnd(); ++it) {
            if (!now.contains(it.key()))
                lost.value.append(it.key());
        }
        if (!changed.value.isEmpty())
            updated.append(changed);
        if (!lost.value.isEmpty())
            removed.append(lost);
        propertyChanges(before[i].children, after[i].children, updated, removed);
    }
}

const char introspection[] = R"xml(  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps" direction="out"/>
      <arg type="a(ias)" name="removedProps" direction="out"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision" direction="out"/>
      <arg type="i" name="parent" direction="out"/>
    </signal>
  </interface>
)xml";

} // namespace

bool DBusMenuItem::operator==(const DBusMenuItem &other) const
{
    // setItems() drops a new tree that compares equal, so a field added to DBusMenuItem has to be
    // compared here too, or a change to it alone will not reach the host. Comparing children
    // repeats this for the whole subtree.
    return id == other.id && type == other.type && label == other.label && enabled == other.enabled
        && visible == other.visible && toggleType == other.toggleType && toggleState == other.toggleState
        && submenu == other.submenu && children == other.children;
}

DBusMenu::DBusMenu(const QDBusConnection &bus, QObject *parent)
    : QDBusVirtualObject(parent)
    , m_bus(bus)
{
    // Done before publish() can expose the object, since the first call from a host may already
    // need these types.
    registerTypes();
}

DBusMenu::~DBusMenu()
{
    // The path is set by a successful publish() alone, so a menu that was not published has
    // nothing to unregister.
    if (!m_path.isEmpty())
        m_bus.unregisterObject(m_path);
}

bool DBusMenu::publish(const QString &path)
{
    // A menu takes one path for its lifetime; a second publish() returns false and leaves the
    // first in place.
    if (!m_path.isEmpty() || !m_bus.isConnected())
        return false;
    if (!m_bus.registerVirtualObject(path, this, QDBusConnection::SingleNode))
        return false;
    // Stored only after registration worked, because a non-empty path is what the destructor and
    // emitChanges() take as the sign of being published.
    m_path = path;
    return true;
}

// In this protocol a single underscore marks the access key and a doubled one is shown as itself,
// so "my_file" is sent as "my__file".
QString DBusMenu::escapedLabel(const QString &label)
{
    QString escaped = label;
    escaped.replace(u'_', QStringLiteral("__"));
    return escaped;
}

// Builds the wire form of one item, without its children, leaving out what equals the protocol's
// default. A plain enabled, visible item yields just its label; a disabled one adds enabled =
// false. propertyChanges() depends on this, reading a missing key as a return to the default.
QVariantMap DBusMenu::properties(const DBusMenuItem &item)
{
    QVariantMap map;
    if (item.type == DBusMenuItem::Type::separator) {
        map.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        map.insert(QStringLiteral("label"), escapedLabel(item.label));
    }
    if (!item.enabled)
        map.insert(QStringLiteral("enabled"), false);
    if (!item.visible)
        map.insert(QStringLiteral("visible"), false);
    if (item.toggleType == DBusMenuItem::ToggleType::checkmark) {
        map.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
        map.insert(QStringLiteral("toggle-state"), item.toggleState);
    }
    // Follows the flag and not the number of children, so an empty submenu is still announced as
    // one.
    if (item.submenu)
        map.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    return map;
}

// Stores the addresses of the list's own elements, so it must be given m_items or a child list
// inside it; a temporary list would leave dangling pointers.
void DBusMenu::index(const QList<DBusMenuItem> &items)
{
    for (const DBusMenuItem &item : items) {
        // Ids must be positive, as 0 is the root, and unique over the whole tree, not just among
        // siblings. The assertion is compiled out of release builds, where a duplicate would
        // replace the earlier entry.
        Q_ASSERT(item.id > 0 && !m_byId.contains(item.id));
        m_byId.insert(item.id, &item);
        index(item.children);
    }
}

// The index points into m_items, which is only ever read until the next setItems() replaces it.
const DBusMenuItem *DBusMenu::find(int id) const { return m_byId.value(id, nullptr); }

bool DBusMenu::setItems(const QList<DBusMenuItem> &items)
{
    if (items == m_items)
        return false;
    // The old tree is kept until this function returns, as emitChanges() needs it for the
    // comparison.
    const QList<DBusMenuItem> before = std::exchange(m_items, items);
    // The old pointers lead into the tree that was just replaced, so the index is rebuilt before
    // anything else can look up an id.
    m_byId.clear();
    index(m_items);
    emitChanges(before);
    return true;
}

void DBusMenu::emitChanges(const QList<DBusMenuItem> &before)
{
    // Counts each accepted change, while m_revision below counts changes of shape alone.
    // aboutToShow() compares this counter, so it also notices a change that touched nothing but a
    // label.
    ++m_changes;
    if (!sameShape(before, m_items)) {
        ++m_revision;
        if (!m_path.isEmpty()) {
            QDBusMessage signal = QDBusMessage::createSignal(m_path, interfaceName, QStringLiteral("LayoutUpdated"));
            // Parent 0 tells the host to fetch the layout again from the root, whatever the depth
            // of the change.
            signal << m_revision << 0;
            m_bus.send(signal);
        }
        // No property signal follows, because the layout the host now fetches carries the
        // properties as well.
        return;
    }
    QList<ItemProperties> updated;
    QList<RemovedProperties> removed;
    propertyChanges(before, m_items, updated, removed);
    if (!m_path.isEmpty()) {
        QDBusMessage signal =
            QDBusMessage::createSignal(m_path, interfaceName, QStringLiteral("ItemsPropertiesUpdated"));
        signal << QVariant::fromValue(updated) << QVariant::fromValue(removed);
        m_bus.send(signal);
    }
}

// An unknown id gives an empty map, which looks the same as an item without properties, so callers
// check the id with find() first.
QVariantMap DBusMenu::propertiesOf(int id) const
{
    if (id == 0)
        return rootProperties();
    const DBusMenuItem *item = find(id);
    return item ? properties(*item) : QVariantMap();
}

// The result says whether the id exists, not whether a click was delivered: a "hovered" event or a
// click on a disabled item returns true and does nothing else.
bool DBusMenu::takeEvent(int id, const QString &eventId)
{
    if (id == 0)
        return true;
    const DBusMenuItem *item = find(id);
    if (!item)
        return false;
    if (eventId != QLatin1String("clicked") || item->type != DBusMenuItem::Type::standard || !item->enabled
        || !item->visible || item->submenu)
        return true;
    // After the reply: what the click does may open a dialog, which must not hold the host's call.
    QTimer::singleShot(0, this, [this, id] {
        // The id is captured instead of the item pointer, since setItems() may replace the tree
        // before the timer fires. The callback is tested at that moment, and with the menu as
        // context object the timer does nothing once the menu is destroyed.
        if (onClicked)
            onClicked(id);
    });
    return true;
}

bool DBusMenu::aboutToShow(int id)
{
    // The owner is asked to refresh for the root alone; submenus are reported as needing no
    // update.
    if (id != 0 || !onAboutToShow)
        return false;
    // onAboutToShow may call setItems() before it returns, and a moved counter is the answer to
    // the host. Changes made after the callback has returned are not part of this answer and reach
    // the host by signal.
    const quint64 before = m_changes;
    onAboutToShow();
    return m_changes != before;
}

// The C++ type of a value decides its D-Bus type, so it has to agree with the introspection text.
// An invalid QVariant means there is no such property, while the empty QStringList is a valid
// value.
QVariant DBusMenu::property(const QString &name) const
{
    if (name == QLatin1String("Version"))
        return protocolVersion;
    if (name == QLatin1String("TextDirection"))
        return QGuiApplication::isRightToLeft() ? QStringLiteral("rtl") : QStringLiteral("ltr");
    if (name == QLatin1String("Status"))
        return QStringLiteral("normal");
    if (name == QLatin1String("IconThemePath"))
        return QStringList();
    return {};
}

QVariantMap DBusMenu::allProperties() const
{
    QVariantMap all;
    for (const char *name : {"Version", "TextDirection", "Status", "IconThemePath"})
        all.insert(QLatin1String(name), property(QLatin1String(name)));
    return all;
}

QString DBusMenu::introspect(const QString &) const { return QLatin1String(introspection); }

// Returning true means the message has been answered, and an error reply counts as an answer;
// false leaves it to QtDBus. Each branch tests the signature before it touches args, which makes
// the indexing and conversions below valid.
bool DBusMenu::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    const QString iface = message.interface();
    const QString member = message.member();
    const QString signature = message.signature();
    const QVariantList args = message.arguments();
    // Both helpers return true so that a branch can send its answer and leave in one statement.
    const auto reply = [&](const QVariantList &values) {
        connection.send(message.createReply(values));
        return true;
    };
    const auto fail = [&](QDBusError::ErrorType type, const QString &text) {
        connection.send(message.createErrorReply(type, text));
        return true;
    };
    const auto unknownId = [&](int id) {
        return fail(QDBusError::InvalidArgs, QStringLiteral("No menu item with id %1").arg(id));
    };

    if (iface == propertiesInterface) {
        if (member == QLatin1String("Get") && signature == QLatin1String("ss")) {
            // A foreign interface name ends up as an invalid value, and so as the same error as an
            // unknown property.
            const QVariant value = args[0].toString() == interfaceName ? property(args[1].toString()) : QVariant();
            if (!value.isValid())
                return fail(QDBusError::UnknownProperty, QStringLiteral("No property ") + args[1].toString());
            // Get is declared to return a variant, so the value is wrapped; sent bare, it would go
            // out with its own type.
            return reply({QVariant::fromValue(QDBusVariant(value))});
        }
        if (member == QLatin1String("GetAll") && signature == QLatin1String("s")) {
            if (args[0].toString() != interfaceName)
                return fail(QDBusError::UnknownInterface, QStringLiteral("No interface ") + args[0].toString());
            return reply({allProperties()});
        }
        if (member == QLatin1String("Set"))
            return fail(QDBusError::PropertyReadOnly, QStringLiteral("The menu's properties are read-only"));
        return fail(QDBusError::UnknownMethod, QStringLiteral("No method ") + member);
    }
    // Introspection and the rest of the bus's own interfaces are QtDBus's.
    if (!iface.isEmpty() && iface != interfaceName)
        return false;

    if (member == QLatin1String("GetLayout") && signature == QLatin1String("iias")) {
        const int parentId = args[0].toInt();
        const int depth = args[1].toInt();
        const QStringList names = args[2].toStringList();
        const DBusMenuItem *parent = parentId == 0 ? nullptr : find(parentId);
        if (parentId != 0 && !parent)
            return unknownId(parentId);
        // A std::function, because the lambda has to call itself by name. Levels count down and
        // stop at 0: depth 0 gives the item alone, 1 adds its children, and -1 moves away from 0
        // and so gives the whole tree.
        std::function<LayoutNode(int, const QVariantMap &, const QList<DBusMenuItem> &, int)> layout =
            [&](int id, const QVariantMap &own, const QList<DBusMenuItem> &children, int levels) {
                LayoutNode node{id, filtered(own, names), {}};
                if (levels != 0) {
                    for (const DBusMenuItem &child : children)
                        node.children.append(layout(child.id, properties(child), child.children, levels - 1));
                }
                return node;
            };
        const LayoutNode node = parent ? layout(parent->id, properties(*parent), parent->children, depth)
                                       : layout(0, rootProperties(), m_items, depth);
        return reply({m_revision, QVariant::fromValue(node)});
    }
    if (member == QLatin1String("GetGroupProperties") && signature == QLatin1String("aias")) {
        QList<int> ids = qdbus_cast<QList<int>>(args[0]);
        const QStringList names = args[1].toStringList();
        // An empty list asks for every item.
        if (ids.isEmpty()) {
            // The root is added by hand because the index does not hold it. The sort starts after
            // it and puts the other ids in ascending order.
            ids.append(0);
            ids.append(m_byId.keys());
            std::sort(ids.begin() + 1, ids.end());
        }
        QList<ItemProperties> group;
        // Unknown ids are skipped, so the reply can be shorter than the request; GetProperty
        // answers an unknown id with an error instead.
        for (int id : ids) {
            if (id == 0 || find(id))
                group.append({id, filtered(propertiesOf(id), names)});
        }
        return reply({QVariant::fromValue(group)});
    }
    if (member == QLatin1String("GetProperty") && signature == QLatin1String("is")) {
        const int id = args[0].toInt();
        if (id != 0 && !find(id))
            return unknownId(id);
        const QVariantMap properties = propertiesOf(id);
        const auto it = properties.constFind(args[1].toString());
        if (it == properties.constEnd())
            return fail(QDBusError::InvalidArgs, QStringLiteral("Item %1 has no property %2").arg(id).arg(args[1].toString()));
        return reply({QVariant::fromValue(QDBusVariant(*it))});
    }
    if (member == QLatin1String("Event") && signature == QLatin1String("isvu")) {
        const int id = args[0].toInt();
        if (!takeEvent(id, args[1].toString()))
            return unknownId(id);
        return reply({});
    }
    if (member == QLatin1String("EventGroup") && signature == QLatin1String("a(isvu)")) {
        const QDBusArgument events = args[0].value<QDBusArgument>();
        QList<int> errors;
        int count = 0;
        events.beginArray();
        while (!events.atEnd()) {
            int id = 0;
            QString eventId;
            QDBusVariant data;
            uint timestamp = 0;
            events.beginStructure();
            // The data and timestamp are not used, but they must be read to get past them to the
            // end of the structure.
            events >> id >> eventId >> data >> timestamp;
            events.endStructure();
            ++count;
            if (!takeEvent(id, eventId))
                errors.append(id);
        }
        events.endArray();
        // The call fails only when every event named an unknown id. With ids 3 and 99, of which 3
        // exists, the reply lists 99; with 99 alone it is an error; an empty group gets an empty
        // list.
        if (count > 0 && errors.size() == count)
            return fail(QDBusError::InvalidArgs, QStringLiteral("No menu item for any of the events"));
        return reply({QVariant::fromValue(errors)});
    }
    if (member == QLatin1String("AboutToShow") && signature == QLatin1String("i")) {
        const int id = args[0].toInt();
        if (id != 0 && !find(id))
            return unknownId(id);
        return reply({aboutToShow(id)});
    }
    if (member == QLatin1String("AboutToShowGroup") && signature == QLatin1String("ai")) {
        QList<int> updates, errors;
        // Each id lands in at most one list: unknown ones in errors, those whose refresh changed
        // the tree in updates, and a known id without a change in neither.
        for (int id : qdbus_cast<QList<int>>(args[0])) {
            if (id != 0 && !find(id))
                errors.append(id);
            else if (aboutToShow(id))
                updates.append(id);
        }
        return reply({QVariant::fromValue(updates), QVariant::fromValue(errors)});
    }
    // A known name gets this far only if its signature did not match, so the caller learns that
    // the arguments are wrong and not that the method is missing. A new method needs its name here
    // as well as its branch above.
    const bool known = QStringList{"GetLayout", "GetGroupProperties", "GetProperty", "Event", "EventGroup",
                                   "AboutToShow", "AboutToShowGroup"}
                           .contains(member);
    if (known)
        return fail(QDBusError::InvalidSignature, QStringLiteral("Wrong arguments for ") + member);
    return fail(QDBusError::UnknownMethod, QStringLiteral("No method ") + member);
}
