// The small helpers every feature leans on: strict JSON fields, dates, grapheme limits, the
// placeholder formatter, paths, the atomic writer and the diagnostic line.
#include "TestSupport.h"

#include "Support/AtomicFile.h"
#include "Support/Diagnostics.h"
#include "Support/GraphemeText.h"
#include "Support/Iso8601.h"
#include "Support/Paths.h"
#include "Support/RuntimeError.h"
#include "Support/StrictJson.h"
#include "Support/TextFormat.h"
#include "Support/ZoneDay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Fault injection for the atomic writer: calls on a descriptor whose path holds `marker` can be
// made to fail, stall or go short. Every other descriptor passes straight through.
namespace Shim {
// What the replaced write() does with a targeted descriptor. The modes do not affect close() or
// fsync().
enum class WriteMode { pass, interruptOnce, zeroBytes, fail, oneByteAtATime };
// Holds both the faults a test asks for and what the shim saw. Tests assign a fresh State, set the
// faults, arm it, run one operation and disarm it; the recorded values stay readable after that.
// It is a plain global without locking.
struct State {
    bool armed = false;
    WriteMode write = WriteMode::pass;
    // Used only in the `fail` mode. For fsync the number itself is the switch: zero lets the real
    // call run.
    int writeErrno = 0;
    int fsyncErrno = 0;
    int writeCalls = 0;
    bool interrupted = false;
    bool closeOnExec = false;
    // The mode of the temporary file while it is written.
    int modeAtWrite = -1;
    // On: the number of a closed temporary descriptor is at once taken by another file, as another
    // thread's open would take it; `bystander` is that number.
    bool reuseClosedNumbers = false;
    // Stays -1 until a targeted descriptor is closed with `reuseClosedNumbers` on, so a negative
    // value also shows that no such close was seen.
    int bystander = -1;
};
State state;
// Must agree with the `tempPrefix` the tests pass. The leading slash ties it to the start of a
// name: "/tmp/x/.shimmed-ab" matches, "/tmp/x/state.json" does not.
const char marker[] = "/.shimmed-";

// Looks up the descriptor's current path through /proc. The answer can change during a
// descriptor's life: once the temporary file is renamed to its final name, the marker is gone and
// calls on it pass through.
bool targeted(int fd)
{
    // Comes first because writes, closes and fsyncs from elsewhere in the process land here too.
    // While disarmed they cost one test of a flag and no system call.
    if (!state.armed)
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    // readlink does not terminate its result, so one byte is kept back for the zero written below.
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    // A descriptor that is not open has no link here. It counts as not targeted, and the real call
    // then reports the error.
    if (n <= 0)
        return false;
    target[n] = '\0';
    return std::strstr(target, marker) != nullptr;
}

ssize_t realWrite(int fd, const void *buffer, size_t size)
{
    // RTLD_NEXT finds the definition after this program's own, normally the C library's. Calling
    // write by its name here would come back to the replacement and recurse without end. The
    // lookup happens once, on first use.
    static auto real = reinterpret_cast<ssize_t (*)(int, const void *, size_t)>(dlsym(RTLD_NEXT, "write"));
    return real(fd, buffer, size);
}

int realFsync(int fd)
{
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}
} // namespace Shim

// Being defined in the program itself, this takes the place of the C library's function for
// dynamically bound calls. It first records what it sees on a targeted descriptor, then applies
// the chosen fault.
extern "C" ssize_t write(int fd, const void *buffer, size_t size)
{
    if (!Shim::targeted(fd))
        return Shim::realWrite(fd, buffer, size);
    // Counted before the fault is chosen, so attempts that fail or are interrupted count too.
    ++Shim::state.writeCalls;
    // Recorded anew on each call, so after several writes the last one's flag and mode remain.
    Shim::state.closeOnExec = (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
    struct stat info {};
    if (::fstat(fd, &info) == 0)
        Shim::state.modeAtWrite = int(info.st_mode & 07777);
    switch (Shim::state.write) {
    case Shim::WriteMode::pass:
        break;
    case Shim::WriteMode::interruptOnce:
        // Only the first call fails with EINTR. The next one finds the flag set and goes on to the
        // real write, so a caller that retries needs two calls.
        if (!Shim::state.interrupted) {
            Shim::state.interrupted = true;
            errno = EINTR;
            return -1;
        }
        break;
    // Returns zero without setting errno, so the caller has to choose an error of its own; the
    // test table expects EIO.
    case Shim::WriteMode::zeroBytes:
        return 0;
    case Shim::WriteMode::fail:
        errno = Shim::state.writeErrno;
        return -1;
    // Forces the caller to advance through its buffer: the 11 bytes of "new content" take 11
    // calls. A request for zero bytes stays zero, so nothing is read from an empty buffer.
    case Shim::WriteMode::oneByteAtATime:
        return Shim::realWrite(fd, buffer, size > 0 ? 1 : 0);
    }
    return Shim::realWrite(fd, buffer, size);
}

// With `reuseClosedNumbers` on, the freed number is occupied again before the caller gets control
// back. A second close of it then hits /dev/null, which no longer matches the marker, so the real
// close takes the bystander away and the test can notice.
extern "C" int close(int fd)
{
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close"));
    // The path must be looked up before the real close, because the /proc entry disappears with
    // the descriptor.
    if (!Shim::state.reuseClosedNumbers || !Shim::targeted(fd))
        return real(fd);
    const int result = real(fd);
    const int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // open takes the lowest free number, which may or may not be the one just freed. If it is
    // another, dup3 puts the file on the wanted number and the extra one is closed. dup3 refuses
    // two equal numbers, hence the comparison.
    if (other >= 0 && other != fd) {
        ::dup3(other, fd, O_CLOEXEC);
        real(other);
    }
    Shim::state.bystander = fd;
    return result;
}

extern "C" int fsync(int fd)
{
    // Fails without calling the real fsync. With `fsyncErrno` at zero, targeted descriptors are
    // synced as usual.
    if (Shim::targeted(fd) && Shim::state.fsyncErrno != 0) {
        errno = Shim::state.fsyncErrno;
        return -1;
    }
    return Shim::realFsync(fd);
}

namespace {

// Runs one reader over field "v" of a JSON object and shows the outcome as text.
QString readField(const QByteArray &json, const QString &reader)
{
    // Text that does not parse as an object gets its own answer, so a row can tell broken JSON
    // from a field of the wrong type.
    const auto object = StrictJson::parseObject(json);
    if (!object)
        return QStringLiteral("not an object");
    // Takes any of the readers' optional results and picks the text by the type inside. Strings
    // are shown in quotes, so the text "42" could not pass for the number 42.
    const auto show = [](const auto &value) -> QString {
        if (!value)
            return QStringLiteral("absent");
        using T = std::decay_t<decltype(*value)>;
        // The branches must be `if constexpr`: the lambda is compiled once per value type, and the
        // conversions in the branches not taken would not compile for the others.
        if constexpr (std::is_same_v<T, QString>)
            return u'"' + *value + u'"';
        else if constexpr (std::is_same_v<T, bool>)
            return *value ? QStringLiteral("true") : QStringLiteral("false");
        else if constexpr (std::is_same_v<T, QJsonObject>)
            return QStringLiteral("object");
        else if constexpr (std::is_same_v<T, QJsonArray>)
            return QStringLiteral("array");
        else
            return QString::number(*value);
    };
    const QString key = QStringLiteral("v");
    // Only DecodeError becomes "error". Any other exception leaves this function and fails the
    // test instead of matching a row.
    try {
        if (reader == u"string")
            return show(StrictJson::string(*object, key));
        if (reader == u"boolean")
            return show(StrictJson::boolean(*object, key));
        if (reader == u"number")
            return show(StrictJson::number(*object, key));
        if (reader == u"integer")
            return show(StrictJson::integer(*object, key));
        if (reader == u"int32")
            return show(StrictJson::int32(*object, key));
        if (reader == u"object")
            return show(StrictJson::object(*object, key));
        if (reader == u"array")
            return show(StrictJson::array(*object, key));
        if (reader == u"strings") {
            // Elements are joined without quotes, so ["a", "b"] shows as a,b.
            const auto items = StrictJson::list<QString>(*object, key, StrictJson::stringElement);
            return items ? items->join(u',') : QStringLiteral("absent");
        }
    } catch (const StrictJson::DecodeError &) {
        return QStringLiteral("error");
    }
    // Reached only when a row names a reader not handled above. qFatal ends the program, so a
    // misspelt name cannot look like a result.
    qFatal("unknown reader");
}

// TextFormat takes a braced list of arguments; table rows hold them as a list.
QString formatWith(const QString &pattern, const QList<TextFormat::Arg> &args)
{
    // The length of a braced list is fixed at compile time, so each count needs its own call. A
    // row with more than three arguments needs a new case here; until then it ends in qFatal.
    switch (args.size()) {
    case 0:
        return TextFormat::format(pattern, {});
    case 1:
        return TextFormat::format(pattern, {args[0]});
    case 2:
        return TextFormat::format(pattern, {args[0], args[1]});
    case 3:
        return TextFormat::format(pattern, {args[0], args[1], args[2]});
    }
    qFatal("too many arguments");
}

// Hidden entries are included so that a leftover ".shimmed-" file shows up, and System so that
// dangling links do. Sorting by name lets callers compare lists directly. A missing directory
// gives an empty list.
QStringList entriesOf(const QString &directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

// Returns the permission bits together with set-user-ID, set-group-ID and sticky. A failed lstat
// gives 0, a mode that no caller here expects, so a missing file fails the comparison.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

} // namespace

using TestSupport::contentsOf;
using TestSupport::UmaskScope;

// Makes the types known to Qt's meta-type system, through which test columns carry their values.
// The macro specialises a Qt template and so stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Shim::WriteMode)
Q_DECLARE_METATYPE(QList<TextFormat::Arg>)

class SharedHelpersTest : public QObject {
    Q_OBJECT

private slots:
    // The table separates three outcomes: a null or missing field is absent, a value of the wrong
    // type or range is an error, and text that is not one JSON object is refused whole.
    void strictFields_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("expected");

        QTest::newRow("integer") << QByteArray(R"({"v": 42})") << "integer" << "42";
        QTest::newRow("negative integer") << QByteArray(R"({"v": -3})") << "integer" << "-3";
        // This is 2^63 - 1. A double cannot hold it exactly, so a reader that went through one
        // would not give these digits back. The next row is one higher and no longer fits.
        QTest::newRow("largest 64-bit integer")
            << QByteArray(R"({"v": 9223372036854775807})") << "integer" << "9223372036854775807";
        QTest::newRow("2^63 is no integer") << QByteArray(R"({"v": 9223372036854775808})") << "integer" << "error";
        QTest::newRow("fraction is no integer") << QByteArray(R"({"v": 1.5})") << "integer" << "error";
        QTest::newRow("integer as text") << QByteArray(R"({"v": "42"})") << "integer" << "error";
        QTest::newRow("integer as bool") << QByteArray(R"({"v": true})") << "integer" << "error";
        QTest::newRow("null integer is absent") << QByteArray(R"({"v": null})") << "integer" << "absent";
        QTest::newRow("missing integer is absent") << QByteArray(R"({"w": 1})") << "integer" << "absent";
        QTest::newRow("int32 top") << QByteArray(R"({"v": 2147483647})") << "int32" << "2147483647";
        QTest::newRow("int32 bottom") << QByteArray(R"({"v": -2147483648})") << "int32" << "-2147483648";
        // Fits in 64 bits but not in 32. Cutting it down would turn 2147483648 into -2147483648,
        // so the range has to be checked, not the value truncated.
        QTest::newRow("int32 above range") << QByteArray(R"({"v": 2147483648})") << "int32" << "error";
        QTest::newRow("int32 below range") << QByteArray(R"({"v": -2147483649})") << "int32" << "error";
        QTest::newRow("string") << QByteArray(R"({"v": "x"})") << "string" << "\"x\"";
        QTest::newRow("number as string") << QByteArray(R"({"v": 1})") << "string" << "error";
        QTest::newRow("null string is absent") << QByteArray(R"({"v": null})") << "string" << "absent";
        QTest::newRow("bool") << QByteArray(R"({"v": false})") << "boolean" << "false";
        QTest::newRow("zero is no bool") << QByteArray(R"({"v": 0})") << "boolean" << "error";
        QTest::newRow("number with fraction") << QByteArray(R"({"v": 1.5})") << "number" << "1.5";
        QTest::newRow("number from integer") << QByteArray(R"({"v": 3})") << "number" << "3";
        QTest::newRow("number as text") << QByteArray(R"({"v": "1.5"})") << "number" << "error";
        QTest::newRow("object") << QByteArray(R"({"v": {}})") << "object" << "object";
        QTest::newRow("array is no object") << QByteArray(R"({"v": []})") << "object" << "error";
        QTest::newRow("array") << QByteArray(R"({"v": []})") << "array" << "array";
        QTest::newRow("object is no array") << QByteArray(R"({"v": {}})") << "array" << "error";
        QTest::newRow("list of strings") << QByteArray(R"({"v": ["a", "b"]})") << "strings" << "a,b";
        // Null means absent only for the whole field. Inside a list it is an error, so the reader
        // neither skips the element nor makes it an empty string.
        QTest::newRow("null in a list fails") << QByteArray(R"({"v": ["a", null]})") << "strings" << "error";
        QTest::newRow("wrong type in a list fails") << QByteArray(R"({"v": ["a", 1]})") << "strings" << "error";
        QTest::newRow("null list is absent") << QByteArray(R"({"v": null})") << "strings" << "absent";
        QTest::newRow("top level array") << QByteArray(R"([1])") << "integer" << "not an object";
        // The field itself is fine here, yet nothing is read from it, because the text goes on
        // after the object.
        QTest::newRow("trailing garbage") << QByteArray(R"({"v": 1} x)") << "integer" << "not an object";
        QTest::newRow("empty bytes") << QByteArray() << "integer" << "not an object";
    }

    void strictFields()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, reader);
        QFETCH(QString, expected);
        QCOMPARE(readField(json, reader), expected);
    }

    void iso8601Parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc"); // empty: refused

        QTest::newRow("Z") << "2024-05-06T07:08:09Z" << "2024-05-06T07:08:09.000Z";
        QTest::newRow("fraction") << "2024-05-06T07:08:09.123Z" << "2024-05-06T07:08:09.123Z";
        QTest::newRow("one fraction digit") << "2024-05-06T07:08:09.5Z" << "2024-05-06T07:08:09.500Z";
        // Up to nine fraction digits are accepted, but the result is compared in milliseconds:
        // .123456789 comes out as .123. A tenth digit makes the whole text invalid.
        QTest::newRow("nine fraction digits") << "2024-05-06T07:08:09.123456789Z" << "2024-05-06T07:08:09.123Z";
        QTest::newRow("ten fraction digits") << "2024-05-06T07:08:09.1234567891Z" << "";
        QTest::newRow("empty fraction") << "2024-05-06T07:08:09.Z" << "";
        QTest::newRow("plus offset") << "2024-05-06T09:08:09+02:00" << "2024-05-06T07:08:09.000Z";
        // A negative offset is added to reach UTC: 01:38:09.250 plus 5:30 is 07:08:09.250.
        QTest::newRow("minus offset with fraction") << "2024-05-06T01:38:09.250-05:30" << "2024-05-06T07:08:09.250Z";
        QTest::newRow("offset crosses the year") << "2024-01-01T00:30:00+01:00" << "2023-12-31T23:30:00.000Z";
        // The large offset is applied, not refused: 07:08:09 minus 20 hours is 11:08:09 on the day
        // before.
        QTest::newRow("offset beyond 14 hours") << "2024-05-06T07:08:09+20:00" << "2024-05-05T11:08:09.000Z";
        QTest::newRow("leap day") << "2024-02-29T12:00:00Z" << "2024-02-29T12:00:00.000Z";
        QTest::newRow("date only") << "2024-05-06" << "";
        QTest::newRow("no zone") << "2024-05-06T07:08:09" << "";
        QTest::newRow("space for T") << "2024-05-06 07:08:09Z" << "";
        QTest::newRow("offset without colon") << "2024-05-06T07:08:09+0200" << "";
        QTest::newRow("no seconds") << "2024-05-06T07:08Z" << "";
        QTest::newRow("short month") << "2024-5-06T07:08:09Z" << "";
        QTest::newRow("trailing text") << "2024-05-06T07:08:09Zx" << "";
        QTest::newRow("leading space") << " 2024-05-06T07:08:09Z" << "";
        // From here on the text has the right shape, but a number is out of range. Such values are
        // refused, not carried over: February 30 does not become March 1, nor second 60 the next
        // minute.
        QTest::newRow("february 30") << "2024-02-30T00:00:00Z" << "";
        QTest::newRow("no leap day") << "2023-02-29T00:00:00Z" << "";
        QTest::newRow("month 13") << "2024-13-01T00:00:00Z" << "";
        QTest::newRow("hour 24") << "2024-05-06T24:00:00Z" << "";
        QTest::newRow("minute 60") << "2024-05-06T07:60:00Z" << "";
        QTest::newRow("second 60") << "2024-05-06T07:08:60Z" << "";
        QTest::newRow("offset minute 60") << "2024-05-06T07:08:09+02:60" << "";
        QTest::newRow("empty") << "" << "";
    }

    void iso8601Parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, utc);
        const auto parsed = Iso8601::parse(text);
        if (utc.isEmpty()) {
            // On failure the message shows what the text was taken for. The conditional keeps it
            // from dereferencing an empty optional.
            QVERIFY2(!parsed, qPrintable(parsed ? parsed->toString(Qt::ISODateWithMs) : QString()));
            return;
        }
        QVERIFY(parsed);
        // Converted to UTC first, so the comparison does not depend on the offset the parser keeps
        // in its result.
        QCOMPARE(parsed->toUTC().toString(Qt::ISODateWithMs), utc);
    }

    void iso8601Format_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");

        // Milliseconds are cut off, not rounded: 9.999 seconds is written as 09, where rounding
        // would give 10.
        QTest::newRow("utc with milliseconds")
            << QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 999), Qt::UTC) << "2024-05-06T07:08:09Z";
        // The zone is 3,600 seconds ahead of UTC, so half past midnight on New Year's Day is 23:30
        // in the previous year.
        QTest::newRow("other zone")
            << QDateTime(QDate(2024, 1, 1), QTime(0, 30, 0), QTimeZone(3600)) << "2023-12-31T23:30:00Z";
    }

    void iso8601Format()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(Iso8601::formatUtc(time), text);
        // The text can be read back by the parser. The comparison is in whole seconds because the
        // written form has dropped the milliseconds.
        const auto back = Iso8601::parse(Iso8601::formatUtc(time));
        QVERIFY(back);
        QCOMPARE(back->toSecsSinceEpoch(), time.toSecsSinceEpoch());
    }

    // The day's shortcut must agree with converting each instant, also next to a change of offset.
    void zoneDay_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("now");

        QTest::newRow("winter, far from a change") << QByteArray("Europe/Berlin") << "2026-03-02T11:00:00Z";
        // The clock reads 01:30 in Berlin, half an hour before it jumps from 02:00 to 03:00, so
        // this day has 23 hours. The day in the next row has 25.
        QTest::newRow("night of the spring change") << QByteArray("Europe/Berlin") << "2026-03-29T00:30:00Z";
        QTest::newRow("day of the autumn change") << QByteArray("Europe/Berlin") << "2026-10-25T12:00:00Z";
        // Havana reads 00:30 here. Half an hour later its clock goes back from 01:00 to 00:00, so
        // midnight comes twice on this date.
        QTest::newRow("change at midnight") << QByteArray("America/Havana") << "2023-11-05T04:30:00Z";
        // Samoa went from 29 to 31 December 2011 without a 30th. The probes reach six days to
        // either side and so cross that gap.
        QTest::newRow("skipped day") << QByteArray("Pacific/Apia") << "2011-12-31T12:00:00Z";
        // At 5:30 ahead of UTC this is 23:59:59 local time, one second before the date changes.
        QTest::newRow("half hour, last second of the day") << QByteArray("Asia/Kolkata") << "2026-03-02T18:29:59Z";
        QTest::newRow("utc") << QByteArray("UTC") << "2026-03-02T23:59:59.999Z";
    }

    void zoneDay()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, now);
        const QTimeZone tz(zone);
        if (!tz.isValid())
            QSKIP("time zone not installed");
        // The optional is dereferenced unchecked, so `now` in the table must be text that the
        // parser accepts.
        const QDateTime at = *Iso8601::parse(now);
        const ZoneDay day(at, tz);
        // The expected answers come from Qt's full conversion, which ZoneDay has to match.
        const QDate today = at.toTimeZone(tz).date();
        QCOMPARE(day.date(), today);
        QList<QDateTime> instants;
        // Six days each way in steps of 7 minutes gives 2,469 instants. Since 7 and 60 share no
        // factor, the probes drift through the minutes of the hour instead of hitting the same
        // few.
        for (qint64 minutes = -6 * 24 * 60; minutes <= 6 * 24 * 60; minutes += 7)
            instants << at.addSecs(minutes * 60);
        // The start of today and the start of tomorrow are the two edges of the day; each is
        // probed exactly and one millisecond to either side. startOfDay gives the first moment
        // that exists on the date, which need not be 00:00.
        for (const QDate date : {today, today.addDays(1)}) {
            const QDateTime start = date.startOfDay(tz);
            instants << start << start.addMSecs(-1) << start.addMSecs(1);
        }
        for (const QDateTime &instant : instants) {
            const QDateTime converted = instant.toTimeZone(tz);
            QCOMPARE(day.contains(instant), converted.date() == today);
            // Asked for instants outside the day too, so `local` must give the right date and time
            // there as well. Date and time are compared separately because QDateTime equality
            // compares the instant, and a wrong local reading could go unnoticed.
            const QDateTime local = day.local(instant);
            QCOMPARE(local.date(), converted.date());
            QCOMPARE(local.time(), converted.time());
        }
        // An invalid time belongs to no day.
        QVERIFY(!day.contains(QDateTime()));
    }

    // `limit` counts graphemes, from the start for the prefix and from the end for the suffix. A
    // limit above the length gives the whole text, and zero gives an empty one.
    void graphemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("suffix");

        QTest::newRow("empty") << "" << qsizetype(0) << qsizetype(3) << "" << "";
        QTest::newRow("plain") << "abcdef" << qsizetype(6) << qsizetype(2) << "ab" << "ef";
        QTest::newRow("limit above length") << "abc" << qsizetype(3) << qsizetype(10) << "abc" << "abc";
        QTest::newRow("limit zero") << "abc" << qsizetype(3) << qsizetype(0) << "" << "";
        // Five UTF-16 units but three graphemes: the accent belongs to the e before it. A limit of
        // 1 therefore returns two units at either end.
        QTest::newRow("combining mark stays with its letter")
            << QString::fromUtf8("e\u0301xe\u0301") << qsizetype(3) << qsizetype(1) << QString::fromUtf8("e\u0301")
            << QString::fromUtf8("e\u0301");
        // Three people held together by two joiners are one grapheme of eight UTF-16 units.
        // Cutting at any unit inside would break the family apart.
        QTest::newRow("zero-width joiner family")
            << QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467a\U0001F468\u200D\U0001F469")
            << qsizetype(3) << qsizetype(1) << QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467")
            << QString::fromUtf8("\U0001F468\u200D\U0001F469");
        // Four indicators in a row pair up from the left into two flags. One grapheme from either
        // end must be a whole pair, not a single indicator.
        QTest::newRow("flags pair their regional indicators")
            << QString::fromUtf8("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7") << qsizetype(2) << qsizetype(1)
            << QString::fromUtf8("\U0001F1E9\U0001F1EA") << QString::fromUtf8("\U0001F1EB\U0001F1F7");
        // The tone modifier belongs to the thumb before it. With a limit of 2, the b in the middle
        // is part of both the prefix and the suffix.
        QTest::newRow("skin tone")
            << QString::fromUtf8("\U0001F44D\U0001F3FDb\U0001F44D\U0001F3FD") << qsizetype(3) << qsizetype(2)
            << QString::fromUtf8("\U0001F44D\U0001F3FDb") << QString::fromUtf8("b\U0001F44D\U0001F3FD");
    }

    void graphemes()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, count);
        QFETCH(qsizetype, limit);
        QFETCH(QString, prefix);
        QFETCH(QString, suffix);
        QCOMPARE(GraphemeText::count(text), count);
        QCOMPARE(GraphemeText::prefix(text, limit), prefix);
        QCOMPARE(GraphemeText::suffix(text, limit), suffix);
    }

    void textFormat_data()
    {
        using Args = QList<TextFormat::Arg>;
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<Args>("args");
        QTest::addColumn<QString>("expected");

        QTest::newRow("text") << "Hello %@" << Args{QStringLiteral("World")} << "Hello World";
        QTest::newRow("text and integer") << "%@ has %d tasks" << Args{QStringLiteral("Codex"), qint64(3)}
                                          << "Codex has 3 tasks";
        // Filled-in text is not searched again. Replacing the first placeholder over and over
        // would put x into the inserted one and give "x and %@".
        QTest::newRow("filled %@ stays literal") << "%@ and %@" << Args{QStringLiteral("%@"), QStringLiteral("x")}
                                                 << "%@ and x";
        QTest::newRow("filled %d and %% stay literal") << "[%@]" << Args{QStringLiteral("%d %% %1")}
                                                       << "[%d %% %1]";
        QTest::newRow("percent sign") << "%d %% left" << Args{qint64(42)} << "42 % left";
        QTest::newRow("negative integer") << "%d" << Args{qint64(-7)} << "-7";
        // Read from the left, %% is used up first and gives a percent sign, after which the @ is
        // plain text. The argument goes unused, which is no error.
        QTest::newRow("escaped percent before @") << "%%@" << Args{QStringLiteral("x")} << "%@";
        // With too few arguments, the placeholder left over is kept as written.
        QTest::newRow("missing argument stays") << "%@ %@" << Args{QStringLiteral("a")} << "a %@";
        // A percent sign that starts no known placeholder is kept, both before a space and at the
        // end of the text.
        QTest::newRow("lone percent") << "50% off, 100%" << Args{} << "50% off, 100%";
        QTest::newRow("integer for %@") << "#%@" << Args{qint64(5)} << "#5";
    }

    void textFormat()
    {
        QFETCH(QString, pattern);
        QFETCH(QList<TextFormat::Arg>, args);
        QFETCH(QString, expected);
        QCOMPARE(formatWith(pattern, args), expected);
    }

    void standardized_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // "@CWD@" stands for the working directory

        QTest::newRow("dot dot") << "/a/b/../c" << "/a/c";
        QTest::newRow("dot and trailing slash") << "/a/./b/" << "/a/b";
        QTest::newRow("double slash") << "/a//b" << "/a/b";
        QTest::newRow("above the root") << "/../a" << "/a";
        // After x is undone, two more steps up stay at the root; then a is entered and left again,
        // which leaves "/".
        QTest::newRow("far above the root") << "/x/../../../a/.." << "/";
        QTest::newRow("root") << "/" << "/";
        QTest::newRow("relative") << "x/../y/z.json" << "@CWD@/y/z.json";
        QTest::newRow("empty is the working directory") << "" << "@CWD@";
    }

    void standardized()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // The row cannot name the working directory in advance, so it is filled in here. It is
        // what relative and empty paths are completed with.
        expected.replace(QStringLiteral("@CWD@"), QDir::currentPath());
        QCOMPARE(Paths::standardized(path), expected);
    }

    void pathParts()
    {
        // The joined path is standardised too: /a/b/../c/d.json loses b and becomes /a/c/d.json.
        // The parent of a top-level entry, in the last check, is the root itself.
        QCOMPARE(Paths::join(QStringLiteral("/a/b"), QStringLiteral("../c/d.json")), QStringLiteral("/a/c/d.json"));
        QCOMPARE(Paths::directoryOf(QStringLiteral("/a/b/../c/d.json")), QStringLiteral("/a/c"));
        QCOMPARE(Paths::directoryOf(QStringLiteral("/a")), QStringLiteral("/"));
    }

    void resolvingSymlinks_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // relative to the fixture, which is resolved itself

        QTest::newRow("existing directory") << "real" << "real";
        QTest::newRow("link itself") << "link" << "real";
        // Only the part that exists can be resolved. The link is followed, and the missing names
        // are added to its target unchanged.
        QTest::newRow("missing tail behind a link") << "link/new/deeper/file.json" << "real/new/deeper/file.json";
        QTest::newRow("relative link") << "relative/file.json" << "real/file.json";
        QTest::newRow("chain of links") << "chain/file.json" << "real/file.json";
        // A link is followed even when nothing exists at its target, so the result names the place
        // where a file would end up.
        QTest::newRow("link whose target does not exist yet") << "dangling/file.json" << "nowhere/deeper/file.json";
        // `up` points to real/sub/../.., which is the fixture folder itself, so up/real is the
        // same as real.
        QTest::newRow("link with dot dot in its target") << "up/real/file.json" << "real/file.json";
        QTest::newRow("standardised before resolving") << "real/../link/file.json" << "real/file.json";
        QTest::newRow("nothing exists") << "missing/file.json" << "missing/file.json";
        // The two links point at each other. Resolving must come to an end and give the path back
        // as it was.
        QTest::newRow("loop ends lexically") << "loop1/file.json" << "loop1/file.json";
    }

    void resolvingSymlinks()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The temporary folder may itself lie behind a link. Without resolving it first, the
        // expected prefix would differ from the resolver's answer.
        const QString base = QFileInfo(dir.path()).canonicalFilePath();
        QVERIFY(QDir(base).mkpath(QStringLiteral("real/sub")));
        QVERIFY(QFile::link(base + QStringLiteral("/real"), base + QStringLiteral("/link")));
        // The stored target is just "real", which counts from the folder holding the link, not
        // from the working directory.
        QVERIFY(QFile::link(QStringLiteral("real"), base + QStringLiteral("/relative")));
        QVERIFY(QFile::link(base + QStringLiteral("/link"), base + QStringLiteral("/chain")));
        QVERIFY(QFile::link(base + QStringLiteral("/nowhere/deeper"), base + QStringLiteral("/dangling")));
        QVERIFY(QFile::link(QStringLiteral("real/sub/../.."), base + QStringLiteral("/up")));
        QVERIFY(QFile::link(base + QStringLiteral("/loop2"), base + QStringLiteral("/loop1")));
        QVERIFY(QFile::link(base + QStringLiteral("/loop1"), base + QStringLiteral("/loop2")));
        QCOMPARE(Paths::resolvingSymlinks(base + u'/' + path), base + u'/' + expected);
    }

    void homeComesFromThePasswordDatabase()
    {
        // Null when the user has no entry. The record belongs to the C library and must not be
        // freed; a later lookup may overwrite it.
        const passwd *entry = ::getpwuid(::getuid());
        QVERIFY(entry && entry->pw_dir);
        // The test set-up points $HOME at a scratch folder; the home must not follow it.
        QVERIFY(qEnvironmentVariable("HOME") != QString::fromLocal8Bit(entry->pw_dir));
        QCOMPARE(Paths::userHomeDirectory(), Paths::standardized(QString::fromLocal8Bit(entry->pw_dir)));
    }

    void atomicWriteReplacesWhole_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("fchmod");
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("expectedMode");

        QTest::newRow("0600") << 0600 << true << 022 << 0600;
        // A umask affects creation only. Creating with 0644 under 077 gives 0600, and the fchmod
        // afterwards, which ignores the mask, sets the exact 0644. The next row leaves that step
        // out and stays at 0600.
        QTest::newRow("exact mode despite the mask") << 0644 << true << 077 << 0644;
        QTest::newRow("mode in the create only") << 0644 << false << 077 << 0600;
        QTest::newRow("executable") << 0755 << true << 022 << 0755;
    }

    void atomicWriteReplacesWhole()
    {
        QFETCH(int, mode);
        QFETCH(bool, fchmod);
        QFETCH(int, mask);
        QFETCH(int, expectedMode);
        const UmaskScope umaskScope(static_cast<mode_t>(mask));
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("state.json"));
        // The old content is longer than the new, so overwriting it in place without truncating
        // would leave its tail behind.
        TestSupport::writeFile(target, QByteArray("a much longer old content that must not survive"));

        AtomicFile::Options options;
        options.tempPrefix = QStringLiteral(".shimmed-");
        options.mode = static_cast<mode_t>(mode);
        options.fchmodAfterCreate = fchmod;
        // A fresh state matters in each row: values recorded in an earlier one would otherwise
        // satisfy the checks below.
        Shim::state = {};
        Shim::state.armed = true;
        AtomicFile::write(target, QByteArray("new"), options);
        Shim::state.armed = false;

        QCOMPARE(contentsOf(target), QByteArray("new"));
        QCOMPARE(int(modeOf(target)), expectedMode);
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("state.json")});
        // Checked before the other recorded values, which still hold their defaults if no write
        // was seen.
        QVERIFY2(Shim::state.writeCalls > 0, "the fault shim did not see the write");
        QVERIFY2(Shim::state.closeOnExec, "the temporary descriptor is inherited by children");
        // Expected in each row, whatever the final mode. Under mask 022 a file created directly
        // with 0755 would show 0755 here, so the wider mode may come only after the bytes are
        // written.
        QCOMPARE(Shim::state.modeAtWrite, 0600);
    }

    // A write that the file-size limit cuts off (EFBIG, as on a full disk) closes its descriptor
    // once: a second close would take a descriptor that another thread opened under the same
    // number meanwhile. In a child process, so the limit binds nothing else.
    void failedWriteClosesItsDescriptorOnce_data()
    {
        QTest::addColumn<bool>("streamed");
        QTest::newRow("bytes") << false;
        QTest::newRow("copy of a file") << true;
    }

    void failedWriteClosesItsDescriptorOnce()
    {
        QFETCH(bool, streamed);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("node"));
        const QString source = dir.filePath(QStringLiteral("source"));
        const QByteArray old("old");
        // Four times the 64 KiB limit set below, so the write breaks off partway. Both files are
        // written before the fork, where the limit does not apply.
        const QByteArray bytes(256 * 1024, 'n');
        TestSupport::writeFile(target, old);
        TestSupport::writeFile(source, bytes);

        // The child reports through its exit status, so `fine` has to be 0 and the others distinct
        // small numbers.
        enum Outcome { fine, notThrown, otherError, bystanderClosed, temporaryLeft };
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The child must not return from here: leaving through _exit skips destructors, and its
        // copy of `dir` would otherwise delete the folder that the parent still checks.
        if (child == 0) {
            // Going over the limit raises SIGXFSZ, which kills the process by default. With the
            // signal ignored, the write fails with EFBIG instead.
            const rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_IGN);
            AtomicFile::Options options;
            options.tempPrefix = QStringLiteral(".shimmed-");
            options.mode = 0755;
            Shim::state = {};
            Shim::state.armed = true;
            Shim::state.reuseClosedNumbers = true;
            // Starts as `notThrown`, so a call that returns normally is reported as a failure.
            int outcome = notThrown;
            try {
                if (streamed)
                    AtomicFile::copy(target, source, options);
                else
                    AtomicFile::write(target, bytes, options);
            } catch (const RuntimeError &error) {
                outcome = error.code() == EFBIG ? fine : otherError;
            }
            Shim::state.armed = false;
            // The number must still be open, held by /dev/null. If the writer closed it twice,
            // F_GETFD fails. A negative bystander means that the shim never saw the first close.
            if (outcome == fine && (Shim::state.bystander < 0 || ::fcntl(Shim::state.bystander, F_GETFD) < 0))
                outcome = bystanderClosed;
            // Only the two original files may remain, listed in name order.
            if (outcome == fine && entriesOf(dir.path()) != QStringList{"node", "source"})
                outcome = temporaryLeft;
            ::_exit(outcome);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // False if a signal ended the child, as after an uncaught exception; its exit status would
        // mean nothing then.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), int(fine));
        QCOMPARE(contentsOf(target), old);
    }

    void atomicWriteFailures_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<Shim::WriteMode>("writeMode");
        QTest::addColumn<int>("writeErrno");
        QTest::addColumn<int>("fsyncErrno");
        QTest::addColumn<int>("expectedErrno"); // 0: the write succeeds

        QTest::newRow("interrupted write is repeated") << "file" << Shim::WriteMode::interruptOnce << 0 << 0 << 0;
        QTest::newRow("short writes advance") << "file" << Shim::WriteMode::oneByteAtATime << 0 << 0 << 0;
        // A write that makes no progress must end in an error, or a loop that only advances by the
        // returned count would never finish.
        QTest::newRow("write of zero bytes") << "file" << Shim::WriteMode::zeroBytes << 0 << 0 << EIO;
        QTest::newRow("write fails") << "file" << Shim::WriteMode::fail << ENOSPC << 0 << ENOSPC;
        // Here all the bytes were written and only the sync fails. The target must keep its old
        // content, so the sync has to succeed before the file is replaced.
        QTest::newRow("fsync fails") << "file" << Shim::WriteMode::pass << 0 << EIO << EIO;
        QTest::newRow("target is a directory") << "directory" << Shim::WriteMode::pass << 0 << 0 << EISDIR;
        QTest::newRow("directory missing") << "missing" << Shim::WriteMode::pass << 0 << 0 << ENOENT;
        QTest::newRow("directory not writable") << "readonly" << Shim::WriteMode::pass << 0 << 0 << EACCES;
    }

    void atomicWriteFailures()
    {
        QFETCH(QString, setup);
        QFETCH(Shim::WriteMode, writeMode);
        QFETCH(int, writeErrno);
        QFETCH(int, fsyncErrno);
        QFETCH(int, expectedErrno);
        // Root may write to a directory of mode 0500, so the expected EACCES would not come.
        if (setup == u"readonly" && ::geteuid() == 0)
            QSKIP("permissions do not stop root");

        QTemporaryDir dir;
        QString directory = dir.path();
        const QByteArray old("old content, whole");
        if (setup == u"missing")
            directory += QStringLiteral("/absent");
        const QString target = directory + QStringLiteral("/state.json");
        // The folder in the target's place is not empty, so it can be neither renamed over nor
        // removed as an empty directory.
        if (setup == u"directory")
            QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
        else if (setup != u"missing")
            TestSupport::writeFile(target, old);
        if (setup == u"readonly")
            QVERIFY(::chmod(QFile::encodeName(directory).constData(), 0500) == 0);
        // Taken after the set-up and compared again after the write, which shows that no temporary
        // file stays. Mode 0500 still lets the owner list the folder; for the missing directory
        // both lists are empty.
        const QStringList before = entriesOf(directory);

        AtomicFile::Options options;
        options.tempPrefix = QStringLiteral(".shimmed-");
        Shim::state = {};
        Shim::state.armed = true;
        Shim::state.write = writeMode;
        Shim::state.writeErrno = writeErrno;
        Shim::state.fsyncErrno = fsyncErrno;
        // Stays 0 when nothing is thrown, which is what the rows with a successful write expect.
        int thrown = 0;
        try {
            AtomicFile::write(target, QByteArray("new content"), options);
        } catch (const RuntimeError &error) {
            QCOMPARE(error.kind(), RuntimeError::Kind::posix);
            thrown = error.code();
        }
        Shim::state.armed = false;
        // Restored before the comparisons, since a failing one returns at once and the temporary
        // folder could not be emptied while it is read-only.
        if (setup == u"readonly")
            ::chmod(QFile::encodeName(directory).constData(), 0700);

        QCOMPARE(thrown, expectedErrno);
        QCOMPARE(entriesOf(directory), before);
        // The target holds either all of the new content or all of the old, never a mixture.
        if (setup == u"file")
            QCOMPARE(contentsOf(target), expectedErrno == 0 ? QByteArray("new content") : old);
        if (setup == u"directory")
            QVERIFY(QFileInfo(target).isDir());
        // The rows that expect success would also pass if the fault had never been applied, so
        // this proves that the shim was reached.
        if (writeMode != Shim::WriteMode::pass)
            QVERIFY2(Shim::state.writeCalls > 0, "the fault shim did not see the write");
    }

    void createDirectories_data()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("ordinary mask") << 022;
        // The mask takes the owner's write permission: 0700 under 0277 becomes 0500, where an
        // ordinary user could not create b inside a. So a must get its full mode before b is made.
        QTest::newRow("mask that strips the owner") << 0277;
    }

    void createDirectories()
    {
        QFETCH(int, mask);
        QTemporaryDir dir;
        const QString existing = dir.filePath(QStringLiteral("existing"));
        QVERIFY(QDir().mkpath(existing));
        // Set explicitly so that the ambient umask does not matter. The mode passed below applies
        // to new folders only, and this one must keep 0755.
        QVERIFY(::chmod(QFile::encodeName(existing).constData(), 0755) == 0);
        {
            const UmaskScope umaskScope(static_cast<mode_t>(mask));
            AtomicFile::createDirectories(existing + QStringLiteral("/a/b"), 0700);
        }
        QCOMPARE(int(modeOf(existing)), 0755);
        QCOMPARE(int(modeOf(existing + QStringLiteral("/a"))), 0700);
        QCOMPARE(int(modeOf(existing + QStringLiteral("/a/b"))), 0700);

        TestSupport::writeFile(dir.filePath(QStringLiteral("plain")), "x");
        try {
            // "plain" is a file, so nothing can be created below it. The call must throw, or QFAIL
            // is reached.
            AtomicFile::createDirectories(dir.filePath(QStringLiteral("plain/sub")));
            QFAIL("a file in the way was taken for a directory");
        } catch (const RuntimeError &error) {
            QCOMPARE(error.code(), ENOTDIR);
        }
    }

    void diagnosticLineIsFlushed()
    {
        QTemporaryDir dir;
        const QByteArray capture = QFile::encodeName(dir.filePath(QStringLiteral("stdout")));
        // Output still in the buffer would otherwise be flushed into the capture file and spoil
        // the comparison.
        std::fflush(stdout);
        // Keeps a second descriptor for the real stdout, which is put back before the final
        // comparison, so a failure message does not go into the capture file.
        const int saved = ::dup(STDOUT_FILENO);
        const int sink = ::open(capture.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        QVERIFY(saved >= 0 && sink >= 0);
        ::dup2(sink, STDOUT_FILENO);
        ::close(sink);
        Diagnostics::writeLine(QString::fromUtf8("Heartbeat error: caf\u00e9"));
        // Read before stdout is restored or flushed by anyone else.
        const QByteArray seen = contentsOf(dir.filePath(QStringLiteral("stdout")));
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        // The line comes out in UTF-8, where é is the two bytes c3 a9, and ends in exactly one
        // newline.
        QCOMPARE(seen, QByteArray("Heartbeat error: caf\xc3\xa9\n"));
    }
};

// The .moc file is included below because the Q_OBJECT class is defined in a source file, not in a
// header.
WENDRALOFT_TEST_MAIN(SharedHelpersTest)
#include "tst_shared_helpers.moc"
