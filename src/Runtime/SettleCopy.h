// Texts of the "later" and "done" marks on items that need the user.
#pragma once

#include "Support/TextTable.h"

#define WENDRALOFT_SETTLE_COPY_KEYS(X) \
    X(later) X(settle) X(laterHelp) X(settleHelp) X(laterNote) X(settledNote) X(showAgain)

namespace SettleCopy {

WENDRALOFT_TEXT_TABLE(WENDRALOFT_SETTLE_COPY_KEYS)

} // namespace SettleCopy
