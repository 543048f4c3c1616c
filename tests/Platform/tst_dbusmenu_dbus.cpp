// The exported menu object on a private session bus: its wire types as a second connection reads
// them, events and their ids, the about-to-show, the signals a change sends, and the real peers
// (libdbusmenu's dumper and client) reading and clicking it.
#include "DBusText.h"
#include "TestSupport.h"

#include "Platform/DBusMenu.h"

#include <QDBusMetaType>
#include <QRegularExpression>

namespace {

// The same path serves for publishing, for the client's signal subscriptions and for the calls
// below, so the three must stay in step.
const QString menuPath = QStringLiteral("/Test/Menu");

// Sets the id and label and leaves the other fields at their defaults. Properties at their default
// are not sent, which is why such an item reads as just {"label": ...} in the expected replies.
DBusMenuItem item(int id, const QString &label)
{
    DBusMenuItem item;
    item.id = id;
    item.label = label;
    return item;
}

// One of each kind: a label with the access-key marker, a separator, a disabled item, two toggles,
// a submenu, an invisible item and an empty submenu.
QList<DBusMenuItem> sampleItems()
{
    DBusMenuItem separator;
    separator.id = 2;
    separator.type = DBusMenuItem::Type::separator;
    DBusMenuItem busy = item(3, QStringLiteral("Busy"));
    // Differs from the default, so "enabled" appears on the wire for this item and for no other in
    // the sample.
    busy.enabled = false;
    DBusMenuItem on = item(4, QStringLiteral("Small model"));
    on.toggleType = DBusMenuItem::ToggleType::checkmark;
    on.toggleState = 1;
    DBusMenuItem off = item(5, QStringLiteral("Beta"));
    off.toggleType = DBusMenuItem::ToggleType::checkmark;
    // An unchecked toggle still sends its state: the layout rows expect "toggle-state": <0> for id
    // 5.
    off.toggleState = 0;
    DBusMenuItem more = item(6, QStringLiteral("More"));
    more.submenu = true;
    // Id 7 sits one level down, so lookups by id have to search below the top level as well.
    more.children = {item(7, QStringLiteral("Inner"))};
    DBusMenuItem gone = item(8, QStringLiteral("Gone"));
    gone.visible = false;
    DBusMenuItem empty = item(9, QStringLiteral("Empty"));
    // With no children, the flag alone has to produce "children-display": the layout rows expect
    // it for id 9 beside an empty child list.
    empty.submenu = true;
    // changesAreAnnounced_data edits this list by index, so the order matters: 0 is id 1, 2 is id
    // 3, 4 is id 5, 5 is id 6 and 6 is id 8. The underscore in the first label is there to be
    // doubled: it reads "Open__file" on the wire.
    return {item(1, QStringLiteral("Open_file")), separator, busy, on, off, more, gone, empty};
}

// The client's side of EventGroup's (isvu).
struct Event {
    // Holds three of the four wire fields; the variant is written as a constant 0 and dropped on
    // reading.
    int id = 0;
    QString eventId;
    uint timestamp = 0;
};

// The order and types written here make the signature: int is i, QString is s, QDBusVariant is v
// and uint is u, with the structure calls adding the parentheses. Any change here changes what
// EventGroup receives.
QDBusArgument &operator<<(QDBusArgument &argument, const Event &event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << QDBusVariant(QVariant(0)) << event.timestamp;
    argument.endStructure();
    return argument;
}

// Has to mirror the writing operator field by field. The variant is read although its value is not
// kept, because the timestamp comes after it in the stream.
const QDBusArgument &operator>>(const QDBusArgument &argument, Event &event)
{
    QDBusVariant data;
    argument.beginStructure();
    argument >> event.id >> event.eventId >> data >> event.timestamp;
    argument.endStructure();
    return argument;
}

} // namespace

// Specialises a Qt template, so it stands at global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Event)
Q_DECLARE_METATYPE(DBusMenuItem)

class TestDBusMenu : public QObject {
    Q_OBJECT

public slots:
    // Turns each signal into one line of text, such as "LayoutUpdated 3u 0", so that tests can
    // compare whole lists of strings. It is a public slot because Qt Test takes private slots for
    // test functions.
    void received(const QDBusMessage &signal) { m_signals << signal.member() + u' ' + DBusText::of(signal); }

private slots:
    // Runs once, before the first test. The connection and its subscriptions are shared by all
    // tests, while the menu is made anew for each.
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus (dbus-run-session)");
        // Both the structure and its list are registered before use; without that, Qt D-Bus cannot
        // marshal the EventGroup argument.
        qDBusRegisterMetaType<Event>();
        qDBusRegisterMetaType<QList<Event>>();
        m_client = DBusText::hostConnection(QStringLiteral("menu-client"));
        QVERIFY(m_client.isConnected());
        // The unique bus name is enough to address the menu, so the test claims no well-known
        // name.
        const QString service = QDBusConnection::sessionBus().baseService();
        // The match is on service, path, interface and member, not on a menu object, so it keeps
        // working as init() replaces the menu.
        for (const char *name : {"LayoutUpdated", "ItemsPropertiesUpdated"})
            QVERIFY(m_client.connect(service, menuPath, DBusMenu::interfaceName, QLatin1String(name), this,
                                     SLOT(received(QDBusMessage))));
    }

    // Runs before each test function and again before each data row, so no row sees the changes or
    // clicks of another.
    void init()
    {
        m_menu = std::make_unique<DBusMenu>();
        QVERIFY(m_menu->publish(menuPath));
        // Leaves the revision at 2, the number the expected layouts and the change rows start
        // from.
        m_menu->setItems(sampleItems());
        m_menu->onClicked = [this](int id) { m_clicked << id; };
        // Signals arrive through the event loop. The wait lets those caused by this setup come in,
        // so that clearing drops them instead of leaving them to be counted in the test.
        QTest::qWait(20);
        m_signals.clear();
        m_clicked.clear();
    }

    // Destroying the menu frees the path, which the next init() needs in order to publish there
    // again.
    void cleanup() { m_menu.reset(); }

    void publishing()
    {
        // Declared locally so that it gives the path back on return, before the next init()
        // publishes there.
        DBusMenu second;
        QVERIFY2(!second.publish(menuPath), "a path already served");
        // A failed publish must not leave the path recorded as if it were being served.
        QVERIFY(second.path().isEmpty());
        // Asking for a connection name that was never set up yields a disconnected
        // QDBusConnection, which stands in for a missing bus.
        DBusMenu offline(QDBusConnection(QStringLiteral("no such connection")));
        QVERIFY(!offline.publish(QStringLiteral("/Other")));
        // Destroying the first menu must release the path, so the object refused above can now
        // take it. The reset in cleanup() then finds a null pointer and does nothing.
        m_menu.reset();
        QVERIFY(second.publish(menuPath));
    }

    // Each reply as the wire carries it: its signature and its values.
    void replies_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QVariantList>("arguments");
        // Compared for normal replies alone, so the error rows leave it empty. The "event" row is
        // a normal reply without values, and there the empty signature is really checked.
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("reply");
        const QString menu = DBusMenu::interfaceName;
        const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
        // Keeps the list typed as QList<int>, which goes out as ai; a QVariantList would be sent
        // as av and not match the method's signature.
        const auto ids = [](QList<int> list) { return QVariant::fromValue(list); };

        // Parent 0 is the root, depth -1 asks for all levels and an empty name list for all
        // properties. The leading 2u is the revision. Each child is wrapped in a variant, hence
        // the angle brackets around it.
        QTest::newRow("whole layout")
            << menu << "GetLayout" << QVariantList{0, -1, QStringList()} << "u(ia{sv}av)"
            << R"(2u (0, {"children-display": <"submenu">}, [<(1, {"label": <"Open__file">}, [])>, )"
               R"(<(2, {"type": <"separator">}, [])>, <(3, {"enabled": <false>, "label": <"Busy">}, [])>, )"
               R"(<(4, {"label": <"Small model">, "toggle-state": <1>, "toggle-type": <"checkmark">}, [])>, )"
               R"(<(5, {"label": <"Beta">, "toggle-state": <0>, "toggle-type": <"checkmark">}, [])>, )"
               R"(<(6, {"children-display": <"submenu">, "label": <"More">}, [<(7, {"label": <"Inner">}, [])>])>, )"
               R"(<(8, {"label": <"Gone">, "visible": <false>}, [])>, )"
               R"(<(9, {"children-display": <"submenu">, "label": <"Empty">}, [])>]))";
        // The requested parent heads the answer with its own properties, rather than being wrapped
        // in the root.
        QTest::newRow("a submenu")
            << menu << "GetLayout" << QVariantList{6, -1, QStringList()} << "u(ia{sv}av)"
            << R"(2u (6, {"children-display": <"submenu">, "label": <"More">}, [<(7, {"label": <"Inner">}, [])>]))";
        // Depth 0 gives the item alone: the root keeps its properties, but its child list is empty
        // although it has children.
        QTest::newRow("depth 0") << menu << "GetLayout" << QVariantList{0, 0, QStringList()} << "u(ia{sv}av)"
                                 << R"(2u (0, {"children-display": <"submenu">}, []))";
        // The name filter applies to the parent and to its children, so "children-display"
        // disappears from id 6 while the nested item still comes along.
        QTest::newRow("depth 1, labels only")
            << menu << "GetLayout" << QVariantList{6, 1, QStringList{QStringLiteral("label")}} << "u(ia{sv}av)"
            << R"(2u (6, {"label": <"More">}, [<(7, {"label": <"Inner">}, [])>]))";
        QTest::newRow("unknown parent") << menu << "GetLayout" << QVariantList{99, -1, QStringList()} << ""
                                        << "error org.freedesktop.DBus.Error.InvalidArgs";
        QTest::newRow("wrong arguments") << menu << "GetLayout" << QVariantList{QStringLiteral("x")} << ""
                                         << "error org.freedesktop.DBus.Error.InvalidSignature";
        // The answer follows the order asked for, 4 before 3, and skips 99 without failing the
        // call.
        QTest::newRow("group, unknown id left out")
            << menu << "GetGroupProperties" << QVariantList{ids({4, 99, 3}), QStringList()} << "a(ia{sv})"
            << R"([(4, {"label": <"Small model">, "toggle-state": <1>, "toggle-type": <"checkmark">}), )"
               R"((3, {"enabled": <false>, "label": <"Busy">})])";
        // An empty id list means all items, including the root and the nested 7, so ids 0 to 9 are
        // listed. Items without a non-default "enabled" are kept with an empty map.
        QTest::newRow("group of all, one property")
            << menu << "GetGroupProperties" << QVariantList{ids({}), QStringList{QStringLiteral("enabled")}} << "a(ia{sv})"
            << "[(0, {}), (1, {}), (2, {}), (3, {\"enabled\": <false>}), (4, {}), (5, {}), (6, {}), (7, {}), (8, {}), (9, {})]";
        QTest::newRow("property") << menu << "GetProperty" << QVariantList{4, QStringLiteral("toggle-state")} << "v"
                                  << "<1>";
        // A property at its default is not there to be read, so the call gives the same error as
        // an unknown id instead of the value true.
        QTest::newRow("property left at its default")
            << menu << "GetProperty" << QVariantList{4, QStringLiteral("enabled")} << ""
            << "error org.freedesktop.DBus.Error.InvalidArgs";
        QTest::newRow("property of an unknown id") << menu << "GetProperty" << QVariantList{99, QStringLiteral("label")}
                                                   << "" << "error org.freedesktop.DBus.Error.InvalidArgs";
        QTest::newRow("about to show a submenu") << menu << "AboutToShow" << QVariantList{6} << "b" << "false";
        QTest::newRow("about to show an unknown id")
            << menu << "AboutToShow" << QVariantList{99} << "" << "error org.freedesktop.DBus.Error.InvalidArgs";
        // The first list holds the ids that need fetching again, the second those not found. Here
        // 0 and 6 are known and unchanged, so 99 alone is reported.
        QTest::newRow("about to show a group") << menu << "AboutToShowGroup" << QVariantList{ids({0, 6, 99})} << "aiai"
                                               << "[] [99]";
        // An event that triggers nothing is still answered, with an empty reply rather than an
        // error.
        QTest::newRow("event") << menu << "Event"
                               << QVariantList{1, QStringLiteral("hovered"), QVariant::fromValue(QDBusVariant(0)), 0u}
                               << "" << "";
        QTest::newRow("unknown method") << menu << "Activate" << QVariantList{} << ""
                                        << "error org.freedesktop.DBus.Error.UnknownMethod";
        QTest::newRow("all properties")
            << properties << "GetAll" << QVariantList{menu} << "a{sv}"
            << R"({"IconThemePath": <[]>, "Status": <"normal">, "TextDirection": <"ltr">, "Version": <3u>})";
        QTest::newRow("version") << properties << "Get" << QVariantList{menu, QStringLiteral("Version")} << "v"
                                 << "<3u>";
        QTest::newRow("properties are read-only")
            << properties << "Set" << QVariantList{menu, QStringLiteral("Version"), QVariant::fromValue(QDBusVariant(4u))}
            << "" << "error org.freedesktop.DBus.Error.PropertyReadOnly";
        QTest::newRow("another interface's properties")
            << properties << "GetAll" << QVariantList{QStringLiteral("org.example.None")} << ""
            << "error org.freedesktop.DBus.Error.UnknownInterface";
    }

    void replies()
    {
        QFETCH(QString, interface);
        QFETCH(QString, member);
        QFETCH(QVariantList, arguments);
        QFETCH(QString, signature);
        QFETCH(QString, reply);
        const QDBusMessage answer = DBusText::call(m_client, QDBusConnection::sessionBus().baseService(), menuPath,
                                                   interface, member, arguments);
        // Errors are turned into text too, as "error" and the error's name, so one comparison
        // covers both outcomes.
        QCOMPARE(DBusText::of(answer), reply);
        if (answer.type() == QDBusMessage::ReplyMessage)
            QCOMPARE(answer.signature(), signature);
    }

    void introspection()
    {
        const QDBusMessage answer =
            DBusText::call(m_client, QDBusConnection::sessionBus().baseService(), menuPath,
                           QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
        // value(0) yields an empty string if the reply carries no arguments, so a failed call
        // fails at the checks below instead of reading past the end.
        const QString xml = answer.arguments().value(0).toString();
        QVERIFY2(xml.contains(QStringLiteral("<interface name=\"com.canonical.dbusmenu\">")), qPrintable(xml));
        QVERIFY(xml.contains(QStringLiteral("<arg type=\"(ia{sv}av)\" name=\"layout\" direction=\"out\"/>")));
        QVERIFY(xml.contains(QStringLiteral("<arg type=\"a(isvu)\" name=\"events\" direction=\"in\"/>")));
        QVERIFY(xml.contains(QStringLiteral("org.freedesktop.DBus.Properties")));
    }

    // Only a click on an item that can be clicked reaches the callback, once, by its id.
    void clicks_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("eventId");
        QTest::addColumn<QList<int>>("clicked");
        QTest::addColumn<QString>("reply");
        QTest::newRow("item") << 1 << "clicked" << QList<int>{1} << "";
        QTest::newRow("item in a submenu") << 7 << "clicked" << QList<int>{7} << "";
        QTest::newRow("hovered") << 1 << "hovered" << QList<int>{} << "";
        // Clicks on the disabled item, the separator, the submenu and the invisible item are
        // dropped quietly: the host gets a normal empty reply and the callback stays silent. An
        // error is reserved for ids that do not exist.
        QTest::newRow("disabled") << 3 << "clicked" << QList<int>{} << "";
        QTest::newRow("separator") << 2 << "clicked" << QList<int>{} << "";
        QTest::newRow("submenu") << 6 << "clicked" << QList<int>{} << "";
        QTest::newRow("invisible") << 8 << "clicked" << QList<int>{} << "";
        QTest::newRow("root opened") << 0 << "opened" << QList<int>{} << "";
        QTest::newRow("unknown id") << 99 << "clicked" << QList<int>{} << "error org.freedesktop.DBus.Error.InvalidArgs";
    }

    void clicks()
    {
        QFETCH(int, id);
        QFETCH(QString, eventId);
        QFETCH(QList<int>, clicked);
        QFETCH(QString, reply);
        const QDBusMessage answer =
            DBusText::call(m_client, QDBusConnection::sessionBus().baseService(), menuPath, DBusMenu::interfaceName,
                           QStringLiteral("Event"), {id, eventId, QVariant::fromValue(QDBusVariant(0)), 0u});
        QCOMPARE(DBusText::of(answer), reply);
        // The callback runs after the reply has gone out, so it may still be pending here. A fixed
        // wait also gives an unwanted or second click time to show up; retrying until equal would
        // accept an empty list at once.
        QTest::qWait(20);
        QCOMPARE(m_clicked, clicked);
    }

    // What a click does may open a dialog, with an event loop of its own: the host has its answer by then.
    void clickIsAnsweredBeforeItRuns()
    {
        QDBusMessage event = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(), menuPath,
                                                            DBusMenu::interfaceName, QStringLiteral("Event"));
        event << 1 << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
        // Does not block. The call is handled once the event loop runs, at the first QTRY_VERIFY
        // below, so the callback can still be replaced after sending.
        const QDBusPendingCall pending = m_client.asyncCall(event, 5000);
        bool answeredDuringTheDialog = false;
        // Plays the dialog: it runs a nested event loop until the reply arrives or 3 seconds pass.
        // If the menu answered after the callback returned, the loop would run out, the flag would
        // stay false and the test would fail. The call's own timeout of 5 seconds is longer, so it
        // cannot end the wait early with an error.
        m_menu->onClicked = [&](int) {
            QDeadlineTimer deadline(3000);
            while (!pending.isFinished() && !deadline.hasExpired())
                QTest::qWait(5);
            answeredDuringTheDialog = pending.isFinished() && !pending.isError();
        };
        QTRY_VERIFY(pending.isFinished());
        QTRY_VERIFY(answeredDuringTheDialog);
    }

    void eventGroups_data()
    {
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QList<int>>("clicked");
        QTest::addColumn<QString>("reply");
        // The known ids are clicked in the order sent, 1 then 7, and the unknown 99 comes back in
        // the reply.
        QTest::newRow("one unknown") << QList<int>{1, 99, 7} << QList<int>{1, 7} << "[99]";
        // When none of the ids is known the whole call fails, in place of a reply listing them
        // all.
        QTest::newRow("all unknown") << QList<int>{98, 99} << QList<int>{} << "error org.freedesktop.DBus.Error.InvalidArgs";
        // An empty group does not count as all unknown: it succeeds with an empty list.
        QTest::newRow("empty") << QList<int>{} << QList<int>{} << "[]";
    }

    void eventGroups()
    {
        QFETCH(QList<int>, ids);
        QFETCH(QList<int>, clicked);
        QFETCH(QString, reply);
        QList<Event> events;
        for (int id : ids)
            events.append({id, QStringLiteral("clicked"), 0});
        // The list travels as one argument of type a(isvu), built with the operators above.
        const QDBusMessage answer =
            DBusText::call(m_client, QDBusConnection::sessionBus().baseService(), menuPath, DBusMenu::interfaceName,
                           QStringLiteral("EventGroup"), {QVariant::fromValue(events)});
        QCOMPARE(DBusText::of(answer), reply);
        QTest::qWait(20);
        QCOMPARE(m_clicked, clicked);
    }

    // The root's about-to-show runs the callback, which may rebuild; the answer says whether the
    // host must fetch the menu again.
    void aboutToShow_data()
    {
        QTest::addColumn<bool>("rebuild");
        QTest::addColumn<bool>("change");
        QTest::addColumn<QString>("reply");
        QTest::newRow("no rebuild") << false << false << "false";
        // Setting an equal list is no change, so the host is told it need not fetch and no signal
        // follows.
        QTest::newRow("same items again") << true << false << "false";
        QTest::newRow("new items") << true << true << "true";
    }

    void aboutToShow()
    {
        QFETCH(bool, rebuild);
        QFETCH(bool, change);
        QFETCH(QString, reply);
        int calls = 0;
        // Called while the AboutToShow call is being handled, before the reply, since the reply
        // depends on whether setItems() changed anything.
        m_menu->onAboutToShow = [&] {
            ++calls;
            QList<DBusMenuItem> items = sampleItems();
            if (change)
                items.append(item(10, QStringLiteral("New")));
            if (rebuild)
                m_menu->setItems(items);
        };
        const QDBusMessage answer = DBusText::call(m_client, QDBusConnection::sessionBus().baseService(), menuPath,
                                                   DBusMenu::interfaceName, QStringLiteral("AboutToShow"), {0});
        QCOMPARE(DBusText::of(answer), reply);
        QCOMPARE(calls, 1);
        // The signal may come in after the reply, so a changed menu is given time to deliver its
        // one signal.
        QTRY_COMPARE(m_signals.size(), change ? 1 : 0);
    }

    // A new shape raises the revision and says so; a change of properties alone is sent as such,
    // with what went back to its default listed as removed.
    void changesAreAnnounced_data()
    {
        QTest::addColumn<QList<DBusMenuItem>>("items");
        QTest::addColumn<QStringList>("signalled");
        QTest::addColumn<uint>("revision");
        QList<DBusMenuItem> items = sampleItems();
        QTest::newRow("same") << items << QStringList{} << 2u;
        // From here the rows edit a copy of the sample; each row stores its own copy, so later
        // edits do not reach back. These three edits touch ids 1, 3 and 5.
        items[0].label = QStringLiteral("Open");
        items[2].enabled = true;
        items[4].toggleType = DBusMenuItem::ToggleType::none;
        // All edits share one signal and the revision stays at 2. Id 1 has a new value and goes in
        // the first list. Id 3 is enabled again, the default, so "enabled" goes in the second.
        // Dropping the toggle type of id 5 removes its state along with it.
        QTest::newRow("properties")
            << items
            << QStringList{R"(ItemsPropertiesUpdated [(1, {"label": <"Open">})] [(3, ["enabled"]), (5, ["toggle-state", "toggle-type"])])"}
            << 2u;
        items = sampleItems();
        // The new item is inside submenu 6, yet the signal names 0 as the parent, so the host
        // refetches from the root.
        items[5].children.append(item(10, QStringLiteral("Second")));
        QTest::newRow("an item more") << items << QStringList{QStringLiteral("LayoutUpdated 3u 0")} << 3u;
        items = sampleItems();
        // The number of items and the label stay the same; a different id alone makes it a new
        // layout.
        items[0].id = 11;
        QTest::newRow("an item replaced") << items << QStringList{QStringLiteral("LayoutUpdated 3u 0")} << 3u;
        items = sampleItems();
        // Id 8 still has no children, but turning into a submenu counts as a change of shape, not
        // of properties.
        items[6].submenu = true;
        QTest::newRow("an item became a submenu") << items << QStringList{QStringLiteral("LayoutUpdated 3u 0")} << 3u;
    }

    void changesAreAnnounced()
    {
        QFETCH(QList<DBusMenuItem>, items);
        QFETCH(QStringList, signalled);
        QFETCH(uint, revision);
        // setItems() returns whether anything changed, which must agree with whether a signal is
        // expected.
        QCOMPARE(m_menu->setItems(items), !signalled.isEmpty());
        QTRY_COMPARE(m_signals, signalled);
        // The first comparison passes as soon as the expected signals are in; waiting and
        // comparing again catches any that follow.
        QTest::qWait(20);
        QCOMPARE(m_signals, signalled);
        QCOMPARE(m_menu->revision(), revision);
        // The revision a host reads must be the one the object reports, so it is checked over the
        // bus as well.
        const QDBusMessage layout =
            DBusText::call(m_client, QDBusConnection::sessionBus().baseService(), menuPath, DBusMenu::interfaceName,
                           QStringLiteral("GetLayout"), {0, 0, QStringList()});
        QCOMPARE(layout.arguments().value(0).toUInt(), revision);
    }

    // libdbusmenu's own client reads the menu as we meant it.
    void realPeerReadsTheLayout()
    {
        if (const QString missing = DBusText::missingPeers(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        const DBusText::PeerRun run = DBusText::runPeer(
            DBusText::dumper, {QStringLiteral("--dbus-name=") + QDBusConnection::sessionBus().baseService(),
                               QStringLiteral("--dbus-object=") + menuPath});
        QCOMPARE(run.exitCode, 0);
        // Whitespace is stripped from both sides so that the dumper's indentation does not matter.
        // It also takes the space out of the label, hence 'Smallmodel'.
        const QRegularExpression space(QStringLiteral("\\s"));
        QCOMPARE(QString(run.output).remove(space),
                 QStringLiteral(R"({"id":0,"children-display":'submenu',"submenu":[{"id":1,"label":'Open__file'},)"
                                R"({"id":2,"type":'separator'},{"id":3,"enabled":false,"label":'Busy'},)"
                                R"({"id":4,"label":'Smallmodel',"toggle-state":1,"toggle-type":'checkmark'},)"
                                R"({"id":5,"label":'Beta',"toggle-state":0,"toggle-type":'checkmark'},)"
                                R"({"id":6,"children-display":'submenu',"label":'More',"submenu":[{"id":7,"label":'Inner'}]},)"
                                R"({"id":8,"label":'Gone',"visible":false},)"
                                R"({"id":9,"children-display":'submenu',"label":'Empty'}]})")
                     .remove(space));
    }

    void realPeerClicks()
    {
        if (const QString missing = DBusText::missingPeers(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        // The client is given labels, not ids: it goes through "More" to "Inner" and has to arrive
        // at id 7 from the layout it read.
        const DBusText::PeerRun run =
            DBusText::runPeer(DBusText::python, {DBusText::client, QDBusConnection::sessionBus().baseService(), menuPath,
                                                 QStringLiteral("click"), QStringLiteral("More"), QStringLiteral("Inner")});
        QCOMPARE(run.output.trimmed(), QStringLiteral("clicked 7"));
        QCOMPARE(run.exitCode, 0);
        // The peer may have exited before the callback has run, so the click is waited for.
        QTRY_COMPARE(m_clicked, QList<int>{7});
    }

private:
    // QDBusConnection has no default constructor, so a placeholder name fills in until
    // initTestCase() assigns the real connection.
    QDBusConnection m_client{QStringLiteral("unset")};
    // Null between tests; init() creates it and cleanup() destroys it.
    std::unique_ptr<DBusMenu> m_menu;
    QStringList m_signals;
    QList<int> m_clicked;
};

WENDRALOFT_TEST_MAIN(TestDBusMenu)
#include "tst_dbusmenu_dbus.moc"
