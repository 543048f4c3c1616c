// The streamed file digest: known values, the chunk boundary against a one-shot digest, and paths
// that are not regular files failing at once.
#include "TestSupport.h"

#include "Support/FileDigest.h"
#include "Support/RuntimeError.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstring>
#include <sys/stat.h>

// Checks the file digest against Qt's own SHA-256 and a fixed vector, then checks how it refuses
// paths that hold no plain bytes. The data rows put each input through the two path functions and
// the in-memory one, so all three must agree. Each test that touches the disk makes its own
// temporary directory, so no files carry over between rows.
class TestFileDigest : public QObject {
    Q_OBJECT

private slots:
    void knownAndChunkBoundaries_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("abc") << QByteArray("abc");
        QTest::newRow("1 MiB") << QByteArray(1 << 20, 'x');
        QTest::newRow("1 MiB + 1") << QByteArray((1 << 20) + 1, 'y');
        // Gives 3145727 bytes, two full MiB and a last piece of 1048575, so a short final read
        // must still be hashed.
        QTest::newRow("3 MiB - 1") << QByteArray((3 << 20) - 1, 'z');
    }

    void knownAndChunkBoundaries()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f"));
        TestSupport::writeFile(path, bytes);
        const QByteArray expected = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        QCOMPARE(FileDigest::sha256(path), expected);
        QCOMPARE(FileDigest::sha256Hex(path), QString::fromLatin1(expected.toHex()));
        QCOMPARE(FileDigest::sha256BytesHex(bytes), QString::fromLatin1(expected.toHex()));
    }

    void abcIsTheStandardVector()
    {
        // Ties the result to a literal, since the data rows only compare with QCryptographicHash.
        QCOMPARE(FileDigest::sha256BytesHex("abc"),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    void notARegularFile()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        // A blocking open for reading on a FIFO waits for a writer, and none exists here, so the
        // path must be refused without waiting.
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        QElapsedTimer timer;
        timer.start();
        try {
            FileDigest::sha256(fifo);
            QFAIL("a FIFO was hashed");
        } catch (const RuntimeError &error) {
            QCOMPARE(error.description(), QStringLiteral("Not a regular file: ") + fifo);
        }
        QVERIFY(timer.elapsed() < 1000);

        try {
            FileDigest::sha256(dir.path());
            QFAIL("a directory was hashed");
        } catch (const RuntimeError &error) {
            QCOMPARE(error.description(), QString::fromLocal8Bit(std::strerror(EISDIR)));
        }
        try {
            FileDigest::sha256(dir.filePath(QStringLiteral("missing")));
            QFAIL("a missing file was hashed");
        } catch (const RuntimeError &error) {
            QCOMPARE(error.description(), QString::fromLocal8Bit(std::strerror(ENOENT)));
        }
    }
};

WENDRALOFT_TEST_MAIN(TestFileDigest)
#include "tst_file_digest.moc"
