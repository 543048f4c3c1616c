/*
 * Gives test executables a private scratch directory, file and process helpers, and scoped changes
 * to what the process may do. prepareProcess has to run first, because it sets the environment
 * variables that Qt reads while the application object is built; prepareApplication then points
 * QSettings at the same directory. Questions about processes are answered from /proc through
 * statFields. The scoped classes save the present state in their constructors and put it back in
 * their destructors, so overlapping scopes of one kind must end in reverse order.
 */
#include "TestSupport.h"

#include "Support/Language.h"
#include "Support/TestHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace TestSupport {

namespace {
// Created on the first call and shared by all callers. The directory is removed when statics are
// destroyed at a normal exit; qFatal aborts, so after a fatal error it stays on disk.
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
    // A platform already set in the environment wins, so the tests can be run on a real display
    // without a rebuild.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("en")});
}

void prepareApplication()
{
    // QSettings keeps a path for each format, so both are redirected. Objects created before this
    // call keep their old location.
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
    // A newly written file has no execute bit. This replaces the whole mode, leaving 0700.
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return tool;
}

QStringList fakeHelperCalls(const QString &helperRoot)
{
    // A log that cannot be opened, for instance because the tool has not run yet, counts as no
    // calls.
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
    // For "42 (a) b) S 1 40 ..." the cut falls after "b)", so the list begins S, 1, 40: index 0 is
    // the state and index 2 the process group.
    return stat.mid(stat.lastIndexOf(')') + 1).simplified().split(' ');
}
} // namespace

QList<pid_t> liveProcessesInGroup(pid_t group)
{
    QList<pid_t> members;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        // /proc also holds entries such as "self" and "sys"; only a name that is wholly a number
        // is a pid.
        if (!number)
            continue;
        const QList<QByteArray> fields = statFields(pid);
        // A process can end between the listing and this read, so the size is checked before the
        // fields are used.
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
    // A condition that already holds returns without running the event loop at all.
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(10);
    // With the loop as its context, a timer still pending after an early finish dies with the
    // loop.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Asked once more, so a condition that came true just as the time ran out still counts. `done`
    // is therefore called repeatedly and must bear that.
    return done();
}

void deepChain(const QString &root, int levels)
{
    // Each step works relative to the descriptor of the current folder, so the path passed stays
    // one name long. `root` must exist; with 2 levels the file is root/d/d/bottom, with 0 it lies
    // in `root` itself.
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        ::mkdirat(fd, "d", 0755);
        // Opening decides whether the level succeeded: a "d" that already exists is simply
        // entered, while a failure gives -1, ends the loop and reaches the qFatal below.
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    const int file = fd >= 0 ? ::openat(fd, "bottom", O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
    if (file < 0)
        qFatal("cannot make a chain of %d folders below %s", levels, qPrintable(root));
    ::close(file);
    ::close(fd);
}

DescriptorLimit::DescriptorLimit(rlim_t soft)
{
    ::getrlimit(RLIMIT_NOFILE, &m_previous);
    // The hard limit is carried over unchanged, since an ordinary user who lowers it cannot raise
    // it again and the destructor could not restore the old soft limit.
    rlimit lowered = m_previous;
    // A soft limit may not exceed the hard one: asking for 10,000 under a hard limit of 4,096 sets
    // 4,096.
    lowered.rlim_cur = std::min(soft, m_previous.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
}

DescriptorLimit::~DescriptorLimit()
{
    ::setrlimit(RLIMIT_NOFILE, &m_previous);
}

namespace {
// The thread's own capability sets (pid 0 names the calling thread).
bool capabilities(__user_cap_data_struct (&data)[2], bool set)
{
    // Version 3 passes 64 capability bits as two 32-bit halves, hence the array of two.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}
} // namespace

WithoutFileOverride::WithoutFileOverride()
{
    __user_cap_data_struct data[2] = {};
    // m_saved stays false here, so the destructor will not write back sets that were never read.
    if (!capabilities(data, false))
        return;
    for (int i = 0; i < 2; ++i) {
        m_effective[i] = data[i].effective;
        m_permitted[i] = data[i].permitted;
        m_inheritable[i] = data[i].inheritable;
    }
    m_saved = true;
    // Both capabilities have numbers below 32, so they sit in the first half. Only the effective
    // set loses them; they stay in the permitted set, without which the destructor could not raise
    // them again.
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    capabilities(data, true);
}

// Capabilities belong to a thread, so the object must be destroyed on the thread that created it.
WithoutFileOverride::~WithoutFileOverride()
{
    if (!m_saved)
        return;
    __user_cap_data_struct data[2] = {};
    for (int i = 0; i < 2; ++i)
        data[i] = {m_effective[i], m_permitted[i], m_inheritable[i]};
    capabilities(data, true);
}

SmallFileSystem::SmallFileSystem(const QString &path, qint64 bytes) : m_path(path)
{
    QDir().mkpath(path);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    m_mounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
}

SmallFileSystem::~SmallFileSystem()
{
    // Without a mount of its own there is nothing to undo. Detaching works even while a file
    // inside is still open, where a plain unmount would fail as busy.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

void SmallFileSystem::fill() const
{
    // Call this only when mounted() is true; otherwise the folder lies on the ordinary file system
    // and the loops would fill that instead.
    const int fd = ::open(QFile::encodeName(m_path + QStringLiteral("/filler")).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const QByteArray block(4096, 'f');
    // A partial write is still progress and leads to another try; the loop ends when a write
    // fails.
    while (fd >= 0 && ::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    // The last pages that a whole block no longer fits in.
    while (fd >= 0 && ::write(fd, block.constData(), 1) > 0) {
    }
    if (fd >= 0)
        ::close(fd);
}

} // namespace TestSupport
