// A clock for a client library's transport in tests: the steady clock plus
// the time that trickled bytes stand for, so that a test trickles a reply at
// "0.3 s a byte" without waiting those pauses out.
#pragma once

#include <cstdint>
#include <functional>

namespace zvtest {

// Monotonic milliseconds: the steady clock plus the time stood for so far.
int64_t stoodForClock();
// Back to no time stood for.
void resetStoodForClock();
// A byte hook of a trickled reply (ScriptedListener::setByteHook): each byte
// stands for stoodForMs; it goes out only once the clock has been looked at
// since the last one, so that a library held up by a busy machine never
// finds the whole reply waiting at once.
std::function<void()> standingFor(int stoodForMs);

// A clock that stands still where the test puts it, and counts how often it
// has been looked at: a test moves it between the steps of a wait it follows.
int64_t heldClock();
void holdClockAt(int64_t ms);
int heldClockLooks();

}  // namespace zvtest
