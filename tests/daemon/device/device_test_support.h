// Helpers of the device tests: the daemon double, which also counts the
// mouse-position calls and records the macros played, a recording macro
// player, and a fixture with a private profile folder and a private device
// bus on which simulated devices are plugged.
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

using zvtest::waitFor;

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

    void retrieveMousePos() override { ++mRetrieveCount; }
    void resetMousePos() override { ++mResetCount; }
    std::unique_ptr<DevMacroPlayer> createMacroHandler(Device *) override {
        return std::make_unique<MacroPlayerDouble>(&mPlayed, &mMutex);
    }

    std::vector<std::string> played() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mPlayed;
    }

    std::atomic<int> mRetrieveCount{0};
    std::atomic<int> mResetCount{0};

private:
    std::mutex mMutex;
    std::vector<std::string> mPlayed;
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
        mDaemon->mSeen.clear();
        return dev;
    }

    // The simulated device plugged last.
    zvsim::DevSim &sim() { return *mSims.back(); }

    // A device whose reading thread is stopped, so that the test reads itself.
    Device &quietDevice(const std::string &serNo) {
        plugSim(serNo);
        Device &dev = makeDevice(serNo);
        dev.stopReadingThread();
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
