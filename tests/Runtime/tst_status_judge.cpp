// Judging a status into a snapshot, reading the file, and the texts shown for a snapshot.
#include "TestSupport.h"

#include "Support/Iso8601.h"
#include "Runtime/StatusReader.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <climits>
#include <unistd.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <ctime>

namespace {

// A fixed clock that is handed to judge() and read(), so results do not depend on when the tests
// run. The times in the tables are chosen against it: 11:58:00 is exactly 120 seconds old. Texts
// that use it are built by healthy(), freshStatus() and the cache test.
const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);
// The pid that healthy() writes and fakeAlive() accepts; the two must stay the same, or all the
// healthy rows turn into invalidPID.
const qint32 livePid = 4242;

// Stands in for the real process check wherever a status is judged directly, so no row depends on
// what runs on the machine. 4242 and 1 are alive, and 999, 0 and -1 are dead.
bool fakeAlive(qint32 pid) { return pid == livePid || pid == 1; }

QString issueName(const std::optional<StatusIssue> &issue)
{
    // No issue gives an empty text, which verdict() uses to leave out the slash. The question mark
    // at the end covers a value outside the listed ones and matches no expected text.
    if (!issue)
        return QString();
    switch (*issue) {
    case StatusIssue::missing: return QStringLiteral("missing");
    case StatusIssue::unreadable: return QStringLiteral("unreadable");
    case StatusIssue::outdated: return QStringLiteral("outdated");
    case StatusIssue::invalidPID: return QStringLiteral("invalidPID");
    case StatusIssue::unsupported: return QStringLiteral("unsupported");
    case StatusIssue::stopped: return QStringLiteral("stopped");
    case StatusIssue::disconnected: return QStringLiteral("disconnected");
    }
    return QStringLiteral("?");
}

QString verdict(const Snapshot &snapshot)
{
    // Puts both results into one text, so a table needs one column: `green` without an issue,
    // `red/outdated` with one. A signal that is right for the wrong reason still fails.
    const QString issue = issueName(snapshot.issue);
    return issue.isEmpty() ? signalName(snapshot.signal) : signalName(snapshot.signal) + u'/' + issue;
}

// A healthy, fresh status with the given keys laid over it.
HelperStatus healthy(const QByteArray &overrides = "{}")
{
    // The base passes every rule: supported version, running, zero seconds old at `now`, and a
    // live pid. A row therefore has to name only what it breaks.
    QJsonObject object{{"schemaVersion", 1}, {"state", "running"}, {"updatedAt", "2026-03-01T12:00:00Z"},
                       {"pid", livePid}};
    // The overrides must be a JSON object. Text that does not parse gives an empty object and
    // would quietly leave the healthy base as it is.
    const QJsonObject extra = QJsonDocument::fromJson(overrides).object();
    // insert() replaces a key that the base already has. A null such as `{"pid":null}` is laid
    // over the old value too, and the decoder then takes the field as absent.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        if (it.value().isUndefined())
            object.remove(it.key());
        else
            object.insert(it.key(), it.value());
    }
    const auto status = HelperStatus::decode(object);
    return status;
}

QByteArray freshStatus()
{
    // Used by the tests that read real files. It carries this process's own pid, which is alive
    // while the test runs, and the fixed `now` as its time, so the result is green when read at
    // that instant.
    return QByteArray(R"({"schemaVersion":1,"updatedAt":")") + Iso8601::formatUtc(now).toUtf8() + R"(","pid":)"
        + QByteArray::number(::getpid()) + "}";
}

// The file's times put an hour back, as for a file the helper wrote long before this read.
void age(const QString &path)
{
    // The first entry is the access time and the second the modification time; both are set to one
    // hour before the real clock. The cache test needs this because a file written a moment ago is
    // read again instead of being taken from the cache.
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    // The zero flag follows a symbolic link to its target. A failure is reported here but does not
    // stop the calling test, as QCOMPARE returns only from this helper.
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

void checkInvariants(const Snapshot &snapshot)
{
    // An issue and the red signal come together or not at all: yellow, green and running carry no
    // issue, and red always names one.
    QCOMPARE(snapshot.issue.has_value(), snapshot.signal == Signal::red);
    // Only a missing or unreadable file leaves the snapshot without a status. An outdated or
    // stopped one keeps it, so its fields can still be shown. With no issue set, both comparisons
    // are false.
    const bool fileLevel = snapshot.issue == StatusIssue::missing || snapshot.issue == StatusIssue::unreadable;
    QCOMPARE(!snapshot.status.has_value(), fileLevel);
}

} // namespace

// The tests follow a status on its way: judging a decoded one, reading and judging a file, reading
// through the cache, and then the texts and actions derived from the result. Slots with a `_data`
// partner run once per row of its table.
class TestStatusJudge : public QObject {
    Q_OBJECT

private slots:
    void judgeAppliesTheFirstRuleThatHolds_data();
    void judgeAppliesTheFirstRuleThatHolds();
    void processAliveTellsDeadFromForeign();
    void readMapsFileProblems_data();
    void readMapsFileProblems();
    void cachedReadFollowsTheFile();
    void headlines_data();
    void headlines();
    void messages_data();
    void messages();
    void connectionDisplayName_data();
    void connectionDisplayName();
    void updateAction_data();
    void updateAction();
    void accountLine_data();
    void accountLine();
};

// Together the rows fix the order of the rules: version, disconnected states, age, pid, stopped
// states, then what needs the user, then running work, and green if nothing applies. A new rule
// needs a row that also breaks a later one, or its place is not tested.
void TestStatusJudge::judgeAppliesTheFirstRuleThatHolds_data()
{
    QTest::addColumn<QByteArray>("overrides");
    QTest::addColumn<QString>("expected");

    QTest::newRow("healthy and idle") << QByteArray("{}") << "green";
    // Rule order: each row breaks a later rule too, so only the first may decide.
    QTest::newRow("schema 2 beats removed") << QByteArray(R"({"schemaVersion":2,"state":"removed"})") << "red/unsupported";
    QTest::newRow("schema 0") << QByteArray(R"({"schemaVersion":0})") << "red/unsupported";
    QTest::newRow("removed") << QByteArray(R"({"state":"removed"})") << "red/disconnected";
    // Three rules are broken at once: the state, an age of 3600 seconds and a pid of 0. The state
    // wins, as a Mac that is not paired should not be reported as merely out of date.
    QTest::newRow("not_paired beats an hour-old status")
        << QByteArray(R"({"state":"not_paired","updatedAt":"2026-03-01T11:00:00Z","pid":0})") << "red/disconnected";
    QTest::newRow("outdated beats a bad pid") << QByteArray(R"({"updatedAt":"2026-03-01T11:00:00Z","pid":0})")
                                              << "red/outdated";
    // 999 is not alive for fakeAlive(). The next row keeps the same state with the live pid, which
    // shows that the pid alone made the difference.
    QTest::newRow("dead pid beats error") << QByteArray(R"({"state":"error","pid":999})") << "red/invalidPID";
    QTest::newRow("error with a live pid") << QByteArray(R"({"state":"error"})") << "red/stopped";
    QTest::newRow("stopped beats yellow") << QByteArray(R"({"state":"stopped","serverReachable":false})") << "red/stopped";
    // States are compared by exact case, and an unknown one is no fault by itself, so this status
    // stays green.
    QTest::newRow("Stopped is not stopped") << QByteArray(R"({"state":"Stopped"})") << "green";

    // Staleness: 120 s either way passes, 121 s does not.
    QTest::newRow("120 s old") << QByteArray(R"({"updatedAt":"2026-03-01T11:58:00Z"})") << "green";
    QTest::newRow("120 s ahead") << QByteArray(R"({"updatedAt":"2026-03-01T12:02:00Z"})") << "green";
    QTest::newRow("121 s old") << QByteArray(R"({"updatedAt":"2026-03-01T11:57:59Z"})") << "red/outdated";
    QTest::newRow("121 s ahead") << QByteArray(R"({"updatedAt":"2026-03-01T12:02:01Z"})") << "red/outdated";
    // The half second has to count. An age cut down to whole seconds would be 120 and would pass.
    QTest::newRow("120.5 s old") << QByteArray(R"({"updatedAt":"2026-03-01T11:57:59.500Z"})") << "red/outdated";
    QTest::newRow("fraction and Z") << QByteArray(R"({"updatedAt":"2026-03-01T11:59:30.123Z"})") << "green";
    // 13:59:30 at +02:00 is 11:59:30 UTC, so the status is 30 seconds old. Ignoring the offset
    // would put it almost two hours ahead and make it outdated.
    QTest::newRow("offset with colon") << QByteArray(R"({"updatedAt":"2026-03-01T13:59:30+02:00"})") << "green";
    // A time without a clock part or without a zone cannot be placed for certain, so it counts as
    // outdated and not as a separate error. An absent time is treated the same way.
    QTest::newRow("date only") << QByteArray(R"({"updatedAt":"2026-03-01"})") << "red/outdated";
    QTest::newRow("no zone") << QByteArray(R"({"updatedAt":"2026-03-01T12:00:00"})") << "red/outdated";
    QTest::newRow("updatedAt absent") << QByteArray(R"({"updatedAt":null})") << "red/outdated";

    QTest::newRow("pid absent") << QByteArray(R"({"pid":null})") << "red/invalidPID";
    QTest::newRow("pid 0") << QByteArray(R"({"pid":0})") << "red/invalidPID";
    QTest::newRow("pid negative") << QByteArray(R"({"pid":-1})") << "red/invalidPID";
    // A low pid is no reason to refuse: only a live answer and a positive number count.
    QTest::newRow("pid 1 alive") << QByteArray(R"({"pid":1})") << "green";

    // What needs the user.
    QTest::newRow("server unreachable") << QByteArray(R"({"serverReachable":false})") << "yellow";
    QTest::newRow("server reachable") << QByteArray(R"({"serverReachable":true})") << "green";
    QTest::newRow("one attention item") << QByteArray(R"({"attention":[{}]})") << "yellow";
    QTest::newRow("empty attention list") << QByteArray(R"({"attention":[]})") << "green";
    // One app in trouble is enough, wherever it stands in the list; the first one here is ready.
    QTest::newRow("app signed out") << QByteArray(R"({"apps":[{"state":"ready"},{"state":"signed_out"}]})") << "yellow";
    QTest::newRow("app usage limited") << QByteArray(R"({"apps":[{"state":"usage_limited"}]})") << "yellow";
    QTest::newRow("app model unavailable") << QByteArray(R"({"apps":[{"state":"model_unavailable"}]})") << "yellow";
    QTest::newRow("app outdated") << QByteArray(R"({"apps":[{"outdated":true}]})") << "yellow";
    // An app that is not installed, or that reports nothing at all, asks nothing of the user.
    QTest::newRow("app not outdated, not installed")
        << QByteArray(R"({"apps":[{"outdated":false},{"state":"not_installed"},{}]})") << "green";
    QTest::newRow("connection stale") << QByteArray(R"({"connections":[{"state":"stale"}]})") << "yellow";
    QTest::newRow("connection not connected") << QByteArray(R"({"connections":[{"state":"not_connected"}]})") << "yellow";
    QTest::newRow("connection connected or stateless")
        << QByteArray(R"({"connections":[{"state":"connected"},{}]})") << "green";

    // Running, and yellow over running.
    QTest::newRow("running list") << QByteArray(R"({"running":[{}]})") << "running";
    // The count alone is enough for the running signal, even beside an empty list, since the two
    // can differ.
    QTest::newRow("task count only") << QByteArray(R"({"running":[],"tasks":{"running":2}})") << "running";
    QTest::newRow("zero tasks") << QByteArray(R"({"running":[],"tasks":{"running":0}})") << "green";
    // Running work does not hide that something waits for the user.
    QTest::newRow("needs user while running") << QByteArray(R"({"running":[{}],"attention":[{}]})") << "yellow";
}

void TestStatusJudge::judgeAppliesTheFirstRuleThatHolds()
{
    QFETCH(QByteArray, overrides);
    QFETCH(QString, expected);
    const HelperStatus status = healthy(overrides);
    const Snapshot snapshot = StatusReader::judge(status, now, fakeAlive);
    QCOMPARE(verdict(snapshot), expected);
    // judge() must hand the status on unchanged, so that texts made from the snapshot still see
    // the original fields.
    QVERIFY(snapshot.status == status);
    // Nothing is hidden by judging alone.
    QVERIFY(snapshot.hidden.isEmpty());
    checkInvariants(snapshot);
}

void TestStatusJudge::processAliveTellsDeadFromForeign()
{
    QVERIFY(StatusReader::processAlive(static_cast<qint32>(::getpid())));
    // Init belongs to root: EPERM for a normal user, success for root; alive either way.
    QVERIFY(StatusReader::processAlive(1));
    // The largest 32-bit value lies far above the process ids the system gives out, so it stands
    // for a process that does not exist.
    QVERIFY(!StatusReader::processAlive(INT_MAX));
    // 0 and negative ids name process groups, never one process.
    QVERIFY(!StatusReader::processAlive(0));
    QVERIFY(!StatusReader::processAlive(-1));
}

// The first column names how the path is prepared, the second what is written where a plain file
// is wanted. The signal is red in all rows but the last-but-two, so the issue behind the slash is
// what tells them apart.
void TestStatusJudge::readMapsFileProblems_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    const QByteArray fresh = freshStatus();
    QTest::newRow("no file") << "none" << QByteArray() << "red/missing";
    // The link itself exists but its target does not. It must count as missing, like no file at
    // all, and not as a file that could not be read.
    QTest::newRow("dangling link") << "dangling" << QByteArray() << "red/missing";
    QTest::newRow("empty file") << "file" << QByteArray() << "red/unreadable";
    QTest::newRow("opening brace") << "file" << QByteArray("{") << "red/unreadable";
    QTest::newRow("a directory") << "directory" << QByteArray() << "red/unreadable";
    // Opening a FIFO would wait for a writer on the main thread.
    QTest::newRow("a FIFO") << "fifo" << QByteArray() << "red/unreadable";
    // The pid is a real, living one and the first app is good, so only the null element can be the
    // cause. The file is refused whole and the snapshot has no status.
    QTest::newRow("one bad element") << "file"
                                     << QByteArray(R"({"schemaVersion":1,"pid":1,"apps":[{"host":"codex"},null]})")
                                     << "red/unreadable";
    QTest::newRow("no read permission") << "unreadable" << fresh << "red/unreadable";
    // The content is valid, so the problem moves from the file to its age: without updatedAt the
    // status is outdated, and the snapshot keeps it.
    QTest::newRow("decodes but stale") << "file" << QByteArray(R"({"schemaVersion":1})") << "red/outdated";
    QTest::newRow("healthy") << "file" << fresh << "green";
    // Sparse: what would be read is NUL bytes, but over the bound nothing is read at all.
    QTest::newRow("twice the bound") << "sparse:134217728" << QByteArray() << "red/unreadable";
    // 68719476736 bytes are 64 * 2^30. Reading that much would exhaust memory or time, so the size
    // has to be looked at before any content is loaded.
    QTest::newRow("64 GiB") << "sparse:68719476736" << QByteArray() << "red/unreadable";
}

void TestStatusJudge::readMapsFileProblems()
{
    QFETCH(QString, setup);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    const QByteArray fresh = freshStatus();
    const QString dir = TestSupport::scratchRoot() + QStringLiteral("/read-") + QTest::currentDataTag();
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/status.json");
    // The row without read permission needs its content too: the file is written first and loses
    // the permission further down. In the other order the write might leave it readable.
    if (setup == QLatin1String("file") || setup == QLatin1String("unreadable"))
        TestSupport::writeFile(path, content);
    // The target is never created, which leaves the link dangling.
    if (setup == QLatin1String("dangling"))
        QVERIFY(QFile::link(dir + QStringLiteral("/gone.json"), path));
    if (setup == QLatin1String("directory"))
        QVERIFY(QDir().mkpath(path));
    if (setup == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Writes a healthy status and then stretches the file, so the red result comes from the size
    // and not from a bad beginning. The prefix `sparse:` has seven characters, hence mid(7) for
    // the number. The added part takes no disk space where the file system supports holes.
    if (setup.startsWith(QLatin1String("sparse:"))) {
        TestSupport::writeFile(path, fresh);
        QVERIFY(QFile::resize(path, setup.mid(7).toLongLong()));
    }
    if (setup == QLatin1String("unreadable")) {
        // Root may read a file without the read bit, so the row could not fail as expected and is
        // skipped.
        if (::geteuid() == 0)
            QSKIP("root reads files regardless of permissions");
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }

    // No process check is passed, unlike in the judging tests, so the pid in a fresh status has to
    // be found alive for real.
    const Snapshot snapshot = StatusReader::read(path, now);
    QCOMPARE(verdict(snapshot), expected);
    checkInvariants(snapshot);
}

// A file whose identity is the one last read is not read again, yet judged against the new time;
// a rewrite in place at the same size, and a file renamed into place, are read at the next refresh.
void TestStatusJudge::cachedReadFollowsTheFile()
{
    const QString path = TestSupport::scratchRoot() + QStringLiteral("/cached/status.json");
    const QByteArray pid = QByteArray::number(::getpid());
    // `running` and `stopped` both have seven letters, so the two texts have the same size. A
    // cache that looked at the size alone would miss the rewrite below.
    const auto status = [&](const char *state) {
        return QByteArray(R"({"schemaVersion":1,"updatedAt":")") + Iso8601::formatUtc(now).toUtf8()
            + R"(","pid":)" + pid + R"(,"state":")" + state + R"("})";
    };
    // Lives through the whole test, so each step depends on the ones before it and `reads` keeps
    // adding up.
    StatusReader::DecodeCache cache;
    // Takes the clock as seconds after `now` and the total number of reads so far, not the reads
    // of this one call.
    const auto check = [&](int secondsLater, const char *expected, qint64 reads) {
        const Snapshot snapshot = StatusReader::read(path, now.addSecs(secondsLater), nullptr, &cache);
        QCOMPARE(verdict(snapshot), QString::fromLatin1(expected));
        // A second read without the cache must give an equal snapshot, so caching may change the
        // cost but never the result. It does not touch the counter.
        QCOMPARE(snapshot, StatusReader::read(path, now.addSecs(secondsLater)));
        QCOMPARE(cache.reads, reads);
    };

    TestSupport::writeFile(path, status("running"));
    // Must come before the first read: only a file whose times lie well back is kept, and
    // otherwise the next line's count would be 2.
    age(path);
    check(0, "green", 1);
    check(0, "green", 1);              // unchanged: not read
    // 121 seconds is just past the limit. What is cached is the decoded status and not the
    // verdict, or this would still be green.
    check(121, "red/outdated", 1);     // unchanged, later clock: judged anew

    TestSupport::writeFile(path, status("stopped"));   // in place, same size, other bytes
    check(0, "red/stopped", 2);
    // Written just now: the next write may fall in the same tick of the file clock, so it is
    // read once more rather than trusted.
    check(0, "red/stopped", 3);
    // Setting the times back changes the file's identity, so a fourth read follows; after that the
    // file is old enough to be kept.
    age(path);
    check(0, "red/stopped", 4);
    check(0, "red/stopped", 4);

    TestSupport::writeFile(path + QStringLiteral(".new"), status("running"));
    // Aged under its temporary name, before the rename, so that the file arrives with old times.
    // Its arrival alone must cause exactly one read.
    age(path + QStringLiteral(".new"));
    QCOMPARE(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), QFile::encodeName(path).constData()), 0);
    check(0, "green", 5);

    TestSupport::writeFile(path, "{");
    age(path);
    check(0, "red/unreadable", 6);
    check(0, "red/unreadable", 6);     // a failed read is not tried again until the file changes
    // The count stays at 6: a missing file is noticed without a read, and the cached result must
    // not be shown for a file that is gone.
    QVERIFY(QFile::remove(path));
    check(0, "red/missing", 6);
}

void TestStatusJudge::headlines_data()
{
    QTest::addColumn<QByteArray>("overrides");
    QTest::addColumn<QString>("headline");

    QTest::newRow("green") << QByteArray("{}") << "Everything is ready";
    // One task is running, but yellow comes before running in the judgement, so its headline is
    // used.
    QTest::newRow("yellow") << QByteArray(R"({"serverReachable":false,"running":[{}]})") << "Something needs you";
    QTest::newRow("red") << QByteArray(R"({"state":"removed"})") << "Wendraloft is not running";
    // The number shown is the larger of the list length and the count: 0 and 2 give 2, 1 and 3
    // give 3, and 3 and 1 give 3. A total of one has its own sentence without a number.
    QTest::newRow("count without list") << QByteArray(R"({"running":[],"tasks":{"running":2}})") << "2 running";
    QTest::newRow("count above list") << QByteArray(R"({"running":[{}],"tasks":{"running":3}})") << "3 running";
    QTest::newRow("list above count") << QByteArray(R"({"running":[{},{},{}],"tasks":{"running":1}})") << "3 running";
    QTest::newRow("one entry, count absent") << QByteArray(R"({"running":[{}]})") << "A task is running";
    QTest::newRow("one entry, count 0") << QByteArray(R"({"running":[{}],"tasks":{"running":0}})") << "A task is running";
    QTest::newRow("one entry, count 1") << QByteArray(R"({"running":[{}],"tasks":{"running":1}})") << "A task is running";
    QTest::newRow("count 1, no list") << QByteArray(R"({"tasks":{"running":1}})") << "A task is running";
}

void TestStatusJudge::headlines()
{
    QFETCH(QByteArray, overrides);
    QFETCH(QString, headline);
    QCOMPARE(StatusReader::judge(healthy(overrides), now, fakeAlive).headline(), headline);
}

void TestStatusJudge::messages_data()
{
    QTest::addColumn<std::optional<QByteArray>>("overrides"); // none: no status at all
    QTest::addColumn<Signal>("signal");
    QTest::addColumn<std::optional<StatusIssue>>("issue");
    QTest::addColumn<std::optional<QString>>("message");

    using Issue = std::optional<StatusIssue>;
    using Text = std::optional<QString>;
    // The two rows without a status match the file problems, which leave none. The others use the
    // plain healthy status, as the text depends on the issue and not on what caused it.
    const auto none = std::optional<QByteArray>();
    const auto plain = std::optional<QByteArray>("{}");
    QTest::newRow("missing") << none << Signal::red << Issue(StatusIssue::missing) << Text("No status file found.");
    QTest::newRow("unreadable") << none << Signal::red << Issue(StatusIssue::unreadable)
                                << Text("The status file could not be read.");
    QTest::newRow("outdated") << plain << Signal::red << Issue(StatusIssue::outdated)
                              << Text("The last status is over two minutes old.");
    QTest::newRow("invalidPID") << plain << Signal::red << Issue(StatusIssue::invalidPID)
                                << Text("Wendraloft is not running in the background.");
    QTest::newRow("unsupported") << plain << Signal::red << Issue(StatusIssue::unsupported)
                                 << Text("This status format is not supported.");
    QTest::newRow("stopped") << plain << Signal::red << Issue(StatusIssue::stopped)
                             << Text("Wendraloft is not ready on this Mac yet.");
    QTest::newRow("disconnected") << plain << Signal::red << Issue(StatusIssue::disconnected)
                                  << Text("This Mac is not connected to Wendraloft.");
    // The helper's own message is shown whatever the signal is, and it goes before the text of an
    // issue.
    QTest::newRow("helper message while green")
        << std::optional<QByteArray>(R"({"message":"Maintenance at 9"})") << Signal::green << Issue() << Text("Maintenance at 9");
    QTest::newRow("helper message over an issue")
        << std::optional<QByteArray>(R"({"message":"Paused by you"})") << Signal::red << Issue(StatusIssue::stopped)
        << Text("Paused by you");
    // An empty message counts as none; otherwise the user would see a blank line in place of the
    // reason.
    QTest::newRow("empty helper message falls back")
        << std::optional<QByteArray>(R"({"message":""})") << Signal::red << Issue(StatusIssue::outdated)
        << Text("The last status is over two minutes old.");
    // Neither a message nor an issue gives no text at all, which is different from an empty one.
    QTest::newRow("nothing to say") << plain << Signal::green << Issue() << Text();
}

void TestStatusJudge::messages()
{
    QFETCH(std::optional<QByteArray>, overrides);
    QFETCH(Signal, signal);
    QFETCH(std::optional<StatusIssue>, issue);
    QFETCH(std::optional<QString>, message);
    // Filled by hand and not by judge(), so that issue and status can be combined freely, such as
    // an outdated issue with a status that is in fact fresh.
    Snapshot snapshot;
    if (overrides)
        snapshot.status = healthy(*overrides);
    snapshot.signal = signal;
    snapshot.issue = issue;
    QCOMPARE(snapshot.message(), message);
    // The red headline is the same for all issues, also without a status; only the message gives
    // the reason.
    if (signal == Signal::red)
        QCOMPARE(snapshot.headline(), QStringLiteral("Wendraloft is not running"));
}

// The name goes first, then the family, then a fixed word. An empty name is passed over like a
// missing one, but an empty family is shown as it is: only an absent one gives "unknown".
void TestStatusJudge::connectionDisplayName_data()
{
    QTest::addColumn<std::optional<QString>>("name");
    QTest::addColumn<std::optional<QString>>("family");
    QTest::addColumn<QString>("shown");

    using Text = std::optional<QString>;
    QTest::newRow("own name") << Text("Work Claude") << Text("claude") << "Work Claude";
    // Known families have a display name of their own, while the next row shows an unlisted one
    // with its raw text.
    QTest::newRow("empty name, grok") << Text("") << Text("grok") << "Grok Bot";
    QTest::newRow("no name, unknown family") << Text() << Text("acme") << "acme";
    QTest::newRow("nothing at all") << Text() << Text() << "unknown";
    QTest::newRow("empty family") << Text() << Text("") << "";
}

void TestStatusJudge::connectionDisplayName()
{
    QFETCH(std::optional<QString>, name);
    QFETCH(std::optional<QString>, family);
    QFETCH(QString, shown);
    Connection connection;
    connection.name = name;
    connection.family = family;
    QCOMPARE(connection.displayName(), shown);
}

// An action needs three things: the app is marked outdated, its host is known, and the way to
// update fits that host. If one is missing or unknown, no action is offered instead of a guess.
void TestStatusJudge::updateAction_data()
{
    QTest::addColumn<std::optional<bool>>("outdated");
    QTest::addColumn<std::optional<QString>>("host");
    QTest::addColumn<std::optional<QString>>("update");
    QTest::addColumn<std::optional<Action>>("action");

    using Flag = std::optional<bool>;
    using Text = std::optional<QString>;
    using Result = std::optional<Action>;
    QTest::newRow("claude by command") << Flag(true) << Text("claude") << Text("command") << Result(Action::updateApp("claude"));
    QTest::newRow("cursor by command") << Flag(true) << Text("cursor") << Text("command") << Result(Action::updateApp("cursor"));
    QTest::newRow("claude in app") << Flag(true) << Text("claude") << Text("app") << Result();
    // An app that updates itself has no command to run, so for this host the action is the one
    // also used for signing in. The same way of updating gives nothing for claude in the row
    // above.
    QTest::newRow("codex in app") << Flag(true) << Text("codex") << Text("app") << Result(Action::signIn("codex"));
    QTest::newRow("t3code by command") << Flag(true) << Text("t3code") << Text("command") << Result();
    QTest::newRow("t3code in app") << Flag(true) << Text("t3code") << Text("app") << Result();
    QTest::newRow("no host") << Flag(true) << Text() << Text("command") << Result();
    QTest::newRow("no update way") << Flag(true) << Text("codex") << Text() << Result();
    QTest::newRow("other update way") << Flag(true) << Text("codex") << Text("store") << Result();
    QTest::newRow("not outdated") << Flag(false) << Text("claude") << Text("command") << Result();
    QTest::newRow("outdated absent") << Flag() << Text("claude") << Text("command") << Result();
}

void TestStatusJudge::updateAction()
{
    QFETCH(std::optional<bool>, outdated);
    QFETCH(std::optional<QString>, host);
    QFETCH(std::optional<QString>, update);
    QFETCH(std::optional<Action>, action);
    HostApp app;
    app.outdated = outdated;
    app.host = host;
    app.update = update;
    QVERIFY(app.updateAction() == action);
}

// The line joins plan, email and version in this order with a middle dot, and leaves out parts
// that are absent or empty. An email longer than 28 characters is cut to 27 and an ellipsis, which
// makes 28 again.
void TestStatusJudge::accountLine_data()
{
    QTest::addColumn<std::optional<AppAccount>>("account");
    QTest::addColumn<std::optional<QString>>("version");
    QTest::addColumn<std::optional<QString>>("line");

    using Text = std::optional<QString>;
    using Account = std::optional<AppAccount>;
    const QString email29 = QStringLiteral("abcdefghijklmnopqrst@exam.com");
    const QString email30 = QStringLiteral("abcdefghijklmnopqrstu@exam.com");
    const QString email28 = QStringLiteral("abcdefghijklmnopqrs@exam.com");
    // The rows below depend on these exact lengths, 20, 21 or 19 letters plus the nine of
    // `@exam.com`, so a mistyped address is caught here before it can blur the limit.
    QCOMPARE(email30.size(), 30);
    QCOMPARE(email29.size(), 29);
    QCOMPARE(email28.size(), 28);

    // 30 characters become the first 27, up to `@exam.`, plus the ellipsis. Only the email is cut;
    // plan and version stay whole.
    QTest::newRow("30 characters cut to 28")
        << Account(AppAccount{email30, QStringLiteral("Pro")}) << Text("2.1")
        << Text(QStringLiteral("Pro \u00B7 abcdefghijklmnopqrstu@exam.\u2026 \u00B7 v2.1"));
    QTest::newRow("29 characters cut") << Account(AppAccount{email29, {}}) << Text()
                                       << Text(QStringLiteral("abcdefghijklmnopqrst@exam.c\u2026"));
    // Exactly at the limit, so nothing is cut. With the row above this pins the switch between 28
    // and 29.
    QTest::newRow("28 characters whole") << Account(AppAccount{email28, {}}) << Text() << Text(email28);
    // Each flag is one user-perceived character of several code units.
    const QString flags = QString(QStringLiteral("\U0001F1E9\U0001F1EA")).repeated(29);
    // 29 flags are 116 UTF-16 units but 29 characters, so 27 flags and the ellipsis must remain.
    // Counting units would keep far fewer and could split a flag in two.
    QTest::newRow("counted in graphemes")
        << Account(AppAccount{flags, {}}) << Text()
        << Text(QString(QStringLiteral("\U0001F1E9\U0001F1EA")).repeated(27) + QChar(0x2026));
    QTest::newRow("empty parts dropped") << Account(AppAccount{QString(""), QString("")}) << Text("1.0") << Text("v1.0");
    // An empty version must not leave a lone `v`, and with no part left the result is absent and
    // not an empty line.
    QTest::newRow("empty version, no account") << Account() << Text("") << Text();
    QTest::newRow("nothing") << Account() << Text() << Text();
    QTest::newRow("plan only") << Account(AppAccount{{}, QStringLiteral("Team")}) << Text() << Text("Team");
}

void TestStatusJudge::accountLine()
{
    QFETCH(std::optional<AppAccount>, account);
    QFETCH(std::optional<QString>, version);
    QFETCH(std::optional<QString>, line);
    HostApp app;
    app.account = account;
    app.version = version;
    QCOMPARE(app.accountLine(), line);
}

// The class is declared in this source file, so its moc output is included right below; leaving
// that out would leave the meta-object code undefined.
WENDRALOFT_TEST_MAIN(TestStatusJudge)
#include "tst_status_judge.moc"
