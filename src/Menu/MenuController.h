// The one long-lived owner of the application's services: it creates them, wires their callbacks
// to itself, keeps the tray item with its flame, dot and pill, re-reads the helper's status every
// 5 seconds, writes the heartbeat every 30 seconds, builds the menu and carries out its rows.
#pragma once

#include "Menu/MenuExport.h"
#include "Menu/MenuPlan.h"
#include "Menu/NoticeTracker.h"
#include "Menu/Notifications.h"
#include "Menu/RefreshGate.h"
#include "Platform/StatusItem.h"
#include "Runtime/ActionRunner.h"
#include "Runtime/Configuration.h"
#include "Support/Diagnostics.h"
#include "Runtime/Heartbeat.h"
#include "Runtime/Settle.h"
#include "Runtime/StatusReader.h"
#include "Setup/BackgroundProcess.h"
#include "Setup/SetupController.h"
#include "Setup/SetupFlow.h"
#include "Update/AppSelfUpdater.h"
#include "Update/AppsUpdater.h"
#include "Window/MainWindowController.h"
#include "Window/ProblemReporter.h"

#include <QColor>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QAction;

class MenuController : public QObject {
    Q_OBJECT
public:
    // `output` receives the dry-run STATE, settle and window lines and the heartbeat errors.
    explicit MenuController(const Configuration &configuration,
                            Diagnostics::Output output = Diagnostics::defaultOutput());
    ~MenuController() override;

    // Starts the in-app helper, the setup decision and the periodic helper check; once, at launch.
    void startSetup();
    // Re-reads the status and renders the tray item; never rebuilds the menu. When nothing it reads
    // has changed and no moment at which its result could change has come, it leaves everything
    // as it is and only prints the dry-run line again.
    void refresh();
    void writeHeartbeat();
    // A repeating timer on the main loop, kept in `timers`.
    void schedule(double seconds, std::function<void()> action);
    // Timers invalidated, self-updater stopped, heartbeat removed when it names us, helper stopped.
    void stop();

    // Dry-run hooks of the launch arguments.
    void exerciseActions();
    void logMenuBounds();
    void showSetupWindow(std::optional<SetupStep> step);

    // Empties the menu and fills it from the current state.
    void buildMenu();
    void add(const MenuEntry &entry, QMenu *menu);
    // A new ordinary row, not yet in a menu; the caller owns it.
    QAction *makeRow(const QString &title, const std::optional<Action> &action);
    // The rows' click: the identifier the row carries, parsed and carried out.
    void performAction(QAction *sender);
    void menuWillOpen();
    // none shows the item again, true settles it as done, false as later.
    void settle(const QString &key, std::optional<bool> hide);
    void showWindow(const QString &place);

    // The update of all AI apps as one line while it is busy; with a watch, what the line read
    // of the clock and of the run's process is noted there.
    std::optional<QString> updateLine(ChangeWatch *watch = nullptr) const;
    // Whether the self-updater must wait.
    bool isBusy() const;
    // The in-app restart of callbacks 15 and 16.
    bool restartInApp();
    // The end of a setup or upgrade run (callback 17).
    void setupFinished(int code, const QString &lastLine);

    const Configuration &configuration() const { return m_configuration; }
    ActionRunner &actions() { return *m_actions; }
    Notifications &notifications() { return *m_notifications; }
    SetupController &setup() { return *m_setup; }
    BackgroundProcess &background() { return *m_background; }
    AppsUpdater &updater() { return *m_updater; }
    AppSelfUpdater &appUpdater() { return *m_appUpdater; }
    ProblemReporter &problems() { return *m_problems; }
    StatusItem &item() { return *m_item; }
    QMenu *menu() const { return m_menu.get(); }
    // The same menu for hosts that draw their own; rebuilt with the rich one.
    MenuExport &menuExport() { return *m_export; }
    // Where the exported menu is served on the session bus, for the status item's `Menu`; empty
    // without a bus.
    QString menuPath() const { return m_export->path(); }
    QColor dot() const { return m_dot; }
    const Snapshot &snapshot() const { return m_snapshot; }
    const QList<QPointer<QTimer>> &timers() const { return m_timers; }
    MainWindowController *mainWindow() const { return m_mainWindow.get(); }
    SettleStore &settled() { return *m_settled; }

    // How the Quit row ends the application: the controller stops, then every event loop ends,
    // open alerts and windows included.
    std::function<void()> terminate;
    // The time of every refresh, settle and menu build, and of the main window's pages.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };

    // What the last full refresh showed: the pill and the tray's headline.
    const MenuPlan::Pill &pill() const { return m_pill; }
    const QString &headline() const { return m_headline; }
    // Refreshes that read, judged and drew; the others found nothing changed.
    qint64 fullRefreshes() const { return m_fullRefreshes; }
    RefreshGate &refreshGate() { return *m_gate; }

    // Menus outside the top menu that the last build made.
    int submenuCount() const { return m_submenus.size(); }

private:
    void installCallbacks();
    void clearCallbacks();
    RefreshGate::Inputs refreshInputs() const;
    // The moments at which the visible main window's page reads the clock otherwise.
    void watchWindowPage(const QDateTime &now, ChangeWatch &watch) const;
    void renderItem(const MenuPlan::Pill &pill, const QString &headline);
    // The tray's pictures in the current dot's colour, once the event loop has turned.
    void drawPictures();
    // What construction leaves to the event loop: the first picture and the first menu.
    void firstLoopTurn();
    bool settingUp() const;
    bool setupOpen() const;
    void clearMenu();
    static void freeRowViews(QMenu *menu);
    void performData(const QVariant &data);
    bool rowEnabled(const Action &action) const;

    Diagnostics::Output m_output;
    bool m_stopped = false;

    // Declared in the order of their creation, so they are destroyed in reverse: the services that
    // hold the sender or the runner go first.
    Configuration m_configuration;
    std::unique_ptr<ActionRunner> m_actions;
    std::unique_ptr<Notifications> m_notifications;
    std::unique_ptr<Heartbeat> m_heartbeat;
    std::unique_ptr<SetupController> m_setup;
    std::unique_ptr<BackgroundProcess> m_background;
    std::unique_ptr<AppsUpdater> m_updater;
    std::unique_ptr<AppSelfUpdater> m_appUpdater;
    std::unique_ptr<StatusItem> m_item;
    std::unique_ptr<QMenu> m_menu;
    QColor m_dot;
    Snapshot m_snapshot;
    NoticeTracker m_tracker;
    QList<QPointer<QTimer>> m_timers;
    std::unique_ptr<MainWindowController> m_mainWindow;
    std::unique_ptr<ProblemReporter> m_problems;
    std::unique_ptr<SettleStore> m_settled;
    StatusReader::DecodeCache m_statusCache;
    std::unique_ptr<RefreshGate> m_gate;
    qint64 m_fullRefreshes = 0;
    MenuPlan::Pill m_pill;
    QString m_headline;
    // The dry-run line of the last full refresh, printed again by every refresh that changes nothing.
    QString m_stateLine;
    QList<QPointer<QMenu>> m_submenus;
    // The dot the tray pictures were last drawn with.
    std::optional<QRgb> m_rendered;
    // Until the event loop's first turn nothing that measures text is done.
    bool m_menuBuilt = false;
    // Whether the event loop has turned once: the tray's pictures wait for it.
    bool m_loopTurned = false;
    // The zone of "today" and the clock times; renewed whenever the menu is built.
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    std::unique_ptr<MenuExport> m_export;
};
