// Keys, double presses and wheel gestures of a device: whether a key event
// goes to the daemon core at once or waits for a possible second press, the
// double-press thread that turns a quick second press into the key's shifted
// function, and the gesture thread that turns a finished wheel sequence into
// the function assigned to it.
#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <exception>

#include "device.h"
#include "logging.h"
#include "message_classes.h"
#include "message_types.h"
#include "util.h"
#include "wheel_gesture.h"

const char *const gGestures[9] = {"l", "r", "lr", "rl", "lrl", "rlr", "ll", "rr", "end"};

// ---------------------------------------------------------------------------
// The clock

namespace {

class SystemKeyClock : public KeyClock {
public:
    int32_t getTimeMs() override { return Util::getTimeMs(); }
    void sleepMs(int32_t ms) override { Util::sleepMs(ms); }
};

SystemKeyClock gSystemKeyClock;
std::atomic<KeyClock *> gKeyClockP{nullptr};

// The difference of two clock values, also across the wrap of the clock.
int32_t timeDif(int32_t now, int32_t start) {
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(start));
}

// Time passed since start on the clock; a negative difference (the clock was
// set back) counts as passed.
bool hasElapsed(int32_t now, int32_t start, int32_t ms) {
    const int32_t dif = timeDif(now, start);
    return dif >= ms || dif < 0;
}

}  // namespace

KeyClock &KeyClock::get() {
    KeyClock *clock = gKeyClockP.load();
    return clock != nullptr ? *clock : gSystemKeyClock;
}

void KeyClock::set(KeyClock *clock) {
    gKeyClockP.store(clock);
}

// ---------------------------------------------------------------------------
// The hand-over between the reading thread and the double-press thread
//
// mDpPtStopMutex is a token that is either with the reading thread (the
// double-press thread is idle and waits for it) or with the double-press
// thread (a window is open). The reading thread gives it away when a key
// event must wait; the double-press thread gives it back at the end of its
// cycle and sets mIsDpCycleDone, after which the reading thread takes it
// again (or hands it straight over with its next key event); only then does
// the double-press thread wait for it again. Every decision about giving it
// away is made under mKeyEventMutex, together with the look at the queue and
// the end of a cycle, so that the count of the lock never rises above one: a
// second release before the double-press thread has taken the first would let
// it open a window of its own later, and a lost one would leave waiting key
// events stranded.

namespace {

// Releases the lock only when nobody could take it at the moment.
void releaseDpToken(Device &dev) {
    int value = 0;
    if (sem_getvalue(&dev.mDpPtStopMutex.mSem, &value) == 0 && value > 0) {
        return;
    }
    dev.mDpPtStopMutex.unlock();
}

// Called by the reading thread under mKeyEventMutex with an empty queue: the
// event about to be queued opens a window.
void openDpWindow(Device &dev) {
    ZV_LOG(TRC, "Device", "handleKeyDataMessage") << "Unlocking mDpPtStopMutex ..." << LOG_END;
    // After a cycle the double-press thread has already released the lock and
    // the reading thread has not yet taken it back: leaving it free hands it
    // over. Releasing it once more would count it twice.
    if (dev.mIsDpCycleDone.exchange(false)) {
        return;
    }
    releaseDpToken(dev);
}

// Waits for the lock like Mutex::lock: the key handling hands it over, and
// the device's stop releases it after raising the stop flag, so the wait
// needs no time-out of its own and an idle device costs no wake-ups here.
bool takeDpToken(Device &dev) {
    Mutex &mutex = dev.mDpPtStopMutex;
    for (;;) {
        if (sem_wait(&mutex.mSem) == 0) {
            mutex.mIsLocked = true;
            return true;
        }
        const int err = errno;
        if (err != EINTR) {
            ZV_LOG(ERR, "Device", "detectDoublePress")
                << "Waiting for mDpPtStopMutex failed, errno = " << err << LOG_END;
            Util::sleepMs(KeyTiming::DP_READER_POLL_MS);
        }
        if (!dev.mDpThread.isToRun()) {
            return false;
        }
    }
}

bool hasQueuedKeyEvents(Device &dev) {
    std::lock_guard<std::mutex> guard(dev.mKeyEventMutex);
    return !dev.mKeyEventBitmasks.empty();
}

// Hands a message built here to the daemon core. An exception of the daemon
// core must not end the thread (nor the process): it costs this one event.
void passToDaemon(Device &dev, Message &msg, bool isWaitForMyself, const char *function) {
    ZV_LOG(TRC, "Device", function)
        << "About to call mDaemonP->handleMsgFromDevice() ..." << LOG_END;
    try {
        dev.mDaemonP->handleMsgFromDevice(&msg, &dev, isWaitForMyself);
    } catch (const std::exception &e) {
        ZV_LOG(ERR, "Device", function)
            << "Exception while handing over a message: " << e.what() << LOG_END;
    } catch (...) {
        ZV_LOG(ERR, "Device", function)
            << "Unknown exception while handing over a message!" << LOG_END;
    }
}

// The lowest key index among the keys that may have a second level (bits 0
// to 14); ZV_KEY_END when none of them is pressed.
int lowestKeyIdx(int32_t mask) {
    for (int bit = 0; bit <= ZV_KEY_2D3D; ++bit) {
        if (Util::isBitSet(mask, bit)) {
            return bit;
        }
    }
    return ZV_KEY_END;
}

}  // namespace

// ---------------------------------------------------------------------------
// Keys

bool Device::checkOnShiftLevel(int32_t keyIdx, Device *device) {
    const int ft = mDaemonP->getFuncType(keyIdx, device);
    const int ftShifted = mDaemonP->getFuncType(keyIdx + mShiftOffset, device);
    ZV_LOG(TRC, "Device", "checkOnShiftLevel")
        << "zvKey       : " << keyIdxToStr(keyIdx) << ", ft       : " << ft << LOG_END;
    ZV_LOG(TRC, "Device", "checkOnShiftLevel")
        << "shiftedZvKey: " << keyIdxToStr(keyIdx + ZV_KEY_LEVEL_NUM)
        << ", ftShifted: " << ftShifted << LOG_END;
    return ftShifted != 0 && ftShifted != ft;
}

void Device::handleKeyDataMessage(Message *msg, Device *device) {
    auto *keyMsg = dynamic_cast<MsgInt *>(msg);
    if (keyMsg == nullptr) {
        mDaemonP->handleMsgFromDevice(msg, this, /*isWaitForMyself=*/true);
        return;
    }
    const int32_t mask = keyMsg->mVal;
    const int keyIdx = lowestKeyIdx(mask);
    const bool hasShiftLevel = mask != 0 && checkOnShiftLevel(keyIdx, device);
    const bool isDpTimerRunning = mIsDpTimerRunning;
    ZV_LOG(TRC, "Device", "handleKeyDataMessage")
        << "bitmask: " << Util::getBitString(mask) << ", zvKey: " << keyIdxToStr(keyIdx)
        << ", hasShiftLevel: " << (hasShiftLevel ? 1 : 0)
        << ", isDpTimerRunning: " << (isDpTimerRunning ? 1 : 0) << LOG_END;

    // The event waits for the double-press decision when its key has a second
    // level or a window is open. It also waits behind events that are queued
    // for a window the double-press thread has not opened yet: going straight
    // to the daemon core it would overtake them (a release before its press).
    bool isQueued = false;
    {
        std::lock_guard<std::mutex> guard(mKeyEventMutex);
        if (hasShiftLevel || mIsDpTimerRunning || !mKeyEventBitmasks.empty()) {
            if (mKeyEventBitmasks.empty()) {
                openDpWindow(*this);
            }
            mKeyEventBitmasks.push_back(mask);
            isQueued = true;
        }
    }
    if (!isQueued) {
        ZV_LOG(TRC, "Device", "handleKeyDataMessage")
            << "About to call mDaemonP->handleMsgFromDevice() ..." << LOG_END;
        mDaemonP->handleMsgFromDevice(msg, this, /*isWaitForMyself=*/true);
        return;
    }
    ZV_LOG(TRC, "Device", "handleKeyDataMessage")
        << "put in queue: " << Util::getBitString(mask) << LOG_END;
}

void Device::detectDoublePress() {
    Device *dev = this;
    KeyClock &clock = KeyClock::get();
    dev->mIsDpTimerRunning = false;
    ZV_LOG(CRT, "Device", "detectDoublePress")
        << "Doublekeypress detecting thread of device[" << dev->mIdx << "] started." << LOG_END;

    // The reading thread takes the lock first; until then it would be free for
    // this thread. Its very first key event may hand it over before that.
    while (dev->mDpThread.isToRun() && !dev->mDpPtStopMutex.mIsLocked &&
           !hasQueuedKeyEvents(*dev)) {
        ZV_LOG(CRT, "Device", "detectDoublePress")
            << "Wait for locking mDpPtStopMutex by reading thread..." << LOG_END;
        Util::sleepMs(KeyTiming::DP_READER_POLL_MS);
    }

    while (dev->mDpThread.isToRun()) {
        dev->mIsDpTimerRunning = false;
        ZV_LOG(TRC, "Device", "detectDoublePress") << "Timer ended." << LOG_END;
        // The lock released at the end of a cycle is the reading thread's to
        // take back (or to hand over again with its next key event); taking it
        // here first would open a window that nobody asked for.
        while (dev->mIsDpCycleDone && dev->mDpThread.isToRun()) {
            Util::sleepMs(KeyTiming::DP_HANDBACK_POLL_MS);
        }
        ZV_LOG(DBG, "Device", "detectDoublePress") << "About to lock mDpPtStopMutex ..." << LOG_END;
        if (!takeDpToken(*dev)) {
            break;
        }
        ZV_LOG(DBG, "Device", "detectDoublePress") << "mDpPtStopMutex locked." << LOG_END;
        dev->mIsDpTimerRunning = true;
        ZV_LOG(TRC, "Device", "detectDoublePress") << "Timer started ..." << LOG_END;

        // The window. A stop closes it early; what waits is still sent.
        const int32_t start = clock.getTimeMs();
        for (int32_t now = clock.getTimeMs();
             dev->mDpThread.isToRun() && !hasElapsed(now, start, KeyTiming::DP_WINDOW_MS);
             now = clock.getTimeMs()) {
            clock.sleepMs(std::min(KeyTiming::DP_READER_POLL_MS,
                                   KeyTiming::DP_WINDOW_MS - timeDif(now, start)));
        }

        int shift = 0;
        {
            std::lock_guard<std::mutex> guard(dev->mKeyEventMutex);
            ZV_LOG(DBG, "Device", "detectDoublePress")
                << "devP->mKeyEventBitmasks.size(): " << dev->mKeyEventBitmasks.size() << LOG_END;
            if (dev->mKeyEventBitmasks.size() >= 3) {
                // The first press and its release make the double press.
                dev->mKeyEventBitmasks.erase(dev->mKeyEventBitmasks.begin(),
                                             dev->mKeyEventBitmasks.begin() + 2);
                shift = dev->mShiftOffset;
            }
        }
        if (shift != 0) {
            ZV_LOG(TRC, "Device", "detectDoublePress") << "Double press detected." << LOG_END;
        }

        // Events queued while sending go out in this cycle; the queue is
        // emptied and the lock released in one step with the last look at it,
        // so that nothing is queued between the two unseen.
        for (size_t i = 0;; ++i) {
            int32_t mask = 0;
            {
                std::lock_guard<std::mutex> guard(dev->mKeyEventMutex);
                if (i >= dev->mKeyEventBitmasks.size()) {
                    dev->mKeyEventBitmasks.clear();
                    dev->mIsDpCycleDone = true;
                    releaseDpToken(*dev);
                    break;
                }
                mask = dev->mKeyEventBitmasks[i];
            }
            MsgDtaKeyData keyMsg(dev->mIdx, NO_TRN_IDX, 0,
                                 static_cast<int32_t>(static_cast<uint32_t>(mask) << shift));
            passToDaemon(*dev, keyMsg, /*isWaitForMyself=*/false, "detectDoublePress");
            clock.sleepMs(KeyTiming::DP_SEND_GAP_MS);
        }
        clock.sleepMs(1);
        ZV_LOG(DBG, "Device", "detectDoublePress") << "mDpPtStopMutex unlocked." << LOG_END;
    }

    ZV_LOG(CRT, "Device", "detectDoublePress")
        << "Doublekeypress detecting thread of device[" << dev->mIdx << "] ended." << LOG_END;
    dev->mIsDpTimerRunning = false;
}

// ---------------------------------------------------------------------------
// Wheel gestures

void WheelGesture::addMovement(int type) {
    const char letter = type == WHEEL_LEFT ? 'l' : 'r';
    std::lock_guard<std::mutex> guard(mMutex);
    // Read under the lock, as the gesture thread reads it: a time read
    // before a step that another thread adds meanwhile would look earlier
    // than that step, as if the clock had gone back.
    const int32_t now = KeyClock::get().getTimeMs();
    if (mSequence.empty()) {
        mSequence += letter;
        mIsNew = true;
    } else if (hasElapsed(now, mLastMoveTime, KeyTiming::GSTR_STEP_MS) || letter != mLastDir) {
        // Steps in one direction close to each other are one turn of the wheel.
        mSequence += letter;
    }
    mLastDir = letter;
    mLastMoveTime = now;
    ZV_LOG(DBG, "WheelGesture", "addMovement") << "mSequence: " << mSequence << LOG_END;
}

bool WheelGesture::takeFinishedSequence(std::string &sequence) {
    std::lock_guard<std::mutex> guard(mMutex);
    const int32_t now = KeyClock::get().getTimeMs();
    if (!mIsNew) {
        return false;
    }
    ZV_LOG(DBG, "WheelGesture", "takeFinishedSequence")
        << "timeDif: " << timeDif(now, mLastMoveTime) << LOG_END;
    if (!hasElapsed(now, mLastMoveTime, KeyTiming::GSTR_END_MS)) {
        return false;
    }
    sequence = mSequence;
    mSequence.clear();
    mIsNew = false;
    return true;
}

bool Device::compareGesture(const std::string &sequence) {
    ZV_LOG(DBG, "Device", "compareGesture") << "comparing ..." << LOG_END;
    for (const char *gesture : gGestures) {
        if (std::string(gesture) == "end") {
            return false;
        }
        if (sequence == gesture) {
            return true;
        }
    }
    return false;
}

void Device::triggerGestureFunction(const std::string &sequence) {
    ZV_LOG(TRC, "Device", "triggerGestureFunction") << "gesture: " << sequence << LOG_END;
    // The gesture table in its order, entry by entry.
    static const struct {
        const char *gesture;
        int16_t ZvKeyAssignment::*entry;
    } entries[] = {
        {"l", &ZvKeyAssignment::mWheelL},     {"r", &ZvKeyAssignment::mWheelR},
        {"lr", &ZvKeyAssignment::mWheelLr},   {"rl", &ZvKeyAssignment::mWheelRl},
        {"lrl", &ZvKeyAssignment::mWheelLrl}, {"rlr", &ZvKeyAssignment::mWheelRlr},
        {"ll", &ZvKeyAssignment::mWheelLl},   {"rr", &ZvKeyAssignment::mWheelRr},
    };
    int32_t func = 0;
    bool isKnown = false;
    for (const auto &e : entries) {
        if (sequence == e.gesture) {
            func = withDevPars([&](DevPars &pars) { return pars.mKa.*(e.entry); });
            isKnown = true;
            break;
        }
    }
    if (!isKnown) {
        ZV_LOG(ERR, "Device", "triggerGestureFunction")
            << "Unknown gesture '" << sequence << "' detected!" << LOG_END;
    }
    MsgTriggerFunc msg(mIdx, NO_TRN_IDX, 0, func);
    passToDaemon(*this, msg, /*isWaitForMyself=*/true, "triggerGestureFunction");
}

void Device::detectGestures() {
    Device *dev = this;
    KeyClock &clock = KeyClock::get();
    ZV_LOG(CRT, "Device", "detectGestures")
        << "Gesture detecting thread of device[" << dev->mIdx << "] started." << LOG_END;
    for (;;) {
        clock.sleepMs(KeyTiming::GSTR_POLL_MS);
        if (!dev->mGstrThread.isToRun()) {
            break;
        }
        // The daemon core is called outside the wheel's lock: a step that
        // arrives meanwhile starts the next sequence.
        std::string sequence;
        if (dev->mWheelGesture.takeFinishedSequence(sequence) && dev->compareGesture(sequence)) {
            dev->triggerGestureFunction(sequence);
        }
    }
    ZV_LOG(CRT, "Device", "detectGestures")
        << "Gesture detecting thread of device[" << dev->mIdx << "] ended." << LOG_END;
}
