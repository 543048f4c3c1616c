// Shows the real setup window in a state set from outside, for looking at it and for screenshots.
// The states that dry-run cannot reach (the installer running or failed, the move screen, the
// installer's confirmation and its refusal without a release key) are set here directly; nothing
// is installed and no terminal is started. Not part of the bundle.
//   setup_host --state S [--lang de|en] [--quit-after S]
// S: step1, step2, step3 (steps 2 and 3 over examples/), waiting, failure, move, install-confirm,
// install-no-key. Prints "WINDOW <id>" once the window is shown, and "ALERT <id>" once an alert
// is up over it.
#include "TestBundle.h"

#include "Platform/Defaults.h"
#include "Platform/Terminal.h"
#include "Runtime/ActionRunner.h"
#include "Runtime/Configuration.h"
#include "Runtime/Copy.h"
#include "Setup/SetupController.h"
#include "Setup/SetupWindowController.h"
#include "Support/Iso8601.h"
#include "Support/Language.h"
#include "Support/TestHost.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

// The installer is refused before a terminal is ever asked for; this one would only print.
class PrintingTerminal final : public Terminal {
public:
    void run(const QStringList &command) override
    {
        std::printf("TERMINAL %s\n", qPrintable(command.join(u' ')));
    }
};

bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void announce(const char *what, const QWidget *window)
{
    std::printf("%s %llu\n", what, static_cast<unsigned long long>(window->winId()));
    std::fflush(stdout);
}

QAbstractButton *buttonTitled(QWidget *window, const QString &title)
{
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    TestHost::markAsTestHost();
    QApplication app(argc, argv);
    // Named as the application is, for the alerts' title.
    QApplication::setApplicationName(QStringLiteral("WendraloftMenu"));
    QApplication::setQuitOnLastWindowClosed(false);
    QString state = QStringLiteral("step1");
    QString language = QStringLiteral("en");
    int quitAfter = 0;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == u"--state")
            state = arguments[i + 1];
        else if (arguments[i] == u"--lang")
            language = arguments[i + 1];
        else if (arguments[i] == u"--quit-after")
            quitAfter = arguments[i + 1].toInt();
    }
    Language::setPreferredLanguagesOverride(QStringList{language});

    const QString source = QStringLiteral(WENDRALOFT_SOURCE_DIR);
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/wendraloft-setup-XXXXXX"));
    const QString runner = root.path() + QStringLiteral("/runner");
    const QString home = root.path() + QStringLiteral("/home");
    QDir().mkpath(runner);
    QDir().mkpath(home);

    // Steps 2 and 3 over the examples, judged at the example's own time.
    QDateTime now = QDateTime::currentDateTimeUtc();
    if (state == u"step2" || state == u"step3") {
        const QByteArray status = read(source + QStringLiteral("/examples/status.json"));
        const QString updatedAt = QJsonDocument::fromJson(status).object().value(QStringLiteral("updatedAt")).toString();
        now = Iso8601::parse(updatedAt).value_or(now);
        if (!write(runner + QStringLiteral("/status.json"), status)
            || !write(runner + QStringLiteral("/share-tools.json"), read(source + QStringLiteral("/examples/share-tools.json")))) {
            std::fprintf(stderr, "setup_host: cannot set up %s\n", qPrintable(root.path()));
            return 1;
        }
    }

    // Only the move screen and the installer's alerts need a live configuration; the rest is dry run.
    const bool move = state == u"move";
    const bool install = state.startsWith(u"install");
    Configuration configuration;
    configuration.statusURL = runner + QStringLiteral("/status.json");
    configuration.heartbeatURL = runner + QStringLiteral("/menubar.json");
    configuration.helperRoot = root.path() + QStringLiteral("/helper-home");
    configuration.launchAgentURL = root.path() + QStringLiteral("/agent.service");
    configuration.dryRun = !(move || install);

    std::optional<HelperPayload> payload;
    if (move)
        payload = TestBundle::payload(TestBundle::make(root.path() + QStringLiteral("/bundle")));
    const auto defaults = std::make_shared<SettingsDefaults>(root.path() + QStringLiteral("/settings.ini"));
    SetupController setup(
        configuration, payload, defaults, [] { return false; }, [] { return false; },
        [](const HelperCommand &, double, HelperCommandRunner::Completion) {}, [] {});
    if (state == u"waiting")
        setup.runner().setState(SetupRunnerState::running());
    else if (state == u"failure")
        setup.runner().setState(SetupRunnerState::finished(1, QStringLiteral("Wendraloft's bundled files do not match their checksum")));

    ActionRunner::Services services = ActionRunner::Services::standard();
    services.terminal = std::make_shared<PrintingTerminal>();
    ActionRunner actions(configuration.dryRun, [](const QString &line) { std::printf("%s\n", qPrintable(line)); },
                         services);

    std::optional<SetupStep> step;
    if (state == u"step2")
        step = SetupStep::ai;
    else if (state == u"step3")
        step = SetupStep::mac;
    const QString bundlePath = move ? home + QStringLiteral("/Downloads/WendraloftMenu.app")
                                    : QStringLiteral("/opt/WendraloftMenu.app");
    SetupWindowController::Services windowServices;
    windowServices.home = home;
    windowServices.clock = [now] { return now; };
    auto *window = new SetupWindowController(setup, actions, configuration.statusURL, defaults, step, bundlePath,
                                             windowServices);
    SetupWindowController::setCurrent(window);
    window->present();

    // Once the desktop has shown it: its id, then, for the installer, the sign-in click and the
    // alerts over it (each alert runs its own loop, so this watch goes on by timer).
    QTimer::singleShot(500, &app, [window, install, state] {
        announce("WINDOW", window->window());
        if (!install)
            return;
        auto *watch = new QTimer(qApp);
        QObject::connect(watch, &QTimer::timeout, qApp, [watch, state] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (state == u"install-no-key") {
                if (QAbstractButton *confirm = buttonTitled(modal, Copy::text(Copy::Key::install))) {
                    confirm->click();
                    return;
                }
            }
            watch->stop();
            QTimer::singleShot(500, qApp, [modal] { announce("ALERT", modal); });
        });
        watch->start(100);
        if (QPushButton *signIn = window->window()->findChild<QPushButton *>(QStringLiteral("signIn")))
            QMetaObject::invokeMethod(signIn, &QPushButton::click, Qt::QueuedConnection);
    });
    if (quitAfter > 0)
        QTimer::singleShot(quitAfter * 1000, &app, &QApplication::quit);
    const int code = app.exec();
    delete window;
    return code;
}
