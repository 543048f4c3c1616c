/*
 * Lists and unpacks a zip archive by running unzip as a child process under a deadline and a size
 * bound. The listing is read through a pipe and checked line by line, and its totals count only if
 * the child also exits with status 0. Unpacking starts with that listing, compares it with the
 * bound and the free space, then runs unzip under prlimit and measures the folder until the child
 * ends. Each child leads its own session, which lets endSession kill it together with its helpers.
 * Failure to start a child becomes a result, not an exception.
 */
#include "Platform/ZipUnpack.h"

#include "Platform/Spawn.h"
#include "Support/FileTree.h"
#include "Support/RuntimeError.h"

#include <QFile>
#include <algorithm>
#include <csignal>
#include <sys/statvfs.h>

namespace ZipUnpack {

namespace {

using Clock = std::chrono::steady_clock;

const QString unzipPath = QStringLiteral("/usr/bin/unzip");
const QString limitPath = QStringLiteral("/usr/bin/prlimit");
// Bounds the unfinished line kept between reads, so output without newlines cannot grow the buffer
// without end.
constexpr qsizetype longestLine = 64 * 1024;
constexpr auto watchInterval = std::chrono::milliseconds(100);

// One extra option in the environment is enough to make unzip write outside the target folder.
QStringList withoutOptions(const QStringList &environment)
{
    QStringList kept;
    for (const QString &entry : environment) {
        // The whole name before "=" is compared, so "UNZIP=-o" is dropped but "UNZIP_DIR=/x" is
        // kept.
        const QString name = entry.section(u'=', 0, 0);
        if (name != u"UNZIP" && name != u"UNZIPOPT" && name != u"ZIPINFO" && name != u"ZIPINFOOPT")
            kept.append(entry);
    }
    return kept;
}

std::optional<qint64> decimal(const QByteArray &text)
{
    // The digit test comes first because toLongLong would also accept a sign or surrounding
    // spaces; its own flag then catches values too large for 64 bits.
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The long listing, line by line: "Archive:", the entry count, one line per entry with the size
// as its fourth field, and the totals, which must agree with the lines.
class ListingReader {
public:
    bool take(const QByteArray &line)
    {
        const qint64 index = m_lines++;
        if (index == 0)
            return line.startsWith("Archive:");
        if (index == 1) {
            // The searched text is 19 characters long, so "number of entries: 3" leaves "3". A
            // line without it, or with a count that is not decimal, ends the reading.
            const qsizetype at = line.lastIndexOf("number of entries: ");
            m_expected = at < 0 ? std::nullopt : decimal(line.mid(at + 19).trimmed());
            return m_expected.has_value();
        }
        if (m_listing.entries < *m_expected) {
            // An entry line such as "-rw-r--r-- 2.0 unx 1234 bx 567 defX 24-Jan-01 10:00 a.txt"
            // has ten fields, with the size 1234 at index 3. Spaces in a file name only add fields
            // at the end.
            const QList<QByteArray> fields = line.simplified().split(' ');
            const auto size = fields.size() >= 10 ? decimal(fields[3]) : std::nullopt;
            // Tests the room left before adding, because the sum itself could overflow.
            if (!size || *size > std::numeric_limits<qint64>::max() - m_listing.total)
                return false;
            m_listing.entries += 1;
            m_listing.total += *size;
            m_listing.largest = std::max(m_listing.largest, *size);
            return true;
        }
        // Nothing may follow the totals line.
        if (m_trailer)
            return false;
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "<entries> files, <total> bytes uncompressed, ..."
        m_trailer = fields.size() >= 5 && decimal(fields[0]) == m_listing.entries && decimal(fields[2]) == m_listing.total
            && fields[4].startsWith("uncompressed");
        return m_trailer;
    }

    // A listing that stopped before its totals gives none, even if each line so far was accepted.
    std::optional<Listing> result() const { return m_trailer ? std::optional<Listing>(m_listing) : std::nullopt; }

private:
    qint64 m_lines = 0;
    std::optional<qint64> m_expected;
    Listing m_listing;
    bool m_trailer = false;
};

// Ends the child's whole session (it leads its own) and reaps it.
Spawn::Exit endSession(Spawn::Child &child)
{
    ::kill(-child.pid(), SIGKILL);
    return child.wait();
}

} // namespace

std::optional<Listing> list(const QString &zip, const QStringList &environment, std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    Spawn::Child child;
    Spawn::Descriptor output;
    try {
        Spawn::PipeEnds pipe = Spawn::pipe();
        // Without this, the reading loop below could block in a read and miss the deadline.
        Spawn::setNonBlocking(pipe.read.get());
        Spawn::Request request;
        request.executable = unzipPath;
        request.arguments = {QStringLiteral("-Zl"), zip};
        request.environment = withoutOptions(environment);
        request.standardOutput = pipe.write.get();
        request.newSession = true;
        child = Spawn::start(request);
        // The parent must drop its own write end, or the pipe would never report end of file.
        pipe.write.reset();
        output = std::move(pipe.read);
    } catch (const RuntimeError &) {
        return std::nullopt;
    }
    ListingReader reader;
    QByteArray pending;
    bool atEnd = false;
    bool sound = true;
    while (sound && !atEnd && Clock::now() < deadline) {
        child.waitForEvent(output.get(), deadline);
        // At most 64 reads in a row, so a fast writer cannot keep the loop from checking lines and
        // the deadline.
        for (int round = 0; round < 64 && !atEnd; ++round) {
            const auto outcome = Spawn::readSome(output.get(), pending, 64 * 1024);
            atEnd = outcome == Spawn::ReadOutcome::endOfFile;
            if (outcome == Spawn::ReadOutcome::nothingNow)
                break;
        }
        qsizetype start = 0;
        for (qsizetype end; sound && (end = pending.indexOf('\n', start)) >= 0; start = end + 1)
            sound = reader.take(pending.mid(start, end - start));
        pending.remove(0, start);
        sound = sound && pending.size() <= longestLine;
    }
    if (!sound || !atEnd) {
        endSession(child);
        return std::nullopt;
    }
    // The last line may come without a newline and is still in the buffer.
    if (!pending.isEmpty() && !reader.take(pending)) {
        endSession(child);
        return std::nullopt;
    }
    // End of file only means the output was closed; the child may still be running, so its exit is
    // awaited within the same deadline.
    while (child.running() && Clock::now() < deadline)
        child.waitForEvent(-1, deadline);
    if (child.running()) {
        endSession(child);
        return std::nullopt;
    }
    const Spawn::Exit exit = child.wait();
    if (exit.reason != Spawn::Exit::Reason::exited || exit.code != 0)
        return std::nullopt;
    return reader.result();
}

Outcome unpack(const QString &zip, const QString &folder, qint64 bound, const QStringList &environment,
               std::chrono::milliseconds limit)
{
    // Taken before the listing, so time spent there is taken from the time left for unpacking.
    const Clock::time_point deadline = Clock::now() + limit;
    const auto listing = list(zip, environment, limit);
    if (!listing)
        return Outcome::failed;
    const auto room = freeSpace(folder);
    // A total equal to the bound passes. When the free space cannot be read, only the bound is
    // tested.
    if (listing->total > bound || (room && listing->total > *room))
        return Outcome::overBound;

    Spawn::Child child;
    try {
        Spawn::Request request;
        request.executable = limitPath;
        // No file can grow past one byte more than the largest listed entry: unzip's writes fail
        // there, and a file of that size shows the listing lied.
        request.arguments = {QStringLiteral("--fsize=%1").arg(listing->largest + 1), QStringLiteral("--core=0"),
                             unzipPath, QStringLiteral("-q"), zip, QStringLiteral("-d"), folder};
        request.environment = withoutOptions(environment);
        request.newSession = true;
        child = Spawn::start(request);
    } catch (const RuntimeError &) {
        return Outcome::failed;
    }
    while (child.running()) {
        if (Clock::now() >= deadline) {
            endSession(child);
            return Outcome::failed;
        }
        // Wakes after 100 ms at the latest, even without an event, so that the folder is measured
        // while unzip is still writing.
        child.waitForEvent(-1, std::min(deadline, Clock::now() + watchInterval));
        const auto used = FileTree::usage(folder);
        if (used && used->bytes > bound) {
            endSession(child);
            return Outcome::overBound;
        }
    }
    const Spawn::Exit exit = child.wait();
    // Measured once more because files may have grown between the last check and the exit. With a
    // largest listed entry of 1000 bytes the limit is 1001, so a file of 1001 bytes means
    // overBound.
    const auto used = FileTree::usage(folder);
    if ((used && (used->bytes > bound || used->largestFile > listing->largest))
        || (exit.reason == Spawn::Exit::Reason::signaled && exit.code == SIGXFSZ))
        return Outcome::overBound;
    return exit.reason == Spawn::Exit::Reason::exited && exit.code == 0 ? Outcome::unpacked : Outcome::failed;
}

std::optional<qint64> freeSpace(const QString &path)
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // Both factors are widened before multiplying: 1000 available blocks of 4096 bytes give
    // 4096000.
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

} // namespace ZipUnpack
