// Moving a bundle folder without ever replacing what stands at the destination: the one-step
// exchange of two paths, and a move that copies across file systems through a temporary sibling, so
// a failed move leaves its source whole and no half-copied target.
#pragma once

#include <QString>

namespace BundleMove {

// Exchanges the entries at two paths in one step; 0, or the errno of the failed exchange (EXDEV
// across file systems, EINVAL where the file system cannot exchange).
int exchange(const QString &first, const QString &second);

// Moves `from` to `to`, which must not exist. Across file systems the tree is copied (modes kept,
// links as links) to a temporary sibling of `to`, renamed into place, and only then is the source
// removed. Throws RuntimeError::posix.
void move(const QString &from, const QString &to);

} // namespace BundleMove
