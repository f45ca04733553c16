// Helpers of the tests of what the daemon sends to a device: a recording
// double of the daemon core (messages handed over, with head and body
// values), and a fixture with a private profile folder and a private device
// bus on which simulated devices are plugged.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "daemon_dev_iface.h"
#include "dev_com.h"
#include "dev_prot.h"
#include "dev_prot_init.h"
#include "dev_sim.h"
#include "device.h"
#include "device_enum.h"
#include "message_classes.h"
#include "settings.h"
#include "zvplat/ftdi_control.h"

namespace devout {

struct SeenMsg {
    int type = -1;
    int devIdx = -99;
    int trnIdx = -99;
    int errCode = -99;
    int32_t val1 = 0;  // mVal, mVal1, mBitmask or mIsSet
    int32_t val2 = 0;
    int32_t val3 = 0;
    int16_t axes[6] = {1, 1, 1, 1, 1, 1};
    int32_t event = 0;
};

inline SeenMsg seenOf(const Message &msg)
{
    SeenMsg seen;
    seen.type = msg.mType;
    seen.devIdx = msg.mDevIdx;
    seen.trnIdx = msg.mTrnIdx;
    seen.errCode = msg.mErrCode;
    if (auto *s = dynamic_cast<const MsgDtaStdData *>(&msg)) {
        const int16_t a[6] = {s->mX, s->mY, s->mZ, s->mA, s->mB, s->mC};
        std::copy(a, a + 6, seen.axes);
        seen.val1 = s->mTraLmh;
        seen.val2 = s->mRotLmh;
        seen.event = s->mEvent;
    } else if (auto *i = dynamic_cast<const MsgInt *>(&msg)) {
        seen.val1 = i->mVal;
    } else if (auto *t = dynamic_cast<const MsgTwoInts *>(&msg)) {
        seen.val1 = t->mVal1;
        seen.val2 = t->mVal2;
    } else if (auto *th = dynamic_cast<const MsgThreeInts *>(&msg)) {
        seen.val1 = th->mVal1;
        seen.val2 = th->mVal2;
        seen.val3 = th->mVal3;
    } else if (auto *b = dynamic_cast<const MsgBitmask *>(&msg)) {
        seen.val1 = b->mBitmask;
    } else if (auto *bo = dynamic_cast<const MsgBool *>(&msg)) {
        seen.val1 = bo->mIsSet ? 1 : 0;
    }
    return seen;
}

class NoMacros : public DevMacroPlayer {
public:
    bool generateMacroEvents(DaemonDevIface *, int, DevPars *, const std::string &, bool) override { return true; }
};

class DaemonDouble : public DaemonDevIface {
public:
    explicit DaemonDouble(Settings &settings) : mSettings(settings) {}

    void handleMsgFromDevice(Message *msg, Device *, bool) override
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mSeen.push_back(seenOf(*msg));
    }
    void sendMsgToTransceivers(Message *msg, bool isSendToAll, Transceiver *excluded) override
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mBroadcast.push_back(seenOf(*msg));
        mIsBroadcastToAll = isSendToAll && excluded == nullptr;
    }
    void sendEvtToTransceivers(int, int, bool, Transceiver *) override {}
    std::string getApplName(const std::string &) override { return ""; }
    int getFuncType(int, Device *) override { return 0; }
    void retrieveMousePos() override {}
    void resetMousePos() override {}
    std::unique_ptr<DevMacroPlayer> createMacroHandler(Device *) override { return std::make_unique<NoMacros>(); }
    Settings &getSettings() override { return mSettings; }
    std::string getProgPath() const override { return "/nonexistent/zv_daemon"; }
    int getMode() const override { return 0; }
    std::string getFgApplId() const override { return "explorer"; }
    std::string getFgAppl() const override { return "explorer"; }
    std::string getFgApplState() const override { return "unknown"; }
    int getApplFuncNum() const override { return static_cast<int>(mApplFuncs.size()); }
    std::string getApplFuncName(int idx) const override
    {
        return idx >= 0 && idx < static_cast<int>(mApplFuncs.size()) ? mApplFuncs[idx] : "";
    }
    void setPendingRemovalDevIdx(int devIdx) override { mPendingRemoval = devIdx; }
    void setRemoveAllDevices(bool) override {}
    bool isUpdateDoneSent() const override { return false; }
    void setUpdateDoneSent(bool) override {}

    std::vector<SeenMsg> seen()
    {
        std::lock_guard<std::mutex> guard(mMutex);
        return mSeen;
    }
    std::vector<SeenMsg> seenOfType(int type)
    {
        std::vector<SeenMsg> out;
        for (const SeenMsg &m : seen()) {
            if (m.type == type) out.push_back(m);
        }
        return out;
    }
    std::vector<SeenMsg> broadcast()
    {
        std::lock_guard<std::mutex> guard(mMutex);
        return mBroadcast;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mSeen.clear();
        mBroadcast.clear();
    }

    Settings &mSettings;
    std::vector<std::string> mApplFuncs;
    std::atomic<int> mPendingRemoval{-1};
    bool mIsBroadcastToAll = false;

private:
    std::mutex mMutex;
    std::vector<SeenMsg> mSeen;
    std::vector<SeenMsg> mBroadcast;
};

// Waits until cond holds or the time is over.
inline bool waitUntil(const std::function<bool()> &cond, int timeoutMs = 3000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

// The frames a simulated device received, as hex texts.
inline std::vector<std::string> framesOf(const zvsim::DevSim &sim)
{
    std::vector<std::string> out;
    for (const zvsim::ReceivedFrame &f : sim.received()) out.push_back(f.hex());
    return out;
}

// Frame ids in order.
inline std::vector<int> idsOf(const zvsim::DevSim &sim)
{
    std::vector<int> out;
    for (const zvsim::ReceivedFrame &f : sim.received()) out.push_back(f.id());
    return out;
}

class DeviceOutFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        char tmpl[] = "/tmp/zv_devout_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        mDir = tmpl;
        const char *old = std::getenv("USERPROFILE");
        mHadProfile = old != nullptr;
        mOldProfile = old != nullptr ? old : "";
        setenv("USERPROFILE", mDir.c_str(), 1);
        fs::create_directories(mDir + "/Zelvapad/Devices");
        fs::create_directories(mDir + "/bus");
        zvplat::setFtdiBusDir(mDir + "/bus");
        mSettings = std::make_unique<Settings>(mDir + "/bin/zv_daemon", false);
        mSettings->mDeviceTimeOut = 300;
        mSettings->mMaxBytesInRxQueue = 0;
        mSettings->mTimeBeforeSleeping = 0;
        mSettings->mBaud = 38400;
        mSettings->mBlinkPeriod = 20;
        mDaemon = std::make_unique<DaemonDouble>(*mSettings);
        Device::sTiming.mInitDelayMs = 0;
        Device::sTiming.mStopPollMs = 5;
        DevEnum::sNodeDelayMs = 0;
        DevFtdiUsbCom::mAreAllFtdis = false;
    }

    void TearDown() override
    {
        for (Device *dev : mEnumerated) delete dev;
        mEnumerated.clear();
        mDevices.clear();
        mSims.clear();
        mDaemon.reset();
        mSettings.reset();
        DsplClock::reset();
        DevFtdiUsbCom::mAreAllFtdis = false;
        zvplat::clearFtdiFailures();
        zvplat::setFtdiBusDir("");
        if (mHadProfile) {
            setenv("USERPROFILE", mOldProfile.c_str(), 1);
        } else {
            unsetenv("USERPROFILE");
        }
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
    }

    zvsim::DevSim &plugSim(const std::string &serNo, int mainBoard = 150, int dsplBoard = 150,
                           const std::string &description = "Zelvapad", uint32_t id = 0x04036001)
    {
        zvsim::DevSimConfig cfg;
        cfg.serialNumber = serNo;
        cfg.description = description;
        cfg.mainBoard = mainBoard;
        cfg.dsplBoard = dsplBoard;
        cfg.node.id = id;
        mSims.push_back(std::make_unique<zvsim::DevSim>(cfg));
        return *mSims.back();
    }

    DevInfoNode nodeFor(const std::string &serNo)
    {
        DevInfoNode node;
        node.mId = 0x04036001;
        node.mSerialNumber = serNo;
        node.mDescription = "Zelvapad";
        return node;
    }

    Device &makeDevice(const std::string &serNo, int idx = 0)
    {
        mDevices.push_back(std::make_unique<Device>(mDaemon.get(), idx, nodeFor(serNo)));
        return *mDevices.back();
    }

    static DevGenProt &prot(Device &dev) { return *static_cast<DevGenProt *>(dev.mDevProtP); }

    std::string mDir;
    std::string mOldProfile;
    bool mHadProfile = false;
    std::unique_ptr<Settings> mSettings;
    std::unique_ptr<DaemonDouble> mDaemon;
    std::vector<std::unique_ptr<zvsim::DevSim>> mSims;
    std::vector<std::unique_ptr<Device>> mDevices;
    std::vector<Device *> mEnumerated;  // devices the enumeration created
};

}  // namespace devout
