// Listing, measuring and removing entries without ever following a symbolic link: a link is removed
// itself, never what it points to, so a planted link cannot make a removal reach outside its folder.
// The walks hold a few descriptors whatever the depth and climb back through "..", checked against
// the folder they came from, so a tree moved away meanwhile stops the walk instead of misleading it.
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace FileTree {

// Removes the entry at `path`: a file or link with unlink, a folder with everything below it, each
// folder first given owner read, write and search. True when nothing is left there (also when
// nothing was there).
bool remove(const QString &path);

struct Usage {
    // Each entry's allocated blocks, or its size when that is larger.
    qint64 bytes = 0;
    // The size of the largest file (not folder).
    qint64 largestFile = 0;
};
// What the tree at `path` takes on disk. None when something below cannot be read (entries
// vanishing meanwhile are fine).
std::optional<Usage> usage(const QString &path);

// Every entry name in a folder, hidden ones included, "." and ".." left out; none when the folder
// cannot be listed.
std::optional<QStringList> entries(const QString &folder);
// The same as the file system's bytes, for callers that work with undecoded names.
std::optional<QList<QByteArray>> rawEntries(const QByteArray &folder);

} // namespace FileTree
