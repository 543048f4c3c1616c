// The texts of the manual-update notification.
#pragma once

#include "Support/TextTable.h"

#define WENDRALOFT_APP_UPDATE_COPY_KEYS(X) X(manualTitle) X(manualBody)

namespace AppUpdateCopy {

WENDRALOFT_TEXT_TABLE(WENDRALOFT_APP_UPDATE_COPY_KEYS)

} // namespace AppUpdateCopy
