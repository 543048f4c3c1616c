// Stands in for the application around its in-app helper, for tests that need the application to
// quit and start again as a process of its own: the real binary outside dry-run would use the
// user's real helper root. Like the application it catches SIGTERM first, starts the helper at
// launch, and on SIGTERM stops it (without waiting) and quits. The paths come from the environment
// as for a test host: WENDRALOFT_STATUS_FILE, WENDRALOFT_MENUBAR_FILE, WENDRALOFT_HOME; the
// helper's home is the first argument.
#include "Platform/SignalWatcher.h"
#include "Runtime/Configuration.h"
#include "Setup/BackgroundProcess.h"
#include "Support/Paths.h"
#include "Support/TestHost.h"

#include <QCoreApplication>
#include <csignal>

int main(int argc, char **argv)
{
    SignalWatcher::catchEarly({SIGTERM, SIGINT});
    TestHost::markAsTestHost();
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const Configuration configuration = Configuration::fromEnvironment(
        Configuration::environmentOf(QProcessEnvironment::systemEnvironment()), Paths::userHomeDirectory(), true);
    BackgroundProcess background(configuration);
    background.home = QString::fromLocal8Bit(argv[1]);
    SignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &SignalWatcher::received, &app, [&] {
        background.stop();
        QCoreApplication::exit(0);
    });
    signalWatcher.watch({SIGTERM, SIGINT});
    background.start();
    return app.exec();
}
