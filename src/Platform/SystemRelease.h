// The running system's release as the kernel names it ("6.1.0-18-amd64"), for the self-update's
// minimum-system test.
#pragma once

#include <QString>
#include <optional>

namespace SystemRelease {

// The uname() release; none when it cannot be read.
std::optional<QString> kernelRelease();

} // namespace SystemRelease
