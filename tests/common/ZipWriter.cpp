/*
 * Collects entries in memory and lays them out as a zip archive. The add methods only append to
 * one list, in which a listedSize of 0 or more marks an entry as deflated. bytes() then walks that
 * list once, writing each local header and its content while it builds the central directory
 * alongside, and puts the directory and the end record last. Names go in exactly as held, with no
 * check for duplicates or odd paths.
 */
#include "ZipWriter.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <array>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The CRC-32 that zip uses, one table lookup per byte. "123456789" gives 0xCBF43926, and empty
// data gives 0 because the initial and final inversions cancel out.
quint32 crc32(const QByteArray &data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            // Eight steps, one for each bit of the index, lowest bit first.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void put16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// Years since 1980 start at bit 9, the month at bit 5 and the day at bit 0, which gives 33. Month
// and day count from 1, so a plain 0 would be no valid date. Being fixed, it keeps the archive's
// bytes independent of the clock.
constexpr quint16 dosDate = (0 << 9) | (1 << 5) | 1; // 1980-01-01

} // namespace

void ZipWriter::addFile(const QByteArray &name, const QByteArray &data, quint32 mode)
{
    m_entries.append({name, data, mode});
}

void ZipWriter::addDirectory(const QByteArray &name, quint32 mode)
{
    m_entries.append({name.endsWith('/') ? name : name + '/', {}, mode});
}

void ZipWriter::addLink(const QByteArray &name, const QByteArray &target)
{
    // The mode is the symbolic link type with all permissions; the target is stored as the entry's
    // content.
    m_entries.append({name, target, 0120777});
}

void ZipWriter::addDeflated(const QByteArray &name, const QByteArray &data, qint64 listedSize, quint32 mode)
{
    // qCompress gives a 4-byte length, the 2-byte zlib header, the raw stream and a 4-byte checksum.
    const QByteArray zlib = qCompress(data, 9);
    // Zip wants the bare deflate stream: of 30 bytes, the first 6 and the last 4 go and 20 remain.
    const QByteArray raw = zlib.mid(6, zlib.size() - 6 - 4);
    // Without a claimed size the real one is filled in, so the entry still counts as deflated. The
    // checksum is that of the real data even when the size lies.
    m_entries.append({name, data, mode, raw, listedSize >= 0 ? listedSize : data.size(), crc32(data)});
}

void ZipWriter::addDeflatedCopies(const QByteArray &prefix, int count, const QByteArray &data, qint64 listedSize)
{
    addDeflated(prefix + '0', data, listedSize);
    // A copy, not a reference, because appending may move the list's storage. With a count of 3
    // the names end in 0, 1 and 2.
    Entry first = m_entries.last();
    for (int n = 1; n < count; ++n) {
        first.name = prefix + QByteArray::number(n);
        m_entries.append(first);
    }
}

void ZipWriter::addTree(const QString &path, const QByteArray &prefix)
{
    // lstat describes a link itself, so a link to a parent folder becomes an entry instead of an
    // endless descent.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        qFatal("cannot read %s", qPrintable(path));
    if (S_ISLNK(info.st_mode)) {
        addLink(prefix, QFile::encodeName(QFile::symLinkTarget(path)));
    } else if (S_ISDIR(info.st_mode)) {
        addDirectory(prefix, info.st_mode);
        // Sorting by name makes the order independent of the file system. The System filter brings
        // in broken links, which would otherwise be left out.
        const QStringList names =
            QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names)
            addTree(path + u'/' + name, prefix + '/' + QFile::encodeName(name));
    } else {
        addFile(prefix, TestSupport::contentsOf(path), info.st_mode);
    }
}

QByteArray ZipWriter::bytes() const
{
    QByteArray out;
    QByteArray central;
    for (const Entry &entry : m_entries) {
        // Taken before the local header is appended, since the central directory must point at its
        // first byte.
        const quint32 offset = quint32(out.size());
        const bool deflated = entry.listedSize >= 0;
        const quint32 crc = deflated ? entry.crc : crc32(entry.data);
        const QByteArray &stored = deflated ? entry.deflated : entry.data;
        const quint32 listed = quint32(deflated ? entry.listedSize : entry.data.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, deflated ? 8 : 0);
        put16(out, 0);
        put16(out, dosDate);
        put32(out, crc);
        // The stored size is the true one, so a reader can find the next entry; only the unpacked
        // size after it can be a false claim.
        put32(out, quint32(stored.size()));
        put32(out, listed);
        put16(out, quint16(entry.name.size()));
        put16(out, 0);
        out += entry.name;
        out += stored;

        put32(central, 0x02014b50);
        put16(central, (3 << 8) | 20); // made on Unix, so the modes count
        put16(central, 20);
        put16(central, 0);
        put16(central, deflated ? 8 : 0);
        put16(central, 0);
        put16(central, dosDate);
        put32(central, crc);
        put32(central, quint32(stored.size()));
        put32(central, listed);
        put16(central, quint16(entry.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // The Unix mode fills the upper 16 bits and 0x10 is the DOS folder flag: 040755 becomes
        // 0x41ED0010.
        put32(central, (entry.mode << 16) | (S_ISDIR(entry.mode) ? 0x10 : 0));
        put32(central, offset);
        central += entry.name;
    }
    // Must be read before the directory is appended, as it marks where the directory starts.
    const quint32 centralOffset = quint32(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Entries on this disk, then in total. The fields are 16 bits wide, so an archive can hold at
    // most 65,535 entries.
    put16(out, quint16(m_entries.size()));
    put16(out, quint16(m_entries.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

void ZipWriter::write(const QString &path) const
{
    TestSupport::writeFile(path, bytes());
}
