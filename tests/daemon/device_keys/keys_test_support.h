// Helpers of the key, gesture and application-change tests: a recording
// double of the daemon core that answers function look-ups from the device's
// own key assignment, a clock that moves only when the test moves it, and a
// fixture with a private profile folder, program folder and device bus.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "message_classes.h"
#include "wheel_gesture.h"

namespace keystest {

using zvtest::waitFor;

// Time stands still until the test advances it; sleeping only yields.
class ManualClock : public KeyClock {
public:
    int32_t getTimeMs() override { return mNow.load(); }
    void sleepMs(int32_t) override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
    void advance(int32_t ms) { mNow += ms; }

    std::atomic<int32_t> mNow{1000000};
};

// The value of a recorded key event or triggered function (both MsgInt).
inline int32_t valOf(const zvtest::SeenMsg &seen) {
    const auto msg = seen.as<MsgInt>();
    return msg != nullptr ? msg->mVal : INT32_MIN;
}

class DaemonDouble : public devsupport::DaemonDoubleBase {
public:
    using DaemonDoubleBase::DaemonDoubleBase;

    void sendEvtToTransceivers(int event, int fromDevIdx, bool isSendToAll,
                               Transceiver *) override {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(mMutex);
            mEvents.push_back({event, fromDevIdx, isSendToAll});
            hook = mEventHook;
        }
        if (hook)
            hook();
    }
    // The function of a key index in the device's key assignment, whose first
    // 34 entries are the keys and their second level, in index order.
    int getFuncType(int keyIdx, Device *device) override {
        {
            std::lock_guard<std::mutex> guard(mMutex);
            mFuncTypeQueries.push_back(keyIdx);
        }
        if (keyIdx < 0 || keyIdx > 33)
            return 0;
        int16_t value = 0;
        std::memcpy(&value, reinterpret_cast<const char *>(&device->mDevPars.mKa) + 2 * keyIdx,
                    sizeof(value));
        return value;
    }

    std::vector<int32_t> valsOfType(int type) {
        std::vector<int32_t> out;
        for (const zvtest::SeenMsg &m : mSeen.ofType(type))
            out.push_back(valOf(m));
        return out;
    }
    void clearFuncTypeQueries() {
        std::lock_guard<std::mutex> guard(mMutex);
        mFuncTypeQueries.clear();
    }
    struct Event {
        int event;
        int devIdx;
        bool isSendToAll;
    };
    std::vector<Event> events() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mEvents;
    }
    size_t eventCount() { return events().size(); }
    std::vector<int> funcTypeQueries() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mFuncTypeQueries;
    }
    void setEventHook(std::function<void()> hook) {
        std::lock_guard<std::mutex> guard(mMutex);
        mEventHook = std::move(hook);
    }

private:
    std::mutex mMutex;
    std::vector<Event> mEvents;
    std::vector<int> mFuncTypeQueries;
    std::function<void()> mEventHook;
};

// A private profile (USERPROFILE), device bus and program folder; the manual
// clock is in force while the fixture lives.
class KeysFixture : public devsupport::DeviceBusTest<DaemonDouble> {
protected:
    KeysFixture() : DeviceBusTest("zv_keys_test") {}

    void SetUp() override {
        DeviceBusTest::SetUp();
        std::filesystem::create_directories(mDir + "/bin");
        mSettings->mIsCfgAutoChange = true;
        mSettings->mIsLastCfgToRem = false;
        mDaemon->mProgPath = mDir + "/bin/zv_daemon";
        KeyClock::set(&mClock);
    }

    void TearDown() override {
        mDevices.clear();
        mSims.clear();
        KeyClock::set(nullptr);
        DeviceBusTest::TearDown();
    }

    ManualClock mClock;
};

}  // namespace keystest
