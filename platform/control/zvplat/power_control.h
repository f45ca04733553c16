// Test control of the power family: the screen-saver state that the queries
// report, and the record of the keep-awake requests. Never used by product code.
#pragma once
#include "zvplat/win_power.h"
#include <vector>

namespace zvplat {

// What SPI_GETSCREENSAVERRUNNING reports from now on.
void setScreenSaverRunning(bool isRunning);
// Makes the screen-saver query fail (FALSE) until cleared.
void setScreenSaverQueryFails(bool isFailing);
// The flags of the SetThreadExecutionState calls since the last reset, in
// order: the latest 128 at least, never more than 256.
std::vector<EXECUTION_STATE> executionStateCalls();
// No screen saver, a working query, no recorded calls.
void resetPowerRecords();

}  // namespace zvplat
