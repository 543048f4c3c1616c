// The Ed25519 seal of a bundle: sealing, every way a sealed bundle can be spoilt, and the requirement
// check that the self-updater asks of it.
#include "BundleFixture.h"
#include "TestSupport.h"

#include "Platform/AppSignature.h"
#include "Support/RuntimeError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Key {
    QString pemPath;
    QByteArray raw;
    EVP_PKEY *pkey = nullptr;
};

// A fresh Ed25519 key, made with libcrypto and written as PEM into the folder.
Key makeKey(const QString &folder, const QString &name)
{
    Key key;
    key.pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    key.pemPath = folder + u'/' + name + QStringLiteral(".pem");
    BIO *bio = BIO_new_file(QFile::encodeName(key.pemPath).constData(), "w");
    PEM_write_bio_PrivateKey(bio, key.pkey, nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(bio);
    key.raw = QByteArray(32, Qt::Uninitialized);
    size_t length = 32;
    EVP_PKEY_get_raw_public_key(key.pkey, reinterpret_cast<unsigned char *>(key.raw.data()), &length);
    return key;
}

QByteArray sign(const Key &key, const QByteArray &message)
{
    QByteArray signature(64, Qt::Uninitialized);
    size_t length = 64;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key.pkey);
    EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                   reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()));
    EVP_MD_CTX_free(context);
    return signature;
}

QString independentTeam(const QByteArray &raw)
{
    return QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha256).toHex().left(10).toUpper());
}

enum class Spoil {
    byteChanged, modeChanged, extraFile, missingFile, link, fifo, besideContents, extraSealFile,
    linesSwappedResigned, otherKeysSignature, shortKey, groupWritableFolder, lineFeedInName, keyWithoutLineFeed,
};

} // namespace

Q_DECLARE_METATYPE(Spoil)

class TestAppSignature : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    Key m_key;
    Key m_other;

    QString freshBundle(const QString &name, const BundleFixture::InfoKeys &keys = BundleFixture::standardKeys())
    {
        const QString path = m_dir.path() + u'/' + name + QStringLiteral(".app");
        QDir(path).removeRecursively();
        BundleFixture::write(path, keys);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_key = makeKey(m_dir.path(), QStringLiteral("release"));
        m_other = makeKey(m_dir.path(), QStringLiteral("other"));
    }
    void cleanupTestCase()
    {
        EVP_PKEY_free(m_key.pkey);
        EVP_PKEY_free(m_other.pkey);
    }

    void sealThenVerifyGivesTheTeamOfTheKey()
    {
        const QString bundle = freshBundle(QStringLiteral("Sealed"));
        const QString team = Seal::seal(bundle, m_key.pemPath);
        QCOMPARE(team, independentTeam(m_key.raw));
        QCOMPARE(Seal::publicKey(m_key.pemPath), m_key.raw);

        const Seal::Check check = Seal::verify(bundle);
        QCOMPARE(check.reason, QString());
        QCOMPARE(check.team, team);
        QCOMPARE(check.key, m_key.raw);

        const QString seal = bundle + QStringLiteral("/Contents/CodeSignature/");
        QCOMPARE(QDir(seal).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"key", "manifest", "signature"}));
        QCOMPARE(TestSupport::contentsOf(seal + QStringLiteral("key")), m_key.raw.toBase64() + '\n');
        const QByteArray plist = TestSupport::contentsOf(bundle + QStringLiteral("/Contents/Info.plist"));
        const QByteArray notes(3000, 'n');
        const QByteArray script = "#!/bin/sh\nexit 0\n";
        const auto hex = [](const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); };
        QCOMPARE(TestSupport::contentsOf(seal + QStringLiteral("manifest")),
                 hex(plist) + " 0644 Info.plist\n" + hex(script) + " 0755 MacOS/WendraloftMenu\n" + hex(notes)
                     + " 0644 Resources/helper/notes.txt\n");
        const QByteArray signature = TestSupport::contentsOf(seal + QStringLiteral("signature"));
        QVERIFY(signature.endsWith('\n') && !signature.chopped(1).contains('\n'));
        QCOMPARE(QByteArray::fromBase64(signature).size(), 64);

        // Sealing again replaces the seal rather than listing the old one.
        QCOMPARE(Seal::seal(bundle, m_other.pemPath), independentTeam(m_other.raw));
        QCOMPARE(Seal::verify(bundle).team, independentTeam(m_other.raw));
    }

    void spoiltSealFails_data()
    {
        QTest::addColumn<Spoil>("spoil");
        QTest::addColumn<QString>("reason");
        QTest::newRow("one byte changed") << Spoil::byteChanged << "contents differ: Contents/Resources/helper/notes.txt";
        QTest::newRow("a mode changed") << Spoil::modeChanged << "mode differs: Contents/MacOS/WendraloftMenu";
        QTest::newRow("an extra file") << Spoil::extraFile << "not in the manifest: Contents/Resources/.hidden";
        QTest::newRow("a missing file") << Spoil::missingFile << "missing: Contents/Resources/helper/notes.txt";
        QTest::newRow("a link") << Spoil::link << "a symbolic link: Contents/Resources/link";
        QTest::newRow("a FIFO") << Spoil::fifo << "neither a file nor a folder: Contents/Resources/pipe";
        QTest::newRow("beside Contents") << Spoil::besideContents << "beside Contents: README";
        QTest::newRow("extra file in the seal") << Spoil::extraSealFile << "not part of a seal: Contents/CodeSignature/extra";
        QTest::newRow("two lines swapped and re-signed") << Spoil::linesSwappedResigned << "manifest not strictly sorted at: Info.plist";
        QTest::newRow("another key's signature") << Spoil::otherKeysSignature << "the signature does not match the manifest: Contents/CodeSignature/signature";
        QTest::newRow("a 31-byte key") << Spoil::shortKey << "not a 32-byte key: Contents/CodeSignature/key";
        QTest::newRow("a group-writable folder") << Spoil::groupWritableFolder << "writable by others or with a special mode bit: Contents/Resources";
        QTest::newRow("a line feed in a name") << Spoil::lineFeedInName << "a name holds a line feed: Contents/Resources/a\nb";
        QTest::newRow("key without its line feed") << Spoil::keyWithoutLineFeed << "not one line of base64: Contents/CodeSignature/key";
    }

    void spoiltSealFails()
    {
        QFETCH(Spoil, spoil);
        QFETCH(QString, reason);
        const QString bundle = freshBundle(QStringLiteral("Spoilt"));
        Seal::seal(bundle, m_key.pemPath);
        const QString contents = bundle + QStringLiteral("/Contents/");
        const QString seal = contents + QStringLiteral("CodeSignature/");
        switch (spoil) {
        case Spoil::byteChanged: {
            QByteArray notes(3000, 'n');
            notes[1234] = 'm';
            TestSupport::writeFile(contents + QStringLiteral("Resources/helper/notes.txt"), notes);
            break;
        }
        case Spoil::modeChanged:
            QCOMPARE(::chmod(QFile::encodeName(contents + QStringLiteral("MacOS/WendraloftMenu")).constData(), 0700), 0);
            break;
        case Spoil::extraFile:
            TestSupport::writeFile(contents + QStringLiteral("Resources/.hidden"), "x");
            ::chmod(QFile::encodeName(contents + QStringLiteral("Resources/.hidden")).constData(), 0644);
            break;
        case Spoil::missingFile:
            QVERIFY(QFile::remove(contents + QStringLiteral("Resources/helper/notes.txt")));
            break;
        case Spoil::link:
            QVERIFY(QFile::link(QStringLiteral("helper"), contents + QStringLiteral("Resources/link")));
            break;
        case Spoil::fifo:
            QCOMPARE(::mkfifo(QFile::encodeName(contents + QStringLiteral("Resources/pipe")).constData(), 0644), 0);
            break;
        case Spoil::besideContents:
            TestSupport::writeFile(bundle + QStringLiteral("/README"), "x");
            break;
        case Spoil::extraSealFile:
            TestSupport::writeFile(seal + QStringLiteral("extra"), "x");
            break;
        case Spoil::linesSwappedResigned: {
            QList<QByteArray> lines = TestSupport::contentsOf(seal + QStringLiteral("manifest")).split('\n');
            lines.swapItemsAt(0, 1);
            const QByteArray manifest = lines.join('\n');
            TestSupport::writeFile(seal + QStringLiteral("manifest"), manifest);
            TestSupport::writeFile(seal + QStringLiteral("signature"), sign(m_key, manifest).toBase64() + '\n');
            break;
        }
        case Spoil::otherKeysSignature:
            TestSupport::writeFile(seal + QStringLiteral("signature"),
                                   sign(m_other, TestSupport::contentsOf(seal + QStringLiteral("manifest"))).toBase64() + '\n');
            break;
        case Spoil::shortKey:
            TestSupport::writeFile(seal + QStringLiteral("key"), m_key.raw.left(31).toBase64() + '\n');
            break;
        case Spoil::groupWritableFolder:
            QCOMPARE(::chmod(QFile::encodeName(contents + QStringLiteral("Resources")).constData(), 0775), 0);
            break;
        case Spoil::lineFeedInName:
            TestSupport::writeFile(contents + QStringLiteral("Resources/a\nb"), "x");
            break;
        case Spoil::keyWithoutLineFeed:
            TestSupport::writeFile(seal + QStringLiteral("key"), m_key.raw.toBase64());
            break;
        }
        const Seal::Check check = Seal::verify(bundle);
        QCOMPARE(check.team, std::nullopt);
        QCOMPARE(check.reason, reason);
    }

    void unsealableBundleIsRefused()
    {
        const QString bundle = freshBundle(QStringLiteral("Unsealable"));
        QVERIFY(QFile::link(QStringLiteral("/etc"), bundle + QStringLiteral("/Contents/Resources/outside")));
        try {
            Seal::seal(bundle, m_key.pemPath);
            QFAIL("a bundle with a link was sealed");
        } catch (const RuntimeError &error) {
            QCOMPARE(error.text(), QStringLiteral("The bundle cannot be sealed: a symbolic link: Contents/Resources/outside"));
        }
        QCOMPARE(Seal::verify(bundle).reason, QStringLiteral("not sealed"));
        TestSupport::writeFile(m_dir.path() + QStringLiteral("/not-a-key.pem"), "-----BEGIN PRIVATE KEY-----\n");
        QVERIFY_THROWS_EXCEPTION(RuntimeError, Seal::seal(freshBundle(QStringLiteral("NoKey")),
                                                          m_dir.path() + QStringLiteral("/not-a-key.pem")));
    }

    void satisfiesRequiresIdentifierTeamAndTheRunningKey_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("otherKey");
        QTest::addColumn<QString>("requirementTeam"); // "mine", "theirs" or a literal
        QTest::addColumn<QString>("extra");           // appended to the requirement
        QTest::addColumn<bool>("satisfies");
        QTest::newRow("same identifier, team and key") << "com.wendraloft.menu" << false << "mine" << "" << true;
        QTest::newRow("another Info.plist identifier") << "com.wendraloft.other" << false << "mine" << "" << false;
        QTest::newRow("another team") << "com.wendraloft.menu" << false << "ABCDEF0123" << "" << false;
        QTest::newRow("one blank more") << "com.wendraloft.menu" << false << "mine" << " " << false;
        QTest::newRow("another key naming its own team") << "com.wendraloft.menu" << true << "theirs" << "" << false;
    }

    void satisfiesRequiresIdentifierTeamAndTheRunningKey()
    {
        QFETCH(QString, identifier);
        QFETCH(bool, otherKey);
        QFETCH(QString, requirementTeam);
        QFETCH(QString, extra);
        QFETCH(bool, satisfies);
        const QString running = freshBundle(QStringLiteral("Running"));
        const QString mine = Seal::seal(running, m_key.pemPath);
        const QString candidate = freshBundle(QStringLiteral("Candidate"), BundleFixture::standardKeys(identifier));
        const QString theirs = Seal::seal(candidate, (otherKey ? m_other : m_key).pemPath);
        const QString team = requirementTeam == u"mine" ? mine : requirementTeam == u"theirs" ? theirs : requirementTeam;
        const auto requirement = AppSignature::requirementText(QStringLiteral("com.wendraloft.menu"), team);
        QVERIFY(requirement);

        SealSignature signature(running);
        QCOMPARE(signature.runningTeam(), mine);
        QCOMPARE(signature.satisfies(candidate, *requirement + extra), satisfies);
        QVERIFY(signature.satisfies(running, *AppSignature::requirementText(QStringLiteral("com.wendraloft.menu"), mine)));
    }

    // The key is compared before the manifest's files are walked and hashed: a bundle of another
    // key fails on its key, whatever else is wrong with it.
    void aForeignKeyFailsBeforeAnyFileIsHashed()
    {
        const QString bundle = freshBundle(QStringLiteral("Foreign"));
        Seal::seal(bundle, m_other.pemPath);
        TestSupport::writeFile(bundle + QStringLiteral("/Contents/Resources/helper/notes.txt"), "changed");
        QCOMPARE(Seal::verify(bundle).reason, QStringLiteral("contents differ: Contents/Resources/helper/notes.txt"));
        const Seal::Check check = Seal::verify(bundle, m_key.raw);
        QCOMPARE(check.reason, QStringLiteral("sealed with another key: Contents/CodeSignature/key"));
        QCOMPARE(check.team, std::nullopt);
        Seal::seal(bundle, m_key.pemPath);
        QCOMPARE(Seal::verify(bundle, m_key.raw).team, independentTeam(m_key.raw));
    }

    void anUnsealedRunningBuildOpensNothing()
    {
        const QString running = freshBundle(QStringLiteral("Unsealed"));
        const QString candidate = freshBundle(QStringLiteral("Candidate"));
        const QString team = Seal::seal(candidate, m_key.pemPath);
        SealSignature signature(running);
        QCOMPARE(signature.runningTeam(), std::nullopt);
        QVERIFY(!signature.satisfies(candidate, *AppSignature::requirementText(QStringLiteral("com.wendraloft.menu"), team)));
    }

    void theRunningBundleIsHashedOnce()
    {
        const QString running = freshBundle(QStringLiteral("Running"));
        const QString team = Seal::seal(running, m_key.pemPath);
        SealSignature signature(running);
        QCOMPARE(signature.runningTeam(), team);
        // A change after the first check is not seen again for the running bundle: it was verified once.
        TestSupport::writeFile(running + QStringLiteral("/Contents/Resources/helper/notes.txt"), "changed");
        QVERIFY(signature.satisfies(running, *AppSignature::requirementText(QStringLiteral("com.wendraloft.menu"), team)));
        QVERIFY(!SealSignature(running).runningTeam());
    }
};

WENDRALOFT_TEST_MAIN(TestAppSignature)
#include "tst_app_signature.moc"
