// The setup window offscreen: its one instance, the poll and the moves between steps, the rebuild
// rule, what the buttons do (against a fake desktop and a dry-run action runner), and each page.
#include "TestBundle.h"
#include "TestSupport.h"

#include "App/AppDelegate.h"
#include "Menu/MenuController.h"
#include "Platform/Alerts.h"
#include "Platform/Workspace.h"
#include "Runtime/ActionRunner.h"
#include "Runtime/Copy.h"
#include "Runtime/Endpoints.h"
#include "Runtime/ShareTools.h"
#include "Setup/SetupController.h"
#include "Setup/SetupCopy.h"
#include "Setup/SetupWindowController.h"
#include "Setup/SetupWindowViews.h"
#include "Support/Iso8601.h"
#include "Support/Language.h"

#include <QCheckBox>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <unistd.h>

namespace {

// The windows that Fixture opens take this as their current time. A status stamped with it counts
// as fresh, and one stamped 600 seconds earlier as stale.
const QDateTime fixedNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// A desktop that starts nothing: it records links and answers each question through the event
// loop, so callers get their answer after the call has returned.
class FakeWorkspace final : public Workspace {
public:
    // Links in the order they were asked for. Dry-run tests expect it to stay empty, because a dry
    // run prints a line instead.
    QStringList opened;
    // The desktop entry that handles a scheme.
    QHash<QString, QString> handlers;

    void openURL(const QString &link, std::function<void(bool)> done) override
    {
        opened << link;
        // Queued, and done is captured by value because the parameter is gone by the time the
        // event runs. Tests that need the effect have to let the event loop turn.
        QMetaObject::invokeMethod(qApp, [done] { done(true); }, Qt::QueuedConnection);
    }
    std::optional<QString> applicationForBundleIdentifier(const QString &) override { return std::nullopt; }
    void applicationForURL(const QUrl &url, std::function<void(std::optional<QString>)> done) override
    {
        // A scheme without an entry in handlers has no application. The connecting test registers
        // "grokbot" here to choose between the app link and the web page.
        const std::optional<QString> entry =
            handlers.contains(url.scheme()) ? std::optional<QString>(handlers.value(url.scheme())) : std::nullopt;
        QMetaObject::invokeMethod(qApp, [done, entry] { done(entry); }, Qt::QueuedConnection);
    }
    void openApplication(const QString &, std::function<void(std::optional<QString>)> done) override
    {
        QMetaObject::invokeMethod(qApp, [done] { done(std::nullopt); }, Qt::QueuedConnection);
    }
    bool launchApplication(const QString &) override { return true; }
};

// Answers every alert with 1 without showing it, and keeps what was asked and over which window it
// would have appeared.
class SilentAlerts final : public Alerts {
public:
    QList<Alert> shown;
    // The window each alert would sit over.
    QList<QWidget *> over;
    // What happens while the alert is up (it runs its own loop).
    std::function<void()> meanwhile;
    // The window is looked up before meanwhile runs, because that hook may close and delete it.
    int run(const Alert &alert) override
    {
        shown << alert;
        over << Alerts::windowFor(alert.parent);
        if (meanwhile)
            meanwhile();
        return 1;
    }
    InputAnswer runInput(const InputAlert &) override { return {}; }
};

// The constructor lets a test give just the leading values, as in Options{false}. The defaults
// describe a dry run without a payload, from a bundle path that asks for no move.
struct Options {
    Options(bool dryRun = true, bool payload = false, QString bundlePath = QStringLiteral("/opt/WendraloftMenu.app"),
            std::optional<SetupStep> step = std::nullopt)
        : dryRun(dryRun), payload(payload), bundlePath(std::move(bundlePath)), step(step)
    {
    }
    bool dryRun;
    bool payload;
    QString bundlePath;
    // Empty lets the window work out its opening step from the status; a value forces that step.
    std::optional<SetupStep> step;
};

// One window over its own runner directory, settings, home and desktop.
struct Fixture {
    // Declared first and so destroyed last, after the objects whose files lie in it.
    QTemporaryDir dir{TestSupport::scratchRoot() + QStringLiteral("/window-XXXXXX")};
    // Lines from the setup controller's runner and from the action runner land in this one list,
    // in the order they were printed.
    QStringList output;
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<SilentAlerts> alerts = std::make_shared<SilentAlerts>();
    std::shared_ptr<Defaults> defaults;
    std::unique_ptr<SetupController> setup;
    std::unique_ptr<ActionRunner> actions;
    // A QPointer, because a closed window deletes itself through the event loop. It turns null at
    // that moment, and several tests check for exactly that.
    QPointer<SetupWindowController> window;
    Options options;
    // The helper commands the setup controller ran, each waiting for its end.
    QList<HelperCommand> commands;
    // Runs parallel to commands: entry i ends command i. Until a test calls it, the setup counts
    // as still running.
    QList<HelperCommandRunner::Completion> completions;

    QString runner() const { return dir.path() + QStringLiteral("/runner"); }
    QString statusPath() const { return runner() + QStringLiteral("/status.json"); }
    QString home() const { return dir.path() + QStringLiteral("/home"); }

    // Lays out the directories and the status file, then the controller and the action runner, and
    // opens the window last because it holds references to both. The callbacks capture this, so a
    // Fixture has to stay where it was built.
    explicit Fixture(const QByteArray &status = {}, Options given = {}) : options(given)
    {
        QDir().mkpath(runner());
        QDir().mkpath(home());
        // An empty status writes no file at all, which the window treats as an account that is not
        // done.
        if (!status.isEmpty())
            TestSupport::writeFile(statusPath(), status);
        defaults = std::make_shared<SettingsDefaults>(dir.path() + QStringLiteral("/defaults.ini"));
        Configuration configuration;
        configuration.statusURL = statusPath();
        configuration.heartbeatURL = runner() + QStringLiteral("/menubar.json");
        configuration.dryRun = options.dryRun;
        configuration.helperRoot = dir.path() + QStringLiteral("/helper-home");
        configuration.launchAgentURL = dir.path() + QStringLiteral("/agent.service");
        std::optional<HelperPayload> payload;
        // With a payload, signing in goes through the setup controller; without one it goes
        // through the action runner's own setup.
        if (options.payload)
            payload = TestBundle::payload(TestBundle::make(dir.path() + QStringLiteral("/bundle")));
        // The lambda in place of the helper command runner only stores the command and its
        // completion, so no installer starts and the test decides when and how it ends.
        setup = std::make_unique<SetupController>(
            configuration, payload, defaults, [] { return false; }, [] { return false; },
            [this](const HelperCommand &command, double, HelperCommandRunner::Completion completion) {
                commands << command;
                completions << std::move(completion);
            },
            [] {});
        setup->runner().output = [this](const QString &line) { output << line; };
        ActionRunner::Services services;
        services.alerts = alerts;
        services.workspace = workspace;
        actions = std::make_unique<ActionRunner>(options.dryRun, [this](const QString &line) { output << line; },
                                                 services);
        open(options.step);
    }
    // Runs before the members are destroyed, so the window goes while the controller and the
    // action runner it refers to still exist. If the window is already gone, the pointer is null
    // and delete does nothing.
    ~Fixture() { delete window.data(); }

    // The old window is deleted before the new one is built, so there is one current window at a
    // time. setCurrent() registers the new one the way the application would find it.
    void open(std::optional<SetupStep> step)
    {
        delete window.data();
        SetupWindowController::Services services{workspace, home(), [] { return fixedNow; }};
        window = new SetupWindowController(*setup, *actions, statusPath(), defaults, step, options.bundlePath, services);
        SetupWindowController::setCurrent(window);
    }

    QDialog *dialog() const { return window->window(); }

    template <typename T = QWidget>
    QList<T *> all(const QString &name = {}) const
    {
        // An empty name matches children of every name. Tests index into the result, so they
        // depend on the order in which the page creates its tiles, rows and boxes.
        return dialog()->findChildren<T *>(name);
    }
    // Null when the page has no button of that name, so a caller that expects one has to know that
    // the page shows it.
    QPushButton *button(const QString &name) const
    {
        const auto buttons = all<QPushButton>(name);
        return buttons.isEmpty() ? nullptr : buttons.first();
    }
    // The primary button is the dialog's default button, the one Return presses. Null when the
    // page has none.
    QPushButton *primary() const
    {
        for (QPushButton *b : all<QPushButton>()) {
            if (b->isDefault())
                return b;
        }
        return nullptr;
    }
    // Collects every label below the dialog, hidden ones included; clipped() is the check that
    // looks at visibility.
    QStringList texts() const
    {
        QStringList result;
        for (QLabel *label : all<QLabel>())
            result << label->text();
        return result;
    }
    bool shows(const QString &text) const { return texts().contains(text); }
    QStringList buttonNames() const
    {
        QStringList names;
        for (QPushButton *b : all<QPushButton>())
            names << b->objectName();
        return names;
    }
    // A failed check returns from this helper alone: the test is marked as failed but goes on.
    // click() does nothing on a disabled button.
    void click(const QString &name) const
    {
        QPushButton *b = button(name);
        QVERIFY2(b, qPrintable(name));
        b->click();
    }
    // Moves the window away; the next presentation centres it again.
    void moveAway() const { dialog()->move(3, 3); }
    // Means something only after moveAway(): any position other than (3, 3) shows that the window
    // was presented again since then.
    bool presented() const { return dialog()->pos() != QPoint(3, 3); }
};

// A running, fresh status with the test's own process id, so the id names a live process. Entries
// in extra replace the base fields of the same name.
QString statusJson(const QJsonObject &extra = {}, const QDateTime &updated = fixedNow)
{
    QJsonObject status{{"schemaVersion", 1}, {"pid", qint64(::getpid())}, {"state", "running"},
                       {"updatedAt", Iso8601::formatUtc(updated)}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        status.insert(it.key(), it.value());
    return QString::fromUtf8(QJsonDocument(status).toJson(QJsonDocument::Compact));
}

QByteArray status(const QJsonObject &extra = {}) { return statusJson(extra).toUtf8(); }

// Every family given is marked as connected. A family that is left out counts as not connected.
QJsonArray connections(const QStringList &families)
{
    QJsonArray list;
    for (const QString &family : families)
        list.append(QJsonObject{{"family", family}, {"state", "connected"}});
    return list;
}

QJsonObject app(const char *host, const char *state, const QJsonObject &extra = {})
{
    QJsonObject record{{"host", host}, {"state", state}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        record.insert(it.key(), it.value());
    return record;
}

// Schema version 2 with the tools under "view". A file with version 1 and no view yields no tools
// section, as noToolsSection() checks.
QByteArray tools(const QJsonArray &list)
{
    return QJsonDocument(QJsonObject{{"schemaVersion", 2}, {"view", list}}).toJson(QJsonDocument::Compact);
}

// A tool that is not available is left off the page. Mode "direct" gets a checkbox and an entry in
// toolIDs(); mode "task" is shown as text without either.
QJsonObject tool(const char *id, bool on, const char *mode, bool available = true)
{
    return QJsonObject{{"id", id}, {"on", on}, {"available", available}, {"mode", mode}, {"to", QJsonArray{"codex"}}};
}

// processEvents() alone leaves deleteLater() requests pending here, so they are sent explicitly
// first. Tests call this before they check that a replaced view or a closed window is really gone.
void processDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A view's rectangle in the window's coordinates.
QRect inWindow(const QWidget *view)
{
    return QRect(view->mapTo(view->window(), QPoint(0, 0)), view->size());
}

// The texts that do not show whole: past the window's right margin, cut at the bottom, a word
// wider than its wrapping label, or one line wider than its label.
QStringList clipped(const QDialog *window)
{
    // Checks every label that would show, which also works before the window itself is on screen,
    // because visibility is asked relative to the window.
    QStringList cut;
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(window) || label->text().isEmpty())
            continue;
        const QFontMetrics metrics = label->fontMetrics();
        const int room = label->contentsRect().width();
        // The right margin is 32 pixels. In a window 520 wide, a label whose last pixel column is
        // 488 fits and one that reaches 489 is reported.
        bool fits = inWindow(label).right() < window->width() - 32 + 1;
        if (label->wordWrap()) {
            // A wrapping label needs the height its text takes at the present width. It also
            // breaks only between words, so each single word has to fit the width by itself.
            fits = fits && label->heightForWidth(label->width()) <= label->height();
            for (const QString &word : label->text().split(u' ', Qt::SkipEmptyParts))
                fits = fits && metrics.horizontalAdvance(word) <= room;
        } else {
            fits = fits && metrics.horizontalAdvance(label->text()) <= room;
        }
        if (!fits)
            cut << label->text();
    }
    return cut;
}

// One app for each way a row can look: ready, limited, signed out, outdated, not installed and
// model unavailable. Just one is plainly ready and one signed out, which oneLineAndOneRightEdge()
// relies on for its two trailing views.
QJsonArray everyKindOfApp()
{
    return QJsonArray{app("codex", "ready", {{"version", "0.41.0"}, {"account", QJsonObject{{"plan", "Pro"}, {"email", "mara.lindqvist@example.com"}}}}),
                      app("claude", "usage_limited"), app("cursor", "signed_out"),
                      app("t3code", "ready", {{"outdated", true}, {"version", "0.3.1"}, {"account", QJsonObject{{"plan", "Business"}}}}),
                      app("antigravity", "not_installed"), app("grok", "model_unavailable")};
}

} // namespace

// Lets the enum travel in a QVariant, which test columns and QFETCH need.
Q_DECLARE_METATYPE(SetupStep)
Q_DECLARE_METATYPE(SetupAppRow::Kind)

class TestSetupWindow : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after every test function and every data row. It undoes the endpoint and
    // language overrides, and a window still registered here means that a test did not close its
    // own.
    void cleanup()
    {
        Endpoints::resetForTesting();
        Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("en")});
        QVERIFY(!SetupWindowController::current());
    }

    // ---- Opening and the poll

    void oneWindowThroughTheMenu()
    {
        QTemporaryDir dir(TestSupport::scratchRoot() + QStringLiteral("/menu-XXXXXX"));
        // Points every path at the temporary directory, so the menu neither reads nor writes the
        // user's own setup.
        const Configuration::Environment env{
            {QStringLiteral("WENDRALOFT_DRY_RUN"), QStringLiteral("1")},
            {QStringLiteral("WENDRALOFT_STATUS_FILE"), dir.path() + QStringLiteral("/runner/status.json")},
            {QStringLiteral("WENDRALOFT_MENUBAR_FILE"), dir.path() + QStringLiteral("/runner/menubar.json")},
            {QStringLiteral("WENDRALOFT_HOME"), dir.path() + QStringLiteral("/helper-home")},
        };
        QDir().mkpath(dir.path() + QStringLiteral("/runner"));
        MenuController menu(Configuration::fromEnvironment(env, TestSupport::scratchRoot() + QStringLiteral("/home"), true),
                            [](const QString &) {});
        menu.actions().output = [](const QString &) {};

        menu.showSetupWindow(std::nullopt);
        SetupWindowController *first = SetupWindowController::current();
        QVERIFY(first);
        QCOMPARE(first->step(), SetupStep::account); // no status yet
        // Moves to the AI step by hand, so that the second opening has a step and a choice to keep
        // or lose.
        first->backToAI();
        auto *chatgpt = first->window()->findChildren<QRadioButton *>(QStringLiteral("pick")).at(1);
        chatgpt->click();
        QCOMPARE(first->chosen(), std::optional<QString>(QStringLiteral("chatgpt")));

        menu.showSetupWindow(std::nullopt);
        QCOMPARE(SetupWindowController::current(), first);
        QCOMPARE(first->step(), SetupStep::ai);
        QCOMPARE(first->chosen(), std::optional<QString>(QStringLiteral("chatgpt")));
        // Opening twice must not start a second poll timer.
        QCOMPARE(first->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
        int dialogs = 0;
        // Each visible dialog adds 1 to the count, so a second setup window would make it 2.
        for (QWidget *w : QApplication::topLevelWidgets())
            dialogs += qobject_cast<QDialog *>(w) && w->isVisible();
        QCOMPARE(dialogs, 1);

        // A named step shows at once, account done or not.
        menu.showSetupWindow(SetupStep::mac);
        QCOMPARE(SetupWindowController::current(), first);
        QCOMPARE(first->step(), SetupStep::mac);
        QVERIFY(first->window()->findChild<QPushButton *>(QStringLiteral("backToAI")));

        // "Quit" ends the application the way the menu's own Quit does.
        int terminations = 0;
        // quitApp() has to end up in the menu's terminate, which is replaced here so that the test
        // program keeps running.
        menu.terminate = [&] { ++terminations; };
        first->quitApp();
        QCOMPARE(terminations, 1);

        // Closing ends it; the next open is a fresh window that works its step out again.
        QPointer<SetupWindowController> gone(first);
        // Closing clears current() at once, but the object itself goes with a deferred delete.
        // That is why the deletes are processed before gone is checked.
        first->window()->close();
        QVERIFY(!SetupWindowController::current());
        processDeferredDeletes();
        QVERIFY(!gone);
        menu.showSetupWindow(std::nullopt);
        QVERIFY(SetupWindowController::current());
        QCOMPARE(SetupWindowController::current()->chosen(), std::nullopt);
        // Deleted by hand before the menu it was opened from goes out of scope, and so that
        // cleanup() finds no window.
        delete SetupWindowController::current();
        menu.stop();
    }

    // The dry-run launch argument opens the real page of the step it names, or the opening step.
    void showSetupArgument_data()
    {
        // Only 1, 2 and 3 name a step. A 4, a word or no value falls back to the opening step,
        // which is the AI step here because the status is signed in and no AI is connected.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<SetupStep>("step");
        QTest::addColumn<QString>("title");
        QTest::newRow("1") << QStringList{"--show-setup", "1"} << SetupStep::account << "Welcome to Wendraloft";
        QTest::newRow("2") << QStringList{"--show-setup", "2"} << SetupStep::ai << "Which AI do you ask in?";
        QTest::newRow("3") << QStringList{"--show-setup", "3"} << SetupStep::mac << "This Mac can do the work";
        QTest::newRow("4") << QStringList{"--show-setup", "4"} << SetupStep::ai << "Which AI do you ask in?";
        QTest::newRow("not a number") << QStringList{"--show-setup", "x"} << SetupStep::ai << "Which AI do you ask in?";
        QTest::newRow("no number") << QStringList{"--show-setup"} << SetupStep::ai << "Which AI do you ask in?";
    }

    // Goes through the application delegate as a real launch does. That window uses the real
    // clock, so the status is stamped with the present time and not with fixedNow.
    void showSetupArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(SetupStep, step);
        QFETCH(QString, title);
        QTemporaryDir dir(TestSupport::scratchRoot() + QStringLiteral("/launch-XXXXXX"));
        const QString runner = dir.path() + QStringLiteral("/runner");
        // Signed in and running now: the opening step is the AI step.
        TestSupport::writeFile(runner + QStringLiteral("/status.json"),
                               statusJson({}, QDateTime::currentDateTimeUtc()).toUtf8());
        const Configuration::Environment env{
            {QStringLiteral("WENDRALOFT_DRY_RUN"), QStringLiteral("1")},
            {QStringLiteral("WENDRALOFT_STATUS_FILE"), runner + QStringLiteral("/status.json")},
            {QStringLiteral("WENDRALOFT_MENUBAR_FILE"), runner + QStringLiteral("/menubar.json")},
            {QStringLiteral("WENDRALOFT_HOME"), dir.path() + QStringLiteral("/helper-home")},
        };
        AppDelegate delegate;
        // The first argument is the program name, as in a real argument list; the setup switch
        // follows it.
        delegate.applicationDidFinishLaunching(
            Configuration::fromEnvironment(env, TestSupport::scratchRoot() + QStringLiteral("/home"), true),
            QStringList{QStringLiteral("WendraloftMenu")} + arguments);
        SetupWindowController *window = SetupWindowController::current();
        QVERIFY(window);
        QCOMPARE(window->step(), step);
        QVERIFY(window->window()->isVisible());
        // The enum values are the step numbers shown: account 1, AI 2, Mac 3.
        QCOMPARE(window->window()->findChild<QLabel *>(QStringLiteral("stepLabel"))->text(),
                 QStringLiteral("Step %1 of 3").arg(int(step)));
        bool titled = false;
        for (QLabel *label : window->window()->findChildren<QLabel *>())
            titled = titled || label->text() == title;
        QVERIFY(titled);
        // The window goes first, then the delegate shuts down.
        delete window;
        delegate.applicationWillTerminate();
    }

    void openingStep_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<SetupStep>("step");
        QTest::newRow("no status") << QByteArray() << SetupStep::account;
        QTest::newRow("unreadable") << QByteArray("{") << SetupStep::account;
        QTest::newRow("account done") << status() << SetupStep::ai;
        // With the account done and one AI connected, the first two steps have nothing left to
        // ask, so the window opens on the third.
        QTest::newRow("account done, claude connected") << status({{"connections", connections({"claude"})}})
                                                        << SetupStep::mac;
        // The state still says "running", but the status is 600 seconds old. Its age decides, so
        // the account does not count as done.
        QTest::newRow("red and running") << statusJson({}, fixedNow.addSecs(-600)).toUtf8() << SetupStep::account;
    }

    void openingStep()
    {
        QFETCH(QByteArray, status);
        QFETCH(SetupStep, step);
        Fixture fixture(status);
        QCOMPARE(fixture.window->step(), step);
        QCOMPARE(fixture.dialog()->windowTitle(), QStringLiteral("Set up Wendraloft"));
        QCOMPARE(fixture.dialog()->width(), 520);
        QVERIFY(fixture.dialog()->height() >= 320);
        QVERIFY(!fixture.dialog()->isModal());
    }

    // Going on happens once, at the change from not signed in to signed in. The test calls tick()
    // itself instead of waiting for the timer, so each poll falls at a known point.
    void signingInMovesOnOnce()
    {
        Fixture fixture;
        // Presenting starts the poll, and presenting again must not add a second timer.
        fixture.window->present();
        QVERIFY(fixture.window->timer());
        fixture.window->present();
        QCOMPARE(fixture.window->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);

        // Red but "running" does not count.
        TestSupport::writeFile(fixture.statusPath(), statusJson({}, fixedNow.addSecs(-600)).toUtf8());
        fixture.moveAway();
        fixture.window->tick();
        QCOMPARE(fixture.window->step(), SetupStep::account);
        QVERIFY(!fixture.presented());

        // This status is fresh, so the next tick moves to the AI step and brings the window to the
        // front. The tick after that sees no change and leaves the window where it was moved.
        TestSupport::writeFile(fixture.statusPath(), status());
        fixture.window->tick();
        QCOMPARE(fixture.window->step(), SetupStep::ai);
        QVERIFY(fixture.presented());

        fixture.moveAway();
        fixture.window->tick();
        QVERIFY(!fixture.presented());

        // Sent back, it stays: the account was already done.
        fixture.window->backToAccount();
        fixture.window->tick();
        QCOMPARE(fixture.window->step(), SetupStep::account);
        // With the account done, the step offers a way on instead of the sign-in.
        QVERIFY(fixture.button(QStringLiteral("nextFromAccount")));
        QVERIFY(!fixture.presented());
    }

    // The window comes to the front when the chosen AI changes from not connected to connected,
    // and stays put on every other tick.
    void chosenAIConnectingPresentsOnce()
    {
        Fixture fixture(status());
        fixture.window->present();
        QCOMPARE(fixture.window->step(), SetupStep::ai);
        fixture.all<QRadioButton>(QStringLiteral("pick")).at(1)->click();
        fixture.moveAway();
        fixture.window->tick();
        QVERIFY(!fixture.presented());

        TestSupport::writeFile(fixture.statusPath(), status({{"connections", connections({"chatgpt"})}}));
        fixture.window->tick();
        QVERIFY(fixture.presented());
        QCOMPARE(fixture.window->step(), SetupStep::ai); // never on to the mac step by itself
        fixture.moveAway();
        fixture.window->tick();
        QVERIFY(!fixture.presented());

        // Choosing one that the window has seen connected brings nothing to the front.
        TestSupport::writeFile(fixture.statusPath(), status({{"connections", connections({"chatgpt", "claude"})}}));
        fixture.window->tick();
        QVERIFY(!fixture.presented());
        // Claude was already seen as connected on the previous tick, so choosing it now is no
        // change in its connection.
        fixture.all<QRadioButton>(QStringLiteral("pick")).at(0)->click();
        fixture.window->tick();
        QVERIFY(!fixture.presented());
    }

    // ---- The buttons

    void connecting_data()
    {
        // The lines column holds what a dry run prints, opened what the desktop was asked to open,
        // and clipboard what a real run copies.
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("dryRun");
        QTest::addColumn<bool>("grokApp");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<QString>("clipboard");

        const QString mcp = QString::fromLatin1(Endpoints::current().mcp().toEncoded());
        const QString sentence = SetupFlow::clipboard(QStringLiteral("grok")).value();
        const QString grokPage = Action::connectorURL(QStringLiteral("grok"))->toString(QUrl::FullyEncoded);
        // Builds the expected line from the action's own description, so the rows do not repeat
        // its wording.
        auto reconnect = [](const char *family) {
            return QStringLiteral("DRY_RUN ") + Action::reconnect(QString::fromLatin1(family)).description();
        };
        QTest::newRow("grok, dry run") << "grok" << true << false
                                       << QStringList{"DRY_RUN copy " + sentence, "DRY_RUN open grokbot://"}
                                       << QStringList() << QString();
        // Both real rows copy the sentence. With a handler for the scheme the app link is opened,
        // without one the web page.
        QTest::newRow("grok with its app") << "grok" << false << true << QStringList() << QStringList{"grokbot://"}
                                           << sentence;
        QTest::newRow("grok without its app") << "grok" << false << false << QStringList() << QStringList{grokPage}
                                              << sentence;
        QTest::newRow("claude") << "claude" << true << false << QStringList{reconnect("claude")} << QStringList()
                                << QString();
        // The server address is copied before the reconnect, since the user has to paste it there.
        QTest::newRow("chatgpt") << "chatgpt" << true << false
                                 << QStringList{"DRY_RUN copy " + mcp, reconnect("chatgpt")} << QStringList() << QString();
    }

    void connecting()
    {
        QFETCH(QString, family);
        QFETCH(bool, dryRun);
        QFETCH(bool, grokApp);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, opened);
        QFETCH(QString, clipboard);
        Fixture fixture(status(), Options{dryRun});
        if (grokApp)
            fixture.workspace->handlers.insert(QStringLiteral("grokbot"), QStringLiteral("grokbot.desktop"));
        // Cleared so that text left by an earlier row cannot satisfy the comparison below.
        QGuiApplication::clipboard()->clear();
        // The tiles stand in the order of assistants(), so the family's index finds its tile.
        fixture.all<QRadioButton>(QStringLiteral("pick")).at(SetupFlow::assistants().indexOf(family))->click();
        fixture.click(QStringLiteral("connectChosen"));
        QTRY_COMPARE(fixture.workspace->opened, opened);
        // Where no link is expected, the check above passes at once. The short wait gives a late
        // or second opening time to show up.
        QTest::qWait(20);
        QCOMPARE(fixture.workspace->opened, opened);
        QCOMPARE(fixture.output, lines);
        // A dry run leaves the clipboard alone and prints a copy line instead, which the output
        // check covers.
        if (!dryRun)
            QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        QCOMPARE(fixture.window->opened(), QSet<QString>{family});
        // The step now tells what to do there, and goes on with "Continue".
        QCOMPARE(fixture.primary()->objectName(), QStringLiteral("nextFromAI"));
        // A family with a guide shows that text; the others show the general sentence about what
        // was opened.
        QVERIFY(fixture.shows(SetupFlow::guide(family).value_or(SetupCopy::text(SetupCopy::Key::connectOpened))));
    }

    // An assistant that takes the task by link closes the window. Without a choice, or with one
    // that has no such link, the task is copied and the window stays. Completion is stored only
    // when the window closes outside a dry run.
    void firstTask_data()
    {
        QTest::addColumn<bool>("dryRun");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("flag");
        QTest::newRow("none chosen") << true << QString() << false << false;
        QTest::newRow("cursor") << true << "cursor" << false << false;
        QTest::newRow("claude") << false << "claude" << true << true;
        QTest::newRow("claude, dry run") << true << "claude" << true << false;
    }

    void firstTask()
    {
        QFETCH(bool, dryRun);
        QFETCH(QString, chosen);
        QFETCH(bool, closes);
        QFETCH(bool, flag);
        // One app is ready, because the Mac step offers the first task only when an app can take
        // it.
        const QByteArray withApps = status({{"apps", QJsonArray{app("claude", "ready")}}});
        Fixture fixture(withApps, Options{dryRun});
        fixture.window->present();
        if (!chosen.isEmpty())
            fixture.all<QRadioButton>(QStringLiteral("pick")).at(SetupFlow::assistants().indexOf(chosen))->click();
        fixture.window->nextFromAI();
        // Drops whatever the earlier steps printed, so the checks see the first task alone.
        fixture.output.clear();
        fixture.click(QStringLiteral("firstTask"));

        const QString sentence = QStringLiteral("Ask Claude Code on my Mac to create hello.md with three ideas for a weekend project.");
        QCOMPARE(fixture.defaults->boolValue(SetupFlow::completedKey), flag);
        if (!closes) {
            QVERIFY(fixture.window);
            QVERIFY(fixture.window->firstTaskCopied());
            QCOMPARE(fixture.output, QStringList{"DRY_RUN copy " + sentence});
            // Without a choice the hint names claude as the place to paste the task.
            const QString name = Copy::familyName(chosen.isEmpty() ? QStringLiteral("claude") : chosen);
            QVERIFY(fixture.shows("The first task is copied. Paste it into " + name + "."));
            QCOMPARE(fixture.primary()->objectName(), QStringLiteral("done"));
            QVERIFY(!fixture.button(QStringLiteral("firstTask")));
            return;
        }
        // The window is no longer current as soon as the click returns; the object itself goes
        // with the deferred deletes below. In a real run the link is opened through the event
        // loop, hence the retrying comparison.
        QVERIFY(!SetupWindowController::current());
        const QString link = QString::fromLatin1(SetupFlow::firstTaskURL(chosen, sentence)->toEncoded());
        if (dryRun)
            QCOMPARE(fixture.output, QStringList{"DRY_RUN open " + link});
        else
            QTRY_COMPARE(fixture.workspace->opened, QStringList{link});
        processDeferredDeletes();
        QVERIFY(!fixture.window);
    }

    // Only "Done" in a real run stores that the setup was completed. The close button leaves it
    // open, and a dry run stores nothing.
    void doneAndClose_data()
    {
        QTest::addColumn<bool>("dryRun");
        QTest::addColumn<bool>("viaDone");
        QTest::addColumn<bool>("flag");
        QTest::newRow("done") << false << true << true;
        QTest::newRow("done, dry run") << true << true << false;
        QTest::newRow("close button") << false << false << false;
    }

    void doneAndClose()
    {
        QFETCH(bool, dryRun);
        QFETCH(bool, viaDone);
        QFETCH(bool, flag);
        Fixture fixture(status(), Options{dryRun, false, QStringLiteral("/opt/W.app"), SetupStep::mac});
        fixture.window->present();
        // Watches the timer on its own. It has to be gone right after closing, before the window
        // object is deleted, so that no tick reaches a closing window.
        QPointer<const QTimer> timer = fixture.window->timer();
        QVERIFY(timer && timer->isActive());
        if (viaDone)
            fixture.click(QStringLiteral("done"));
        else
            fixture.dialog()->close();
        QCOMPARE(fixture.defaults->boolValue(SetupFlow::completedKey), flag);
        QVERIFY(!SetupWindowController::current());
        QVERIFY(!timer);
        processDeferredDeletes();
        QVERIFY(!fixture.window);
    }

    // The same setup action has two routes: performed from elsewhere it calls the hook, but from
    // this window's sign-in it must run the runner's own path, or the window would just open
    // itself again.
    void signInWithoutPayload()
    {
        Fixture fixture;
        int hookCalls = 0;
        fixture.actions->setupAction = [&] { ++hookCalls; };
        fixture.click(QStringLiteral("signIn"));
        // The runner's own setup path ran, not the hook that opens this window.
        QCOMPARE(hookCalls, 0);
        QCOMPARE(fixture.output, QStringList{"DRY_RUN " + Action::setup().description()});
        // Performed from outside once more, to show that the sign-in put the hook back.
        fixture.actions->perform(Action::setup());
        QCOMPARE(hookCalls, 1);

        // The confirmation's own loop may see the window closed and gone; the hook still comes back.
        Fixture confirming({}, Options{false});
        confirming.actions->setupAction = [&] { ++hookCalls; };
        // Stands in for an alert with its own event loop: the first timer closes and deletes the
        // window during the alert, and the second ends the loop 20 ms later.
        confirming.alerts->meanwhile = [&] {
            QEventLoop loop;
            QTimer::singleShot(0, &loop, [&] {
                confirming.dialog()->close();
                delete confirming.window.data();
            });
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        };
        confirming.click(QStringLiteral("signIn"));
        QCOMPARE(confirming.alerts->shown.size(), 1);
        QCOMPARE(confirming.alerts->shown.first().message, Copy::text(Copy::Key::installTitle));
        QVERIFY(!confirming.window);
        // The count goes from 1 to 2, so the sign-in itself did not call the hook, and the hook is
        // back although the window that set it aside is gone.
        confirming.actions->perform(Action::setup());
        QCOMPARE(hookCalls, 2);
    }

    // With a payload, signing in runs the installer; the window waits, then shows how it ended.
    void signInRunsTheInstaller()
    {
        // A real run with a payload. The installer is still the recording lambda of the fixture,
        // so it waits until the test completes it.
        Fixture fixture({}, Options{false, true});
        fixture.window->present();
        fixture.click(QStringLiteral("signIn"));
        QCOMPARE(fixture.commands.size(), 1);
        // Compares what follows the first argument: the install command and the switch for the
        // in-app helper.
        QCOMPARE(fixture.commands.first().arguments.mid(1), (QStringList{"install", "--in-app"}));
        QCoreApplication::processEvents();
        QVERIFY(fixture.shows(QStringLiteral("Finish in your browser")));
        // While the installer runs there is nothing to press, so a second sign-in cannot start
        // from here.
        QCOMPARE(fixture.all<QPushButton>().size(), 0);
        QVERIFY(fixture.all<SetupViews::Spinner>().first()->isAnimating());

        // Ends the run with exit code 1 and no last line. The window notices at its next tick and
        // shows the general failure text.
        fixture.completions.first()(HelperCommandResult{1, QString()});
        fixture.window->tick();
        QVERIFY(fixture.shows(QStringLiteral("Setup was not completed: Setup could not be completed. Please try again.")));
        QCOMPARE(fixture.primary()->text(), QStringLiteral("Try again"));
        // "Try again" is the same sign-in button, so it starts a second command.
        fixture.click(QStringLiteral("signIn"));
        QCOMPARE(fixture.commands.size(), 2);

        // In dry run the controller only prints its line, and the window stays on the sign-in.
        Fixture dry({}, Options{true, true});
        bool hookCalled = false;
        dry.actions->setupAction = [&] { hookCalled = true; };
        dry.click(QStringLiteral("signIn"));
        QVERIFY(!hookCalled);
        // With a payload the line comes from the setup controller, and no command reaches the
        // runner.
        QCOMPARE(dry.output, QStringList{"DRY_RUN setup"});
        QVERIFY(dry.commands.isEmpty());
        QCOMPARE(dry.buttonNames(), QStringList{"signIn"});
    }

    void otherButtons()
    {
        Fixture fixture({}, Options{false});
        int stops = 0;
        fixture.window->terminate = [&] { ++stops; };
        fixture.window->quitApp();
        QCOMPARE(stops, 1);

        const QString folder = fixture.home() + QStringLiteral("/Applications");
        fixture.window->showApplications();
        QCOMPARE(QFileInfo(folder).isDir(), true);
        // Qt gives permissions as hexadecimal digits for owner, user, group and others. The mask
        // drops the user digit, and 0x7055 is then rwxr-xr-x.
        QCOMPARE(int(QFileInfo(folder).permissions() & 0x7077), 0x7055);
        QTRY_COMPARE(fixture.workspace->opened, QStringList{QString::fromLatin1(QUrl::fromLocalFile(folder).toEncoded())});

        Fixture dry;
        // The dry run prints the link for the folder but does not create it.
        dry.window->showApplications();
        QCOMPARE(dry.output, QStringList{"DRY_RUN open file://" + dry.home() + "/Applications"});
        QVERIFY(!QFileInfo::exists(dry.home() + QStringLiteral("/Applications")));
    }

    // A click can arrive from a view of an earlier build, whose tag no longer fits the lists. Such
    // a tag has to be ignored instead of being used as an index.
    void staleTags()
    {
        Fixture fixture(status({{"apps", QJsonArray{app("cursor", "signed_out")}}}), Options{true, false, "/opt/W.app", SetupStep::mac});
        TestSupport::writeFile(fixture.runner() + QStringLiteral("/share-tools.json"), tools({tool("skills", true, "direct")}));
        fixture.window->render(true);
        // With one row action and one tool, 0 is the only valid tag, so 1, 7 and -1 all lie
        // outside.
        QCOMPARE(fixture.window->rowActions().size(), 1);
        QCOMPARE(fixture.window->toolIDs().size(), 1);
        QPushButton stale;
        for (int tag : {1, 7, -1}) {
            stale.setProperty("tag", tag);
            fixture.window->rowAction(&stale);
            fixture.window->toggleTool(&stale);
        }
        // There are five tiles, 0 to 4, so 5 is the first tag past the end.
        for (int tag : {5, -1}) {
            stale.setProperty("tag", tag);
            fixture.window->pick(&stale);
        }
        // A null sender is also ignored.
        fixture.window->rowAction(nullptr);
        QCOMPARE(fixture.output, QStringList());
        QCOMPARE(fixture.window->chosen(), std::nullopt);
    }

    // ---- The rebuild rule

    void stateKeyAndRebuilds()
    {
        // The key sums up what the page shows. A tick rebuilds the views when the key differs from
        // the last one and keeps them when it is equal.
        const QByteArray full = status({{"connections", connections({"claude", "grok"})},
                                        {"apps", QJsonArray{app("codex", "ready", {{"version", "1.2"}}), app("cursor", "signed_out")}},
                                        {"projects", QJsonArray{"web", "docs"}}});
        Fixture fixture(full, Options{true, false, "/opt/W.app", SetupStep::ai});
        TestSupport::writeFile(fixture.runner() + QStringLiteral("/share-tools.json"),
                               tools({tool("computer_use", false, "task"), tool("skills", true, "direct"),
                                      tool("computer_history", true, "direct", false)}));
        // Chooses and connects chatgpt, then switches to claude. The key below can then tell the
        // present choice from the family that was opened before.
        fixture.all<QRadioButton>(QStringLiteral("pick")).at(1)->click();
        fixture.click(QStringLiteral("connectChosen"));
        fixture.all<QRadioButton>(QStringLiteral("pick")).at(0)->click();
        fixture.click(QStringLiteral("nextFromAI"));
        // Begins with step 3, the choice claude and, after a flag, the opened chatgpt. Further on
        // come the connected families, the app rows, the projects line and the tools. The
        // unavailable computer_history does not appear, so a change to it alone would not rebuild
        // the page.
        QCOMPARE(fixture.window->stateKey(),
                 QStringLiteral("3#claude#false#chatgpt#false#false#true#claude,grok#"
                                "codex:ready:v1.2|cursor:signedOut:Optional. Needed only when a task goes to Cursor.#"
                                "Found your projects: web, docs. Every AI working there sees what the others did lately.#"
                                "computer_use:false:task,skills:true:direct#false"));

        // An idle tick keeps every view.
        const QPointer<QLabel> someLabel = fixture.all<QLabel>().first();
        fixture.window->tick();
        processDeferredDeletes();
        QVERIFY(someLabel);
        QCOMPARE(someLabel->parentWidget() != nullptr, true);

        // A tool switched elsewhere rebuilds.
        TestSupport::writeFile(fixture.runner() + QStringLiteral("/share-tools.json"),
                               tools({tool("computer_use", false, "task"), tool("skills", false, "direct")}));
        // Only skills going from on to off changes the key here; computer_history was not shown
        // before either.
        fixture.window->tick();
        processDeferredDeletes();
        QVERIFY(!someLabel);

        // So does the end of a silent check: the sign-in button comes back.
        Fixture account;
        // The check runs without any visible sign but disables the sign-in, so its start and its
        // end both have to reach the page through a tick.
        account.setup->checkingUpdate = true;
        account.window->tick();
        QVERIFY(!account.button(QStringLiteral("signIn"))->isEnabled());
        account.setup->checkingUpdate = false;
        account.window->tick();
        QVERIFY(account.button(QStringLiteral("signIn"))->isEnabled());
    }

    // ---- The pages

    void symbols_data()
    {
        using Kind = SetupAppRow::Kind;
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("symbol");
        // The tint is carried as a number, because only the two types declared above the class are
        // set up as test columns.
        QTest::addColumn<int>("tint");
        const int green = int(SetupViews::Tint::green), orange = int(SetupViews::Tint::orange),
                  tertiary = int(SetupViews::Tint::tertiary);
        QTest::newRow("ready") << Kind::ready << "checkmark.circle.fill" << green;
        QTest::newRow("needsUpdate") << Kind::needsUpdate << "exclamationmark.circle.fill" << orange;
        QTest::newRow("signedOut") << Kind::signedOut << "exclamationmark.circle.fill" << orange;
        QTest::newRow("limited") << Kind::limited << "clock.fill" << orange;
        QTest::newRow("notInstalled") << Kind::notInstalled << "minus.circle" << tertiary;
        QTest::newRow("unknown") << Kind::unknown << "minus.circle" << tertiary;
    }

    void symbols()
    {
        QFETCH(SetupAppRow::Kind, kind);
        QFETCH(QString, symbol);
        QFETCH(int, tint);
        QCOMPARE(SetupViews::forKind(kind), (SetupViews::SymbolTint{symbol, SetupViews::Tint(tint)}));
        // A failed status has a triangle of its own, distinct from the round mark of an app row
        // that needs attention.
        QCOMPARE(SetupViews::forStatus(false).symbol, QStringLiteral("exclamationmark.triangle.fill"));
    }

    // The move page needs four things together: a payload, a real run, a bundle in Downloads and
    // an account that is not done. Each of the other fixtures changes one of them and gets a
    // normal page.
    void moveScreen()
    {
        const QString downloads = QStringLiteral("/home/u/Downloads/WendraloftMenu.app");
        Fixture move({}, Options{false, true, downloads});
        QVERIFY(move.window->needsMove());
        QVERIFY(move.shows(QStringLiteral("Move Wendraloft to Applications first")));
        QCOMPARE(move.buttonNames(), (QStringList{"quitApp", "showApplications"}));
        QCOMPARE(move.primary()->objectName(), QStringLiteral("showApplications"));

        // Here the account is done, so the welcome page offers the way on although the bundle is
        // still in Downloads.
        Fixture done(status(), Options{false, true, downloads, SetupStep::account});
        QVERIFY(done.shows(QStringLiteral("Welcome to Wendraloft")));
        QCOMPARE(done.buttonNames(), QStringList{"nextFromAccount"});

        Fixture dry({}, Options{true, true, downloads});
        Fixture noPayload({}, Options{false, false, downloads});
        Fixture installed({}, Options{false, true, QStringLiteral("/opt/WendraloftMenu.app")});
        // In turn a dry run, no payload, and a bundle outside Downloads: all three show the plain
        // sign-in.
        for (Fixture *other : {&dry, &noPayload, &installed}) {
            QVERIFY(!other->window->needsMove());
            QCOMPARE(other->buttonNames(), QStringList{"signIn"});
        }
    }

    void failureLine_data()
    {
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << QString()
                               << "Setup was not completed: Setup could not be completed. Please try again.";
        // The last line comes from a child process, so tags and placeholders in it must be shown
        // as they are and not interpreted.
        QTest::newRow("markup stays literal") << "<b>x</b> %@" << "Setup was not completed: <b>x</b> %@";
    }

    void failureLine()
    {
        QFETCH(QString, lastLine);
        QFETCH(QString, shown);
        Fixture fixture;
        // Sets the end state directly, without a command; the tick then brings it to the page.
        fixture.setup->runner().setState(SetupRunnerState::finished(1, lastLine));
        fixture.window->tick();
        QVERIFY2(fixture.shows(shown), qPrintable(fixture.texts().join(u'\n')));
        // By default a label guesses the format and would render <b> as bold, so each one has to
        // be set to plain text.
        for (QLabel *label : fixture.all<QLabel>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(fixture.primary()->text(), QStringLiteral("Try again"));
        QCOMPARE(fixture.primary()->objectName(), QStringLiteral("signIn"));
        QCOMPARE(fixture.all<QLabel>(QStringLiteral("stepLabel")).first()->text(), QStringLiteral("Step 1 of 3"));
    }

    // Walks the AI step through its states: nothing chosen, a connected AI chosen, and one chosen
    // that still has to be connected. The primary button changes with each.
    void aiStep()
    {
        Fixture fixture(status({{"connections", connections({"chatgpt"})}}), Options{true, false, "/opt/W.app", SetupStep::ai});
        // No choice: nothing to connect yet, but skip and back work.
        QCOMPARE(fixture.primary()->text(), QStringLiteral("Connect …"));
        // The connect button is already the primary one but disabled, as there is no family to
        // connect yet.
        QVERIFY(!fixture.primary()->isEnabled());
        QCOMPARE(fixture.buttonNames(), (QStringList{"backToAccount", "nextFromAI", "connectChosen"}));
        QVERIFY(fixture.button(QStringLiteral("nextFromAI"))->isEnabled());
        QVERIFY(fixture.shows(QStringLiteral("✓ Plus, Pro or Business")));
        QVERIFY(fixture.shows(QStringLiteral("Claude app or claude.ai")));
        const auto bars = fixture.all<SetupViews::StepBar>();
        QCOMPARE(bars.size(), 3);
        QCOMPARE((QList<bool>{bars[0]->filled(), bars[1]->filled(), bars[2]->filled()}), (QList<bool>{true, true, false}));
        // Bars up to the present step take the accent colour; the rest follow the palette and so
        // the theme.
        QCOMPARE(bars[1]->color(), QColor(201, 52, 0));
        QCOMPARE(bars[2]->color(), bars[2]->palette().color(QPalette::Mid));
        QVERIFY(fixture.shows(QStringLiteral("Step 2 of 3")));

        // A real click on a tile rebuilds the step under the click; the new tile is on.
        fixture.window->present();
        QRadioButton *chatgpt = fixture.all<QRadioButton>(QStringLiteral("pick")).at(1);
        // Sent as a mouse event near the tile's left edge, over the radio mark. The handler
        // replaces the very tile that is still handling the click, so the old one may be deleted
        // only afterwards.
        QTest::mouseClick(chatgpt, Qt::LeftButton, {}, QPoint(6, chatgpt->height() / 2));
        processDeferredDeletes();
        const auto tiles = fixture.all<QRadioButton>(QStringLiteral("pick"));
        QCOMPARE(tiles.size(), 5);
        QVERIFY(tiles.at(1)->isChecked());
        QCOMPARE(tiles.at(1)->accessibleDescription(), QStringLiteral("✓ Plus, Pro or Business"));
        QVERIFY(fixture.shows(QStringLiteral("ChatGPT is connected.")));
        QCOMPARE(fixture.primary()->objectName(), QStringLiteral("nextFromAI"));

        // Claude, pressed and not yet connected: allow it there, then continue.
        fixture.all<QRadioButton>(QStringLiteral("pick")).at(0)->click();
        QCOMPARE(fixture.primary()->text(), QStringLiteral("Connect Claude"));
        fixture.click(QStringLiteral("connectChosen"));
        QVERIFY(fixture.shows(QStringLiteral("Allow Wendraloft there, then continue here.")));
        QCOMPARE(fixture.primary()->text(), QStringLiteral("Continue"));
    }

    void macStep_data()
    {
        QTest::addColumn<QJsonArray>("apps");
        QTest::addColumn<bool>("noAppReady");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("no apps") << QJsonArray() << false << QStringList{"backToAI", "done"};
        // The second app is signed in but outdated, which does not count as ready, so the note
        // appears and no first task is offered.
        QTest::newRow("none ready") << QJsonArray{app("t3code", "signed_out"), app("antigravity", "ready", {{"outdated", true}})}
                                    << true << QStringList{"backToAI", "done"};
        // A limited app still counts as one that can do work later: no note, and the first task is
        // offered.
        QTest::newRow("one limited") << QJsonArray{app("codex", "usage_limited")} << false
                                     << QStringList{"backToAI", "done", "firstTask"};
    }

    void macStep()
    {
        QFETCH(QJsonArray, apps);
        QFETCH(bool, noAppReady);
        QFETCH(QStringList, buttons);
        Fixture fixture(status({{"apps", apps}}), Options{true, false, "/opt/W.app", SetupStep::mac});
        QCOMPARE(fixture.shows(SetupCopy::text(SetupCopy::Key::noApps)), apps.isEmpty());
        QCOMPARE(fixture.shows(SetupCopy::text(SetupCopy::Key::noAppReady)), noAppReady);
        QCOMPARE(fixture.buttonNames(), buttons);
        // The rows list the buttons in page order, with the primary one last.
        QCOMPARE(fixture.primary()->objectName(), buttons.last());
        QVERIFY(fixture.shows(QStringLiteral("Wendraloft starts with your Mac. Quit or remove it any time.")));
    }

    void appRowsAndTools()
    {
        // Two apps that can be helped, one by signing in and one by an update, between two that
        // need nothing. The last has markup as its name, which must show literally.
        const QJsonArray apps{app("codex", "ready", {{"version", "2.0"}}), app("cursor", "signed_out"),
                              app("claude", "ready", {{"outdated", true}, {"update", "command"}}),
                              app("t3code", "ready", {{"name", "<b>x</b>"}})};
        Fixture fixture(status({{"apps", apps}}), Options{true, false, "/opt/W.app", SetupStep::mac});
        TestSupport::writeFile(fixture.runner() + QStringLiteral("/share-tools.json"),
                               tools({tool("computer_use", true, "task"), tool("computer_history", false, "direct"),
                                      tool("skills", true, "direct")}));
        // The tools file was written after the window was built, so the page is rebuilt by force
        // instead of waiting for a tick.
        fixture.window->render(true);

        // Holds the actions of the rows that have a button, in the order of those buttons. The
        // button's tag is its index here: 0 signs in to cursor, 1 updates claude.
        QCOMPARE(fixture.window->rowActions(),
                 (QList<Action>{Action::signIn(QStringLiteral("cursor")), Action::updateApp(QStringLiteral("claude"))}));
        const auto rowButtons = fixture.all<QPushButton>(QStringLiteral("rowAction"));
        QCOMPARE(rowButtons.size(), 2);
        QCOMPARE(rowButtons[0]->property("tag").toInt(), 0);
        QCOMPARE(rowButtons[0]->text(), QStringLiteral("Sign in"));
        QCOMPARE(rowButtons[1]->property("tag").toInt(), 1);
        QCOMPARE(rowButtons[1]->text(), QStringLiteral("Update now"));
        QStringList names;
        for (QWidget *row : fixture.all(QStringLiteral("appRow")))
            names << row->accessibleName();
        QCOMPARE(names.first(), QStringLiteral("Codex, v2.0, ✓ Ready"));
        QCOMPARE(names.last(), QStringLiteral("<b>x</b>, Signed in, ✓ Ready"));
        QVERIFY(fixture.shows(QStringLiteral("<b>x</b>")));

        // The task-mode tool has no checkbox and takes no tag.
        QCOMPARE(fixture.window->toolIDs(), (QStringList{"computer_history", "skills"}));
        const auto boxes = fixture.all<QCheckBox>(QStringLiteral("toggleTool"));
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1]->text(), QStringLiteral("Skills of every app"));
        QVERIFY(boxes[1]->isChecked());
        QVERIFY(fixture.shows(QStringLiteral("Codex Computer Use")));

        fixture.output.clear();
        rowButtons[1]->click();
        // The box was checked, so the click asks to turn the tool off.
        boxes[1]->click();
        QCOMPARE(fixture.output,
                 (QStringList{"DRY_RUN " + Action::updateApp(QStringLiteral("claude")).description(),
                              "DRY_RUN " + Action::shareTool(QStringLiteral("skills"), false).description()}));
    }

    // ---- How it looks

    // Every text shows whole at the window's width, in both languages: a title too long for one
    // line wraps to a second.
    void textsShowWhole_data()
    {
        // Two languages times nine pages give 18 rows.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("page");
        for (const char *language : {"en", "de"}) {
            for (const char *page : {"welcome", "failure", "waiting", "move", "signed in", "ai", "guide", "connected", "mac"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(language), QLatin1String(page))))
                    << QString::fromLatin1(language) << QString::fromLatin1(page);
        }
    }

    // Brings the window to the named page by the shortest way, partly by setting states directly,
    // and then asks clipped() for texts that do not show whole.
    void textsShowWhole()
    {
        QFETCH(QString, language);
        QFETCH(QString, page);
        // Set before the fixture is built, so the first build already uses the language; cleanup()
        // sets it back to English.
        Language::setPreferredLanguagesOverride(QStringList{language});
        const QByteArray connectedAll = status({{"connections", connections({"chatgpt"})}, {"apps", everyKindOfApp()},
                                               {"projects", QJsonArray{"web", "docs", "invoices"}}});
        std::optional<SetupStep> step;
        if (page == u"signed in")
            step = SetupStep::account;
        else if (page == u"mac")
            step = SetupStep::mac;
        else if (page == u"ai" || page == u"guide" || page == u"connected")
            step = SetupStep::ai;
        // These four pages belong to an account that is not done, so they start without a status.
        // For them the step stays empty and the window finds it by itself.
        const bool account = page == u"welcome" || page == u"failure" || page == u"waiting" || page == u"move";
        // The move page appears only in a real run with a payload from Downloads; the other pages
        // use the dry run.
        Options options{page != u"move", page == u"move",
                        page == u"move" ? QStringLiteral("/home/u/Downloads/WendraloftMenu.app") : QStringLiteral("/opt/W.app"), step};
        Fixture fixture(account ? QByteArray() : connectedAll, options);
        TestSupport::writeFile(fixture.runner() + QStringLiteral("/share-tools.json"),
                               tools({tool("computer_use", true, "task"), tool("computer_history", false, "direct"),
                                      tool("skills", true, "direct")}));
        if (page == u"failure")
            fixture.setup->runner().setState(SetupRunnerState::finished(1, QStringLiteral("Wendraloft's bundled files do not match their checksum")));
        if (page == u"waiting")
            fixture.setup->runner().setState(SetupRunnerState::running());
        if (page == u"guide" || page == u"connected") {
            // google is chosen for its guide text and chatgpt because the status lists it as
            // connected.
            const QString family = page == u"guide" ? QStringLiteral("google") : QStringLiteral("chatgpt");
            fixture.window->present();
            fixture.all<QRadioButton>(QStringLiteral("pick")).at(SetupFlow::assistants().indexOf(family))->click();
            if (page == u"guide")
                fixture.click(QStringLiteral("connectChosen"));
        }
        // Without a chosen AI the task is copied and the window stays, which adds the line about
        // pasting to the longest page.
        if (page == u"mac")
            fixture.click(QStringLiteral("firstTask"));
        fixture.window->render(true);
        fixture.window->present();
        processDeferredDeletes();
        QCOMPARE(clipped(fixture.dialog()), QStringList());
        QCOMPARE(fixture.dialog()->width(), 520);
        // A short tool title that cannot be switched keeps to one line beside its detail.
        for (QLabel *label : fixture.all<QLabel>()) {
            // One line of text is less than two line spacings high, so a greater height would mean
            // that the title had wrapped.
            if (label->text() == ShareTools::displayName(QStringLiteral("computer_use")))
                QVERIFY(label->height() < 2 * label->fontMetrics().lineSpacing());
        }
    }

    // The buttons of a row sit on one centre line, the primary the larger; the trailing column of
    // the app rows ends where the button row ends.
    void oneLineAndOneRightEdge()
    {
        Fixture fixture(status({{"apps", everyKindOfApp()}}), Options{true, false, "/opt/W.app", SetupStep::mac});
        fixture.window->present();
        QPushButton *primary = fixture.primary();
        QCOMPARE(primary->objectName(), QStringLiteral("firstTask"));
        const QRect main = inWindow(primary);
        for (const char *name : {"backToAI", "done"}) {
            const QRect other = inWindow(fixture.button(QString::fromLatin1(name)));
            // One pixel of tolerance, because the centre of an even height is rounded.
            QVERIFY2(std::abs(other.center().y() - main.center().y()) <= 1, name);
            QVERIFY(other.height() < main.height());
        }
        // Rows end either in the ready mark or in a button; both kinds have to line up with the
        // primary button at the right.
        QList<QWidget *> trailing{fixture.all<QLabel>(QStringLiteral("readyLabel")).first()};
        for (QPushButton *rowButton : fixture.all<QPushButton>(QStringLiteral("rowAction")))
            trailing << rowButton;
        // Guards the loop below: with fewer views found, the alignment check would pass without
        // testing both kinds.
        QCOMPARE(trailing.size(), 2); // "✓ Ready", "Sign in"
        for (QWidget *view : trailing)
            QCOMPARE(inWindow(view).right(), main.right());
    }

    // Once centred, the window grows about its centre; moved by the user, it keeps its top.
    void growsAboutItsCentre()
    {
        // Connecting adds the guide's lines below the tiles.
        auto grow = [](Fixture &fixture) {
            // Choosing the last tile and connecting makes the page taller while the window is
            // open, without presenting it again.
            fixture.all<QRadioButton>(QStringLiteral("pick")).at(4)->click();
            fixture.click(QStringLiteral("connectChosen"));
        };
        Fixture centred(status(), Options{true, false, "/opt/W.app", SetupStep::ai});
        centred.window->present();
        // The frame with its title bar is compared, since that is what the user sees as centred.
        const QRect before = centred.dialog()->frameGeometry();
        grow(centred);
        const QRect after = centred.dialog()->frameGeometry();
        QVERIFY(after.height() > before.height());
        QVERIFY2((after.center() - before.center()).manhattanLength() <= 1,
                 qPrintable(QStringLiteral("%1 → %2").arg(before.center().y()).arg(after.center().y())));

        Fixture moved(status(), Options{true, false, "/opt/W.app", SetupStep::ai});
        moved.window->present();
        moved.moveAway();
        grow(moved);
        // Growing after a move leaves the top left corner alone, so the window does not jump away
        // from where it was put.
        QCOMPARE(moved.dialog()->pos(), QPoint(3, 3));
        // Brought to the front again, it is centred again.
        moved.window->present();
        QVERIFY(moved.presented());
    }

    // Footnotes keep their faint role but stay at least 3:1 against the window, light or dark.
    void faintTextIsLegible_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("text");
        QTest::newRow("light") << QColor(239, 239, 239) << QColor(0, 0, 0);
        QTest::newRow("dark") << QColor(30, 30, 30) << QColor(224, 224, 224);
        QTest::newRow("low contrast theme") << QColor(200, 200, 200) << QColor(40, 40, 40);
    }

    void faintTextIsLegible()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, text);
        QCOMPARE(qRound(SetupViews::contrast(Qt::black, Qt::white)), 21);
        // Shows why plain transparency is not enough: 30 % black over 239 gives 239 × 0.7 ≈ 167,
        // and that stays below 3:1.
        QVERIFY(SetupViews::contrast(QColor(167, 167, 167), QColor(239, 239, 239)) < 3.0); // 30 % black
        const QPalette original = QApplication::palette();
        QPalette palette = original;
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::WindowText, text);
        // Set before the fixture is built, because the footnote's colour is worked out from the
        // palette when the page is made.
        QApplication::setPalette(palette);
        Fixture fixture;
        const QList<QLabel *> notes = fixture.all<QLabel>();
        QLabel *footnote = *std::find_if(notes.begin(), notes.end(), [](QLabel *label) {
            return label->text() == SetupCopy::text(SetupCopy::Key::signInNote);
        });
        // Read before the palette is put back, since the label would then follow the original
        // colours. The palette is put back before the checks, because a failing one returns at
        // once.
        const QColor shown = footnote->palette().color(QPalette::WindowText);
        QApplication::setPalette(original);
        QVERIFY2(SetupViews::contrast(shown, window) >= 3.0, qPrintable(shown.name()));
        // Still fainter than the text itself.
        QVERIFY(SetupViews::contrast(shown, window) < SetupViews::contrast(text, window));
    }

    // A shared tool's checkbox shows the tools file: after a click it goes back until the file
    // changes.
    void toolBoxShowsTheFile()
    {
        // The file is the single source for the box. A click only sends the request, so the box
        // must not claim a change that has not reached the file.
        Fixture fixture(status(), Options{true, false, "/opt/W.app", SetupStep::mac});
        const QString file = fixture.runner() + QStringLiteral("/share-tools.json");
        TestSupport::writeFile(file, tools({tool("skills", false, "direct")}));
        fixture.window->render(true);
        fixture.window->present();
        QCheckBox *box = fixture.all<QCheckBox>(QStringLiteral("toggleTool")).first();
        fixture.output.clear();
        box->click();
        // The click had switched the box on and its handler set it back. The line below still asks
        // for the new value, true.
        QVERIFY(!box->isChecked());
        QCOMPARE(fixture.output, QStringList{"DRY_RUN " + Action::shareTool(QStringLiteral("skills"), true).description()});
        fixture.window->tick();
        QVERIFY(!fixture.all<QCheckBox>(QStringLiteral("toggleTool")).first()->isChecked());

        TestSupport::writeFile(file, tools({tool("skills", true, "direct")}));
        // The file now says on, so the key differs and the page is rebuilt; the old box pointer
        // must not be used after this.
        fixture.window->tick();
        processDeferredDeletes();
        QVERIFY(fixture.all<QCheckBox>(QStringLiteral("toggleTool")).first()->isChecked());
    }

    // What the window's buttons ask or report sits over the window; other alerts do not.
    void alertsSitOverTheWindow()
    {
        Fixture fixture({}, Options{false});
        fixture.window->present();
        fixture.click(QStringLiteral("signIn")); // no payload: the installer's confirmation
        QCOMPARE(fixture.alerts->shown.size(), 1);
        QCOMPARE(fixture.alerts->over, QList<QWidget *>{fixture.dialog()});

        // The same action performed from outside the window asks again, but without a parent
        // window.
        fixture.actions->perform(Action::setup());
        QCOMPARE(fixture.alerts->over.size(), 2);
        QCOMPARE(fixture.alerts->over.last(), nullptr);

        // A window that is no longer shown holds no alert.
        fixture.dialog()->hide();
        // Signing in works as before, but a hidden window is no place for an alert, so it gets no
        // parent.
        fixture.window->signIn();
        QCOMPARE(fixture.alerts->over.last(), nullptr);
    }

    // A command started from the window that fails later still reports over the window.
    void lateFailureSitsOverTheWindow()
    {
        Fixture fixture(status(), Options{false, false, "/opt/W.app", SetupStep::mac});
        TestSupport::writeFile(fixture.runner() + QStringLiteral("/share-tools.json"),
                               tools({tool("skills", false, "direct")}));
        const QString tool = fixture.dir.path() + QStringLiteral("/failing-tool");
        TestSupport::writeFile(tool, "#!/bin/sh\necho 'no such tool' >&2\nexit 3\n");
        // The execute permission is set so that the tool starts and fails by its exit code 3, and
        // not by a failed launch.
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        fixture.actions->helperCommand = tool;
        fixture.window->render(true);
        fixture.window->present();
        // The click returns before the command has ended, so the alert arrives later through the
        // event loop. The window has to be remembered until then.
        fixture.all<QCheckBox>(QStringLiteral("toggleTool")).first()->click();
        QTRY_COMPARE(fixture.alerts->shown.size(), 1);
        QVERIFY(fixture.alerts->shown.first().informativeText.contains(QStringLiteral("no such tool")));
        QCOMPARE(fixture.alerts->over, QList<QWidget *>{fixture.dialog()});
    }

    void noToolsSection_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("missing") << QByteArray();
        // Valid JSON, but with another schema version and no list of tools.
        QTest::newRow("invalid") << QByteArray("{\"schemaVersion\":1}");
        // The file lists a tool, yet none that is available, so the heading has to go as well as
        // the row.
        QTest::newRow("none available") << tools({tool("skills", true, "direct", false)});
        QTest::newRow("no tools") << tools({});
    }

    void noToolsSection()
    {
        QFETCH(QByteArray, file);
        Fixture fixture(status(), Options{true, false, "/opt/W.app", SetupStep::mac});
        // The first row writes no file at all, so the page also has to cope with its absence.
        if (!file.isEmpty())
            TestSupport::writeFile(fixture.runner() + QStringLiteral("/share-tools.json"), file);
        fixture.window->render(true);
        QVERIFY(fixture.all<QLabel>(QStringLiteral("toolsHeading")).isEmpty());
        QVERIFY(fixture.window->toolIDs().isEmpty());
    }
};

WENDRALOFT_TEST_MAIN(TestSetupWindow)
#include "tst_setup_window.moc"
