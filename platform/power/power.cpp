// The power family on Linux. There is no desktop session whose screen saver
// we could ask, so the screen saver counts as not running unless a test says
// otherwise; the keep-awake requests are recorded (the system here does not
// suspend on idle on its own account of our process).
#include "zvplat/power_control.h"

#include <mutex>
#include <vector>

namespace {

// How many keep-awake requests the record holds: a device in motion makes
// one every thousand frames for as long as the daemon runs, so the record
// keeps the latest ones only.
constexpr size_t MAX_RECORDED_CALLS = 256;

struct PowerState {
    std::mutex mutex;
    bool isScreenSaverRunning = false;
    bool isQueryFailing = false;
    EXECUTION_STATE continuousState = 0;
    std::vector<EXECUTION_STATE> calls;
};

[[gnu::hot]] PowerState &state() {
    static PowerState s;
    return s;
}

}  // namespace

// Asked by a device's reading thread whenever motion resumes after a rest.
[[gnu::hot]] BOOL SystemParametersInfoA(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni) {
    (void)uiParam;
    (void)fWinIni;
    PowerState &s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (pvParam == nullptr || s.isQueryFailing) {
        return FALSE;
    }
    switch (uiAction) {
        case SPI_GETSCREENSAVERRUNNING:
        case SPI_GETSCREENSAVEACTIVE:
            *static_cast<BOOL *>(pvParam) = s.isScreenSaverRunning ? TRUE : FALSE;
            return TRUE;
        default: return FALSE;
    }
}

EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE esFlags) {
    PowerState &s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (s.calls.size() >= MAX_RECORDED_CALLS)
        s.calls.erase(s.calls.begin(), s.calls.begin() + MAX_RECORDED_CALLS / 2);
    s.calls.push_back(esFlags);
    EXECUTION_STATE previous = s.continuousState | ES_CONTINUOUS;
    if (esFlags & ES_CONTINUOUS) {
        s.continuousState = esFlags & ~ES_CONTINUOUS;
    }
    return previous;
}

namespace zvplat {

void setScreenSaverRunning(bool isRunning) {
    std::lock_guard<std::mutex> guard(state().mutex);
    state().isScreenSaverRunning = isRunning;
}

void setScreenSaverQueryFails(bool isFailing) {
    std::lock_guard<std::mutex> guard(state().mutex);
    state().isQueryFailing = isFailing;
}

std::vector<EXECUTION_STATE> executionStateCalls() {
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().calls;
}

void resetPowerRecords() {
    std::lock_guard<std::mutex> guard(state().mutex);
    state().isScreenSaverRunning = false;
    state().isQueryFailing = false;
    state().continuousState = 0;
    state().calls.clear();
}

}  // namespace zvplat
