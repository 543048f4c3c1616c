// A small zip writer for tests: stored or deflated entries with Unix modes, folders, symbolic links
// and any name (also "../"), so archives can hold exactly what a test needs, hostile entries and
// listings that lie about their sizes included.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class ZipWriter {
public:
    void addFile(const QByteArray &name, const QByteArray &data, quint32 mode = 0100644);
    // The name ends with "/".
    void addDirectory(const QByteArray &name, quint32 mode = 040755);
    void addLink(const QByteArray &name, const QByteArray &target);
    // A deflated file; with `listedSize` the headers claim that size instead of the real one (a
    // listing that lies).
    void addDeflated(const QByteArray &name, const QByteArray &data, qint64 listedSize = -1, quint32 mode = 0100644);
    // `count` such entries named "<prefix><n>", the data deflated once.
    void addDeflatedCopies(const QByteArray &prefix, int count, const QByteArray &data, qint64 listedSize = -1);
    // The tree at `path` under the entry name `prefix`, modes and links as they stand on disk.
    void addTree(const QString &path, const QByteArray &prefix);

    QByteArray bytes() const;
    // Writes the archive; fails the process on a write error.
    void write(const QString &path) const;

private:
    struct Entry {
        QByteArray name;
        QByteArray data;
        quint32 mode;
        // Deflated entries only: the stored bytes and the size the headers give.
        QByteArray deflated = {};
        qint64 listedSize = -1;
        quint32 crc = 0;
    };
    QList<Entry> m_entries;
};
