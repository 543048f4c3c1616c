#include "Setup/SetupWindowController.h"

#include "Platform/Alerts.h"
#include "Platform/Workspace.h"
#include "Runtime/ActionRunner.h"
#include "Setup/SetupController.h"
#include "Setup/SetupCopy.h"
#include "Support/Paths.h"
#include "Support/TextFormat.h"
#include "Runtime/ShareTools.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {

// Does not own the controller. Closing and destruction both reset it, but only while it still
// points at the controller concerned, so a newer one stays registered.
SetupWindowController *openController = nullptr;

constexpr int windowWidth = 520;
// Holds only until the render at the end of the constructor fits the height to the content.
constexpr int initialHeight = 420;

// Gives -1 for no sender, a missing tag or one that is not a number; the callers' range tests then
// make the press do nothing.
int tagOf(const QObject *sender)
{
    bool ok = false;
    const int tag = sender ? sender->property("tag").toInt(&ok) : -1;
    return ok ? tag : -1;
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

SetupWindowController::SetupWindowController(SetupController &setup, ActionRunner &actions, const QString &statusURL,
                                             std::shared_ptr<Defaults> defaults, std::optional<SetupStep> step,
                                             const QString &bundlePath, Services services)
    : m_setup(setup),
      m_actions(&actions),
      m_statusURL(statusURL),
      m_defaults(std::move(defaults)),
      m_workspace(services.workspace ? std::move(services.workspace) : std::make_shared<DesktopWorkspace>()),
      m_home(services.home.isEmpty() ? Paths::userHomeDirectory() : services.home),
      m_clock(services.clock ? std::move(services.clock) : [] { return QDateTime::currentDateTimeUtc(); })
{
    // Without a payload or in dry run the place the application runs from does not matter, and no
    // move is asked for.
    m_needsMove = m_setup.payload().has_value() && !m_setup.configuration().dryRun
        && !SetupFlow::isInstalled(bundlePath, m_home);
    // Needs m_clock and m_statusURL to be set already. The opening step and the remembered account
    // state are both taken from this snapshot.
    m_snapshot = read();
    m_step = step ? *step : SetupFlow::firstOpenStep(m_snapshot);
    // Starting from the real state keeps the first tick from treating an account that was done all
    // along as just finished, which would leave a requested account step at once.
    m_wasAccountDone = SetupFlow::accountDone(m_snapshot);

    // Not modal and not deleted on close: the controller owns it and goes with it.
    m_window = new QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                        | Qt::WindowCloseButtonHint);
    m_window->setModal(false);
    m_window->setWindowTitle(SetupCopy::text(SetupCopy::Key::windowTitle));
    m_window->setFixedSize(windowWidth, initialHeight);
    // The close button, Escape and our own buttons all end here.
    QObject::connect(m_window.data(), &QDialog::finished, this, [this] { windowWillClose(); });

    m_stack = new QVBoxLayout(m_window);
    m_stack->setSpacing(14);
    m_stack->setContentsMargins(32, 28, 32, 28);
    m_stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Keeps the layout from setting the window's size limits itself; render computes the height
    // for the fixed width and sets both.
    m_stack->setSizeConstraint(QLayout::SetNoConstraint);

    render(true);
}

SetupWindowController::~SetupWindowController()
{
    if (openController == this)
        openController = nullptr;
    // Set before the dialog goes, so that windowWillClose returns at once if it is still reached
    // and does not schedule a second deletion.
    m_closing = true;
    delete m_window.data();
}

SetupWindowController *SetupWindowController::current() { return openController; }

void SetupWindowController::setCurrent(SetupWindowController *controller) { openController = controller; }

// ---- Reading, presenting, polling

QString SetupWindowController::runnerDirectory() const { return QFileInfo(m_statusURL).absolutePath(); }

Snapshot SetupWindowController::read()
{
    return StatusReader::read(m_statusURL, m_clock(), nullptr, &m_cache);
}

QRect SetupWindowController::screenArea() const
{
    const QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void SetupWindowController::present()
{
    m_window->show();
    const QRect area = screenArea();
    if (area.isValid()) {
        const QSize frame = m_window->frameGeometry().size();
        m_window->move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
        m_centredAt = area.center();
    }
    m_window->raise();
    // Best effort: a desktop may keep the focus where the user is.
    m_window->activateWindow();
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(1000);
        QObject::connect(m_timer.data(), &QTimer::timeout, this, [this] { tick(); });
        m_timer->start();
    }
}

// A snapshot passed in takes the place of reading the file; the timer passes none.
void SetupWindowController::tick(std::optional<Snapshot> now)
{
    m_snapshot = now ? std::move(*now) : read();
    const bool accountDone = SetupFlow::accountDone(m_snapshot);
    bool changed = false;
    // The user has just finished signing in.
    if (m_step == SetupStep::account && accountDone && !m_wasAccountDone) {
        m_step = SetupStep::ai;
        changed = true;
    }
    // Updated after the test above, so the step moves on only at the tick where the account
    // becomes done. A signed-in user who goes back to the first step stays there.
    m_wasAccountDone = accountDone;
    if (!m_chosen) {
        m_wasConnected = false;
    } else {
        // Only a connection that appears while the second step is shown brings the window forward.
        // On other steps the state is just remembered, so one made during the third step causes no
        // jump after going back.
        const bool connected = SetupFlow::connected(*m_chosen, m_snapshot);
        if (m_step == SetupStep::ai && connected) {
            if (!m_wasConnected)
                changed = true;
            m_wasConnected = true;
        } else {
            m_wasConnected = connected;
        }
    }
    // Comes before present, so the window is centred with its new height.
    render(false);
    // Back over the browser or the AI app in which the user acted.
    if (changed && m_window->isVisible())
        present();
}

// Whatever a page shows that can change without a button press has to be part of this key, or tick
// leaves the old page standing. On the second step with Claude picked and its link opened, an idle
// runner and a done account, the key begins "2#claude#false#claude#false#false#true".
QString SetupWindowController::stateKey() const
{
    const SetupRunnerState state = m_setup.runner().state();
    QStringList opened(m_opened.begin(), m_opened.end());
    // Sorted so that the key depends on which families were opened, not on the order in which the
    // container gives them.
    opened.sort();
    QStringList connected;
    for (const QString &family : SetupFlow::assistants()) {
        if (SetupFlow::connected(family, m_snapshot))
            connected << family;
    }
    QStringList rows;
    // The detail is included because its text, such as a version, can change while the kind stays
    // the same.
    for (const SetupAppRow &row : SetupFlow::rows(m_snapshot))
        rows << QStringList{row.host, SetupAppRow::kindName(row.kind), row.detail}.join(u':');
    QStringList tools;
    if (const auto shared = ShareTools::state(runnerDirectory())) {
        for (const SharedTool &tool : shared->shown())
            tools << QStringList{tool.id, boolText(tool.on), tool.mode}.join(u':');
    }
    return QStringList{
        QString::number(static_cast<int>(m_step)),
        m_chosen.value_or(QStringLiteral("-")),
        boolText(m_firstTaskCopied),
        opened.join(u','),
        boolText(state.kind == SetupRunnerState::Kind::running),
        boolText(state.kind == SetupRunnerState::Kind::finished && state.code != 0),
        boolText(SetupFlow::accountDone(m_snapshot)),
        connected.join(u','),
        rows.join(u'|'),
        SetupFlow::projectsLine(m_snapshot.status).value_or(QString()),
        tools.join(u','),
        // The sign-in button is disabled while a check runs; without this it could stay so.
        boolText(m_setup.checkingUpdate),
    }.join(u'#');
}

void SetupWindowController::render(bool force)
{
    const QString key = stateKey();
    if (!force && key == m_renderedKey)
        return;
    m_renderedKey = key;
    clear();
    m_rowActions.clear();
    m_toolIDs.clear();
    add(progress());
    switch (m_step) {
    case SetupStep::account:
        renderAccount();
        break;
    case SetupStep::ai:
        renderAI();
        break;
    case SetupStep::mac:
        renderMac();
        break;
    }
    if (!m_window)
        return;
    m_stack->activate();
    const int fitting = m_stack->hasHeightForWidth() ? m_stack->totalHeightForWidth(windowWidth)
                                                     : m_stack->totalSizeHint().height();
    m_window->setFixedSize(windowWidth, std::max(fitting, 320));
    keepCentre();
}

void SetupWindowController::keepCentre()
{
    // Still where present() centred it (the frame a desktop adds only shifts it a little): it
    // grows about that centre. Where the user moved it, it keeps its top.
    constexpr int frameAllowance = 48;
    if (!m_centredAt || !m_window->isVisible())
        return;
    const QRect frame = m_window->frameGeometry();
    if ((frame.center() - *m_centredAt).manhattanLength() > frameAllowance)
        return;
    QPoint to = *m_centredAt - QPoint(frame.width() / 2, frame.height() / 2);
    const QRect area = screenArea();
    if (area.isValid())
        to.setY(std::max(area.top(), std::min(to.y(), area.bottom() + 1 - frame.height())));
    if (to != frame.topLeft())
        m_window->move(to);
}

// ---- Buttons

void SetupWindowController::signIn() { startAccount(); }

void SetupWindowController::nextFromAccount()
{
    m_step = SetupStep::ai;
    render(true);
}

void SetupWindowController::pick(QAbstractButton *sender)
{
    const int tag = tagOf(sender);
    if (tag >= 0 && tag < SetupFlow::assistants().size())
        choose(SetupFlow::assistants().at(tag));
}

void SetupWindowController::connectChosen()
{
    if (!m_chosen)
        return;
    const QPointer<SetupWindowController> self(this);
    const QString family = *m_chosen;
    m_opened.insert(family);
    if (const auto text = SetupFlow::clipboard(family))
        copyText(*text);
    if (family == u"grok") {
        // Only when some app handles the Grok Bot link; else its connectors page. The user asked
        // for it, so it goes on even if the window has closed meanwhile.
        const QPointer<ActionRunner> actions = m_actions;
        const QPointer<QDialog> window = m_window;
        openExternal(SetupFlow::grokBotApp(), true, [actions, window, family](bool opened) {
            const Alerts::Owner owner(window);
            if (!opened && actions)
                actions->perform(Action::reconnect(family));
        });
    } else {
        perform(Action::reconnect(family));
    }
    // A failed action's alert runs its own loop, in which the window may have closed.
    if (self)
        render(true);
}

void SetupWindowController::nextFromAI()
{
    m_step = SetupStep::mac;
    render(true);
}

void SetupWindowController::backToAccount()
{
    m_step = SetupStep::account;
    render(true);
}

void SetupWindowController::backToAI()
{
    m_step = SetupStep::ai;
    render(true);
}

void SetupWindowController::done()
{
    finish();
}

void SetupWindowController::firstTask() { tryFirstTask(); }

void SetupWindowController::showApplications()
{
    const QString folder = Paths::join(m_home, QStringLiteral("Applications"));
    // The folder is made only if it is missing and this is not a dry run, so that there is
    // something to open.
    if (!(m_actions && m_actions->dryRun) && !QFileInfo::exists(folder)) {
        constexpr QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        // The process's umask cuts down the mode given to mkdir: with 077, 0755 would end as 0700.
        // Setting the permissions afterwards restores the full mode, and only on a folder just
        // made here.
        if (QDir().mkdir(folder, mode))
            QFile::setPermissions(folder, mode);
    }
    openExternal(QUrl::fromLocalFile(folder), false);
}

void SetupWindowController::quitApp()
{
    if (terminate)
        terminate();
    else
        QCoreApplication::exit(0);
}

void SetupWindowController::toggleTool(QAbstractButton *sender)
{
    const int tag = tagOf(sender);
    if (tag < 0 || tag >= m_toolIDs.size())
        return;
    const bool on = sender->isChecked();
    // The box shows the tools file, not the click: it goes back to what the file says, and the
    // rebuild after the file changed shows the new state.
    if (const QVariant shown = sender->property("on"); shown.isValid()) {
        const QSignalBlocker blocker(sender);
        sender->setChecked(shown.toBool());
    }
    perform(Action::shareTool(m_toolIDs.at(tag), on));
}

void SetupWindowController::rowAction(QAbstractButton *sender)
{
    const int tag = tagOf(sender);
    if (tag >= 0 && tag < m_rowActions.size())
        perform(m_rowActions.at(tag));
}

// ---- The steps behind the buttons

void SetupWindowController::perform(const Action &action)
{
    // What the action asks or reports comes up over this window.
    const Alerts::Owner owner(m_window);
    if (m_actions)
        m_actions->perform(action);
}

void SetupWindowController::choose(const QString &family)
{
    if (!SetupFlow::assistants().contains(family))
        return;
    m_chosen = family;
    // Taken from the present snapshot, so picking a family that is already connected does not
    // count as a new connection at the next tick.
    m_wasConnected = SetupFlow::connected(family, m_snapshot);
    render(true);
}

void SetupWindowController::copyText(const QString &text)
{
    if (!m_actions)
        return;
    if (m_actions->dryRun) {
        if (m_actions->output)
            m_actions->output(QStringLiteral("DRY_RUN copy ") + text);
        return;
    }
    QGuiApplication::clipboard()->setText(text);
}

void SetupWindowController::openExternal(const QUrl &url, bool onlyIfHandled, std::function<void(bool)> done)
{
    // An empty callback becomes one that does nothing, so the paths below can call it without a
    // test.
    if (!done)
        done = [](bool) {};
    const QString text = QString::fromLatin1(url.toEncoded());
    if (m_actions && m_actions->dryRun) {
        if (m_actions->output)
            m_actions->output(QStringLiteral("DRY_RUN open ") + text);
        // Counts as opened, so a dry run of the Grok link does not go on to the reconnect action.
        done(true);
        return;
    }
    // The callback holds its own share, which keeps the workspace alive until the lookup answers
    // even if the window has gone.
    const std::shared_ptr<Workspace> workspace = m_workspace;
    if (!onlyIfHandled) {
        workspace->openURL(text, done);
        return;
    }
    workspace->applicationForURL(url, [workspace, text, done](std::optional<QString> entry) {
        if (!entry)
            done(false);
        else
            workspace->openURL(text, done);
    });
}

void SetupWindowController::tryFirstTask()
{
    const QString app = SetupFlow::firstTaskApp(SetupFlow::rows(m_snapshot));
    const QString sentence = TextFormat::format(SetupCopy::text(SetupCopy::Key::firstTaskSentence), {app});
    const std::optional<QUrl> link = SetupFlow::firstTaskURL(m_chosen, sentence);
    // No web chat fits when no family is picked or the picked one is, say, grok. The sentence is
    // then copied and the window stays open, while a link ends the setup.
    if (!link) {
        copyText(sentence);
        m_firstTaskCopied = true;
        render(true);
        return;
    }
    // Whether the chat opened is not checked: the window has done its part either way.
    openExternal(*link, false);
    finish();
}

void SetupWindowController::finish()
{
    // Written only here, so closing the window by other means leaves the key alone; a dry run does
    // not write it either.
    if (!m_setup.configuration().dryRun)
        m_defaults->setValue(SetupFlow::completedKey, true);
    // done() reports the end also for a window that is not shown, where close() would not.
    m_window->done(QDialog::Accepted);
}

void SetupWindowController::startAccount()
{
    const QPointer<SetupWindowController> self(this);
    if (!m_setup.payload()) {
        // The action runner's own path (confirm, then the verified installer in a terminal), not
        // this window again.
        const QPointer<ActionRunner> actions = m_actions;
        if (!actions)
            return;
        std::function<void()> hook = std::exchange(actions->setupAction, nullptr);
        {
            const Alerts::Owner owner(m_window);
            actions->perform(Action::setup());
        }
        if (actions)
            actions->setupAction = std::move(hook);
    } else {
        m_setup.setup();
    }
    // The confirmation runs its own loop, in which the window may have closed.
    if (self)
        render(true);
}

// Reached from the dialog's own finished signal, so the controller, whose destructor deletes that
// dialog, is deleted later and not on the spot. The flag makes a second call do nothing.
void SetupWindowController::windowWillClose()
{
    if (m_closing)
        return;
    m_closing = true;
    // The timer goes now, not with the deferred deletion, so no further tick is started for a
    // closed window.
    if (m_timer) {
        m_timer->stop();
        delete m_timer.data();
    }
    if (openController == this)
        openController = nullptr;
    // Closing is not finishing: nothing is written, and a setup run goes on.
    deleteLater();
}
