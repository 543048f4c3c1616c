// The self-updater's test rig: a helper root with the installed sealed build 6 and an updater's
// seams, the release of build 7 served by a local HTTPS server, and the keys that seal the builds.
#pragma once

#include "TestHttpsServer.h"
#include "TestSupport.h"
#include "UpdateFixture.h"
#include "ZipWriter.h"

#include "Menu/Notifications.h"
#include "Platform/AppSignature.h"
#include "Platform/Defaults.h"
#include "Runtime/Endpoints.h"
#include "Update/AppSelfUpdater.h"
#include "Update/AppUpdatePolicy.h"

#include <QCryptographicHash>
#include <QObject>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace UpdateFixture {

// serveRelease() registers its two answers under these paths, and the archive's path also goes
// through TestHttpsServer::url() into the manifest, so both uses have to share one string.
inline const QString manifestPath = QStringLiteral("/download/Wendraloft-mac.json");
inline const QString archivePath = QStringLiteral("/download/Wendraloft-7.zip");

// An Ed25519 key written as PEM, made with libcrypto.
inline QString makeKey(const QString &folder, const QString &name)
{
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    const QString path = folder + u'/' + name + QStringLiteral(".pem");
    BIO *bio = BIO_new_file(QFile::encodeName(path).constData(), "w");
    // The null cipher and passphrase leave the PEM unencrypted, so it can be read back without a
    // prompt. BIO_free() then closes the file, which has to happen before the path is handed out.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(bio);
    EVP_PKEY_free(key);
    return path;
}

// The tree is stored under Wendraloft.app whatever the bundle is called on disk. `extra` runs
// after the tree and before the bytes are taken, so what it adds lands in the same archive.
inline QByteArray zipOf(const QString &bundle, const std::function<void(ZipWriter &)> &extra = {})
{
    ZipWriter zip;
    zip.addTree(bundle, "Wendraloft.app");
    if (extra)
        extra(zip);
    return zip.bytes();
}

inline QByteArray manifest(qint64 build, const QString &version, const QString &url, const QString &sha256, qint64 size,
                    const QString &minimum = QStringLiteral("5.0"))
{
    // Each arg() call fills the lowest-numbered markers left, so the calls must follow the
    // numbering: version is %1, build %2, the two-string call %3 and %4, size %5 and minimum %6.
    // Text goes in without JSON escaping, so callers must pass strings free of quotes and
    // backslashes.
    return QStringLiteral(R"({"schemaVersion":1,"version":"%1","build":%2,"url":"%3","sha256":"%4","size":%5,)"
                          R"("minimumSystemVersion":"%6"})")
        .arg(version)
        .arg(build)
        .arg(url, sha256)
        .arg(size)
        .arg(minimum)
        .toUtf8();
}

inline QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

inline Snapshot quietSnapshot() { return Snapshot{std::nullopt, Signal::red, StatusIssue::missing, {}}; }

// Gives the same two answers for the whole of its life: satisfies() ignores both of its arguments,
// and a team of nullopt makes runningTeam() report none.
class FixedSignature : public AppSignature {
public:
    FixedSignature(std::optional<QString> team, bool satisfied) : m_team(std::move(team)), m_satisfied(satisfied) {}
    std::optional<QString> runningTeam() override { return m_team; }
    bool satisfies(const QString &, const QString &) override { return m_satisfied; }

private:
    std::optional<QString> m_team;
    bool m_satisfied;
};

// One installation: a helper root, the installed sealed build 6 and the seams of an updater.
struct Rig {
    // Declared first and so destroyed last: the folder is removed only after the updater, the last
    // member, is gone.
    QTemporaryDir dir;
    Configuration configuration;
    QString installedPath;
    QStringList printed;
    std::unique_ptr<Notifications> notifications;
    AppSelfUpdater::Seams seams = AppSelfUpdater::Seams::standard();
    // One entry per start request, the executable first and its arguments after it. Requests
    // answered with failure are recorded too.
    QList<QStringList> started;
    int terminated = 0;
    // Read when a start is requested, not when the seam is set up, so a test can change it after
    // make().
    bool startSucceeds = true;
    std::unique_ptr<AppSelfUpdater> updater;

    // The closures set up here capture `this`, so they are valid only while the rig lives.
    explicit Rig(const QString &key, const QString &installedName = QStringLiteral("Wendraloft.app"),
                 const QString &installedParent = {})
    {
        configuration.statusURL = dir.filePath(QStringLiteral("home/.wendraloft/runner/status.json"));
        configuration.heartbeatURL = dir.filePath(QStringLiteral("home/.wendraloft/runner/menubar.json"));
        configuration.helperRoot = dir.filePath(QStringLiteral("home/.wendraloft"));
        // By default this gives Apps/Wendraloft.app inside the temporary folder; a given parent
        // replaces the Apps folder and may lie outside it.
        installedPath = (installedParent.isEmpty() ? dir.filePath(QStringLiteral("Apps")) : installedParent) + u'/'
            + installedName;
        // Build 6 is one below the 7 that serveRelease() announces, so the served release counts
        // as newer.
        writeBuild(installedPath, Build{6, QStringLiteral("1.0")}, key);
        notifications = std::make_unique<Notifications>(true, Defaults::standard(),
                                                         [this](const QString &line) { printed.append(line); });
        seams.signature = std::make_shared<SealSignature>(installedPath);
        // 6.1.0 lies above the "5.0" that manifest() names by default; a test of the minimum
        // passes a higher one there.
        seams.systemVersion = [] { return AppUpdatePolicy::SystemVersion{6, 1, 0}; };
        seams.isTestHost = [] { return false; };
        seams.periods.watchdogWindow = 3;
        seams.periods.confirmation = 0.05;
        seams.startDetached = [this](const QString &executable, const QStringList &arguments) {
            started.append(QStringList{executable} + arguments);
            return startSucceeds;
        };
        // Counts instead of ending the test process; installEnds() takes a count above zero as the
        // handover.
        seams.terminate = [this] { ++terminated; };
    }

    AppSelfUpdater &make(const QString &bundle = {})
    {
        // The new updater is built before the assignment destroys the previous one. References
        // from an earlier make() are invalid afterwards.
        updater = std::make_unique<AppSelfUpdater>(configuration, *notifications,
                                                   Bundle(bundle.isEmpty() ? installedPath : bundle),
                                                   HelperCommandRunner::standard(), seams);
        return *updater;
    }

    // update("x") gives <helperRoot>/app-update/x, and an empty name gives the folder itself.
    QString update(const QString &name = {}) const
    {
        const QString folder = configuration.helperRoot + QStringLiteral("/app-update");
        return name.isEmpty() ? folder : folder + u'/' + name;
    }
    AppUpdateState state() const { return AppUpdateFiles{update()}.readState(); }
    int notices() const { return int(printed.filter(QStringLiteral("DRY_RUN notification app-update:")).size()); }
};

// Until the updater has finished what it started: no longer checking or downloading.
inline bool settles(const AppSelfUpdater &updater)
{
    // qWaitFor() keeps the event loop running, which the server in this same process needs to
    // answer. It gives false after 15 seconds. Any other phase ends the wait at once, so check()
    // has to be called first.
    return QTest::qWaitFor(
        [&] {
            const auto kind = updater.phase().kind;
            return kind != AppSelfUpdater::Phase::Kind::checking && kind != AppSelfUpdater::Phase::Kind::downloading;
        },
        15000);
}

// Until an install that began has ended: handed over to the watchdog, or given up.
inline bool installEnds(const Rig &rig)
{
    // Needs a rig whose make() has run, as it reads the updater's phase. The count of terminations
    // is never reset, so once one has happened this returns true immediately.
    return QTest::qWaitFor(
        [&] { return rig.terminated > 0 || rig.updater->phase() != AppSelfUpdater::Phase::installing(); }, 15000);
}

// The keys, the server and the builds a suite of self-update tests shares.
class SelfUpdateSuite : public QObject {
protected:
    // Once, before the first test.
    void prepareKeys()
    {
        // Sets the m_key that standardZip() seals with, so it must run before any build is made.
        // The key files last as long as m_keys.
        m_key = makeKey(m_keys.path(), QStringLiteral("release"));
        m_otherKey = makeKey(m_keys.path(), QStringLiteral("other"));
    }
    // A fresh server as the web host.
    void freshServer()
    {
        // The new server listens before the old one is destroyed, so it gets another port and the
        // endpoints must be pointed at it again. Answers and request counts start empty.
        m_server = std::make_unique<TestHttpsServer>();
        m_server->becomeWebHost();
    }

    QTemporaryDir m_keys;
    QString m_key;
    QString m_otherKey;
    std::unique_ptr<TestHttpsServer> m_server;
    QTemporaryDir m_builds;

    // The release of build 7 served for download: its manifest and archive.
    QByteArray serveRelease(const QByteArray &zip, const QString &version = QStringLiteral("1.1"))
    {
        m_server->answer(archivePath, {200, zip});
        // Digest and size come from the very bytes being served, so the two answers agree. For a
        // mismatch, a test can register another manifest afterwards, since answer() replaces the
        // entry for a path. Needs freshServer() first.
        m_server->answer(manifestPath, {200, manifest(7, version, m_server->url(archivePath), sha256Of(zip), zip.size())});
        return zip;
    }

    QString buildPath(const QString &name) const { return m_builds.filePath(name + QStringLiteral("/Wendraloft.app")); }

    QByteArray standardZip(const Build &build = {}, const std::function<void(ZipWriter &)> &extra = {})
    {
        // The build number and a hash of the executable name the folder, so builds that differ in
        // either are kept apart in m_builds, while the same build is written to the same place
        // again.
        const QString path = buildPath(QStringLiteral("b%1-%2").arg(build.build).arg(qHash(build.executable)));
        writeBuild(path, build, m_key);
        return zipOf(path, extra);
    }

    // The rig's updater checks once and ends ready with build 7 staged (kept busy so it waits).
    void arrangeReady(Rig &rig, const QByteArray &zip)
    {
        serveRelease(zip);
        AppSelfUpdater &updater = rig.make();
        updater.appBusy = [] { return true; };
        updater.check();
        // A failing check macro returns from this helper only, so the calling test runs on unless
        // it looks at QTest::currentTestFailed().
        QVERIFY(settles(updater));
        QCOMPARE(updater.phase(), AppSelfUpdater::Phase::ready(7));
    }
};

} // namespace UpdateFixture
