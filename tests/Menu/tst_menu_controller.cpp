// The menu controller in-process, in dry-run over a scratch runner directory: the menu built from
// plan entries, row clicks, settling, and the callbacks that carry rules.
#include "TestBundle.h"
#include "RecordingAlerts.h"
#include "StdoutCapture.h"
#include "ControllerFixture.h"
#include "TestSupport.h"

#include "Menu/AttentionRowView.h"
#include "Menu/MenuController.h"
#include "Menu/StatusImage.h"
#include "Menu/MenuViews.h"
#include "Platform/Alerts.h"
#include "Support/Iso8601.h"
#include "Setup/SetupWindowController.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QWidgetAction>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

// Drives a real menu controller inside the test process and compares what comes out of it: the
// rows as QActions, lines of output, the tray item's values and files in the runner directory.
// Many cases hand the fixture a status as JSON, then act through the controller's methods or the
// callbacks it has set. The fixture collects the controller's lines in output, which a case clears
// right before the step it checks, so that lines from the start do not count. Work put off to the
// event loop is reached by processing events or with the QTRY macros. The metatype lets a
// MenuEntry travel through a test data column.
Q_DECLARE_METATYPE(MenuEntry)

namespace {

using Fixture = ControllerFixture;

// The extra text is pasted in right before the closing brace, so it must be empty or start with a
// comma, as in ',"running":[…]'. It is also the last argument filled in, so a percent sign in it
// is not taken for a placeholder. The process's own pid and the current time are what make the
// status count as live.
QByteArray liveStatus(const QString &extra = {})
{
    return QStringLiteral(R"({"schemaVersion":1,"pid":%1,"state":"running","serverReachable":true,"updatedAt":"%2"%3})")
        .arg(::getpid())
        .arg(Iso8601::formatUtc(QDateTime::currentDateTimeUtc()))
        .arg(extra)
        .toUtf8();
}

// The full example status, live: this process as the helper, updated now.
QByteArray fullStatus()
{
    QByteArray status = TestSupport::fixture(QStringLiteral("status-full.json"));
    // This replaces the digits wherever they stand in the fixture, so the example status must not
    // use them for anything but the pid.
    status.replace("31337", QByteArray::number(::getpid()));
    // The pattern expects exactly one space after the colon. If the fixture were written without
    // it, nothing would match, the old time would stay and no error would say so.
    return QString::fromUtf8(status)
        .replace(QRegularExpression(QStringLiteral("\"updatedAt\": \"[^\"]*\"")),
                 QStringLiteral("\"updatedAt\": \"%1\"").arg(Iso8601::formatUtc(QDateTime::currentDateTimeUtc())))
        .toUtf8();
}

MenuEntry entry(const QString &title, std::optional<Action> action = std::nullopt)
{
    return MenuEntry::item(title, action);
}

} // namespace

// Every test slot makes its own Fixture, so no controller state passes from one case to the next.
// What is shared by the whole process, such as the current alerts and environment variables, has
// to be put back by the case that changes it. A slot ending in _data supplies the rows for the
// slot of the same name, which then runs once per row.
class TestMenuController : public QObject {
    Q_OBJECT

private slots:
    void entriesBecomeRows_data()
    {
        QTest::addColumn<MenuEntry>("entry");
        QTest::addColumn<QString>("expected");

        // An empty list of children is not the same as no list: it still makes a submenu, with
        // zero rows in it, and the row stays enabled although it has no action.
        MenuEntry emptyChildren = entry(QStringLiteral("Workers"));
        emptyChildren.children = QList<MenuEntry>{};
        QTest::newRow("empty children") << emptyChildren << "submenu(0) enabled";

        // This entry has an action, children and a settle key at once. The expected text has no
        // data= part, so the action does not reach a row that opens a submenu, and the count of 2
        // includes the separator.
        MenuEntry childrenAndKey = entry(QStringLiteral("Running"), Action::window(QStringLiteral("tasks")));
        childrenAndKey.children = QList<MenuEntry>{entry(QStringLiteral("a"), Action::quit()), MenuEntry::separator()};
        childrenAndKey.settleKey = QStringLiteral("k");
        QTest::newRow("children win over a settle key") << childrenAndKey << "submenu(2) enabled";

        // The same action and settle key as the case before, but without children: now the key
        // decides, and the row becomes an attention row that carries its action.
        MenuEntry attention = entry(QStringLiteral("Question"), Action::window(QStringLiteral("tasks")));
        attention.settleKey = QStringLiteral("k");
        QTest::newRow("settle key") << attention << "attention enabled data=window:tasks";

        MenuEntry pair = entry(QStringLiteral("Codex"));
        pair.detail = QStringLiteral("ready");
        QTest::newRow("detail only") << pair << "pair disabled";

        // Adding a subtitle to the entry above turns it from a pair into an ordinary row. It stays
        // disabled, because there is still no action to carry out.
        MenuEntry subtitled = pair;
        subtitled.subtitle = QStringLiteral("signed in");
        QTest::newRow("detail and subtitle, no action") << subtitled << "row disabled";

        MenuEntry twoLineState = entry(QStringLiteral("Profile"), Action::smallModel(false));
        twoLineState.subtitle = QStringLiteral("second line");
        twoLineState.checked = true;
        twoLineState.key = QStringLiteral(",");
        QTest::newRow("subtitle keeps check state and key") << twoLineState << "row ✓ enabled data=smallModel:off on key=Ctrl+,";

        MenuEntry plain = entry(QStringLiteral("All tasks"), Action::window(QStringLiteral("tasks")));
        plain.key = QStringLiteral("t");
        QTest::newRow("action and key") << plain << "row enabled data=window:tasks key=Ctrl+T";

        QTest::newRow("no action") << entry(QStringLiteral("Busy")) << "row disabled";

        // The check state has three values. Left unset, as in "All tasks", the description has
        // neither word; true gives both the check mark and "on"; false gives "off" without a mark,
        // so the row is still known to be one that can be checked.
        MenuEntry on = entry(QStringLiteral("Small model"), Action::smallModel(false));
        on.checked = true;
        QTest::newRow("checked") << on << "row ✓ enabled data=smallModel:off on";
        MenuEntry off = on;
        off.checked = false;
        QTest::newRow("unchecked") << off << "row enabled data=smallModel:off off";

        QTest::newRow("separator") << MenuEntry::separator() << "separator";
        // A detail makes a pair only when there is no action. With one, the entry stays a
        // clickable row and keeps its check state, so the expected text is the same as for
        // "checked".
        MenuEntry detailed = on;
        detailed.detail = QStringLiteral("Luna or Haiku · names, handovers");
        QTest::newRow("action and detail") << detailed << "row ✓ enabled data=smallModel:off on";

        QTest::newRow("section") << MenuEntry::section(QStringLiteral("Your AIs")) << "section disabled";
    }

    void entriesBecomeRows()
    {
        // Inside this slot the fetched value hides the helper function of the same name.
        QFETCH(MenuEntry, entry);
        QFETCH(QString, expected);
        Fixture fixture;
        QMenu menu;
        fixture.controller->add(entry, &menu);
        // Whatever its kind, one entry must add exactly one action to the menu. The description
        // below looks at the first action only, so an extra one would otherwise go unnoticed.
        QCOMPARE(menu.actions().size(), 1);
        QString described = describeRow(menu.actions().first());
        // The identifiers' spelling belongs to the action vocabulary; compare through it.
        if (entry.action)
            expected.replace(QStringLiteral("smallModel:off"), entry.action->identifier());
        QCOMPARE(described, expected);
    }

    // The menu's own activation (Return on the selected row, or its key) reaches a two-line row's action.
    void twoLineRowAnswersTheMenu()
    {
        Fixture fixture;
        QMenu menu;
        MenuEntry row = entry(QStringLiteral("Question"), Action::window(QStringLiteral("ais")));
        row.subtitle = QStringLiteral("second line");
        fixture.controller->add(row, &menu);
        fixture.output.clear();
        // Triggering the QAction goes round the row's widget on purpose: it is the path the menu
        // itself takes, so the action must hang on the QAction and not only on a click in the
        // view.
        menu.actions().first()->trigger();
        QCOMPARE(fixture.output, QStringList{QStringLiteral("DRY_RUN window ais")});
    }

    // The key equivalents work inside the open menu, as the menu's own keys; Return on the selected
    // row carries it out too.
    void keysInTheOpenMenu_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("quits");
        QTest::newRow("t") << int(Qt::Key_T) << QStringList{QStringLiteral("DRY_RUN window tasks")} << false;
        QTest::newRow(",") << int(Qt::Key_Comma) << QStringList{QStringLiteral("DRY_RUN window general")} << false;
        QTest::newRow("q") << int(Qt::Key_Q) << QStringList{} << true;
    }

    void keysInTheOpenMenu()
    {
        QFETCH(int, key);
        QFETCH(QStringList, lines);
        QFETCH(bool, quits);
        Fixture fixture;
        bool terminated = false;
        // The quit key must not end the test process, so terminate is replaced by a flag before
        // the menu opens. That is why the "q" case expects no line but a true flag.
        fixture.controller->terminate = [&terminated] { terminated = true; };
        QMenu *menu = fixture.controller->menu();
        menu->popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        fixture.output.clear();
        QTest::keyClick(menu, Qt::Key(key), Qt::ControlModifier);
        // The menu has to be closed as soon as the key event returns. The action itself may follow
        // a little later, which is what the short wait below allows for.
        QVERIFY(!menu->isVisible());
        QTest::qWait(20);
        // Other lines, such as a new STATE, may come out during the wait. Keeping just the window
        // lines makes the comparison depend on the key alone.
        QStringList carried;
        for (const QString &line : fixture.output) {
            if (line.startsWith(QStringLiteral("DRY_RUN window")))
                carried.append(line);
        }
        QCOMPARE(carried, lines);
        QCOMPARE(terminated, quits);
    }

    // With the rows a realistic status gives (long details, checked AIs, keys), the menu stays as
    // wide as its rows.
    void menuIsAsWideAsItsRows()
    {
        Fixture fixture(fullStatus());
        QMenu *menu = fixture.controller->menu();
        menu->popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        int checked = 0, detailed = 0, keyed = 0;
        for (QAction *action : menu->actions()) {
            // Each row must be a separator, a submenu or a widget action. A plain text row would
            // be measured by the style, and a long text could then push the menu beyond its fixed
            // width.
            QVERIFY2(action->isSeparator() || action->menu() || qobject_cast<QWidgetAction *>(action),
                     qPrintable(action->text()));
            if (auto *w = qobject_cast<QWidgetAction *>(action)) {
                if (auto *row = qobject_cast<TitleRowView *>(w->defaultWidget())) {
                    checked += row->showsCheckMark();
                    detailed += row->detailField() != nullptr;
                    keyed += row->keyField() != nullptr;
                }
            }
        }
        // Without a checked row and a detailed row in the example status, the width check below
        // would pass without testing the rows that are likely to stretch the menu.
        QVERIFY(checked > 0 && detailed > 0);
        // Three rows show a key, as many as keysInTheOpenMenu presses: t, comma and q. A new key
        // in the menu needs both tests changed.
        QCOMPARE(keyed, 3);
        QCOMPARE(menu->width(), MenuViews::menuWidth);
    }

    // A message far longer than the screen: the header takes only the room the other rows leave
    // on the screen the menu opens on, so the menu stays one column and on the screen.
    void longMessageKeepsOneColumn()
    {
        QByteArray status = fullStatus();
        // The sentence is 28 characters long, so 400 of them make 11200. Replacing a text that is
        // not there does nothing and reports nothing, so the size check below also proves that the
        // fixture still holds this message.
        status.replace("\"Maintenance tonight\"", "\"" + QByteArray("A long story of the helper. ").repeated(400) + "\"");
        Fixture fixture(status);
        fixture.controller->refresh();
        QVERIFY(fixture.controller->snapshot().message()->size() > 10000);
        QMenu *menu = fixture.controller->menu();
        // The click goes through the tray item instead of a popup at a chosen point, because the
        // place and the room for the header come from the item's own menu area.
        fixture.controller->item().performClick();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QRect available = fixture.controller->item().menuArea();
        QCOMPARE(menu->width(), MenuViews::menuWidth);
        QVERIFY2(menu->height() <= available.height(), qPrintable(QString("%1 > %2").arg(menu->height()).arg(available.height())));
        // At the top of the area (the offscreen platform moves windows down by a frame of a few pixels).
        QVERIFY(menu->y() - available.top() < 5);
        // QRect::right() is left plus width minus one on both sides, so equal values mean that the
        // menu ends on the last column of the area.
        QCOMPARE(menu->geometry().right(), available.right());
        auto *header = qobject_cast<MenuHeader *>(qobject_cast<QWidgetAction *>(menu->actions().first())->defaultWidget());
        QVERIFY(header);
        // The ellipsis shows that the message was cut, and the height below shows that it was not
        // cut too much: the header must use the free room and not shrink to a line or two.
        QVERIFY(header->message()->endsWith(QChar(0x2026)));
        QVERIFY(header->height() > 100);
        menu->hide();
    }

    // The tray item gets the square pictures, the pill as its label, and the tooltip.
    void trayItemCarriesThePill()
    {
        Fixture fixture(liveStatus(QStringLiteral(R"(,"attention":[{"label":"web","title":"Which date format?"}])")));
        fixture.controller->refresh();
        // The pictures are drawn in a turn of the event loop and not in refresh() itself, so the
        // icon checks below need this call.
        QCoreApplication::processEvents();
        StatusItem &item = fixture.controller->item();
        QCOMPARE(item.label(), QStringLiteral("web Which date format?"));
        QCOMPARE(item.toolTip(), QStringLiteral("Wendraloft — Something needs you"));
        QCOMPARE(item.accessibilityLabel(), QStringLiteral("Wendraloft — web Which date format?"));
        QCOMPARE(item.icon().size(), qsizetype(StatusItem::iconSizes.size()));
        QCOMPARE(item.icon().first().size(), QSize(16, 16));
        // A second refresh with an unchanged status must not send the pictures to the tray again,
        // so the count of updates has to stay where it is.
        const int pictures = item.iconUpdates();
        fixture.controller->refresh();
        QCOMPARE(item.iconUpdates(), pictures);
    }

    void helperTextStaysLiteral()
    {
        Fixture fixture;
        QMenu menu;
        // Qt reads a single & in an action's text as the mark of a mnemonic, and QMenu puts what
        // follows a tab in the shortcut column. So "R&D\tplan" must become "R&&D plan" to be shown
        // as it was written.
        fixture.controller->add(entry(QStringLiteral("R&D\tplan"), Action::window(QStringLiteral("tasks"))), &menu);
        QCOMPARE(menu.actions().first()->text(), QStringLiteral("R&&D plan"));
    }

    void restartAndSetupWaitForSetup_data()
    {
        QTest::addColumn<bool>("setupRunning");
        QTest::addColumn<bool>("checking");
        QTest::addColumn<bool>("guardedEnabled");
        QTest::newRow("idle") << false << false << true;
        QTest::newRow("setup running") << true << false << false;
        QTest::newRow("checking for a helper update") << false << true << false;
    }

    // Either condition alone must disable restart and setup, so the data turns them on one at a
    // time. The second loop checks that the same conditions leave quit, window and update-all
    // enabled.
    void restartAndSetupWaitForSetup()
    {
        QFETCH(bool, setupRunning);
        QFETCH(bool, checking);
        QFETCH(bool, guardedEnabled);
        Fixture fixture;
        if (setupRunning)
            fixture.controller->setup().runner().setState(SetupRunnerState::running());
        fixture.controller->setup().checkingUpdate = checking;
        for (const Action &action : {Action::restart(), Action::setup()}) {
            // The row is made outside any menu, and the unique_ptr deletes it at the end of the
            // pass, while the fixture still exists.
            std::unique_ptr<QAction> row(fixture.controller->makeRow(QStringLiteral("x"), action));
            QCOMPARE(row->isEnabled(), guardedEnabled);
        }
        for (const Action &action : {Action::quit(), Action::window(QStringLiteral("tasks")), Action::updateAll()}) {
            std::unique_ptr<QAction> row(fixture.controller->makeRow(QStringLiteral("x"), action));
            QVERIFY(row->isEnabled());
        }
    }

    void rebuildsLeaveNothingBehind()
    {
        Fixture fixture(liveStatus(QStringLiteral(R"(,"running":[{"title":"a","task_id":"t1"}],"workers":{"mode":"automatic"})")));
        fixture.controller->refresh();
        fixture.controller->buildMenu();
        // Objects given to deleteLater() stay among the children until their DeferredDelete event
        // is handled. Sending those events here and after the loop keeps submenus that are already
        // on their way out from being counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const int menus = fixture.controller->menu()->findChildren<QMenu *>().size();
        const int rows = fixture.controller->menu()->actions().size();
        // The counts are compared with each other later, so a status that gave no submenu would
        // make the test pass as zero equals zero.
        QVERIFY(menus > 0);
        // One submenu left behind per build would show as 20 more than the first count, so even a
        // small leak stands out.
        for (int i = 0; i < 20; ++i)
            fixture.controller->buildMenu();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(fixture.controller->menu()->findChildren<QMenu *>().size(), menus);
        QCOMPARE(fixture.controller->menu()->actions().size(), rows);
        auto *header = qobject_cast<QWidgetAction *>(fixture.controller->menu()->actions().at(0));
        QVERIFY(header && qobject_cast<MenuHeader *>(header->defaultWidget()));
        QVERIFY(fixture.controller->menu()->actions().at(1)->isSeparator());
    }

    // A closed menu lets go of its rows soon after, not at the next open, and a click that closes it
    // is still carried out; the next open makes every row again. The closed menu keeps no row whose
    // view is gone: it measures its rows again before it opens, after a style change say.
    void closedMenuFreesItsRows()
    {
        Fixture fixture(liveStatus(QStringLiteral(R"(,"running":[{"title":"a","task_id":"t1"}])")));
        QMenu *menu = fixture.controller->menu();
        // A QPointer turns null when its widget is destroyed. That lets the list outlive the rows
        // and be asked later whether they are gone.
        const auto titleRows = [menu] {
            QList<QPointer<TitleRowView>> rows;
            for (QAction *action : menu->actions()) {
                if (auto *w = qobject_cast<QWidgetAction *>(action); w && qobject_cast<TitleRowView *>(w->defaultWidget()))
                    rows.append(qobject_cast<TitleRowView *>(w->defaultWidget()));
            }
            return rows;
        };
        // The second pass shows that a menu whose rows were freed gets visible rows again at the
        // next open, and frees those too.
        for (int open = 0; open < 2; ++open) {
            menu->popup(QPoint(10, 10));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            const QList<QPointer<TitleRowView>> rows = titleRows();
            QVERIFY(!rows.isEmpty());
            QVERIFY(std::all_of(rows.begin(), rows.end(), [](const auto &row) { return row && row->isVisible(); }));
            fixture.output.clear();
            QTest::keyClick(menu, Qt::Key_Comma, Qt::ControlModifier);
            QVERIFY(!menu->isVisible());
            // The rows are freed after the menu has closed and not during it, since the key that
            // closed it still has an action to deliver. Both that and the line below are therefore
            // waited for.
            QTRY_VERIFY(std::none_of(rows.begin(), rows.end(), [](const auto &row) { return bool(row); }));
            QTRY_VERIFY(fixture.output.contains(QStringLiteral("DRY_RUN window general")));
            QVERIFY(menu->actions().isEmpty());
            // The style change makes the menu drop the sizes it remembers, so that sizeHint()
            // below has to measure its rows anew.
            QEvent styleChange(QEvent::StyleChange);
            QCoreApplication::sendEvent(menu, &styleChange);
            // A row whose view is gone would be read here (AddressSanitizer reports it).
            menu->sizeHint();
        }
    }

    void rowClicks_data()
    {
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("quits");
        QTest::newRow("missing") << QVariant() << QStringList{} << false;
        QTest::newRow("not a string") << QVariant(42) << QStringList{} << false;
        QTest::newRow("unknown") << QVariant(QStringLiteral("nonsense")) << QStringList{} << false;
        QTest::newRow("window") << QVariant(Action::window(QStringLiteral("ais")).identifier())
                                << QStringList{QStringLiteral("DRY_RUN window ais")} << false;
        QTest::newRow("quit") << QVariant(Action::quit().identifier()) << QStringList{} << true;
    }

    // The row is made by hand and handed straight to performAction, so its data can be something
    // that no built menu would hold. Data that is missing, of another type or unknown must be
    // ignored: no line comes out and nothing quits.
    void rowClicks()
    {
        QFETCH(QVariant, data);
        QFETCH(QStringList, lines);
        QFETCH(bool, quits);
        Fixture fixture;
        bool terminated = false;
        fixture.controller->terminate = [&terminated] { terminated = true; };
        fixture.output.clear();
        QAction row(QStringLiteral("x"));
        row.setData(data);
        fixture.controller->performAction(&row);
        QCOMPARE(fixture.output, lines);
        QCOMPARE(terminated, quits);
    }

    void settleInDryRun_data()
    {
        QTest::addColumn<bool>("done");
        QTest::addColumn<QString>("word");
        QTest::newRow("later") << false << "later";
        QTest::newRow("done") << true << "done";
    }

    void settleInDryRun()
    {
        QFETCH(bool, done);
        QFETCH(QString, word);
        Fixture fixture(liveStatus(QStringLiteral(R"(,"attention":[{"title":"Which format?","kind":"question","line":"ISO?","task_id":"t9"}])")));
        fixture.controller->refresh();
        fixture.controller->buildMenu();
        const auto attentionRows = [&] {
            int count = 0;
            for (QAction *action : fixture.controller->menu()->actions()) {
                if (auto *w = qobject_cast<QWidgetAction *>(action); w && qobject_cast<AttentionRowView *>(w->defaultWidget()))
                    ++count;
            }
            return count;
        };
        QCOMPARE(attentionRows(), 1);
        // The item is put together from the same four values as the status above, because the key
        // is worked out from the item. If the two differed in a value that the key uses, settle()
        // would mark something that is not in the menu.
        Attention item;
        item.title = QStringLiteral("Which format?");
        item.kind = QStringLiteral("question");
        item.line = QStringLiteral("ISO?");
        item.task_id = QStringLiteral("t9");
        const QString key = SettlePlan::key(item);

        fixture.output.clear();
        fixture.controller->settle(key, done);
        // The order matters: first the line for the settling, then a STATE line, which shows that
        // the state was worked out again. value() gives an empty string when a line is absent, so
        // the comparison fails instead of reading past the end.
        QCOMPARE(fixture.output.value(0), QStringLiteral("DRY_RUN settle ") + word);
        QVERIFY(fixture.output.value(1).startsWith(QStringLiteral("STATE ")));
        QVERIFY(fixture.controller->settled().marks().contains(key));
        QCOMPARE(fixture.controller->settled().marks().value(key).done, done);
        // The test does not rebuild the menu between the settle and this count, so settling must
        // do that itself, and both "later" and "done" take the row away.
        QCOMPARE(attentionRows(), 0);

        fixture.output.clear();
        // No value in place of true or false takes the mark back: the key leaves the marks and the
        // row returns.
        fixture.controller->settle(key, std::nullopt);
        QCOMPARE(fixture.output.value(0), QStringLiteral("DRY_RUN settle show"));
        QVERIFY(fixture.output.value(1).startsWith(QStringLiteral("STATE ")));
        QVERIFY(!fixture.controller->settled().marks().contains(key));
        QCOMPARE(attentionRows(), 1);
    }

    void windowIsMadeOnceAndShowsAgain()
    {
        Fixture fixture;
        fixture.output.clear();
        fixture.controller->showWindow(QStringLiteral("tasks"));
        MainWindowController *first = fixture.controller->mainWindow();
        // A place the window does not know is still announced, but it makes no second window and
        // leaves the model at "tasks".
        fixture.controller->showWindow(QStringLiteral("nowhere"));
        QCOMPARE(fixture.controller->mainWindow(), first);
        QCOMPARE(fixture.output, (QStringList{QStringLiteral("DRY_RUN window tasks"), QStringLiteral("DRY_RUN window nowhere")}));
        QCOMPARE(first->model().place(), QStringLiteral("tasks"));
        QVERIFY(first->model().onShowAgain);
        fixture.output.clear();
        // The window's callback ends in the same settle path with no value, hence the "show" line,
        // even for a key that was never marked.
        first->model().onShowAgain(QStringLiteral("some key"));
        QCOMPARE(fixture.output.value(0), QStringLiteral("DRY_RUN settle show"));
    }

    void inAppRestart_data()
    {
        QTest::addColumn<bool>("marker");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("no marker") << false << false << QStringList{};
        QTest::newRow("marker, dry run") << true << true << QStringList{QStringLiteral("DRY_RUN background start")};
    }

    // The marker file decides whether there is a background to restart: without it both hooks
    // return false and print nothing. With it each prints the line once, so the expected lines are
    // doubled.
    void inAppRestart()
    {
        QFETCH(bool, marker);
        QFETCH(bool, result);
        QFETCH(QStringList, lines);
        Fixture fixture;
        if (marker)
            TestSupport::writeFile(fixture.controller->background().marker, {});
        StdoutCapture capture;
        QCOMPARE(fixture.controller->actions().restartAction(), result);
        QCOMPARE(fixture.controller->setup().restartBackground(), result);
        QCOMPARE(capture.lines(), lines + lines);
    }

    void inAppRestartReplacesTheRunningChild()
    {
        Fixture fixture;
        BackgroundProcess &background = fixture.controller->background();
        TestSupport::writeFile(background.marker, {});
        TestBundle::install(TestBundle::make(fixture.dir.path()), fixture.controller->configuration().helperRoot);
        background.dryRun = false;
        background.home = fixture.dir.path();
        const QString serviceLog = fixture.dir.path() + QStringLiteral("/service.log");
        // The variables must be set before start(), because a child process takes over the
        // environment it finds when it is launched. They are removed again at the end so that
        // later children do not inherit them.
        qputenv(TestBundle::serviceLogVariable, QFile::encodeName(serviceLog));
        qputenv(TestBundle::serviceWaitVariable, "1");
        // The count of line ends in the service log stands for the number of launches. The child
        // writes it in its own time, so it is compared with QTRY.
        const auto launches = [&] { return TestSupport::contentsOf(serviceLog).count('\n'); };

        background.start();
        QVERIFY(background.running());
        pid_t previous = background.pid();
        QTRY_COMPARE(launches(), 1);
        // The action runner's hook, then the setup controller's: each ends the child and starts one.
        const std::function<bool()> restarts[] = {fixture.controller->actions().restartAction,
                                                  fixture.controller->setup().restartBackground};
        int expected = 1;
        for (const auto &restart : restarts) {
            QVERIFY(restart());
            // Running alone would also be true of the old child, so the pid must differ as well.
            // Waiting for both leaves time for the old one to end first.
            QTRY_VERIFY(background.running() && background.pid() != previous);
            previous = background.pid();
            ++expected;
            // The exact count, 1 and then 2 and 3, also catches a restart that launches two
            // children, which the pid check would not see.
            QTRY_COMPARE(launches(), expected);
        }
        qunsetenv(TestBundle::serviceLogVariable);
        qunsetenv(TestBundle::serviceWaitVariable);
        background.stop();
        // The child has to be gone before the fixture goes out of scope, since its home and its
        // log lie in the fixture's directory.
        QTRY_VERIFY(!background.process());
    }

    void setupResult_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<QString>("alert");
        QTest::addColumn<QString>("notice");
        QTest::newRow("success") << 0 << "" << ""
                                 << "DRY_RUN notification setup: Wendraloft | This Mac is connected to Wendraloft. -> "
                                        + Action::window(QStringLiteral("tasks")).identifier();
        QTest::newRow("failed, no line") << 1 << "" << "Setup could not be completed. Please try again." << "";
        QTest::newRow("failed with a line") << 1 << "npm ERR! network" << "npm ERR! network" << "";
    }

    void setupResult()
    {
        QFETCH(int, code);
        QFETCH(QString, lastLine);
        QFETCH(QString, alert);
        QFETCH(QString, notice);
        auto alerts = std::make_shared<RecordingAlerts>();
        // The recorder takes the place of the real alerts, which would wait for somebody to
        // answer. It is set for the whole process, so the last line of the test takes it out
        // again.
        Alerts::setCurrentForTesting(alerts);
        Fixture fixture;
        TestSupport::writeFile(fixture.controller->background().marker, {});
        StdoutCapture capture;
        fixture.controller->setup().onFinished(code, lastLine);
        // The background is started in every case, also after a failed setup, and before the
        // notification, because the marker was written above.
        QStringList expected{QStringLiteral("DRY_RUN background start")};
        if (!notice.isEmpty())
            expected.append(notice);
        QCOMPARE(capture.lines(), expected);
        if (alert.isEmpty()) {
            QVERIFY(alerts->shown.isEmpty());
        } else {
            QCOMPARE(alerts->shown.size(), 1);
            QVERIFY2(alerts->shown.first().informativeText.contains(alert), qPrintable(alerts->shown.first().informativeText));
        }
        Alerts::setCurrentForTesting(nullptr);
    }

    void busyTest()
    {
        Fixture fixture;
        // Four things count as busy: a running setup, a check for a helper update, the running
        // updater and a visible setup window. Each is turned on alone and off again, so a source
        // that is left out or sticks shows up at its own step.
        const auto busy = [&] { return fixture.controller->appUpdater().appBusy(); };
        QVERIFY(!busy());
        fixture.controller->setup().runner().setState(SetupRunnerState::running());
        QVERIFY(busy());
        fixture.controller->setup().runner().setState(SetupRunnerState::finished(0, {}));
        QVERIFY(!busy());
        fixture.controller->setup().checkingUpdate = true;
        QVERIFY(busy());
        fixture.controller->setup().checkingUpdate = false;
        fixture.controller->updater().running = true;
        QVERIFY(busy());
        fixture.controller->updater().running = false;
        fixture.controller->showSetupWindow(SetupStep::ai);
        QVERIFY(SetupWindowController::current());
        QCOMPARE(SetupWindowController::current()->step(), SetupStep::ai);
        QVERIFY(busy());
        // Hiding the window is enough to end the busy state; it need not be closed or destroyed.
        SetupWindowController::current()->window()->hide();
        QVERIFY(!busy());
    }

    // Once the watchdog runs, the updater's terminate takes the normal stop, then ends the loop
    // with an exit that no window can refuse.
    void selfUpdateTerminates()
    {
        Fixture fixture;
        fixture.controller->writeHeartbeat();
        QVERIFY(QFile::exists(fixture.runner() + QStringLiteral("/menubar.json")));
        int code = -1;
        // The call is put off until the loop below runs, because an exit asked for before a loop
        // starts does not end that loop.
        QTimer::singleShot(0, [&] { fixture.controller->appUpdater().seams.terminate(); });
        QEventLoop loop;
        // The timeout ends the loop with 99, so a terminate that does nothing fails the comparison
        // with 0 after five seconds instead of hanging.
        QTimer::singleShot(5000, &loop, [&] { loop.exit(99); });
        code = loop.exec();
        QCOMPARE(code, 0);
        QVERIFY(!QFile::exists(fixture.runner() + QStringLiteral("/menubar.json")));
    }

    void updateLine()
    {
        Fixture fixture;
        QCOMPARE(fixture.controller->updateLine(), std::nullopt);
        // A pipe in the progress file's place is no progress, and reading it must not block.
        const QByteArray progressPath = QFile::encodeName(fixture.controller->updater().progressURL);
        QCOMPARE(::mkfifo(progressPath.constData(), 0600), 0);
        QCOMPARE(fixture.controller->updateLine(), std::nullopt);
        // The pipe has to go before a regular file can be written at the same path further down;
        // opening a pipe for writing would wait for a reader.
        QVERIFY(QFile::remove(fixture.controller->updater().progressURL));
        // There is no progress file at this point, so the general line comes from the running flag
        // alone. The flag is cleared again below, which leaves the file as the only source of the
        // waiting line.
        fixture.controller->updater().running = true;
        QCOMPARE(fixture.controller->updateLine(), std::optional<QString>(QStringLiteral("Updating AI apps …")));
        fixture.controller->updater().running = false;
        const QString until = Iso8601::formatUtc(QDateTime::currentDateTimeUtc().addSecs(600));
        TestSupport::writeFile(fixture.controller->updater().progressURL,
                               QStringLiteral(R"({"schemaVersion":1,"phase":"waiting","pid":%1,"until":"%2"})")
                                   .arg(::getpid()).arg(until).toUtf8());
        QCOMPARE(fixture.controller->updateLine(),
                 std::optional<QString>(QStringLiteral("Waiting for the running task to finish …")));
    }

    void refreshWhileSettingUp()
    {
        Fixture fixture(liveStatus());
        fixture.controller->refresh();
        const QString headline = fixture.controller->snapshot().headline();
        QCOMPARE(fixture.controller->snapshot().signal, Signal::green);
        QCOMPARE(fixture.controller->item().toolTip(), QStringLiteral("Wendraloft — ") + headline);
        QCOMPARE(fixture.controller->dot(), QColor::fromRgbF(46 / 255.0, 125 / 255.0, 91 / 255.0));

        fixture.output.clear();
        // No refresh() follows: the change of the runner's state must reach the tooltip, the
        // accessibility label and the dot by itself.
        fixture.controller->setup().runner().setState(SetupRunnerState::running());
        QCOMPARE(fixture.controller->item().toolTip(), QStringLiteral("Wendraloft — Setting up Wendraloft"));
        QCOMPARE(fixture.controller->item().accessibilityLabel(), QStringLiteral("Wendraloft — Setting up Wendraloft"));
        QCOMPARE(fixture.controller->dot(), QColor::fromRgbF(217 / 255.0, 130 / 255.0, 43 / 255.0));
        // The dry-run line keeps the snapshot's own signal and headline.
        QCOMPARE(fixture.output.value(0), QStringLiteral("STATE green ") + headline);
    }

    void profileLookupTakesTheFirstMatch()
    {
        const QString id = QStringLiteral("00000000-0000-4000-8000-000000000001");
        // Both profiles carry the same id, since arg() fills every %1 with the one value. The
        // lookup must settle on the first and give nothing for an id that is not in the status.
        Fixture fixture(liveStatus(QStringLiteral(R"(,"profiles":[{"executorId":"%1","name":"first"},{"executorId":"%1","name":"second"}])").arg(id)));
        fixture.controller->refresh();
        const auto profile = fixture.controller->actions().profileLookup(id);
        QVERIFY(profile);
        QCOMPARE(profile->name, QStringLiteral("first"));
        QVERIFY(!fixture.controller->actions().profileLookup(QStringLiteral("00000000-0000-4000-8000-000000000002")));
    }

    void startLeavesTextToTheFirstLoopTurn()
    {
        // The first state is out, with the pill as the label, but nothing that measures text (which
        // sets up the fonts) or draws is done before the event loop turns: not the menu's rows, not
        // the tray's pictures. Those are then drawn once, in the first state's colour.
        Fixture fixture(liveStatus(QStringLiteral(R"(,"attention":[{"task_id":"a1","title":"Review the plan"}])")));
        QCOMPARE(fixture.output.filter(QStringLiteral("STATE ")),
                 QStringList{QStringLiteral("STATE yellow Something needs you")});
        QCOMPARE(fixture.controller->item().accessibilityLabel(), QStringLiteral("Wendraloft — Review the plan"));
        QCOMPARE(fixture.controller->item().label(), QStringLiteral("Review the plan"));
        QVERIFY(fixture.controller->item().icon().isEmpty());
        QVERIFY(fixture.controller->menu()->actions().isEmpty());

        // One turn of the loop must be enough for both the rows and the pictures. The update count
        // of 1 below then shows that no pictures in another colour were sent first.
        QCoreApplication::processEvents();
        QVERIFY(!fixture.controller->menu()->actions().isEmpty());
        QCOMPARE(fixture.controller->item().icon().size(), qsizetype(StatusItem::iconSizes.size()));
        QCOMPARE(fixture.controller->item().iconUpdates(), 1);
        QCOMPARE(fixture.controller->item().icon(), StatusImage::icons(QColor::fromRgbF(217 / 255.0, 130 / 255.0, 43 / 255.0, 1.0)));
    }
};

WENDRALOFT_TEST_MAIN(TestMenuController)
#include "tst_menu_controller.moc"
