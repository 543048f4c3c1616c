// The main window's pages as item values: the tasks page and a task's detail, the schedules, the
// AIs, Macs and General pages and the problem-report section, with a fixed clock and time zone.
#include "TestSupport.h"

#include "PageDescription.h"
#include "Platform/Defaults.h"
#include "Runtime/ActionRunner.h"
#include "Window/ProblemSection.h"
#include "Window/SettingsPages.h"
#include "Window/TasksView.h"
#include "Window/WindowModel.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Defined before now, which is built from it; within one file, globals are initialised in the
// order they are written.
const QTimeZone berlin("Europe/Berlin");
// A Monday, 10:00 in Berlin.
const QDateTime now(QDate(2026, 3, 2), QTime(10, 0), berlin);

// JSON written with single quotes, which are never part of these texts.
QByteArray j(const char *text) { return QByteArray(text).replace('\'', '"'); }

// Adds the schema version after parsing, so the rows need not repeat it, and one given in a row
// would be overwritten. Text that does not parse becomes an empty object, so a typo in a row shows
// up as a status without fields and not as an error.
HelperStatus statusFrom(const QByteArray &json)
{
    QJsonObject object = QJsonDocument::fromJson(json).object();
    object.insert(QStringLiteral("schemaVersion"), 1);
    return HelperStatus::decode(object);
}

// A history that cannot be decoded stops the whole run. Going on with an empty list would make a
// mistake in the test data look like a fault of the page.
QList<WindowTask> historyFrom(const QByteArray &json)
{
    const auto answer = HistoryAnswer::decode(json);
    if (!answer)
        qFatal("bad history in a test");
    return answer->tasks;
}

// A model on a dry-run action runner, with no helper tool and settings in a scratch file.
struct Fixture {
    // Declared before model because the model's constructor takes it by reference.
    ActionRunner actions{true, [](const QString &) {}};
    WindowModel model;

    // Without a status the snapshot carries the issue "missing", and with one it carries none. The
    // signal is passed separately, so a test can combine a red signal with a status that claims to
    // be running.
    explicit Fixture(const std::optional<HelperStatus> &status = std::nullopt, Signal signal = Signal::green)
        : model(Snapshot{status, signal, status ? std::nullopt : std::optional<StatusIssue>(StatusIssue::missing), {}},
                QStringLiteral("tasks"), actions, QStringLiteral("/nonexistent/bin/wendraloft"), true, services())
    {
        // The zone is separate from the clock: without this line, the times on the pages could
        // depend on the zone of the machine that runs the tests.
        model.zone = berlin;
    }

    static WindowModel::Services services()
    {
        WindowModel::Services services = WindowModel::Services::standard();
        static int files = 0;
        // The counter gives each fixture a settings file of its own, pages-1.ini, pages-2.ini and
        // so on, so a switch changed in one test does not show up in the next.
        services.defaults = std::make_shared<SettingsDefaults>(TestSupport::scratchRoot() + QStringLiteral("/pages-%1.ini").arg(++files));
        services.clock = [] { return now; };
        return services;
    }
};

} // namespace

class TestWindowPages : public QObject {
    Q_OBJECT

private slots:
    // The zone comes from the system's time zone data. If that is missing, this fails first with a
    // clear cause, instead of many wrong clock times later.
    void initTestCase() { QVERIFY(berlin.isValid()); }

    void emptyTasksPage()
    {
        Fixture fixture;
        const QStringList page = PageDescription::items(TasksView{fixture.model}.items(now));
        const QStringList expected{
            QStringLiteral("heading Needs you"), QStringLiteral("text Nothing needs you right now."),
            QStringLiteral("heading Running"), QStringLiteral("text Nothing is running."),
            QStringLiteral("heading Done today"), QStringLiteral("text Nothing finished yet today."),
            QStringLiteral("text Your AIs can also answer “What happened with #46?”."),
        };
        QCOMPARE(page, expected);

        // Once the listing has loaded an empty list, the section stands before the closing note.
        fixture.model.setSchedules(QList<Schedule>{});
        QStringList withSchedules = expected;
        // The page has seven items, numbered 0 to 6, with the closing note at 6. Inserting at 6
        // and then at 7 puts the heading and its text before the note, which ends up at 8.
        withSchedules.insert(6, QStringLiteral("heading Schedules"));
        withSchedules.insert(7, QStringLiteral("text None yet. Ask your AI, for example “every morning at 8, sum up my mail”."));
        QCOMPARE(PageDescription::items(TasksView{fixture.model}.items(now)), withSchedules);
    }

    void otherTasksAfterTheDivider()
    {
        // The task a1 stands in the status and again in the history below. It must appear once,
        // under Running, with the ball that only the status knows.
        Fixture fixture(statusFrom(j("{'running':[{'title':'Live','task_id':'a1','ball_at':'Codex'}]}")));
        // The first task ended the day before now, so it is not under Done today but after the
        // divider, with 12:00 UTC shown as 13:00. The third has a state without a section of its
        // own, so the state is shown in words. Both keep the order of the answer.
        fixture.model.setHistory(historyFrom(j("{'tasks':["
            "{'task_id':'b1','title':'Yesterday','state':'done','ended_at':'2026-03-01T12:00:00Z'},"
            "{'task_id':'a1','title':'Live','state':'running','steps':[{'at':'2026-03-02T08:00:00Z','line':'took it'}]},"
            "{'task_id':'c1','title':'Waits','state':'waiting_for_input','line':'for a Mac'}]}")));
        const QStringList page = PageDescription::items(TasksView{fixture.model}.items(now));
        const QStringList expected{
            QStringLiteral("heading Needs you"), QStringLiteral("text Nothing needs you right now."),
            QStringLiteral("heading Running"),
            QStringLiteral("row Live | Ball with Codex | (Running) | click place task:a1"),
            QStringLiteral("heading Done today"), QStringLiteral("text Nothing finished yet today."),
            QStringLiteral("divider"),
            QStringLiteral("row Yesterday | ✓ 13:00 | (Done) | click place task:b1"),
            QStringLiteral("row Waits | for a Mac | (waiting for input) | click place task:c1"),
            QStringLiteral("text Your AIs can also answer “What happened with #46?”."),
        };
        QCOMPARE(page, expected);
    }

    void settledRowShowsItsNoteAndShowAgain()
    {
        Fixture fixture;
        Attention item;
        item.title = QStringLiteral("Invoice question");
        item.task_id = QStringLiteral("d4");
        // The snapshot is copied, changed and written back as a whole, so the model goes through
        // its normal setter.
        Snapshot snapshot = fixture.model.snapshot();
        snapshot.hidden = {HiddenAttention{item, QStringLiteral("key-d4"), SettleMark{0, true}}};
        fixture.model.setSnapshot(snapshot);
        const Page::Items page = TasksView{fixture.model}.items(now);
        // Item 0 is the heading, so the settled row still stands under Needs you. Its two actions
        // use different ids: the click opens the task by its id, while Show again passes the key
        // of the hidden entry.
        QCOMPARE(PageDescription::item(page[1]),
                 QStringLiteral("row Invoice question | Hidden as done |  | click place task:d4 | beside [Show again -> show again key-d4]"));
    }

    void scheduleRows()
    {
        Fixture fixture;
        // Three schedules cover the defaults. A missing "paused" counts as running and offers
        // Pause. A missing name becomes the section's title, but an empty name stays empty. Time
        // and app are joined by a dot only where they are given.
        fixture.model.setSchedules(SchedulesAnswer::decode(j("{'schedules':["
            "{'schedule_id':'ab-1','name':'Mail','paused':true},"
            "{'schedule_id':'ab-2','paused':false,'when':'daily','app':'Codex'},"
            "{'schedule_id':'ab-3','name':''}]}"))->schedules);
        const QStringList page = PageDescription::items(SchedulesView{fixture.model, *fixture.model.schedules()}.items(now));
        const QStringList expected{
            QStringLiteral("heading Schedules"),
            QStringLiteral("row Mail | Paused | [Resume -> schedule resume ab-1] [Remove -> schedule remove ab-1]"),
            QStringLiteral("row Schedules | daily · Codex | [Pause -> schedule pause ab-2] [Remove -> schedule remove ab-2]"),
            QStringLiteral("row  |  | [Pause -> schedule pause ab-3] [Remove -> schedule remove ab-3]"),
        };
        QCOMPARE(page, expected);
    }

    void detail_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("history");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("expected");
        // Each expected page starts with this way back, even when the task is not found.
        const QString back = QStringLiteral("group [‹ All tasks -> place tasks]");
        QTest::newRow("unknown id") << QByteArray("{}") << j("{'tasks':[{'task_id':'a1'}]}") << "zz"
                                    << QStringList{back, QStringLiteral("text Nothing is running.")};
        // An empty id is treated like an unknown one and must not match some task by accident.
        QTest::newRow("empty id") << QByteArray("{}") << j("{'tasks':[{'task_id':'a1'}]}") << ""
                                  << QStringList{back, QStringLiteral("text Nothing is running.")};
        // When a task stands in both sections, the attention row wins as a whole: title, line and
        // missing label come from it, and the ball and label of the running row are not mixed in.
        QTest::newRow("needs you and running: the first row")
            << j("{'attention':[{'title':'Ask','task_id':'a1','line':'Which one?'}],"
                              "'running':[{'title':'Run','task_id':'a1','ball_at':'Codex','label':'T4'}]}")
            << j("{'tasks':[]}") << "a1"
            << QStringList{back, QStringLiteral("text Ask"), QStringLiteral("text Needs you"), QStringLiteral("text Which one?"), QStringLiteral("group ")};
        // The status gives title, ball and link, the history adds origin and steps for the same
        // id. A step at 08:05 and a quarter of a second reads 09:05 in Berlin. A step without text
        // keeps its time, and one with an unreadable time keeps its text.
        QTest::newRow("running with ball, steps, link and stop hint")
            << j("{'running':[{'label':'T4','title':'Run','task_id':'a1','ball_at':'Codex','open':'codex://threads/4'}]}")
            << j("{'tasks':[{'task_id':'a1','from':'Claude','steps':["
                  "{'at':'2026-03-02T08:05:00.250Z','line':'took it'},{'at':'2026-03-02T08:06:00Z'},{'at':'yesterday','line':'odd'}]}]}")
            << "a1"
            << QStringList{back, QStringLiteral("text T4 Run"), QStringLiteral("text Running · from Claude"), QStringLiteral("text Ball with Codex"),
                           QStringLiteral("steps 09:05 took it / 09:06  /  odd"),
                           QStringLiteral("group [Open the chat -> open:codex://threads/4] (To stop it, tell any of your AIs “Stop T4”.)")};
        // The ball line belongs to running tasks only, but the stop hint also appears for a task
        // that needs the user, as long as it has a label to name.
        QTest::newRow("needs you with a ball: no ball line")
            << QByteArray("{}") << j("{'tasks':[{'task_id':'a1','state':'needs_you','ball_at':'Codex','label':'T4'}]}") << "a1"
            << QStringList{back, QStringLiteral("text T4"), QStringLiteral("text Needs you"),
                           QStringLiteral("group (To stop it, tell any of your AIs “Stop T4”.)")};
        // The hint tells the user which label to say, so without a label there is none, and the
        // group stays empty.
        QTest::newRow("running without label: no hint")
            << QByteArray("{}") << j("{'tasks':[{'task_id':'a1','state':'running','title':'T'}]}") << "a1"
            << QStringList{back, QStringLiteral("text T"), QStringLiteral("text Running"), QStringLiteral("group ")};
        // A finished task has nothing to stop, so its label brings no hint, and a link with a
        // script scheme brings no button.
        QTest::newRow("done from an app, rejected link")
            << QByteArray("{}")
            << j("{'tasks':[{'task_id':'a1','state':'done','label':'T4','from':'Codex','open':'javascript:void','line':'Merged.'}]}")
            << "a1" << QStringList{back, QStringLiteral("text T4"), QStringLiteral("text Done · from Codex"), QStringLiteral("text Merged."), QStringLiteral("group ")};
        // Without title and label the heading falls back to "Needs you", although the task has no
        // state. The meta line then starts with the separator, because the state before it is
        // empty. A plain http link is not offered either.
        QTest::newRow("no state, with origin: the separator leads")
            << QByteArray("{}") << j("{'tasks':[{'task_id':'a1','from':'Codex','open':'http://example.com/x'}]}") << "a1"
            << QStringList{back, QStringLiteral("text Needs you"), QStringLiteral("text  · from Codex"), QStringLiteral("group ")};
        // The meta line is kept even when it has nothing to say, so the number of items does not
        // depend on it.
        QTest::newRow("no state, no origin: an empty meta line")
            << QByteArray("{}") << j("{'tasks':[{'task_id':'a1','title':'T','steps':[]}]}") << "a1"
            << QStringList{back, QStringLiteral("text T"), QStringLiteral("text "), QStringLiteral("group ")};
    }

    void detail()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, history);
        QFETCH(QString, id);
        QFETCH(QStringList, expected);
        // The status and the history are set separately, as in the running program, and the view
        // has to bring them together by id.
        Fixture fixture(statusFrom(status));
        fixture.model.setHistory(historyFrom(history));
        QCOMPARE(PageDescription::items(TaskDetailView{fixture.model, id}.items()), expected);
    }

    void detailChatLinkOfMoreThan512Characters()
    {
        Fixture fixture;
        // The prefix has 10 characters, so 503 more make 513, one over the limit. The comparison
        // below guards this sum against later edits of the prefix.
        const QString link = QStringLiteral("codex://t/") + QString(503, u'a');
        QCOMPARE(link.size(), 513);
        WindowTask task;
        task.task_id = QStringLiteral("a1");
        task.state = QStringLiteral("done");
        task.open = link;
        fixture.model.setHistory({task});
        // The buttons stand in the last group of the page. It stays there when the link is
        // refused, only without a button.
        QCOMPARE(PageDescription::item(TaskDetailView{fixture.model, QStringLiteral("a1")}.items().last()), QStringLiteral("group "));
        // Dropping one character gives exactly 512, which is still accepted, so the two halves fix
        // the limit from both sides.
        task.open = link.chopped(1);
        fixture.model.setHistory({task});
        QVERIFY(PageDescription::item(TaskDetailView{fixture.model, QStringLiteral("a1")}.items().last()).contains(QStringLiteral("Open the chat")));
    }

    void connectionRows_data()
    {
        QTest::addColumn<QByteArray>("connection");
        QTest::addColumn<QString>("row");
        // Being off decides the text, but the stale state decides the button: a lost connection
        // has to be made again before switching it on makes sense.
        QTest::newRow("stale and off") << j("{'family':'claude','state':'stale','power':'off'}")
                                       << "row Claude | off | [Reconnect -> reconnect:claude]";
        QTest::newRow("not connected") << j("{'family':'grok','state':'not_connected'}")
                                       << "row Grok Bot | Reconnect | [Reconnect -> reconnect:grok]";
        // The arrow marks actions that lead to the account page. Giving more rights goes there,
        // while turning the connection off has an action of its own.
        QTest::newRow("connected, read") << j("{'family':'chatgpt','state':'connected','access':'read'}")
                                         << "row ChatGPT | Read only | [Allow tasks ↗ -> account:connection:chatgpt] [Turn off -> off:connection:chatgpt]";
        QTest::newRow("connected, delegate") << j("{'family':'claude','state':'connected','access':'delegate'}")
                                             << "row Claude | gives tasks | [Read only -> read:connection:claude] [Turn off -> off:connection:claude]";
        // Missing access reads the same as the right to give tasks, but no button to limit it is
        // offered, since the helper has not said what the access is.
        QTest::newRow("connected, no access") << j("{'family':'cursor','state':'connected'}")
                                              << "row Cursor | gives tasks | [Turn off -> off:connection:cursor]";
        QTest::newRow("connected and off") << j("{'family':'google','state':'connected','power':'off'}")
                                           << "row Antigravity | off | [Turn on ↗ -> account:connection:google]";
        // The name from the helper comes before the one derived from the family. Without a state
        // the text asks to reconnect, yet the button is the one for a connection that is on.
        QTest::newRow("no state") << j("{'family':'claude','name':'Mine'}") << "row Mine | Reconnect | [Turn off -> off:connection:claude]";
        // A missing family leaves the part after the colon empty; the row is still shown under
        // "unknown".
        QTest::newRow("no family") << j("{'state':'stale'}") << "row unknown | Reconnect | [Reconnect -> reconnect:]";
        QTest::newRow("no family, on") << j("{'state':'connected'}") << "row unknown | gives tasks | [Turn off -> off:connection:]";
    }

    void connectionRows()
    {
        QFETCH(QByteArray, connection);
        QFETCH(QString, row);
        // The rows go through the real decoder, so a key left out of the test data reaches the
        // view as a missing value and not as an empty one.
        const Connection decoded = Connection::decode(QJsonDocument::fromJson(connection).object());
        QCOMPARE(PageDescription::item(AIsView::connectionRow(decoded)), row);
    }

    void appRows_data()
    {
        QTest::addColumn<QByteArray>("app");
        QTest::addColumn<QString>("row");
        // Signing in from here depends on the app: this one gets the button, while the next row,
        // with the same state, only gets the switch.
        QTest::newRow("codex signed out") << j("{'host':'codex','state':'signed_out'}") << "row Codex |  | [Sign in -> signIn:codex]";
        QTest::newRow("antigravity signed out") << j("{'host':'antigravity','state':'signed_out'}")
                                                << "row Antigravity |  | [Turn off -> off:app:antigravity]";
        QTest::newRow("antigravity signed out, off") << j("{'host':'antigravity','state':'signed_out','power':'off'}")
                                                     << "row Antigravity | off | [Turn on ↗ -> account:app:antigravity]";
        // An available update is checked before the installed state, so this row shows the update
        // button and not "not installed". The name appears in the row and in the button with its
        // ampersand unchanged.
        QTest::newRow("update beats not installed")
            << j("{'host':'codex','name':'A&B','state':'not_installed','outdated':true,'update':'command','version':'1.0'}")
            << "row A&B | v1.0 | [Update A&B now -> update:codex]";
        QTest::newRow("not installed") << j("{'host':'cursor','state':'not_installed'}") << "row Cursor |  | (not installed)";
        // An unknown host is shown by its raw id and gets no buttons, even though its state is
        // ready.
        QTest::newRow("unknown host") << j("{'host':'foo','state':'ready'}") << "row foo |  | ";
        // The parts of the line have a fixed order: plan, address, version, and "off" last.
        QTest::newRow("account line and off")
            << j("{'host':'claude','power':'off','account':{'email':'a@b.c','plan':'Max'},'version':'2'}")
            << "row Claude Code | Max · a@b.c · v2 · off | [Turn on ↗ -> account:app:claude]";
        QTest::newRow("no name, no host") << j("{'state':'ready'}") << "row unknown |  | ";
    }

    void appRows()
    {
        QFETCH(QByteArray, app);
        QFETCH(QString, row);
        const HostApp decoded = HostApp::decode(QJsonDocument::fromJson(app).object());
        QCOMPARE(PageDescription::item(AIsView::appRow(decoded)), row);
    }

    void updateAll_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("updateLine");
        QTest::addColumn<QString>("expected");
        const QString button = QStringLiteral("group [Update all AI apps -> updateAll]");
        // An empty expectation stands for a page without the update row, which the test checks in
        // a different way.
        QTest::newRow("no apps") << QByteArray("{}") << QString() << QString();
        QTest::newRow("all not installed") << j("{'apps':[{'host':'codex','state':'not_installed'}]}") << QString() << QString();
        // Only an explicit "not installed" takes an app out. The second app has no state, so it
        // counts as installed and is enough to bring the button.
        QTest::newRow("one without state") << j("{'apps':[{'host':'codex','state':'not_installed'},{'host':'x'}]}") << QString() << button;
        // While an update line is set, it takes the button's place, so a second update cannot be
        // started from this page.
        QTest::newRow("a line instead") << j("{'apps':[{'host':'codex','state':'ready'}]}") << "Updating Codex …"
                                        << "text Updating Codex …";
    }

    void updateAll()
    {
        QFETCH(QByteArray, status);
        QFETCH(QString, updateLine);
        QFETCH(QString, expected);
        Fixture fixture(statusFrom(status));
        // A null text means that the row sets no line at all, so the model keeps its starting
        // value.
        if (!updateLine.isNull())
            fixture.model.setUpdateLine(updateLine);
        QStringList page = PageDescription::items(AIsView{fixture.model}.items(now));
        // The button to connect another AI ends the page in each row. Taking it off first makes
        // the item under test the last one.
        QCOMPARE(page.takeLast(), QStringLiteral("group [Connect another AI … -> account]"));
        const QString last = page.last();
        // With no update row the last item is whatever came before it, here a heading, so the test
        // only rules out a button group and an update line.
        if (expected.isEmpty())
            QVERIFY2(!last.startsWith(QStringLiteral("group")) && !last.startsWith(QStringLiteral("text Updating")), qPrintable(last));
        else
            QCOMPARE(last, expected);
    }

    void aisPageWithoutStatus()
    {
        Fixture fixture;
        // Both headings stay without a status, but the usage section and the update button
        // disappear because there are no apps to fill them.
        QCOMPARE(PageDescription::items(AIsView{fixture.model}.items(now)),
                 (QStringList{QStringLiteral("heading Your AIs"), QStringLiteral("heading Working on this Mac"),
                              QStringLiteral("group [Connect another AI … -> account]")}));
    }

    void aisPageOrder()
    {
        // The app's usage figure is what brings in the usage section with its note. The update and
        // connect buttons always come after it.
        Fixture fixture(statusFrom(j("{'connections':[{'family':'claude','state':'connected'}],"
                                       "'apps':[{'host':'codex','state':'ready','usage':{'left':50}}]}")));
        QCOMPARE(PageDescription::items(AIsView{fixture.model}.items(now)),
                 (QStringList{QStringLiteral("heading Your AIs"), QStringLiteral("row Claude | gives tasks | [Turn off -> off:connection:claude]"),
                              QStringLiteral("heading Working on this Mac"), QStringLiteral("row Codex |  | [Turn off -> off:app:codex]"),
                              QStringLiteral("heading Usage"), QStringLiteral("usage Codex"),
                              QStringLiteral("text Read on this Mac; none of it goes to Wendraloft. API value: what these tokens would cost at API list prices."),
                              QStringLiteral("group [Update all AI apps -> updateAll]"), QStringLiteral("group [Connect another AI … -> account]")}));
    }

    void macsPage_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QStringList>("expected");
        const QString add = QStringLiteral("group [Add a Mac · copy download link -> copyDownloadLink]");
        // The empty byte array is null here, and the test turns that into no status at all. An
        // empty JSON object would be a status without fields. The signal is stored as an int and
        // cast back in the test.
        QTest::newRow("no status") << QByteArray() << int(Signal::red) << QStringList{QStringLiteral("row Mac (this Mac) |  | (Offline)"), add};
        // An empty computer name is replaced by "Mac". The app marked as not installed is left
        // out, while the one without a state is listed, the same rule as for the update button.
        QTest::newRow("empty name, apps and version, running")
            << j("{'computer':'','helperVersion':'1.2.3','apps':[{'host':'codex','state':'ready'},{'host':'claude','state':'not_installed'},{'host':'cursor'}]}")
            << int(Signal::running) << QStringList{QStringLiteral("row Mac (this Mac) | Codex, Cursor · Wendraloft 1.2.3 | (Online)"), add};
        // The red signal overrides both the running state and the online entry in the list. This
        // computer's entry there is recognised by its name and not shown a second time.
        QTest::newRow("red whatever the file says")
            << j("{'computer':'Studio','state':'running','computers':[{'name':'Studio','online':'online'}]}")
            << int(Signal::red) << QStringList{QStringLiteral("row Studio (this Mac) |  | (Offline)"), add};
        // An entry without any fields still gets a row, named "Mac" and offline, because this
        // computer has a name and cannot be confused with it.
        QTest::newRow("other computers")
            << j("{'computer':'MBP','computers':[{'name':'MBP'},{'name':'Studio','online':'online','apps':'Codex'},{}]}")
            << int(Signal::green)
            << QStringList{QStringLiteral("row MBP (this Mac) |  | (Online)"), QStringLiteral("row Studio | Codex | (Online)"),
                           QStringLiteral("row Mac |  | (Offline)"), add};
        // Without a name for this computer, entries with no name or an empty one are dropped. The
        // named entry stays, and this Mac's row comes from the signal alone.
        QTest::newRow("no computer: unnamed ones left out")
            << j("{'computers':[{'name':'MBP','online':'offline'},{'online':'online'},{'name':''}]}") << int(Signal::green)
            << QStringList{QStringLiteral("row Mac (this Mac) |  | (Online)"), QStringLiteral("row MBP |  | (Offline)"), add};
    }

    void macsPage()
    {
        QFETCH(QByteArray, status);
        QFETCH(int, signal);
        QFETCH(QStringList, expected);
        Fixture fixture(status.isNull() ? std::nullopt : std::optional<HelperStatus>(statusFrom(status)), Signal(signal));
        QCOMPARE(PageDescription::items(MacsView{fixture.model}.items()), expected);
    }

    void linkCopiedUntilShownAgain()
    {
        Fixture fixture;
        // The note follows the model's copied flag and stands in the same group as the button, so
        // copying adds no item to the page.
        fixture.model.setCopied(true);
        QCOMPARE(PageDescription::items(MacsView{fixture.model}.items()).last(),
                 QStringLiteral("group [Add a Mac · copy download link -> copyDownloadLink] (Link copied)"));
    }

    void generalPage()
    {
        Fixture fixture;
        // The liveness test is passed in, so the page never asks the system about a real process
        // id.
        const auto never = [](qint32) { return false; };
        QStringList page = PageDescription::items(GeneralView{fixture.model, never}.items());
        QCOMPARE(page.mid(0, 4),
                 (QStringList{QStringLiteral("row Open at login |  | <switch off -> toggleLogin>"),
                              QStringLiteral("row Notifications | Only when something needs you | <switch on -> toggleMuted>"),
                              QStringLiteral("row Account, plan and invoices | On wendraloft.com, signed in | [Account and billing ↗ -> account]"),
                              QStringLiteral("row Restart Wendraloft | No status file found. | [Restart Wendraloft -> restart]")}));
        QCOMPARE(page.size(), 5); // the problem row, and no version line without a status

        fixture.model.toggleMuted();
        // The new snapshot has a status and no issue, so its message takes the place of the text
        // about the missing file, and its version adds a line at the end.
        fixture.model.setSnapshot(Snapshot{statusFrom(j("{'helperVersion':'0.9.4','message':'All good'}")), Signal::green, std::nullopt, {}});
        page = PageDescription::items(GeneralView{fixture.model, never}.items());
        QCOMPARE(page[1], QStringLiteral("row Notifications | Only when something needs you | <switch off -> toggleMuted>"));
        QCOMPARE(page[3], QStringLiteral("row Restart Wendraloft | All good | [Restart Wendraloft -> restart]"));
        QCOMPARE(page.last(), QStringLiteral("text Wendraloft 0.9.4"));
    }

    void problemSection_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("alive");
        QTest::addColumn<QStringList>("expected");
        // The placeholder takes the hint, which changes with the state; the title and button text
        // around it stay the same.
        const QString idle = QStringLiteral("row Report a problem | %1 | [Report a problem … -> reportProblem]");
        const QString idleRow = idle.arg(QStringLiteral("Codex or Claude Code checks on this Mac what is not working."));
        // While a check is running, the button stays visible but is switched off, so a second
        // report cannot be started beside it.
        const QString live = QStringLiteral("row Report a problem | Running now; the answer comes as a notification. | [Report a problem … -> reportProblem, off]");
        const QString failed = QStringLiteral("Report a problem: not checked");
        QTest::newRow("no record") << QByteArray() << false << QStringList{idleRow};
        QTest::newRow("running, live") << j("{'state':'running','pid':42,'reason':'r'}") << true << QStringList{live};
        // The record says running, but its process is gone, so the section treats the check as
        // failed: the button works again and the reason appears on a card.
        QTest::newRow("running, dead pid, reason") << j("{'state':'running','pid':42,'reason':'gone'}") << false
                                                   << QStringList{idleRow, QStringLiteral("card %1 | gone | ").arg(failed)};
        // An id of 0 counts as not running even though the liveness test would say yes. Without a
        // reason there is nothing to put on a card.
        QTest::newRow("running, zero pid") << j("{'state':'running','pid':0}") << true << QStringList{idleRow};
        QTest::newRow("running, no pid, reason") << j("{'state':'running','reason':'x'}") << true
                                                 << QStringList{idleRow, QStringLiteral("card %1 | x | ").arg(failed)};
        // Being done is not enough: without an answer, missing or empty, there is no card.
        QTest::newRow("done without answer") << j("{'state':'done','app':'Codex'}") << false << QStringList{idleRow};
        QTest::newRow("done, empty answer") << j("{'state':'done','answer':''}") << false << QStringList{idleRow};
        // The answer is shown as plain text with its markup. The link's scheme and the folder
        // outside the reports directory each cost the card its button, but not the card itself.
        QTest::newRow("done, rejected link and folder")
            << j("{'state':'done','app':'Codex','answer':'<b>fine</b>','open':'javascript:x','folder':'/etc'}") << false
            << QStringList{idleRow, QStringLiteral("card Codex checked the problem | <b>fine</b> | ")};
        // The placeholder is replaced in the test, where the reports path is known. The test
        // creates no such folder, so the button depends on the path; report.md is looked at only
        // on the click.
        QTest::newRow("done, link and folder")
            << j("{'state':'done','app':'Codex','answer':'ok','open':'codex://t/1','folder':'@REPORTS@/r1'}") << false
            << QStringList{idleRow, QStringLiteral("card Codex checked the problem | ok | [Open chat -> open:codex://t/1] [Show report -> showProblemReport]")};
        QTest::newRow("failed") << j("{'state':'failed','reason':'no AI'}") << false
                                << QStringList{idleRow, QStringLiteral("card %1 | no AI | ").arg(failed)};
        // A state the section does not know is treated as failed, and the answer that came with it
        // is left out.
        QTest::newRow("other state") << j("{'state':'weird','reason':'r','answer':'a'}") << false
                                     << QStringList{idleRow, QStringLiteral("card %1 | r | ").arg(failed)};
        // A missing app is replaced by the program's own name, but an empty one, as in the next
        // row, is kept and leaves a gap in the title.
        QTest::newRow("done without app") << j("{'state':'done','answer':'a'}") << false
                                          << QStringList{idleRow, QStringLiteral("card Wendraloft checked the problem | a | ")};
        QTest::newRow("done, empty app") << j("{'state':'done','answer':'a','app':''}") << false
                                         << QStringList{idleRow, QStringLiteral("card  checked the problem | a | ")};
    }

    void problemSection()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, alive);
        QFETCH(QStringList, expected);
        Fixture fixture;
        const QString reports = TestSupport::scratchRoot() + QStringLiteral("/runner/reports");
        fixture.model.reportsURL = reports;
        // The path has to be filled in before decoding, and it must be the same one the model
        // holds, or the folder would count as outside.
        record.replace("@REPORTS@", reports.toUtf8());
        fixture.model.setProblem(record.isNull() ? std::nullopt : ProblemRecord::decode(record));
        // Guards the test data: a record that failed to decode would also give no problem, and a
        // row expecting only the idle line would then pass by mistake.
        QCOMPARE(record.isNull(), !fixture.model.problem().has_value());
        QList<qint32> asked;
        // Remembers each id it is asked about, so the test can check the question as well as the
        // answer.
        const auto liveness = [&](qint32 pid) {
            asked.append(pid);
            return alive;
        };
        QCOMPARE(PageDescription::items(ProblemSection{fixture.model, liveness}.items()), expected);
        // Only an id above 0 is put to the liveness test.
        QVERIFY(!asked.contains(0));

        // Without a reports directory no folder can lie inside it, so the button has to go even in
        // the row where it was just shown.
        fixture.model.reportsURL.reset();
        const QStringList withoutReports = PageDescription::items(ProblemSection{fixture.model, liveness}.items());
        QVERIFY(!withoutReports.join(u'\n').contains(QStringLiteral("Show report")));
    }
};

WENDRALOFT_TEST_MAIN(TestWindowPages)
#include "tst_window_pages.moc"
