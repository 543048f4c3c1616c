#include "Update/AppSelfUpdater.h"

#include "Menu/Notifications.h"
#include "Platform/BundleMove.h"
#include "Platform/Defaults.h"
#include "Platform/Spawn.h"
#include "Platform/SystemRelease.h"
#include "Runtime/Action.h"
#include "Runtime/Endpoints.h"
#include "Support/AtomicFile.h"
#include "Support/FileSink.h"
#include "Support/FileTree.h"
#include "Support/Paths.h"
#include "Support/RuntimeError.h"
#include "Support/TestHost.h"
#include "Support/TextFormat.h"
#include "Update/AppUpdateCopy.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QThreadPool>
#include <QUuid>
#include <sys/stat.h>

const QString AppSelfUpdater::autoUpdateOffKey = QStringLiteral("wendraloft.autoUpdateOff");

namespace {

constexpr qint64 manifestLimit = 1 << 20;
constexpr int manifestTimeoutMs = 30000;
constexpr int archiveTimeoutMs = 60000;
constexpr qint64 archiveReadBuffer = 1 << 20;
// The archive's bytes wait for the writer thread at most this much; reading resumes below the low mark.
constexpr qint64 archiveQueueHigh = 8 << 20;
constexpr qint64 archiveQueueLow = 2 << 20;
constexpr auto unpackTimeout = std::chrono::seconds(300);
constexpr double stalePendingSeconds = 600;

const QString shellPath = QStringLiteral("/bin/sh");

// A request that never comes from a cache, with the idle limit and, beside it, the limit for the
// whole resource: a server that trickles bytes keeps the idle limit from ever firing.
QNetworkReply *freshGet(QNetworkAccessManager *session, const QUrl &url, int idleMs, double resourceSeconds)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(idleMs);
    QNetworkReply *reply = session->get(request);
    QTimer::singleShot(std::chrono::milliseconds(qint64(resourceSeconds * 1000)), Qt::PreciseTimer, reply,
                       [reply] { reply->abort(); });
    return reply;
}

// A finished reply counts only without a transport error and with status 200.
bool answered200(QNetworkReply *reply)
{
    return reply->error() == QNetworkReply::NoError
        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

bool startInNewSession(const QString &executable, const QStringList &arguments)
{
    Spawn::Request request;
    request.executable = executable;
    request.arguments = arguments;
    request.environment = QProcessEnvironment::systemEnvironment().toStringList();
    request.newSession = true;
    try {
        // The child is dropped, not waited for: it outlives this process.
        Spawn::start(request);
        return true;
    } catch (const RuntimeError &) {
        return false;
    }
}

// lstat() looks at the entry itself, so a link reports as a link and not as its target. A missing
// entry gives 0, which equals neither S_IFDIR nor S_IFREG.
mode_t entryType(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// The identity of an unpacked bundle is read only from plain entries: a link or a pipe in their
// place could send the read anywhere or hold the main thread forever.
bool plainInfo(const QString &app)
{
    return entryType(app + QStringLiteral("/Contents")) == S_IFDIR
        && entryType(app + QStringLiteral("/Contents/Info.plist")) == S_IFREG;
}

// Whether the unpacked bundle is the release for this installation, read from plain entries only.
bool describes(const QString &app, const AppRelease &release, const QString &bundleIdentifier)
{
    const auto unpacked = plainInfo(app) ? InstalledApp::from(Bundle(app)) : std::nullopt;
    return unpacked && unpacked->bundleIdentifier == bundleIdentifier && unpacked->build == release.build
        && unpacked->version == release.version;
}

// The staged folder made new and empty, or false when what stood there cannot be removed.
bool freshFolder(const QString &path)
{
    return FileTree::remove(path) && ::mkdir(QFile::encodeName(path).constData(), 0700) == 0;
}

// The unpacking's answer: whether the staged folder could be made empty, and then unzip's outcome.
struct Unpacking {
    bool fresh = false;
    ZipUnpack::Outcome outcome = ZipUnpack::Outcome::failed;
};

} // namespace

AppSelfUpdater::Seams AppSelfUpdater::Seams::standard()
{
    Seams seams;
    seams.transport = [](QObject *parent) { return new QNetworkAccessManager(parent); };
    seams.signature = std::shared_ptr<AppSignature>(&AppSignature::standard(), [](AppSignature *) {});
    seams.fileOps = {BundleMove::exchange, BundleMove::move};
    seams.startDetached = startInNewSession;
    seams.systemVersion = []() -> std::optional<AppUpdatePolicy::SystemVersion> {
        const auto release = SystemRelease::kernelRelease();
        return release ? AppUpdatePolicy::kernelVersion(*release) : std::nullopt;
    };
    seams.isTestHost = TestHost::isTestHost;
    seams.unpack = [](const QString &zip, const QString &folder, qint64 bound) {
        return ZipUnpack::unpack(zip, folder, bound, QProcessEnvironment::systemEnvironment().toStringList(),
                                 unpackTimeout);
    };
    seams.terminate = [] { QCoreApplication::exit(0); };
    return seams;
}

AppSelfUpdater::AppSelfUpdater(const Configuration &configuration, Notifications &notifications, const Bundle &bundle,
                               HelperCommandRunner::Execute, Seams seams)
    : configuration(configuration),
      files{Paths::join(configuration.helperRoot, QStringLiteral("app-update"))},
      installed(InstalledApp::from(bundle)),
      notifications(notifications),
      appBusy([] { return false; }),
      snapshot([] { return Snapshot{std::nullopt, Signal::red, StatusIssue::missing, {}}; }),
      seams(std::move(seams))
{
    m_session = this->seams.transport(this);
    m_session->setAutoDeleteReplies(false);
}

AppSelfUpdater::~AppSelfUpdater()
{
    // Work still queued in the pool sees the flag and ends without running. Work already running
    // finishes, and its answer is dropped by the QPointer test in offMain().
    m_alive->store(false);
    stop();
}

// Runs work on a pool thread, then queues done to the application object's thread. The updater may
// be destroyed in between, so work must hold copies instead of reaching into members, and done
// runs only if the QPointer is still set. Nothing here catches exceptions, so work has to handle
// its own, as the hashing in unpack() does.
template <typename T> void AppSelfUpdater::offMain(std::function<T()> work, std::function<void(T)> done)
{
    const QPointer<AppSelfUpdater> self(this);
    auto finish = [self, done = std::move(done)](T answer) {
        if (self)
            done(std::move(answer));
    };
    QThreadPool::globalInstance()->start([alive = m_alive, work = std::move(work), finish = std::move(finish)]() mutable {
        if (!alive->load())
            return;
        T answer = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [finish = std::move(finish), answer = std::move(answer)]() mutable { finish(std::move(answer)); },
            Qt::QueuedConnection);
    });
}

// m_team has two levels: the outer one says whether the question was asked, the inner one holds
// the answer. The first answer is kept, a negative one too, so switching the off setting later has
// no effect on this object. A team is given only when the installed bundle itself satisfies the
// requirement built from it.
const std::optional<QString> &AppSelfUpdater::team()
{
    if (m_team)
        return *m_team;
    m_team = std::optional<QString>();
    if (configuration.dryRun || seams.isTestHost() || Defaults::standard()->boolValue(autoUpdateOffKey) || !installed)
        return *m_team;
    const auto running = seams.signature->runningTeam();
    if (!running)
        return *m_team;
    const auto requirement = AppUpdatePolicy::requirement(installed->bundleIdentifier, *running);
    if (!requirement || !seams.signature->satisfies(installed->url, *requirement))
        return *m_team;
    *m_team = running;
    return *m_team;
}

void AppSelfUpdater::start()
{
    // Comes before the team check, so that an earlier installation is settled even where updates
    // are switched off.
    reportIn();
    if (!team())
        return;
    auto *first = new QTimer(this);
    first->setSingleShot(true);
    first->setInterval(std::chrono::milliseconds(qint64(seams.periods.firstCheck * 1000)));
    connect(first, &QTimer::timeout, this, &AppSelfUpdater::check);
    first->start();
    m_timers.append(first);
    schedule(seams.periods.check, [this] { check(); });
    schedule(seams.periods.install, [this] { installIfQuiet(); });
}

void AppSelfUpdater::schedule(double seconds, std::function<void()> action)
{
    auto *timer = new QTimer(this);
    timer->setInterval(std::chrono::milliseconds(qint64(seconds * 1000)));
    connect(timer, &QTimer::timeout, this, std::move(action));
    timer->start();
    m_timers.append(timer);
}

void AppSelfUpdater::stop()
{
    // stop() may run inside a timer's own tick (an install that terminates), so the timers are
    // stopped now and deleted later.
    for (const auto &timer : std::as_const(m_timers)) {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }
    m_timers.clear();
}

QString AppSelfUpdater::stagedFolder(qint64 build) const
{
    return Paths::join(files.directory, QStringLiteral("staged-%1").arg(build));
}

void AppSelfUpdater::check()
{
    if (m_phase.kind != Phase::Kind::idle || !team() || !installed || m_stranded)
        return;
    m_phase = Phase::checking();
    QNetworkReply *reply =
        freshGet(m_session, AppUpdatePolicy::manifestURL(), manifestTimeoutMs, seams.periods.resource);
    // A body past the limit is not read further; it counts as undecodable.
    connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > manifestLimit)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        std::optional<AppRelease> release;
        if (answered200(reply)) {
            const QByteArray body = reply->readAll();
            if (!body.isEmpty() && body.size() <= manifestLimit)
                release = AppRelease::decode(body);
        }
        reply->deleteLater();
        handleManifest(release);
    });
}

// Decides whether a release is worth fetching. With build 41 installed, 41 is ignored and 42 goes
// on, unless it was refused in this run, is the skippedBuild left by a rollback, or needs a newer
// system than the running one. A system version that cannot be read on either side also counts as
// a no. The caller has made sure that installed is set.
void AppSelfUpdater::handleManifest(const std::optional<AppRelease> &release)
{
    const AppUpdateState state = files.readState();
    const auto minimum = release ? AppUpdatePolicy::systemVersion(release->minimumSystemVersion) : std::nullopt;
    const auto running = minimum ? seams.systemVersion() : std::nullopt;
    const bool ignored = !release || m_refused.contains(release->build) || !AppUpdatePolicy::download(*release)
        || release->build <= installed->build || (state.skippedBuild && *state.skippedBuild == release->build)
        || !minimum || !running || *running < *minimum;
    if (ignored) {
        m_phase = Phase::idle();
        return;
    }
    if (AppUpdatePolicy::replaceable(installed->url)) {
        download(*release);
        return;
    }
    m_phase = Phase::idle();
    askForManualUpdate(*release, state);
}

void AppSelfUpdater::askForManualUpdate(const AppRelease &release, const AppUpdateState &state)
{
    // One notice per build: once 42 is stored as notifiedBuild, later checks that find 42 stay
    // silent.
    if (state.notifiedBuild && *state.notifiedBuild == release.build)
        return;
    AppUpdateState notified = state;
    notified.notifiedBuild = release.build;
    try {
        files.write(notified);
    } catch (const RuntimeError &) {
        // The notice still goes out; it may then come again at the next check.
    }
    notifications.send(Notice{QStringLiteral("app-update"), AppUpdateCopy::text(AppUpdateCopy::Key::manualTitle),
                              TextFormat::format(AppUpdateCopy::text(AppUpdateCopy::Key::manualBody), {release.version}),
                              Action::openLink(Endpoints::current().manualDownload().toString())});
}

void AppSelfUpdater::download(const AppRelease &release)
{
    const auto url = AppUpdatePolicy::download(release);
    if (!url) {
        m_phase = Phase::idle();
        return;
    }
    m_phase = Phase::downloading();
    try {
        files.prepare();
    } catch (const RuntimeError &) {
        m_phase = Phase::idle();
        return;
    }
    // Off the main thread, as an archive left by an ended process can be large. A staged folder
    // left from before is removed now, not after the download: one that cannot be removed would
    // spoil the unpacking, and the next check tries again.
    offMain<bool>(
        [files = files, build = release.build, staged = stagedFolder(release.build)] {
            files.clean(build);
            return FileTree::remove(staged);
        },
        [this, release, url = *url](bool cleared) {
            if (!cleared) {
                m_phase = Phase::idle();
                return;
            }
            fetch(release, url);
        });
}

void AppSelfUpdater::fetch(const AppRelease &release, const QUrl &url)
{
    const QString target = files.zipURL(release.build);
    // A name of this download's own, beginning with "Wendraloft-", so a leftover goes with the next
    // clean. Every write, the sync and the rename happen on the sink's thread.
    const QString partial =
        target + u'.' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".part");
    auto sink = std::make_shared<FileSink>(partial);

    QNetworkReply *reply = freshGet(m_session, url, archiveTimeoutMs, seams.periods.resource);
    reply->setReadBufferSize(archiveReadBuffer);
    auto received = std::make_shared<qint64>(0);
    auto tooMuch = std::make_shared<bool>(false);
    // Takes what the reply holds while the writer keeps up; otherwise waits for it to drain, and the
    // reply's bounded buffer holds the connection back meanwhile.
    auto take = std::make_shared<std::function<void()>>();
    *take = [reply, sink, received, tooMuch, limit = release.size, weakTake = std::weak_ptr(take)] {
        while (reply->bytesAvailable() > 0 && !*tooMuch && !sink->failed()) {
            if (sink->pending() >= archiveQueueHigh) {
                sink->whenDrained(archiveQueueLow, reply, [weakTake] {
                    if (const auto again = weakTake.lock(); again && *again)
                        (*again)();
                });
                return;
            }
            const QByteArray chunk = reply->read(archiveReadBuffer);
            *received += chunk.size();
            // Past the announced size the archive cannot be the release's; it is not read to the end.
            if (*received > limit)
                *tooMuch = true;
            else
                sink->append(chunk);
        }
        if (*tooMuch || sink->failed())
            reply->abort();
    };
    connect(reply, &QNetworkReply::readyRead, reply, [take] { (*take)(); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, sink, received, tooMuch, target, release] {
        bool complete = answered200(reply) && !*tooMuch && !sink->failed();
        if (complete) {
            const QByteArray rest = reply->readAll();
            *received += rest.size();
            complete = *received <= release.size;
            sink->append(rest);
        }
        reply->deleteLater();
        if (!complete) {
            // Idle only once the partial file is gone.
            sink->discard(this, [this] { m_phase = Phase::idle(); });
            return;
        }
        sink->finish(target, this, [this, target, release](bool placed) {
            if (!placed) {
                m_phase = Phase::idle();
                return;
            }
            unpack(release, target);
        });
    });
}

void AppSelfUpdater::unpack(const AppRelease &release, const QString &zip)
{
    const QString staged = stagedFolder(release.build);
    // The archive is removed off the main thread too: freeing a large file takes its time.
    offMain<bool>(
        [zip, size = release.size, digest = release.sha256.toLower()] {
            struct stat info {};
            bool accepted = ::stat(QFile::encodeName(zip).constData(), &info) == 0 && S_ISREG(info.st_mode)
                && qint64(info.st_size) == size;
            try {
                accepted = accepted && AppUpdateFiles::sha256(zip) == digest;
            } catch (const RuntimeError &) {
                accepted = false;
            }
            if (!accepted)
                FileTree::remove(zip);
            return accepted;
        },
        [this, release, zip, staged](bool accepted) {
            if (!accepted) {
                m_phase = Phase::idle();
                return;
            }
            offMain<Unpacking>(
                [unpack = seams.unpack, zip, staged, bound = seams.unpackBound] {
                    Unpacking done;
                    // Unpacking into what another run left there would make a bundle of both.
                    done.fresh = freshFolder(staged);
                    if (done.fresh)
                        done.outcome = unpack(zip, staged, bound);
                    FileTree::remove(zip);
                    return done;
                },
                [this, release, staged](Unpacking done) {
                    // An archive that unpacks to more than it lists, or to more than the bound,
                    // would do the same at every check: it is refused.
                    if (!done.fresh || done.outcome == ZipUnpack::Outcome::overBound) {
                        refuse(release);
                        return;
                    }
                    const auto app = done.outcome == ZipUnpack::Outcome::unpacked ? AppUpdateFiles::singleApp(staged)
                                                                                   : std::nullopt;
                    if (!app) {
                        FileTree::remove(staged);
                        m_phase = Phase::idle();
                        return;
                    }
                    verify(release, *app);
                });
        });
}

void AppSelfUpdater::verify(const AppRelease &release, const QString &app)
{
    const auto requirement =
        installed && team() ? AppUpdatePolicy::requirement(installed->bundleIdentifier, *team()) : std::nullopt;
    if (!requirement || !describes(app, release, installed->bundleIdentifier)) {
        refuse(release);
        return;
    }
    // Notarization has no counterpart here: the seal carries the trust, so a bundle that satisfies
    // the requirement is staged.
    offMain<bool>([signature = seams.signature, app, requirement = *requirement] {
        return signature->satisfies(app, requirement);
    },
                  [this, release, app](bool satisfied) {
                      if (!satisfied) {
                          refuse(release);
                          return;
                      }
                      m_staged = Staged{release, app};
                      m_phase = Phase::ready(release.build);
                      installIfQuiet();
                  });
}

void AppSelfUpdater::refuse(const AppRelease &release)
{
    FileTree::remove(stagedFolder(release.build));
    // Kept in memory and not in the state file, so the same build may be tried again after a
    // restart.
    m_refused.insert(release.build);
    m_phase = Phase::idle();
}

void AppSelfUpdater::installIfQuiet()
{
    if (m_phase.kind != Phase::Kind::ready || !m_staged || !installed)
        return;
    const Snapshot latest = snapshot();
    const bool busy = appBusy();
    if (!AppUpdatePolicy::quiet(latest, busy))
        return;
    m_phase = Phase::installing();
    const Staged staged = *m_staged;
    // The staged bundle may have waited for hours: it is checked again, whole, before it moves.
    const auto requirement = team() ? AppUpdatePolicy::requirement(installed->bundleIdentifier, *team()) : std::nullopt;
    offMain<bool>(
        [signature = seams.signature, staged, requirement, identifier = installed->bundleIdentifier] {
            return requirement && describes(staged.app, staged.release, identifier)
                && signature->satisfies(staged.app, *requirement);
        },
        [this, staged](bool holds) {
            if (!holds) {
                m_staged.reset();
                refuse(staged.release);
                return;
            }
            swapIn(staged);
        });
}

void AppSelfUpdater::swapIn(const Staged &staged)
{
    const QString backup = Paths::join(files.directory, QStringLiteral("previous-%1.app").arg(installed->build));
    const AppUpdateState read = files.readState();
    FileTree::remove(backup);
    // A marker left from an earlier run would confirm a build that never reported in.
    if (!FileTree::remove(Paths::join(files.directory, QStringLiteral("confirmed-%1").arg(staged.release.build)))) {
        failInstall(staged.release, read, false);
        return;
    }
    const QString script = Paths::join(files.directory, QStringLiteral("watchdog.sh"));
    try {
        files.prepare();
        AtomicFile::Options options;
        options.mode = 0600;
        AtomicFile::write(script, AppUpdatePolicy::watchdogScript(seams.periods.watchdogWindow).toUtf8(), options);
        AppUpdateState pending{1, read.skippedBuild, read.notifiedBuild,
                               AppUpdateState::Pending{installed->build, staged.release.build,
                                                       double(QDateTime::currentMSecsSinceEpoch()) / 1000.0}};
        files.write(pending);
    } catch (const RuntimeError &) {
        failInstall(staged.release, read, false);
        return;
    }
    try {
        swap(installed->url, staged.app, backup, seams.fileOps);
    } catch (const SwapFailure &failure) {
        failInstall(staged.release, read, failure.keepFiles);
        return;
    }
    const QStringList arguments{script,
                                QString::number(QCoreApplication::applicationPid()),
                                installed->url,
                                backup,
                                files.directory,
                                QString::number(staged.release.build)};
    if (seams.startDetached(shellPath, arguments)) {
        seams.terminate();
        return;
    }
    bool keep = false;
    try {
        swap(installed->url, backup, staged.app, seams.fileOps);
    } catch (const SwapFailure &failure) {
        keep = failure.keepFiles;
    }
    failInstall(staged.release, read, keep);
}

// Writes the state back without the pending entry, keeping the skipped and notified builds.
// Usually the staged folder is then deleted and the build refused. With keepFiles a needed bundle
// may lie in the update folder, so nothing is deleted, and m_stranded stops later checks, whose
// download would clean that folder.
void AppSelfUpdater::failInstall(const AppRelease &release, const AppUpdateState &state, bool keepFiles)
{
    try {
        files.write(AppUpdateState{1, state.skippedBuild, state.notifiedBuild, std::nullopt});
    } catch (const RuntimeError &) {
    }
    m_staged.reset();
    if (!keepFiles) {
        refuse(release);
        return;
    }
    m_stranded = true;
    m_refused.insert(release.build);
    m_phase = Phase::idle();
}

// Puts the bundle at with into the installed place and the one that was there into backup.
// exchange() trades both paths in one call; if it answers anything but 0, two moves do the job,
// with the installed path empty in between. A SwapFailure with keepFiles false means the paths
// stand as before the call; true means that undoing failed as well and the replaced bundle lies at
// with or backup.
void AppSelfUpdater::swap(const QString &installed, const QString &with, const QString &backup, const FileOps &ops)
{
    const int exchanged = ops.exchange(installed, with);
    if (exchanged == 0) {
        try {
            ops.move(with, backup);
            return;
        } catch (const RuntimeError &error) {
            // The new bundle is in place and the old one lies where the new one was: exchange back.
            if (ops.exchange(installed, with) == 0)
                throw SwapFailure{error.description(), false};
            throw SwapFailure{error.description(), true};
        }
    }
    try {
        ops.move(installed, backup);
    } catch (const RuntimeError &error) {
        throw SwapFailure{error.description(), false};
    }
    try {
        ops.move(with, installed);
    } catch (const RuntimeError &error) {
        try {
            ops.move(backup, installed);
        } catch (const RuntimeError &) {
            throw SwapFailure{error.description(), true};
        }
        throw SwapFailure{error.description(), false};
    }
}

void AppSelfUpdater::reportIn()
{
    if (!installed || configuration.dryRun)
        return;
    AppUpdateState state = files.readState();
    const auto rolledBack = files.takeRolledBack();
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    bool confirm = false;
    if (rolledBack) {
        state.skippedBuild = rolledBack;
        state.pending.reset();
    } else if (state.pending && state.pending->toBuild == installed->build) {
        state.pending.reset();
        confirm = true;
    } else if (state.pending && now - state.pending->startedAt > stalePendingSeconds) {
        state.pending.reset();
    }
    try {
        files.write(state);
    } catch (const RuntimeError &) {
    }
    if (!confirm)
        return;
    // Only a build whose main loop keeps running for a while reports in; the block holds copies. A
    // coarse timer may fire up to 5% early, this one never does.
    QTimer::singleShot(std::chrono::milliseconds(qint64(seams.periods.confirmation * 1000)), Qt::PreciseTimer,
                       QCoreApplication::instance(), [files = files, build = installed->build] {
                           files.confirm(build);
                           files.clean(std::nullopt);
                       });
}
