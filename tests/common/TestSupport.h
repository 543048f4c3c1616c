// Shared start-up for test executables: marks the test host, keeps settings and XDG folders in a
// temporary directory so no test touches the user's real files, and fixes the language to English.
#pragma once

#include <QApplication>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace TestSupport {

// Called before the application object exists.
void prepareProcess();
// Called once the application object exists.
void prepareApplication();
// A scratch directory for the whole run of this executable.
QString scratchRoot();
// Reads a file from tests/fixtures.
QByteArray fixture(const QString &name);
// Writes bytes to a path, creating parent folders; fails the test on error.
void writeFile(const QString &path, const QByteArray &bytes);
// A file's bytes, or "<unreadable>" so that a comparison shows why it failed.
QByteArray contentsOf(const QString &path);

// Copies the fake helper tool (tests/fixtures/bin/wendraloft) to <helperRoot>/bin/wendraloft, executable;
// the files that steer it go beside it. Returns its path.
QString installFakeHelper(const QString &helperRoot);
// The fake tool's calls so far, one per line, arguments separated by "|".
QStringList fakeHelperCalls(const QString &helperRoot);

// The processes of a process group that still run (zombies, which only wait to be reaped, left out).
QList<pid_t> liveProcessesInGroup(pid_t group);
// Whether the process exists and is no zombie.
bool processRuns(pid_t pid);

// Runs an event loop until `done` holds (checked every 10 ms) or the time is up; whether it held.
// Unlike QTest's waits, the loop does not sleep between its turns, so a notifier is served as soon
// as its descriptor is ready, as in the application.
bool waitInLoop(const std::function<bool()> &done, int timeoutMs);

// Sets the file-creation mask for one test and puts the old one back.
struct UmaskScope {
    explicit UmaskScope(mode_t mask) : previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous); }
    mode_t previous;
};

// A chain of `levels` folders "d/d/d/..." below `root` with a file at the bottom, made one level at a
// time (the whole path would pass what one call may name); fails the test on error.
void deepChain(const QString &root, int levels);

// The soft limit on open descriptors for one scope (1,024 is the usual default).
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft);
    ~DescriptorLimit();
    DescriptorLimit(const DescriptorLimit &) = delete;
    DescriptorLimit &operator=(const DescriptorLimit &) = delete;

private:
    rlimit m_previous {};
};

// The calling thread without the capabilities that let root read, write and search any file, for
// one scope: folder modes then bind it as they bind an ordinary user. Nothing changes for a user
// without them.
class WithoutFileOverride {
public:
    WithoutFileOverride();
    ~WithoutFileOverride();
    WithoutFileOverride(const WithoutFileOverride &) = delete;
    WithoutFileOverride &operator=(const WithoutFileOverride &) = delete;

private:
    quint32 m_effective[2] = {0, 0};
    quint32 m_permitted[2] = {0, 0};
    quint32 m_inheritable[2] = {0, 0};
    bool m_saved = false;
};

// A tmpfs of a given size mounted at a folder for one test, unmounted when it goes; where mounting
// is not allowed (not root) `mounted()` is false and the test skips.
class SmallFileSystem {
public:
    SmallFileSystem(const QString &path, qint64 bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;
    bool mounted() const { return m_mounted; }
    // Fills it up with one file, so that no further byte fits (an empty file still does).
    void fill() const;

private:
    QString m_path;
    bool m_mounted = false;
};

} // namespace TestSupport

#define WENDRALOFT_TEST_MAIN(TestObject)                                                       \
    int main(int argc, char **argv)                                                            \
    {                                                                                          \
        TestSupport::prepareProcess();                                                         \
        QApplication app(argc, argv);                                                          \
        TestSupport::prepareApplication();                                                     \
        TestObject tc;                                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                                             \
        return QTest::qExec(&tc, argc, argv);                                                  \
    }
