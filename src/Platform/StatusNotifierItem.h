// Our item in panels that speak the StatusNotifierItem protocol: an object of our own on the session
// bus, registered with the panel's watcher and registered again whenever the watcher changes owner.
// It carries the square pictures at every size (and as a PNG file for hosts that load icons by
// name), a plain-text tooltip, the panel label, and turns a click into `activated` with the point
// the host gives.
#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>

class QDBusMessage;
class QDBusPendingCallWatcher;

// One picture as the protocol sends it: width, height, ARGB32 pixels in network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
    static SniPixmap of(const QImage &image);
    bool operator==(const SniPixmap &) const = default;
};
using SniPixmaps = QList<SniPixmap>;

// The tooltip: an icon name and pictures (we send none), a title and a description: plain texts
// with "&", "<", ">" and '"' written as entities, which is how they show as they are on hosts that
// read markup.
struct SniToolTip {
    QString iconName;
    SniPixmaps pixmaps;
    QString title;
    QString description;
    bool operator==(const SniToolTip &) const = default;
};

QDBusArgument &operator<<(QDBusArgument &argument, const SniPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &argument, SniPixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &argument, const SniToolTip &toolTip);
const QDBusArgument &operator>>(const QDBusArgument &argument, SniToolTip &toolTip);

Q_DECLARE_METATYPE(SniPixmap)
Q_DECLARE_METATYPE(SniToolTip)

class StatusNotifierItem : public QObject {
    Q_OBJECT
public:
    static const QString watcherService;
    static const QString watcherPath;
    static const QString watcherInterface;
    static const QString itemInterface;
    static const QString itemPath;
    // Until a menu is exported: the path that hosts read as "no menu".
    static const QString noMenuPath;

    // `iconFolder`: where the named PNG goes; empty gives the default under $XDG_RUNTIME_DIR,
    // and no usable folder gives no icon name (hosts then read the pictures).
    explicit StatusNotifierItem(const QDBusConnection &connection = QDBusConnection::sessionBus(),
                                const QString &iconFolder = QString(), QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // Puts the object and its name on the bus and registers with the watcher when one runs; after
    // that, with every new owner of the watcher's name.
    bool start();
    bool isExported() const { return m_exported; }
    QDBusConnection connection() const { return m_bus; }
    QString serviceName() const { return m_serviceName; }
    // Whether a watcher exists, and whether it took our registration and has a host that draws it.
    bool watcherPresent() const { return m_watcherPresent; }
    bool isRegistered() const { return m_registered; }
    bool hostRegistered() const { return m_hostRegistered; }
    // False while the watcher has not yet answered our registration and the question for a host.
    bool answered() const { return !m_watcherPresent || m_answered; }

    // Square pictures, one per size; each becomes an IconPixmap entry, the largest the named file.
    void setIcon(const QList<QImage> &images);
    void setToolTip(const QString &title, const QString &description);
    // The text a panel shows beside the icon; empty for none.
    void setLabel(const QString &label);
    void setMenuObjectPath(const QDBusObjectPath &path);

    // What the properties read.
    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("WendraloftMenu"); }
    QString title() const { return QStringLiteral("Wendraloft"); }
    QString status() const { return QStringLiteral("Active"); }
    SniPixmaps iconPixmaps() const { return m_pixmaps; }
    QString iconName() const { return m_iconName; }
    QString iconThemePath() const { return m_iconName.isEmpty() ? QString() : m_iconFolder; }
    SniToolTip toolTip() const { return m_toolTip; }
    QString label() const { return m_label; }
    QDBusObjectPath menuObjectPath() const { return m_menu; }
    // The file behind `iconName`, for tests.
    QString iconFile() const { return m_iconFile; }

    // The host's clicks: a left click and a context click both open our menu at the point. Not
    // activatable, both are refused as unknown methods: hosts that fall back to the exported menu
    // on such an answer then open that instead of nothing.
    void setActivatable(bool activatable) { m_activatable = activatable; }
    bool activatable() const { return m_activatable; }
    void activate(int x, int y);

signals:
    void activated(const QPoint &point);
    // The watcher came or went, took our registration, or a host registered with it.
    void stateChanged();

private slots:
    void hostAppeared();
    void askForHostAgain();

private:
    void watcherOwnerChanged(const QString &owner);
    void callWatcher(const QDBusMessage &call, const std::function<void(const QDBusPendingCallWatcher &)> &answered);
    void registerWithWatcher();
    void askForHost();
    void setHostRegistered(bool registered);
    void writeIconFile(const QImage &image);
    void removeIconFile();

    QDBusConnection m_bus;
    QString m_serviceName;
    QString m_iconFolder;
    class StatusNotifierItemAdaptor *m_adaptor = nullptr;
    bool m_exported = false;
    bool m_watcherPresent = false;
    bool m_registered = false;
    bool m_hostRegistered = false;
    bool m_answered = false;
    bool m_activatable = true;
    quint64 m_generation = 0; // bumped with each owner of the watcher's name

    SniPixmaps m_pixmaps;
    QString m_iconName;
    QString m_iconFile;
    quint64 m_iconSerial = 0;
    SniToolTip m_toolTip;
    QString m_label;
    QDBusObjectPath m_menu;
};
