/*
 * Two clocks on process-wide atomics: one adds a growing offset to the steady clock, the other
 * returns a set value. Each reading bumps a counter, which shows that the code under test looked
 * again.
 */
#include "stood_for_clock.h"

#include <atomic>
#include <chrono>
#include <memory>

#include "wait.h"

namespace zvtest {

namespace {

std::atomic<int64_t> gStoodForMs{0};
std::atomic<int> gClockLooks{0};
std::atomic<int64_t> gHeldMs{0};
std::atomic<int> gHeldLooks{0};

}  // namespace

int64_t stoodForClock() {
    ++gClockLooks;
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count() +
           gStoodForMs.load();
}

void resetStoodForClock() {
    gStoodForMs = 0;
}

std::function<void()> standingFor(int stoodForMs) {
    return [stoodForMs, seen = std::make_shared<int>(-1)] {
        // Seen starts at -1, so the first call adds its time without waiting for a look.
        if (*seen >= 0)
            waitFor([&] { return gClockLooks.load() != *seen; });
        *seen = gClockLooks.load();
        gStoodForMs += stoodForMs;
    };
}

int64_t heldClock() {
    ++gHeldLooks;
    return gHeldMs.load();
}

void holdClockAt(int64_t ms) {
    gHeldMs = ms;
}

int heldClockLooks() {
    return gHeldLooks.load();
}

}  // namespace zvtest
