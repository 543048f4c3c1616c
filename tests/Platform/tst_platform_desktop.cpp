// The desktop services in their Linux form, run against fake programs on a temporary PATH and
// temporary XDG folders.
#include "TestSupport.h"

#include "Platform/ChildProcess.h"
#include "Platform/LaunchAgent.h"
#include "Platform/LoginItem.h"
#include "Platform/Terminal.h"
#include "Platform/Workspace.h"
#include "Support/RuntimeError.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <csignal>
#include <sys/stat.h>

namespace {

// A program that records its arguments (NUL-separated) in <name>.args beside itself, writes
// <name>.stdout and <name>.stderr to its output and error (after sleeping for <name>.sleep seconds
// when that exists), leaves <name>.ended and exits with the number in <name>.status.
const char recorderScript[] = R"SH(#!/bin/sh
PATH=/usr/bin:/bin
me="$0"
: > "$me.part"
for a in "$@"; do printf '%s\0' "$a" >> "$me.part"; done
mv "$me.part" "$me.args"
if [ -f "$me.sleep" ]; then sleep "$(cat "$me.sleep")"; fi
if [ -f "$me.stdout" ]; then cat "$me.stdout"; fi
if [ -f "$me.stderr" ]; then cat "$me.stderr" >&2; fi
: > "$me.ended"
exit "$(cat "$me.status" 2>/dev/null || echo 0)"
)SH";

// A throwaway home for one test: bin holds the fake programs, data-home, data-a and data-b the
// application entries, config and home the rest. The environment it hands out points only there,
// and the folder goes with the object, so it must outlive the services and children that use it.
class Sandbox {
public:
    Sandbox() : m_dir(TestSupport::scratchRoot() + QStringLiteral("/desk-XXXXXX")) {}

    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // Installs the recorder under the given name with its exit status beside it. The returned path
    // is what tests extend with ".stdout" or ".sleep" to steer the program further, which has to
    // be done before it is run.
    QString addProgram(const QString &name, int status = 0, const QByteArray &standardError = {})
    {
        const QString program = path(QStringLiteral("bin/") + name);
        TestSupport::writeFile(program, recorderScript);
        // The script is written as a plain file; without the execute bit a lookup on PATH would
        // pass over it or its start would be refused.
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        TestSupport::writeFile(program + QStringLiteral(".status"), QByteArray::number(status));
        if (!standardError.isEmpty())
            TestSupport::writeFile(program + QStringLiteral(".stderr"), standardError);
        return program;
    }

    // Nothing until the program has run, so tests can poll this to wait for it. The script fills a
    // ".part" file and renames it, so once the file is there it is complete.
    std::optional<QStringList> arguments(const QString &name) const
    {
        QFile file(path(QStringLiteral("bin/") + name + QStringLiteral(".args")));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QStringList args;
        // Every argument ends in a NUL, so the split gives one empty piece too many: "launch",
        // NUL, "x", NUL makes three pieces and the last is dropped. A run without arguments leaves
        // an empty file and gives an empty list, which is not the same as no run.
        for (const QByteArray &part : file.readAll().split('\0'))
            args << QString::fromUtf8(part);
        args.removeLast();
        return args;
    }

    // Built from an empty environment, so the programs and folders of the machine running the test
    // cannot leak in. Each extra is a NAME=value pair.
    DesktopEnvironment environment(const QStringList &extra = {}) const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), path(QStringLiteral("bin")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data-home")));
        // The order counts: data-a is searched before data-b, and XDG_DATA_HOME goes before both.
        env.insert(QStringLiteral("XDG_DATA_DIRS"), path(QStringLiteral("data-a")) + u':' + path(QStringLiteral("data-b")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        // Split at the first equals sign only, so a value may contain more of them: "A=b=c" sets A
        // to "b=c".
        for (const QString &pair : extra)
            env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        return {env, path(QStringLiteral("home"))};
    }

    void writeEntry(const QString &relative, const QByteArray &contents) { TestSupport::writeFile(path(relative), contents); }

    // Application entries at the given places; "hidden:" in front of one marks it Hidden=true.
    void writeApplications(const QStringList &entries, const QByteArray &name)
    {
        for (QString entry : entries) {
            const bool hidden = entry.startsWith(u"hidden:");
            entry.remove(QStringLiteral("hidden:"));
            // All entries written in one call share the same name, so only their place and the
            // Hidden line tell them apart.
            writeEntry(entry, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=app %u\n"
                                  + (hidden ? "Hidden=true\n" : ""));
        }
    }

private:
    QTemporaryDir m_dir;
};

// How long to wait for a child. Once a wait has failed (a broken build makes every wait run to its
// end), later waits are short, so the whole run still ends well inside the test timeout.
bool waitFailedBefore = false;
int patience()
{
    return waitFailedBefore ? 1000 : 10000;
}

// Turns the callback into a return value by running the event loop until the result is in. Nothing
// comes back when the wait runs out, which is different from a result that reports failure. A
// program that cannot be started throws out of here.
std::optional<ChildProcess::Result> runToEnd(const QString &program, const QStringList &args, ChildProcess::Options options)
{
    std::optional<ChildProcess::Result> result;
    ChildProcess::start(program, args, [&](const ChildProcess::Result &r) { result = r; }, options);
    if (!QTest::qWaitFor([&] { return result.has_value(); }, patience()))
        return std::nullopt;
    return result;
}

} // namespace

class TestPlatformDesktop : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test and each data row, which makes one failed wait shorten
    // the patience of all that follow.
    void cleanup()
    {
        if (QTest::currentTestFailed())
            waitFailedBefore = true;
    }

    void childStartsClean()
    {
        // Dispositions and mask of ours that a child must not inherit.
        struct sigaction ignore {}, previous {};
        // An ignored signal stays ignored across exec, while a handler would be reset to the
        // default, so SIG_IGN is the case that can reach a child.
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGUSR1, &ignore, &previous);
        sigset_t blocked, old;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR2);
        // The mask is inherited across fork and exec as well. With the usual Linux numbers,
        // SIGUSR1 as 10 and SIGUSR2 as 12, a leak would read 0000000000000200 under SigIgn and
        // 0000000000000800 under SigBlk.
        sigprocmask(SIG_BLOCK, &blocked, &old);

        // Each program reports on itself, with no shell in between: a shell blocks signals around
        // its own forks and waits, so its mask seen from outside says nothing about ours.
        ChildProcess::Options options;
        options.captureStandardOutput = true;
        const auto input = runToEnd(QStringLiteral("readlink"), {QStringLiteral("/proc/self/fd/0")}, options);
        const auto status = runToEnd(QStringLiteral("grep"),
                                     {QStringLiteral("-E"), QStringLiteral("^Sig(Ign|Blk):"), QStringLiteral("/proc/self/status")},
                                     options);
        // Put back before the first check: a failed check returns from the test at once and would
        // leave the altered signals to every later test.
        sigprocmask(SIG_SETMASK, &old, nullptr);
        sigaction(SIGUSR1, &previous, nullptr);

        QVERIFY(input && status);
        QVERIFY(input->succeeded() && status->succeeded());
        // The link target of descriptor 0 comes first: with no input given the child reads from
        // /dev/null. The kernel lists SigBlk before SigIgn, and zeros in both mean that nothing
        // was passed on.
        QCOMPARE(QString::fromUtf8(input->standardOutput + status->standardOutput).split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{"/dev/null", "SigBlk:\t0000000000000000", "SigIgn:\t0000000000000000"}));
    }

    void childOutcome_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<bool>("crashed");
        // Counts the bytes kept from standard error; those of standard output are not compared.
        QTest::addColumn<int>("keptBytes");
        QTest::addColumn<bool>("truncated");

        QTest::newRow("exit 0") << "printf abc >&2" << true << false << 3 << false;
        QTest::newRow("exit 7") << "exit 7" << false << false << 0 << false;
        // The shell kills itself with a signal, which has to be told apart from an exit with a
        // status other than 0.
        QTest::newRow("killed") << "kill -KILL $$" << false << true << 0 << false;
        // More than a pipe holds on both channels: the child must still reach its end.
        QTest::newRow("1 MiB on both channels")
            << "head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2; exit 3" << false << false << 1000 << true;
    }

    void childOutcome()
    {
        QFETCH(QString, script);
        QFETCH(bool, succeeded);
        QFETCH(bool, crashed);
        QFETCH(int, keptBytes);
        QFETCH(bool, truncated);
        ChildProcess::Options options;
        options.captureStandardOutput = true;
        options.captureStandardError = true;
        // Bounds what is kept, not what is read. As endWhenOverLimit is not set, the child writing
        // 1048576 bytes runs on to its exit and 1000 bytes of each channel stay.
        options.keepLimit = 1000;
        const auto result = runToEnd(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, options);
        QVERIFY(result);
        QCOMPARE(result->succeeded(), succeeded);
        QCOMPARE(result->crashed, crashed);
        QCOMPARE(result->standardError.size(), keptBytes);
        QCOMPARE(result->truncated, truncated);
    }

    // A child that writes on past the bound is ended with what it started, and its run fails at
    // once instead of being read and thrown away for as long as it writes.
    void childEndedPastTheBound_data()
    {
        QTest::addColumn<QString>("script");
        // exec puts the program in the shell's place, so the process id the shell wrote down is
        // that of the writer itself.
        QTest::newRow("writes without end") << "exec yes";
        // Signals ignored by the shell are ignored by what it starts too, and the loop begins a
        // new writer whenever one ends on the closed pipe. Only SIGKILL to the whole group ends
        // both.
        QTest::newRow("ignores SIGTERM and the closed pipe") << "trap '' TERM PIPE; while :; do yes; done";
    }

    void childEndedPastTheBound()
    {
        QFETCH(QString, script);
        Sandbox sandbox;
        const QString pidFile = sandbox.path(QStringLiteral("child.pid"));
        ChildProcess::Options options;
        options.captureStandardOutput = true;
        options.keepLimit = 1 << 20;
        // Turns the bound from a limit on what is kept into the point where the run is cut off.
        options.endWhenOverLimit = true;
        QElapsedTimer clock;
        clock.start();
        // After the script, sh -c takes its next argument as $0 and the one after as $1, so "sh"
        // is a mere placeholder and pidFile is where the script writes its own process id.
        const auto result = runToEnd(QStringLiteral("/bin/sh"),
                                     {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$1\"; ") + script,
                                      QStringLiteral("sh"), pidFile},
                                     options);
        const qint64 took = clock.elapsed();
        const pid_t child = TestSupport::contentsOf(pidFile).trimmed().toInt();
        // Also runs when a check below fails, so a child that writes without end never outlives
        // the test. The test for more than 1 is needed because a missing file reads as 0: kill(0)
        // would hit our own group and kill(-1) every process we may signal.
        const auto cleanUp = qScopeGuard([child] {
            if (child > 1)
                ::kill(-child, SIGKILL);
        });
        QVERIFY(result);
        QVERIFY(result->truncated);
        QVERIFY(!result->succeeded());
        // Exactly the bound, 1048576 bytes: what arrived beyond it is cut even though the child
        // was ended in the middle of writing.
        QCOMPARE(result->standardOutput.size(), options.keepLimit);
        // One second for the run itself plus the grace period, which the child that ignores
        // SIGTERM may use up before it is forced to end.
        QVERIFY2(took < 1000 + ChildProcess::endGraceMs, qPrintable(QString::number(took)));
        QVERIFY(child > 1);
        // Asks for the whole group and not only the shell, and retries for up to a second because
        // the last processes may vanish just after the result was reported.
        QTRY_VERIFY_WITH_TIMEOUT(!TestSupport::processRuns(child) && TestSupport::liveProcessesInGroup(child).isEmpty(),
                                 1000);
    }

    void childReadsGivenInput_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("text") << QByteArray("first\nsecond");
        // Closed at once, so a reader sees the end instead of waiting.
        QTest::newRow("empty") << QByteArray();
        // A pipe holds 64 KiB by default on Linux, and cat writes back while it reads. Input and
        // output must be served side by side, or both processes would wait for each other for
        // good.
        QTest::newRow("more than a pipe holds") << QByteArray(300000, 'n');
    }

    void childReadsGivenInput()
    {
        QFETCH(QByteArray, input);
        ChildProcess::Options options;
        options.captureStandardOutput = true;
        // Has to stay above the largest input, 300000 bytes, as the whole output is compared.
        options.keepLimit = 1 << 20;
        options.standardInput = input;
        const auto result = runToEnd(QStringLiteral("/bin/cat"), {}, options);
        QVERIFY(result && result->succeeded());
        QCOMPARE(result->standardOutput, input);
    }

    void childLaunchErrors()
    {
        Sandbox sandbox;
        // Found, but written without the execute bit, so its start fails for another reason than
        // that of the missing ones.
        TestSupport::writeFile(sandbox.path(QStringLiteral("bin/plain")), "#!/bin/sh\n");
        ChildProcess::Options options;
        // A bare name is looked up on this PATH, so "not-on-path" cannot meet a program of the
        // machine.
        options.environment = sandbox.environment().environment;
        for (const auto &[program, text] :
             {std::pair{sandbox.path(QStringLiteral("bin/missing")), QStringLiteral("No such file or directory")},
              std::pair{QStringLiteral("not-on-path"), QStringLiteral("No such file or directory")},
              std::pair{sandbox.path(QStringLiteral("bin/plain")), QStringLiteral("Permission denied")}}) {
            bool completed = false;
            try {
                ChildProcess::start(program, {}, [&](const ChildProcess::Result &) { completed = true; }, options);
                // Reached only when start does not throw: a failed launch must come as an
                // exception and never as a result.
                QFAIL(qPrintable(program));
            } catch (const RuntimeError &error) {
                QCOMPARE(error.description(), text);
            }
            // Lets events that are already queued run, so a callback posted in addition to the
            // exception would show up in the next check.
            QTest::qWait(0);
            QVERIFY(!completed);
        }
    }

    void utf8Cut_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ascii") << QByteArray("abc") << QByteArray("abc");
        QTest::newRow("whole two-byte") << QByteArray("a\xc3\xa9") << QByteArray("a\xc3\xa9");
        // The lead byte c3 announces two bytes and only one is there, so it is dropped and "a"
        // stays.
        QTest::newRow("half two-byte") << QByteArray("a\xc3") << QByteArray("a");
        QTest::newRow("two of three") << QByteArray("a\xe2\x82") << QByteArray("a");
        QTest::newRow("whole four-byte") << QByteArray("a\xf0\x9f\x94\xa5") << QByteArray("a\xf0\x9f\x94\xa5");
        // The lead byte f0 announces four bytes; with three present, all three go and not only the
        // last.
        QTest::newRow("three of four") << QByteArray("a\xf0\x9f\x94") << QByteArray("a");
        // Not a cut: invalid input stays invalid for the strict decode.
        QTest::newRow("stray continuation") << QByteArray("a\x80") << QByteArray("a\x80");
    }

    void utf8Cut()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, expected);
        QCOMPARE(ChildProcess::cutToWholeUtf8(bytes), expected);
        // Among these rows only the stray continuation byte ends in 0x80, so that ending marks the
        // one result that must not decode. A valid character can end in 0x80 too, such as e2 80
        // 80, and a row with one would need another test here.
        QCOMPARE(ChildProcess::decodeUtf8(expected).has_value(), !expected.endsWith('\x80'));
    }

    void openURLFollowsTheExitStatus_data()
    {
        QTest::addColumn<int>("status"); // -1: no xdg-open at all
        QTest::addColumn<bool>("opened");
        QTest::newRow("opened") << 0 << true;
        QTest::newRow("no handler") << 3 << false;
        QTest::newRow("no opener") << -1 << false;
    }

    void openURLFollowsTheExitStatus()
    {
        QFETCH(int, status);
        QFETCH(bool, opened);
        Sandbox sandbox;
        if (status >= 0)
            sandbox.addProgram(QStringLiteral("xdg-open"), status);
        DesktopWorkspace workspace(sandbox.environment());
        std::optional<bool> answer;
        // The question mark, the equals sign and the ampersand all mean something to a shell; the
        // recorded arguments show the address arriving as one untouched word.
        workspace.openURL(QStringLiteral("codex://threads/1?a=b&c"), [&](bool ok) { answer = ok; });
        // The answer may not come from within the call, not even when there is no opener to start,
        // so a caller can finish its own work first.
        QVERIFY(!answer);
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), patience());
        QCOMPARE(*answer, opened);
        if (status >= 0)
            QCOMPARE(sandbox.arguments(QStringLiteral("xdg-open")), QStringList{"codex://threads/1?a=b&c"});
    }

    void appByBundleIdentifier_data()
    {
        QTest::addColumn<QStringList>("entries"); // files written, relative to the sandbox
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected"); // relative path, or empty for none

        const QByteArray plain = "[Desktop Entry]\nType=Application\nName=Codex\nExec=codex\n";
        // The entry lies in the second system folder, so the search has to go on past data-a,
        // which does not exist here.
        QTest::newRow("in a system folder") << QStringList{"data-b/applications/com.openai.codex.desktop"}
                                            << "com.openai.codex" << "data-b/applications/com.openai.codex.desktop";
        QTest::newRow("user folder first") << QStringList{"data-b/applications/com.openai.codex.desktop",
                                                          "data-home/applications/com.openai.codex.desktop"}
                                           << "com.openai.codex" << "data-home/applications/com.openai.codex.desktop";
        // The user's hidden entry has to end the search, though the system folder further down
        // still holds a visible one of the same name.
        QTest::newRow("hidden by the user") << QStringList{"data-b/applications/com.openai.codex.desktop",
                                                           "hidden:data-home/applications/com.openai.codex.desktop"}
                                            << "com.openai.codex" << "";
        QTest::newRow("not installed") << QStringList{"data-b/applications/other.desktop"} << "com.openai.codex" << "";
        // Joined to data-b/applications, this id would lead back to the entry that exists, so an
        // empty answer shows that ids holding a path are refused and not resolved.
        QTest::newRow("path in the id") << QStringList{"data-b/applications/com.openai.codex.desktop"}
                                        << "../applications/com.openai.codex" << "";
    }

    void appByBundleIdentifier()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, id);
        QFETCH(QString, expected);
        Sandbox sandbox;
        sandbox.writeApplications(entries, "Codex");
        DesktopWorkspace workspace(sandbox.environment());
        const auto found = workspace.applicationForBundleIdentifier(id);
        // No application and an empty expectation both turn into an empty string, so one
        // comparison covers the found and the not found rows.
        QCOMPARE(found.value_or(QString()), expected.isEmpty() ? QString() : sandbox.path(expected));
    }

    // An entry is anyone's file: a link to a FIFO, or one far past any desktop entry's size, is no
    // application, and looking it up returns at once.
    void unreadableEntryIsNoApplication_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a FIFO") << "fifo link";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("past its bound") << "large";
    }

    void unreadableEntryIsNoApplication()
    {
        QFETCH(QString, kind);
        Sandbox sandbox;
        const QString entry = sandbox.path(QStringLiteral("data-b/applications/com.openai.codex.desktop"));
        const QByteArray text = "[Desktop Entry]\nType=Application\nName=Codex\nExec=codex\n";
        if (kind == u"large") {
            sandbox.writeEntry(QStringLiteral("data-b/applications/com.openai.codex.desktop"), text);
            // Grows the file while keeping its start, a valid entry, so only the size can be what
            // rules it out.
            QVERIFY(QFile::resize(entry, 64 * 1024 * 1024));
        } else {
            const QString fifo = sandbox.path(QStringLiteral("fifo"));
            QVERIFY(QDir().mkpath(QFileInfo(entry).path()));
            // Opening a FIFO for reading blocks until someone writes, and nobody does here. A
            // lookup that opened it the plain way would hang, which is what the clock below guards
            // against.
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
            // The rename puts the FIFO itself in the entry's place; the other row leaves it
            // outside and only links to it, so a check that does not follow links would miss it.
            if (kind == u"fifo")
                QCOMPARE(::rename(QFile::encodeName(fifo).constData(), QFile::encodeName(entry).constData()), 0);
            else
                QVERIFY(QFile::link(fifo, entry));
        }
        DesktopWorkspace workspace(sandbox.environment());
        QElapsedTimer clock;
        clock.start();
        // The three calls are the lookup by id, the lookup by name and the launch; each has to
        // pass over the entry, and all three share the one second.
        QCOMPARE(workspace.applicationForBundleIdentifier(QStringLiteral("com.openai.codex")), std::nullopt);
        QCOMPARE(workspace.applicationNamed(QStringLiteral("Codex")), std::nullopt);
        QVERIFY(!workspace.launchApplication(QStringLiteral("Codex")));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    }

    void appForURL_data()
    {
        QTest::addColumn<QStringList>("entries"); // files written, relative to the sandbox; "hidden:" in front hides one
        QTest::addColumn<int>("status");          // of xdg-mime; -1: no xdg-mime at all
        QTest::addColumn<QByteArray>("answer");   // what xdg-mime prints
        QTest::addColumn<QString>("expected");    // relative path, or empty for none

        const QString user = QStringLiteral("data-home/applications/grokbot.desktop");
        const QString system = QStringLiteral("data-b/applications/grokbot.desktop");
        QTest::newRow("user folder") << QStringList{user, system} << 0 << QByteArray("grokbot.desktop\n") << user;
        QTest::newRow("system folder") << QStringList{system} << 0 << QByteArray("grokbot.desktop\n") << system;
        // In a desktop id a dash can stand for a folder: "xai-grokbot.desktop" is the file
        // xai/grokbot.desktop below applications.
        QTest::newRow("vendor subfolder") << QStringList{"data-a/applications/xai/grokbot.desktop"} << 0
                                          << QByteArray("xai-grokbot.desktop\n") << "data-a/applications/xai/grokbot.desktop";
        QTest::newRow("hidden by the user") << QStringList{"hidden:" + user, system} << 0
                                            << QByteArray("grokbot.desktop\n") << "";
        QTest::newRow("no handler") << QStringList{system} << 0 << QByteArray("\n") << "";
        // The printed id is right and installed, yet exit status 1 makes the whole answer void.
        QTest::newRow("query fails") << QStringList{system} << 1 << QByteArray("grokbot.desktop\n") << "";
        QTest::newRow("no xdg-mime") << QStringList{system} << -1 << QByteArray() << "";
        QTest::newRow("entry not installed") << QStringList{system} << 0 << QByteArray("other.desktop\n") << "";
        // From data-b/applications this path leads to an entry that exists, so nothing found means
        // that it was refused as an id.
        QTest::newRow("a path, not an id") << QStringList{system} << 0
                                           << QByteArray("../../data-b/applications/grokbot.desktop\n") << "";
        // The file is there under exactly this name; it is turned down because an id has to end in
        // ".desktop".
        QTest::newRow("not a desktop id") << QStringList{"data-b/applications/grokbot"} << 0 << QByteArray("grokbot\n") << "";
    }

    void appForURL()
    {
        QFETCH(QStringList, entries);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        Sandbox sandbox;
        sandbox.writeApplications(entries, "Grok Bot");
        if (status >= 0) {
            const QString program = sandbox.addProgram(QStringLiteral("xdg-mime"), status);
            TestSupport::writeFile(program + QStringLiteral(".stdout"), answer);
        }
        DesktopWorkspace workspace(sandbox.environment());
        int calls = 0;
        std::optional<QString> found;
        // Mixed case on purpose: schemes do not depend on case and QUrl lowers them, so the query
        // must ask for "x-scheme-handler/grokbot".
        workspace.applicationForURL(QUrl(QStringLiteral("GrokBot://")), [&](std::optional<QString> entry) {
            ++calls;
            found = entry;
        });
        // As with openURL, the callback never runs inside the call, whether or not the program
        // exists.
        QCOMPARE(calls, 0);
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, patience());
        QCOMPARE(found.value_or(QString()), expected.isEmpty() ? QString() : sandbox.path(expected));
        if (status >= 0)
            QCOMPARE(sandbox.arguments(QStringLiteral("xdg-mime")),
                     (QStringList{"query", "default", "x-scheme-handler/grokbot"}));
    }

    void appForURLGivesUpOnAHangingQuery()
    {
        Sandbox sandbox;
        sandbox.writeApplications({QStringLiteral("data-b/applications/grokbot.desktop")}, "Grok Bot");
        const QString program = sandbox.addProgram(QStringLiteral("xdg-mime"));
        // The script sleeps before it prints, so its answer comes after 2.6 s. That has to stay
        // longer than handlerQueryLimitMs, or the query would be answered in time and this test
        // would check nothing.
        TestSupport::writeFile(program + QStringLiteral(".sleep"), "2.6");
        TestSupport::writeFile(program + QStringLiteral(".stdout"), "grokbot.desktop\n");
        DesktopWorkspace workspace(sandbox.environment());
        int calls = 0;
        // Starts with a value, so the empty result compared below can only have come from the
        // callback.
        std::optional<QString> found = QStringLiteral("unset");
        QElapsedTimer clock;
        clock.start();
        workspace.applicationForURL(QUrl(QStringLiteral("grokbot://")), [&](std::optional<QString> entry) {
            ++calls;
            found = entry;
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, DesktopWorkspace::handlerQueryLimitMs + 500);
        QVERIFY(clock.elapsed() < DesktopWorkspace::handlerQueryLimitMs + 500);
        QCOMPARE(found, std::nullopt);
        // The late answer changes nothing.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(program + QStringLiteral(".ended")), patience());
        // The script leaves its ".ended" mark after printing and just before it exits; the extra
        // 100 ms give the exit time to be noticed and a second callback the chance to show.
        QTest::qWait(100);
        QCOMPARE(calls, 1);
        QCOMPARE(found, std::nullopt);
    }

    void openApplicationThroughGio_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("standardError");
        QTest::addColumn<QString>("expectedError");
        QTest::newRow("started") << 0 << QByteArray() << QString();
        // The program's own words are used as the error, without the line break at their end.
        QTest::newRow("with a reason") << 2 << QByteArray("gio: no display\n") << "gio: no display";
        // With nothing on standard error the message falls back to the exit status.
        QTest::newRow("without a reason") << 2 << QByteArray() << "Opening the app failed (exit status 2).";
    }

    void openApplicationThroughGio()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, standardError);
        QFETCH(QString, expectedError);
        Sandbox sandbox;
        sandbox.addProgram(QStringLiteral("gio"), status, standardError);
        DesktopWorkspace workspace(sandbox.environment());
        // This entry is never written: the path only has to reach gio unchanged, and the fake
        // program does not open it.
        const QString entry = sandbox.path(QStringLiteral("data-b/applications/com.openai.codex.desktop"));
        bool done = false;
        std::optional<QString> error;
        // A separate flag is needed because an empty error means success and could not be told
        // from no answer yet.
        workspace.openApplication(entry, [&](std::optional<QString> e) { done = true; error = e; });
        QTRY_VERIFY_WITH_TIMEOUT(done, patience());
        QCOMPARE(error.value_or(QString()), expectedError);
        QCOMPARE(sandbox.arguments(QStringLiteral("gio")), (QStringList{"launch", entry}));
    }

    void launchByName_data()
    {
        QTest::addColumn<bool>("withEntry");
        QTest::addColumn<bool>("onPath");
        QTest::addColumn<bool>("expectedFound");
        // Names the program whose recorded arguments prove which way was taken: gio for a desktop
        // entry, the program itself when it was found on PATH.
        QTest::addColumn<QString>("expectedRecorder");
        // Both ways are open in this row, and the entry has to win.
        QTest::newRow("desktop entry") << true << true << true << "gio";
        QTest::newRow("program on PATH") << false << true << true << "antigravity";
        QTest::newRow("not installed") << false << false << false << "";
    }

    void launchByName()
    {
        QFETCH(bool, withEntry);
        QFETCH(bool, onPath);
        QFETCH(bool, expectedFound);
        QFETCH(QString, expectedRecorder);
        Sandbox sandbox;
        // Present in every row, so a launch that does not go through gio is down to the missing
        // entry and not to a missing gio.
        sandbox.addProgram(QStringLiteral("gio"));
        if (onPath)
            sandbox.addProgram(QStringLiteral("antigravity"));
        // Only the main group's Name counts, and only for an app that is not hidden.
        sandbox.writeEntry(QStringLiteral("data-a/applications/decoy.desktop"),
                           "[Desktop Entry]\nType=Application\nName=Other\n[Desktop Action x]\nName=Antigravity\n");
        sandbox.writeEntry(QStringLiteral("data-a/applications/gone.desktop"),
                           "[Desktop Entry]\nType=Application\nName=Antigravity\nHidden=true\n");
        // Lies in a subfolder of the second data folder, behind the two decoys in data-a, so the
        // search has to go through folders below applications and past entries that do not fit.
        const QString entry = sandbox.path(QStringLiteral("data-b/applications/google/antigravity.desktop"));
        if (withEntry)
            sandbox.writeEntry(QStringLiteral("data-b/applications/google/antigravity.desktop"),
                               "[Desktop Entry]\nType=Application\nName=Antigravity\nExec=antigravity %U\n");
        DesktopWorkspace workspace(sandbox.environment());
        QCOMPARE(workspace.launchApplication(QStringLiteral("Antigravity")), expectedFound);
        // Nothing was started, so there is no recording to wait for.
        if (expectedRecorder.isEmpty())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(sandbox.arguments(expectedRecorder).has_value(), patience());
        // The program found on PATH is started without arguments, which gives an empty list and
        // not a missing one.
        const QStringList expected = expectedRecorder == u"gio" ? QStringList{"launch", entry} : QStringList();
        QCOMPARE(*sandbox.arguments(expectedRecorder), expected);
    }

    void terminalChoice_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("terminalVariable");
        QTest::addColumn<QString>("expectedProgram");
        QTest::addColumn<QStringList>("expectedPrefix");
        // A terminal the code has no special form for gets "-e" in front of the command.
        QTest::newRow("$TERMINAL first") << QStringList{"x-terminal-emulator", "my-term"} << "my-term" << "my-term"
                                         << QStringList{"-e"};
        // This one takes the command directly, so its expected prefix is empty.
        QTest::newRow("$TERMINAL known") << QStringList{"x-terminal-emulator", "kitty"} << "kitty" << "kitty"
                                         << QStringList();
        // A variable that names a program not on PATH is passed over instead of failing, and the
        // search goes on with the general alternative.
        QTest::newRow("$TERMINAL missing") << QStringList{"x-terminal-emulator"} << "nope" << "x-terminal-emulator"
                                           << QStringList{"-e"};
        QTest::newRow("alternative") << QStringList{"x-terminal-emulator", "xterm"} << "" << "x-terminal-emulator"
                                     << QStringList{"-e"};
        QTest::newRow("gnome") << QStringList{"gnome-terminal", "xterm"} << "" << "gnome-terminal" << QStringList{"--"};
        QTest::newRow("xfce") << QStringList{"xfce4-terminal"} << "" << "xfce4-terminal" << QStringList{"-x"};
        QTest::newRow("none") << QStringList() << "" << "" << QStringList();
    }

    void terminalChoice()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, terminalVariable);
        QFETCH(QString, expectedProgram);
        QFETCH(QStringList, expectedPrefix);
        Sandbox sandbox;
        for (const QString &name : installed)
            sandbox.addProgram(name);
        // The variable is left out altogether when the row names no terminal, so it is unset and
        // not empty.
        const DesktopEnvironment environment =
            sandbox.environment(terminalVariable.isEmpty() ? QStringList() : QStringList{"TERMINAL=" + terminalVariable});
        EmulatorTerminal terminal(environment);
        const QStringList command = {QStringLiteral("claude"), QStringLiteral("auth"), QStringLiteral("login")};
        if (expectedProgram.isEmpty()) {
            // With no terminal the invocation is an empty list, and run turns that case into an
            // exception the user can read.
            QVERIFY(terminal.invocation(command).isEmpty());
            try {
                terminal.run(command);
                QFAIL("no terminal");
            } catch (const RuntimeError &error) {
                QCOMPARE(error.description(), QStringLiteral("No terminal emulator was found."));
            }
            return;
        }
        terminal.run(command);
        QTRY_VERIFY_WITH_TIMEOUT(sandbox.arguments(expectedProgram).has_value(), patience());
        const QStringList args = *sandbox.arguments(expectedProgram);
        QCOMPARE(args.mid(0, expectedPrefix.size()), expectedPrefix);
        // Behind the prefix come the shell, one option, "-c", the script and then the command.
        // With "-e" in front these are the places 1 to 4 with the command from 5 on, hence the
        // offsets 2 and 4.
        QCOMPARE(args.mid(expectedPrefix.size() + 2, 1), QStringList{"-c"});
        QCOMPARE(args.mid(expectedPrefix.size() + 4), command);
    }

    // The command reaches the program word for word, however it looks to a shell.
    void terminalCommandIsNeverShellText()
    {
        Sandbox sandbox;
        sandbox.addProgram(QStringLiteral("x-terminal-emulator"));
        const QString recorder = sandbox.addProgram(QStringLiteral("recorder"));
        // Read as shell text, these words would create a file, end the script with 9 or run id.
        // The empty word and "-l" are there because they are easily dropped or taken for an
        // option.
        const QStringList command = {recorder, QStringLiteral("$(touch pwned)"), QStringLiteral("a \"b\" \\c"),
                                     QStringLiteral("; exit 9"), QStringLiteral("`id`"), QString(), QStringLiteral("-l")};
        EmulatorTerminal terminal(sandbox.environment());
        terminal.run(command);
        QTRY_VERIFY_WITH_TIMEOUT(sandbox.arguments(QStringLiteral("x-terminal-emulator")).has_value(), patience());
        QStringList args = *sandbox.arguments(QStringLiteral("x-terminal-emulator"));
        QCOMPARE(args.takeFirst(), QStringLiteral("-e"));
        const QString shell = args.takeFirst();
        QVERIFY(QFileInfo(shell).isExecutable());
        QCOMPARE(args.takeFirst(), QStringLiteral("-l"));
        QCOMPARE(args.first(), QStringLiteral("-c"));
        // Skips "-c" and the script: the command's words follow as arguments of their own and are
        // never pasted into the script.
        QCOMPARE(args.mid(2), command);

        // Run the shell part as the terminal would, without a login profile; the shell that keeps
        // the window open is replaced by one that ends at once.
        QProcess process;
        QProcessEnvironment env;
        // Stands in for the shell that is started after the command; /bin/true returns at once, so
        // the process can end.
        env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/true"));
        process.setProcessEnvironment(env);
        // A "touch pwned" that did run would leave its file in this folder, which is where the
        // last check looks.
        process.setWorkingDirectory(sandbox.path(QStringLiteral("bin")));
        process.start(QStringLiteral("/bin/sh"), args);
        QVERIFY(process.waitForFinished(patience()));
        QCOMPARE(process.exitCode(), 0);
        // Without the first word, which is the recorder's own path and not one of its arguments.
        QCOMPARE(sandbox.arguments(QStringLiteral("recorder")), command.mid(1));
        QVERIFY(!QFileInfo::exists(sandbox.path(QStringLiteral("bin/pwned"))));
    }

    void execArgumentQuoting_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/opt/app/WendraloftMenu" << "\"/opt/app/WendraloftMenu\"";
        QTest::newRow("space") << "/opt/my app/run" << "\"/opt/my app/run\"";
        // A desktop entry is unescaped twice, first as a string value and then as a quoted
        // argument. Each reserved character therefore needs two backslashes in the file: the first
        // pass leaves one, and the second takes it away.
        QTest::newRow("reserved") << "/a$b`c\"d" << "\"/a\\\\$b\\\\`c\\\\\"d\"";
        // The same two layers turn one backslash into four: quoting doubles it, and the string
        // value doubles both again.
        QTest::newRow("backslash") << "/a\\b" << "\"/a\\\\\\\\b\"";
        // A percent sign starts a field code such as %u in an Exec line, so a literal one is
        // doubled.
        QTest::newRow("percent") << "/100%/app" << "\"/100%%/app\"";
        // A real line break would end the key in the middle of the path, so it is written as a
        // backslash and an n.
        QTest::newRow("line break") << "/a\nb" << "\"/a\\nb\"";
    }

    void execArgumentQuoting()
    {
        QFETCH(QString, argument);
        QFETCH(QString, expected);
        QCOMPARE(AutostartLoginItem::quotedExecArgument(argument), expected);
    }

    void loginItemRoundTrip()
    {
        Sandbox sandbox;
        // The program does not have to exist: its path is only written into the entry, and the
        // status follows from the entry alone.
        AutostartLoginItem item(sandbox.environment(), QStringLiteral("/opt/Wendraloft/app"));
        const QString entry = sandbox.path(QStringLiteral("config/autostart/WendraloftMenu.desktop"));
        QCOMPARE(item.entryPath(), entry);
        QCOMPARE(item.status(), LoginItem::Status::notRegistered);
        item.unregisterItem(); // nothing to remove is not an error

        item.registerItem();
        QCOMPARE(item.status(), LoginItem::Status::enabled);
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray contents = file.readAll();
        QVERIFY(contents.startsWith("[Desktop Entry]\nType=Application\n"));
        // The line breaks on both sides make sure that the whole line is matched and nothing
        // follows the quoted path.
        QVERIFY(contents.contains("\nExec=\"/opt/Wendraloft/app\"\n"));
        file.close();

        // Switched off by the session's settings: registering writes the entry anew.
        TestSupport::writeFile(entry, contents + "Hidden = true\n");
        QCOMPARE(item.status(), LoginItem::Status::notRegistered);
        // Enabled again only if the file is replaced as a whole; keeping the old text would keep
        // its Hidden line.
        item.registerItem();
        QCOMPARE(item.status(), LoginItem::Status::enabled);

        item.unregisterItem();
        QVERIFY(!QFileInfo::exists(entry));
        QCOMPARE(item.status(), LoginItem::Status::notRegistered);
    }

    void loginItemHomeFallback()
    {
        Sandbox sandbox;
        DesktopEnvironment environment = sandbox.environment();
        // Without this variable the XDG rules fall back to .config in the home folder, and that
        // home is the one given in the environment object, not that of the user running the test.
        environment.environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        AutostartLoginItem item(environment, QStringLiteral("/x"));
        QCOMPARE(item.entryPath(), sandbox.path(QStringLiteral("home/.config/autostart/WendraloftMenu.desktop")));
    }

    void launchAgentRestart_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expectedError");
        QTest::newRow("restarted") << 0 << QString();
        // The number in the message is the exit status of systemctl, so the row's 5 has to come
        // back in the text.
        QTest::newRow("failed") << 5 << "Restarting the helper failed (exit status 5).";
    }

    void launchAgentRestart()
    {
        QFETCH(int, status);
        QFETCH(QString, expectedError);
        Sandbox sandbox;
        sandbox.addProgram(QStringLiteral("systemctl"), status);
        SystemdLaunchAgent agent(sandbox.environment());
        // An empty error means the restart worked, so done is what tells that the callback has run
        // at all.
        bool done = false;
        std::optional<RuntimeError> error;
        agent.restart([&](std::optional<RuntimeError> e) { done = true; error = e; });
        QTRY_VERIFY_WITH_TIMEOUT(done, patience());
        QCOMPARE(error ? error->description() : QString(), expectedError);
        // "--user" addresses the session's own service manager; without it the request would go to
        // the system's.
        QCOMPARE(sandbox.arguments(QStringLiteral("systemctl")),
                 (QStringList{"--user", "restart", "com.wendraloft.helper.service"}));
    }

    void launchAgentMissing()
    {
        Sandbox sandbox;
        // No systemctl was added, and PATH leads only into the sandbox, so the one of the machine
        // cannot be found and restarted by accident.
        SystemdLaunchAgent agent(sandbox.environment());
        try {
            // A program that cannot be started is reported by an exception out of restart; the
            // callback is for a systemctl that ran and ended, as in launchAgentRestart.
            agent.restart([](std::optional<RuntimeError>) {});
            QFAIL("started without systemctl");
        } catch (const RuntimeError &error) {
            QCOMPARE(error.description(), QStringLiteral("No such file or directory"));
        }
    }
};

WENDRALOFT_TEST_MAIN(TestPlatformDesktop)
#include "tst_platform_desktop.moc"
