// The size bounds of the helper's files, chosen once: each is far above any file the helper
// writes, so a larger one is not the helper's and reads like any file that cannot be read.
#pragma once

#include <QtGlobal>

namespace HelperFileLimits {

// status.json; over it the status is `unreadable`.
inline constexpr qint64 statusLimit = qint64(64) << 20;
// small-model.json; over it the switch reads as on.
inline constexpr qint64 smallModelLimit = qint64(1) << 20;
// update-all.json; over it there is no progress.
inline constexpr qint64 progressLimit = qint64(1) << 20;
// share-tools.json; over it there are no shared-tools rows.
inline constexpr qint64 shareToolsLimit = qint64(1) << 20;
// reports/latest.json is read only while under 65,536 bytes.
inline constexpr qint64 problemRecordLimit = 65535;
// Our own menubar.json, read back at quit to see whether it still names us.
inline constexpr qint64 heartbeatLimit = 4096;

} // namespace HelperFileLimits
