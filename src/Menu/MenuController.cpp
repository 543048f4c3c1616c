#include "Menu/MenuController.h"

#include "Menu/AttentionRowView.h"
#include "Menu/MenuViews.h"
#include "Menu/StatusImage.h"
#include "Platform/Alerts.h"
#include "Platform/Bundle.h"
#include "Runtime/HelperTool.h"
#include "Runtime/Copy.h"
#include "Runtime/HelperModel.h"
#include "Support/Language.h"
#include "Support/Paths.h"
#include "Support/ZoneDay.h"
#include "Window/UsagePlan.h"
#include "Runtime/ShareTools.h"
#include "Setup/HelperPayload.h"
#include "Setup/SetupWindowController.h"
#include "Update/UpdateReport.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QWidgetAction>
#include <QWindow>

#include <cmath>
#include <unistd.h>

namespace {

// Key equivalents are not delivered to an open popup as shortcuts, so the menu answers them itself.
class RowMenu : public QMenu {
public:
    explicit RowMenu(QWidget *parent = nullptr)
        : QMenu(parent)
    {
        setStyle(MenuViews::menuStyle());
    }

protected:
    // Matches Ctrl with a key and no other modifier, among this menu's own rows and not those of
    // its submenus. Ctrl+Shift+R, or a key without an enabled row, goes on to QMenu.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->modifiers() == Qt::ControlModifier) {
            const QKeySequence pressed(event->keyCombination());
            for (QAction *action : actions()) {
                if (!action->shortcut().isEmpty() && action->shortcut() == pressed && action->isEnabled()) {
                    // Hiding the menus can run code that deletes the row, so it is held by a
                    // guarded pointer and tested again before it is triggered.
                    QPointer<QAction> target(action);
                    hideTearOffMenu();
                    // Close the whole chain of menus first, as a click does.
                    for (QWidget *w = this; w; w = w->parentWidget()) {
                        if (auto *menu = qobject_cast<QMenu *>(w))
                            menu->hide();
                    }
                    if (target)
                        target->trigger();
                    return;
                }
            }
        }
        QMenu::keyPressEvent(event);
    }
};

// The state before the first read, and the answer given to the self-updater once the controller is
// gone.
Snapshot emptySnapshot() { return Snapshot{std::nullopt, Signal::red, StatusIssue::missing, {}}; }

QColor rgb(int red, int green, int blue) { return QColor::fromRgbF(red / 255.0, green / 255.0, blue / 255.0, 1.0); }

// The dot's colour; a setup run in progress shows as the yellow one.
QColor dotColor(Signal signal, bool settingUp)
{
    if (settingUp)
        return rgb(217, 130, 43);
    switch (signal) {
    case Signal::green:
        return rgb(46, 125, 91);
    case Signal::yellow:
        return rgb(217, 130, 43);
    // Red leaves the switch for the return below it, which also covers a value outside the
    // enumeration.
    case Signal::red:
        break;
    case Signal::running:
        return rgb(201, 52, 0);
    }
    return rgb(208, 52, 44);
}

QString plainError(const std::exception &error)
{
    return QString::fromLocal8Bit(error.what());
}

// "posix(13)", "script(…)" or "unsafeDryRun": the case name with its payload.
QString plainError(const RuntimeError &error)
{
    switch (error.kind()) {
    case RuntimeError::Kind::posix:
        return QStringLiteral("posix(%1)").arg(error.code());
    case RuntimeError::Kind::script:
        return QStringLiteral("script(") + error.text() + u')';
    case RuntimeError::Kind::unsafeDryRun:
        break;
    }
    return QStringLiteral("unsafeDryRun");
}

} // namespace

MenuController::MenuController(const Configuration &configuration, Diagnostics::Output output)
    : terminate([this] {
          // exit(), not quit(): a window that will not close (an alert without an escape
          // button, an open editor) refuses a quit, while exit() ends every running event
          // loop, nested ones included.
          stop();
          QCoreApplication::exit(0);
      }),
      m_output(std::move(output)), m_configuration(configuration)
{
    // 1. Fixed initial values.
    m_item = std::make_unique<StatusItem>();
    m_menu = std::make_unique<RowMenu>();
    m_snapshot = emptySnapshot();
    m_settled = std::make_unique<SettleStore>(Defaults::standard());

    // 3-11. The services, in order.
    m_actions = std::make_unique<ActionRunner>(m_configuration.dryRun);
    m_actions->helperCommand = HelperTool::executable(m_configuration.helperRoot);
    // A dry run prints its notices and never asks the session bus, so it does not connect to it.
    m_notifications = std::make_unique<Notifications>(
        m_configuration.dryRun, Defaults::standard(), Diagnostics::defaultOutput(),
        m_configuration.dryRun ? QDBusConnection(QStringLiteral("unused")) : QDBusConnection::sessionBus());
    m_heartbeat = std::make_unique<Heartbeat>(m_configuration.heartbeatURL, static_cast<qint32>(::getpid()));
    const Bundle bundle = Bundle::main();
    m_setup = std::make_unique<SetupController>(m_configuration, HelperPayload::load(bundle), Defaults::standard(),
                                                SetupController::FileTest{}, SetupController::FileTest{},
                                                HelperCommandRunner::standard(), SetupController::defaultRegistrar());
    m_background = std::make_unique<BackgroundProcess>(m_configuration, Diagnostics::defaultOutput());
    m_problems = std::make_unique<ProblemReporter>(m_configuration, *m_notifications);
    m_updater = std::make_unique<AppsUpdater>(m_configuration, HelperCommandRunner::standard(),
                                              Diagnostics::defaultOutput());
    m_appUpdater = std::make_unique<AppSelfUpdater>(m_configuration, *m_notifications, bundle,
                                                    HelperCommandRunner::standard());
    // The status and the update's progress feed the refresh; the small model and the shared tools
    // stand for the menu it precedes.
    m_gate = std::make_unique<RefreshGate>(QStringList{m_configuration.statusURL, m_updater->progressURL,
                                                       HelperModel::path(m_configuration.statusURL),
                                                       ShareTools::path(m_configuration.runnerDirectory())});

    // 13. Callbacks 1 and 2.
    const QPointer<MenuController> self(this);
    m_appUpdater->snapshot = [self] { return self ? self->m_snapshot : emptySnapshot(); };
    m_appUpdater->appBusy = [self] { return !self || self->isBusy(); };
    // The watchdog has taken over: the normal stop, then an exit, which unlike a quit cannot be refused.
    m_appUpdater->seams.terminate = [self] {
        if (self)
            self->stop();
        QCoreApplication::exit(0);
    };

    // 14. The menu.
    m_menu->setMinimumWidth(MenuViews::menuWidth);
    m_menu->setSeparatorsCollapsible(false);
    m_menu->setToolTipsVisible(true);
    connect(m_menu.get(), &QMenu::aboutToShow, this, &MenuController::menuWillOpen);
    // A closed menu's rows are freed on the next turn of the event loop, after the click that closed
    // it, so that the next open does not wait on them. All of them, with their actions: the menu
    // keeps a pointer to each row's view, and measures them again before it opens.
    connect(m_menu.get(), &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (!m_menu->isVisible())
                clearMenu();
        });
    });
    m_item->setMenu(m_menu.get());
    // The same menu exported, for hosts that open only a menu they draw; its items run the rows' paths.
    m_export = std::make_unique<MenuExport>();
    m_export->performRow = [self](const QVariant &identifier) {
        if (self)
            self->performData(identifier);
    };
    m_export->open = [self](const Action &action) {
        if (self)
            self->m_actions->perform(action);
    };
    m_export->settle = [self](const QString &key, bool done) {
        if (self)
            self->settle(key, done);
    };
    m_export->willOpen = [self] {
        if (self)
            self->menuWillOpen();
    };
    // Published on the item's own connection, so that hosts find it under the item's bus name.
    if (m_export->publish(QStringLiteral("/MenuBar")))
        m_item->setMenuObjectPath(QDBusObjectPath(menuPath()));

    // 15. The icon. Its pictures are drawn on the event loop's first turn, in the colour the first
    // refresh gives, with the pill's and the menu's: before that no host can ask for them.
    m_dot = dotColor(Signal::red, false);
    connect(m_item.get(), &StatusItem::noTray, this,
            [this] { m_output(QStringLiteral("No system tray is available; the menu will appear when a panel with a tray starts.")); });
    m_item->show();

    // 16. Callbacks 3 to 17, and the sender's clicks.
    installCallbacks();

    // 17-21.
    m_notifications->start();
    refresh();
    writeHeartbeat();
    schedule(5.0, [self] {
        if (self)
            self->refresh();
    });
    schedule(30.0, [self] {
        if (self)
            self->writeHeartbeat();
    });
    // The pill's picture and the menu's rows measure text, and the first text measured sets up the
    // fonts, which takes longer than all the rest of the start. Both wait for the event loop's first
    // turn, so the first state is out before; nothing can open the menu sooner anyway.
    QMetaObject::invokeMethod(this, &MenuController::firstLoopTurn, Qt::QueuedConnection);
}

MenuController::~MenuController()
{
    // No service may call back into a controller that is half destroyed.
    clearCallbacks();
    // Needs m_menu and m_submenus, so it runs here, before the members are destroyed.
    clearMenu();
    // The timers are children of this object and would otherwise live until QObject's destructor,
    // after the services they use. stop() is not called here; AppDelegate calls it before it
    // releases the controller.
    for (const auto &timer : m_timers)
        delete timer.data();
}

void MenuController::installCallbacks()
{
    // A QPointer is cleared only in QObject's own destructor, when this class's members are
    // already gone. The guard alone therefore does not cover destruction, and each callback set in
    // this method has its counterpart in clearCallbacks(); a new one needs the same.
    const QPointer<MenuController> self(this);
    m_actions->setupAction = [self] {
        if (self)
            self->showSetupWindow(std::nullopt);
    };
    m_setup->onFirstRun = [self] {
        if (self)
            self->showSetupWindow(std::nullopt);
    };
    m_actions->windowAction = [self](const QString &place) {
        if (self)
            self->showWindow(place);
    };
    m_actions->problemAction = [self] {
        if (self)
            self->m_problems->start(self->m_snapshot);
    };
    m_problems->onChange = [self] {
        if (!self)
            return;
        // The plan takes running() of the problem reporter, so the rows must be made again when
        // that changes.
        self->buildMenu();
        if (self->m_mainWindow)
            self->m_mainWindow->model().loadProblem();
    };
    m_actions->updateAllAction = [self] {
        if (self)
            self->m_updater->start();
    };
    m_updater->onChange = [self] {
        if (!self)
            return;
        if (self->m_mainWindow)
            self->m_mainWindow->model().setUpdateLine(self->updateLine());
        self->buildMenu();
    };
    m_updater->onFinished = [self](const QString &title, const QString &body) {
        if (self)
            self->m_notifications->send(Notice{QStringLiteral("update-all"), title, body, Action::window(QStringLiteral("ais"))});
    };
    m_actions->afterSwitch = [self] {
        if (!self)
            return;
        // buildMenu() reads no status itself, so without this refresh the new rows would show the
        // state from before the switch.
        self->refresh();
        self->buildMenu();
    };
    m_actions->profileLookup = [self](const QString &executorId) -> std::optional<AIProfile> {
        if (!self || !self->m_snapshot.status || !self->m_snapshot.status->profiles)
            return std::nullopt;
        // The first profile with the id is returned as a copy, which stays valid when the next
        // refresh replaces the snapshot.
        for (const AIProfile &profile : *self->m_snapshot.status->profiles) {
            if (profile.executorId == executorId)
                return profile;
        }
        return std::nullopt;
    };
    m_setup->onChange = [self] {
        if (!self)
            return;
        self->refresh();
        self->buildMenu();
    };
    // The background process is stopped before an installation; setupFinished() starts it again
    // whether or not the run succeeded.
    m_setup->onBeforeInstall = [self] {
        if (self)
            self->m_background->stop();
    };
    m_setup->restartBackground = [self] { return self && self->restartInApp(); };
    m_actions->restartAction = [self] { return self && self->restartInApp(); };
    m_setup->onFinished = [self](int code, const QString &lastLine) {
        if (self)
            self->setupFinished(code, lastLine);
    };
    // A clicked notification carries out its action like a row would.
    m_notifications->perform = [self](const Action &action) {
        if (self)
            self->m_actions->perform(action);
    };
}

void MenuController::clearCallbacks()
{
    // These two return a value the updater uses, so they get fixed answers instead of null: an
    // empty snapshot, and busy.
    m_appUpdater->snapshot = [] { return emptySnapshot(); };
    m_appUpdater->appBusy = [] { return true; };
    m_actions->setupAction = nullptr;
    m_actions->windowAction = nullptr;
    m_actions->problemAction = nullptr;
    m_actions->updateAllAction = nullptr;
    m_actions->afterSwitch = nullptr;
    m_actions->profileLookup = nullptr;
    m_actions->restartAction = nullptr;
    m_setup->onFirstRun = nullptr;
    m_setup->onChange = nullptr;
    m_setup->onBeforeInstall = nullptr;
    m_setup->restartBackground = nullptr;
    m_setup->onFinished = nullptr;
    m_problems->onChange = nullptr;
    m_updater->onChange = nullptr;
    m_updater->onFinished = nullptr;
    m_notifications->perform = nullptr;
    // This one is attached in showWindow(), not in installCallbacks(), because the window is only
    // created on demand.
    if (m_mainWindow)
        m_mainWindow->model().onShowAgain = nullptr;
}

// ---- Launch, timers and stop

void MenuController::startSetup()
{
    // When the helper still has to move into the application, the background process is not
    // started here; setupFinished() starts it after the run.
    if (!m_setup->needsMoveIntoApp())
        m_background->start();
    // Relies on the snapshot that the constructor's refresh has already read.
    m_setup->start(m_snapshot);
    const QPointer<MenuController> self(this);
    schedule(600.0, [self] {
        if (self)
            self->m_setup->checkForUpdates();
    });
}

// Repeats the action at the given interval, the first time after one full interval: 30.0 becomes
// 30,000 ms. After stop() it adds nothing, so a late call cannot bring a timer back.
void MenuController::schedule(double seconds, std::function<void()> action)
{
    if (m_stopped)
        return;
    auto *timer = new QTimer(this);
    timer->setInterval(static_cast<int>(std::lround(seconds * 1000.0)));
    connect(timer, &QTimer::timeout, this, std::move(action));
    timer->start();
    m_timers.append(timer);
}

void MenuController::stop()
{
    if (m_stopped)
        return;
    // Set before the rest, so that a second call, or one made while stopping, returns at once. The
    // owner calls stop() on several paths to the exit.
    m_stopped = true;
    for (const auto &timer : m_timers) {
        if (timer)
            timer->stop();
    }
    m_appUpdater->stop();
    m_heartbeat->removeOwnedFile();
    m_background->stop();
}

// A failed write is only logged, and the 30-second timer tries again. The handler for RuntimeError
// comes first so that its kind and payload are printed, as in "Heartbeat error: posix(13)".
void MenuController::writeHeartbeat()
{
    try {
        m_heartbeat->write(QDateTime::currentDateTimeUtc());
    } catch (const RuntimeError &error) {
        m_output(QStringLiteral("Heartbeat error: ") + plainError(error));
    } catch (const std::exception &error) {
        m_output(QStringLiteral("Heartbeat error: ") + plainError(error));
    }
}

// ---- Refresh

bool MenuController::settingUp() const { return m_setup->runner().state().isRunning(); }

RefreshGate::Inputs MenuController::refreshInputs() const
{
    RefreshGate::Inputs inputs;
    inputs.files = m_gate->files();
    inputs.marksRevision = m_settled->revision();
    inputs.settingUp = settingUp();
    inputs.updaterRunning = m_updater->running;
    inputs.german = Language::prefersGerman();
    inputs.zone = m_zone;
    inputs.windowExists = m_mainWindow != nullptr;
    inputs.windowVisible = m_mainWindow && m_mainWindow->isVisible();
    if (inputs.windowVisible)
        inputs.windowProblem = m_mainWindow->model().problem();
    return inputs;
}

void MenuController::refresh()
{
    const QDateTime now = clock();
    RefreshGate::Inputs inputs = refreshInputs();
    // Nothing it reads has changed and no moment its result waits for has come: what it drew stands.
    if (m_gate->unchanged(inputs, now.toMSecsSinceEpoch())) {
        if (m_configuration.dryRun)
            m_output(m_stateLine);
        return;
    }
    ++m_fullRefreshes;
    ChangeWatch watch;
    m_snapshot = StatusReader::read(m_configuration.statusURL, now, m_settled.get(), &m_statusCache, &watch);

    // The tracker keeps its own copy; every notice is computed before the first one is sent.
    for (const Notice &notice : m_tracker.update(m_snapshot, now))
        m_notifications->send(notice);
    m_tracker.watchChanges(watch);

    m_pill = MenuPlan::pill(m_snapshot, now, m_zone, &watch);
    const QString ownHeadline = m_snapshot.headline();
    m_headline = settingUp() ? Copy::text(Copy::Key::settingUp) : ownHeadline;
    renderItem(m_pill, m_headline);

    if (m_mainWindow) {
        if (m_mainWindow->isVisible()) {
            m_mainWindow->model().setSnapshot(m_snapshot);
            watchWindowPage(now, watch);
        }
        m_mainWindow->model().setUpdateLine(updateLine(&watch));
    }

    m_stateLine = QStringLiteral("STATE ") + signalName(m_snapshot.signal) + u' ' + ownHeadline;
    if (m_configuration.dryRun)
        m_output(m_stateLine);
    m_gate->keep(std::move(inputs), now.toMSecsSinceEpoch(), std::move(watch));
}

void MenuController::watchWindowPage(const QDateTime &now, ChangeWatch &watch) const
{
    // The task groups, time stamps and settle notes read "today"; the usage lines their resets.
    watch.changesAt(ZoneDay(now, m_zone).end());
    if (m_snapshot.status && m_snapshot.status->apps) {
        for (const HostApp &app : *m_snapshot.status->apps)
            UsagePlan::watchChanges(app.usage, now, m_zone, watch);
    }
    // The problem-report section tests the report's process at each drawing.
    ProblemPlan::live(m_mainWindow->model().problem(), [&watch](qint32 pid) {
        const bool alive = StatusReader::processAlive(pid);
        watch.lived(pid, alive);
        return alive;
    });
}

void MenuController::renderItem(const MenuPlan::Pill &pill, const QString &headline)
{
    const QString prefix = QStringLiteral("Wendraloft — ");
    m_item->setToolTip(prefix + headline);
    // A panel has no title beside the icon to put the pill in: it becomes the panel's own label.
    m_item->setLabel(pill.text);
    m_item->setAccessibilityLabel(prefix + (pill.text.isEmpty() ? headline : pill.text));

    m_dot = dotColor(m_snapshot.signal, settingUp());
    drawPictures();
}

void MenuController::drawPictures()
{
    // The pictures change with the dot alone; they are drawn again only then.
    if (!m_loopTurned || (m_rendered && *m_rendered == m_dot.rgba()))
        return;
    m_rendered = m_dot.rgba();
    m_item->setIcon(StatusImage::icons(m_dot));
}

void MenuController::firstLoopTurn()
{
    m_loopTurned = true;
    drawPictures();
    if (!m_menuBuilt)
        buildMenu();
}

std::optional<QString> MenuController::updateLine(ChangeWatch *watch) const
{
    // Read once: the busy test and the line come from the same file.
    const std::optional<UpdateProgress> progress = m_updater->readProgress();
    if (!m_updater->busy(progress, watch))
        return std::nullopt;
    return UpdateReport::progressLine(progress);
}

// The self-updater asks this through appBusy. A visible setup window counts as busy even when no
// setup is running in it.
bool MenuController::isBusy() const
{
    if (settingUp() || m_setup->checkingUpdate || m_updater->running || m_problems->running())
        return true;
    const SetupWindowController *window = SetupWindowController::current();
    return window && window->window() && window->window()->isVisible();
}

bool MenuController::restartInApp() { return m_background->restart(); }

void MenuController::setupFinished(int code, const QString &lastLine)
{
    m_background->start();
    if (code != 0) {
        const QString text = lastLine.isEmpty() ? Copy::text(Copy::Key::setupFailed) : lastLine;
        // A setup is mostly started from the setup window: its failure sits over it while it shows.
        const SetupWindowController *setupWindow = SetupWindowController::current();
        const Alerts::Owner owner(setupWindow ? setupWindow->window() : nullptr);
        ActionRunner::showError(RuntimeError::script(text));
        return;
    }
    m_notifications->send(Notice{QStringLiteral("setup"), QStringLiteral("Wendraloft"),
                                 Copy::text(Copy::Key::setupSuccess), Action::window(QStringLiteral("tasks"))});
}

// ---- Dry-run hooks

void MenuController::exerciseActions()
{
    if (!m_configuration.dryRun)
        return;
    QList<Action> list;
    for (const QString &family : Action::families())
        list.append(Action::reconnect(family));
    list << Action::account() << Action::account(QStringLiteral("connection:claude")) << Action::restart()
         << Action::setup() << Action::loginItem() << Action::reportProblem() << Action::quit()
         << Action::signIn(QStringLiteral("codex")) << Action::signIn(QStringLiteral("claude"))
         << Action::signIn(QStringLiteral("cursor")) << Action::updateApp(QStringLiteral("codex"))
         << Action::updateAll() << Action::switchOff(QStringLiteral("connection:grok"))
         << Action::switchOff(QStringLiteral("app:codex")) << Action::readOnly(QStringLiteral("connection:claude"))
         << Action::workers(QStringLiteral("auto")) << Action::workers(QStringLiteral("codex"))
         << Action::smallModel(false) << Action::autoDelegate(true)
         << Action::editProfile(QStringLiteral("00000000-0000-4000-8000-000000000001"));
    // Handed straight to the runner, so quit takes the runner's path here and not the terminate()
    // call that performData() makes.
    for (const Action &action : list)
        m_actions->perform(action);
}

void MenuController::logMenuBounds()
{
    if (!m_configuration.dryRun)
        return;
    // Only this process's windows are listed, which is what the owner test keeps.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || !window->isExposed())
            continue;
        const QRect r = window->frameGeometry();
        // Leaves out small windows: only one wider than 200 and higher than 100 is reported.
        if (!(r.width() > 200 && r.height() > 100))
            continue;
        // The rectangle is widened by a margin, and its top is held at 0. A window at 100,20 of
        // 320 × 400 gives "MENU_RECT 94,0,332,440", where 20 - 28 has been raised to 0.
        m_output(QStringLiteral("MENU_RECT %1,%2,%3,%4")
                     .arg(r.x() - 6)
                     .arg(std::max(r.y() - 28, 0))
                     .arg(r.width() + 12)
                     .arg(r.height() + 40));
    }
}

void MenuController::showSetupWindow(std::optional<SetupStep> step)
{
    if (SetupWindowController *open = SetupWindowController::current()) {
        // The open window keeps its choices; only a named step moves it.
        if (step) {
            open->setStep(*step);
            open->render(true);
        }
        open->present();
        return;
    }
    auto *controller = new SetupWindowController(*m_setup, *m_actions, m_configuration.statusURL, Defaults::standard(),
                                                 step, Bundle::main().path());
    controller->setParent(this);
    const QPointer<MenuController> self(this);
    controller->terminate = [self] {
        if (self && self->terminate)
            self->terminate();
    };
    SetupWindowController::setCurrent(controller);
    controller->present();
}

// ---- Menu building

bool MenuController::setupOpen() const
{
    // The stored flag decides first: once it is set, setup is not offered again, whatever the
    // agent or account. Without it, setup stays open until there is an agent and the snapshot
    // shows the account as done.
    if (Defaults::standard()->boolValue(SetupFlow::completedKey))
        return false;
    if (m_setup->hasAgent())
        return !SetupFlow::accountDone(m_snapshot);
    return true;
}

void MenuController::clearMenu()
{
    // The row views go first, at once: a view released by clear() is re-parented one by one,
    // and each re-parenting walks the focus chain of every row still in the menu. An open menu
    // measures its rows after every removal, so there the rows are left to clear().
    if (!m_menu->isVisible())
        freeRowViews(m_menu.get());
    m_menu->clear();
    // clear() leaves the submenus it did not create behind.
    for (const auto &submenu : m_submenus) {
        if (submenu) {
            submenu->hide();
            // Deleted later, not at once, since a rebuild can be set off by a row of this very
            // submenu while its handlers are still running.
            submenu->deleteLater();
        }
    }
    m_submenus.clear();
}

void MenuController::freeRowViews(QMenu *menu)
{
    // Only the rows' own views: the menu keeps widgets of its own (the scroll arrows) as children.
    for (QAction *action : menu->actions()) {
        if (auto *row = qobject_cast<QWidgetAction *>(action))
            delete row->defaultWidget();
    }
}

void MenuController::buildMenu()
{
    m_menuBuilt = true;
    clearMenu();

    QAction *belowHeader = m_menu->addSeparator();

    // The zone is looked up here, not on every refresh: the system's zone costs file lookups.
    m_zone = QTimeZone::systemTimeZone();
    if (m_mainWindow)
        m_mainWindow->model().zone = m_zone;
    const QList<MenuEntry> entries = MenuPlan::entries(
        m_snapshot, clock(), m_setup->runner().state(), m_setup->hasAgent(),
        m_problems->running(), updateLine(), setupOpen(), ShareTools::state(m_configuration.runnerDirectory()),
        HelperModel::enabled(m_configuration.statusURL), m_zone);
    for (const MenuEntry &entry : entries)
        add(entry, m_menu.get());

    // The header goes on top last: its message gets only the room that the other rows leave on
    // the screen the menu opens on, so the menu stays one column.
    const int bound = MenuHeader::messageBoundFor(m_item->menuArea().height(), m_menu->sizeHint().height());
    auto *header = new QWidgetAction(m_menu.get());
    header->setDefaultWidget(new MenuHeader(m_snapshot, settingUp(), bound));
    header->setEnabled(false);
    m_menu->insertAction(belowHeader, header);
    m_export->update(MenuHeader::texts(m_snapshot, settingUp()).first, entries,
                     [this](const Action &action) { return rowEnabled(action); });
}

// The tests run from the most particular shape to the ordinary row, and the first match wins:
// children, then a settle key, then a bare pair, then the rest. An entry with children therefore
// opens a submenu, and an action of its own is not used.
void MenuController::add(const MenuEntry &entry, QMenu *menu)
{
    switch (entry.kind) {
    case MenuEntry::Kind::separator:
        menu->addSeparator();
        return;
    case MenuEntry::Kind::section: {
        // A view of its own: a disabled plain row would take the disabled colour, not the secondary one.
        auto *section = new QWidgetAction(menu);
        section->setText(MenuViews::actionText(entry.title));
        section->setDefaultWidget(new SectionTitleView(entry.title));
        section->setEnabled(false);
        menu->addAction(section);
        return;
    }
    case MenuEntry::Kind::item:
        break;
    }

    if (entry.children) {
        // The parent is the main menu at every depth, and the submenu is listed in m_submenus,
        // which is how clearMenu() finds it.
        auto *submenu = new RowMenu(m_menu.get());
        submenu->setSeparatorsCollapsible(false);
        submenu->setToolTipsVisible(true);
        submenu->setTitle(MenuViews::actionText(entry.title));
        // The same size as the drawn rows around it.
        submenu->menuAction()->setFont(MenuViews::menuFont(13));
        m_submenus.append(submenu);
        for (const MenuEntry &child : *entry.children)
            add(child, submenu);
        menu->addMenu(submenu);
        return;
    }

    const QPointer<MenuController> self(this);
    if (entry.settleKey) {
        // The action and the key are copied because the entry belongs to a list local to
        // buildMenu(), which is gone by the time of a click.
        const std::optional<Action> action = entry.action;
        const QString key = *entry.settleKey;
        auto *row = new QWidgetAction(menu);
        row->setDefaultWidget(new AttentionRowView(
            entry,
            [self, action] {
                if (self && action)
                    self->m_actions->perform(*action);
            },
            [self, key](bool done) {
                if (self)
                    self->settle(key, done);
            }));
        if (action)
            row->setData(action->identifier());
        menu->addAction(row);
        return;
    }

    // A title with a detail but no action or subtitle is plain information, shown as a disabled
    // pair. With an action, the same entry becomes an ordinary row.
    if (!entry.action && !entry.subtitle && entry.detail) {
        auto *row = new QWidgetAction(menu);
        row->setDefaultWidget(new MenuPairView(entry.title, *entry.detail));
        row->setEnabled(false);
        menu->addAction(row);
        return;
    }

    // Every ordinary row is drawn by its own view: QMenu would add a column of its own for a detail
    // or a key and widen the menu. The row keeps the identifier, state, key and enabling.
    QAction *row = makeRow(entry.title, entry.action);
    // makeRow() returns the row without a parent. Owned by the menu, it is deleted by clear().
    row->setParent(menu);
    std::function<void()> trigger;
    if (row->isEnabled()) {
        // A copy of the identifier, not the row: the menu may be rebuilt before the click is carried out.
        const QVariant data = row->data();
        trigger = [self, data] {
            if (self)
                self->performData(data);
        };
    }
    // The cast holds because makeRow() creates a QWidgetAction on both of its paths. A disabled
    // row passes an empty trigger.
    static_cast<QWidgetAction *>(row)->setDefaultWidget(new TitleRowView(entry, trigger));
    // An absent value leaves the row without a check mark, while false makes it checkable but
    // unchecked.
    if (entry.checked) {
        row->setCheckable(true);
        row->setChecked(*entry.checked);
    }
    // RowMenu::keyPressEvent() looks for this shortcut among the rows.
    row->setShortcut(MenuViews::keySequence(entry.key));
    menu->addAction(row);
}

// Only restart and setup are ever held back, while setup runs or an update check is under way. The
// answer is taken when the row is made, so a change shows at the next buildMenu().
bool MenuController::rowEnabled(const Action &action) const
{
    const bool guarded = action.kind() == Action::Kind::restart || action.kind() == Action::Kind::setup;
    return !(guarded && (settingUp() || m_setup->checkingUpdate));
}

QAction *MenuController::makeRow(const QString &title, const std::optional<Action> &action)
{
    // A widget action, so that `add` can give it its view; the menu's own activation (Return, the
    // key) triggers it like a plain row.
    auto *row = new QWidgetAction(nullptr);
    row->setText(MenuViews::actionText(title));
    if (!action) {
        // A row without an action carries no identifier, which performData() would refuse, and is
        // disabled as well.
        row->setData(QVariant());
        row->setEnabled(false);
        return row;
    }
    row->setData(action->identifier());
    row->setEnabled(rowEnabled(*action));
    const QPointer<MenuController> self(this);
    connect(row, &QAction::triggered, this, [self, row] {
        if (self)
            self->performAction(row);
    });
    return row;
}

void MenuController::performAction(QAction *sender)
{
    if (!sender)
        return;
    // Copied out first: carrying the action out may rebuild the menu and delete the row.
    const QVariant data = sender->data();
    // Activation by key and a click on the row's view meet in performData(), so both follow the
    // same rules.
    performData(data);
}

void MenuController::performData(const QVariant &data)
{
    // An empty value is not a string and ends here; a string that names no action ends at the next
    // test.
    if (data.typeId() != QMetaType::QString)
        return;
    const std::optional<Action> action = Action::fromIdentifier(data.toString());
    if (!action)
        return;
    // Quitting goes through `terminate`, which the owner may have replaced, and not through the
    // action runner.
    if (action->kind() == Action::Kind::quit) {
        if (terminate)
            terminate();
        return;
    }
    m_actions->perform(*action);
}

void MenuController::menuWillOpen()
{
    // Read before the rows are shown, so an opened menu does not wait for the next five-second
    // tick.
    refresh();
    buildMenu();
}

void MenuController::settle(const QString &key, std::optional<bool> hide)
{
    if (hide)
        m_settled->hide(key, *hide, clock());
    else
        m_settled->showAgain(key, clock());
    if (m_configuration.dryRun) {
        const QString word = !hide ? QStringLiteral("show") : (*hide ? QStringLiteral("done") : QStringLiteral("later"));
        m_output(QStringLiteral("DRY_RUN settle ") + word);
    }
    refresh();
    buildMenu();
}

void MenuController::showWindow(const QString &place)
{
    if (m_configuration.dryRun)
        m_output(QStringLiteral("DRY_RUN window ") + place);
    const QPointer<MenuController> self(this);
    if (!m_mainWindow) {
        MainWindowController::Options options;
        options.services.clock = [self] { return self ? self->clock() : QDateTime::currentDateTimeUtc(); };
        m_mainWindow = std::make_unique<MainWindowController>(m_configuration, *m_actions, std::move(options));
    }
    m_mainWindow->model().onShowAgain = [self](const QString &key) {
        if (self)
            self->settle(key, std::nullopt);
    };
    m_mainWindow->model().zone = m_zone;
    m_mainWindow->show(place, m_snapshot);
    m_mainWindow->model().setUpdateLine(updateLine());
}
