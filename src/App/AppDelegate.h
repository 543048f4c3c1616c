// The application's launch and termination: the controller, the signal handling, the helper
// supervision, the self-updater and, in dry-run, the test arguments.
#pragma once

#include "Platform/SignalWatcher.h"
#include "Runtime/Configuration.h"

#include <QObject>
#include <QStringList>
#include <memory>

class MenuController;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    // Everything after the configuration, in launch order. `arguments` is the whole command line
    // as it was before the application object took its own options out.
    void applicationDidFinishLaunching(const Configuration &configuration, const QStringList &arguments);
    // Stops the controller; safe to call more than once.
    void applicationWillTerminate();

    MenuController *controller() const { return m_controller.get(); }

private:
    // Closes an open menu, stops the controller and ends every event loop, so that quitting
    // works while a modal alert or a window is open.
    void terminate();

    std::unique_ptr<MenuController> m_controller;
    SignalWatcher m_signals;
};
