// A small zip writer for tests: stored entries with Unix modes, folders, symbolic links and any name
// (also "../"), so archives can hold exactly what a test needs, hostile entries included.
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
    };
    QList<Entry> m_entries;
};
