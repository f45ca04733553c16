// Helpers of the device tests: a recording double of the daemon core, a
// recording macro player, and a fixture with a private profile folder and a
// private device bus on which simulated devices are plugged.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dev_com.h"
#include "dev_prot.h"
// By its path, so that the test folders that take this header from here need
// no include folder of their own for it.
#include "../../support/device_fixture.h"
#include "message_classes.h"
#include "zvplat/power_control.h"

namespace devtest {

using devsupport::waitUntil;

// What the daemon double keeps of a message it was handed.
struct SeenMsg {
    int type = -1;
    int devIdx = -99;
    int trnIdx = -99;
    bool flag = false;
    int16_t axes[6] = {0, 0, 0, 0, 0, 0};
    int32_t traLmh = 0;
    int32_t rotLmh = 0;
    int32_t val1 = 0;  // mVal, mVal1, mBitmask or mIsSet
    int32_t val2 = 0;
    int32_t val3 = 0;
};

class MacroPlayerDouble : public DevMacroPlayer {
public:
    explicit MacroPlayerDouble(std::vector<std::string> *played, std::mutex *mutex)
        : mPlayed(played), mMutex(mutex) {}
    bool generateMacroEvents(DaemonDevIface *, int, DevPars *, const std::string &macro,
                             bool) override {
        std::lock_guard<std::mutex> guard(*mMutex);
        mPlayed->push_back(macro);
        return true;
    }

private:
    std::vector<std::string> *mPlayed;
    std::mutex *mMutex;
};

class DaemonDouble : public devsupport::DaemonDoubleBase {
public:
    using DaemonDoubleBase::DaemonDoubleBase;

    void handleMsgFromDevice(Message *msg, Device *device, bool flag) override {
        SeenMsg seen;
        seen.type = msg->mType;
        seen.devIdx = msg->mDevIdx;
        seen.trnIdx = msg->mTrnIdx;
        seen.flag = flag;
        if (auto *std = dynamic_cast<MsgDtaStdData *>(msg)) {
            const int16_t a[6] = {std->mX, std->mY, std->mZ, std->mA, std->mB, std->mC};
            std::copy(a, a + 6, seen.axes);
            seen.traLmh = std->mTraLmh;
            seen.rotLmh = std->mRotLmh;
        } else if (auto *i = dynamic_cast<MsgInt *>(msg)) {
            seen.val1 = i->mVal;
        } else if (auto *t = dynamic_cast<MsgTwoInts *>(msg)) {
            seen.val1 = t->mVal1;
            seen.val2 = t->mVal2;
        } else if (auto *th = dynamic_cast<MsgThreeInts *>(msg)) {
            seen.val1 = th->mVal1;
            seen.val2 = th->mVal2;
            seen.val3 = th->mVal3;
        } else if (auto *b = dynamic_cast<MsgBitmask *>(msg)) {
            seen.val1 = b->mBitmask;
        } else if (auto *bo = dynamic_cast<MsgBool *>(msg)) {
            seen.val1 = bo->mIsSet ? 1 : 0;
        }
        std::function<void(Message *, Device *)> hook;
        {
            std::lock_guard<std::mutex> guard(mMutex);
            mSeen.push_back(seen);
            hook = mHook;
        }
        if (hook) {
            hook(msg, device);
        }
    }
    void retrieveMousePos() override { ++mRetrieveCount; }
    void resetMousePos() override { ++mResetCount; }
    std::unique_ptr<DevMacroPlayer> createMacroHandler(Device *) override {
        return std::make_unique<MacroPlayerDouble>(&mPlayed, &mMutex);
    }

    std::vector<SeenMsg> seen() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mSeen;
    }
    std::vector<SeenMsg> seenOfType(int type) {
        std::vector<SeenMsg> out;
        for (const SeenMsg &m : seen()) {
            if (m.type == type)
                out.push_back(m);
        }
        return out;
    }
    void clearSeen() {
        std::lock_guard<std::mutex> guard(mMutex);
        mSeen.clear();
    }
    // Waits until count messages of the type were handed over.
    bool waitForType(int type, size_t count = 1, int timeoutMs = 2000) {
        return waitUntil([&] { return seenOfType(type).size() >= count; }, timeoutMs);
    }
    void setHook(std::function<void(Message *, Device *)> hook) {
        std::lock_guard<std::mutex> guard(mMutex);
        mHook = std::move(hook);
    }
    std::vector<std::string> played() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mPlayed;
    }

    std::atomic<int> mRetrieveCount{0};
    std::atomic<int> mResetCount{0};

private:
    std::mutex mMutex;
    std::vector<SeenMsg> mSeen;
    std::vector<std::string> mPlayed;
    std::function<void(Message *, Device *)> mHook;
};

// A private profile (USERPROFILE) with the settings and devices folders, a
// private device bus, the daemon's settings object and its double.
class DeviceFixture : public devsupport::DeviceBusTest<DaemonDouble> {
protected:
    DeviceFixture() : DeviceBusTest("zv_device_test") {}

    void SetUp() override {
        zvplat::resetPowerRecords();
        DeviceBusTest::SetUp();
        mSettings->mCapCharacteristik = 3;
    }

    void TearDown() override {
        // Switching the lights off waits for answers the stand-in writers never get.
        if (mSettings && mDaemon) {
            mSettings->mDeviceTimeOut = 20;
            mDaemon->publishSettings();
        }
        DeviceBusTest::TearDown();
    }

    using DeviceBusTest::plugSim;
    zvsim::DevSim &plugSim(const std::string &serNo, zvsim::Protocol protocol) {
        zvsim::DevSimConfig cfg;
        cfg.serialNumber = serNo;
        cfg.protocol = protocol;
        return plugSim(cfg);
    }

    // A device over a simulated device of that serial number. What its
    // initialisation sent and got back is forgotten.
    Device &makeDevice(const std::string &serNo, int idx = 0) {
        Device &dev = DeviceBusTest::makeDevice(serNo, idx);
        for (auto &sim : mSims) {
            if (sim->config().serialNumber == serNo)
                sim->clearReceived();
        }
        mDaemon->clearSeen();
        return dev;
    }

    static DevGenProt &genProt(Device &dev) {
        return *static_cast<DevGenProt *>(dev.mDevProtP.get());
    }

    // Reads on the test thread (the device's reading thread stopped) until a
    // message comes or the time is over; the caller owns the result.
    static std::unique_ptr<Message> readOne(Device &dev, int timeoutMs = 1000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            bool isRxQueueOk = true;
            Message *msg = dev.mDevProtP->readMsg(isRxQueueOk);
            if (msg != nullptr)
                return std::unique_ptr<Message>(msg);
        }
        return nullptr;
    }
};

}  // namespace devtest
