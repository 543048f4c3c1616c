// The application's own updater: manifest checks, the download and its checks, the install at a
// quiet moment under a watchdog that rolls back a build that does not report in, and the report-in
// at every start. It stays off while the running build cannot be verified.
#pragma once

#include "Platform/AppSignature.h"
#include "Platform/Bundle.h"
#include "Platform/ZipUnpack.h"
#include "Runtime/Configuration.h"
#include "Runtime/StatusReader.h"
#include "Setup/HelperCommand.h"
#include "Update/AppRelease.h"
#include "Update/AppUpdateFiles.h"
#include "Update/AppUpdatePolicy.h"
#include "Update/InstalledApp.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class Notifications;
class QNetworkAccessManager;

class AppSelfUpdater final : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { ready, idle, checking, downloading, installing };
        Kind kind = Kind::idle;
        // The staged build, in `ready` only.
        qint64 build = 0;

        static Phase ready(qint64 build) { return {Kind::ready, build}; }
        static Phase idle() { return {Kind::idle, 0}; }
        static Phase checking() { return {Kind::checking, 0}; }
        static Phase downloading() { return {Kind::downloading, 0}; }
        static Phase installing() { return {Kind::installing, 0}; }
        bool operator==(const Phase &) const = default;
    };

    // The two file operations of the swap.
    struct FileOps {
        // 0, or the errno of an exchange that did not happen.
        std::function<int(const QString &first, const QString &second)> exchange;
        // Throws RuntimeError; the destination must not exist.
        std::function<void(const QString &from, const QString &to)> move;
    };

    // Seconds, but the watchdog's confirmation window, which it counts itself.
    struct Periods {
        double firstCheck = 90;
        double check = 3600;
        double install = 300;
        double confirmation = 10;
        // The whole of one request, the manifest's as well as the archive's.
        double resource = 1800;
        int watchdogWindow = 120;
    };

    // Everything the updater asks of the world, shipped defaults each, replaced in tests.
    struct Seams {
        // The one access manager, made in the constructor as a child of the updater.
        std::function<QNetworkAccessManager *(QObject *parent)> transport;
        std::shared_ptr<AppSignature> signature;
        FileOps fileOps;
        // Starts a program in a session of its own, never waited for, input and output on the null
        // device; false when it could not start.
        std::function<bool(const QString &executable, const QStringList &arguments)> startDetached;
        // The running system's version; none when it cannot be read.
        std::function<std::optional<AppUpdatePolicy::SystemVersion>()> systemVersion;
        std::function<bool()> isTestHost;
        // Unpacks an archive into an empty folder within a bound of bytes; run off the main thread.
        std::function<ZipUnpack::Outcome(const QString &zip, const QString &folder, qint64 bound)> unpack;
        qint64 unpackBound = AppUpdatePolicy::largestUnpacked;
        Periods periods;
        // Ends the application once the watchdog runs; the menu controller sets its own stop here.
        std::function<void()> terminate;

        static Seams standard();
    };

    // A verified release and its unpacked bundle, waiting for a quiet moment.
    struct Staged {
        AppRelease release;
        QString app;
    };

    static const QString autoUpdateOffKey;

    // No helper command of the self-update runs through `execute` here: there is no notarization
    // tool, and unzip runs under bounds of its own (Seams::unpack).
    AppSelfUpdater(const Configuration &configuration, Notifications &notifications, const Bundle &bundle,
                   HelperCommandRunner::Execute execute, Seams seams = Seams::standard());
    ~AppSelfUpdater() override;

    const Configuration configuration;
    const AppUpdateFiles files;
    const std::optional<InstalledApp> installed;
    Notifications &notifications;
    // Set by the menu controller; read by the install only, snapshot first.
    std::function<bool()> appBusy;
    std::function<Snapshot()> snapshot;
    Phase phase() const { return m_phase; }

    // Reports in, then, when the self-update gate is open, schedules the checks and install attempts.
    void start();
    // Ends the timers only; work already under way still completes.
    void stop();
    // One manifest check; nothing unless idle with the gate open.
    void check();
    // Announces, once per build, a release that cannot be installed in place.
    void askForManualUpdate(const AppRelease &release, const AppUpdateState &state);
    // Swaps a staged build in when the moment is quiet, hands over to the watchdog and terminates.
    void installIfQuiet();
    // Settles what the last install left: confirms this build, records a rollback, drops stale work.
    void reportIn();

    // Puts the new bundle at the installed path and the old one at the backup path. On failure the
    // installed path holds the old bundle again, unless the failure says files must be kept.
    struct SwapFailure {
        QString reason;
        // The old bundle could not be put back: the staged folder (and the backup) hold the only copies.
        bool keepFiles = false;
    };
    static void swap(const QString &installed, const QString &with, const QString &backup, const FileOps &ops);

    int timerCount() const { return int(m_timers.size()); }
    std::optional<Staged> staged() const { return m_staged; }
    QSet<qint64> refused() const { return m_refused; }

private:
    const std::optional<QString> &team();
    void schedule(double seconds, std::function<void()> action);
    void handleManifest(const std::optional<AppRelease> &release);
    void download(const AppRelease &release);
    // The archive's request, streamed to a file of its own on the sink's thread.
    void fetch(const AppRelease &release, const QUrl &url);
    void unpack(const AppRelease &release, const QString &zip);
    void verify(const AppRelease &release, const QString &app);
    void refuse(const AppRelease &release);
    // The install's steps after the staged bundle has been checked again.
    void swapIn(const Staged &staged);
    void failInstall(const AppRelease &release, const AppUpdateState &state, bool keepFiles);
    QString stagedFolder(qint64 build) const;
    // Runs `work` on the utility pool and `done` with its answer on the main thread, while the
    // updater exists.
    template <typename T> void offMain(std::function<T()> work, std::function<void(T)> done);

    Phase m_phase;
    std::optional<Staged> m_staged;
    QSet<qint64> m_refused;
    QList<QPointer<QTimer>> m_timers;
    QNetworkAccessManager *m_session = nullptr;
    std::optional<std::optional<QString>> m_team;
    // Set when a failed swap left the only copies of a bundle in the update directory: nothing
    // more is installed in this process, so nothing removes them.
    bool m_stranded = false;
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);

public:
    Seams seams;
};
