// Helpers of the key, gesture and application-change tests: a recording
// double of the daemon core that answers function look-ups from the device's
// own key assignment, a clock that moves only when the test moves it, and a
// fixture with a private profile folder, program folder and device bus.
#pragma once

#include <gtest/gtest.h>
#include <semaphore.h>
#include <stdlib.h>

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

#include "daemon_dev_iface.h"
#include "dev_sim.h"
#include "device.h"
#include "message_classes.h"
#include "settings.h"
#include "wheel_gesture.h"
#include "zvplat/ftdi_control.h"

namespace keystest {

inline bool waitUntil(const std::function<bool()> &cond, int timeoutMs = 3000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

// Time stands still until the test advances it; sleeping only yields.
class ManualClock : public KeyClock {
public:
    int32_t getTimeMs() override { return mNow.load(); }
    void sleepMs(int32_t) override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
    void advance(int32_t ms) { mNow += ms; }

    std::atomic<int32_t> mNow{1000000};
};

struct SeenMsg {
    int type = -1;
    int devIdx = -99;
    bool flag = false;
    int32_t val = 0;  // mVal of key data and triggered functions
};

class NullMacroPlayer : public DevMacroPlayer {
public:
    bool generateMacroEvents(DaemonDevIface *, int, DevPars *, const std::string &, bool) override { return true; }
};

class DaemonDouble : public DaemonDevIface {
public:
    explicit DaemonDouble(Settings &settings) : mSettings(settings) {}

    void handleMsgFromDevice(Message *msg, Device *device, bool flag) override
    {
        SeenMsg seen;
        seen.type = msg->mType;
        seen.devIdx = msg->mDevIdx;
        seen.flag = flag;
        if (auto *i = dynamic_cast<MsgInt *>(msg)) seen.val = i->mVal;
        std::function<void(const SeenMsg &, Device *)> hook;
        {
            std::lock_guard<std::mutex> guard(mMutex);
            mSeen.push_back(seen);
            hook = mHook;
        }
        if (hook) hook(seen, device);
    }
    void sendMsgToTransceivers(Message *, bool, Transceiver *) override {}
    void sendEvtToTransceivers(int event, int fromDevIdx, bool isSendToAll, Transceiver *) override
    {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(mMutex);
            mEvents.push_back({event, fromDevIdx, isSendToAll});
            hook = mEventHook;
        }
        if (hook) hook();
    }
    std::string getApplName(const std::string &) override { return ""; }
    // The function of a key index in the device's key assignment, whose first
    // 34 entries are the keys and their second level, in index order.
    int getFuncType(int keyIdx, Device *device) override
    {
        {
            std::lock_guard<std::mutex> guard(mMutex);
            mFuncTypeQueries.push_back(keyIdx);
        }
        if (keyIdx < 0 || keyIdx > 33) return 0;
        int16_t value = 0;
        std::memcpy(&value, reinterpret_cast<const char *>(&device->mDevPars.mKa) + 2 * keyIdx, sizeof(value));
        return value;
    }
    void retrieveMousePos() override {}
    void resetMousePos() override {}
    std::unique_ptr<DevMacroPlayer> createMacroHandler(Device *) override
    {
        return std::make_unique<NullMacroPlayer>();
    }
    Settings &getSettings() override { return mSettings; }
    std::string getProgPath() const override { return mProgPath; }
    int getMode() const override { return 0; }
    std::string getFgApplId() const override { return mFgApplId; }
    std::string getFgAppl() const override { return mFgAppl; }
    std::string getFgApplState() const override { return "unknown"; }
    int getApplFuncNum() const override { return 0; }
    std::string getApplFuncName(int) const override { return ""; }
    void setPendingRemovalDevIdx(int) override {}
    void setRemoveAllDevices(bool) override {}
    bool isUpdateDoneSent() const override { return false; }
    void setUpdateDoneSent(bool) override {}

    std::vector<SeenMsg> seenOfType(int type)
    {
        std::lock_guard<std::mutex> guard(mMutex);
        std::vector<SeenMsg> out;
        for (const SeenMsg &m : mSeen) {
            if (m.type == type) out.push_back(m);
        }
        return out;
    }
    std::vector<int32_t> valsOfType(int type)
    {
        std::vector<int32_t> out;
        for (const SeenMsg &m : seenOfType(type)) out.push_back(m.val);
        return out;
    }
    void clearSeen()
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mSeen.clear();
        mFuncTypeQueries.clear();
    }
    struct Event {
        int event;
        int devIdx;
        bool isSendToAll;
    };
    std::vector<Event> events()
    {
        std::lock_guard<std::mutex> guard(mMutex);
        return mEvents;
    }
    size_t eventCount() { return events().size(); }
    std::vector<int> funcTypeQueries()
    {
        std::lock_guard<std::mutex> guard(mMutex);
        return mFuncTypeQueries;
    }
    void setEventHook(std::function<void()> hook)
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mEventHook = std::move(hook);
    }
    void setHook(std::function<void(const SeenMsg &, Device *)> hook)
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mHook = std::move(hook);
    }

    Settings &mSettings;
    std::string mProgPath = "/nonexistent/zv_daemon";
    std::string mFgApplId = "explorer";
    std::string mFgAppl = "explorer";

private:
    std::mutex mMutex;
    std::vector<SeenMsg> mSeen;
    std::vector<Event> mEvents;
    std::vector<int> mFuncTypeQueries;
    std::function<void(const SeenMsg &, Device *)> mHook;
    std::function<void()> mEventHook;
};

// A private profile (USERPROFILE), device bus and program folder; the manual
// clock is in force while the fixture lives.
class KeysFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        char tmpl[] = "/tmp/zv_keys_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        mDir = tmpl;
        const char *old = std::getenv("USERPROFILE");
        mHadProfile = old != nullptr;
        mOldProfile = old != nullptr ? old : "";
        setenv("USERPROFILE", mDir.c_str(), 1);
        fs::create_directories(mDir + "/Zelvapad/Devices");
        fs::create_directories(mDir + "/bus");
        fs::create_directories(mDir + "/bin");
        zvplat::setFtdiBusDir(mDir + "/bus");
        mSettings = std::make_unique<Settings>(mDir + "/bin/zv_daemon", false);
        mSettings->mDeviceTimeOut = 300;
        mSettings->mMaxBytesInRxQueue = 0;
        mSettings->mTimeBeforeSleeping = 0;
        mSettings->mIsCfgAutoChange = true;
        mSettings->mIsLastCfgToRem = false;
        mDaemon = std::make_unique<DaemonDouble>(*mSettings);
        mDaemon->mProgPath = mDir + "/bin/zv_daemon";
        Device::sTiming.mInitDelayMs = 0;
        Device::sTiming.mStopPollMs = 5;
        KeyClock::set(&mClock);
    }

    void TearDown() override
    {
        mDevices.clear();
        mSims.clear();
        KeyClock::set(nullptr);
        mDaemon.reset();
        mSettings.reset();
        zvplat::setFtdiBusDir("");
        if (mHadProfile) {
            setenv("USERPROFILE", mOldProfile.c_str(), 1);
        } else {
            unsetenv("USERPROFILE");
        }
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
    }

    zvsim::DevSim &plugSim(const std::string &serNo)
    {
        zvsim::DevSimConfig cfg;
        cfg.serialNumber = serNo;
        mSims.push_back(std::make_unique<zvsim::DevSim>(cfg));
        return *mSims.back();
    }

    Device &makeDevice(const std::string &serNo, int idx = 0)
    {
        DevInfoNode node;
        node.mId = 0x04036001;
        node.mSerialNumber = serNo;
        node.mDescription = "Zelvapad";
        mDevices.push_back(std::make_unique<Device>(mDaemon.get(), idx, node));
        return *mDevices.back();
    }

    std::string devicesDir() const { return mDir + "/Zelvapad/Devices"; }

    std::string mDir;
    std::string mOldProfile;
    bool mHadProfile = false;
    ManualClock mClock;
    std::unique_ptr<Settings> mSettings;
    std::unique_ptr<DaemonDouble> mDaemon;
    std::vector<std::unique_ptr<zvsim::DevSim>> mSims;
    std::vector<std::unique_ptr<Device>> mDevices;
};

}  // namespace keystest
