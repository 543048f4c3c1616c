// D-Bus values as one line of text, read from the wire types themselves (structures in "(…)",
// arrays in "[…]", dictionaries in "{k: v}", variants in "<…>", strings quoted), so a test sees what
// was sent without the sender's own decoding; calls to an object served in this same process; and
// the real menu peers run against it.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QtTest>

namespace DBusText {

QString of(const QVariant &value);

inline QString of(const QDBusArgument &argument)
{
    QStringList parts;
    switch (argument.currentType()) {
    case QDBusArgument::StructureType:
        argument.beginStructure();
        while (!argument.atEnd())
            parts << of(argument);
        argument.endStructure();
        return u'(' + parts.join(QStringLiteral(", ")) + u')';
    case QDBusArgument::ArrayType:
        argument.beginArray();
        while (!argument.atEnd())
            parts << of(argument);
        argument.endArray();
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    case QDBusArgument::MapType:
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            const QString key = of(argument);
            const QString value = of(argument);
            argument.endMapEntry();
            parts << key + QStringLiteral(": ") + value;
        }
        argument.endMap();
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    case QDBusArgument::BasicType:
    case QDBusArgument::VariantType:
        return of(argument.asVariant());
    case QDBusArgument::MapEntryType:
    case QDBusArgument::UnknownType:
        break;
    }
    return QStringLiteral("?");
}

inline QString of(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>() && value.metaType() == QMetaType::fromType<QDBusArgument>())
        return of(value.value<QDBusArgument>());
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return u'<' + of(value.value<QDBusVariant>().variant()) + u'>';
    switch (value.typeId()) {
    case QMetaType::QString:
        return u'"' + value.toString() + u'"';
    case QMetaType::QStringList: {
        QStringList quoted;
        for (const QString &s : value.toStringList())
            quoted << u'"' + s + u'"';
        return u'[' + quoted.join(QStringLiteral(", ")) + u']';
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::UInt:
        return QString::number(value.toUInt()) + u'u';
    default:
        return value.toString();
    }
}

// Every argument of a reply or signal, joined by " ".
inline QString of(const QDBusMessage &message)
{
    if (message.type() == QDBusMessage::ErrorMessage)
        return QStringLiteral("error ") + message.errorName();
    QStringList parts;
    for (const QVariant &argument : message.arguments())
        parts << of(argument);
    return parts.join(u' ');
}

// A second connection to the session bus, as a host in another process would have; lists of ints
// go out as "ai".
inline QDBusConnection hostConnection(const QString &name)
{
    qDBusRegisterMetaType<QList<int>>();
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

// A call from `client` to an object this process serves: asynchronous, with the event loop turning
// until the reply is in (a blocking call would wait for itself).
inline QDBusMessage call(const QDBusConnection &client, const QString &service, const QString &path,
                         const QString &interface, const QString &member, const QVariantList &arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, member);
    message.setArguments(arguments);
    QDBusPendingCall pending = client.asyncCall(message, 5000);
    QDeadlineTimer deadline(6000);
    while (!pending.isFinished() && !deadline.hasExpired())
        QTest::qWait(2);
    return pending.reply();
}

} // namespace DBusText

namespace DBusText {

struct PeerRun {
    int exitCode = -1;
    QString output;
};

// Runs a D-Bus peer program to its end while this process goes on serving its calls; gives up
// after 20 seconds.
inline PeerRun runPeer(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return {-1, QStringLiteral("could not start ") + program};
    QDeadlineTimer deadline(20000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(5);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        return {-1, QStringLiteral("timed out: ") + QString::fromUtf8(process.readAll())};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAll())};
}

// The real hosts' library: libdbusmenu's dumper and its client through Python, as Debian ships them
// (./test.sh installs both). Empty when there, else what is missing.
inline const QString dumper = QStringLiteral("/usr/libexec/dbusmenu-dumper");
inline const QString python = QStringLiteral("/usr/bin/python3");
inline const QString client = QStringLiteral(WENDRALOFT_SOURCE_DIR "/tests/common/dbusmenu_client.py");

inline QString missingPeers()
{
    if (!QFileInfo(dumper).isExecutable())
        return QStringLiteral("dbusmenu-dumper (libdbusmenu-tools) is not installed");
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"),
                         QStringLiteral("import gi; gi.require_version('Dbusmenu', '0.4'); from gi.repository import Dbusmenu")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        return QStringLiteral("libdbusmenu's Python client (python3-gi, gir1.2-dbusmenu-glib-0.4) is not installed");
    return {};
}

} // namespace DBusText
