// The installer command run for real: a stub curl first on PATH serves local files, and the real
// openssl checks signatures made with keys generated for the test. The release key's PEM is made
// from the raw key the way a build does it.
#include "TestSupport.h"

#include "Runtime/Endpoints.h"
#include "Runtime/Installer.h"
#include "Support/ReleaseKey.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

// Records its arguments one a line, then serves $SERVE_DIR/<the address's file name> into
// the -o file, or fails the way curl -f does.
const char curlStub[] = R"SH(#!/bin/sh
out= url= next=
for a in "$@"; do
  printf '%s\n' "$a" >> "$STUB_LOG"
  if [ "$next" = o ]; then out=$a; next=; continue; fi
  if [ "$next" = url ]; then url=$a; next=; continue; fi
  case "$a" in -o) next=o ;; --) next=url ;; esac
done
file="$SERVE_DIR/${url##*/}"
[ -f "$file" ] || exit 22
cat "$file" > "$out"
)SH";

// Running the payload leaves two traces: a file at $RAN_MARK and one line of output. The file
// shows whether the script ran at all, even when its output is lost among other messages.
const char installerPayload[] = "#!/bin/sh\necho ran > \"$RAN_MARK\"\necho 'installer says hi'\n";

const QString refusedLine =
    QStringLiteral("Wendraloft: the installer was not run because its download or signature check failed.");

// The -1 stands until a process has ended normally, so a timeout or crash can't be mistaken for
// the 0 or 1 the tests expect.
struct Run {
    int exitCode = -1;
    QString output;
};

// One test's private world: keys at the top, served files in serve, the stub in bin, temporary
// files in tmp. Each instance has its own folder, so neither the curl log nor the run mark carries
// over between rows.
class Sandbox {
public:
    Sandbox() : m_dir(TestSupport::scratchRoot() + QStringLiteral("/installer-XXXXXX"))
    {
        QDir().mkpath(path("serve"));
        // TMPDIR points here during an install. The folder starts empty, which lets a test check
        // afterwards that nothing was left behind.
        QDir().mkpath(path("tmp"));
        TestSupport::writeFile(path("bin/curl"), curlStub);
        // The execute bit matters: a PATH search passes over a file that can't be executed and
        // would go on to a real curl in /usr/bin.
        QFile::setPermissions(path("bin/curl"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString path(const char *relative) const { return m_dir.filePath(QString::fromLatin1(relative)); }

    // Runs a program to its end; fails the test when it does not end in time.
    static QByteArray run(const QString &program, const QStringList &arguments, bool *ok)
    {
        // Runs in the test's own environment, unlike install(). A program that can't start, times
        // out, crashes or exits with another code than 0 sets ok to false, so callers must check
        // ok before using the output.
        QProcess process;
        process.start(program, arguments);
        *ok = process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        return process.readAllStandardOutput();
    }

    // A new Ed25519 key pair; gives the private key's path and the raw public key in hex.
    QString makeKey(const QString &name, QString *rawHex)
    {
        const QString privatePath = m_dir.filePath(name + QStringLiteral(".pem"));
        bool ok = false;
        run(QStringLiteral("openssl"), {"genpkey", "-algorithm", "ed25519", "-out", privatePath}, &ok);
        if (!ok)
            return {};
        // In DER an Ed25519 public key is a fixed header followed by the 32 raw key bytes, so the
        // last 32 bytes are the key and give 64 hex digits. On failure the returned path is empty
        // and rawHex is left as it was.
        const QByteArray der = run(QStringLiteral("openssl"), {"pkey", "-in", privatePath, "-pubout", "-outform", "DER"}, &ok);
        if (!ok || der.size() < 32)
            return {};
        *rawHex = QString::fromLatin1(der.right(32).toHex());
        return privatePath;
    }

    // Ed25519 signs the whole message rather than a digest made beforehand, hence -rawin. The
    // signature covers the file as it is now; a later change to the file makes it invalid.
    bool sign(const QString &privatePath, const QString &file, const QString &signature)
    {
        bool ok = false;
        run(QStringLiteral("openssl"), {"pkeyutl", "-sign", "-inkey", privatePath, "-rawin", "-in", file, "-out", signature}, &ok);
        return ok;
    }

    // The key is passed on unchecked, so a test can also hand over bytes that are no key at all.
    Run install(const QByteArray &keyPEM)
    {
        const Endpoints &endpoints = Endpoints::current();
        const QStringList command = Installer::command(endpoints.installerScript(), endpoints.installerSignature(), keyPEM);
        // Starts empty instead of copying the test's environment, so the command sees just the
        // variables set here.
        QProcessEnvironment environment;
        // The sandbox's bin comes first so the stub hides any installed curl; the system folders
        // supply the shell and the other tools.
        environment.insert(QStringLiteral("PATH"), path("bin") + QStringLiteral(":/usr/bin:/bin"));
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        environment.insert(QStringLiteral("TMPDIR"), path("tmp"));
        environment.insert(QStringLiteral("SERVE_DIR"), path("serve"));
        environment.insert(QStringLiteral("STUB_LOG"), path("curl.log"));
        environment.insert(QStringLiteral("RAN_MARK"), path("ran"));
        QProcess process;
        process.setProcessEnvironment(environment);
        // Errors and normal output arrive as one stream, so the refusal line is found whichever
        // channel it was written to.
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The list goes to the process as separate arguments; the test adds no shell quoting of
        // its own.
        process.start(command.first(), command.mid(1));
        Run result;
        if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit)
            return result;
        result.exitCode = process.exitCode();
        result.output = QString::fromUtf8(process.readAll());
        return result;
    }

private:
    QTemporaryDir m_dir;
};

} // namespace

class TestInstaller : public QObject {
    Q_OBJECT

private slots:
    // Compares whole PEM texts byte for byte, so header, line breaks and final newline must match
    // what openssl prints. Upper-case hex must give the same PEM.
    void releaseKeyPemMatchesOpenssl()
    {
        Sandbox sandbox;
        QString hex;
        const QString privatePath = sandbox.makeKey(QStringLiteral("release"), &hex);
        QVERIFY(!privatePath.isEmpty());
        bool ok = false;
        const QByteArray expected = Sandbox::run(QStringLiteral("openssl"), {"pkey", "-in", privatePath, "-pubout"}, &ok);
        QVERIFY(ok);
        QCOMPARE(ReleaseKey::pemFromHex(hex), std::optional<QByteArray>(expected));
        QCOMPARE(ReleaseKey::pemFromHex(hex.toUpper()), std::optional<QByteArray>(expected));
    }

    void releaseKeyRefusesAnythingButOneRawKey_data()
    {
        QTest::addColumn<QString>("hex");
        // 64 hex digits, which is 32 bytes. Each row below except the empty one spoils this value
        // in one way.
        const QString valid = QStringLiteral("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
        QTest::newRow("empty") << QString();
        QTest::newRow("63 digits") << valid.left(63);
        QTest::newRow("65 digits") << valid + u'0';
        QTest::newRow("not hex") << QStringLiteral("g") + valid.mid(1);
        // The length stays 64, so a length check alone would let this through. QByteArray::fromHex
        // skips characters that aren't hex, so decoding alone wouldn't report the space either.
        QTest::newRow("space inside") << valid.left(31) + u' ' + valid.mid(32);
        // U+FF10 counts as a digit in Unicode but not in hex, which catches a check built on
        // QChar::isDigit.
        QTest::newRow("fullwidth digit") << QString(QChar(0xFF10)) + valid.mid(1);
    }

    void releaseKeyRefusesAnythingButOneRawKey()
    {
        QFETCH(QString, hex);
        QCOMPARE(ReleaseKey::pemFromHex(hex), std::nullopt);
    }

    void installerRunsOnlyWhenVerified_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("expectedRun");
        QTest::newRow("signed") << "signed" << true;
        QTest::newRow("a changed byte") << "tampered" << false;
        QTest::newRow("another key") << "other key" << false;
        QTest::newRow("no signature to download") << "no signature" << false;
        QTest::newRow("no script to download") << "no script" << false;
        // Here the download succeeds and yields zero bytes, while in "no signature" the download
        // itself fails.
        QTest::newRow("empty signature") << "empty signature" << false;
    }

    void installerRunsOnlyWhenVerified()
    {
        QFETCH(QString, variant);
        QFETCH(bool, expectedRun);
        Sandbox sandbox;
        QString releaseHex;
        QString otherHex;
        const QString releaseKey = sandbox.makeKey(QStringLiteral("release"), &releaseHex);
        const QString otherKey = sandbox.makeKey(QStringLiteral("other"), &otherHex);
        QVERIFY(!releaseKey.isEmpty() && !otherKey.isEmpty());

        const QString script = sandbox.path("serve/install.sh");
        const QString signature = sandbox.path("serve/install.sh.sig");
        TestSupport::writeFile(script, installerPayload);
        // Signing comes before the variants change anything, so each refused row differs from the
        // good case in one respect.
        QVERIFY(sandbox.sign(variant == u"other key" ? otherKey : releaseKey, script, signature));
        if (variant == u"tampered")
            TestSupport::writeFile(script, QByteArray(installerPayload).replace("hi", "ho"));
        else if (variant == u"no signature")
            QVERIFY(QFile::remove(signature));
        else if (variant == u"no script")
            QVERIFY(QFile::remove(script));
        else if (variant == u"empty signature")
            TestSupport::writeFile(signature, {});

        const auto pem = ReleaseKey::pemFromHex(releaseHex);
        QVERIFY(pem);
        const Run run = sandbox.install(*pem);

        QCOMPARE(QFile::exists(sandbox.path("ran")), expectedRun);
        if (expectedRun) {
            QCOMPARE(run.exitCode, 0);
            QCOMPARE(run.output, QStringLiteral("installer says hi\n"));
        } else {
            // Other messages may come before the refusal line, so just the end of the output is
            // compared.
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.output.endsWith(refusedLine + u'\n'), qPrintable(run.output));
        }
        // The downloads' folder is gone, whatever happened.
        QCOMPARE(QDir(sandbox.path("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

        // Only HTTPS, also on redirects, for the service's own two addresses.
        const QStringList calls = QString::fromUtf8(TestSupport::contentsOf(sandbox.path("curl.log"))).split(u'\n');
        // The stub logs one argument a line, nine for each call: six flags, the output path, "--"
        // and the address. The second call therefore starts at index 9. Indexes 6 and 15 hold the
        // output paths and are left unchecked.
        const QStringList flags = {"--proto", "=https", "--proto-redir", "=https", "-fsSL", "-o"};
        QCOMPARE(calls.mid(0, 6), flags);
        QCOMPARE(calls.mid(7, 2), (QStringList{"--", "https://wendraloft.com/install.sh"}));
        // Without a script the first download already fails, so no second call is expected.
        if (variant != u"no script") {
            QCOMPARE(calls.mid(9, 6), flags);
            QCOMPARE(calls.mid(16, 2), (QStringList{"--", "https://wendraloft.com/install.sh.sig"}));
        }
    }

    void aKeyArgumentIsNeverShellCode()
    {
        Sandbox sandbox;
        QString hex;
        const QString key = sandbox.makeKey(QStringLiteral("release"), &hex);
        QVERIFY(!key.isEmpty());
        TestSupport::writeFile(sandbox.path("serve/install.sh"), installerPayload);
        QVERIFY(sandbox.sign(key, sandbox.path("serve/install.sh"), sandbox.path("serve/install.sh.sig")));

        const QString mark = sandbox.path("owned");
        // Holds both forms of command substitution. If a shell expanded the text, the file "owned"
        // would appear. The script and its signature are good, so the refusal comes from the key
        // argument alone.
        const Run run = sandbox.install(QByteArray("$(touch ") + mark.toUtf8() + ") `touch " + mark.toUtf8() + "`");
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.output.endsWith(refusedLine + u'\n'));
        QVERIFY(!QFile::exists(mark));
        QVERIFY(!QFile::exists(sandbox.path("ran")));
    }
};

WENDRALOFT_TEST_MAIN(TestInstaller)
#include "tst_installer.moc"
