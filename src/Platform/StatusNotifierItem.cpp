/*
 * Puts a tray item on the session bus and keeps two kinds of state: what hosts read through the
 * adaptor's properties, and how far the talk with the watcher has come. A setter compares the new
 * value with the stored one, stores it and emits the matching change signal through the adaptor,
 * so setters also work before `start()`. `start()` exports the object and its name, then
 * `watcherOwnerChanged()` begins a chain of asynchronous calls: register, ask for a host, report
 * by `stateChanged`. A generation number ties each answer to the watcher owner it was asked of.
 * Beside the raw pixels, the largest picture is written as a PNG into a private folder, whose
 * leftovers are cleared at construction.
 */
#include "StatusNotifierItem.h"

#include "Support/AtomicFile.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

const QString StatusNotifierItem::watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString StatusNotifierItem::watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString StatusNotifierItem::watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
// Must stay equal to the name in the adaptor's Q_CLASSINFO, which is the one Qt exports.
const QString StatusNotifierItem::itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
// Registration passes only the service name, so hosts look for the object at this path, which the
// protocol fixes.
const QString StatusNotifierItem::itemPath = QStringLiteral("/StatusNotifierItem");
const QString StatusNotifierItem::noMenuPath = QStringLiteral("/NO_DBUSMENU");

SniPixmap SniPixmap::of(const QImage &image)
{
    // Format_ARGB32 keeps colours unmultiplied by alpha, so a premultiplied source is converted
    // back here. A null image gives 0 by 0 and no bytes.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    SniPixmap pixmap{argb.width(), argb.height(), QByteArray()};
    // Four bytes a pixel with no row padding: 22 by 22 gives 1936 bytes.
    pixmap.bytes.resize(qsizetype(argb.width()) * argb.height() * 4);
    auto *out = reinterpret_cast<uchar *>(pixmap.bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(argb.constScanLine(y));
        // Written big-endian, a pixel goes out as A, R, G, B on any machine: 0x80FF0000 becomes 80
        // FF 00 00.
        for (int x = 0; x < argb.width(); ++x, out += 4)
            qToBigEndian(line[x], out);
    }
    return pixmap;
}

// The wire type is (iiay). The reading operator must take the fields in the same order, or the
// signature no longer matches.
QDBusArgument &operator<<(QDBusArgument &argument, const SniPixmap &pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SniPixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

// The wire type is (sa(iiay)ss); the nested pictures go through the operator for SniPixmap.
QDBusArgument &operator<<(QDBusArgument &argument, const SniToolTip &toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SniToolTip &toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.description;
    argument.endStructure();
    return argument;
}

// The interface as hosts see it; everything it answers comes from the item.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ Category)
    Q_PROPERTY(QString Id READ Id)
    Q_PROPERTY(QString Title READ Title)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(int WindowId READ WindowId)
    Q_PROPERTY(QString IconName READ IconName)
    Q_PROPERTY(QString IconThemePath READ IconThemePath)
    Q_PROPERTY(SniPixmaps IconPixmap READ IconPixmap)
    Q_PROPERTY(QString OverlayIconName READ Empty)
    Q_PROPERTY(SniPixmaps OverlayIconPixmap READ NoPixmaps)
    Q_PROPERTY(QString AttentionIconName READ Empty)
    Q_PROPERTY(SniPixmaps AttentionIconPixmap READ NoPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ Empty)
    Q_PROPERTY(SniToolTip ToolTip READ ToolTip)
    Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ Menu)
    Q_PROPERTY(QString XAyatanaLabel READ XAyatanaLabel)
    Q_PROPERTY(QString XAyatanaLabelGuide READ XAyatanaLabel)

public:
    // The item is the adaptor's parent, which is how ExportAdaptors finds it when the item is
    // registered. It also means the item owns the adaptor, so `m_item` stays valid for calls from
    // the bus.
    explicit StatusNotifierItemAdaptor(StatusNotifierItem *item)
        : QDBusAbstractAdaptor(item)
        , m_item(item)
    {
    }

    QString Category() const { return m_item->category(); }
    QString Id() const { return m_item->id(); }
    QString Title() const { return m_item->title(); }
    QString Status() const { return m_item->status(); }
    int WindowId() const { return 0; }
    QString IconName() const { return m_item->iconName(); }
    QString IconThemePath() const { return m_item->iconThemePath(); }
    SniPixmaps IconPixmap() const { return m_item->iconPixmaps(); }
    QString Empty() const { return QString(); }
    SniPixmaps NoPixmaps() const { return {}; }
    SniToolTip ToolTip() const { return m_item->toolTip(); }
    // False tells hosts to send Activate on a left click rather than go straight to the menu. When
    // our own menu may not open, the error reply from `click()` turns them to the exported one.
    bool ItemIsMenu() const { return false; }
    QDBusObjectPath Menu() const { return m_item->menuObjectPath(); }
    QString XAyatanaLabel() const { return m_item->label(); }

public slots:
    // Qt fills in a trailing QDBusMessage itself, and it is not part of the method's D-Bus
    // signature. It is taken here so that `click()` can answer with an error.
    void Activate(int x, int y, const QDBusMessage &call) { click(x, y, call); }
    void ContextMenu(int x, int y, const QDBusMessage &call) { click(x, y, call); }
    // A middle click and the wheel mean nothing here.
    void SecondaryActivate(int, int) {}
    // Present though empty: the host's call then gets a normal reply and not an unknown-method
    // error.
    void XAyatanaSecondaryActivate(uint) {}
    void Scroll(int, const QString &) {}

signals:
    // An adaptor's signals go out on the bus once the item is exported. The item stores a new
    // value before it emits, so a host that reads the property in response gets the new one.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);
    void NewIconThemePath(const QString &path);
    void NewMenu();
    void XAyatanaNewLabel(const QString &label, const QString &guide);

private:
    void click(int x, int y, const QDBusMessage &call)
    {
        if (m_item->activatable()) {
            m_item->activate(x, y);
            return;
        }
        // Tells Qt not to send its usual empty reply when the slot returns; the error sent next is
        // then the call's one answer.
        call.setDelayedReply(true);
        m_item->connection().send(
            call.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("This item opens only its exported menu")));
    }

    StatusNotifierItem *m_item;
};

namespace {

// An unset or relative XDG_RUNTIME_DIR gives an empty string, which `usableFolder()` turns down,
// so the item then runs without a named icon.
QString defaultIconFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime))
        return QString();
    return QDir(runtime).filePath(QStringLiteral("wendraloft-menu"));
}

// Our own folder: made if missing, and used only when it is a real directory of this user.
bool usableFolder(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    try {
        AtomicFile::createDirectories(folder, 0700);
    } catch (...) {
        return false;
    }
    // lstat looks at the entry itself, so a symbolic link fails the directory test even when it
    // points to a directory.
    struct stat info {};
    return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::getuid();
}

// Pictures left by an earlier run of ours that ended without removing its own.
void removeStaleIcons(const QString &folder)
{
    // The first number is the process that wrote the file, the second its picture count:
    // "wendraloft-1234-3.png" is the third picture of process 1234. The glob below is looser, so
    // each name is matched again.
    static const QRegularExpression name(QStringLiteral("^wendraloft-(\\d+)-\\d+\\.png$"));
    const QStringList files = QDir(folder).entryList({QStringLiteral("wendraloft-*.png")}, QDir::Files);
    for (const QString &file : files) {
        const QRegularExpressionMatch match = name.match(file);
        if (!match.hasMatch())
            continue;
        const pid_t pid = pid_t(match.captured(1).toLongLong());
        // Signal 0 sends nothing and only tests whether the process exists. Only ESRCH proves it
        // gone; EPERM means it runs under another user, and the file stays.
        if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            QFile::remove(QDir(folder).filePath(file));
    }
}

// Shared by all items of the process, so that each one gets its own service name.
std::atomic<int> itemsMade{0};

// The picture as a PNG: 8-bit RGBA, unfiltered rows, no interlace. Qt's own writer loads every
// image plugin installed before it writes, to ask whether one of them wants PNG; at start that
// costs more than the whole picture.
QByteArray pngOf(const QImage &image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull())
        return {};
    const qsizetype rowBytes = qsizetype(rgba.width()) * 4;
    QByteArray rows;
    // Each row takes one byte more than its pixels, for the filter type: 22 by 22 needs (88 + 1) *
    // 22 = 1958 bytes.
    rows.reserve((rowBytes + 1) * rgba.height());
    for (int y = 0; y < rgba.height(); ++y) {
        // PNG wants a filter type before each row; 0 means the row is stored unfiltered.
        rows.append('\0');
        rows.append(reinterpret_cast<const char *>(rgba.constScanLine(y)), rowBytes);
    }
    // The bound is the worst case, so the buffer is large enough; compress2 then overwrites the
    // variable with the real size, to which the buffer is cut.
    uLongf packedSize = ::compressBound(uLong(rows.size()));
    QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
    if (::compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
                    reinterpret_cast<const Bytef *>(rows.constData()), uLong(rows.size()), Z_BEST_SPEED)
        != Z_OK)
        return {};
    packed.truncate(qsizetype(packedSize));

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const auto number = [&png](quint32 value) {
        char bytes[4];
        qToBigEndian(value, bytes);
        png.append(bytes, 4);
    };
    // A chunk is the data length, a four-letter type, the data and a CRC. The CRC covers type and
    // data but not the length, so `start` is taken after the length is written.
    const auto chunk = [&](const char *type, const QByteArray &data) {
        number(quint32(data.size()));
        const qsizetype start = png.size();
        png.append(type, 4);
        png.append(data);
        number(quint32(::crc32(0, reinterpret_cast<const Bytef *>(png.constData() + start), uInt(png.size() - start))));
    };
    // Width fills bytes 0 to 3 and height bytes 4 to 7. The last three bytes stay 0: deflate, the
    // standard filter set and no interlace.
    QByteArray header(13, '\0');
    qToBigEndian(quint32(rgba.width()), header.data());
    qToBigEndian(quint32(rgba.height()), header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = 6; // red, green, blue and alpha
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", QByteArray());
    return png;
}

} // namespace

StatusNotifierItem::StatusNotifierItem(const QDBusConnection &connection, const QString &iconFolder, QObject *parent)
    : QObject(parent)
    , m_bus(connection)
    , m_iconFolder(iconFolder.isEmpty() ? defaultIconFolder() : iconFolder)
    , m_menu(noMenuPath)
{
    // Qt needs these registrations before it can marshal the adaptor's properties of these types.
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
    // Process 4321 gives its first item the suffix "-4321-1" and its second "-4321-2".
    m_serviceName = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++itemsMade);
    m_adaptor = new StatusNotifierItemAdaptor(this);
    // An unusable folder is cleared, and the empty path is what later makes `writeIconFile()` do
    // nothing.
    if (usableFolder(m_iconFolder))
        removeStaleIcons(m_iconFolder);
    else
        m_iconFolder.clear();
}

StatusNotifierItem::~StatusNotifierItem()
{
    // `m_exported` is set only when both object and name are registered, so there is no half-done
    // export to undo. The icon file goes in either case, as it can be written without `start()`.
    if (m_exported) {
        m_bus.unregisterObject(itemPath);
        m_bus.unregisterService(m_serviceName);
    }
    removeIconFile();
}

bool StatusNotifierItem::start()
{
    if (m_exported)
        return true;
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    // The object comes before the name, so whoever sees the name appear finds the object already
    // there. If the name is refused, the object is taken back.
    if (!m_bus.registerObject(itemPath, this, QDBusConnection::ExportAdaptors))
        return false;
    if (!m_bus.registerService(m_serviceName)) {
        m_bus.unregisterObject(itemPath);
        return false;
    }
    m_exported = true;

    // The subscriptions come before the question for the current owner, so a watcher that starts
    // in between is not missed. If that makes `watcherOwnerChanged()` run twice, the second run
    // voids the first one's answers.
    auto *watcher = new QDBusServiceWatcher(watcherService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) { watcherOwnerChanged(owner); });
    // Subscribed by name: the bus then delivers them from whoever owns the watcher's name now.
    m_bus.connect(watcherService, watcherPath, watcherInterface, QStringLiteral("StatusNotifierHostRegistered"), this,
                  SLOT(hostAppeared()));
    m_bus.connect(watcherService, watcherPath, watcherInterface, QStringLiteral("StatusNotifierHostUnregistered"), this,
                  SLOT(askForHostAgain()));

    const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(watcherService);
    // A name without an owner comes back as an error and is passed on as empty. `start()` still
    // succeeds: the item is exported and waits for a watcher.
    watcherOwnerChanged(owner.isValid() ? owner.value() : QString());
    return true;
}

// Also runs when one owner directly replaces another, so all that the old watcher said is reset.
// `stateChanged` goes out while the registration is pending; `answered()` is false then, which
// lets StatusItem hold back its verdict about a missing tray.
void StatusNotifierItem::watcherOwnerChanged(const QString &owner)
{
    ++m_generation;
    m_watcherPresent = !owner.isEmpty();
    m_registered = false;
    m_hostRegistered = false;
    m_answered = false;
    if (m_watcherPresent)
        registerWithWatcher();
    emit stateChanged();
}

void StatusNotifierItem::callWatcher(const QDBusMessage &call,
                                     const std::function<void(const QDBusPendingCallWatcher &)> &answered)
{
    // An answer from a watcher that has since gone is dropped: the new one is asked anew.
    const quint64 generation = m_generation;
    // The pending call is a child of the item, so no answer arrives after the item is destroyed.
    // It is deleted in the handler whether its answer counts or not: one asked at generation 3 is
    // dropped once the count is 4.
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, generation, answered](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (generation == m_generation)
            answered(*w);
    });
}

void StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, watcherPath, watcherInterface,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    callWatcher(call, [this](const QDBusPendingCallWatcher &reply) {
        m_registered = !reply.isError();
        // Success is not reported yet, because without a host nobody draws the item. Only a
        // refusal ends the chain here, with `m_answered` set so that listeners can judge.
        if (m_registered) {
            askForHost();
            return;
        }
        m_answered = true;
        emit stateChanged();
    });
}

void StatusNotifierItem::askForHost()
{
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << watcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    callWatcher(call, [this](const QDBusPendingCallWatcher &w) {
        const QDBusPendingReply<QDBusVariant> reply = w;
        // A watcher that cannot say is taken to have a host: it is the panel's own, as a rule.
        setHostRegistered(reply.isError() || reply.value().variant().toBool());
    });
}

void StatusNotifierItem::setHostRegistered(bool registered)
{
    m_hostRegistered = registered;
    m_answered = true;
    emit stateChanged();
}

// Ignored before the registration is confirmed, since that answer asks for a host anyway.
void StatusNotifierItem::hostAppeared()
{
    if (m_registered)
        setHostRegistered(true);
}

// One host leaving does not mean none is left, so the watcher is asked again instead of assuming
// false.
void StatusNotifierItem::askForHostAgain()
{
    if (m_registered)
        askForHost();
}

void StatusNotifierItem::setIcon(const QList<QImage> &images)
{
    SniPixmaps pixmaps;
    const QImage *largest = nullptr;
    for (const QImage &image : images) {
        pixmaps.append(SniPixmap::of(image));
        // The strict comparison keeps the first of equally wide pictures.
        if (!largest || image.width() > largest->width())
            largest = &image;
    }
    // Compared after conversion, so equal pixels in another image format count as no change, and
    // neither a file nor a signal follows.
    if (pixmaps == m_pixmaps)
        return;
    m_pixmaps = pixmaps;
    const QString previous = m_iconFile;
    if (largest)
        writeIconFile(*largest);
    emit m_adaptor->NewIcon();
    // The old file goes only after hosts have been told of the new picture. When no new file was
    // written, `m_iconFile` is still the old path and the file stays, because `iconName()` still
    // names it.
    if (!previous.isEmpty() && previous != m_iconFile)
        QFile::remove(previous);
}

void StatusNotifierItem::writeIconFile(const QImage &image)
{
    if (m_iconFolder.isEmpty())
        return;
    const QByteArray png = pngOf(image);
    if (png.isEmpty())
        return;
    // A new name for every picture: hosts keep an icon they loaded under its name.
    const QString name = QStringLiteral("wendraloft-%1-%2").arg(::getpid()).arg(++m_iconSerial);
    const QString path = QDir(m_iconFolder).filePath(name + QStringLiteral(".png"));
    try {
        AtomicFile::Options options;
        options.mode = 0600;
        // The file serves only this run, and a later run removes it as stale, so it need not be
        // forced to disk.
        options.sync = false;
        AtomicFile::write(path, png, options);
    } catch (...) {
        // Hosts that read the pictures still have them; those that want a name keep the last one.
        return;
    }
    // True only for the first file written, as the name is not cleared afterwards.
    // `iconThemePath()` is empty until then, so hosts must hear of the folder once, and they do so
    // before NewIcon.
    const bool newFolder = m_iconName.isEmpty();
    m_iconName = name;
    m_iconFile = path;
    if (newFolder)
        emit m_adaptor->NewIconThemePath(m_iconFolder);
}

void StatusNotifierItem::removeIconFile()
{
    if (!m_iconFile.isEmpty())
        QFile::remove(m_iconFile);
    m_iconFile.clear();
}

void StatusNotifierItem::setToolTip(const QString &title, const QString &description)
{
    // Hosts read both lines as markup (the protocol allows it in the description, and GTK panels
    // parse the title too): escaped, the texts show as they are, and a stray "&" or "<" in the
    // helper's words neither breaks the tooltip nor styles it.
    const SniToolTip toolTip{QString(), {}, title.toHtmlEscaped(), description.toHtmlEscaped()};
    if (toolTip == m_toolTip)
        return;
    m_toolTip = toolTip;
    emit m_adaptor->NewToolTip();
}

void StatusNotifierItem::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    // The guide is the text a panel may use to reserve width; sending the label itself asks for
    // just the width it needs now.
    emit m_adaptor->XAyatanaNewLabel(m_label, m_label);
}

void StatusNotifierItem::setMenuObjectPath(const QDBusObjectPath &path)
{
    // The stored path starts as `noMenuPath`, so setting that one first sends no signal.
    if (path == m_menu)
        return;
    m_menu = path;
    emit m_adaptor->NewMenu();
}

// Activate and ContextMenu both end here, with the host's coordinates passed on unchanged.
void StatusNotifierItem::activate(int x, int y) { emit activated(QPoint(x, y)); }

#include "StatusNotifierItem.moc"
