#include "TestSupport.h"

#include "Support/Language.h"
#include "Support/TestHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>
#include <cstdlib>

namespace TestSupport {

namespace {
QTemporaryDir &scratch()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/wendraloft-test-XXXXXX"));
    return dir;
}
} // namespace

void prepareProcess()
{
    TestHost::markAsTestHost();
    const QString root = scratch().path();
    QDir().mkpath(root + QStringLiteral("/config"));
    QDir().mkpath(root + QStringLiteral("/data"));
    QDir().mkpath(root + QStringLiteral("/cache"));
    QDir().mkpath(root + QStringLiteral("/home"));
    // Anything that still reads the environment lands in the scratch folder, never the real home.
    setenv("HOME", (root + QStringLiteral("/home")).toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toLocal8Bit().constData(), 1);
    setenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toLocal8Bit().constData(), 1);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("en")});
}

void prepareApplication()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch().path() + QStringLiteral("/config"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch().path() + QStringLiteral("/config"));
    QCoreApplication::setOrganizationName(QStringLiteral("WendraloftTest"));
    QCoreApplication::setApplicationName(QStringLiteral("WendraloftMenuTest"));
}

QString scratchRoot() { return scratch().path(); }

QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(WENDRALOFT_FIXTURES) + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QString installFakeHelper(const QString &helperRoot)
{
    const QString tool = helperRoot + QStringLiteral("/bin/wendraloft");
    writeFile(tool, fixture(QStringLiteral("bin/wendraloft")));
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return tool;
}

QStringList fakeHelperCalls(const QString &helperRoot)
{
    QFile file(helperRoot + QStringLiteral("/bin/calls.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

namespace {
// The fields of /proc/<pid>/stat after the name: state, ppid, pgrp, ...; empty when it is gone.
QList<QByteArray> statFields(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The name may hold blanks and parentheses: it is read past its last parenthesis.
    const QByteArray stat = file.read(4096);
    return stat.mid(stat.lastIndexOf(')') + 1).simplified().split(' ');
}
} // namespace

QList<pid_t> liveProcessesInGroup(pid_t group)
{
    QList<pid_t> members;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() >= 3 && fields.at(0) != "Z" && fields.at(2).toInt() == group)
            members.append(pid);
    }
    return members;
}

bool processRuns(pid_t pid)
{
    const QList<QByteArray> fields = statFields(pid);
    return !fields.isEmpty() && fields.at(0) != "Z";
}

bool waitInLoop(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(10);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

} // namespace TestSupport
