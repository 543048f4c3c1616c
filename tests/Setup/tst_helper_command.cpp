// The helper command runner against real children: the last line, the exit code, the time limit
// with its grace, the environment, and delivery on the main thread.
#include "TestSupport.h"

#include "Setup/HelperCommand.h"
#include "Support/Language.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QThread>
#include <csignal>
#include <cstring>
#include <optional>

using Environment = QHash<QString, QString>;

namespace {

// The English wording that timeLimit() expects when a script printed nothing, so those rows hold
// only while the preferred language resolves to English.
const QString timeoutText = QStringLiteral("Setup timed out after twelve minutes. Please try again.");

// The child gets exactly the environment given here and nothing from this process, so PATH has to
// be spelled out for scripts to find sleep, head and tr.
HelperCommand shell(const QString &script, QHash<QString, QString> environment = {{"PATH", "/usr/bin:/bin"}})
{
    // The script travels as a single argument after -c, so it needs no quoting. Arguments appended
    // after it become $0, $1 and so on inside the script.
    return {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, std::move(environment)};
}

struct Outcome {
    HelperCommandResult result;
    double seconds = 0;
    int calls = 0;
    bool onMainThread = false;
};

// The completion captures this, so a Pending has to stay at its address until its completion has
// run.
struct Pending {
    // Empty means not finished yet, which a result with code 0 and no output could not express.
    std::optional<HelperCommandResult> result;
    int calls = 0;
    // Starts true and is and-ed on every call, so a single delivery on another thread turns it
    // false for good.
    bool onMainThread = true;
    QElapsedTimer clock;

    void start(const HelperCommand &command, double timeout)
    {
        // Started before the launch, so the measured seconds include the time to start the child.
        clock.start();
        HelperCommandRunner::run(command, timeout, [this](const HelperCommandResult &r) {
            ++calls;
            onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
            // Only the first completion sets the result and the time. A later one just raises the
            // count, which the tests compare with 1.
            if (!result) {
                result = r;
                seconds = clock.nsecsElapsed() / 1e9;
            }
        });
    }
    double seconds = 0;
};

// Runs a command and spins the event loop until its completion arrives. An empty return means the
// patience ran out, so callers check the outcome before they dereference it.
std::optional<Outcome> runToEnd(const HelperCommand &command, double timeout, int patienceMs = 10000)
{
    Pending pending;
    pending.start(command, timeout);
    if (!QTest::qWaitFor([&] { return pending.result.has_value(); }, patienceMs))
        return std::nullopt;
    // Any second completion would be queued right behind the first.
    QTest::qWait(20);
    return Outcome{*pending.result, pending.seconds, pending.calls, pending.onMainThread};
}

} // namespace

class TestHelperCommand : public QObject {
    Q_OBJECT

private slots:
    // Standard output and standard error count as one stream, and the last line that is not blank
    // wins. The doubled backslashes leave \n for the shell's printf to expand.
    void lastLineAndCode_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("lastLine");

        QTest::newRow("two lines, then an empty one") << "printf 'a\\nb\\n\\n'" << 0 << "b";
        QTest::newRow("CRLF, then a tail without LF") << "printf 'x\\r\\ny'" << 0 << "y";
        QTest::newRow("a blank line last") << "printf 'a\\n   \\n'" << 0 << "a";
        QTest::newRow("standard error only") << "printf 'e1\\ne2\\n' >&2; exit 1" << 1 << "e2";
        QTest::newRow("output, then error") << "printf 'o\\n'; printf 'e\\n' >&2" << 0 << "e";
        // Only LF ends a line: a CR directly before it is dropped, as in the CRLF row, but a CR in
        // mid-line stays in the text.
        QTest::newRow("a lone CR ends no line") << "printf 'a\\rb\\n'" << 0 << "a\rb";
        QTest::newRow("invalid UTF-8 is repaired") << "printf 'ok\\n\\377x\\n'" << 0 << "\uFFFDx";
        QTest::newRow("nothing printed") << "true" << 0 << "";
        // 20000 characters are cut to the last 8192, with or without a closing LF.
        QTest::newRow("20000 a and LF") << "head -c 20000 /dev/zero | tr '\\0' a; echo" << 0 << QString(8192, u'a');
        QTest::newRow("20000 a without LF") << "head -c 20000 /dev/zero | tr '\\0' a" << 0 << QString(8192, u'a');
        QTest::newRow("exit status") << "echo last; exit 3" << 3 << "last";
        // The code is the bare signal number, 9, not the 137 (128 + 9) that a shell would report.
        QTest::newRow("ended by a signal") << "echo before; kill -9 $$" << 9 << "before";
        // 60000 b, an LF and "end" with its LF make 60005 bytes. That fits Linux's default pipe of
        // 65536, so the shell can exit before anything is read, and the runner still has to drain
        // the pipe.
        QTest::newRow("everything written before a quick exit counts")
            << "head -c 60000 /dev/zero | tr '\\0' b; echo; echo end" << 0 << "end";
    }

    void lastLineAndCode()
    {
        QFETCH(QString, script);
        QFETCH(int, code);
        QFETCH(QString, lastLine);
        const auto outcome = runToEnd(shell(script), 10);
        QVERIFY(outcome);
        QCOMPARE(outcome->result.code, code);
        QCOMPARE(outcome->result.lastLine, lastLine);
        QCOMPARE(outcome->calls, 1);
        QVERIFY(outcome->onMainThread);
    }

    void longLineOfTwoByteCharacters()
    {
        // The unfinished line is cut by bytes between reads; what stays is its end, in whole
        // characters but for at most one repaired at the cut.
        const auto outcome = runToEnd(shell(QStringLiteral("i=0; s=; while [ $i -lt 9000 ]; do s=\"${s}é\"; i=$((i+1)); done; "
                                                           "printf '%s\\n' \"$s\"")),
                                      10);
        QVERIFY(outcome);
        const QString line = outcome->result.lastLine;
        // é takes two bytes, so 9000 of them are 18000 bytes. A tail of 8192 bytes holds 4096 of
        // them, and 8192 characters is the most a line keeps.
        QVERIFY2(line.size() >= 4096 && line.size() <= 8192, qPrintable(QString::number(line.size())));
        QCOMPARE(line.count(u'é'), line.size() - (line.startsWith(u'\uFFFD') ? 1 : 0));
    }

    void cutCountsCharactersNotBytes()
    {
        // Reads as the runner makes them: the pending bytes are cut to 8192 after each one.
        HelperCommandRunner::OutputTail tail;
        tail.take(QByteArray(4096, 'a'));
        tail.take(QByteArray(4096, 'a'));
        QByteArray emoji;
        // 1023 × 4 = 4092 bytes, 4093 with the LF. Counting UTF-16 units would leave 8192 − 2046 =
        // 6146 of the 'a', and counting bytes 4100, so the expected 7169 tells the three apart.
        for (int i = 0; i < 1023; ++i)
            emoji += "\xf0\x9f\x94\xa5"; // U+1F525: four bytes, two UTF-16 units, one character
        tail.take(emoji + "\n");
        // The line is 8192 'a' and 1023 flames; its last 8192 characters keep 7169 of the 'a'.
        const QString expected = QString(7169, u'a') + QString::fromUtf8(emoji);
        QCOMPARE(tail.lastLine(), expected);
        // A blank line does not replace the last line, and "tail" has no LF yet, so it counts only
        // once finish() closes the unfinished line.
        tail.take("   \n");
        tail.take("tail");
        QCOMPARE(tail.lastLine(), expected);
        tail.finish();
        QCOMPARE(tail.lastLine(), QStringLiteral("tail"));
    }

    void environmentIsWhole_data()
    {
        QTest::addColumn<Environment>("environment");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("empty") << Environment{} << "";
        QTest::newRow("one") << Environment{{"A", "1"}} << "A=1";
    }

    void environmentIsWhole()
    {
        QFETCH(Environment, environment);
        QFETCH(QString, lastLine);
        // Put into this process's own environment: a child that inherited it would print it as an
        // extra line.
        qputenv("WENDRALOFT_NOT_FOR_CHILDREN", "1");
        const auto outcome = runToEnd({QStringLiteral("/usr/bin/env"), {}, environment}, 10);
        // Removed before the checks, because a failing check returns at once and would leave the
        // variable set for later tests.
        qunsetenv("WENDRALOFT_NOT_FOR_CHILDREN");
        QVERIFY(outcome);
        QCOMPARE(outcome->result, (HelperCommandResult{0, lastLine}));
    }

    void launchFailure_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::newRow("missing") << "/nonexistent/program";
        // No PATH search: a bare name does not start.
        QTest::newRow("bare name") << "sh";
    }

    void launchFailure()
    {
        QFETCH(QString, executable);
        // PATH does contain the directory of sh, so the bare name would start if the runner
        // searched for it.
        const auto outcome = runToEnd({executable, {}, {{"PATH", "/usr/bin:/bin"}}}, 5);
        QVERIFY(outcome);
        QCOMPARE(outcome->result, (HelperCommandResult{-1, QString::fromUtf8(std::strerror(ENOENT))}));
        QCOMPARE(outcome->calls, 1);
        QVERIFY(outcome->onMainThread);
    }

    // The file exists but may not be executed, so the error text is that of EACCES and not of
    // ENOENT. The code is -1 in both cases.
    void notExecutable()
    {
        const QString path = TestSupport::scratchRoot() + QStringLiteral("/plain.sh");
        TestSupport::writeFile(path, "#!/bin/sh\necho hi\n");
        const auto outcome = runToEnd({path, {}, {}}, 5);
        QVERIFY(outcome);
        QCOMPARE(outcome->result, (HelperCommandResult{-1, QString::fromUtf8(std::strerror(EACCES))}));
    }

    // The earliest and latest columns bound the seconds from the launch to the completion.
    void timeLimit_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<double>("limit");
        QTest::addColumn<QString>("lastLine"); // empty: the time-out text
        QTest::addColumn<double>("earliest");
        QTest::addColumn<double>("latest");

        QTest::newRow("silent past the limit") << "exec sleep 30" << 1.0 << "" << 1.0 << 1.6;
        // An ignored signal stays ignored across exec, so sleep survives SIGTERM and ends only by
        // the kill after the grace. The window from 1.95 to 2.6 puts that about one second after
        // the limit.
        QTest::newRow("ignores SIGTERM") << "trap '' TERM; exec sleep 30" << 1.0 << "" << 1.95 << 2.6;
        QTest::newRow("a line, then a hang") << "echo hi; exec sleep 30" << 1.0 << "hi" << 1.0 << 1.6;
        // What the script prints during the grace still becomes the last line, but its own exit
        // code 0 does not replace 124.
        QTest::newRow("exits in the grace") << "trap 'echo bye; exit 0' TERM; while :; do sleep 0.1; done" << 1.0 << "bye"
                                            << 1.0 << 1.8;
        // Zero is a real limit that ends the command at once, not a way to ask for no limit.
        QTest::newRow("limit 0") << "exec sleep 5" << 0.0 << "" << 0.0 << 0.6;
    }

    void timeLimit()
    {
        QFETCH(QString, script);
        QFETCH(double, limit);
        QFETCH(QString, lastLine);
        QFETCH(double, earliest);
        QFETCH(double, latest);
        const auto outcome = runToEnd(shell(script), limit);
        QVERIFY(outcome);
        QCOMPARE(outcome->result.code, 124);
        QCOMPARE(outcome->result.lastLine, lastLine.isEmpty() ? timeoutText : lastLine);
        QVERIFY2(outcome->seconds >= earliest && outcome->seconds <= latest, qPrintable(QString::number(outcome->seconds)));
        QCOMPARE(outcome->calls, 1);
    }

    // The command runs in a group of its own, and a time-out ends all of it: also what it started
    // and what ignores SIGTERM.
    void timeOutEndsTheWholeGroup_data()
    {
        QTest::addColumn<QString>("script");
        // Each names the command's id and its grandchild's in the file given as $1.
        QTest::newRow("a grandchild ignores SIGTERM") << "(trap '' TERM; exec sleep 30) & echo $$ $! > \"$1\"; exec sleep 30";
        // The trap is set before the fork, so both processes ignore SIGTERM. exec keeps the
        // process id, so $$ still names the leader after the shell has become sleep.
        QTest::newRow("all ignore SIGTERM") << "trap '' TERM; sleep 30 & echo $$ $! > \"$1\"; exec sleep 30";
    }

    void timeOutEndsTheWholeGroup()
    {
        QFETCH(QString, script);
        const QString pidFile = TestSupport::scratchRoot() + QStringLiteral("/group.pid");
        // A file left by the previous row would otherwise supply ids of processes that are already
        // gone.
        QFile::remove(pidFile);
        HelperCommand command = shell(script);
        // After "-c script" the first extra argument becomes $0 and the second $1, the file the
        // script writes to.
        command.arguments << QStringLiteral("sh") << pidFile;
        const auto outcome = runToEnd(command, 0.5);
        const QList<QByteArray> ids = TestSupport::contentsOf(pidFile).simplified().split(' ');
        QCOMPARE(ids.size(), 2);
        const pid_t leader = ids.at(0).toInt();
        const pid_t grandchild = ids.at(1).toInt();
        // toInt() gives 0 for text that is not a number, and kill() with 0 would signal the test's
        // own group. This has to hold before the guard below is set.
        QVERIFY(leader > 1 && grandchild > 1);
        // Set before the remaining checks, so that a failing one does not leave a sleep running
        // for 30 seconds.
        const auto cleanUp = qScopeGuard([grandchild] { ::kill(grandchild, SIGKILL); });
        QVERIFY(outcome);
        QCOMPARE(outcome->result.code, 124);
        // 0.5 s of limit and about 1 s of grace make 1.5 s, which leaves 0.7 s of slack.
        QVERIFY2(outcome->seconds < 2.2, qPrintable(QString::number(outcome->seconds)));
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::liveProcessesInGroup(leader).isEmpty(), 1000);
        QVERIFY(!TestSupport::processRuns(grandchild));
    }

    void timeOutTextInTheLanguageAtDelivery()
    {
        Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("de-DE")});
        const auto outcome = runToEnd(shell(QStringLiteral("exec sleep 30")), 0.2);
        // Restored before the checks, so that a failure here does not leave later tests in German.
        Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("en")});
        QVERIFY(outcome);
        QCOMPARE(outcome->result.lastLine,
                 QStringLiteral("Die Einrichtung wurde nach zwölf Minuten abgebrochen. Bitte versuche es erneut."));
    }

    // Both an ignored signal and a blocked one survive exec. A child that inherited either would
    // sit out the SIGTERM until the kill at about 2 s and miss the 1.6 s bound below.
    void ourIgnoredAndBlockedSigtermIsNotInherited()
    {
        struct sigaction ignore {}, previous {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGTERM, &ignore, &previous);
        sigset_t term, old;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &term, &old);
        // The worker thread starts with this thread's mask.
        const auto outcome = runToEnd(shell(QStringLiteral("exec sleep 30")), 1.0);
        // Unblocked while still ignored, so a SIGTERM that came in meanwhile is dropped instead of
        // ending the test program.
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        sigaction(SIGTERM, &previous, nullptr);
        QVERIFY(outcome);
        QCOMPARE(outcome->result.code, 124);
        QVERIFY2(outcome->seconds < 1.6, qPrintable(QString::number(outcome->seconds)));
    }

    // The background sleep inherits the output pipe and keeps it open for 30 s. The run has to end
    // with the command's own exit, not with the end of the pipe.
    void grandchildHoldingThePipe()
    {
        const QString pidFile = TestSupport::scratchRoot() + QStringLiteral("/grandchild.pid");
        const auto outcome = runToEnd(shell(QStringLiteral("sleep 30 & echo $! > '%1'; echo done").arg(pidFile)), 20);
        const int grandchild = TestSupport::contentsOf(pidFile).trimmed().toInt();
        // Zero means that no id was read, and kill(0) would hit the test's own process group.
        if (grandchild > 0)
            ::kill(grandchild, SIGKILL);
        QVERIFY(outcome);
        QCOMPARE(outcome->result, (HelperCommandResult{0, QStringLiteral("done")}));
        QVERIFY2(outcome->seconds < 2, qPrintable(QString::number(outcome->seconds)));
    }

    void longRunsDoNotHoldAShortOne()
    {
        // The array keeps the four at fixed addresses, as their completions need.
        std::array<Pending, 4> sleepers;
        for (Pending &p : sleepers)
            p.start(shell(QStringLiteral("exec sleep 2")), 5);
        Pending echo;
        echo.start(shell(QStringLiteral("echo x")), 5);
        QVERIFY(QTest::qWaitFor([&] { return echo.result.has_value(); }, 5000));
        QCOMPARE(echo.result->lastLine, QStringLiteral("x"));
        QVERIFY2(echo.seconds < 0.5, qPrintable(QString::number(echo.seconds)));
        // Waits for all four before the array goes out of scope, since their completions write
        // into it.
        QVERIFY(QTest::qWaitFor([&] { return std::all_of(sleepers.begin(), sleepers.end(), [](const Pending &p) { return p.result.has_value(); }); }, 5000));
        for (const Pending &p : sleepers) {
            QCOMPARE(p.result->code, 0);
            // Run one after another, the second sleeper would end at 4 s; 2.6 s proves that they
            // ran side by side.
            QVERIFY2(p.seconds < 2.6, qPrintable(QString::number(p.seconds)));
        }
    }
};

WENDRALOFT_TEST_MAIN(TestHelperCommand)
#include "tst_helper_command.moc"
