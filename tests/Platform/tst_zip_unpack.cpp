// The bounded unpacking with the real unzip: the archive's listing against the bound and the free
// space, a file that grows past the largest listed entry, and a folder that passes the bound while
// unzip runs, whose whole session is then ended.
#include "TestSupport.h"
#include "ZipWriter.h"

#include "Platform/ZipUnpack.h"

#include <QDir>
#include <QDirIterator>
#include <QProcessEnvironment>

namespace {

int filesBelow(const QString &folder)
{
    int count = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

} // namespace

Q_DECLARE_METATYPE(ZipUnpack::Outcome)

class TestZipUnpack : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void listing()
    {
        ZipWriter zip;
        zip.addDirectory("Wendraloft.app");
        zip.addFile("Wendraloft.app/a", QByteArray(1000, 'a'));
        zip.addDeflated("Wendraloft.app/b", QByteArray(5000, 'b'));
        zip.addDeflated("Wendraloft.app/c", QByteArray(10, 'c'), 70000);
        zip.addLink("Wendraloft.app/l", "a");
        const QString path = m_dir.filePath(QStringLiteral("listed.zip"));
        zip.write(path);
        const auto listing = ZipUnpack::list(path, {}, std::chrono::seconds(30));
        QVERIFY(listing);
        QCOMPARE(listing->entries, 5);
        QCOMPARE(listing->total, 1000 + 5000 + 70000 + 1);
        QCOMPARE(listing->largest, 70000);
        TestSupport::writeFile(m_dir.filePath(QStringLiteral("not.zip")), QByteArray(4096, 'z'));
        QCOMPARE(ZipUnpack::list(m_dir.filePath(QStringLiteral("not.zip")), {}, std::chrono::seconds(30)), std::nullopt);
    }

    void unpack_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<ZipUnpack::Outcome>("outcome");
        QTest::newRow("within the bound") << "good" << qint64(1 << 20) << ZipUnpack::Outcome::unpacked;
        QTest::newRow("listed past the bound") << "large" << qint64(1 << 20) << ZipUnpack::Outcome::overBound;
        QTest::newRow("an entry past the largest listed") << "understated" << qint64(64 << 20)
                                                          << ZipUnpack::Outcome::overBound;
        QTest::newRow("entries within their limit, past the bound together")
            << "many" << qint64(16 << 20) << ZipUnpack::Outcome::overBound;
        QTest::newRow("listed past the free space") << "large" << qint64(64 << 20) << ZipUnpack::Outcome::overBound;
        QTest::newRow("not a zip") << "corrupt" << qint64(1 << 20) << ZipUnpack::Outcome::failed;
    }

    void unpack()
    {
        QFETCH(QString, archive);
        QFETCH(qint64, bound);
        QFETCH(ZipUnpack::Outcome, outcome);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        const QString folder = m_dir.filePath(tag + QStringLiteral("/staged"));
        QVERIFY(QDir().mkpath(folder));
        std::unique_ptr<TestSupport::SmallFileSystem> small;
        if (tag.endsWith(u"free-space")) {
            small = std::make_unique<TestSupport::SmallFileSystem>(folder, 256 * 1024);
            if (!small->mounted())
                QSKIP("no file system can be mounted here");
        }
        ZipWriter zip;
        zip.addFile("Wendraloft.app/Contents/Info.plist", QByteArray(2000, 'i'));
        if (archive == u"large")
            zip.addDeflated("Wendraloft.app/Contents/Resources/large", QByteArray(2 << 20, 0));
        // 1 MiB where the listing says 1,000 bytes: past the largest listed entry (2,000).
        if (archive == u"understated")
            zip.addDeflated("Wendraloft.app/Contents/Resources/big", QByteArray(1 << 20, 0), 1000);
        // One honest entry of 8 MiB sets the limit per file; 200 more claim a byte and hold 8 MiB each.
        if (archive == u"many") {
            zip.addDeflated("Wendraloft.app/Contents/Resources/honest", QByteArray(8 << 20, 0));
            zip.addDeflatedCopies("Wendraloft.app/Contents/Resources/claims-a-byte-", 200, QByteArray(8 << 20, 0), 1);
        }
        const QString path = m_dir.filePath(tag + QStringLiteral(".zip"));
        if (archive == u"corrupt")
            TestSupport::writeFile(path, QByteArray(4096, 'z'));
        else
            zip.write(path);

        const auto answer = ZipUnpack::unpack(path, folder, bound, QProcessEnvironment::systemEnvironment().toStringList(),
                                              std::chrono::seconds(60));
        QCOMPARE(answer, outcome);
        if (archive == u"good")
            QCOMPARE(TestSupport::contentsOf(folder + QStringLiteral("/Wendraloft.app/Contents/Info.plist")),
                     QByteArray(2000, 'i'));
        // Refused from its listing: unzip never ran.
        if (archive == u"large")
            QCOMPARE(filesBelow(folder), 0);
        // It stopped one byte past the largest listed entry.
        if (archive == u"understated") {
            const QFileInfo big(folder + QStringLiteral("/Wendraloft.app/Contents/Resources/big"));
            QVERIFY(!big.exists() || big.size() <= 2001);
        }
        // Ended while it ran: far from every entry was written.
        if (archive == u"many")
            QVERIFY2(filesBelow(folder) < 100, qPrintable(QString::number(filesBelow(folder))));
        QDir(folder).removeRecursively();
    }
};

WENDRALOFT_TEST_MAIN(TestZipUnpack)
#include "tst_zip_unpack.moc"
