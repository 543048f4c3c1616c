/*
 * Ties the life of the menu controller to that of the process. Launch builds the controller,
 * routes SIGTERM, SIGINT and its own quit request to one terminate(), then starts setup and the
 * self-updater; the launch arguments are read only in dry-run. Ending may be asked for by
 * terminate(), by the application's quit signal and by the destructor, which works because the
 * controller's stop() acts once.
 */
#include "App/AppDelegate.h"

#include "App/LaunchArguments.h"
#include "Menu/MenuController.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate()
{
    applicationWillTerminate();
}

void AppDelegate::terminate()
{
    if (m_controller) {
        m_controller->menu()->hide();
        m_controller->stop();
    }
    // Not quit(): a modal alert or a window that refuses to close would refuse it.
    QCoreApplication::exit(0);
}

void AppDelegate::applicationDidFinishLaunching(const Configuration &configuration, const QStringList &arguments)
{
    m_controller = std::make_unique<MenuController>(configuration);
    // Replaces the controller's own default, so that quitting from a row also hides the open menu.
    m_controller->terminate = [this] { terminate(); };

    connect(&m_signals, &SignalWatcher::received, this, [this](int) { terminate(); });
    m_signals.watch({SIGTERM, SIGINT});

    m_controller->startSetup();
    m_controller->appUpdater().start();

    if (!configuration.dryRun)
        return;
    const LaunchArguments launch = LaunchArguments::parse(arguments);
    if (launch.exerciseActions)
        m_controller->exerciseActions();
    if (launch.showSetup) {
        std::optional<SetupStep> step;
        // The parser lets only 1 to 3 through, so the cast gets no other number.
        if (launch.setupStep)
            step = static_cast<SetupStep>(*launch.setupStep);
        m_controller->showSetupWindow(step);
    }
    // A coarse timer may fire up to 5% early; these two promise at least the time they name.
    if (launch.quitAfter)
        QTimer::singleShot(*launch.quitAfter, Qt::PreciseTimer, this, [this] { terminate(); });
    if (launch.showMenu) {
        // The click below opens the menu at 0.5 s, which leaves it 1.5 s to appear before its
        // bounds are logged.
        QTimer::singleShot(2000, Qt::PreciseTimer, this, [this] {
            if (m_controller)
                m_controller->logMenuBounds();
        });
        QTimer::singleShot(500, this, [this] {
            if (m_controller)
                m_controller->item().performClick();
        });
    }
}

void AppDelegate::applicationWillTerminate()
{
    if (m_controller)
        m_controller->stop();
}
