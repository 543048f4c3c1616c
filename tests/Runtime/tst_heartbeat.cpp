// The heartbeat file: its exact bytes, atomic replacement, the directory it creates, and removal
// only while the file still names this process.
#include "TestSupport.h"

#include "Runtime/Heartbeat.h"
#include "Support/RuntimeError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Hidden and system entries are listed too, so a leftover temporary file, whose name starts with a
// dot, shows up in the comparisons. A directory that does not exist gives an empty list.
QStringList entriesOf(const QString &directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

// Follows symbolic links and keeps the permission bits together with the set-id and sticky bits. A
// failed stat gives -1, which no masked mode can equal, so a missing path fails the comparison.
int modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

} // namespace

using TestSupport::contentsOf;
using TestSupport::UmaskScope;

// Each test points a Heartbeat at a path in a temporary directory of its own, so no test sees what
// another left behind and their order does not matter.
class HeartbeatTest : public QObject {
    Q_OBJECT

private slots:
    void exactBytes_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QByteArray>("bytes");

        // The 678 milliseconds are cut off, not rounded: the second stays 09 and does not become
        // 10.
        QTest::newRow("fraction dropped")
            << 4242 << QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 678), Qt::UTC)
            << QByteArray(R"({"pid":4242,"schemaVersion":1,"updatedAt":"2024-05-06T07:08:09Z"})");
        // 01:00 at two hours east of UTC is 23:00 the day before, so the conversion changes the
        // day, the month and the year as well as the hour.
        QTest::newRow("local time written in UTC")
            << 1 << QDateTime(QDate(2024, 1, 1), QTime(1, 0, 0), QTimeZone(2 * 3600))
            << QByteArray(R"({"pid":1,"schemaVersion":1,"updatedAt":"2023-12-31T23:00:00Z"})");
    }

    void exactBytes()
    {
        QFETCH(int, pid);
        QFETCH(QDateTime, now);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const Heartbeat heartbeat(dir.filePath(QStringLiteral("menubar.json")), pid);
        heartbeat.write(now);
        // A comparison of the whole content also fixes the order of the keys, the lack of spaces
        // and the lack of a final newline.
        QCOMPARE(contentsOf(heartbeat.url), bytes);
    }

    void secondWriteReplacesTheFirst()
    {
        // Under this umask a file created with ordinary permissions would come out as 0644, so the
        // 0600 checked below has to come from the write itself.
        const UmaskScope umaskScope(022);
        QTemporaryDir dir;
        const Heartbeat heartbeat(dir.filePath(QStringLiteral("menubar.json")));
        // Without a second argument the heartbeat takes the pid of the running process.
        QCOMPARE(heartbeat.pid, qint32(QCoreApplication::applicationPid()));
        heartbeat.write(QDateTime(QDate(2024, 5, 6), QTime(7, 0, 0), Qt::UTC));
        heartbeat.write(QDateTime(QDate(2024, 5, 6), QTime(7, 0, 30), Qt::UTC));

        // Only the end is compared, since the pid at the front differs from run to run.
        QVERIFY(contentsOf(heartbeat.url).endsWith(R"("updatedAt":"2024-05-06T07:00:30Z"})"));
        // One entry, hidden ones included: the first write's content was replaced under the same
        // name and no temporary file stayed beside it.
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("menubar.json")});
        QCOMPARE(modeOf(heartbeat.url), 0600);
    }

    void missingDirectoryIsCreatedPrivate()
    {
        const UmaskScope umaskScope(022);
        QTemporaryDir dir;
        const Heartbeat heartbeat(dir.filePath(QStringLiteral("runner/deeper/menubar.json")), 7);
        heartbeat.write(QDateTime(QDate(2024, 5, 6), QTime(7, 0, 0), Qt::UTC));
        // Both new levels are checked, because a parent made on the way could otherwise get the
        // wider mode that the umask allows.
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("runner"))), 0700);
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("runner/deeper"))), 0700);
        QVERIFY(QFileInfo::exists(heartbeat.url));
    }

    void failedWriteLeavesNoTrace()
    {
        QTemporaryDir dir;
        const Heartbeat heartbeat(dir.filePath(QStringLiteral("menubar.json")), 7);
        // A directory that is not empty stands where the file should go. A rename of a file onto a
        // directory fails with EISDIR, so the write gets as far as its last step before it fails.
        QVERIFY(QDir().mkpath(heartbeat.url + QStringLiteral("/kept")));
        const QStringList before = entriesOf(dir.path());
        try {
            heartbeat.write(QDateTime::currentDateTimeUtc());
            QFAIL("a heartbeat was written over a directory");
        } catch (const RuntimeError &error) {
            QCOMPARE(error.kind(), RuntimeError::Kind::posix);
            QCOMPARE(error.code(), EISDIR);
        }
        QCOMPARE(entriesOf(dir.path()), before);
        QVERIFY(QFileInfo::exists(heartbeat.url + QStringLiteral("/kept")));
    }

    void removeOwnedFile_data()
    {
        QTest::addColumn<QByteArray>("contents"); // null: no file
        QTest::addColumn<bool>("removed");

        // The unusable date does not matter: ownership is decided by the pid alone.
        QTest::newRow("our pid") << QByteArray(R"({"pid":4242,"schemaVersion":1,"updatedAt":"x"})") << true;
        QTest::newRow("another pid") << QByteArray(R"({"pid":4243,"schemaVersion":1})") << false;
        QTest::newRow("pid as a string") << QByteArray(R"({"pid":"4242"})") << false;
        // Cut to an integer this would be 4242, our own pid, so the value has to be checked for
        // being whole before it is compared.
        QTest::newRow("pid with a fraction") << QByteArray(R"({"pid":4242.5})") << false;
        QTest::newRow("no pid") << QByteArray(R"({"schemaVersion":1})") << false;
        QTest::newRow("not an object") << QByteArray(R"([4242])") << false;
        QTest::newRow("not JSON") << QByteArray("pid 4242") << false;
        // A null array, unlike an empty one, means that no file is written; the call has to accept
        // the missing file without an error.
        QTest::newRow("no file") << QByteArray() << false;
    }

    void removeOwnedFile()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const Heartbeat heartbeat(dir.filePath(QStringLiteral("menubar.json")), 4242);
        if (!contents.isNull())
            TestSupport::writeFile(heartbeat.url, contents);
        heartbeat.removeOwnedFile();
        QCOMPARE(QFileInfo::exists(heartbeat.url), !contents.isNull() && !removed);
        if (!contents.isNull() && !removed)
            QCOMPARE(contentsOf(heartbeat.url), contents);
    }

    // Only our own temporary names, only regular files, only those over a minute old: a younger
    // one may be a write of another instance under way.
    void staleTemporaryFilesGo()
    {
        QTemporaryDir dir;
        const Heartbeat heartbeat(dir.filePath(QStringLiteral("menubar.json")), 4242);
        const QString uuid = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
        const QString stale = QStringLiteral(".menubar-") + uuid + QStringLiteral(".tmp");
        // The UUID has 36 characters and ends in 0; swapping the last one for 1 gives another
        // well-formed name. Only its age protects this file, and it has to stay first in the list,
        // because the ageing below skips the first entry.
        const QStringList kept{QStringLiteral(".menubar-") + uuid.left(35) + QStringLiteral("1.tmp"), // young
                               QStringLiteral(".menubar-not-a-uuid.tmp"),
                               QStringLiteral(".wendraloft-") + uuid + QStringLiteral(".tmp"),
                               QStringLiteral(".menubar-") + uuid.toLower() + QStringLiteral(".tmp"),
                               QStringLiteral("menubar.json")};
        // Name and age both fit for removal, so this entry survives only by being a directory.
        const QString staleDirectory = QStringLiteral(".menubar-") + uuid.left(35) + QStringLiteral("2.tmp");
        for (const QString &name : kept + QStringList{stale})
            TestSupport::writeFile(dir.filePath(name), "x");
        QVERIFY(QDir().mkdir(dir.filePath(staleDirectory)));
        // 61 seconds is just past the limit of a minute. The two values are the access and the
        // modification time.
        const timespec old[2] = {{::time(nullptr) - 61, 0}, {::time(nullptr) - 61, 0}};
        // Everything but the young file is aged, so the other names in the kept list are spared
        // for their form and not for their age.
        for (const QString &name : kept.mid(1) + QStringList{stale, staleDirectory})
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(dir.filePath(name)).constData(), old, 0), 0);
        heartbeat.removeStaleTemporaryFiles();
        QStringList expected = kept + QStringList{staleDirectory};
        QStringList left = entriesOf(dir.path());
        // The expected names are in the order they were written above; sorting both lists by the
        // same rule makes the comparison independent of that and of the directory listing's own
        // order.
        expected.sort();
        left.sort();
        QCOMPARE(left, expected);
    }
};

WENDRALOFT_TEST_MAIN(HeartbeatTest)
#include "tst_heartbeat.moc"
