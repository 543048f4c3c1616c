// A refresh that finds nothing changed leaves everything as the last full one drew it, so it must
// only do so when a full refresh would draw the same. Each judgement that reads the clock names the
// instant its result first changes; and a controller that skips unchanged refreshes, run beside one
// that never skips through a table of status files, clocks and events, shows the same at each step.
#include "ControllerFixture.h"
#include "StdoutCapture.h"
#include "TestSupport.h"
#include "../Window/PageDescription.h"

#include "Menu/MenuPlan.h"
#include "Menu/NoticeTracker.h"
#include "Runtime/HelperStatus.h"
#include "Runtime/Settle.h"
#include "Runtime/StatusReader.h"
#include "Support/ChangeWatch.h"
#include "Support/Iso8601.h"
#include "Support/ZoneDay.h"
#include "Window/MainView.h"
#include "Window/MainWindowController.h"
#include "Window/PageView.h"
#include "Window/UsagePlan.h"

#include <QLabel>
#include <QProcess>
#include <QWidgetAction>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Judgement { status, settle, pill, helperLoss, serverLoss, usage, day };

QDateTime at(const char *text) { return *Iso8601::parse(QString::fromLatin1(text)); }
QString iso(const QDateTime &time) { return time.toUTC().toString(Qt::ISODateWithMs); }

// `%NOW%` and `%NOW+s%` / `%NOW-s%` stand for times around `now`, `%PID%` for this process.
QByteArray filled(QString text, const QDateTime &now)
{
    static const QRegularExpression pattern(QStringLiteral("%NOW([+-][0-9.]+)?%"));
    QRegularExpressionMatch match;
    while ((match = pattern.match(text)).hasMatch()) {
        const double seconds = match.captured(1).isEmpty() ? 0 : match.captured(1).toDouble();
        text.replace(match.capturedStart(), match.capturedLength(), iso(now.addMSecs(qint64(seconds * 1000))));
    }
    text.replace(QStringLiteral("%PID%"), QString::number(::getpid()));
    return text.toUtf8();
}

HelperStatus decoded(const QByteArray &json)
{
    const auto status = HelperStatus::fromJson(json);
    if (!status)
        qFatal("status of a row does not decode: %s", json.constData());
    return *status;
}

// What a judgement gives at `now` for a status written at `start`, as text; with a watch, what it
// read of the clock goes there.
QString outcome(Judgement judgement, const QByteArray &json, const QTimeZone &zone, const QDateTime &start,
                const QDateTime &now, ChangeWatch *watch)
{
    const HelperStatus status = decoded(json);
    switch (judgement) {
    case Judgement::status: {
        const Snapshot snapshot = StatusReader::judge(status, now, StatusReader::processAlive, watch);
        return signalName(snapshot.signal) + QString::number(snapshot.issue ? int(*snapshot.issue) : -1);
    }
    case Judgement::settle: {
        const SettleMarks marks{{SettlePlan::key(status.attention->first()),
                                 SettleMark{start.toMSecsSinceEpoch() / 1000.0 + SettleStore::laterSeconds, false}}};
        return QString::number(SettlePlan::split(*status.attention, marks, now, watch).visible.size());
    }
    case Judgement::pill: {
        const MenuPlan::Pill pill = MenuPlan::pill(StatusReader::judge(status, start), now, zone, watch);
        return pill.text + u'/' + QString::number(int(pill.tone));
    }
    case Judgement::helperLoss:
    case Judgement::serverLoss: {
        // Seen well first, lost at `start`: what one more call at `now` notifies.
        const bool helper = judgement == Judgement::helperLoss;
        HelperStatus reachable = status;
        reachable.serverReachable = true;
        NoticeTracker tracker;
        tracker.update(Snapshot{reachable, Signal::green, {}, {}}, start.addSecs(-5));
        tracker.update(helper ? Snapshot{status, Signal::red, StatusIssue::outdated, {}} : Snapshot{status, Signal::yellow, {}, {}},
                       start);
        if (watch)
            tracker.watchChanges(*watch);
        QStringList ids;
        for (const Notice &notice : tracker.update(*tracker.previous, now))
            ids << notice.id;
        return ids.join(u',');
    }
    case Judgement::usage: {
        const std::optional<PlanUsage> &usage = status.apps->first().usage;
        if (watch)
            UsagePlan::watchChanges(usage, now, zone, *watch);
        return UsagePlan::lines(usage, now, zone).join(u'|');
    }
    case Judgement::day: {
        const ZoneDay day(now, zone);
        if (watch)
            watch->changesAt(day.end());
        return day.date().toString(Qt::ISODate);
    }
    }
    return QString();
}

// ---- Two controllers side by side

struct Step {
    // `write` leaves a file as old as a real helper's status is when read; `writeFresh` one just
    // written. `showWindow` and `killChild` (of the update's child with the text "update", else of
    // the helper's and the report's) refresh after what they do.
    // `minimize` and `restore` act on the main window, then refresh.
    // `reportStarts` writes a running problem report's record and tells the controller, as the
    // reporter does.
    enum class Act { refresh, open, settleLater, write, writeFresh, rewriteInPlace, age, killChild, showWindow, minimize,
                     restore, reportStarts };
    qint64 afterMs = 0;
    Act act = Act::refresh;
    QString text;
    // Whether the skipping controller judges anew at this step.
    bool judged = true;
};
using Steps = QList<Step>;

Step step(qint64 afterMs, Step::Act act, bool judged, const QString &text = {}) { return Step{afterMs, act, text, judged}; }

// Ages a file as one the helper wrote a while ago: its identity is then trusted.
void age(const QString &path)
{
    const timespec times[2] = {{::time(nullptr) - 30, 0}, {::time(nullptr) - 30, 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

// The same bytes at the same inode: the file's times may not tell the versions apart.
void rewriteInPlace(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(file.size(), bytes.size());
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList menuRows(QMenu *menu, const QString &indent = {})
{
    QStringList rows;
    for (QAction *action : menu->actions()) {
        QString row = indent + describeRow(action) + u' ' + action->text();
        if (auto *widgetAction = qobject_cast<QWidgetAction *>(action); widgetAction && widgetAction->defaultWidget()) {
            for (const QLabel *label : widgetAction->defaultWidget()->findChildren<QLabel *>())
                row += QStringLiteral(" «") + label->text() + QStringLiteral("»");
        }
        rows << row;
        if (action->menu())
            rows << menuRows(action->menu(), indent + QStringLiteral("  "));
    }
    return rows;
}

struct Side {
    ControllerFixture fixture;
    QProcess *child = nullptr;
    QStringList printed;

    MenuController &controller() { return *fixture.controller; }
    QString statusPath() const { return fixture.runner() + QStringLiteral("/status.json"); }

    void act(const Step &step, const QByteArray &bytes)
    {
        StdoutCapture capture;
        const qsizetype before = fixture.output.size();
        switch (step.act) {
        case Step::Act::refresh: controller().refresh(); break;
        case Step::Act::open: controller().menuWillOpen(); break;
        case Step::Act::settleLater: {
            const auto first = controller().snapshot().status->attention->first();
            controller().settle(SettlePlan::key(first), false);
            break;
        }
        case Step::Act::write:
            TestSupport::writeFile(statusPath(), bytes);
            age(statusPath());
            controller().refresh();
            break;
        case Step::Act::writeFresh: TestSupport::writeFile(statusPath(), bytes); controller().refresh(); break;
        case Step::Act::rewriteInPlace: rewriteInPlace(statusPath(), bytes); controller().refresh(); break;
        case Step::Act::age: age(statusPath()); controller().refresh(); break;
        case Step::Act::killChild: controller().refresh(); break;
        case Step::Act::showWindow:
            controller().showWindow(step.text);
            controller().refresh();
            break;
        case Step::Act::reportStarts:
            TestSupport::writeFile(fixture.runner() + QStringLiteral("/reports/latest.json"),
                                   QStringLiteral(R"({"state":"running","app":"codex","pid":%1})").arg(step.text).toUtf8());
            controller().problems().onChange();
            controller().refresh();
            break;
        case Step::Act::minimize:
        case Step::Act::restore:
            if (step.act == Step::Act::minimize)
                controller().mainWindow()->window()->showMinimized();
            else
                controller().mainWindow()->window()->showNormal();
            controller().refresh();
            break;
        }
        QCoreApplication::processEvents();
        printed = fixture.output.mid(before) + capture.lines();
    }

    // Everything the user and the dry-run output see, in one list of lines.
    QStringList shown()
    {
        MenuController &c = controller();
        QStringList lines{QStringLiteral("tooltip ") + c.item().toolTip(),
                          QStringLiteral("label ") + c.item().accessibilityLabel(),
                          QStringLiteral("pill %1 %2").arg(c.pill().text).arg(int(c.pill().tone)),
                          QStringLiteral("headline ") + c.headline(),
                          QStringLiteral("dot ") + c.dot().name(QColor::HexArgb)};
        for (const QString &line : printed)
            lines << QStringLiteral("printed ") + line;
        c.buildMenu();
        lines << menuRows(c.menu());
        if (MainWindowController *window = c.mainWindow(); window && window->isVisible())
            lines << PageDescription::items(window->view()->pageView()->items());
        return lines;
    }
};

} // namespace

Q_DECLARE_METATYPE(Judgement)
Q_DECLARE_METATYPE(Steps)

class TestRefreshEquivalence : public QObject {
    Q_OBJECT

private slots:
    void judgementsNameTheirNextChange_data()
    {
        QTest::addColumn<Judgement>("judgement");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QDateTime>("now");

        const QString live = QStringLiteral(R"({"schemaVersion":1,"pid":%PID%,"state":"running","updatedAt":"%NOW%")");
        const QDateTime morning = at("2026-06-10T08:00:00Z");
        QTest::newRow("a current status grows too old")
            << Judgement::status << R"({"schemaVersion":1,"pid":%PID%,"updatedAt":"%NOW-100.5%"})" << "UTC" << morning;
        QTest::newRow("a status from the future becomes current")
            << Judgement::status << R"({"schemaVersion":1,"pid":%PID%,"updatedAt":"%NOW+200%"})" << "UTC" << morning;
        QTest::newRow("a later mark runs out")
            << Judgement::settle << R"({"schemaVersion":1,"attention":[{"task_id":"a"},{"task_id":"b"}]})" << "UTC" << morning;
        QTest::newRow("the just-done window opens")
            << Judgement::pill << live + R"(,"done":[{"ended_at":"%NOW+5.25%","open":"codex://t"}]})" << "UTC" << morning;
        QTest::newRow("the just-done window closes")
            << Judgement::pill << live + R"(,"done":[{"ended_at":"%NOW-3%"}]})" << "UTC" << morning;
        // 23:59:58 in Berlin: midnight comes before the window's twenty seconds are up.
        QTest::newRow("midnight ends the just-done pill")
            << Judgement::pill << live + R"(,"done":[{"ended_at":"%NOW-3%"}]})" << "Europe/Berlin"
            << at("2026-06-10T21:59:58Z");
        QTest::newRow("the helper's grace") << Judgement::helperLoss << live + "}" << "UTC" << morning;
        QTest::newRow("the server's grace")
            << Judgement::serverLoss << live + R"(,"serverReachable":false})" << "UTC" << morning;
        const QString usage = live + R"(,"apps":[{"host":"codex","usage":{"windows":[{"kind":"session","used":40,"resets_at":"%1"}]}}]})";
        QTest::newRow("a limit that ends") << Judgement::usage << usage.arg("%NOW+3600%") << "Europe/Berlin" << morning;
        QTest::newRow("a reset comes within six days")
            << Judgement::usage << usage.arg("%NOW+518500%") << "Europe/Berlin" << morning;
        QTest::newRow("today ends at midnight") << Judgement::day << live + "}" << "Europe/Berlin" << morning;
        // Clocks there go from 00:00 straight to 01:00, and once from 00:00 back to 23:00.
        QTest::newRow("a day without its midnight")
            << Judgement::day << live + "}" << "America/Santiago" << at("2026-09-05T23:00:00Z");
        QTest::newRow("a day with its last hour twice")
            << Judgement::day << live + "}" << "America/Santiago" << at("2026-04-04T23:00:00Z");
    }

    void judgementsNameTheirNextChange()
    {
        QFETCH(Judgement, judgement);
        QFETCH(QString, status);
        QFETCH(QString, zone);
        QFETCH(QDateTime, now);
        const QTimeZone timeZone(zone.toLatin1());
        if (!timeZone.isValid())
            QSKIP("the zone's rules are not installed");
        const QByteArray json = filled(status, now);

        ChangeWatch watch;
        const QString first = outcome(judgement, json, timeZone, now, now, &watch);
        QVERIFY2(watch.nextChange(), qPrintable(first));
        const QDateTime next = QDateTime::fromMSecsSinceEpoch(*watch.nextChange(), Qt::UTC);
        QVERIFY(next > now);
        // Up to the instant named the result stands; at it, it changes.
        QCOMPARE(outcome(judgement, json, timeZone, now, next.addMSecs(-1), nullptr), first);
        QVERIFY2(outcome(judgement, json, timeZone, now, next, nullptr) != first,
                 qPrintable(iso(next) + QStringLiteral(": still ") + first));
    }

    void aFreshFileIsNeverTrusted()
    {
        // Two versions written within one tick of the file clock share their identity.
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/status.json");
        TestSupport::writeFile(path, "{}");
        const qint64 wall = QDateTime::currentMSecsSinceEpoch();
        RefreshGate gate({path});
        RefreshGate::Inputs inputs;
        inputs.files = gate.files();
        QVERIFY(!inputs.files.first().settled);
        gate.keep(inputs, 1000, ChangeWatch());
        QVERIFY(!gate.unchanged(inputs, 1000));
        inputs.files = {RefreshGate::FileSeen::of(QFile::encodeName(path), wall + 1000)};
        QVERIFY(inputs.files.first().settled);
        gate.keep(inputs, 1000, ChangeWatch());
        QVERIFY(gate.unchanged(inputs, 1000));
        QVERIFY2(!gate.unchanged(inputs, 999), "a clock that went back");
    }

    void skippingShowsWhatJudgingShows_data()
    {
        QTest::addColumn<QString>("status");
        // From the first step to the next midnight of the zone the controllers read "today" in.
        QTest::addColumn<qint64>("toMidnight");
        QTest::addColumn<Steps>("steps");
        using A = Step::Act;
        const qint64 noon = 12 * 3600 * 1000;

        const QString live = QStringLiteral(R"({"schemaVersion":1,"pid":%PID%,"state":"running","serverReachable":true,"updatedAt":"%NOW%")");
        QTest::newRow("a stale threshold crossed")
            << live + "}" << noon
            << Steps{step(0, A::write, true), step(5000, A::refresh, false), step(60000, A::open, false),
                     step(120000, A::refresh, false), step(120001, A::refresh, true), step(125000, A::refresh, false),
                     // The helper notice, two minutes after the status went red.
                     step(240001, A::refresh, true), step(245000, A::refresh, false)};
        QTest::newRow("the just-done window closing")
            << live + R"(,"done":[{"title":"Report","ended_at":"%NOW-2%","open":"claude://t/1","task_id":"ab12"}]})" << noon
            << Steps{step(0, A::write, true), step(5000, A::refresh, false), step(18000, A::refresh, false),
                     step(18001, A::refresh, true), step(23000, A::open, false)};
        QTest::newRow("a mark added, and its end")
            << QStringLiteral(R"({"schemaVersion":1,"pid":%PID%,"updatedAt":"%NOW-3600%","attention":[{"task_id":"a1","title":"First","line":"One"},{"task_id":"b2","title":"Second"}]})")
            << noon
            << Steps{step(0, A::write, true), step(5000, A::refresh, false), step(6000, A::settleLater, true),
                     step(11000, A::open, false), step(6000 + 10800000 - 1, A::refresh, false),
                     step(6000 + 10800000, A::refresh, true), step(6000 + 10805000, A::refresh, false)};
        QTest::newRow("a file replaced in place within one second")
            << live + R"(,"attention":[{"task_id":"a1","title":"Old"}]})" << noon
            << Steps{step(0, A::writeFresh, true), step(100, A::rewriteInPlace, true, QStringLiteral("New")),
                     step(200, A::refresh, true), step(300, A::age, true), step(5300, A::refresh, false)};
        QTest::newRow("a limit that ends, the window open")
            << live + R"(,"apps":[{"host":"codex","state":"ready","usage":{"windows":[{"kind":"session","used":40,"resets_at":"%NOW+60%"}]}}]})" << noon
            << Steps{step(0, A::write, true), step(1000, A::showWindow, true, QStringLiteral("ais")),
                     step(5000, A::refresh, false), step(59999, A::refresh, false), step(60000, A::refresh, true),
                     step(65000, A::refresh, false)};
        // The note of an item put aside reads its end as a weekday and time until that day comes.
        QTest::newRow("midnight, the window open")
            << live + R"(,"attention":[{"task_id":"a1","title":"Late question"}]})" << qint64(40000)
            << Steps{step(0, A::write, true), step(1000, A::settleLater, true),
                     step(2000, A::showWindow, true, QStringLiteral("tasks")), step(5000, A::refresh, false),
                     step(40000 - 1, A::refresh, false), step(40000, A::refresh, true), step(45000, A::open, false)};
        QTest::newRow("the helper's process ends")
            << QStringLiteral(R"({"schemaVersion":1,"pid":%CHILD%,"state":"running","updatedAt":"%NOW%"})") << noon
            << Steps{step(0, A::write, true), step(5000, A::refresh, false), step(10000, A::killChild, true),
                     step(15000, A::refresh, false)};
        // A minimized window gets no snapshots; back on screen it shows the current one.
        QTest::newRow("the window minimized and restored")
            << live + "}" << noon
            << Steps{step(0, A::write, true), step(1000, A::showWindow, true, QStringLiteral("tasks")),
                     step(2000, A::minimize, true), step(3000, A::write, true, QStringLiteral("attention")),
                     step(8000, A::refresh, false), step(9000, A::restore, true), step(14000, A::refresh, false)};
        QTest::newRow("an update of all apps ends, the window open")
            << live + "}" << noon
            << Steps{step(0, A::write, true), step(1000, A::showWindow, true, QStringLiteral("ais")),
                     step(5000, A::refresh, false), step(10000, A::killChild, true, QStringLiteral("update")),
                     step(15000, A::refresh, false)};
        QTest::newRow("a running problem report ends, the window open")
            << live + "}" << noon
            << Steps{step(0, A::write, true), step(1000, A::showWindow, true, QStringLiteral("general")),
                     step(2000, A::reportStarts, true), step(5000, A::refresh, false), step(10000, A::killChild, true),
                     step(15000, A::refresh, false)};
    }

    void skippingShowsWhatJudgingShows()
    {
        QFETCH(QString, status);
        QFETCH(qint64, toMidnight);
        QFETCH(Steps, steps);
        // Midnight of the zone "today" is read in, whatever zone that is, away from its changes of offset.
        const QDateTime start =
            QDateTime(QDate(2026, 6, 11), QTime(0, 0), QTimeZone::systemTimeZone()).toUTC().addMSecs(-toMidnight);
        QDateTime now = start;

        Side skipping, judging;
        judging.controller().refreshGate().enabled = false;
        // One child stands for the helper and the problem report, the other for the update of all apps.
        QProcess child, updating;
        for (QProcess *process : {&child, &updating}) {
            process->start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
            QVERIFY(process->waitForStarted());
        }
        const QString childPid = QString::number(child.processId());
        for (Side *side : {&skipping, &judging}) {
            side->controller().clock = [&now] { return now; };
            QDir().mkpath(side->fixture.runner() + QStringLiteral("/reports"));
            // An update of all apps runs while its child lives; its end is read on the system clock.
            const QString progress = side->fixture.runner() + QStringLiteral("/update-all.json");
            TestSupport::writeFile(progress, QStringLiteral(R"({"schemaVersion":1,"pid":%1,"phase":"updating","until":"%2"})")
                                                 .arg(QString::number(updating.processId()),
                                                      iso(QDateTime::currentDateTimeUtc().addSecs(3600)))
                                                 .toUtf8());
            age(progress);
        }

        QByteArray bytes = filled(QString(status).replace(QStringLiteral("%CHILD%"), childPid), start);
        for (int index = 0; index < steps.size(); ++index) {
            const Step &each = steps.at(index);
            now = start.addMSecs(each.afterMs);
            if (each.act == Step::Act::rewriteInPlace)
                bytes.replace("Old", each.text.toUtf8());
            if (each.act == Step::Act::write && each.text == u"attention")
                bytes = filled(QString(status).replace(QStringLiteral("}"), QStringLiteral(R"(,"attention":[{"task_id":"c3","title":"New"}]})")), start);
            QProcess &ending = each.text == u"update" ? updating : child;
            Step acted = each;
            if (each.act == Step::Act::reportStarts)
                acted.text = childPid;
            if (each.act == Step::Act::killChild && ending.state() != QProcess::NotRunning) {
                ending.kill();
                QVERIFY(ending.waitForFinished());
            }
            const qint64 judgedBefore = skipping.controller().fullRefreshes();
            skipping.act(acted, bytes);
            judging.act(acted, bytes);
            const QString where = QStringLiteral("step %1 at +%2 ms").arg(index).arg(each.afterMs);
            const QStringList skipped = skipping.shown(), judged = judging.shown();
            QVERIFY2(skipping.controller().item().icon() == judging.controller().item().icon(), qPrintable(where));
            if (skipped != judged) {
                for (qsizetype line = 0; line < std::max(skipped.size(), judged.size()); ++line) {
                    const QString a = skipped.value(line), b = judged.value(line);
                    if (a != b)
                        qWarning().noquote() << where << "skipping:" << a << "| judging:" << b;
                }
                QFAIL(qPrintable(where + QStringLiteral(": the two controllers show different things")));
            }
            QVERIFY2((skipping.controller().fullRefreshes() > judgedBefore) == each.judged,
                     qPrintable(where + (each.judged ? QStringLiteral(" should judge") : QStringLiteral(" should skip"))));
        }
        for (QProcess *process : {&child, &updating}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
    }
};

WENDRALOFT_TEST_MAIN(TestRefreshEquivalence)
#include "tst_refresh_equivalence.moc"
