/*
 * Asks the kernel for its release through uname() and decodes it as UTF-8.
 */
#include "Platform/SystemRelease.h"

#include <sys/utsname.h>

namespace SystemRelease {

std::optional<QString> kernelRelease()
{
    utsname name {};
    if (::uname(&name) != 0)
        return std::nullopt;
    return QString::fromUtf8(name.release);
}

} // namespace SystemRelease
