// The one bounded reader and the helper files read through it: the bound exactly and one past it,
// things that are not regular files (and a FIFO swapped in between), and each helper file padded
// past its bound reading as that file's failed read.
#include "TestSupport.h"

#include "Runtime/Configuration.h"
#include "Runtime/Heartbeat.h"
#include "Runtime/HelperFileLimits.h"
#include "Runtime/HelperModel.h"
#include "Support/RegularFile.h"
#include "Update/AppsUpdater.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Turns a Qt path into the bytes the POSIX calls below need. The array is a temporary, so
// constData() on it is good only until the end of the full expression; keep it inside the call and
// don't store the pointer.
QByteArray local(const QString &path) { return QFile::encodeName(path); }

// Valid JSON followed by spaces up to `size` bytes: only the bound keeps it from decoding.
QByteArray padded(const QByteArray &json, qint64 size) { return json + QByteArray(size - json.size(), ' '); }

} // namespace

// Qt Test runs the private slots one by one, and reader() once for each row of reader_data().
// Slots that write files make their own QTemporaryDir, so nothing carries over from one to the
// next.
class TestBoundedReads : public QObject {
    Q_OBJECT

private slots:
    // Each row is one case for reader(): kind picks what is put at the path, size is its length
    // where it has contents, limit goes to the read, and read says whether bytes must come back. A
    // new kind also needs a branch in reader(), or nothing is created for it.
    void reader_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("read");

        QTest::newRow("empty") << "file" << qint64(0) << qint64(0) << true;
        QTest::newRow("exactly the limit") << "file" << qint64(10) << qint64(10) << true;
        QTest::newRow("one past the limit") << "file" << qint64(11) << qint64(10) << false;
        // A negative limit must refuse even a single byte; it is not a way to ask for no limit.
        QTest::newRow("no unbounded reads") << "file" << qint64(1) << qint64(-1) << false;
        QTest::newRow("larger than a first chunk") << "file" << qint64(100000) << qint64(100000) << true;
        // The size is 68719476736 bytes against a limit of 67108864. The qint64 casts come before
        // the shifts because 64 << 30 does not fit in a 32-bit int.
        QTest::newRow("sparse 64 GiB") << "sparse" << (qint64(64) << 30) << (qint64(64) << 20) << false;
        // No branch in reader() matches this kind, so the path stays absent.
        QTest::newRow("missing") << "none" << qint64(0) << qint64(10) << false;
        QTest::newRow("a directory") << "directory" << qint64(0) << qint64(10) << false;
        QTest::newRow("a FIFO") << "fifo" << qint64(0) << qint64(10) << false;
        QTest::newRow("a link to a FIFO") << "link-fifo" << qint64(0) << qint64(10) << false;
        QTest::newRow("a link to a file") << "link-file" << qint64(5) << qint64(10) << true;
    }

    void reader()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, size);
        QFETCH(qint64, limit);
        QFETCH(bool, read);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f"));
        const QString target = dir.filePath(QStringLiteral("target"));
        // The suffix test covers both "file" and "link-file". Other kinds get an empty array,
        // which is never compared because their rows expect no result.
        const QByteArray bytes = kind.endsWith(QLatin1String("file")) ? QByteArray(size, 'x') : QByteArray();
        if (kind == QLatin1String("file"))
            TestSupport::writeFile(path, bytes);
        if (kind == QLatin1String("sparse")) {
            TestSupport::writeFile(path, "{}");
            // Growing the file by resize sets its length without writing the contents, so the case
            // needs no 64 GiB of data.
            QVERIFY(QFile::resize(path, size));
        }
        if (kind == QLatin1String("directory"))
            QVERIFY(QDir().mkpath(path));
        // Nobody opens the other end, so a plain blocking open for reading would wait here for a
        // writer.
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(local(path).constData(), 0600), 0);
        if (kind == QLatin1String("link-fifo")) {
            QCOMPARE(::mkfifo(local(target).constData(), 0600), 0);
            QVERIFY(QFile::link(target, path));
        }
        if (kind == QLatin1String("link-file")) {
            TestSupport::writeFile(target, bytes);
            QVERIFY(QFile::link(target, path));
        }

        QElapsedTimer timer;
        timer.start();
        RegularFile::Identity identity;
        const std::optional<QByteArray> got = RegularFile::read(path, limit, &identity);
        // Refusals have to be quick as well as correct: the 64 GiB row would not finish in a
        // second if its contents were read first.
        QVERIFY(timer.elapsed() < 1000);
        QCOMPARE(got.has_value(), read);
        if (read) {
            QCOMPARE(*got, bytes);
            // The identity filled in by the read must match one looked up afterwards by path, also
            // through a link. Nothing is asked of it when the read fails.
            QCOMPARE(RegularFile::identity(path), std::optional(identity));
        }
    }

    // Files the kernel makes up claim size 0 and still have bytes.
    void readsAFileThatClaimsNoSize()
    {
        // The limit is 1048576 bytes, far more than this file holds. Its contents vary from run to
        // run, so only the start is checked.
        const auto got = RegularFile::read(QStringLiteral("/proc/self/status"), 1 << 20);
        QVERIFY(got);
        QVERIFY(got->startsWith("Name:"));
    }

    // The checked read tells a file over its limit from one that cannot be read, and can refuse a link.
    void checkedReadTellsWhy()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("f"));
        const QString link = dir.filePath(QStringLiteral("l"));
        TestSupport::writeFile(file, QByteArray(10, 'x'));
        QCOMPARE(::symlink(file.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
        RegularFile::Failure failure = RegularFile::Failure::tooLarge;

        QCOMPARE(RegularFile::readChecked(file, 10, false, &failure), std::optional(QByteArray(10, 'x')));
        QVERIFY(!RegularFile::readChecked(file, 9, false, &failure));
        QCOMPARE(failure, RegularFile::Failure::tooLarge);
        // The target's 10 bytes fit the limit, so the link alone causes this refusal; the same
        // call with true succeeds below. The variable still holds tooLarge from the call before,
        // so finding unreadable proves this call set it.
        QVERIFY(!RegularFile::readChecked(link, 10, false, &failure));
        QCOMPARE(failure, RegularFile::Failure::unreadable);
        QCOMPARE(RegularFile::readChecked(link, 10, true, &failure), std::optional(QByteArray(10, 'x')));
        QVERIFY(!RegularFile::readChecked(dir.path(), 10, true, &failure));
        QCOMPARE(failure, RegularFile::Failure::unreadable);
    }

    // A FIFO renamed over the file, again and again, while the main thread reads: no open waits.
    void fileAndFifoSwappedDuringReads()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("status.json"));
        const QString file = dir.filePath(QStringLiteral("file"));
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        std::atomic<bool> done{false};
        // Each round prepares its entry under a side name and renames it over the path. Rename
        // replaces in one step, so a reader meets a complete file or a FIFO, never a half-written
        // one, and the side name is free for the next round. The lambda holds references to
        // locals, so the thread must be joined before they go.
        std::thread swapper([&] {
            for (int round = 0; !done; ++round) {
                if (round % 2 == 0) {
                    QFile out(file);
                    if (out.open(QIODevice::WriteOnly))
                        out.write("{}");
                    out.close();
                    std::rename(local(file).constData(), local(path).constData());
                } else {
                    ::mkfifo(local(fifo).constData(), 0600);
                    std::rename(local(fifo).constData(), local(path).constData());
                }
            }
        });
        QElapsedTimer timer;
        timer.start();
        int files = 0;
        int reads = 0;
        while (timer.elapsed() < 300) {
            // A FIFO, or a path not yet created, gives no value but still counts as a read. Only
            // complete "{}" contents count towards files.
            if (const auto got = RegularFile::read(path, 1024))
                files += *got == "{}";
            ++reads;
        }
        done = true;
        // Should a read have waited in the open, a writer lets it go so the test can fail.
        const int release = ::open(local(path).constData(), O_RDWR | O_NONBLOCK);
        // Join before the checks: a failing QVERIFY returns at once, and destroying a thread that
        // is still joinable ends the whole process.
        swapper.join();
        if (release >= 0)
            ::close(release);
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QStringLiteral("reads took %1 ms").arg(timer.elapsed())));
        // These two counts keep the test from passing emptily: the loop must have gone round often
        // and met the regular file at least once.
        QVERIFY(reads > 10);
        QVERIFY(files > 0);
    }

    // Each helper file padded past its bound reads as a failed read of that file.
    void helperFilesPastTheirBounds()
    {
        QTemporaryDir dir;
        const QString runner = dir.filePath(QStringLiteral("runner"));
        const Configuration::Environment env{
            {QStringLiteral("WENDRALOFT_DRY_RUN"), QStringLiteral("1")},
            {QStringLiteral("WENDRALOFT_STATUS_FILE"), runner + QStringLiteral("/status.json")},
            {QStringLiteral("WENDRALOFT_MENUBAR_FILE"), runner + QStringLiteral("/menubar.json")},
            {QStringLiteral("WENDRALOFT_HOME"), dir.filePath(QStringLiteral("helper-home"))},
        };
        const Configuration configuration = Configuration::fromEnvironment(env, dir.filePath(QStringLiteral("home")), true);
        const QString smallModel = runner + QStringLiteral("/small-model.json");
        const QByteArray off = R"({"enabled":false})";

        // At exactly the bound the padded JSON still decodes and gives false. At twice the bound
        // the answer becomes true, which is what enabled() gives when the file's own false is not
        // taken.
        TestSupport::writeFile(smallModel, padded(off, HelperFileLimits::smallModelLimit));
        QCOMPARE(HelperModel::enabled(configuration.statusURL), false);
        TestSupport::writeFile(smallModel, padded(off, 2 * HelperFileLimits::smallModelLimit));
        QCOMPARE(HelperModel::enabled(configuration.statusURL), true);

        AppsUpdater updater(configuration, {}, [](const QString &) {});
        const QByteArray progress = R"({"schemaVersion":1})";
        // Both writes hold the same JSON and differ only in the spaces after it, so the length
        // alone decides the outcome.
        TestSupport::writeFile(updater.progressURL, padded(progress, HelperFileLimits::progressLimit));
        QVERIFY(updater.readProgress());
        TestSupport::writeFile(updater.progressURL, padded(progress, 2 * HelperFileLimits::progressLimit));
        QVERIFY(!updater.readProgress());

        // Our own heartbeat, grown past its bound, no longer reads as ours and is left alone.
        const Heartbeat heartbeat(configuration.heartbeatURL, 4242);
        // The pid matches the one given to the Heartbeat above. Padded, the file must survive
        // removeOwnedFile(); written again without padding, it must be removed, which shows that
        // the size alone kept it.
        const QByteArray ours = R"({"pid":4242,"schemaVersion":1})";
        TestSupport::writeFile(configuration.heartbeatURL, padded(ours, 2 * HelperFileLimits::heartbeatLimit));
        heartbeat.removeOwnedFile();
        QVERIFY(QFile::exists(configuration.heartbeatURL));
        TestSupport::writeFile(configuration.heartbeatURL, ours);
        heartbeat.removeOwnedFile();
        QVERIFY(!QFile::exists(configuration.heartbeatURL));
    }
};

// The .moc include has to stay after the class: Q_OBJECT is used in a .cpp file, so its generated
// code is compiled in here.
WENDRALOFT_TEST_MAIN(TestBoundedReads)
#include "tst_bounded_reads.moc"
