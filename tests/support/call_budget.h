// One call of a client library held to one budget by the library's own
// clock (the stood-for clock that the test gives its transport).
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "stood_for_clock.h"

namespace zvtest {

// One call's time as its caller sees it: the wait of one request, and what
// the library's clock may pass before the library looks at it again.
constexpr int64_t CALL_BUDGET_MS = 2000 + 1000;

// call's result; the stood-for clock's time it took must stay within one
// budget.
template <typename F> auto withinBudget(F call) {
    const int64_t start = stoodForClock();
    auto rc = call();
    EXPECT_LE(stoodForClock() - start, CALL_BUDGET_MS) << "by the library's clock";
    return rc;
}

}  // namespace zvtest
