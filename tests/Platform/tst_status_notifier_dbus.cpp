// Our StatusNotifierItem on a private session bus against a real watcher and host: Ayatana's
// application indicator service, which owns org.kde.StatusNotifierWatcher and reads every item's
// properties as a panel would. What it reports of us (GetApplications) is what a panel shows.
// Properties and their change signals, the named icon file, clicks, and registering again when
// the watcher restarts. Skips when the service is not installed; ./test.sh installs it.
#include "TestSupport.h"

#include "Platform/StatusNotifierItem.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/stat.h>

namespace {

// Both the installed check in initTestCase() and the launch in startWatcher() use this one path,
// so the suite cannot skip on one program and run another.
const QString ayatanaService =
    QStringLiteral("/usr/libexec/ayatana-indicator-application/ayatana-indicator-application-service");

// One application as the Ayatana host lists it.
struct HostView {
    // The bare name, as the item's iconName() gives it: no directory and no extension. The
    // directory comes separately in iconPath.
    QString iconName;
    // The item's bus name, which the tests compare with serviceName().
    QString address;
    // The object path as plain text, unpacked from the QDBusObjectPath in the reply.
    QString menu;
    QString iconPath;
    QString label;
    QString id;
    QString title;
};

// Signals of our item as a host receives them.
class Recorder : public QObject {
    Q_OBJECT
public:
    // In order of arrival, one entry per signal with its arguments appended, so a single list
    // comparison checks which signals came, how often and with what content.
    QStringList events;
public slots:
    // The slots are bound by signature text through SLOT() in changesAreSignalled(). Renaming one
    // compiles cleanly and shows up only when connect() returns false at run time.
    void newIcon() { events.append(QStringLiteral("NewIcon")); }
    void newToolTip() { events.append(QStringLiteral("NewToolTip")); }
    void newMenu() { events.append(QStringLiteral("NewMenu")); }
    void newThemePath(const QString &path) { events.append(QStringLiteral("NewIconThemePath ") + path); }
    void newLabel(const QString &label, const QString &guide)
    {
        // The bar keeps the two arguments apart: a label "✓ Codex done" with an equal guide gives
        // "XAyatanaNewLabel ✓ Codex done|✓ Codex done", and two empty strings give
        // "XAyatanaNewLabel |".
        events.append(QStringLiteral("XAyatanaNewLabel ") + label + u'|' + guide);
    }
};

// One flat colour at six sizes, smallest first, so last() is the 64 pixel picture that iconFile()
// expects on disk. Equal fills give equal pictures, which the tests for unchanged icons depend on.
QList<QImage> pictures(QRgb fill)
{
    QList<QImage> images;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        // Not premultiplied, so the translucent corner keeps its colour values exactly. A
        // premultiplied format would scale them by the alpha of 40 and round them.
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(fill);
        // Four different channel values, so that a swapped channel, a wrong byte order or a lost
        // alpha changes what the tests read back.
        image.setPixel(0, 0, qRgba(10, 20, 30, 40));
        images.append(image);
    }
    return images;
}

} // namespace

// Plays both sides of the bus in one thread: the item under test serves on the shared session
// connection while m_probe asks from a second one. Every wait must therefore keep the event loop
// turning, which is why calls go through ask() and pauses through qWait or QTRY macros. Tests of
// registration and of what the host displays start the real service; the others talk to the
// exported item directly. Each test, and each data row, gets a new icon directory from init(), and
// cleanup() removes the item and then the watcher.
class TestStatusNotifierDBus : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void registersWithTheRealWatcher();
    void properties_data();
    void properties();
    void pixmaps();
    void changesAreSignalled_data();
    void changesAreSignalled();
    void iconFile();
    void staleIconsOfEndedRuns();
    void clicks_data();
    void clicks();
    void registersAgainWhenTheWatcherRestarts();
    void waitsForAWatcher();

private:
    bool startWatcher();
    void stopWatcher();
    QDBusMessage ask(const QDBusMessage &call);
    QVariant property(const QString &name);
    QList<HostView> hostView();
    std::unique_ptr<StatusNotifierItem> makeItem();

    // QDBusConnection has no default constructor, so this names a connection that was not opened,
    // a disconnected stand-by until initTestCase() assigns the real one.
    QDBusConnection m_probe{QStringLiteral("none")};
    // Null while no watcher has been started; stopWatcher() relies on that.
    std::unique_ptr<QProcess> m_watcher;
    std::unique_ptr<QTemporaryDir> m_icons;
    // Declared after m_icons, so it is destroyed first and its icon file can be removed while the
    // directory still exists.
    std::unique_ptr<StatusNotifierItem> m_item;
};

void TestStatusNotifierDBus::initTestCase()
{
    // A skip in initTestCase() skips every test in the class, including those that need no
    // watcher.
    if (!QFileInfo(ayatanaService).isExecutable())
        QSKIP("ayatana-indicator-application is not installed");
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus; run under dbus-run-session");
    // The host's side: a connection of its own, as another process would have.
    m_probe = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("probe"));
    QVERIFY(m_probe.isConnected());
    // QtDBus can carry a custom type inside a variant only once its streaming operators are
    // registered, and the pixmap and tooltip properties travel that way.
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
}

void TestStatusNotifierDBus::init()
{
    // The directory starts empty for every data row, which iconFile() needs when it counts the
    // files left in it. Assigning here also deletes the directory of the test before, whose item
    // cleanup() has already destroyed.
    m_icons = std::make_unique<QTemporaryDir>();
    QVERIFY(m_icons->isValid());
}

void TestStatusNotifierDBus::cleanup()
{
    // Qt Test runs cleanup() after a failed test too, so a QVERIFY that returns early still leaves
    // neither an item nor a service on the bus for the next test.
    m_item.reset();
    stopWatcher();
}

bool TestStatusNotifierDBus::startWatcher()
{
    m_watcher = std::make_unique<QProcess>();
    m_watcher->setProgram(ayatanaService);
    // Output is discarded, so it neither mixes with the test log nor piles up in QProcess buffers
    // that are not read here.
    m_watcher->setStandardOutputFile(QProcess::nullDevice());
    m_watcher->setStandardErrorFile(QProcess::nullDevice());
    m_watcher->start();
    if (!m_watcher->waitForStarted(5000))
        return false;
    QDBusConnectionInterface *bus = m_probe.interface();
    // A started process does not yet own its bus name. This polls for up to 100 × 50 ms, five
    // seconds, and qWait keeps the loop running so that an item already exported can answer the
    // new host meanwhile.
    for (int i = 0; i < 100 && !bus->isServiceRegistered(StatusNotifierItem::watcherService); ++i)
        QTest::qWait(50);
    // Asked once more because the loop also ends when its tries run out; the result tells the two
    // endings apart.
    return bus->isServiceRegistered(StatusNotifierItem::watcherService);
}

void TestStatusNotifierDBus::stopWatcher()
{
    // Reached with no watcher after tests that never start one.
    if (!m_watcher)
        return;
    m_watcher->terminate();
    m_watcher->waitForFinished(5000);
    // If the process ignored the request to end for five seconds, the QProcess destructor kills
    // it.
    m_watcher.reset();
    QDBusConnectionInterface *bus = m_probe.interface();
    // The name must be gone from the bus before returning. Otherwise a following startWatcher()
    // could find the old owner's name still registered and report success before the new process
    // is ready.
    for (int i = 0; i < 100 && bus->isServiceRegistered(StatusNotifierItem::watcherService); ++i)
        QTest::qWait(50);
}

// A call answered while this thread's loop runs: our item serves on this same thread.
QDBusMessage TestStatusNotifierDBus::ask(const QDBusMessage &call)
{
    // Asynchronous because a blocking call would stop the very loop that has to produce the
    // answer, and would end in a timeout.
    QDBusPendingCallWatcher pending(m_probe.asyncCall(call, 5000));
    // 200 × 25 ms matches the five second timeout given to the call itself.
    for (int i = 0; i < 200 && !pending.isFinished(); ++i)
        QTest::qWait(25);
    // A call that is still unfinished yields a message of type InvalidMessage, so callers test for
    // ReplyMessage before they trust the arguments.
    return pending.reply();
}

QVariant TestStatusNotifierDBus::property(const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_item->serviceName(), StatusNotifierItem::itemPath,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << StatusNotifierItem::itemInterface << name;
    const QDBusMessage reply = ask(call);
    // An error or a timeout becomes an invalid QVariant, which fails the comparison with an
    // expected value.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return QVariant();
    // Get wraps its result in a D-Bus variant, which is unwrapped here. Simple values come out as
    // ordinary types, but arrays and structures stay a QDBusArgument, hence the qdbus_cast in
    // pixmaps().
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

QList<HostView> TestStatusNotifierDBus::hostView()
{
    const QDBusMessage reply = ask(QDBusMessage::createMethodCall(
        QStringLiteral("org.ayatana.indicator.application"), QStringLiteral("/org/ayatana/indicator/application/service"),
        QStringLiteral("org.ayatana.indicator.application.service"), QStringLiteral("GetApplications")));
    QList<HostView> apps;
    // A failed call looks the same as a host without applications. Tests therefore poll with
    // QTRY_COMPARE until the expected count appears.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return apps;
    // The const matters: on a const QDBusArgument beginArray() and beginStructure() open
    // containers for reading, on a non-const one they open them for writing.
    const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        HostView app;
        int position = 0;
        QDBusObjectPath menu;
        QString guide, accessible;
        list.beginStructure();
        // The order is the order on the wire. Position, guide and accessible text are not kept,
        // yet must be read to reach the fields behind them.
        list >> app.iconName >> position >> app.address >> menu >> app.iconPath >> app.label >> guide >> accessible
            >> app.id >> app.title;
        list.endStructure();
        app.menu = menu.path();
        apps.append(app);
    }
    list.endArray();
    return apps;
}

std::unique_ptr<StatusNotifierItem> TestStatusNotifierDBus::makeItem()
{
    // Served on the shared session connection, while the questions come from m_probe.
    auto item = std::make_unique<StatusNotifierItem>(QDBusConnection::sessionBus(), m_icons->path());
    // These starting values are the baseline for the "same icon" and "same tooltip" rows of
    // changesAreSignalled() and for the comparisons with "2 need you". The icon file is written
    // already here, before start().
    item->setIcon(pictures(qRgba(200, 40, 40, 255)));
    item->setToolTip(QStringLiteral("Wendraloft — Something needs you"), QStringLiteral("2 need you"));
    item->setLabel(QStringLiteral("2 need you"));
    return item;
}

void TestStatusNotifierDBus::registersWithTheRealWatcher()
{
    QVERIFY(startWatcher());
    m_item = makeItem();
    QVERIFY(m_item->start());
    // start() returning true does not mean registered: the watcher's side completes through the
    // event loop, so this has to poll.
    QTRY_VERIFY(m_item->isRegistered() && m_item->hostRegistered());
    QVERIFY(m_item->answered());

    QDBusMessage call = QDBusMessage::createMethodCall(StatusNotifierItem::watcherService, StatusNotifierItem::watcherPath,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << StatusNotifierItem::watcherInterface << QStringLiteral("RegisteredStatusNotifierItems");
    const QStringList items = ask(call).arguments().value(0).value<QDBusVariant>().variant().toStringList();
    QCOMPARE(items.size(), 1);
    // Only the beginning is compared, so an entry that carries an object path after the service
    // name matches as well.
    QVERIFY2(items.first().startsWith(m_item->serviceName()), qPrintable(items.first()));

    // The host took the item with everything it shows: our named icon, the label, id and title.
    QTRY_COMPARE(hostView().size(), 1);
    // Safe from an empty list in the usual case because the line before has just waited for one
    // entry.
    const HostView app = hostView().first();
    QCOMPARE(app.address, m_item->serviceName());
    QCOMPARE(app.iconName, m_item->iconName());
    QCOMPARE(app.iconPath, m_icons->path());
    QCOMPARE(app.label, QString("2 need you"));
    QCOMPARE(app.id, QString("WendraloftMenu"));
    QCOMPARE(app.title, QString("Wendraloft"));
    QCOMPARE(app.menu, StatusNotifierItem::noMenuPath);
}

void TestStatusNotifierDBus::properties_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("Category") << "Category" << QVariant(QStringLiteral("ApplicationStatus"));
    QTest::newRow("Id") << "Id" << QVariant(QStringLiteral("WendraloftMenu"));
    QTest::newRow("Title") << "Title" << QVariant(QStringLiteral("Wendraloft"));
    QTest::newRow("Status") << "Status" << QVariant(QStringLiteral("Active"));
    QTest::newRow("ItemIsMenu") << "ItemIsMenu" << QVariant(false);
    // The label goes out exactly as set, markup characters included, unlike the tooltip
    // description that pixmaps() expects with entities.
    QTest::newRow("XAyatanaLabel") << "XAyatanaLabel" << QVariant(QStringLiteral("A & <b>B</b>"));
    // The expected value is wrapped as an object path, since a plain string variant of the same
    // text would not compare equal.
    QTest::newRow("Menu until one is exported")
        << "Menu" << QVariant::fromValue(QDBusObjectPath(StatusNotifierItem::noMenuPath));
}

void TestStatusNotifierDBus::properties()
{
    QFETCH(QString, name);
    QFETCH(QVariant, expected);
    m_item = makeItem();
    // Replaces the label from makeItem() before the item is exported. No watcher is started, as
    // the item answers property reads without one.
    m_item->setLabel(QStringLiteral("A & <b>B</b>"));
    QVERIFY(m_item->start());
    QCOMPARE(property(name), expected);
}

// The pictures at every size, each ARGB in network byte order; the tooltip as plain text whose
// markup characters are entities, which markup-reading hosts show as they are.
void TestStatusNotifierDBus::pixmaps()
{
    m_item = makeItem();
    m_item->setToolTip(QStringLiteral("Wendraloft — Ready"), QStringLiteral("<b>Fix</b> A & B"));
    QVERIFY(m_item->start());

    const SniPixmaps pixmaps = qdbus_cast<SniPixmaps>(property(QStringLiteral("IconPixmap")).value<QDBusArgument>());
    QCOMPARE(pixmaps.size(), 6);
    // Must stay in step with the sizes in pictures(), in the same order.
    const QList<int> sizes{16, 22, 24, 32, 48, 64};
    for (int i = 0; i < pixmaps.size(); ++i) {
        QCOMPARE(pixmaps[i].width, sizes[i]);
        QCOMPARE(pixmaps[i].height, sizes[i]);
        // Four bytes per pixel with no row padding: 16 × 16 × 4 = 1024 for the smallest.
        QCOMPARE(pixmaps[i].bytes.size(), sizes[i] * sizes[i] * 4);
        const auto *bytes = reinterpret_cast<const uchar *>(pixmaps[i].bytes.constData());
        // The corner pixel, red 10, green 20, blue 30, alpha 40, must lie in memory as 40, 10, 20,
        // 30: alpha first, whatever the byte order of the machine.
        QCOMPARE(qFromBigEndian<quint32>(bytes), quint32(qRgba(10, 20, 30, 40)));
        // The next pixel, four bytes on, already has the fill colour.
        QCOMPARE(qFromBigEndian<quint32>(bytes + 4), quint32(qRgba(200, 40, 40, 255)));
    }
    // The overlay must still be a readable array, merely an empty one.
    QCOMPARE(qdbus_cast<SniPixmaps>(property(QStringLiteral("OverlayIconPixmap")).value<QDBusArgument>()).size(), 0);

    const SniToolTip tip = qdbus_cast<SniToolTip>(property(QStringLiteral("ToolTip")).value<QDBusArgument>());
    QCOMPARE(tip.title, QString("Wendraloft — Ready"));
    QCOMPARE(tip.description, QString("&lt;b&gt;Fix&lt;/b&gt; A &amp; B"));
    QVERIFY(tip.iconName.isEmpty() && tip.pixmaps.isEmpty());
}

void TestStatusNotifierDBus::changesAreSignalled_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("new picture") << "icon" << QStringList{"NewIcon"};
    // The picture is built anew with the same colour, so the item has to compare contents to see
    // that nothing changed.
    QTest::newRow("same picture") << "same icon" << QStringList{};
    QTest::newRow("tooltip") << "tooltip" << QStringList{"NewToolTip"};
    QTest::newRow("same tooltip") << "same tooltip" << QStringList{};
    QTest::newRow("label") << "label" << QStringList{"XAyatanaNewLabel ✓ Codex done|✓ Codex done"};
    // Removing the label is a change like any other and is signalled with both arguments empty.
    QTest::newRow("label gone") << "no label" << QStringList{"XAyatanaNewLabel |"};
    QTest::newRow("exported menu") << "menu" << QStringList{"NewMenu"};
}

// Each change reaches the host as its signal, once; an unchanged value sends nothing; and the
// real host shows the new label and picture.
void TestStatusNotifierDBus::changesAreSignalled()
{
    QFETCH(QString, change);
    QFETCH(QStringList, events);
    QVERIFY(startWatcher());
    m_item = makeItem();
    QVERIFY(m_item->start());
    // The host has taken the item before recording begins, which keeps start-up traffic apart from
    // the change under test.
    QTRY_COMPARE(hostView().size(), 1);

    Recorder recorder;
    const QString service = m_item->serviceName();
    const QString path = StatusNotifierItem::itemPath;
    const QString iface = StatusNotifierItem::itemInterface;
    QVERIFY(m_probe.connect(service, path, iface, "NewIcon", &recorder, SLOT(newIcon())));
    QVERIFY(m_probe.connect(service, path, iface, "NewToolTip", &recorder, SLOT(newToolTip())));
    QVERIFY(m_probe.connect(service, path, iface, "NewMenu", &recorder, SLOT(newMenu())));
    QVERIFY(m_probe.connect(service, path, iface, "XAyatanaNewLabel", &recorder, SLOT(newLabel(QString, QString))));
    // A round trip, so that the subscriptions stand before anything changes.
    QVERIFY(property(QStringLiteral("Id")).isValid());

    const QString oldIcon = m_item->iconName();
    if (change == "icon")
        m_item->setIcon(pictures(qRgba(40, 200, 40, 255)));
    else if (change == "same icon")
        m_item->setIcon(pictures(qRgba(200, 40, 40, 255)));
    else if (change == "tooltip")
        m_item->setToolTip(QStringLiteral("Wendraloft — Ready"), QString());
    else if (change == "same tooltip")
        m_item->setToolTip(QStringLiteral("Wendraloft — Something needs you"), QStringLiteral("2 need you"));
    else if (change == "label")
        m_item->setLabel(QStringLiteral("✓ Codex done"));
    else if (change == "no label")
        m_item->setLabel(QString());
    else if (change == "menu")
        m_item->setMenuObjectPath(QDBusObjectPath(QStringLiteral("/MenuBar")));

    // For rows that expect no signal this passes at once, on the empty list. The pause and second
    // comparison below are what catch an unwanted or repeated signal.
    QTRY_COMPARE(recorder.events, events);
    QTest::qWait(50);
    QCOMPARE(recorder.events, events);

    if (change == "icon") {
        QVERIFY(m_item->iconName() != oldIcon);
        // value(0) gives an empty HostView if the list happens to be empty during a poll, where
        // first() would be invalid.
        QTRY_COMPARE(hostView().value(0).iconName, m_item->iconName());
    } else if (change == "label" || change == "no label") {
        QTRY_COMPARE(hostView().value(0).label, m_item->label());
    } else if (change == "menu") {
        QCOMPARE(property(QStringLiteral("Menu")).value<QDBusObjectPath>().path(), QString("/MenuBar"));
    }
}

// For hosts that load icons by name: a PNG of the largest picture, written whole, under a new
// name for each picture, the one before removed; gone when the item goes.
void TestStatusNotifierDBus::iconFile()
{
    // Never started: the file depends on setIcon() alone, not on the bus.
    m_item = makeItem();
    const QString first = m_item->iconFile();
    QVERIFY(QFileInfo(first).isFile());
    QCOMPARE(QFileInfo(first).absolutePath(), m_icons->path());
    QCOMPARE(QFileInfo(first).completeBaseName(), m_item->iconName());
    QCOMPARE(m_item->iconThemePath(), m_icons->path());
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(first).constData(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    // Every pixel as given, the translucent corner too, read back by an ordinary PNG reader.
    const QImage written(first);
    QCOMPARE(written.size(), QSize(64, 64));
    // The PNG reader may choose another pixel format, so the image is converted before it is
    // compared with the 64 pixel original.
    QCOMPARE(written.convertToFormat(QImage::Format_ARGB32), pictures(qRgba(200, 40, 40, 255)).last());

    m_item->setIcon(pictures(qRgba(200, 40, 40, 255)));
    // An unchanged picture keeps its file and name, so hosts have nothing to load again.
    QCOMPARE(m_item->iconFile(), first);
    m_item->setIcon(pictures(qRgba(40, 200, 40, 255)));
    const QString second = m_item->iconFile();
    QVERIFY(second != first);
    QVERIFY(!QFileInfo::exists(first));
    // Any pixel away from the corner shows the fill.
    QCOMPARE(QImage(second).pixel(5, 5), qRgba(40, 200, 40, 255));
    // Back to the first look: still a new name, since a host keeps what it loaded under a name.
    m_item->setIcon(pictures(qRgba(200, 40, 40, 255)));
    QVERIFY(m_item->iconFile() != first && m_item->iconFile() != second);
    // Hidden files are counted too, so a temporary file left over from writing would show here.
    QCOMPARE(QDir(m_icons->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    const QString last = m_item->iconFile();
    m_item.reset();
    QVERIFY(!QFileInfo::exists(last));
}

void TestStatusNotifierDBus::staleIconsOfEndedRuns()
{
    // A child that has ended names a process that is gone; this process is alive.
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"));
    QVERIFY(ended.waitForStarted(5000));
    // Read before waitForFinished(), after which processId() returns 0.
    const qint64 endedPid = ended.processId();
    QVERIFY(ended.waitForFinished(5000));
    // The process id sits in the middle of the name: a child with id 4321 gives
    // wendraloft-4321-3.png.
    const QString gone = m_icons->filePath(QStringLiteral("wendraloft-%1-3.png").arg(endedPid));
    const QString alive = m_icons->filePath(QStringLiteral("wendraloft-%1-3.png").arg(QCoreApplication::applicationPid()));
    // A PNG that does not follow the naming pattern is not the item's to delete.
    const QString other = m_icons->filePath(QStringLiteral("notes.png"));
    for (const QString &path : {gone, alive, other}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_item = makeItem();
    // Checked right after makeItem(), so the clearing has to happen while the item is created or
    // given its icon, without start().
    QVERIFY(!QFileInfo::exists(gone));
    QVERIFY(QFileInfo::exists(alive));
    QVERIFY(QFileInfo::exists(other));
}

void TestStatusNotifierDBus::clicks_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<bool>("activatable");
    // Whether activated() is expected, exactly once; otherwise it must not be emitted at all.
    QTest::addColumn<bool>("opens");
    // The expected D-Bus error name; empty means an ordinary reply.
    QTest::addColumn<QString>("error");
    const QString unknown = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
    QTest::newRow("left click") << "Activate" << QVariantList{120, 13} << true << true << QString();
    QTest::newRow("context click") << "ContextMenu" << QVariantList{120, 13} << true << true << QString();
    QTest::newRow("middle click") << "SecondaryActivate" << QVariantList{120, 13} << true << false << QString();
    // The timestamp is an explicit uint because the variant's type decides the D-Bus signature,
    // and a plain 12345 would be sent as a signed int.
    QTest::newRow("Ayatana's middle click: a timestamp, no point")
        << "XAyatanaSecondaryActivate" << QVariantList{QVariant::fromValue(uint(12345))} << true << false << QString();
    QTest::newRow("wheel") << "Scroll" << QVariantList{120, QStringLiteral("vertical")} << true << false << QString();
    // Where our menu cannot be placed: refused, so that a host falls back to the exported menu.
    QTest::newRow("left click, exported menu only") << "Activate" << QVariantList{120, 13} << false << false << unknown;
    QTest::newRow("context click, exported menu only")
        << "ContextMenu" << QVariantList{120, 13} << false << false << unknown;
    // Unlike the two rows above, this is answered normally even when the item is not activatable;
    // it just opens nothing.
    QTest::newRow("middle click, exported menu only")
        << "SecondaryActivate" << QVariantList{120, 13} << false << false << QString();
}

void TestStatusNotifierDBus::clicks()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(bool, activatable);
    QFETCH(bool, opens);
    QFETCH(QString, error);
    m_item = makeItem();
    m_item->setActivatable(activatable);
    QVERIFY(m_item->start());
    QSignalSpy activated(m_item.get(), &StatusNotifierItem::activated);
    QDBusMessage call = QDBusMessage::createMethodCall(m_item->serviceName(), StatusNotifierItem::itemPath,
                                                       StatusNotifierItem::itemInterface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = ask(call);
    if (error.isEmpty()) {
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    } else {
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), error);
    }
    // Checked without a wait: the item must have emitted the signal by the time its reply has been
    // received.
    QCOMPARE(activated.size(), opens ? 1 : 0);
    if (opens)
        QCOMPARE(activated.first().first().toPoint(), QPoint(120, 13));
}

void TestStatusNotifierDBus::registersAgainWhenTheWatcherRestarts()
{
    QVERIFY(startWatcher());
    m_item = makeItem();
    QVERIFY(m_item->start());
    QTRY_VERIFY(m_item->isRegistered());
    // Waiting for the host's list makes sure the first registration is complete before the watcher
    // is taken away.
    QTRY_COMPARE(hostView().size(), 1);

    stopWatcher();
    // stopWatcher() waits for what m_probe sees of the bus; the item learns of the loss through
    // its own connection, possibly later.
    QTRY_VERIFY(!m_item->watcherPresent());
    QVERIFY(!m_item->isRegistered());
    QVERIFY(m_item->answered());

    // The same item object stays in place and start() is not called again, so the new registration
    // has to come from the item noticing the watcher.
    QVERIFY(startWatcher());
    QTRY_VERIFY(m_item->isRegistered() && m_item->hostRegistered());
    QTRY_COMPARE(hostView().size(), 1);
    QCOMPARE(hostView().first().address, m_item->serviceName());
    // The new service process has no memory of the old one, so the label shows that it read the
    // properties afresh.
    QCOMPARE(hostView().first().label, QString("2 need you"));
}

// With no watcher on the bus the item waits, exported, and registers once one starts.
void TestStatusNotifierDBus::waitsForAWatcher()
{
    m_item = makeItem();
    // Attached before start(), so that no early change is missed.
    QSignalSpy changes(m_item.get(), &StatusNotifierItem::stateChanged);
    QVERIFY(m_item->start());
    QVERIFY(m_item->isExported());
    QVERIFY(!m_item->watcherPresent());
    // True with no watcher present as well, so it does not imply registration; isRegistered() on
    // the next line is the separate question.
    QVERIFY(m_item->answered());
    QVERIFY(!m_item->isRegistered());

    QVERIFY(startWatcher());
    QTRY_VERIFY(m_item->isRegistered() && m_item->hostRegistered());
    // A lower bound, since the number of steps between waiting and registered may vary.
    QVERIFY(changes.size() >= 2);
    QTRY_COMPARE(hostView().size(), 1);
}

WENDRALOFT_TEST_MAIN(TestStatusNotifierDBus)
#include "tst_status_notifier_dbus.moc"
