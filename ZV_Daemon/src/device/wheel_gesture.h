// The timings of the keys and the wheel: the clock the double-press window
// and the wheel gestures are measured with, and the wheel sequence being
// collected. The operations are in device_keys.cpp.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// Milliseconds in the base of Util::getTimeMs, and sleeping. The daemon uses
// the system clock; a test sets its own clock, so that a window closes when
// the test says so and not when a loaded machine happens to get there.
class KeyClock {
public:
    virtual ~KeyClock() = default;
    virtual int32_t getTimeMs() = 0;
    virtual void sleepMs(int32_t ms) = 0;

    // The clock in use: the system clock unless set() chose another.
    static KeyClock &get();
    // Another clock, or nullptr for the system clock again. Set it while no
    // device exists: the threads read the clock without a lock.
    static void set(KeyClock *clock);
};

// The windows of the keys and the wheel, in milliseconds.
struct KeyTiming {
    static constexpr int32_t DP_WINDOW_MS = 300;      // a second press within it is a double press
    static constexpr int32_t DP_SEND_GAP_MS = 30;     // between two key events sent by one cycle
    static constexpr int32_t DP_READER_POLL_MS = 50;  // while waiting for the reading thread
    static constexpr int32_t DP_HANDBACK_POLL_MS =
        2;                                        // while the reading thread takes the lock back
    static constexpr int32_t GSTR_POLL_MS = 200;  // the gesture thread's cycle
    static constexpr int32_t GSTR_STEP_MS = 200;  // steps closer than this in one direction merge
    static constexpr int32_t GSTR_END_MS = 400;   // quiet time that ends a gesture
};

// The wheel steps of the gesture being collected. Written by the reading
// thread, evaluated and cleared by the gesture thread, both under mMutex.
class WheelGesture {
public:
    // Adds a step of WHEEL_RIGHT (6) or WHEEL_LEFT (7).
    void addMovement(int type);
    // The sequence when it has been quiet for GSTR_END_MS (or the clock went
    // back), leaving the record empty; else false and the record unchanged.
    bool takeFinishedSequence(std::string &sequence);

    int32_t mLastMoveTime = 0;
    char mLastDir = 0;
    std::string mSequence;
    bool mIsNew = false;
    std::mutex mMutex;
};

// The gesture texts in table order; "end" closes the table.
extern const char *const gGestures[9];
