#include "log_limit.h"

#include <chrono>

std::string countText(int64_t count) {
    return count > 1 ? " (" + std::to_string(count) + " times)" : std::string();
}

int64_t LogLimit::note(int64_t nowMs) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mCount > 0 && nowMs - mLastMs >= SPELL_QUIET_MS)
        mCount = 0;
    mLastMs = nowMs;
    return ++mCount;
}

int64_t LogLimit::note() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return note(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}
