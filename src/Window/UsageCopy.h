// The plan-usage texts' table.
#pragma once

#include "Support/TextTable.h"

// clang-format off
#define WENDRALOFT_USAGE_COPY_KEYS(X) \
    X(title)    X(left)    X(session)    X(weekly) \
    X(monthly)    X(usedResets)    X(used)    X(today) \
    X(month)    X(tokens)    X(apiValue)    X(mostly) \
    X(note)
// clang-format on

namespace UsageCopy {

WENDRALOFT_TEXT_TABLE(WENDRALOFT_USAGE_COPY_KEYS)

} // namespace UsageCopy
