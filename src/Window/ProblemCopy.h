// The problem-report feature's text table.
#pragma once

#include "Support/TextTable.h"

// clang-format off
#define WENDRALOFT_PROBLEM_COPY_KEYS(X) \
    X(menu)    X(checking)    X(title)    X(body) \
    X(bodyNoApp)    X(notePlaceholder)    X(check)    X(checkWith) \
    X(cancel)    X(answered)    X(failed)    X(rowTitle) \
    X(rowIdle)    X(showReport)    X(openChat)    X(notSetUp) \
    X(running)
// clang-format on

namespace ProblemCopy {

WENDRALOFT_TEXT_TABLE(WENDRALOFT_PROBLEM_COPY_KEYS)

} // namespace ProblemCopy
