// Paths: the user's home from the password database, lexical standardisation, and symlink
// resolution of paths whose tail may not exist yet.
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

#include <QString>

namespace Paths {

// The current user's home directory from the password database, never $HOME.
QString userHomeDirectory();
// The current user's login shell as the password database gives it (empty when it gives none).
QString userLoginShell();

// Absolute (against the working directory), "." and ".." removed, no trailing "/".
QString standardized(const QString &path);

// Symbolic links resolved in the part that exists; the rest appended lexically.
QString resolvingSymlinks(const QString &path);

// `base` + "/" + `relative`, standardised.
QString join(const QString &base, const QString &relative);

// The directory holding `path` (standardised).
QString directoryOf(const QString &path);

} // namespace Paths
