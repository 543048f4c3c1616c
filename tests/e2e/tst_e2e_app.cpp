// The real binary in dry-run under the offscreen platform: its launch arguments, its lines on
// standard output, signals, and a clean stop that removes the heartbeat.
#include "TestSupport.h"

#include "Support/Iso8601.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <vector>
#include <unistd.h>

namespace {

// One run of the app with its own status, heartbeat, helper home and settings, or with those of
// another run.
class AppRun {
public:
    AppRun()
    {
        QDir().mkpath(path() + QStringLiteral("/runner"));
        QDir().mkpath(path() + QStringLiteral("/config"));
        QDir().mkpath(path() + QStringLiteral("/runtime"));
        QFile::setPermissions(path() + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    struct SameHome {};
    AppRun(SameHome, const AppRun &first) : m_dir(first.m_dir) {}
    ~AppRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString path() const { return m_dir->path(); }
    QString statusPath() const { return path() + QStringLiteral("/runner/status.json"); }
    QString heartbeatPath() const { return path() + QStringLiteral("/runner/menubar.json"); }
    // What the runner directory holds, hidden files included.
    QStringList runnerEntries() const
    {
        return QDir(path() + QStringLiteral("/runner"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    void start(const QStringList &arguments, bool withPaths = true)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"WENDRALOFT_STATUS_FILE", "WENDRALOFT_MENUBAR_FILE", "WENDRALOFT_HOME",
                                 "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("WENDRALOFT_DRY_RUN"), QStringLiteral("1"));
        if (withPaths) {
            env.insert(QStringLiteral("WENDRALOFT_STATUS_FILE"), statusPath());
            env.insert(QStringLiteral("WENDRALOFT_MENUBAR_FILE"), heartbeatPath());
            env.insert(QStringLiteral("WENDRALOFT_HOME"), path() + QStringLiteral("/helper-home"));
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path() + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("HOME"), path() + QStringLiteral("/home"));
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(path());
        m_process.start(QStringLiteral(WENDRALOFT_BINARY), arguments);
        QVERIFY2(m_process.waitForStarted(5000), qPrintable(m_process.errorString()));
        m_clock.start();
    }

    // Waits for the end; false when it does not come in time.
    bool finish(int timeoutMs = 15000)
    {
        // What the app printed before it ended can still be read afterwards and joins the output
        // gathered so far.
        const bool ended = m_process.waitForFinished(timeoutMs);
        m_out += m_process.readAllStandardOutput();
        return ended;
    }

    // The lines so far, with the milliseconds since start at which each was first seen.
    QStringList lines()
    {
        // Output is only ever appended, so a line keeps its index from one call to the next.
        // Callers rely on this when they pass an earlier line count as the place to search from.
        m_out += m_process.readAllStandardOutput();
        QStringList result = QString::fromUtf8(m_out).split(u'\n');
        // "A\nB\n" splits into "A", "B" and an empty string, which is dropped. No output at all
        // splits into one empty string, so the result is an empty list.
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }

    // Waits until a line matches; returns it, or an empty string on time-out.
    QString waitForLine(const QRegularExpression &pattern, int fromIndex, int timeoutMs, qint64 *atMs = nullptr)
    {
        // Searches all lines from the given index again on each round, so a line printed before
        // the call is found as well.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            const QStringList all = lines();
            for (int i = fromIndex; i < all.size(); ++i) {
                if (pattern.match(all.at(i)).hasMatch()) {
                    // This is the time at which the line was seen, which can be later than when it
                    // was printed.
                    if (atMs)
                        *atMs = m_clock.elapsed();
                    return all.at(i);
                }
            }
            // Waits for new output for at most 100 ms, so the time limit is checked regularly even
            // when the app is silent.
            m_process.waitForReadyRead(100);
        }
        return {};
    }

    QProcess &process() { return m_process; }
    QByteArray standardError() { return m_process.readAllStandardError(); }
    qint64 elapsed() const { return m_clock.elapsed(); }

private:
    std::shared_ptr<QTemporaryDir> m_dir = std::make_shared<QTemporaryDir>();
    QProcess m_process;
    QByteArray m_out;
    QElapsedTimer m_clock;
};

// Keeps the order of the lines, which the comparison of the action list depends on.
QStringList matching(const QStringList &lines, const QString &prefix)
{
    QStringList result;
    for (const QString &line : lines) {
        if (line.startsWith(prefix))
            result.append(line);
    }
    return result;
}

// Whether the process catches the signal now (its SigCgt mask in /proc).
bool catches(pid_t pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
    }
    return false;
}

// Every file below a folder with its size and time of change, one file left out.
QStringList filesAndTimes(const QString &folder, const QString &except)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path != except)
            found.append(path + u' ' + QString::number(it.fileInfo().size()) + u' '
                         + QString::number(it.fileInfo().lastModified().toMSecsSinceEpoch()));
    }
    found.sort();
    return found;
}

// A status that is current in both respects: the pid is that of the test process, which exists
// throughout the test, and the time is now.
QByteArray liveStatus()
{
    return QStringLiteral(R"({"schemaVersion":1,"pid":%1,"state":"running","serverReachable":true,"updatedAt":"%2"})")
        .arg(::getpid())
        .arg(Iso8601::formatUtc(QDateTime::currentDateTimeUtc()))
        .toUtf8();
}

} // namespace

class TestE2eApp : public QObject {
    Q_OBJECT

private slots:
    void showMenuPrintsItsBoundsOnceAndQuits()
    {
        AppRun run;
        run.start({QStringLiteral("--show-menu"), QStringLiteral("--quit-after"), QStringLiteral("3")});
        // The heartbeat file is the first sign that the app is up; its content is read only after
        // it appears.
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(run.heartbeatPath()), "the heartbeat is written at start", 10000);
        QFile heartbeat(run.heartbeatPath());
        QVERIFY(heartbeat.open(QIODevice::ReadOnly));
        // Compared as text, so the heartbeat must have no space between the colon and the number.
        QVERIFY(heartbeat.readAll().contains(QByteArray("\"pid\":") + QByteArray::number(run.process().processId())));

        qint64 rectAt = 0;
        const QString rect = run.waitForLine(QRegularExpression(QStringLiteral("^MENU_RECT ")), 0, 10000, &rectAt);
        QVERIFY2(!rect.isEmpty(), "no MENU_RECT line");
        // Printed at 2 s, not at the click that opens the menu at 0.5 s.
        QVERIFY2(rectAt >= 1500, qPrintable(QString::number(rectAt)));
        // The first two numbers may be negative, as positions can be; the last two may not.
        QVERIFY(QRegularExpression(QStringLiteral("^MENU_RECT -?\\d+,\\d+,\\d+,\\d+$")).match(rect).hasMatch());
        // Takes the third field between commas: "MENU_RECT 10,20,380,500" gives 380, which just
        // meets the minimum of 368 + 12.
        QVERIFY2(rect.section(u',', 2, 2).toInt() >= 368 + 12, qPrintable(rect));

        QVERIFY(run.finish());
        QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process().exitCode(), 0);
        // The limit is 100 ms under the 3 seconds asked for, because the clock starts a little
        // after the process does.
        QVERIFY2(run.elapsed() >= 2900, "quit too early");
        const QStringList lines = run.lines();
        // Counted after the app has ended, so a second line printed late would be noticed.
        QCOMPARE(matching(lines, QStringLiteral("MENU_RECT ")).size(), 1);
        // One at start and one as the menu opens.
        const QStringList states = matching(lines, QStringLiteral("STATE "));
        // No status file was written for this run, so both lines report the red state.
        QCOMPARE(states.size(), 2);
        for (const QString &state : states)
            QCOMPARE(state, QStringLiteral("STATE red Wendraloft is not running"));
        QVERIFY2(!QFile::exists(run.heartbeatPath()), "the heartbeat is removed at quit");
    }

    void exerciseActionsPrintsEveryActionInOrder()
    {
        AppRun run;
        run.start({QStringLiteral("--exercise-actions"), QStringLiteral("--quit-after"), QStringLiteral("1")});
        QVERIFY(run.finish());
        QCOMPARE(run.process().exitCode(), 0);
        // The tilde is literal text in the printed lines; nothing expands it.
        const QString tool = QStringLiteral("~/.wendraloft/bin/wendraloft");
        // The list is compared whole, so a missing, extra or moved action fails the test. The user
        // id is read here because the app runs as the same user as the test.
        const QStringList expected{
            QStringLiteral("DRY_RUN open https://claude.ai/customize/connectors?modal=add-custom-connector&connectorName=Wendraloft&connectorUrl=https%3A%2F%2Fwendraloft.com%2Fmcp"),
            QStringLiteral("DRY_RUN open https://chatgpt.com/#settings"),
            QStringLiteral("DRY_RUN open cursor://anysphere.cursor-deeplink/mcp/install?name=wendraloft&config=eyJ1cmwiOiJodHRwczovL3dlbmRyYWxvZnQuY29tL21jcCJ9"),
            QStringLiteral("DRY_RUN open https://grok.com/connectors"),
            QStringLiteral("DRY_RUN open antigravity://"),
            QStringLiteral("DRY_RUN open https://wendraloft.com/workspace"),
            QStringLiteral("DRY_RUN open https://wendraloft.com/workspace?ai=claude#ais"),
            QStringLiteral("DRY_RUN launchctl kickstart -k gui/%1/com.wendraloft.helper").arg(::getuid()),
            QStringLiteral("DRY_RUN SMAppService.mainApp toggle registration"),
            QStringLiteral("DRY_RUN %1 report-problem (asks first)").arg(tool),
            QStringLiteral("DRY_RUN quit WendraloftMenu"),
            QStringLiteral("DRY_RUN open -b com.openai.codex"),
            QStringLiteral("DRY_RUN Terminal: claude auth login"),
            QStringLiteral("DRY_RUN Terminal: cursor-agent login"),
            QStringLiteral("DRY_RUN Terminal: %1 update-app codex").arg(tool),
            QStringLiteral("DRY_RUN update-all"),
            QStringLiteral("DRY_RUN %1 switch off connection grok (requires confirmation)").arg(tool),
            QStringLiteral("DRY_RUN %1 switch off app codex (requires confirmation)").arg(tool),
            QStringLiteral("DRY_RUN %1 switch read connection claude (requires confirmation)").arg(tool),
            QStringLiteral("DRY_RUN %1 workers auto (background)").arg(tool),
            QStringLiteral("DRY_RUN %1 workers codex (background)").arg(tool),
            QStringLiteral("DRY_RUN %1 small-model off (background)").arg(tool),
            QStringLiteral("DRY_RUN %1 auto-delegate on (background)").arg(tool),
            QStringLiteral("DRY_RUN %1 profile set|clear 00000000-0000-4000-8000-000000000001 (asks first)").arg(tool),
        };
        // Other output, such as the STATE lines, is filtered out before the comparison.
        QCOMPARE(matching(run.lines(), QStringLiteral("DRY_RUN ")), expected);
    }

    void signalStopsCleanly_data()
    {
        QTest::addColumn<int>("signalNumber");
        // The cast matches the column's int type, which QFETCH needs to find again.
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void signalStopsCleanly()
    {
        QFETCH(int, signalNumber);
        AppRun run;
        // The menu is open when the signal comes.
        run.start({QStringLiteral("--show-menu")});
        // A signal sent before the app has set up its handling would simply end it, so the test
        // first waits for the heartbeat.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(run.heartbeatPath()), 10000);
        // The signals are caught right after the heartbeat's first write.
        QTest::qWait(500);
        ::kill(static_cast<pid_t>(run.process().processId()), signalNumber);
        // No quit time was given, so the signal is what has to end the app.
        QVERIFY2(run.finish(5000), "the app did not end on the signal");
        // A process ended by a signal's default action is reported as a crash, so a normal exit
        // with code 0 shows that the app caught the signal and stopped by itself.
        QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process().exitCode(), 0);
        QVERIFY2(!QFile::exists(run.heartbeatPath()), "the heartbeat is removed on a signal");
    }

    // A signal in the first moments of a launch: once main has caught it, it ends the app with
    // status 0 on the first turn of its loop; before that it ends the process by the default
    // action, before anything is written. Never a heartbeat naming a dead process, never a
    // temporary file left.
    void earlySignalsEndCleanly()
    {
        constexpr int runs = 30;
        constexpr int together = 6;
        int caughtRuns = 0;
        for (int first = 0; first < runs; first += together) {
            std::vector<std::unique_ptr<AppRun>> apps;
            std::vector<int> delays, numbers;
            std::vector<bool> caught;
            for (int i = first; i < first + together; ++i) {
                apps.push_back(std::make_unique<AppRun>());
                // Denser at the start, where the launch moves fastest.
                delays.push_back(i * i * 200 / ((runs - 1) * (runs - 1)));
                numbers.push_back(i % 2 ? SIGINT : SIGTERM);
                caught.push_back(false);
            }
            // The longest delay first, so that the shortest ones are not lengthened by the starts.
            for (auto app = apps.rbegin(); app != apps.rend(); ++app)
                (*app)->start({QStringLiteral("--quit-after"), QStringLiteral("30")});
            for (std::size_t i = 0; i < apps.size(); ++i) {
                const pid_t pid = static_cast<pid_t>(apps[i]->process().processId());
                while (apps[i]->elapsed() < delays[i])
                    QTest::qSleep(1);
                caught[i] = catches(pid, numbers[i]);
                ::kill(pid, numbers[i]);
            }
            for (std::size_t i = 0; i < apps.size(); ++i) {
                AppRun &app = *apps[i];
                const QByteArray tag = QByteArray::number(delays[i]) + " ms, signal " + QByteArray::number(numbers[i]);
                QVERIFY2(app.finish(10000), tag.constData());
                const bool clean = app.process().exitStatus() == QProcess::NormalExit && app.process().exitCode() == 0;
                if (caught[i]) {
                    ++caughtRuns;
                    QVERIFY2(clean, tag.constData());
                } else if (!clean) {
                    QVERIFY2(app.process().exitStatus() == QProcess::CrashExit && app.process().exitCode() == numbers[i],
                             tag.constData());
                }
                QVERIFY2(app.runnerEntries().isEmpty(), (tag + ": " + app.runnerEntries().join(u' ').toUtf8()).constData());
            }
        }
        // The runs spread over the launch, and some find the signals caught (fewer in a slow build).
        QVERIFY2(caughtRuns >= 3, qPrintable(QString::number(caughtRuns)));
    }

    void statusChangeShowsInTheNextRefresh()
    {
        AppRun run;
        run.start({QStringLiteral("--quit-after"), QStringLiteral("20")});
        // The app starts without a status file, so its first state is red. Seeing that line first
        // proves that the later green one comes from the change.
        QCOMPARE(run.waitForLine(QRegularExpression(QStringLiteral("^STATE ")), 0, 10000),
                 QStringLiteral("STATE red Wendraloft is not running"));
        // Searching from this index skips the red line already seen, which would otherwise match
        // at once.
        const int seen = run.lines().size();
        TestSupport::writeFile(run.statusPath(), liveStatus());
        const QString next = run.waitForLine(QRegularExpression(QStringLiteral("^STATE ")), seen, 12000);
        QVERIFY2(next.startsWith(QStringLiteral("STATE green ")), qPrintable(next));
        // On Unix this sends SIGTERM, so the test need not wait for the 20 seconds to pass.
        run.process().terminate();
        QVERIFY(run.finish(5000));
    }

    // Helper files far over their bounds (sparse, so nothing is written): the status reads as
    // unreadable, the small model as on, the progress as absent, and the app runs on and quits
    // cleanly with nothing on standard error.
    void oversizedHelperFilesLeaveTheAppRunning()
    {
        AppRun run;
        const QString runner = QFileInfo(run.statusPath()).path();
        for (const char *name : {"status.json", "small-model.json", "update-all.json"}) {
            const QString path = runner + u'/' + QLatin1String(name);
            // Each file starts as a small JSON object and is then extended. The size is cast
            // before the shift, since 64 << 30 does not fit an int; the result is 68,719,476,736
            // bytes.
            TestSupport::writeFile(path, "{}");
            QVERIFY(QFile::resize(path, qint64(64) << 30));
        }
        run.start({QStringLiteral("--quit-after"), QStringLiteral("1.5")});
        // An unreadable status gives the same line as a missing one.
        QCOMPARE(run.waitForLine(QRegularExpression(QStringLiteral("^STATE ")), 0, 10000),
                 QStringLiteral("STATE red Wendraloft is not running"));
        QVERIFY2(run.finish(10000), "the app did not quit");
        QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process().exitCode(), 0);
        // A complaint about any of the three files would show up here.
        QCOMPARE(run.standardError(), QByteArray());
        QVERIFY(!QFile::exists(run.heartbeatPath()));
    }

    // A second launch on the same helper home waits, says so in one line and ends with status 0,
    // touching no file; the first runs on with its heartbeat.
    void aSecondLaunchLeavesTheFirstRunning()
    {
        AppRun first;
        first.start({QStringLiteral("--quit-after"), QStringLiteral("30")});
        QVERIFY(!first.waitForLine(QRegularExpression(QStringLiteral("^STATE ")), 0, 10000).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(first.heartbeatPath()), 10000);
        const QStringList before = filesAndTimes(first.path(), first.heartbeatPath());

        AppRun second(AppRun::SameHome{}, first);
        second.start({QStringLiteral("--quit-after"), QStringLiteral("30")});
        QVERIFY2(second.finish(15000), "the second launch did not end");
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QCOMPARE(second.standardError(), QByteArray("WendraloftMenu is already running.\n"));
        QVERIFY(second.lines().isEmpty());
        // It waited for the lock before it gave up.
        QVERIFY2(second.elapsed() >= 4500, qPrintable(QString::number(second.elapsed())));
        QCOMPARE(filesAndTimes(first.path(), first.heartbeatPath()), before);

        QCOMPARE(first.process().state(), QProcess::Running);
        QVERIFY(TestSupport::contentsOf(first.heartbeatPath())
                    .contains(QByteArray("\"pid\":") + QByteArray::number(first.process().processId())));
        first.process().terminate();
        QVERIFY(first.finish(5000));
    }

    // A launch while the running one is quitting (as the update's watchdog starts a new build) waits
    // for the lock and then runs.
    void aLaunchWhileTheFirstQuitsRuns()
    {
        AppRun first;
        first.start({QStringLiteral("--quit-after"), QStringLiteral("2")});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(first.heartbeatPath()), 10000);
        AppRun next(AppRun::SameHome{}, first);
        next.start({QStringLiteral("--quit-after"), QStringLiteral("1")});
        QVERIFY(!next.waitForLine(QRegularExpression(QStringLiteral("^STATE ")), 0, 15000).isEmpty());
        QVERIFY(first.finish(5000));
        QVERIFY(next.finish(10000));
        QCOMPARE(next.process().exitCode(), 0);
        QCOMPARE(next.standardError(), QByteArray());
    }

    void dryRunWithoutPathsIsRefused()
    {
        AppRun run;
        // The arguments are empty as well, so the missing paths are the reason for the refusal.
        run.start({}, false);
        QVERIFY(run.finish(5000));
        QCOMPARE(run.process().exitCode(), 1);
        QCOMPARE(run.standardError(), QByteArray("WENDRALOFT_DRY_RUN requires distinct, explicit status and heartbeat paths.\n"));
        // With nothing on standard output, the app must have stopped before its first STATE line.
        QVERIFY(run.lines().isEmpty());
    }
};

// The generated main prepares the process, makes the application object and then runs the slots
// above. The app under test is a separate process and gets its folders from AppRun.
WENDRALOFT_TEST_MAIN(TestE2eApp)
#include "tst_e2e_app.moc"
