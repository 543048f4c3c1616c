// The self-updater against a real HTTPS server on 127.0.0.1, sealed builds, real zips unpacked by
// unzip and real bundle swaps; the watchdog and the whole round have executables of their own.
#include "SelfUpdateSuite.h"

#include "Menu/Notifications.h"
#include "Platform/AppSignature.h"
#include "Platform/BundleMove.h"
#include "Platform/Defaults.h"
#include "Platform/Spawn.h"
#include "Runtime/Action.h"
#include "Runtime/Endpoints.h"
#include "Support/FileDigest.h"
#include "Support/FileTree.h"
#include "Support/RuntimeError.h"
#include "Update/AppSelfUpdater.h"
#include "Update/AppUpdatePolicy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <cerrno>
#include <fcntl.h>
#include <atomic>
#include <thread>
#include <csignal>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace UpdateFixture;

// One value per way the updater can be kept from running, plus open, the control row. gate()
// expects timers and a request from open alone.
enum class Gate { dryRun, testHost, autoUpdateOff, noInstalled, unsealed, underscore, ownBundleFails, open };
// What a served archive leads to. idle means it was dropped without the build number being
// remembered, so a later check may fetch it again; refused means the number is in refused(); ready
// means the bundle waits in staged-7.
enum class Unpacked { idle, refused, ready };
// The step of the swap that goes wrong. crossDevice is the exception: there the exchange is
// impossible but the installation still has to succeed.
enum class Swap { moveToBackupFails, exchangeBackFails, restoreFails, startFails, crossDevice };
// What start() finds when it reports in. stale601 and fresh599 stand one second to either side of
// a 600 second limit on a pending update meant for another build.
enum class Report { rolledBack, confirms, stale601, fresh599, empty, dryRun, autoUpdateOff, writeFails };

} // namespace

// QTest::addColumn and QFETCH carry these enums through QVariant, which needs them as metatypes.
// The macro specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Gate)
Q_DECLARE_METATYPE(Unpacked)
Q_DECLARE_METATYPE(Swap)
Q_DECLARE_METATYPE(Report)

class TestAppSelfUpdater : public SelfUpdateSuite {
    Q_OBJECT

private slots:
    void initTestCase() { prepareKeys(); }
    // QtTest calls this before each data row as well as each plain test. The tests compare
    // absolute request counts, so a count carried over from an earlier row would break them.
    void init() { freshServer(); }

    // QtTest runs this after a failed row too, so endpoints pointed at a test server do not stay
    // set for the next one.
    void cleanup() { Endpoints::resetForTesting(); }

    // A missing third number counts as 0 (6.18 gives 6.18.0), a fourth number and any suffix are
    // dropped, and an empty expected version means that nothing could be parsed.
    void kernelVersion_data()
    {
        QTest::addColumn<QString>("release");
        QTest::addColumn<QString>("version");
        QTest::newRow("debian") << "6.1.0-18-amd64" << "6.1.0";
        QTest::newRow("two numbers") << "6.18" << "6.18.0";
        QTest::newRow("suffix after two") << "6.8-rc1" << "6.8.0";
        QTest::newRow("four numbers") << "5.15.0.1057-azure" << "5.15.0";
        QTest::newRow("no number") << "linux" << "";
        QTest::newRow("empty") << "" << "";
        // Twenty nines exceed even an unsigned 64-bit integer, whose largest value is
        // 18446744073709551615. The result must be no version at all, not a wrapped or clamped
        // number.
        QTest::newRow("overflow") << "99999999999999999999.1" << "";
    }

    void kernelVersion()
    {
        QFETCH(QString, release);
        QFETCH(QString, version);
        const auto parsed = AppUpdatePolicy::kernelVersion(release);
        // A failed parse becomes an empty string here, so one string column can express both a
        // version and its absence.
        QCOMPARE(parsed ? QStringLiteral("%1.%2.%3").arg(parsed->major).arg(parsed->minor).arg(parsed->patch) : QString(),
                 version);
    }

    void watchdogTextShape()
    {
        const QString text = AppUpdatePolicy::watchdog();
        QVERIFY(text.startsWith(u"#!/bin/sh\n#"));
        QVERIFY(!text.endsWith(u'\n'));
        QVERIFY(text.contains(u"-lt 120 ]"));
        // The data reaches the script only as positional arguments, each expansion quoted.
        QVERIFY(text.contains(u"old_pid=\"$1\"\napp=\"$2\"\nbackup=\"$3\"\ndir=\"$4\"\nbuild=\"$5\"\n"));
        // pkill selects processes by name and could hit another instance; the script is given the
        // one process id it is concerned with as its first argument.
        QVERIFY(!text.contains(u"pkill"));
    }

    void gate_data()
    {
        QTest::addColumn<Gate>("gate");
        QTest::newRow("dry-run") << Gate::dryRun;
        QTest::newRow("test host") << Gate::testHost;
        QTest::newRow("autoUpdateOff") << Gate::autoUpdateOff;
        QTest::newRow("no installed") << Gate::noInstalled;
        QTest::newRow("unsealed") << Gate::unsealed;
        QTest::newRow("identifier with _") << Gate::underscore;
        QTest::newRow("own bundle fails satisfies") << Gate::ownBundleFails;
        QTest::newRow("open") << Gate::open;
    }

    // Each row spoils one condition on an otherwise working rig, and does so before rig.make(),
    // because the updater is built from the configuration and seams as they stand then.
    void gate()
    {
        QFETCH(Gate, gate);
        Rig rig(m_key);
        // A newer release is on offer in all rows, so a missing request can only come from the
        // gate and not from having nothing to fetch.
        serveRelease(standardZip());
        switch (gate) {
        case Gate::dryRun:
            rig.configuration.dryRun = true;
            break;
        case Gate::testHost:
            rig.seams.isTestHost = [] { return true; };
            break;
        case Gate::autoUpdateOff:
            Defaults::standard()->setValue(AppSelfUpdater::autoUpdateOffKey, true);
            break;
        case Gate::noInstalled:
            // The bundle folder itself stays; without its Info.plist there is no identity or build
            // number to read from it.
            QFile::remove(rig.installedPath + QStringLiteral("/Contents/Info.plist"));
            break;
        case Gate::unsealed:
            writeBuild(rig.installedPath, Build{6, QStringLiteral("1.0"), UpdateFixture::identifier, "#!/bin/sh\n", false}, m_key);
            break;
        case Gate::underscore:
            writeBuild(rig.installedPath, Build{6, QStringLiteral("1.0"), QStringLiteral("com.wendraloft_menu")}, m_key);
            break;
        case Gate::ownBundleFails:
            rig.seams.signature = std::make_shared<FixedSignature>(QStringLiteral("ABCDE12345"), false);
            break;
        case Gate::open:
            break;
        }
        AppSelfUpdater &updater = rig.make();
        updater.start();
        // The setting goes away before check() is called, yet the autoUpdateOff row still expects
        // no request: the gate was decided earlier and check() does not reopen it. Removing it
        // here also keeps it from reaching later rows.
        Defaults::standard()->remove(AppSelfUpdater::autoUpdateOffKey);
        updater.check();
        QCOMPARE(updater.timerCount(), gate == Gate::open ? 3 : 0);
        if (gate == Gate::open) {
            QTRY_COMPARE(m_server->requests(manifestPath), 1);
        } else {
            // That nothing was sent can only be shown by letting the event loop run for a while;
            // comparing at once would pass even with a request on its way.
            QTest::qWait(50);
            QCOMPARE(m_server->requests(manifestPath), 0);
        }
        // The report-in ran whatever the gate, but not in dry-run and not without a bundle.
        const bool reported = gate != Gate::dryRun && gate != Gate::noInstalled;
        // start() writes state.json even when there was no state before, which makes the file a
        // usable trace of the report-in.
        QCOMPARE(QFile::exists(rig.update(QStringLiteral("state.json"))), reported);
        if (gate == Gate::dryRun)
            QVERIFY(!QFileInfo::exists(rig.update()));
        updater.stop();
        QCOMPARE(updater.timerCount(), 0);
    }

    // The body column names a variant that manifestIgnored() builds, since the server's address is
    // not known here. The installed build is 6, so builds 5 and 6 are not updates, while 7 would
    // be one if nothing else stood in its way.
    void manifestIgnored_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("cutShort");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("500") << 500 << "good" << false << false;
        QTest::newRow("304") << 304 << "empty" << false << false;
        QTest::newRow("aborted 200") << 200 << "good" << true << false;
        QTest::newRow("over 1 MiB") << 200 << "padded" << false << false;
        QTest::newRow("not a manifest") << 200 << "partial" << false << false;
        QTest::newRow("same build") << 200 << "build 6" << false << false;
        QTest::newRow("lower build") << 200 << "build 5" << false << false;
        QTest::newRow("skipped build") << 200 << "good" << false << true;
        QTest::newRow("minimum 99") << 200 << "minimum 99" << false << false;
    }

    // Each row must end as if the check had not happened: idle, no archive request, no notice and
    // the state file unchanged.
    void manifestIgnored()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, cutShort);
        QFETCH(bool, skipped);
        Rig rig(m_key);
        const QString url = m_server->url(archivePath);
        const QString digest(64, u'a');
        // The digest and the size of 100 match no real archive. They only have to be well formed,
        // because no row may get as far as downloading.
        QByteArray bytes = manifest(7, QStringLiteral("1.1"), url, digest, 100);
        if (body == u"empty")
            bytes.clear();
        // 1 << 20 is 1,048,576 spaces, so together with the manifest the body is over 1 MiB
        // whatever the manifest's own length. Trailing spaces are valid JSON, so only the size can
        // be the reason to ignore it.
        if (body == u"padded") // still a whole manifest, were it read to the end
            bytes += QByteArray(1 << 20, ' ');
        if (body == u"partial")
            bytes = R"({"schemaVersion":1,"build":7})";
        if (body == u"build 6")
            bytes = manifest(6, QStringLiteral("1.1"), url, digest, 100);
        if (body == u"build 5")
            bytes = manifest(5, QStringLiteral("1.1"), url, digest, 100);
        if (body == u"minimum 99")
            bytes = manifest(7, QStringLiteral("1.1"), url, digest, 100, QStringLiteral("99"));
        // The archive is there to be had, so a wrong decision to download would show up as a
        // counted request.
        m_server->answer(archivePath, {200, "zip"});
        TestHttpsServer::Answer answer(status, bytes);
        // Announcing 50 bytes more than are sent makes the transfer end incomplete, although the
        // manifest that did arrive is whole and has status 200.
        answer.declaredLength = cutShort ? bytes.size() + 50 : -1;
        m_server->answer(manifestPath, answer);
        // The 7 in the second place marks build 7 as skipped, the same number the good manifest
        // offers.
        if (skipped)
            AppUpdateFiles{rig.update()}.write(AppUpdateState{1, 7, std::nullopt, std::nullopt});
        // Taken after the skipped state is written, so the comparison at the end covers both the
        // rows with a state and those without one.
        const QByteArray before = TestSupport::contentsOf(rig.update(QStringLiteral("state.json")));
        AppSelfUpdater &updater = rig.make();
        updater.check();
        QVERIFY(settles(updater));
        QCOMPARE(m_server->requests(manifestPath), 1);
        QCOMPARE(updater.phase(), AppSelfUpdater::Phase::idle());
        QCOMPARE(m_server->requests(archivePath), 0);
        QCOMPARE(TestSupport::contentsOf(rig.update(QStringLiteral("state.json"))), before);
        QCOMPARE(rig.notices(), 0);
    }

    // A bundle whose name does not end in .app is not swapped by the updater; it tells the user
    // instead. The build it told about is kept in state.json, and that file alone decides whether
    // to tell again.
    void notReplaceableAnnouncesOncePerBuild()
    {
        Rig rig(m_key, QStringLiteral("Wendraloft.folder"));
        const QByteArray zip = serveRelease(standardZip());
        // QVERIFY and QCOMPARE return only from this lambda when they fail. The failure is still
        // recorded for the test, but the lines after the call go on.
        const auto checkOnce = [&](AppSelfUpdater &updater) {
            updater.check();
            QVERIFY(settles(updater));
            QCOMPARE(updater.phase(), AppSelfUpdater::Phase::idle());
        };
        checkOnce(rig.make());
        checkOnce(*rig.updater);
        QCOMPARE(rig.notices(), 1);
        // The link opens the fixed download page path on the web host, not the archive address
        // named in the manifest.
        QCOMPARE(rig.printed.constFirst(),
                 QStringLiteral("DRY_RUN notification app-update: New version of the Wendraloft App | Version 1.1 is "
                                "ready. Download it and replace the app in your Applications folder. -> ")
                     + Action::openLink(m_server->url(QStringLiteral("/download/Wendraloft.zip"))).identifier());
        QCOMPARE(rig.state().notifiedBuild, std::optional<qint64>(7));
        // rig.make() builds a new updater with nothing in memory, so its silence shows that the
        // announced build was read back from the state file.
        checkOnce(rig.make());
        QCOMPARE(rig.notices(), 1);

        // A higher build is announced anew even though 7 was already reported. It may reuse the
        // same zip, since the archive is never requested here.
        m_server->answer(manifestPath, {200, manifest(8, QStringLiteral("1.2"), m_server->url(archivePath), sha256Of(zip), zip.size())});
        checkOnce(*rig.updater);
        QCOMPARE(rig.notices(), 2);

        // A state that cannot be written: the notice comes at every check.
        QVERIFY(QFile::remove(rig.update(QStringLiteral("state.json"))));
        QVERIFY(QDir().mkpath(rig.update(QStringLiteral("state.json"))));
        checkOnce(*rig.updater);
        checkOnce(*rig.updater);
        // Two notices from before plus one for each of the last two checks. Build 8 had been
        // announced by this very updater, so no copy in memory stands in for the lost file.
        QCOMPARE(rig.notices(), 4);
        QCOMPARE(m_server->requests(archivePath), 0);
    }

    void archiveNotTaken_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("a byte short") << "short";
        QTest::newRow("digest off") << "digest";
        QTest::newRow("body past size") << "past";
        QTest::newRow("http redirect") << "redirect";
        QTest::newRow("untrusted certificate") << "untrusted";
    }

    // A download that fails any of these tests leaves no file behind and does not count against
    // the build, so the second round has to ask for both the manifest and the archive again.
    void archiveNotTaken()
    {
        QFETCH(QString, fault);
        Rig rig(m_key);
        const QByteArray zip = standardZip();
        QString digest = sha256Of(zip);
        qint64 size = zip.size();
        TestHttpsServer::Answer archive{200, zip};
        if (fault == u"short")
            archive.body.chop(1);
        // One changed hex digit keeps the digest well formed, so the manifest is accepted and the
        // mismatch is found only once the archive has arrived.
        if (fault == u"digest")
            digest[10] = digest[10] == u'0' ? u'1' : u'0';
        // Far more than announced, streamed: a download that stops at the size never takes it all.
        QTemporaryFile oversized;
        if (fault == u"past") {
            QVERIFY(oversized.open());
            // The real zip comes first, so the first size bytes carry the right digest. Only the
            // surplus of 64 MiB can give the archive away.
            oversized.write(zip + QByteArray(64 << 20, 'p'));
            oversized.close();
            archive = TestHttpsServer::Answer::file(oversized.fileName());
        }
        // The target has the same host and path but plain http, so following it would leave TLS.
        if (fault == u"redirect") {
            archive = TestHttpsServer::Answer(302);
            archive.extraHeaders = "Location: http://127.0.0.1:" + QByteArray::number(m_server->port()) + archivePath.toUtf8() + "\r\n";
        }
        const bool untrusted = fault == u"untrusted";
        m_server->answer(archivePath, archive);
        // The manifest carries the true size and, except in the digest row, the true digest; the
        // other faults lie in how the archive is served.
        TestHttpsServer::Answer release{200, manifest(7, QStringLiteral("1.1"), m_server->url(archivePath), digest, size)};
        // The server changes to the untrusted certificate after answering the manifest, so the
        // check passes its first connection and fails on the second.
        release.untrustedAfter = untrusted;
        m_server->answer(manifestPath, release);
        AppSelfUpdater &updater = rig.make();
        for (int round = 1; round <= 2; ++round) {
            // Undoes the certificate change made during the round before; without it the second
            // round would already fail at the manifest.
            m_server->setTrusted(true);
            updater.check();
            QVERIFY(settles(updater));
            QCOMPARE(updater.phase(), AppSelfUpdater::Phase::idle());
            // In the untrusted row each round makes two handshakes, one for the manifest and one
            // for the archive, so halving gives the round: 2 / 2 is 1 after the first and 4 / 2 is
            // 2 after the second.
            QCOMPARE(m_server->requests(manifestPath), round);
            // The archive's connection is refused before its request, so only its handshake counts.
            QCOMPARE(untrusted ? m_server->handshakes() / 2 : m_server->requests(archivePath), round);
            // These are faults of the transfer, not of the build, so the number must not be
            // remembered as refused.
            QVERIFY(updater.refused().isEmpty());
            QVERIFY(!exists(rig.update(QStringLiteral("Wendraloft-7.zip"))));
            // entryList leaves hidden files out unless asked, and a partial download under a dot
            // name would go unnoticed.
            QVERIFY(QDir(rig.update()).entryList({QStringLiteral("*.part")}, QDir::AllEntries | QDir::Hidden).isEmpty());
            QVERIFY(!exists(rig.update(QStringLiteral("staged-7"))));
        }
        QCOMPARE(m_server->fullySent(archivePath), 0);
        QCOMPARE(buildAt(rig.installedPath), std::optional<qint64>(6));
    }

    // Here even the manifest's connection is untrusted. The client has to break off during the
    // handshake, before it sends a request that names the path.
    void untrustedCertificateIsNotAnswered()
    {
        Rig rig(m_key);
        TestHttpsServer stranger(false);
        stranger.becomeWebHost();
        stranger.answer(manifestPath, {200, manifest(7, QStringLiteral("1.1"), stranger.url(archivePath), QString(64, u'a'), 100)});
        AppSelfUpdater &updater = rig.make();
        for (int round = 1; round <= 2; ++round) {
            updater.check();
            QVERIFY(settles(updater));
            QCOMPARE(updater.phase(), AppSelfUpdater::Phase::idle());
            // The server counts a handshake in its own time, possibly after the client has already
            // settled, hence the retrying comparison.
            QTRY_COMPARE(stranger.handshakes(), round);
        }
        QCOMPARE(stranger.requests(manifestPath), 0);
        // A check that gets no manifest leaves no trace on disk, not even the update directory.
        QVERIFY(!exists(rig.update()));
    }

    // Hex digits mean the same in either case, so a manifest with an upper-case SHA-256 must match
    // the digest computed from the download.
    void upperCaseDigestAccepted()
    {
        Rig rig(m_key);
        const QByteArray zip = standardZip();
        m_server->answer(archivePath, {200, zip});
        m_server->answer(manifestPath,
                         {200, manifest(7, QStringLiteral("1.1"), m_server->url(archivePath), sha256Of(zip).toUpper(), zip.size())});
        AppSelfUpdater &updater = rig.make();
        // A busy app holds the update at ready; in a quiet moment the check would go straight on
        // to installing and the staged bundle would be moved away.
        updater.appBusy = [] { return true; };
        updater.check();
        QVERIFY(settles(updater));
        QCOMPARE(updater.phase(), AppSelfUpdater::Phase::ready(7));
        QVERIFY(!exists(rig.update(QStringLiteral("Wendraloft-7.zip"))));
        QCOMPARE(updater.staged()->app, rig.update(QStringLiteral("staged-7/Wendraloft.app")));
    }

    // A bundle that unpacks but breaks the rules is refused for good. An archive that does not
    // unpack to the one expected bundle is merely dropped, and the __MACOSX folder is the one
    // extra item tolerated beside it.
    void unpacked_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<Unpacked>("outcome");
        QTest::newRow("../ entry") << "slip" << Unpacked::idle;
        QTest::newRow("link inside the bundle") << "link" << Unpacked::refused;
        QTest::newRow("__MACOSX beside it") << "macosx" << Unpacked::ready;
        QTest::newRow("another item beside it") << "beside" << Unpacked::idle;
        QTest::newRow("not a zip") << "corrupt" << Unpacked::idle;
    }

    void unpacked()
    {
        QFETCH(QString, extra);
        QFETCH(Unpacked, outcome);
        // An option in the environment that would make unzip write outside its folder.
        qputenv("UNZIP", "-:");
        Rig rig(m_key);
        QByteArray zip = standardZip({}, [&](ZipWriter &writer) {
            if (extra == u"slip")
                writer.addFile("../../outside-7", "escaped");
            if (extra == u"link")
                writer.addLink("Wendraloft.app/Contents/Resources/passwords", "/etc/passwd");
            if (extra == u"macosx")
                writer.addFile("__MACOSX/Wendraloft.app/._Info.plist", "resource fork");
            if (extra == u"beside")
                writer.addFile("README", "hello");
        });
        // Same length as the real zip, so nothing but the content differs.
        if (extra == u"corrupt")
            zip = QByteArray(zip.size(), 'z');
        serveRelease(zip);
        AppSelfUpdater &updater = rig.make();
        updater.appBusy = [] { return true; };
        updater.check();
        QVERIFY(settles(updater));
        // Removed before the comparisons, which return on failure, so the option does not reach
        // the unzip runs of later rows.
        qunsetenv("UNZIP");
        QCOMPARE(updater.phase(), outcome == Unpacked::ready ? AppSelfUpdater::Phase::ready(7) : AppSelfUpdater::Phase::idle());
        QCOMPARE(updater.refused().contains(7), outcome == Unpacked::refused);
        QCOMPARE(exists(rig.update(QStringLiteral("staged-7"))), outcome == Unpacked::ready);
        QVERIFY(!exists(rig.update(QStringLiteral("Wendraloft-7.zip"))));
        // The entry climbs two levels from the folder unzip works in. These three places cover
        // where it would land if its leading ../ parts were followed wholly or in part.
        QVERIFY(!exists(rig.configuration.helperRoot + QStringLiteral("/outside-7")));
        QVERIFY(!exists(rig.update(QStringLiteral("outside-7"))));
        QVERIFY(!exists(rig.dir.filePath(QStringLiteral("home/outside-7"))));
    }

    // An archive whose digest matches but that unpacks to more than the bound, or to more than it
    // lists, is refused: the next check does not fetch it again.
    void archiveOverItsBound_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::newRow("expands past the bound") << "expands";
        QTest::newRow("an entry past its listing") << "understates";
    }

    void archiveOverItsBound()
    {
        QFETCH(QString, archive);
        Rig rig(m_key);
        // 1 MiB, small enough that a modest archive can pass it.
        rig.seams.unpackBound = 1 << 20;
        serveRelease(standardZip({}, [&](ZipWriter &writer) {
            // Four MiB of zeros compress to a few KB, so the archive's own size gives no warning.
            // The other row's 512 KiB of zeros would fit the 1 MiB bound by themselves, but the
            // archive lists them as 10 bytes, so it is the false listing that must be caught.
            if (archive == u"expands")
                writer.addDeflated("Wendraloft.app/Contents/Resources/zeros", QByteArray(4 << 20, 0));
            else
                writer.addDeflated("Wendraloft.app/Contents/Resources/zeros", QByteArray(512 << 10, 0), 10);
        }));
        AppSelfUpdater &updater = rig.make();
        for (int round = 1; round <= 2; ++round) {
            updater.check();
            QVERIFY(settles(updater));
            QCOMPARE(updater.phase(), AppSelfUpdater::Phase::idle());
            QVERIFY(updater.refused().contains(7));
            QVERIFY(!exists(rig.update(QStringLiteral("staged-7"))));
            QVERIFY(!exists(rig.update(QStringLiteral("Wendraloft-7.zip"))));
            // Still 1 in the second round: the manifest is read again, but the refused number
            // stops the download.
            QCOMPARE(m_server->requests(archivePath), 1);
        }
        QCOMPARE(buildAt(rig.installedPath), std::optional<qint64>(6));
    }

    // What an earlier run left in the staged folder, a folder closed to its owner and a chain
    // deeper than the usual 1,024 descriptors a process may hold, is removed, and the good build
    // of that number installs (the file-tree test shows the closed folder to an ordinary user).
    void leftoverStagedFolderIsRemoved()
    {
        Rig rig(m_key);
        serveRelease(standardZip());
        const QString resources = rig.update(QStringLiteral("staged-7/Wendraloft.app/Contents/Resources"));
        TestSupport::writeFile(resources + QStringLiteral("/closed/inside.txt"), "left over");
        // 1,100 nested folders against a limit of 1,024 descriptors: a removal that keeps one open
        // per level would run out before reaching the bottom.
        TestSupport::deepChain(resources, 1100);
        // Closed last, because an ordinary user could no longer create anything inside a folder
        // with mode 0.
        QCOMPARE(::chmod(QFile::encodeName(resources + QStringLiteral("/closed")).constData(), 0), 0);
        AppSelfUpdater &updater = rig.make();
        {
            // Lowered only for this block, which holds the whole update from clearing the
            // leftovers to the swap.
            TestSupport::DescriptorLimit limit(1024);
            updater.check();
            QVERIFY(settles(updater));
            QVERIFY(installEnds(rig));
        }
        QCOMPARE(rig.terminated, 1);
        QCOMPARE(buildAt(rig.installedPath), std::optional<qint64>(7));
        QVERIFY(Seal::verify(rig.installedPath).team);
    }

    // A staged folder that cannot be removed (a mount inside it) stops the update before anything is
    // fetched, without refusing the build; once it can be removed, the build installs.
    void stagedFolderThatStaysIsTriedAgain()
    {
        Rig rig(m_key);
        serveRelease(standardZip());
        // The kernel refuses to remove a directory that is a mount point, even for root, which
        // makes this a dependable way to have the cleanup fail.
        auto mount = std::make_unique<TestSupport::SmallFileSystem>(rig.update(QStringLiteral("staged-7/Wendraloft.app/mount")),
                                                                    64 * 1024);
        // Mounting needs rights that many build machines do not give; there the case is skipped
        // and not failed.
        if (!mount->mounted())
            QSKIP("no file system can be mounted here");
        AppSelfUpdater &updater = rig.make();
        updater.check();
        QVERIFY(settles(updater));
        QCOMPARE(updater.phase(), AppSelfUpdater::Phase::idle());
        QVERIFY(updater.refused().isEmpty());
        // The old staged folder is cleared before the download, so a folder that will not go costs
        // no transfer. The build is not at fault and stays eligible.
        QCOMPARE(m_server->requests(archivePath), 0);
        // Destroying the object unmounts the file system, after which the same updater can clear
        // the folder and finish.
        mount.reset();
        updater.check();
        QVERIFY(settles(updater));
        QVERIFY(installEnds(rig));
        QCOMPARE(rig.terminated, 1);
        QCOMPARE(buildAt(rig.installedPath), std::optional<qint64>(7));
    }

    // Two updaters on one update directory, as two instances would be: whatever they do to each
    // other's files, no bundle whose seal fails is ever swapped in.
    void twoUpdatersOnOneFolder_data()
    {
        QTest::addColumn<bool>("bothChecking");
        QTest::newRow("both checking at once") << true;
        QTest::newRow("one ready while the other unpacks") << false;
    }

    // Runs a race both ways. With both checking, any interleaving is allowed and only the end
    // result is judged; otherwise the second updater is stopped at a known point, with half a
    // bundle where the first one has its ready build.
    void twoUpdatersOnOneFolder()
    {
        QFETCH(bool, bothChecking);
        Rig rig(m_key);
        serveRelease(standardZip());
        // A copy, so that only the second updater gets the altered unpack; the first is made from
        // rig.seams as they are.
        AppSelfUpdater::Seams seams = rig.seams;
        // The second one stops halfway through unpacking until told to go on.
        std::atomic<bool> halfway = false;
        // Atomic because the unpack seam waits on a worker thread while the test sets this from
        // its own. Starting as true, in the row with both checking, makes the seam go straight to
        // the real unpack.
        std::atomic<bool> goOn = bothChecking;
        // Sets the flag however the function is left, so that a failed comparison does not leave
        // the loop in the seam waiting for ever.
        const auto release = qScopeGuard([&] { goOn = true; });
        // Kept before seams.unpack is overwritten; calling the member from inside the new function
        // would call itself without end.
        const auto realUnpack = seams.unpack;
        seams.unpack = [&, realUnpack](const QString &zip, const QString &folder, qint64 bound) {
            if (!goOn) {
                // Info.plist alone makes the bundle look like build 7 to anyone reading its
                // identity, while the files its seal speaks of are not there.
                QProcess::execute(QStringLiteral("/usr/bin/unzip"),
                                  {QStringLiteral("-q"), zip, QStringLiteral("Wendraloft.app/Contents/Info.plist"),
                                   QStringLiteral("-d"), folder});
                halfway = true;
                while (!goOn)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // The partial bundle goes first, so the real unpack starts in the folder without
                // it.
                FileTree::remove(folder + QStringLiteral("/Wendraloft.app"));
            }
            return realUnpack(zip, folder, bound);
        };
        AppSelfUpdater &first = rig.make();
        AppSelfUpdater second(rig.configuration, *rig.notifications, Bundle(rig.installedPath),
                              HelperCommandRunner::standard(), seams);
        if (bothChecking) {
            first.check();
            second.check();
        } else {
            first.appBusy = [] { return true; };
            first.check();
            QVERIFY(settles(first));
            QCOMPARE(first.phase(), AppSelfUpdater::Phase::ready(7));
            second.appBusy = [] { return true; };
            second.check();
            QTRY_VERIFY(halfway);
            first.appBusy = [] { return false; };
            // The first updater still believes in the bundle it verified earlier. Its install
            // attempt must check the seal again, as the files under that path have changed since.
            first.installIfQuiet();
            QVERIFY(installEnds(rig));
            // The half-made bundle does not hold its seal: refused, and nothing moved.
            QCOMPARE(rig.terminated, 0);
            QVERIFY(first.refused().contains(7));
            QVERIFY(!rig.state().pending);
            QVERIFY(!exists(rig.update(QStringLiteral("previous-6.app"))));
            // Lets the second updater finish its own unpacking, which it can do even though the
            // first has refused the build.
            goOn = true;
        }
        QVERIFY(settles(first));
        QVERIFY(settles(second));
        // An updater that has swapped stays in the installing phase, since its process is expected
        // to end; the terminated count is therefore the other way for this wait to succeed.
        QVERIFY(QTest::qWaitFor([&] {
            return first.phase() != AppSelfUpdater::Phase::installing() && second.phase() != AppSelfUpdater::Phase::installing();
        }, 15000) || rig.terminated > 0);
        // Two swaps would put the new build in the place of the backup. One installation, or none
        // at all, is right.
        QVERIFY(rig.terminated <= 1);
        const auto build = buildAt(rig.installedPath);
        QVERIFY(build == 6 || build == 7);
        QVERIFY2(Seal::verify(rig.installedPath).team, qPrintable(Seal::verify(rig.installedPath).reason));
    }

    // A server that trickles the manifest a byte at a time never lets the idle limit fire; the
    // limit for the whole request ends the check.
    void tricklingManifestEndsAtTheLimit()
    {
        Rig rig(m_key);
        // Periods are in seconds, so the whole request may take one.
        rig.seams.periods.resource = 1;
        TestHttpsServer::Answer slow(200, manifest(7, QStringLiteral("1.1"), m_server->url(archivePath), QString(64, u'a'), 100));
        // At 100 ms a byte the 64 digits of the digest alone would take 6.4 seconds. Ending below
        // the 5 second bound therefore means the request was cut off and not completed.
        slow.trickleMs = 100;
        m_server->answer(manifestPath, slow);
        AppSelfUpdater &updater = rig.make();
        QElapsedTimer clock;
        clock.start();
        updater.check();
        QVERIFY(settles(updater));
        QVERIFY2(clock.elapsed() >= 1000 && clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(updater.phase(), AppSelfUpdater::Phase::idle());
        QCOMPARE(m_server->requests(archivePath), 0);
    }

    // The periods drive the checks and the install attempts: the first check after its delay, then
    // the repeating one; a staged build installs at the first quiet tick.
    void periodsDriveChecksAndInstalls()
    {
        Rig rig(m_key);
        rig.seams.periods.firstCheck = 0.3;
        rig.seams.periods.check = 1.0;
        rig.seams.periods.install = 0.4;
        // The same build as the installed one, so the checks repeat without a download or an
        // install getting in between.
        m_server->answer(manifestPath, {200, manifest(6, QStringLiteral("1.0"), m_server->url(archivePath), QString(64, u'a'), 100)});
        AppSelfUpdater &updater = rig.make();
        QElapsedTimer clock;
        clock.start();
        updater.start();
        QCOMPARE(updater.timerCount(), 3);
        QTRY_COMPARE(m_server->requests(manifestPath), 1);
        QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE(m_server->requests(manifestPath), 2);
        // The clock is not restarted after the first check, so this measures from start() and the
        // second check may not come before the one second period.
        QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
        updater.stop();

        // A second rig, because the first has nothing staged. arrangeReady() leaves this one with
        // build 7 waiting and the app busy.
        Rig staged(m_key);
        staged.seams.periods = rig.seams.periods;
        arrangeReady(staged, standardZip());
        staged.updater->start();
        // Longer than the 0.4 second install period, so at least one tick falls while the app is
        // busy and has to pass without installing.
        QTest::qWait(500);
        QCOMPARE(staged.terminated, 0);
        clock.restart();
        // Nobody calls installIfQuiet() here; the running timer has to notice that the app has
        // become quiet.
        staged.updater->appBusy = [] { return false; };
        QTRY_COMPARE(staged.terminated, 1);
        QVERIFY2(clock.elapsed() <= 2000, qPrintable(QString::number(clock.elapsed())));
    }

    // The new build reports in only after its full confirmation delay, never a little early.
    void confirmationNeverEarly()
    {
        Rig rig(m_key);
        // A coarse Qt timer may fire up to 5 percent early, which for 2.2 seconds is 110 ms and
        // enough to fail the lower bound below.
        rig.seams.periods.confirmation = 2.2;
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        // The pending update goes from 5 to 6 and the installed build is 6, so this process counts
        // as the new build that has to confirm itself.
        AppUpdateFiles{rig.update()}.write(AppUpdateState{1, std::nullopt, std::nullopt, AppUpdateState::Pending{5, 6, now}});
        AppSelfUpdater &updater = rig.make();
        QElapsedTimer clock;
        clock.start();
        updater.start();
        // stop() ends the periodic timers but must not cancel the confirmation already under way.
        updater.stop();
        QTRY_VERIFY_WITH_TIMEOUT(exists(rig.update(QStringLiteral("confirmed-6"))), 5000);
        QVERIFY2(clock.elapsed() >= 2200, qPrintable(QString::number(clock.elapsed())));
    }

    void refused_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("other identifier") << "identifier";
        QTest::newRow("version 1.1.0") << "version";
        QTest::newRow("other key") << "key";
        QTest::newRow("Info.plist a link to a pipe") << "pipe";
        QTest::newRow("a changed file") << "changed";
    }

    // Each archive arrives intact with a matching digest, and it is the bundle inside that is
    // wrong. Such a build is refused for the life of the updater, so it is not downloaded at every
    // check.
    void refused()
    {
        QFETCH(QString, fault);
        Rig rig(m_key);
        Build build;
        if (fault == u"identifier")
            build.identifier = QStringLiteral("com.wendraloft.other");
        // 1.1.0 and 1.1 are equal as numbers; the version must match the manifest's text exactly.
        if (fault == u"version")
            build.version = QStringLiteral("1.1.0");
        const QString path = buildPath(QStringLiteral("refused-") + fault);
        writeBuild(path, build, fault == u"key" ? m_otherKey : m_key);
        // Written after the bundle was sealed, so the seal no longer agrees with the file.
        if (fault == u"changed")
            TestSupport::writeFile(path + QStringLiteral("/Contents/Resources/helper/notes.txt"), "changed");
        // Reading the identity through the link would wait for a writer of the pipe: one comes
        // after 3 seconds, so a read that waited shows in the time taken.
        const QString pipe = rig.dir.filePath(QStringLiteral("pipe"));
        std::thread writer;
        if (fault == u"pipe") {
            QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
            QVERIFY(QFile::remove(path + QStringLiteral("/Contents/Info.plist")));
            QVERIFY(QFile::link(pipe, path + QStringLiteral("/Contents/Info.plist")));
            writer = std::thread([pipe] {
                std::this_thread::sleep_for(std::chrono::seconds(3));
                // Opening a pipe for writing without a reader would block. With O_NONBLOCK it
                // fails at once instead, so the thread ends by itself when, as expected, nobody is
                // reading.
                const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            });
        }
        serveRelease(zipOf(path));
        AppSelfUpdater &updater = rig.make();
        QElapsedTimer clock;
        clock.start();
        updater.check();
        QVERIFY(settles(updater));
        // Below the 3 seconds after which the writer turns up, so a read that waited for it cannot
        // pass.
        QVERIFY2(clock.elapsed() < 2500, "the identity was read through the link");
        // Only the pipe row starts the thread, and calling join() on one that was never started
        // throws.
        if (writer.joinable())
            writer.join();
        QCOMPARE(updater.phase(), AppSelfUpdater::Phase::idle());
        QVERIFY(updater.refused().contains(7));
        QVERIFY(!exists(rig.update(QStringLiteral("staged-7"))));
        updater.check();
        QVERIFY(settles(updater));
        QCOMPARE(m_server->requests(archivePath), 1);
        // A new instance has forgotten the refusal.
        AppSelfUpdater &fresh = rig.make();
        fresh.check();
        QVERIFY(settles(fresh));
        QCOMPARE(m_server->requests(archivePath), 2);
        QCOMPARE(buildAt(rig.installedPath), std::optional<qint64>(6));
    }

    // Each row has exactly one obstacle with the others clear, so none of the three conditions can
    // be dropped unnoticed. The task count and the list of running records are separate signals
    // and either one is enough to wait.
    void waitsForQuietMoment_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<qint64>("tasksRunning");
        QTest::addColumn<int>("records");
        QTest::newRow("app busy") << true << qint64(0) << 0;
        QTest::newRow("tasks.running 2") << false << qint64(2) << 0;
        QTest::newRow("one running record") << false << qint64(0) << 1;
    }

    void waitsForQuietMoment()
    {
        QFETCH(bool, busy);
        QFETCH(qint64, tasksRunning);
        QFETCH(int, records);
        Rig rig(m_key);
        arrangeReady(rig, standardZip());
        AppSelfUpdater &updater = *rig.updater;
        HelperStatus status;
        status.tasks = TaskCount{tasksRunning};
        // Builds a list of that many default records; only their number matters here.
        status.running = QList<RunningTask>(records);
        updater.snapshot = [status] { return Snapshot{status, Signal::running, std::nullopt, {}}; };
        updater.appBusy = [busy] { return busy; };
        updater.installIfQuiet();
        QCOMPARE(updater.phase(), AppSelfUpdater::Phase::ready(7));
        // A postponed install must leave nothing behind. A pending entry would make the next start
        // believe that a swap had been made.
        QVERIFY(!rig.state().pending);
        QCOMPARE(buildAt(rig.installedPath), std::optional<qint64>(6));
        QVERIFY(rig.started.isEmpty());

        // The next tick in a quiet moment installs.
        updater.snapshot = quietSnapshot;
        updater.appBusy = [] { return false; };
        updater.installIfQuiet();
        // The phase changes within the call, while the swap itself ends later; installEnds() waits
        // for that.
        QCOMPARE(updater.phase(), AppSelfUpdater::Phase::installing());
        QVERIFY(installEnds(rig));
        QCOMPARE(rig.terminated, 1);
    }

    // The whole path in one go: in a quiet moment a check that stages a build goes on to install
    // it without waiting for an install tick.
    void installs()
    {
        Rig rig(m_key);
        serveRelease(standardZip());
        // A marker from an earlier run would confirm the new build before it ran.
        TestSupport::writeFile(rig.update(QStringLiteral("confirmed-7")), "");
        TestSupport::writeFile(rig.update(QStringLiteral("previous-6.app/stale")), "old backup");
        AppSelfUpdater &updater = rig.make();
        // Lower bound for the start time in the pending entry, in seconds since the epoch like
        // startedAt itself.
        const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        updater.check();
        QVERIFY(settles(updater));
        QVERIFY(installEnds(rig));
        // There is no way back to idle after success: the process is about to end and the watchdog
        // takes over.
        QCOMPARE(updater.phase(), AppSelfUpdater::Phase::installing());
        QCOMPARE(rig.terminated, 1);
        QCOMPARE(rig.started.size(), 1);
        // The arguments after the script must follow the order in which it reads them: process id,
        // app, backup, update directory, build. Changing one side alone would make the script act
        // on the wrong path.
        QCOMPARE(rig.started.constFirst(),
                 (QStringList{QStringLiteral("/bin/sh"), rig.update(QStringLiteral("watchdog.sh")),
                              QString::number(QCoreApplication::applicationPid()), rig.installedPath,
                              rig.update(QStringLiteral("previous-6.app")), rig.update(), QStringLiteral("7")}));
        QCOMPARE(buildAt(rig.installedPath), std::optional<qint64>(7));
        QCOMPARE(buildAt(rig.update(QStringLiteral("previous-6.app"))), std::optional<qint64>(6));
        QVERIFY(Seal::verify(rig.installedPath).team);
        QVERIFY(!exists(rig.update(QStringLiteral("confirmed-7"))));
        QCOMPARE(TestSupport::contentsOf(rig.update(QStringLiteral("watchdog.sh"))), AppUpdatePolicy::watchdogScript(3).toUtf8());
        const auto pending = rig.state().pending;
        QVERIFY(pending);
        QCOMPARE(pending->fromBuild, 6);
        QCOMPARE(pending->toBuild, 7);
        QVERIFY(pending->startedAt >= before && pending->startedAt < before + 30);
    }

    void installCannotBegin_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::newRow("watchdog.sh a folder") << "watchdog.sh";
        QTest::newRow("state.json a folder") << "state.json";
    }

    // The script and the pending state have to be on disk before the bundle is touched. If either
    // cannot be written, the install stops with build 6 still in place.
    void installCannotBegin()
    {
        QFETCH(QString, blocked);
        Rig rig(m_key);
        arrangeReady(rig, standardZip());
        // The folder has something in it, so neither replacing it with a file nor a plain rmdir
        // can get it out of the way.
        QVERIFY(QDir().mkpath(rig.update(blocked + QStringLiteral("/inside"))));
        rig.updater->appBusy = [] { return false; };
        rig.updater->installIfQuiet();
        QVERIFY(installEnds(rig));
        QCOMPARE(rig.updater->phase(), AppSelfUpdater::Phase::idle());
        QVERIFY(rig.updater->refused().contains(7));
        QVERIFY(!rig.state().pending);
        QCOMPARE(buildAt(rig.installedPath), std::optional<qint64>(6));
        QVERIFY(!exists(rig.update(QStringLiteral("staged-7"))));
        QVERIFY(rig.started.isEmpty());
        QCOMPARE(rig.terminated, 0);
    }

    void swapFailures_data()
    {
        QTest::addColumn<Swap>("swap");
        QTest::newRow("move to the backup fails, exchanged back") << Swap::moveToBackupFails;
        QTest::newRow("move to the backup and the exchange back fail") << Swap::exchangeBackFails;
        QTest::newRow("fallback cannot restore") << Swap::restoreFails;
        QTest::newRow("detached start fails") << Swap::startFails;
        QTest::newRow("across file systems") << Swap::crossDevice;
    }

    // Shows what is left after each failure. Where the old build can be put back, the staged files
    // go; where it cannot, each remaining copy is kept.
    void swapFailures()
    {
        QFETCH(Swap, swap);
        std::unique_ptr<QTemporaryDir> otherVolume;
        // A rename between two file systems fails with EXDEV, so the row needs a temporary
        // directory and a /dev/shm with different device numbers.
        if (swap == Swap::crossDevice) {
            struct stat shm {}, tmp {};
            if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(QDir::tempPath()).constData(), &tmp) != 0
                || shm.st_dev == tmp.st_dev)
                QSKIP("no second file system at /dev/shm");
            otherVolume = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/wendraloft-test-XXXXXX"));
        }
        // otherVolume is declared before the rig and so is destroyed after it, which keeps the
        // directory there for as long as the rig uses it.
        Rig rig(m_key, QStringLiteral("Wendraloft.app"), otherVolume ? otherVolume->path() : QString());
        int exchanges = 0;
        int moves = 0;
        AppSelfUpdater::FileOps ops = rig.seams.fileOps;
        if (swap == Swap::moveToBackupFails || swap == Swap::exchangeBackFails) {
            // The first exchange brings the new build in and the second takes it back out. Only
            // the second reports EIO, and only in the exchangeBackFails row; an exchange reports
            // its error as a return value, while a move throws.
            ops.exchange = [&, swap](const QString &a, const QString &b) {
                return ++exchanges == 2 && swap == Swap::exchangeBackFails ? EIO : BundleMove::exchange(a, b);
            };
            ops.move = [](const QString &, const QString &) { throw RuntimeError::posix(ENOSPC); };
        }
        if (swap == Swap::restoreFails) {
            // EXDEV sends the updater to its fallback of separate moves. The first, installed
            // bundle to backup, works; the second, staged bundle into place, fails, and so does
            // the attempt to move the backup home. That leaves no installed bundle, 6 in the
            // backup and 7 still staged.
            ops.exchange = [](const QString &, const QString &) { return EXDEV; };
            ops.move = [&](const QString &from, const QString &to) {
                if (++moves > 1)
                    throw RuntimeError::posix(ENOSPC);
                BundleMove::move(from, to);
            };
        }
        if (swap == Swap::crossDevice)
            ops.exchange = [&](const QString &a, const QString &b) {
                const int error = BundleMove::exchange(a, b);
                // Adds 1 only when the kernel really answered EXDEV, which proves that the
                // fallback was taken for that reason and after a single try.
                exchanges += error == EXDEV;
                return error;
            };
        // Has to come before arrangeReady(), which builds the updater from these seams.
        rig.seams.fileOps = ops;
        rig.startSucceeds = swap != Swap::startFails;
        arrangeReady(rig, standardZip());
        rig.updater->appBusy = [] { return false; };
        rig.updater->installIfQuiet();
        QVERIFY(installEnds(rig));

        const QString staged = rig.update(QStringLiteral("staged-7/Wendraloft.app"));
        const QString backup = rig.update(QStringLiteral("previous-6.app"));
        if (swap == Swap::crossDevice) {
            QCOMPARE(exchanges, 1);
            QCOMPARE(rig.terminated, 1);
            QCOMPARE(buildAt(rig.installedPath), std::optional<qint64>(7));
            QCOMPARE(buildAt(backup), std::optional<qint64>(6));
            // The copy kept every mode: the seal still holds.
            QVERIFY(Seal::verify(rig.installedPath).team);
            return;
        }
        QCOMPARE(rig.terminated, 0);
        QCOMPARE(rig.updater->phase(), AppSelfUpdater::Phase::idle());
        QVERIFY(rig.updater->refused().contains(7));
        // With no swap standing as planned, a pending entry left behind would mislead the next
        // start.
        QVERIFY(!rig.state().pending);
        switch (swap) {
        // Both failures come after the new build was already exchanged in, so build 6 being in
        // place shows that the exchange was undone.
        case Swap::moveToBackupFails:
        case Swap::startFails:
            QCOMPARE(buildAt(rig.installedPath), std::optional<qint64>(6));
            QVERIFY(!exists(rig.update(QStringLiteral("staged-7"))));
            QVERIFY(!exists(backup));
            break;
        case Swap::exchangeBackFails:
            // The staged folder holds the only copy of the old build and stays.
            QCOMPARE(buildAt(rig.installedPath), std::optional<qint64>(7));
            QCOMPARE(buildAt(staged), std::optional<qint64>(6));
            break;
        case Swap::restoreFails:
            QVERIFY(!exists(rig.installedPath));
            QCOMPARE(buildAt(staged), std::optional<qint64>(7));
            QCOMPARE(buildAt(backup), std::optional<qint64>(6));
            break;
        // Returned from above; the case is here so that the switch names every value.
        case Swap::crossDevice:
            break;
        }
        if (swap == Swap::exchangeBackFails || swap == Swap::restoreFails) {
            // Nothing more is tried in this process, so nothing removes those copies.
            const int asked = m_server->requests(manifestPath);
            rig.updater->check();
            QCOMPARE(m_server->requests(manifestPath), asked);
            QCOMPARE(rig.updater->phase(), AppSelfUpdater::Phase::idle());
        }
    }

    void reportIn_data()
    {
        QTest::addColumn<Report>("report");
        QTest::newRow("rolled back, pending for another build") << Report::rolledBack;
        QTest::newRow("pending for this build confirms") << Report::confirms;
        QTest::newRow("pending for another build 601 s ago") << Report::stale601;
        QTest::newRow("pending for another build 599 s ago") << Report::fresh599;
        QTest::newRow("no state") << Report::empty;
        QTest::newRow("dry-run") << Report::dryRun;
        QTest::newRow("autoUpdateOff still confirms") << Report::autoUpdateOff;
        QTest::newRow("state cannot be written, still confirms") << Report::writeFails;
    }

    // The installed build is 6, so a pending entry for 6 means this process is the updated one and
    // must confirm, while one for 9 belongs to an update that did not end up running.
    void reportIn()
    {
        QFETCH(Report, report);
        Rig rig(m_key);
        const AppUpdateFiles files{rig.update()};
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        const auto pendingFor = [&](qint64 to, double age) {
            // 3 is the skipped build and 5 the announced one. They differ from each other and from
            // the builds in play, so a report-in that lost or mixed them up would show.
            return AppUpdateState{1, 3, 5, AppUpdateState::Pending{6, to, now - age}};
        };
        AppUpdateState before;
        switch (report) {
        case Report::rolledBack:
            // The pending entry names 9 and the rolled-back file 7. The file has to win: it is 7
            // that gets skipped, and the entry goes although it is brand new.
            before = pendingFor(9, 0);
            TestSupport::writeFile(rig.update(QStringLiteral("rolled-back")), "7\n");
            break;
        case Report::confirms:
        case Report::autoUpdateOff:
        case Report::writeFails:
            // Far older than 600 seconds, but age does not matter when the pending build is the
            // one running.
            before = pendingFor(6, 5000);
            break;
        case Report::stale601:
            before = pendingFor(9, 601);
            break;
        case Report::fresh599:
            before = pendingFor(9, 599);
            break;
        case Report::empty:
        case Report::dryRun:
            break;
        }
        if (report != Report::empty && report != Report::dryRun)
            files.write(before);
        // An old archive for the cleanup to find. It must be gone once the build has confirmed.
        TestSupport::writeFile(rig.update(QStringLiteral("Wendraloft-9.zip")), "old archive");
        if (report == Report::dryRun) {
            // Writing the archive created the directory, so it is removed again; the dry-run row
            // can then show that nothing recreates it.
            QDir(rig.update()).removeRecursively();
            rig.configuration.dryRun = true;
        }
        if (report == Report::autoUpdateOff)
            Defaults::standard()->setValue(AppSelfUpdater::autoUpdateOffKey, true);
        // The update directory on a full file system: the state, which needs bytes, cannot be
        // written; the marker, an empty file, can.
        std::unique_ptr<TestSupport::SmallFileSystem> full;
        if (report == Report::writeFails) {
            const QString held = rig.dir.filePath(QStringLiteral("held"));
            // The files step aside so that the small file system can be mounted at the update
            // directory's path. They are copied back before it is filled, since afterwards there
            // would be no room for them.
            QVERIFY(QDir().rename(rig.update(), held));
            full = std::make_unique<TestSupport::SmallFileSystem>(rig.update(), 64 * 1024);
            if (!full->mounted())
                QSKIP("no file system can be mounted here");
            for (const QString &name : QDir(held).entryList(QDir::Files))
                QVERIFY(QFile::copy(held + u'/' + name, rig.update(name)));
            full->fill();
        }
        AppSelfUpdater &updater = rig.make();
        updater.start();
        Defaults::standard()->remove(AppSelfUpdater::autoUpdateOffKey);
        // Confirming does not depend on the timers: with autoUpdateOff there are none, and the
        // marker is still expected below.
        QCOMPARE(updater.timerCount(), report == Report::autoUpdateOff || report == Report::dryRun ? 0 : 3);
        updater.stop();

        const bool confirms = report == Report::confirms || report == Report::autoUpdateOff || report == Report::writeFails;
        const QString marker = rig.update(QStringLiteral("confirmed-6"));
        if (confirms) {
            // The marker must not exist as soon as start() returns; it comes later from the event
            // loop, after the confirmation delay.
            QVERIFY(!exists(marker));
            QTRY_VERIFY(exists(marker));
            QTRY_VERIFY(!exists(rig.update(QStringLiteral("Wendraloft-9.zip"))));
        } else {
            QTest::qWait(100);
            QVERIFY(!exists(marker));
        }
        switch (report) {
        case Report::rolledBack:
            // The rolled-back build becomes the skipped one in place of 3, so it is not offered
            // again. The announced build 5 stays and the pending entry is gone.
            QCOMPARE(rig.state(), (AppUpdateState{1, 7, 5, std::nullopt}));
            QVERIFY(!exists(rig.update(QStringLiteral("rolled-back"))));
            break;
        case Report::confirms:
        case Report::autoUpdateOff:
        // A pending entry 601 seconds old is dropped like a confirmed one, but without a marker,
        // because the build it names is not the one running.
        case Report::stale601:
            QCOMPARE(rig.state(), (AppUpdateState{1, 3, 5, std::nullopt}));
            break;
        // At 599 seconds the other update may still be under way, so its entry is left exactly as
        // it was.
        case Report::fresh599:
            QCOMPARE(rig.state(), before);
            break;
        case Report::empty:
            // Absent values are left out of the JSON and not written as null, so an empty state
            // holds the schema version alone.
            QCOMPARE(TestSupport::contentsOf(rig.update(QStringLiteral("state.json"))), QByteArray(R"({"schemaVersion":1})"));
            break;
        case Report::dryRun:
            QVERIFY(!exists(rig.update()));
            break;
        case Report::writeFails:
            // The failed write must leave the earlier state whole; a file truncated before writing
            // would have lost it on the full file system.
            QCOMPARE(rig.state(), before);
            break;
        }
    }
};

WENDRALOFT_TEST_MAIN(TestAppSelfUpdater)
#include "tst_app_self_updater.moc"
