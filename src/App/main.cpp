// The application's entry point.
#include "App/AppDelegate.h"
#include "App/Launch.h"
#include "Platform/InstanceLock.h"
#include "Platform/SignalWatcher.h"

#include <QApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char **argv)
{
    // First of all: a SIGTERM or SIGINT from here on waits in the watcher's socket and ends the
    // application cleanly on the first turn of its loop, never by the default action mid-write.
    SignalWatcher::catchEarly({SIGTERM, SIGINT});

    const std::optional<Configuration> configuration = Launch::configurationOrReport();
    if (!configuration)
        return 1;

    // One instance per helper home, taken before anything writes or removes a file. Where no lock
    // can be had at all (a home that cannot be written), the launch goes on without one.
    const InstanceLock instance = InstanceLock::take(configuration->helperRoot, InstanceLock::launchWait);
    if (instance.outcome() == InstanceLock::Outcome::heldElsewhere) {
        std::fputs("WendraloftMenu is already running.\n", stderr);
        std::fflush(stderr);
        return 0;
    }

    Launch::removeStaleTemporaryFiles(*configuration);

    // The application object takes its own options out of argv; the test arguments are read from
    // the command line as it was given.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("WendraloftMenu"));
    QApplication::setOrganizationName(QStringLiteral("Wendraloft"));

    AppDelegate delegate;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    delegate.applicationDidFinishLaunching(*configuration, arguments);
    app.exec();
    delegate.applicationWillTerminate();
    return 0;
}
