// Notices sent to a fake notification server on the private session bus: replacing, muting,
// markup, clicks (and clicks that must be ignored), and a bus without a server.
#include "TestSupport.h"

#include "Menu/Notifications.h"
#include "Platform/NotificationService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>

namespace {

// The notification server's side, exported on its own bus connection.
class FakeServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // What one Notify call carried, reduced to the arguments the tests compare. Icon, hints and
    // timeout are dropped.
    struct Call {
        QString app;
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
    };
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    QList<Call> calls;
    // Runs parallel to calls: ids[i] is the id returned for calls[i].
    QList<uint> ids;
    // Must not start at 0, because a replaces value of 0 means a new notification.
    uint nextId = 41;

public slots:
    QStringList GetCapabilities() { return capabilities; }
    // The parameter types form the D-Bus signature of the method, so the unused ones have to stay
    // for a client's call to match.
    uint Notify(const QString &app, uint replaces, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        calls.append({app, replaces, summary, body, actions});
        // A replacement keeps its id, a new notice takes the next one. Replaces values 0, 41, 0
        // give the ids 41, 41, 42.
        const uint id = replaces ? replaces : nextId++;
        ids.append(id);
        return id;
    }
    // Does nothing, but its presence gives a client that closes a notification a normal reply
    // instead of an unknown-method error.
    void CloseNotification(uint) {}
};

// Built as a bare message rather than emitted by FakeServer, so that a test can choose the
// connection, the id and the key.
QDBusMessage actionInvoked(uint id, const QString &key = QStringLiteral("default"))
{
    QDBusMessage signal = QDBusMessage::createSignal(NotificationService::objectPath, NotificationService::interfaceName,
                                                     QStringLiteral("ActionInvoked"));
    signal << id << key;
    return signal;
}

Notice notice(const QString &id, const QString &body = QStringLiteral("Body"), const Action &action = Action::restart())
{
    return Notice{id, QStringLiteral("Wendraloft"), body, action};
}

} // namespace

class TestNotificationsDBus : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sameIdReplaces_data();
    void sameIdReplaces();
    void mutingAndDryRun_data();
    void mutingAndDryRun();
    void bodyMarkup_data();
    void bodyMarkup();
    void clicks_data();
    void clicks();
    void noServer();

private:
    void serve(const QStringList &capabilities = {QStringLiteral("body"), QStringLiteral("actions")});
    std::unique_ptr<Notifications> sender(bool dryRun = false);

    // QDBusConnection has no default constructor. This name belongs to no open connection, so the
    // member stays unconnected until initTestCase() replaces it.
    QDBusConnection m_server{QStringLiteral("none")};
    // Set only between serve() and cleanup(). Null means that no server is on the bus.
    std::unique_ptr<FakeServer> m_fake;
    std::shared_ptr<Defaults> m_defaults;
    QStringList m_lines;
    QList<Action> m_performed;
};

void TestNotificationsDBus::initTestCase()
{
    // Skipping in initTestCase() skips the whole class, as every test here needs the bus.
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("needs a session bus (ctest runs this under dbus-run-session)");
    // A notification daemon installed on this machine must not be started on demand by the tests.
    QDBusMessage env = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("UpdateActivationEnvironment"));
    // The map type has to be registered before it can be put into a D-Bus message.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    // With empty display variables, a graphical daemon that the bus starts would find no screen to
    // open.
    QMap<QString, QString> blank{{QStringLiteral("DISPLAY"), QString()}, {QStringLiteral("WAYLAND_DISPLAY"), QString()}};
    env << QVariant::fromValue(blank);
    // Blocks until the bus has answered, so the new environment is settled before the first sender
    // starts.
    QDBusConnection::sessionBus().call(env);
    // A private connection has its own unique name on the bus, which makes the fake server a
    // different peer from sessionBus().
    m_server = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-server"));
    QVERIFY(m_server.isConnected());
}

void TestNotificationsDBus::init()
{
    // init() runs before each row, but the file is named after the function only. Rows of one
    // function share it, so a test that depends on a stored key must set it in each row.
    m_defaults = std::make_shared<SettingsDefaults>(TestSupport::scratchRoot() + QStringLiteral("/") +
                                                    QTest::currentTestFunction() + QStringLiteral(".ini"));
    m_lines.clear();
    m_performed.clear();
}

// Runs after failed rows too, so the service name is free again for the next row and for
// noServer(). The name is released before the object goes, so that no client finds a name without
// an object behind it.
void TestNotificationsDBus::cleanup()
{
    if (m_fake) {
        m_server.unregisterService(NotificationService::serviceName);
        m_server.unregisterObject(NotificationService::objectPath);
        m_fake.reset();
    }
}

// Capabilities and object are in place before the name is claimed, so a client that sees the name
// gets full answers. Calls reach the fake through this thread's event loop, which is why the tests
// wait with the QTRY macros.
void TestNotificationsDBus::serve(const QStringList &capabilities)
{
    m_fake = std::make_unique<FakeServer>();
    m_fake->capabilities = capabilities;
    QVERIFY(m_server.registerObject(NotificationService::objectPath, m_fake.get(), QDBusConnection::ExportAllSlots));
    QVERIFY(m_server.registerService(NotificationService::serviceName));
}

// The perform callback is set before start(), so no click can arrive without it. Both callbacks
// write to members of this object, so the sender must not outlive it; the tests hold it as a
// local.
std::unique_ptr<Notifications> TestNotificationsDBus::sender(bool dryRun)
{
    auto notifications = std::make_unique<Notifications>(dryRun, m_defaults, [this](const QString &line) { m_lines.append(line); });
    notifications->perform = [this](const Action &action) { m_performed.append(action); };
    notifications->start();
    return notifications;
}

void TestNotificationsDBus::sameIdReplaces_data()
{
    QTest::addColumn<bool>("waitForFirstReply");
    QTest::newRow("second sent after the first was shown") << true;
    QTest::newRow("second sent at once") << false;
}

void TestNotificationsDBus::sameIdReplaces()
{
    QFETCH(bool, waitForFirstReply);
    serve();
    auto notifications = sender();
    notifications->send(notice("helper", "first"));
    // The wait lets the event loop run between the two sends. Without it the second notice is sent
    // before the server's id can be known, and the test still demands that it replaces the first,
    // so it has to be held back until the id is in.
    if (waitForFirstReply)
        QTRY_COMPARE(m_fake->calls.size(), 1);
    notifications->send(notice("helper", "second"));
    QTRY_COMPARE(m_fake->calls.size(), 2);
    notifications->send(notice("server", "other"));
    QTRY_COMPARE(m_fake->calls.size(), 3);

    const FakeServer::Call &first = m_fake->calls[0];
    QCOMPARE(first.replaces, 0u);
    QCOMPARE(first.summary, QString("Wendraloft"));
    QCOMPARE(first.body, QString("first"));
    // The list alternates key and label, so its size is even. "default" is the key that a click on
    // the notification itself reports.
    QCOMPARE(first.actions.value(0), QString("default"));
    QCOMPARE(first.actions.size() % 2, 0);
    QCOMPARE(m_fake->calls[1].replaces, m_fake->ids[0]);
    QCOMPARE(m_fake->calls[1].body, QString("second"));
    // Replacement goes by the notice's own id: "server" has not been shown yet, so it starts a new
    // notification although "helper" is on screen.
    QCOMPARE(m_fake->calls[2].replaces, 0u);
    QVERIFY(m_lines.isEmpty());
}

void TestNotificationsDBus::mutingAndDryRun_data()
{
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<int>("calls");
    QTest::addColumn<QStringList>("lines");
    // The parts are the notice id, title, body and the action's identifier.
    const QString line = QStringLiteral("DRY_RUN notification server: Wendraloft | Wendraloft is unreachable. -> window:general");
    QTest::newRow("sent") << false << false << 1 << QStringList{};
    QTest::newRow("muted sends nothing") << false << true << 0 << QStringList{};
    QTest::newRow("dry run prints") << true << false << 0 << QStringList{line};
    QTest::newRow("dry run prints even when muted") << true << true << 0 << QStringList{line};
}

void TestNotificationsDBus::mutingAndDryRun()
{
    QFETCH(bool, dryRun);
    QFETCH(bool, muted);
    QFETCH(int, calls);
    serve();
    // Written in each row, also when false, because the rows share one settings file.
    m_defaults->setValue(Notifications::mutedKey, muted);
    auto notifications = sender(dryRun);
    notifications->send(notice("server", "Wendraloft is unreachable.", Action::window("general")));
    // A marker notice through a second, unmuted sender shows that the bus was given time to deliver.
    auto other = std::make_unique<Notifications>(false, std::make_shared<SettingsDefaults>(TestSupport::scratchRoot() + "/unmuted.ini"),
                                                 [](const QString &) {});
    other->send(notice("marker"));
    // The emptiness check comes first, since last() must not be called on an empty list. "Body" is
    // the default text of notice() and marks the marker.
    QTRY_VERIFY(!m_fake->calls.isEmpty() && m_fake->calls.last().body == QString("Body"));
    // The marker is taken off: the sent row has 2 calls and leaves 1, the other rows have 1 and
    // leave 0.
    QCOMPARE(m_fake->calls.size() - 1, calls);
    QTEST(m_lines, "lines");
}

void TestNotificationsDBus::bodyMarkup_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("sent");
    const QString body = QStringLiteral("a<b>&c <a href=\"x\">y</a> <img src=z>");
    // Quotes stay as they are, only the ampersand and the angle brackets are replaced. Each is
    // escaped once: "<b>&c" becomes "&lt;b&gt;&amp;c", with no second pass over the new
    // ampersands.
    QTest::newRow("server reads markup: escaped")
        << QStringList{"body", "body-markup", "actions"}
        << QStringLiteral("a&lt;b&gt;&amp;c &lt;a href=\"x\"&gt;y&lt;/a&gt; &lt;img src=z&gt;");
    // The only difference from the row above is the missing body-markup capability. Escaping here
    // would show the entities to the user.
    QTest::newRow("plain-text server: as it is") << QStringList{"body", "actions"} << body;
}

void TestNotificationsDBus::bodyMarkup()
{
    QFETCH(QStringList, capabilities);
    // The capabilities must be set before the sender starts, as they decide how it writes the
    // body.
    serve(capabilities);
    auto notifications = sender();
    notifications->send(notice("attention-t1", QStringLiteral("a<b>&c <a href=\"x\">y</a> <img src=z>")));
    QTRY_COMPARE(m_fake->calls.size(), 1);
    QTEST(m_fake->calls[0].body, "sent");
    QCOMPARE(m_fake->calls[0].summary, QString("Wendraloft"));
}

void TestNotificationsDBus::clicks_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("knownId");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("performed");
    QTest::newRow("click from the server") << "server" << true << "default" << 1;
    QTest::newRow("from another connection") << "rogue" << true << "default" << 0;
    QTest::newRow("for an id we did not issue") << "server" << false << "default" << 0;
    QTest::newRow("another action key") << "server" << true << "other" << 0;
}

void TestNotificationsDBus::clicks()
{
    QFETCH(QString, from);
    QFETCH(bool, knownId);
    QFETCH(QString, key);
    QFETCH(int, performed);
    serve();
    auto notifications = sender();
    // The second post goes out only once the reply to the first is in, so its replaces_id shows
    // that the sender knows the server's id before any click below.
    notifications->send(notice("server", "lost", Action::window("general")));
    notifications->send(notice("server", "lost", Action::window("general")));
    QTRY_COMPARE(m_fake->calls.size(), 2);
    QCOMPARE(m_fake->calls[1].replaces, m_fake->ids[0]);
    // With the first id at 41, the unknown id is 141, which this server has not handed out.
    const uint id = knownId ? m_fake->ids[0] : m_fake->ids[0] + 100;

    // Sends the same path, interface, member and arguments as the server would. Only the sending
    // connection differs, so that alone must make the click ignored.
    QDBusConnection rogue = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("rogue"));
    QDBusConnection &bus = from == "server" ? m_server : rogue;
    QVERIFY(bus.send(actionInvoked(id, key)));
    if (performed > 0) {
        QTRY_COMPARE(m_performed.size(), performed);
    } else {
        // An absent event cannot be polled for, so the test gives it a fixed time to arrive and
        // then compares.
        QTest::qWait(100);
        QCOMPARE(m_performed.size(), performed);
    }
    // A real click afterwards still goes through, so the wait above was long enough to matter.
    QVERIFY(m_server.send(actionInvoked(m_fake->ids[0])));
    // Counts on top of the first click: 2 in the accepted row, 1 in the others. The accepted row
    // also shows that an id can be clicked again.
    QTRY_COMPARE(m_performed.size(), performed + 1);
    // Leaves time for a doubled or late action, which the polling above would miss because it
    // stops at the first match.
    QTest::qWait(50);
    QCOMPARE(m_performed.size(), performed + 1);
    QCOMPARE(m_performed.last(), Action::window("general"));
    // Frees the connection's name. Otherwise connectToBus() would hand the next row this same
    // connection instead of opening a new one.
    QDBusConnection::disconnectFromBus(QStringLiteral("rogue"));
}

void TestNotificationsDBus::noServer()
{
    // Guards the premise: a server left over on the bus would accept the notice, and no failure
    // would be reported.
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(NotificationService::serviceName));
    auto notifications = sender();
    notifications->send(notice("helper"));
    QTRY_COMPARE(m_lines.size(), 1);
    // One failed notice must give exactly one line, so the count is checked again after a pause.
    QTest::qWait(100);
    QCOMPARE(m_lines.size(), 1);
    // The prefix is 23 characters long, so a longer line means that some error text follows it.
    QVERIFY2(m_lines[0].startsWith("Notification delivery: ") && m_lines[0].size() > 23, qPrintable(m_lines[0]));
}

WENDRALOFT_TEST_MAIN(TestNotificationsDBus)
#include "tst_notifications_dbus.moc"
