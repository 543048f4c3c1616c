// Carries out one action: runs the helper tool in the background, opens links and apps, starts
// commands in a terminal, restarts the helper, toggles the login item, or hands the action to the
// menu controller through a hook. Every failure ends in one modal alert.
#pragma once

#include "Action.h"
#include "Support/Diagnostics.h"
#include "HelperStatus.h"
#include "Support/RuntimeError.h"
#include "Platform/ChildProcess.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class Alerts;
class LaunchAgent;
class LoginItem;
class Terminal;
class Workspace;
class QWidget;

class ActionRunner final : public QObject {
    Q_OBJECT
public:
    // The desktop services the runner acts through; tests put fakes here.
    struct Services {
        // None: the process-wide alerts (Alerts::current()) at the time of each alert.
        std::shared_ptr<Alerts> alerts;
        std::shared_ptr<Workspace> workspace;
        std::shared_ptr<Terminal> terminal;
        std::shared_ptr<LoginItem> loginItem;
        std::shared_ptr<LaunchAgent> launchAgent;

        static Services standard();
    };

    explicit ActionRunner(bool dryRun, Diagnostics::Output output = Diagnostics::defaultOutput(),
                          Services services = Services::standard(), QObject *parent = nullptr);
    ~ActionRunner() override;

    bool dryRun;
    Diagnostics::Output output;
    std::function<void()> setupAction;
    std::function<void()> problemAction;
    std::function<void()> updateAllAction;
    std::function<void(const QString &place)> windowAction;
    // True when it restarted the helper itself (the helper runs inside the application).
    std::function<bool()> restartAction;
    // After every background run of the helper tool, success or not.
    std::function<void()> afterSwitch;
    std::function<std::optional<AIProfile>(const QString &executorId)> profileLookup;
    // The helper tool; the controller sets it to the helper root + "bin/wendraloft".
    QString helperCommand;
    // The home that the commands typed into a terminal start from.
    QString homeDirectory;
    // The key the service's installer script must be signed with (PEM); none refuses to install.
    std::optional<QByteArray> releaseKey;

    // Never throws; main thread only. The alerts of the action sit over `over`, the window it
    // came from; none: they are centred on the screen.
    void perform(const Action &action, QWidget *over = nullptr);

    // The failure alert; returns when the user has closed it. Main thread only.
    static void showError(const RuntimeError &error);
    static void showError(const std::exception &error);
    static void showError(const RuntimeError &error, Alerts &alerts, QWidget *over = nullptr);

    // Why a helper command failed: the first 300 characters of its trimmed standard error (decoded
    // strictly as UTF-8), or the generic failure text when that is empty.
    static QString failureReason(const ChildProcess::Result &result);
    // Bytes of a helper command's standard error that are kept; the rest is read and dropped.
    static constexpr qsizetype standardErrorLimit = 64 * 1024;

    // The login-item service the runner switches; others read its state through it.
    LoginItem &loginItem() const { return *m_services.loginItem; }

    // Whether the application has begun to quit; results that arrive after that show nothing.
    static bool applicationQuitting();

private:
    void act(const Action &action);
    void lower(const QString &id, const QString &mode);
    void editProfile(const QString &executorId);
    void install();
    void terminal(const QStringList &command);
    void runInBackground(const QStringList &arguments, const std::optional<QString> &doneText);
    void openLink(const QString &link);
    void openOrFail(const QUrl &url);

    Alerts &alerts() const;
    // Where the alerts of the action being performed go, kept for those that come when its
    // command ends.
    struct AlertTarget {
        std::shared_ptr<Alerts> shared;
        QPointer<QWidget> over;
        Alerts &alerts() const;
    };
    AlertTarget alertTarget() const;

    Services m_services;
};
