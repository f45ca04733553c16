// Lines that something outside can repeat at will (a noisy line, a peer that
// keeps connecting) are written at a limited rate, so that a flood never
// pushes the log's earlier entries out of the file and its backup: the first
// of a spell and each that brings its count to a power of two at the level
// asked for, with the count; every other one at the level of the byte dump.
//
//   const int64_t n = mRefusedLines.note();
//   ZV_LOG(limitedType(ERR, n), "Daemon", "addFullMsgTransceiver")
//       << "Connection ... refused!" << countText(n) << LOG_END;
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "logging.h"

inline bool isPowerOfTwo(int64_t n) {
    return n > 0 && (n & (n - 1)) == 0;
}

// The level of the count-th line of a kind: type for the first and each
// power of two, the byte dump's level for the rest.
inline LogType limitedType(LogType type, int64_t count) {
    return isPowerOfTwo(count) ? type : DCM;
}

// " (count times)" after the first line of a spell, nothing on the first.
std::string countText(int64_t count);

// The count of one kind of line, over a spell: a kind that has been quiet for
// SPELL_QUIET_MS starts again at one, so that its first line after a quiet
// time is written whatever came long before. Any thread.
class LogLimit {
public:
    static constexpr int64_t SPELL_QUIET_MS = 60000;

    // One more line of the kind at nowMs (a steady clock's milliseconds);
    // its number within the spell.
    int64_t note(int64_t nowMs);
    // The same at the steady clock's time.
    int64_t note();

private:
    std::mutex mMutex;
    int64_t mCount = 0;
    int64_t mLastMs = 0;
};
