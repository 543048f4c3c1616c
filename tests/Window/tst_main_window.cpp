// The main window offscreen: the place a show puts into the model, the tab and page of a place,
// the tabs the user picks, closing and showing again, and the geometry kept across constructions.
#include "TestSupport.h"

#include "Platform/Defaults.h"
#include "Runtime/ActionRunner.h"
#include "Support/Iso8601.h"
#include "Window/MainView.h"
#include "Window/MainWindowController.h"
#include "Window/PageView.h"
#include "Window/RowViews.h"

#include <QPushButton>
#include <QTabBar>

namespace {

// Only names paths below the root; none of the files is created here, so a controller starts
// without them unless a test writes them.
Configuration configurationIn(const QString &root)
{
    Configuration configuration;
    configuration.statusURL = root + QStringLiteral("/runner/status.json");
    configuration.heartbeatURL = root + QStringLiteral("/runner/menubar.json");
    configuration.helperRoot = root + QStringLiteral("/helper");
    configuration.dryRun = true;
    return configuration;
}

// Member order matters: the directory must exist before the settings file inside it is named, and
// it is removed after the settings object has let go. The controllers from make() hold callbacks
// into this object, so declare the fixture before them and do not move it.
struct Fixture {
    QTemporaryDir dir{TestSupport::scratchRoot() + QStringLiteral("/window-XXXXXX")};
    // Shared by all controllers of one fixture, which lets a second controller read what the first
    // one wrote.
    std::shared_ptr<Defaults> defaults = std::make_shared<SettingsDefaults>(dir.path() + QStringLiteral("/settings.ini"));
    ActionRunner actions{true, [](const QString &) {}};

    // What the window reads as now, and whether a process counts as alive.
    QDateTime now = QDateTime::currentDateTimeUtc();
    bool alive = true;

    // May be called more than once: each call gives a new controller over the same settings, clock
    // and alive flag.
    std::unique_ptr<MainWindowController> make()
    {
        MainWindowController::Options options;
        options.services.defaults = defaults;
        // Reads the member at each call rather than a copy, so a test can move the time under a
        // controller that already exists. The alive callback below works the same way and ignores
        // the process id it is given.
        options.services.clock = [this] { return now; };
        options.alive = [this](qint32) { return alive; };
        options.defaults = defaults;
        return std::make_unique<MainWindowController>(configurationIn(dir.path()), actions, std::move(options));
    }
};

// No status at all, for the tests that look only at the place, the tabs or the window.
const Snapshot empty{std::nullopt, Signal::red, StatusIssue::missing, {}};

// Names the kind and text of the first item, which is enough to tell the pages apart. An empty
// page gives an empty string instead of failing, so a QTRY_COMPARE can go on waiting until the
// page is drawn.
QString firstItem(MainWindowController &controller)
{
    const Page::Items &items = controller.view()->pageView()->items();
    if (items.isEmpty())
        return QString();
    if (const auto *heading = std::get_if<Page::Heading>(&items.first()))
        return QStringLiteral("heading ") + heading->text;
    if (const auto *row = std::get_if<Page::Row>(&items.first()))
        return QStringLiteral("row ") + row->title;
    // Expects a group to start with a button: first() needs a non-empty list, and std::get throws
    // for another kind of control.
    if (const auto *group = std::get_if<Page::Group>(&items.first()))
        return QStringLiteral("group ") + std::get<Page::Button>(group->controls.first()).title;
    return QStringLiteral("other");
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // "kept" is the place the model must hold after show(): the same word if it is accepted, else
    // "tasks".
    void showValidatesThePlace_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("kept");
        // QTestData turns a const char * into a QString, so these words match the QString columns.
        for (const char *word : {"tasks", "ais", "macs", "general", "task:abc-123", "task:0"})
            QTest::newRow(word) << word << word;
        // The two sides of the length limit: 64 characters after "task:" are kept, while 65 make
        // the whole place fall back to "tasks" rather than being cut.
        QTest::newRow("64 characters") << QStringLiteral("task:") + QString(64, u'f') << QStringLiteral("task:") + QString(64, u'f');
        QTest::newRow("65 characters") << QStringLiteral("task:") + QString(65, u'f') << "tasks";
        QTest::newRow("no id") << "task:" << "tasks";
        QTest::newRow("other characters") << "task:xyz" << "tasks";
        QTest::newRow("capital word") << "General" << "tasks";
        QTest::newRow("empty") << "" << "tasks";
    }

    void showValidatesThePlace()
    {
        QFETCH(QString, place);
        QFETCH(QString, kept);
        Fixture fixture;
        auto controller = fixture.make();
        // Set beforehand, so that the check below proves show() clears the flag; a flag that was
        // false from the start would prove nothing.
        controller->model().setCopied(true);
        controller->show(place, empty);
        QCOMPARE(controller->model().place(), kept);
        QVERIFY(!controller->model().copied());
        QVERIFY(controller->isVisible());
    }

    // The last two rows hold places that show() would turn into "tasks". Put straight into the
    // model they stay as they are: "task:" still opens a detail page, and an unknown word draws
    // the tasks page.
    void tabAndPageOfAPlace_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("first");
        QTest::newRow("tasks") << "tasks" << "tasks" << "heading Needs you";
        QTest::newRow("ais") << "ais" << "ais" << "heading Your AIs";
        QTest::newRow("macs") << "macs" << "macs" << "row Mac (this Mac)";
        QTest::newRow("general") << "general" << "general" << "row Open at login";
        QTest::newRow("a task") << "task:ab" << "tasks" << "group ‹ All tasks";
        QTest::newRow("no id") << "task:" << "tasks" << "group ‹ All tasks";
        QTest::newRow("unknown word") << "General" << "tasks" << "heading Needs you";
    }

    void tabAndPageOfAPlace()
    {
        QFETCH(QString, place);
        QFETCH(QString, tab);
        QFETCH(QString, first);
        // A static function of the place alone, so it is checked before there is a window.
        QCOMPARE(MainView::tabOf(place), tab);
        Fixture fixture;
        auto controller = fixture.make();
        // Starts from a valid place, since show() would replace the unusual ones before the page
        // saw them.
        controller->show(QStringLiteral("tasks"), empty);
        // Set the way a row sets it: not checked again.
        controller->model().setPlace(place);
        // The page may follow the model only once events have run, so this retries until the item
        // matches or the time is up.
        QTRY_COMPARE(firstItem(*controller), first);
        QTabBar *tabs = controller->view()->tabs();
        QCOMPARE(tabs->tabData(tabs->currentIndex()).toString(), tab);
        // Moving the tab bar to the matching tab must not write back: "task:ab" selects the
        // "tasks" tab, yet the place must not shrink to "tasks".
        QCOMPARE(controller->model().place(), place);
    }

    void choosingATabWritesThePlace()
    {
        Fixture fixture;
        auto controller = fixture.make();
        controller->show(QStringLiteral("task:ab"), empty);
        QTabBar *tabs = controller->view()->tabs();
        QTRY_COMPARE(firstItem(*controller), QStringLiteral("group ‹ All tasks"));
        QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Tasks"));
        // Selecting the tab from code must leave the task in the place; only a tab picked by the
        // user replaces it.
        QCOMPARE(controller->model().place(), QStringLiteral("task:ab"));

        // Waits for the window to be on screen before a mouse click is sent to it.
        QVERIFY(QTest::qWaitForWindowExposed(controller->window()));
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
        // Compared without waiting, so the click itself must write the place; only the page may
        // follow later.
        QCOMPARE(controller->model().place(), QStringLiteral("macs"));
        QTRY_COMPARE(firstItem(*controller), QStringLiteral("row Mac (this Mac)"));
    }

    // A click on the tab that is already chosen leads from a task's detail back to the tasks page.
    void clickingTheChosenTabLeavesTheDetail()
    {
        Fixture fixture;
        auto controller = fixture.make();
        controller->show(QStringLiteral("task:ab"), empty);
        QVERIFY(QTest::qWaitForWindowExposed(controller->window()));
        QTabBar *tabs = controller->view()->tabs();
        // The precondition of this test: the tab is already current, so the click changes no index
        // and QTabBar sends no currentChanged. The way back has to come from the click itself.
        QCOMPARE(tabs->tabData(tabs->currentIndex()).toString(), QStringLiteral("tasks"));
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tabs->currentIndex()).center());
        QCOMPARE(controller->model().place(), QStringLiteral("tasks"));
        QTRY_COMPARE(firstItem(*controller), QStringLiteral("heading Needs you"));
    }

    // The tabs stand for a segmented control: the wheel over them turns no page.
    void theWheelTurnsNoTab()
    {
        Fixture fixture;
        auto controller = fixture.make();
        controller->show(QStringLiteral("task:ab"), empty);
        QVERIFY(QTest::qWaitForWindowExposed(controller->window()));
        QTabBar *tabs = controller->view()->tabs();
        // Two notches down and one up, at 120 a notch. If the bar followed the wheel it would go
        // from 0 to 1 to 2 and back to 1, so the steps cannot cancel out and leave index 0 by
        // chance.
        for (const int delta : {-120, -120, 120}) {
            const QPointF at = tabs->tabRect(0).center();
            QWheelEvent wheel(at, tabs->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            // Marks the event as one from the window system, which is how a real wheel turn
            // arrives.
            QSpontaneKeyEvent::setSpontaneous(&wheel);
            qApp->notify(tabs, &wheel);
        }
        // Lets anything the wheel may have posted run first, so that a late tab change would still
        // be seen.
        QCoreApplication::processEvents();
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(controller->model().place(), QStringLiteral("task:ab"));
    }

    void theBackLinkAndARowChangeThePage()
    {
        Fixture fixture;
        auto controller = fixture.make();
        // One running task is enough to give the tasks page a row that can be clicked.
        HelperStatus status;
        status.schemaVersion = 1;
        RunningTask running;
        running.task_id = QStringLiteral("ab");
        running.title = QStringLiteral("Move the form");
        status.running = QList<RunningTask>{running};
        controller->show(QStringLiteral("tasks"), Snapshot{status, Signal::running, std::nullopt, {}});
        QVERIFY(QTest::qWaitForWindowExposed(controller->window()));
        // The only task in the snapshot is the running one, so the click below is expected to lead
        // to "task:ab".
        auto *row = controller->view()->pageView()->column()->findChild<RowButton *>();
        QVERIFY(row);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        QTRY_COMPARE(controller->model().place(), QStringLiteral("task:ab"));
        QTRY_COMPARE(firstItem(*controller), QStringLiteral("group ‹ All tasks"));
        // Found by its text, because the detail page may hold other buttons too.
        QPushButton *back = nullptr;
        for (QPushButton *button : controller->view()->pageView()->column()->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("‹ All tasks"))
                back = button;
        QVERIFY(back);
        QTest::mouseClick(back, Qt::LeftButton);
        // Both the place and the page are waited for, since the effect of a click in the page need
        // not have arrived when mouseClick returns.
        QTRY_COMPARE(controller->model().place(), QStringLiteral("tasks"));
        QTRY_COMPARE(firstItem(*controller), QStringLiteral("heading Needs you"));
    }

    // A page is made again only when what it is made from changed: an equal snapshot makes
    // nothing, the next day regroups the tasks, and a report whose process ended frees its button.
    void aPageIsMadeAgainOnlyForNewInputs()
    {
        Fixture fixture;
        // Five minutes before midnight, so that a small step of the clock crosses into the next
        // day.
        fixture.now = *Iso8601::parse(u"2026-03-02T23:55:00Z");
        auto controller = fixture.make();
        WindowModel &model = controller->model();
        // Set before the first show: the day a task belongs to must not depend on the time zone of
        // the machine that runs the test.
        model.zone = QTimeZone::utc();
        HelperStatus status;
        status.schemaVersion = 1;
        DoneTask done;
        done.task_id = QStringLiteral("ab-1");
        done.title = QStringLiteral("Late task");
        done.ended_at = QStringLiteral("2026-03-02T23:50:00Z");
        status.done = QList<DoneTask>{done};
        const Snapshot snapshot{status, Signal::green, std::nullopt, {}};
        controller->show(QStringLiteral("tasks"), snapshot);
        PageView *page = controller->view()->pageView();
        // Reads the items anew at each call, so it can be used inside the retrying checks.
        const auto rowTitles = [&] {
            QStringList titles;
            for (const Page::Item &item : page->items())
                if (const auto *row = std::get_if<Page::Row>(&item))
                    titles << row->title;
            return titles;
        };
        QCOMPARE(rowTitles(), QStringList{"Late task"});
        // The address of the stored items serves as their identity: constData() does not detach
        // the list, so the address stays the same as long as the page keeps the list it has.
        const Page::Item *made = page->items().constData();

        // A separate object with equal content, so the page has to compare values to find that
        // nothing changed.
        model.setSnapshot(Snapshot(snapshot));
        // Gives a pending redraw the chance to run; without it the next check could pass merely
        // because nothing had happened yet.
        QCoreApplication::processEvents();
        QCOMPARE(page->items().constData(), made);

        // 23:55 plus 600 seconds is 00:05 on the next day. The snapshot set below is still the
        // same, so only the date can take the task out of the rows.
        fixture.now = fixture.now.addSecs(600);
        model.setSnapshot(snapshot);
        QTRY_COMPARE(rowTitles(), QStringList());

        ProblemRecord report;
        report.state = QStringLiteral("running");
        // Any number will do: the fixture answers for every process id from its own flag, and no
        // real process is looked up.
        report.pid = 4242;
        model.setProblem(report);
        model.setPlace(QStringLiteral("general"));
        // Answers true when there is no such row, so the wait for a disabled button can end only
        // once the general page is drawn and has the row.
        const auto reportButtonEnabled = [&] {
            for (const Page::Item &item : page->items())
                if (const auto *row = std::get_if<Page::Row>(&item); row && row->title == u"Report a problem")
                    return std::get<Page::Button>(row->trailing.first()).enabled;
            return true;
        };
        QTRY_VERIFY(!reportButtonEnabled());
        // Taken again because the general page has its own items; the earlier address belonged to
        // the tasks page.
        made = page->items().constData();
        model.setSnapshot(snapshot);
        QCoreApplication::processEvents();
        QCOMPARE(page->items().constData(), made);
        // Snapshot, report and clock stay as they are, so the button can come free only through
        // the alive callback.
        fixture.alive = false;
        model.setSnapshot(snapshot);
        QTRY_VERIFY(reportButtonEnabled());
    }

    // Everything here is read before any show(): the window already exists with its title and
    // opening size, but stays hidden.
    void windowSizesAndTitle()
    {
        Fixture fixture;
        auto controller = fixture.make();
        QWidget *window = controller->window();
        QCOMPARE(window->windowTitle(), QStringLiteral("Wendraloft"));
        QCOMPARE(window->minimumSize(), QSize(420, 380));
        QCOMPARE(window->size(), QSize(520, 560));
        QVERIFY(window->isWindow());
        QVERIFY(!controller->isVisible());
    }

    void closingOnlyHides()
    {
        Fixture fixture;
        auto controller = fixture.make();
        controller->show(QStringLiteral("ais"), empty);
        // A QPointer turns null when its widget is destroyed, so it tells a hidden window from a
        // deleted one.
        QPointer<QWidget> window = controller->window();
        QVERIFY(window->close());
        QCoreApplication::processEvents();
        QVERIFY(window);
        QVERIFY(!controller->isVisible());
        controller->show(QStringLiteral("macs"), empty);
        // Showing again must bring back the same widget, not make a second window.
        QCOMPARE(controller->window(), window.data());
        QVERIFY(controller->isVisible());
    }

    void minimizedCountsAsHidden()
    {
        Fixture fixture;
        auto controller = fixture.make();
        controller->show(QStringLiteral("tasks"), empty);
        controller->window()->showMinimized();
        QTRY_VERIFY(controller->window()->isMinimized());
        // QWidget::isVisible() stays true for a minimized window, so the controller has to take
        // the minimized state into account itself.
        QVERIFY(!controller->isVisible());
        // The same place and snapshot as before: show() must restore the window even though
        // nothing in the model changes.
        controller->show(QStringLiteral("tasks"), empty);
        QVERIFY(!controller->window()->isMinimized());
        QVERIFY(controller->isVisible());
    }

    void geometryReturnsOnASecondConstruction()
    {
        Fixture fixture;
        {
            auto controller = fixture.make();
            controller->show(QStringLiteral("tasks"), empty);
            QVERIFY(QTest::qWaitForWindowExposed(controller->window()));
            // Shown where it opens anyway: nothing to write.
            QVERIFY(!fixture.defaults->value(MainWindowController::geometryKey).isValid());
            controller->window()->resize(610, 470);
            // Waits for the value, which need not be written within resize() itself.
            QTRY_VERIFY(fixture.defaults->value(MainWindowController::geometryKey).isValid());
            controller->window()->hide();
        }
        // The first controller is gone by now, so the size can only have come through the settings
        // they share.
        auto again = fixture.make();
        QCOMPARE(again->window()->size(), QSize(610, 470));
    }

    // A window saved on a screen of another size or place keeps its size and place as far as they
    // fit the free area of the screen it opens on, and never lies off it.
    void savedGeometryIsFittedToTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QRect>("fitted");
        // The free area starts at y 28 and ends after x 1279 and y 799; the fitted places below
        // follow from these edges.
        const QRect laptop(0, 28, 1280, 772);
        const QRect second(1920, 0, 1024, 768);
        QTest::newRow("fits") << laptop << QRect(100, 80, 610, 470) << QRect(100, 80, 610, 470);
        // The size is cut to 1280 by 772 first. A window as large as the free area fits only at
        // its corner, hence 0, 28.
        QTest::newRow("from a larger screen") << laptop << QRect(1400, 900, 2000, 1300) << QRect(0, 28, 1280, 772);
        // Moved just far enough with its size kept: x is 1280 - 520 = 760, and y is 28 + 772 - 560
        // = 240.
        QTest::newRow("off the right and bottom") << laptop << QRect(1200, 700, 520, 560) << QRect(760, 240, 520, 560);
        QTest::newRow("off the left and top") << laptop << QRect(-900, -400, 520, 560) << QRect(0, 28, 520, 560);
        // The size is raised to the minimum of 420 by 380, and the place stays, because the larger
        // window still fits there.
        QTest::newRow("below the minimum") << laptop << QRect(50, 60, 200, 100) << QRect(50, 60, 420, 380);
        // The edge counts from where the screen starts: 1920 + 1024 - 520 = 2424. The y of 100
        // already fits and is kept.
        QTest::newRow("on a screen to the right") << second << QRect(2800, 100, 520, 560) << QRect(2424, 100, 520, 560);
        // The minimum wins over the free area: the window starts at its corner and reaches 20 past
        // it in width and 80 in height.
        QTest::newRow("a screen below the minimum") << QRect(0, 0, 400, 300) << QRect(30, 30, 520, 560) << QRect(0, 0, 420, 380);
    }

    void savedGeometryIsFittedToTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, saved);
        QFETCH(QRect, fitted);
        QCOMPARE(MainWindowController::fitted(saved, available, QSize(420, 380)), fitted);
    }

    // On the screen at hand: a saved place off it is brought onto it at the saved size, and a
    // value in Qt's own form, as earlier builds wrote it, still gives the window its size.
    void savedGeometryOpensOnTheScreen()
    {
        // Taken from the real screen, so the saved place below lies to the right of it whatever
        // its size.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        Fixture fixture;
        // Written before make(), because the saved geometry is applied when the controller is
        // constructed.
        fixture.defaults->setValue(MainWindowController::geometryKey, QRect(area.right() + 400, area.bottom() - 100, 500, 400));
        auto controller = fixture.make();
        QCOMPARE(controller->window()->size(), QSize(500, 400));
        // For a window pos() counts the frame and size() does not; the rectangle made of the two
        // must lie wholly on the screen.
        QVERIFY(area.contains(QRect(controller->window()->pos(), controller->window()->size())));

        // Never shown, only used to produce a value: saveGeometry() returns a QByteArray, so the
        // key now holds another type than the QRect above.
        QWidget earlier;
        earlier.resize(470, 410);
        fixture.defaults->setValue(MainWindowController::geometryKey, earlier.saveGeometry());
        auto again = fixture.make();
        QCOMPARE(again->window()->size(), QSize(470, 410));
    }
};

WENDRALOFT_TEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
