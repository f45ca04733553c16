// Waiting on a thread that owns windows, as a box or a menu does: the thread
// goes on serving its window messages while it waits.
#pragma once
#include "zvplat/win_types.h"
#include <functional>

namespace zvplat {

// Lets message boxes wait through waitServing; done once per process.
void installBoxWaitHooks();
// Returns once isDone() holds; serves the thread's messages meanwhile when it
// has windows. Another thread calls wakeServing(threadId) when isDone may have changed.
void waitServing(const std::function<bool()> &isDone);
void wakeServing(DWORD threadId);
// Calls tryTake every few milliseconds on a helper thread until it returns
// true or ms have passed (INFINITE_WAIT: no end), while the calling thread
// waits serving its messages. True when tryTake succeeded.
bool waitForTake(const std::function<bool()> &tryTake, DWORD ms);

}  // namespace zvplat
