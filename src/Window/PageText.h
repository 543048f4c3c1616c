// Short texts that more than one page of the main window shows the same way.
#pragma once

#include "Runtime/HelperStatus.h"

#include <QString>

namespace PageText {

// An app's `name`, else the display name of its host, else of "unknown".
QString appName(const HostApp &app);

} // namespace PageText
