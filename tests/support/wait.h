// Waiting for a condition that another thread or process makes true.
#pragma once

#include <chrono>
#include <functional>

namespace zvtest {

// The limit of a wait for something that is to come (a frame, an answer, an
// open): it only ends a hung test, so a machine many times busier than ours
// still meets it.
constexpr int ARRIVAL_LIMIT_MS = 60000;

// Polls cond every 2 ms until it holds or the limit has passed; the last
// look decides. Callers expect success: the limit only ends a hung test, so it
// is generous (sanitizer builds on a loaded machine are slow).
bool waitFor(const std::function<bool()> &cond,
             std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace zvtest
