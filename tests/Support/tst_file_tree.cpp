// Removing and measuring folder trees: links removed, never followed; folders that refuse their
// owner; trees deeper than the descriptors a process may hold.
#include "TestSupport.h"

#include "Support/FileTree.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat, so a link counts as existing even when its target is gone. Any lstat failure reads
// as absent, not just a missing name.
bool exists(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

// The tests share one temporary folder, so each works under its own names in it.
class TestFileTree : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void removes_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::newRow("files, folders and a link out") << "plain";
        QTest::newRow("a folder with mode 000") << "closed";
        QTest::newRow("a folder with mode 0500 holding a file") << "read-only";
        QTest::newRow("the folder itself with mode 000") << "closed root";
        QTest::newRow("1,100 levels deep") << "deep";
    }

    // Run as an ordinary user would (root's file override dropped) and with the usual limit of
    // 1,024 open descriptors.
    void removes()
    {
        QFETCH(QString, shape);
        // The row's tag doubles as the folder name, for instance "1,100-levels-deep", so tags must
        // be distinct and free of slashes.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        const QString root = m_dir.filePath(tag);
        const QString outside = m_dir.filePath(QStringLiteral("outside-") + tag);
        TestSupport::writeFile(outside + QStringLiteral("/keep.txt"), "keep");
        TestSupport::writeFile(root + QStringLiteral("/top.txt"), "top");
        TestSupport::writeFile(root + QStringLiteral("/a/b/c.txt"), "c");
        // The link leads out of the tree. A removal that followed it would delete keep.txt, which
        // is read back at the end.
        QVERIFY(QFile::link(outside, root + QStringLiteral("/a/out")));
        if (shape == u"closed") {
            // The contents go in before chmod, because an ordinary user could no longer create
            // them once the folder is closed.
            TestSupport::writeFile(root + QStringLiteral("/a/shut/inside.txt"), "x");
            QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/a/shut")).constData(), 0) == 0);
        }
        if (shape == u"read-only") {
            TestSupport::writeFile(root + QStringLiteral("/a/kept/inside.txt"), "x");
            QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/a/kept")).constData(), 0500) == 0);
        }
        if (shape == u"closed root")
            QVERIFY(::chmod(QFile::encodeName(root).constData(), 0) == 0);
        // With 1,100 levels against a limit of 1,024, holding one descriptor open per level would
        // run out before the bottom.
        if (shape == u"deep")
            TestSupport::deepChain(root + QStringLiteral("/a"), 1100);

        // The result is carried out of the inner block, so the checks below run after both scope
        // objects are gone.
        bool removed = false;
        {
            TestSupport::DescriptorLimit limit(1024);
            TestSupport::WithoutFileOverride ordinary;
            removed = FileTree::remove(root);
        }
        QVERIFY(removed);
        QVERIFY(!exists(root));
        QCOMPARE(TestSupport::contentsOf(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));
        // Removing a path that no longer exists counts as success.
        QVERIFY(FileTree::remove(root));
    }

    void removalFailsWhenSomethingStays()
    {
        // A mount point inside cannot be removed; the rest goes and the answer says it stayed.
        const QString root = m_dir.filePath(QStringLiteral("mounted"));
        TestSupport::writeFile(root + QStringLiteral("/file"), "x");
        // The mount object lives until the end of the test, so the file system is still there
        // during the removal and the checks.
        TestSupport::SmallFileSystem mount(root + QStringLiteral("/mount"), 64 * 1024);
        if (!mount.mounted())
            QSKIP("no file system can be mounted here");
        QVERIFY(!FileTree::remove(root));
        QVERIFY(!exists(root + QStringLiteral("/file")));
        QVERIFY(exists(root + QStringLiteral("/mount")));
    }

    void usage()
    {
        const QString root = m_dir.filePath(QStringLiteral("measured"));
        TestSupport::writeFile(root + QStringLiteral("/Contents/big"), QByteArray(300 * 1024, 'b'));
        TestSupport::writeFile(root + QStringLiteral("/Contents/small"), "s");
        QVERIFY(QFile::link(QStringLiteral("/usr"), root + QStringLiteral("/Contents/usr")));
        TestSupport::deepChain(root, 1100);
        std::optional<FileTree::Usage> measured;
        {
            TestSupport::DescriptorLimit limit(1024);
            measured = FileTree::usage(root);
        }
        QVERIFY(measured);
        // The big file, the small one's block and 1,100 folders of at least a block each; the
        // link's target is not measured.
        QVERIFY2(measured->bytes >= 300 * 1024 + 1100 * 512, qPrintable(QString::number(measured->bytes)));
        // The shift binds tighter than the comparison: the bound is 64 MiB, while the lower bound
        // above comes to 870,400 bytes.
        QVERIFY2(measured->bytes < 64 << 20, qPrintable(QString::number(measured->bytes)));
        // The largest file is compared exactly, by its length of 307,200 bytes. The total is only
        // bounded, since block sizes differ between file systems.
        QCOMPARE(measured->largestFile, 300 * 1024);
        // A missing root gives no value at all, which keeps it apart from an empty folder.
        QCOMPARE(FileTree::usage(m_dir.filePath(QStringLiteral("none"))), std::nullopt);
        QVERIFY(FileTree::remove(root));
    }
};

WENDRALOFT_TEST_MAIN(TestFileTree)
#include "tst_file_tree.moc"
