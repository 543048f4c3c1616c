/*
 * Decides when the bundled helper is installed, set up or silently upgraded. start hands over to
 * the first-run callback, runs setup or checks for updates. Setup places the files and starts the
 * runner; an upgrade hashes the installed runner on a pool thread, asks it for its version and
 * replaces it only while the helper is idle or gone. Both paths test checkingUpdate and the
 * runner's state before they begin, which keeps them from overlapping. Completions hold a
 * QPointer, so a reply that arrives after the controller's destruction is dropped.
 */
#include "Setup/SetupController.h"

#include "Platform/DesktopEnvironment.h"
#include "Platform/LoginItem.h"
#include "Runtime/ActionRunner.h"
#include "Runtime/HelperTool.h"
#include "Setup/BackgroundProcess.h"
#include "Setup/HelperVersion.h"
#include "Setup/SetupFlow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcessEnvironment>
#include <QThreadPool>
#include <algorithm>

namespace {

// The helper counts as running when its status is live and says so.
bool helperRunning(const Snapshot &snapshot) { return SetupFlow::accountDone(snapshot); }

bool busy(const HelperStatus &status)
{
    // The counter and the list may disagree or be missing, so the larger one decides: a counter of
    // 0 with two listed tasks gives 2, which is busy. With neither present the helper is not busy.
    const qint64 counted = status.tasks && status.tasks->running ? *status.tasks->running : 0;
    const qint64 listed = status.running ? status.running->size() : 0;
    return std::max(counted, listed) > 0;
}

bool idle(const Snapshot &snapshot)
{
    // Stricter than the opposite of busy: both the counter and the list must be present and show
    // nothing running. A status lacking either one is neither busy nor idle.
    if (snapshot.signal == Signal::red || !snapshot.status)
        return false;
    const HelperStatus &status = *snapshot.status;
    return status.tasks && status.tasks->running && *status.tasks->running == 0 && status.running
        && status.running->isEmpty();
}

// The helper's process is known and no longer exists.
bool gone(const Snapshot &snapshot)
{
    return snapshot.status && snapshot.status->pid && *snapshot.status->pid > 0
        && !StatusReader::processAlive(*snapshot.status->pid);
}

std::optional<QString> digestOf(const QString &path)
{
    try {
        return HelperPayload::sha256(path);
    } catch (const RuntimeError &) {
        // Callers read an empty result in two ways: setup sees no runner worth keeping, the
        // upgrade sees nothing to upgrade.
        return std::nullopt;
    }
}

// The restart of the helper's systemd user unit.
HelperCommand agentRestart()
{
    QString systemctl = DesktopEnvironment::system().findExecutable(QString::fromLatin1(HelperTool::systemctlProgram));
    // The executable must be an absolute path, so a failed search falls back to a fixed one.
    if (systemctl.isEmpty())
        systemctl = QStringLiteral("/usr/bin/systemctl");
    return HelperCommand{systemctl, HelperTool::systemdRestartArguments(), HelperCommandRunner::applicationEnvironment()};
}

} // namespace

bool AutoSetupPolicy::claim(bool payloadAvailable, bool hasAgent, const Snapshot &snapshot) const
{
    if (!payloadAvailable || hasAgent || helperRunning(snapshot) || defaults->boolValue(attemptedKey))
        return false;
    // Recorded before setup runs, so a setup that fails is not claimed again. A refused claim
    // records nothing.
    defaults->setValue(attemptedKey, true);
    return true;
}

SetupController::LoginItemRegistrar SetupController::defaultRegistrar()
{
    return [] {
        AutostartLoginItem item;
        if (item.status() != LoginItem::Status::enabled)
            item.registerItem();
    };
}

// The runner is given this->execute because the parameter of the same name has already been moved
// from. For this, execute must stay declared ahead of m_runner in the class, since members are
// initialised in declaration order.
SetupController::SetupController(const Configuration &configuration, std::optional<HelperPayload> payload,
                                 std::shared_ptr<Defaults> defaults, FileTest agentExists, FileTest inAppExists,
                                 HelperCommandRunner::Execute execute, LoginItemRegistrar registerLoginItem)
    : execute(std::move(execute)),
      registerLoginItem(std::move(registerLoginItem)),
      m_configuration(configuration),
      m_payload(std::move(payload)),
      m_defaults(std::move(defaults)),
      m_agentExists(std::move(agentExists)),
      m_inAppExists(std::move(inAppExists)),
      m_runner(std::make_unique<SetupRunner>(configuration.dryRun, this->execute))
{
    const QPointer<SetupController> self(this);
    m_runner->onChange = [self](const SetupRunner::State &state) {
        if (self)
            self->runnerChanged(state);
    };
}

bool SetupController::agentPresent() const
{
    // A supplied test replaces the look at the file system.
    if (m_agentExists)
        return m_agentExists();
    return QFileInfo::exists(m_configuration.launchAgentURL);
}

bool SetupController::runsInApp() const
{
    if (m_inAppExists)
        return m_inAppExists();
    return QFileInfo::exists(BackgroundProcess::markerPath(m_configuration));
}

bool SetupController::needsMoveIntoApp() const
{
    // True for an agent file without the in-app marker, which is the setup that still has to be
    // moved.
    return !m_configuration.dryRun && m_payload && agentPresent() && !runsInApp();
}

bool SetupController::hasAgent() const
{
    return !m_configuration.dryRun && (agentPresent() || runsInApp());
}

HelperFiles SetupController::files() const { return HelperFiles{m_configuration.helperRoot}; }

HelperCommand SetupController::versionQuery() const
{
    return HelperCommand{HelperTool::executable(m_configuration.helperRoot), HelperTool::versionArguments(),
                         HelperCommandRunner::applicationEnvironment()};
}

// ---- Launch and setup

void SetupController::start(const Snapshot &snapshot)
{
    if (m_configuration.dryRun)
        return;
    // The callback takes over completely: no attempt is claimed and nothing is installed from
    // here.
    if (onFirstRun && m_payload && !m_defaults->boolValue(SetupFlow::completedKey) && !hasAgent()
        && !helperRunning(snapshot)) {
        onFirstRun();
        return;
    }
    // The claim goes first, so that it records its attempt even when the move alone would set up.
    const bool claimed = AutoSetupPolicy{m_defaults}.claim(m_payload.has_value(), hasAgent(), snapshot);
    // An existing agent makes the claim fail, yet it may still need the move, so either condition
    // leads to setup.
    if (claimed || needsMoveIntoApp())
        setup();
    else
        checkForUpdates();
}

void SetupController::setup()
{
    if (m_runner->state().isRunning() || checkingUpdate || !m_payload)
        return;
    const HelperFiles helperFiles = files();
    // A dry run starts the runner without hashing, querying or placing any file.
    if (m_configuration.dryRun) {
        m_runner->start(helperFiles, installLimit);
        return;
    }
    const std::optional<QString> installed = digestOf(helperFiles.runnerPath());
    // With no readable runner there is nothing to keep. With equal digests, allowing replacement
    // is harmless, because place compares them again and leaves the script alone.
    if (!installed || *installed == m_payload->helperSHA256) {
        install(*m_payload, helperFiles, true);
        return;
    }
    // The installed runner differs from the bundle's: a newer one is kept.
    checkingUpdate = true;
    // Called after the flag is set, so a listener that reads it sees the check in progress.
    if (onChange)
        onChange();
    const QPointer<SetupController> self(this);
    execute(versionQuery(), queryLimit, [self, helperFiles](const HelperCommandResult &result) {
        if (!self)
            return;
        self->checkingUpdate = false;
        bool replace = true;
        const auto reported = result.code == 0 ? HelperVersion::parse(result.lastLine) : std::nullopt;
        const auto bundled = HelperVersion::parse(self->m_payload->helperVersion);
        // Replacement stays allowed when the query failed or either version cannot be parsed. An
        // installed 1.10.0 against a bundled 1.9.0 is not lower, so it is kept.
        if (reported && bundled)
            replace = *reported < *bundled;
        self->install(*self->m_payload, helperFiles, replace);
    });
}

void SetupController::install(const HelperPayload &payload, const HelperFiles &helperFiles, bool replaceHelper)
{
    const QPointer<SetupController> self(this);
    if (onBeforeInstall)
        onBeforeInstall();
    // The callback may have destroyed the controller, and payload refers to its member, so neither
    // may be touched after that.
    if (!self)
        return;
    if (!place(payload, helperFiles, replaceHelper))
        return;
    m_runner->start(helperFiles, installLimit);
}

std::optional<HelperFileChanges> SetupController::place(const HelperPayload &payload, const HelperFiles &helperFiles,
                                                        bool replaceHelper)
{
    std::optional<HelperFileChanges> changes;
    try {
        changes = helperFiles.place(payload, HelperArchitectures::current(), replaceHelper);
    } catch (const RuntimeError &error) {
        // The error goes to the runner, and the empty result tells the caller to stop.
        m_runner->fail(error);
        return std::nullopt;
    } catch (const std::exception &error) {
        m_runner->fail(RuntimeError::script(QString::fromLocal8Bit(error.what())));
        return std::nullopt;
    }
    // The cached version belongs to the runner that was there before placing.
    cachedVersion.reset();
    return changes;
}

void SetupController::runnerChanged(const SetupRunner::State &state)
{
    const QPointer<SetupController> self(this);
    if (onChange)
        onChange();
    // self is tested first, since onChange may have destroyed the controller. States other than
    // finished need no more than that notification.
    if (!self || state.kind != SetupRunner::State::Kind::finished)
        return;
    cachedVersion.reset();
    // Registration follows only a successful real run. If it fails, the error is shown and
    // onFinished still receives the setup's own result.
    if (state.code == 0 && !m_configuration.dryRun && registerLoginItem) {
        try {
            registerLoginItem();
        } catch (const RuntimeError &error) {
            ActionRunner::showError(error);
        } catch (const std::exception &error) {
            ActionRunner::showError(error);
        }
        if (!self)
            return;
    }
    if (onFinished)
        onFinished(state.code, state.lastLine);
}

// ---- The silent upgrade

Snapshot SetupController::upgradeSnapshot() const
{
    return StatusReader::read(m_configuration.statusURL, clock());
}

void SetupController::checkForUpdates()
{
    if (m_runner->state().isRunning() || checkingUpdate || !m_payload || m_configuration.dryRun || !hasAgent())
        return;
    const Snapshot snapshot = upgradeSnapshot();
    // A helper that is down does not hold the check back.
    if (snapshot.status && busy(*snapshot.status) && snapshot.signal != Signal::red)
        return;
    checkingUpdate = true;
    const QPointer<SetupController> self(this);
    // Path and pointer are captured by value, so the worker does not touch the controller. The
    // digest is posted to the application object's thread, and self is tested only there.
    const QString path = files().runnerPath();
    QThreadPool::globalInstance()->start([self, path] {
        const std::optional<QString> digest = digestOf(path);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, digest] {
                if (self)
                    self->digestTaken(digest);
            },
            Qt::QueuedConnection);
    });
}

void SetupController::digestTaken(const std::optional<QString> &digest)
{
    // No readable runner or an identical one means there is nothing to upgrade, so the gate opens
    // again.
    if (!digest || *digest == m_payload->helperSHA256) {
        checkingUpdate = false;
        return;
    }
    // The same digest means the same script, so its version is known without running it again.
    if (cachedVersion && cachedVersion->sha == *digest) {
        applyUpdate(*m_payload, cachedVersion->version, *digest);
        return;
    }
    const QPointer<SetupController> self(this);
    const QString sha = *digest;
    execute(versionQuery(), queryLimit, [self, sha](const HelperCommandResult &result) {
        if (!self)
            return;
        // A failed query is not cached, so the next check asks again.
        if (result.code != 0) {
            self->checkingUpdate = false;
            return;
        }
        // The line is cached even if it is no valid version; applyUpdate then refuses it without
        // another query for the same digest.
        self->cachedVersion = CachedVersion{sha, result.lastLine};
        self->applyUpdate(*self->m_payload, result.lastLine, sha);
    });
}

void SetupController::applyUpdate(const HelperPayload &payload, const QString &installedVersion,
                                  const QString &installedSHA)
{
    // Cleared first, so that none of the early returns below leaves later checks blocked.
    checkingUpdate = false;
    const Snapshot snapshot = upgradeSnapshot();
    const bool helperGone = gone(snapshot);
    // Time has passed since the check began, so the conditions are tested again.
    if (m_runner->state().isRunning() || !hasAgent())
        return;
    const HelperFiles helperFiles = files();
    const std::optional<QString> current = digestOf(helperFiles.runnerPath());
    // The reported version holds only for the bytes that were hashed. If the runner has changed
    // since, or already matches the bundle, the update is dropped.
    if (!current || *current != installedSHA || *current == payload.helperSHA256)
        return;
    const auto bundled = HelperVersion::parse(payload.helperVersion);
    const auto reported = HelperVersion::parse(installedVersion);
    // An equal or newer installed runner is never replaced.
    if (!bundled || !reported || !(*reported < *bundled))
        return;
    // Without a status the helper is neither gone nor idle, so it is left alone until a later
    // check.
    if (!helperGone && !idle(snapshot))
        return;

    const std::optional<HelperFileChanges> changes = place(payload, helperFiles, true);
    if (!changes)
        return;

    const QPointer<SetupController> self(this);
    if (changes->nodeChanged) {
        // A new Node needs the full installer.
        if (onBeforeInstall)
            onBeforeInstall();
        if (self)
            m_runner->start(helperFiles, installLimit);
        return;
    }
    // A true result means the restart has been taken care of; otherwise the systemd unit is
    // restarted below.
    if (restartBackground && restartBackground())
        return;
    if (!self)
        return;
    // Taken again so that no setup or check starts during the restart.
    checkingUpdate = true;
    execute(agentRestart(), queryLimit, [self](const HelperCommandResult &result) {
        if (!self)
            return;
        self->checkingUpdate = false;
        // A successful restart stays silent; only a failure reaches onFinished.
        if (result.code != 0 && self->onFinished)
            self->onFinished(result.code, result.lastLine);
    });
}
