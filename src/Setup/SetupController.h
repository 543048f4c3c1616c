// The long-lived setup service: the first-run and silent-upgrade decisions at launch, a setup the
// user asks for, the periodic check for a newer shipped helper, and the state of the installer run.
#pragma once

#include "Platform/Defaults.h"
#include "Runtime/Configuration.h"
#include "Runtime/StatusReader.h"
#include "Setup/HelperCommand.h"
#include "Setup/HelperFiles.h"
#include "Setup/HelperPayload.h"
#include "Setup/SetupRunner.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// One automatic setup per user.
struct AutoSetupPolicy {
    static inline const QString attemptedKey = QStringLiteral("wendraloft.autoSetupAttempted");

    std::shared_ptr<Defaults> defaults;

    // True once: with a payload, no agent, the helper not running and no earlier attempt; it then
    // records the attempt.
    bool claim(bool payloadAvailable, bool hasAgent, const Snapshot &snapshot) const;
};

// A QObject so that completions and the digest worker can hold it weakly.
class SetupController : public QObject {
public:
    using FileTest = std::function<bool()>;
    // Registers the application as a login item; throws RuntimeError.
    using LoginItemRegistrar = std::function<void()>;
    using Clock = std::function<QDateTime()>;

    struct CachedVersion {
        QString sha;
        QString version;
        bool operator==(const CachedVersion &) const = default;
    };

    // How long the installer and the version query or agent restart may take, in seconds.
    static constexpr double installLimit = 720;
    static constexpr double queryLimit = 15;

    // Registers the autostart entry unless it is enabled already.
    static LoginItemRegistrar defaultRegistrar();

    // Without an agent test or in-app test the launch-agent file and the in-app marker are looked
    // for on disk.
    SetupController(const Configuration &configuration, std::optional<HelperPayload> payload,
                    std::shared_ptr<Defaults> defaults, FileTest agentExists = {}, FileTest inAppExists = {},
                    HelperCommandRunner::Execute execute = HelperCommandRunner::standard(),
                    LoginItemRegistrar registerLoginItem = defaultRegistrar());

    const Configuration &configuration() const { return m_configuration; }
    const std::optional<HelperPayload> &payload() const { return m_payload; }
    SetupRunner &runner() { return *m_runner; }
    const SetupRunner &runner() const { return *m_runner; }

    // A version query or an upgrade step is under way.
    bool checkingUpdate = false;
    // The installed runner's digest and the version it reported.
    std::optional<CachedVersion> cachedVersion;

    std::function<void()> onChange;
    std::function<void(int code, const QString &lastLine)> onFinished;
    std::function<void()> onFirstRun;
    std::function<void()> onBeforeInstall;
    std::function<bool()> restartBackground;
    HelperCommandRunner::Execute execute;
    LoginItemRegistrar registerLoginItem;
    // The time the status file is judged at.
    Clock clock = &QDateTime::currentDateTimeUtc;

    // An older launch-agent installation that must first be moved into in-app mode.
    bool needsMoveIntoApp() const;
    // A launch agent is present or the helper runs in-app; false in dry run.
    bool hasAgent() const;

    // The launch decision, once, with the first snapshot.
    void start(const Snapshot &snapshot);
    // A setup asked for by the user or by the launch decision.
    void setup();
    // The silent check for a newer shipped helper; returns at once.
    void checkForUpdates();

private:
    bool agentPresent() const;
    bool runsInApp() const;
    HelperFiles files() const;
    void install(const HelperPayload &payload, const HelperFiles &files, bool replaceHelper);
    // Places the payload; a failure ends the runner's run and gives none. Empties the cached version.
    std::optional<HelperFileChanges> place(const HelperPayload &payload, const HelperFiles &files, bool replaceHelper);
    void runnerChanged(const SetupRunner::State &state);
    void digestTaken(const std::optional<QString> &digest);
    void applyUpdate(const HelperPayload &payload, const QString &installedVersion, const QString &installedSHA);
    Snapshot upgradeSnapshot() const;
    HelperCommand versionQuery() const;

    Configuration m_configuration;
    std::optional<HelperPayload> m_payload;
    std::shared_ptr<Defaults> m_defaults;
    FileTest m_agentExists;
    FileTest m_inAppExists;
    std::unique_ptr<SetupRunner> m_runner;
};
