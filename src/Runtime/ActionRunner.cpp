#include "ActionRunner.h"

#include "Copy.h"
#include "Endpoints.h"
#include "Installer.h"
#include "Support/ReleaseKey.h"
#include "Support/GraphemeText.h"
#include "HelperTool.h"
#include "Support/Paths.h"
#include "ShareTools.h"
#include "Support/TextFormat.h"

#include "Platform/Alerts.h"
#include "Platform/ChildProcess.h"
#include "Platform/LaunchAgent.h"
#include "Platform/LoginItem.h"
#include "Platform/Terminal.h"
#include "Platform/Workspace.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <QThread>

namespace {

// The reason shown for a failed run, in characters.
constexpr qsizetype reasonLimit = 300;

const char codexBundleIdentifier[] = "com.openai.codex";

// Set when the application announces its end and not cleared again; shared by all runners in the
// process.
bool quitting = false;

void watchForQuit()
{
    static bool watching = false;
    // One connection serves the whole process. Without an application object nothing is marked as
    // done, so a runner made later tries again.
    if (watching || !QCoreApplication::instance())
        return;
    watching = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { quitting = true; });
}

bool onMainThread()
{
    // False as well when there is no application object, since there is no main thread to compare
    // with.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Work for the main loop, after whatever runs now has returned.
void onMainQueue(std::function<void()> work)
{
    // With the application object as context the work runs in its thread, whichever thread calls
    // this, and an alert opened by it does not block the callback that asked for it.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

QString encoded(const QUrl &url)
{
    return QString::fromLatin1(url.toEncoded());
}

RuntimeError scriptError(const std::exception &error)
{
    // what() is a byte string without a stated encoding; it is read in the system's local one.
    return RuntimeError::script(QString::fromLocal8Bit(error.what()));
}

// Runs of white space (line breaks included) become one space; none at the ends.
QString collapsedWhitespace(const QString &text)
{
    return text.simplified();
}

} // namespace

ActionRunner::Services ActionRunner::Services::standard()
{
    // The environment is read once, so the four services work from the same one. The alerts are
    // left unset, which makes the runner use Alerts::current().
    const DesktopEnvironment environment = DesktopEnvironment::system();
    Services services;
    services.workspace = std::make_shared<DesktopWorkspace>(environment);
    services.terminal = std::make_shared<EmulatorTerminal>(environment);
    services.loginItem = std::make_shared<AutostartLoginItem>(environment);
    services.launchAgent = std::make_shared<SystemdLaunchAgent>(environment);
    return services;
}

ActionRunner::ActionRunner(bool dryRun, Diagnostics::Output output, Services services, QObject *parent)
    : QObject(parent),
      dryRun(dryRun),
      output(std::move(output)),
      helperCommand(HelperTool::executable(Paths::join(Paths::userHomeDirectory(), QStringLiteral(".wendraloft")))),
      homeDirectory(Paths::userHomeDirectory()),
      releaseKey(ReleaseKey::pem()),
      m_services(std::move(services))
{
    // Done here so that the quit signal is being watched before this runner can start any work.
    watchForQuit();
}

ActionRunner::~ActionRunner() = default;

bool ActionRunner::applicationQuitting()
{
    // The flag covers the time from aboutToQuit on, closingDown() the destruction of the
    // application object.
    return quitting || QCoreApplication::closingDown();
}

Alerts &ActionRunner::alerts() const
{
    // Looked up at each use and not stored, so a change of the current alerts takes effect for a
    // runner without its own.
    return m_services.alerts ? *m_services.alerts : Alerts::current();
}

ActionRunner::AlertTarget ActionRunner::alertTarget() const { return AlertTarget{m_services.alerts, Alerts::windowFor(nullptr)}; }

Alerts &ActionRunner::AlertTarget::alerts() const { return shared ? *shared : Alerts::current(); }

void ActionRunner::perform(const Action &action, QWidget *over)
{
    Q_ASSERT(onMainThread());
    using Kind = Action::Kind;
    const Kind kind = action.kind();

    if (kind == Kind::window && windowAction) {
        windowAction(action.payload());
        return;
    }
    if (kind == Kind::setup && setupAction) {
        setupAction();
        return;
    }
    if (kind == Kind::updateAll && updateAllAction) {
        updateAllAction();
        return;
    }
    if (kind == Kind::restart && !dryRun && restartAction && restartAction())
        return;
    if (dryRun) {
        if (output)
            output(QStringLiteral("DRY_RUN ") + action.description());
        return;
    }

    // The alerts of the action, those it asks now and those of its command's end, sit over the
    // window it came from (or the one that owns alerts now).
    const Alerts::Owner owner(over);
    try {
        act(action);
    } catch (const RuntimeError &error) {
        showError(error, alerts(), Alerts::windowFor(nullptr));
    } catch (const std::exception &error) {
        showError(scriptError(error), alerts(), Alerts::windowFor(nullptr));
    }
}

void ActionRunner::act(const Action &action)
{
    using Kind = Action::Kind;
    const QString payload = action.payload();
    switch (action.kind()) {
    case Kind::signIn:
        if (payload == u"codex") {
            const auto entry = m_services.workspace->applicationForBundleIdentifier(QString::fromLatin1(codexBundleIdentifier));
            if (!entry)
                throw RuntimeError::script(QString::fromLatin1(codexBundleIdentifier));
            const AlertTarget shown = alertTarget();
            m_services.workspace->openApplication(*entry, [shown](std::optional<QString> error) {
                if (!error)
                    return;
                onMainQueue([shown, text = *error] {
                    if (!applicationQuitting())
                        showError(RuntimeError::script(text), shown.alerts(), shown.over);
                });
            });
        } else if (payload == u"claude") {
            terminal(HelperTool::claudeSignInCommand());
        } else if (payload == u"cursor") {
            terminal(HelperTool::cursorSignInCommand());
        } else if (payload == u"antigravity") {
            // Whether the app is there at all is not reported, as with any exit status of the opener.
            m_services.workspace->launchApplication(QStringLiteral("Antigravity"));
        }
        return;
    case Kind::reconnect:
        if (const auto url = Action::connectorURL(payload))
            openOrFail(*url);
        return;
    case Kind::openLink:
        openLink(payload);
        return;
    case Kind::updateApp:
        if (Action::updatable().contains(payload))
            terminal(HelperTool::updateAppCommand(homeDirectory, payload));
        return;
    case Kind::window:
        return;
    case Kind::account:
        openOrFail(Action::accountLink(action.accountId()));
        return;
    case Kind::switchOff:
        lower(payload, QStringLiteral("off"));
        return;
    case Kind::readOnly:
        lower(payload, QStringLiteral("read"));
        return;
    case Kind::shareTool:
        if (ShareTools::ids().contains(payload))
            runInBackground(HelperTool::shareToolsSetArguments(payload, action.on()), std::nullopt);
        return;
    case Kind::workers:
        if (Action::workerChoices().contains(payload))
            runInBackground(HelperTool::workersArguments(payload), std::nullopt);
        return;
    case Kind::smallModel:
        runInBackground(HelperTool::smallModelArguments(action.on()), std::nullopt);
        return;
    case Kind::autoDelegate:
        runInBackground(HelperTool::autoDelegateArguments(action.on()), std::nullopt);
        return;
    case Kind::editProfile:
        editProfile(payload);
        return;
    case Kind::restart: {
        const AlertTarget shown = alertTarget();
        m_services.launchAgent->restart([shown](std::optional<RuntimeError> error) {
            if (!error)
                return;
            onMainQueue([shown, failure = *error] {
                if (!applicationQuitting())
                    showError(failure, shown.alerts(), shown.over);
            });
        });
        return;
    }
    case Kind::loginItem: {
        LoginItem &item = *m_services.loginItem;
        const LoginItem::Status status = item.status();
        if (status == LoginItem::Status::enabled || status == LoginItem::Status::requiresApproval)
            item.unregisterItem();
        else
            item.registerItem();
        return;
    }
    case Kind::quit:
        // Not quit(), which an open alert or window can refuse.
        QCoreApplication::exit(0);
        return;
    case Kind::updateAll:
        return;
    case Kind::reportProblem:
        if (problemAction)
            problemAction();
        return;
    case Kind::shareToolsSeen:
        runInBackground(HelperTool::shareToolsSeenArguments(), Copy::text(Copy::Key::sharedToolsSeen));
        return;
    case Kind::setup:
        install();
        return;
    }
}

// A link that is refused or does not open leads to the task window instead of an error, in
// contrast to openOrFail.
void ActionRunner::openLink(const QString &link)
{
    const auto text = Action::linkToOpen(link);
    if (!text) {
        if (windowAction)
            windowAction(QStringLiteral("tasks"));
        return;
    }
    // The answer comes later, when the runner may have been deleted; the pointer is then null and
    // the fallback is skipped.
    QPointer<ActionRunner> self(this);
    m_services.workspace->openURL(*text, [self](bool opened) {
        if (!opened && self && self->windowAction)
            self->windowAction(QStringLiteral("tasks"));
    });
}

void ActionRunner::openOrFail(const QUrl &url)
{
    const AlertTarget shown = alertTarget();
    const QString text = encoded(url);
    m_services.workspace->openURL(text, [shown, text](bool opened) {
        if (opened)
            return;
        onMainQueue([shown, text] {
            if (!applicationQuitting())
                showError(RuntimeError::script(text), shown.alerts(), shown.over);
        });
    });
}

void ActionRunner::lower(const QString &id, const QString &mode)
{
    const auto target = Action::switchable(id);
    if (!target)
        return;
    if (mode != u"off" && target->kind != u"connection")
        return;
    const bool connection = target->kind == u"connection";
    const QString shown = connection ? Copy::familyName(target->name) : Copy::appName(target->name);
    const bool off = mode == u"off";

    Alerts::Alert alert;
    alert.message = TextFormat::format(Copy::text(off ? Copy::Key::turnOffTitle : Copy::Key::readOnlyTitle), {shown});
    alert.informativeText = TextFormat::format(Copy::text(off ? Copy::Key::turnOffBody : Copy::Key::readOnlyBody), {shown});
    alert.buttons = {Copy::text(off ? Copy::Key::turnOff : Copy::Key::setReadOnly), Copy::text(Copy::Key::cancel)};
    alert.activate = true;
    alert.parent = Alerts::windowFor(nullptr);
    if (alerts().run(alert) != 0)
        return;
    runInBackground(HelperTool::switchArguments(mode, target->kind, target->name), std::nullopt);
}

void ActionRunner::editProfile(const QString &executorId)
{
    if (!Action::validExecutor(executorId))
        return;
    const std::optional<AIProfile> profile = profileLookup ? profileLookup(executorId) : std::nullopt;

    Alerts::InputAlert alert;
    alert.message = TextFormat::format(Copy::text(Copy::Key::profileTitle),
                                       {profile ? profile->name : Copy::text(Copy::Key::unknown)});
    alert.informativeText = Copy::text(Copy::Key::profileBody);
    alert.text = profile ? profile->profile.value_or(QString()) : QString();
    alert.placeholder = Copy::text(Copy::Key::profilePlaceholder);
    alert.buttons = {Copy::text(Copy::Key::profileSave), Copy::text(Copy::Key::profileRewrite),
                     Copy::text(Copy::Key::cancel)};
    alert.activate = true;
    alert.parent = Alerts::windowFor(nullptr);
    const Alerts::InputAnswer answer = alerts().runInput(alert);

    if (answer.button == 0) {
        const QString text = collapsedWhitespace(answer.text);
        if (text.isEmpty())
            runInBackground(HelperTool::profileClearArguments(executorId), std::nullopt);
        else
            runInBackground(HelperTool::profileSetArguments(
                                executorId, GraphemeText::prefix(text, HelperTool::profileTextLimit)),
                            std::nullopt);
    } else if (answer.button == 1) {
        runInBackground(HelperTool::profileClearArguments(executorId), std::nullopt);
    }
}

void ActionRunner::install()
{
    Alerts::Alert alert;
    alert.message = Copy::text(Copy::Key::installTitle);
    alert.informativeText = Copy::text(Copy::Key::installBody);
    alert.buttons = {Copy::text(Copy::Key::install), Copy::text(Copy::Key::cancel)};
    alert.activate = true;
    alert.parent = Alerts::windowFor(nullptr);
    if (alerts().run(alert) != 0)
        return;
    // A downloaded script is only ever run once it has been checked against the build's key.
    if (!releaseKey)
        throw RuntimeError::script(QStringLiteral("This build has no release key, so the installer cannot be verified."));
    const Endpoints &endpoints = Endpoints::current();
    terminal(Installer::command(endpoints.installerScript(), endpoints.installerSignature(), *releaseKey));
}

void ActionRunner::terminal(const QStringList &command)
{
    m_services.terminal->run(command);
}

void ActionRunner::runInBackground(const QStringList &arguments, const std::optional<QString> &doneText)
{
    ChildProcess::Options options;
    options.captureStandardError = true;
    options.keepLimit = standardErrorLimit;

    QPointer<ActionRunner> self(this);
    const AlertTarget shown = alertTarget();
    ChildProcess::start(
        helperCommand, arguments,
        [self, shown, doneText](const ChildProcess::Result &result) {
            const bool failed = !result.succeeded();
            const QString reason = failed ? failureReason(result) : QString();
            onMainQueue([self, shown, doneText, failed, reason] {
                // A run may end while the application quits; it is shown nothing then.
                if (applicationQuitting())
                    return;
                if (failed) {
                    showError(RuntimeError::script(reason), shown.alerts(), shown.over);
                } else if (doneText) {
                    Alerts::Alert alert;
                    alert.message = Copy::text(Copy::Key::sharedTools);
                    alert.informativeText = *doneText;
                    alert.parent = shown.over;
                    shown.alerts().run(alert);
                }
                if (self && self->afterSwitch)
                    self->afterSwitch();
            });
        },
        options);
}

QString ActionRunner::failureReason(const ChildProcess::Result &result)
{
    // A cut can fall inside a character, for example between the two bytes C3 A9 of "é". The
    // broken piece is removed first so that it does not spoil the decoding of the rest.
    const QByteArray bytes = result.truncated ? ChildProcess::cutToWholeUtf8(result.standardError) : result.standardError;
    const QString text = ChildProcess::decodeUtf8(bytes).value_or(QString()).trimmed();
    // Covers a helper that wrote nothing, wrote only white space, or wrote bytes that could not be
    // decoded: the user gets a general sentence instead of an empty reason.
    if (text.isEmpty())
        return Copy::text(Copy::Key::setupFailed);
    return GraphemeText::prefix(text, reasonLimit);
}

void ActionRunner::showError(const RuntimeError &error)
{
    showError(error, Alerts::current());
}

// For exceptions of other types: the text is wrapped as a script error so that both overloads end
// in the same alert.
void ActionRunner::showError(const std::exception &error)
{
    showError(scriptError(error), Alerts::current());
}

void ActionRunner::showError(const RuntimeError &error, Alerts &alerts, QWidget *over)
{
    Q_ASSERT(onMainThread());
    Alerts::Alert alert;
    alert.parent = over;
    alert.message = Copy::text(Copy::Key::errorTitle);
    alert.informativeText = TextFormat::format(Copy::text(Copy::Key::actionFailed), {error.description()});
    alerts.run(alert);
}
