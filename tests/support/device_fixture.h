// The gtest fixture of the device tests: a private profile and device bus, the
// daemon's settings, a daemon double of the test's own type, the simulated
// devices plugged and the devices made over them. Fixtures of a test folder
// derive from it and add their own settings and helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dev_sim.h"
#include "device_support.h"

namespace devsupport {

template <class DaemonT> class DeviceBusTest : public ::testing::Test {
protected:
    // prefix names the temporary profile folder.
    explicit DeviceBusTest(const char *prefix) : mPrefix(prefix) {}

    void SetUp() override {
        mProfile = std::make_unique<TestProfile>(mPrefix);
        mDir = mProfile->dir();
        mSettings = makeQuickSettings(*mProfile);
        mDaemon = std::make_unique<DaemonT>(*mSettings);
        useQuickDeviceTiming();
    }

    // Devices go before their simulated devices, the daemon and the settings
    // before the profile.
    void TearDown() override {
        mDevices.clear();
        mSims.clear();
        mDaemon.reset();
        mSettings.reset();
        mProfile.reset();
    }

    zvsim::DevSim &plugSim(const zvsim::DevSimConfig &cfg) {
        mSims.push_back(std::make_unique<zvsim::DevSim>(cfg));
        return *mSims.back();
    }

    // No wire time: these tests look at the frames as soon as a request
    // returns, and some assume the device's initialisation is over by then.
    // The line's own timing is tested with the simulator.
    zvsim::DevSim &plugSim(const std::string &serNo) {
        zvsim::DevSimConfig cfg;
        cfg.serialNumber = serNo;
        cfg.lineSpeed = 0;
        return plugSim(cfg);
    }

    static DevInfoNode nodeFor(const std::string &serNo, uint32_t id = 0x04036001) {
        return devsupport::nodeFor(serNo, id);
    }

    // The device reads the daemon values as the test has set them so far.
    Device &makeDevice(const std::string &serNo, int idx = 0) {
        mDaemon->publishSettings();
        mDevices.push_back(makeStartedDevice(mDaemon.get(), idx, nodeFor(serNo)));
        return *mDevices.back();
    }

    std::string devicesDir() const { return mProfile->devicesDir(); }

    // The device waits that start from now on last ms: for a wait that a
    // silent device ends by its time-out, which the test means it to meet.
    void useDeviceTimeOut(int ms) {
        mSettings->mDeviceTimeOut = ms;
        mDaemon->publishSettings();
    }

    std::string mPrefix;
    std::unique_ptr<TestProfile> mProfile;
    std::string mDir;
    std::unique_ptr<Settings> mSettings;
    std::unique_ptr<DaemonT> mDaemon;
    std::vector<std::unique_ptr<zvsim::DevSim>> mSims;
    std::vector<std::unique_ptr<Device>> mDevices;
};

}  // namespace devsupport
