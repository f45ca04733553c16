// Test equipment for driving Device objects against simulated devices, shared
// by the device tests and the device benchmark: a double of the daemon core
// that answers every call harmlessly (tests override what they record), a
// private profile folder with a private device bus, the driver node of a
// simulated device, and waiting for a condition. No gtest here, so that the
// benchmark can use it too; the gtest fixture is in device_fixture.h.
#pragma once

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "daemon_dev_iface.h"
#include "device.h"
#include "settings.h"
#include "zvplat/ftdi_control.h"

namespace devsupport {

// Waits until cond holds or the time is over. The limit is generous: every
// caller expects success, and sanitizer builds on a loaded machine are slow.
inline bool waitUntil(const std::function<bool()> &cond, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

class NullMacroPlayer : public DevMacroPlayer {
public:
    bool generateMacroEvents(DaemonDevIface *, int, DevPars *, const std::string &, bool) override {
        return true;
    }
};

// The daemon core as a device sees it: every call is answered harmlessly and
// the foreground application is "explorer".
class DaemonDoubleBase : public DaemonDevIface {
public:
    explicit DaemonDoubleBase(Settings &settings) : mSettings(settings) {}

    void handleMsgFromDevice(Message *, Device *, bool) override {}
    void sendMsgToTransceivers(Message *, bool, Transceiver *) override {}
    void sendEvtToTransceivers(int, int, bool, Transceiver *) override {}
    std::string getApplName(const std::string &) override { return ""; }
    int getFuncType(int, Device *) override { return 0; }
    void retrieveMousePos() override {}
    void resetMousePos() override {}
    std::unique_ptr<DevMacroPlayer> createMacroHandler(Device *) override {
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
    void setPendingRemovalDevIdx(int devIdx) override { mPendingRemoval = devIdx; }
    void setRemoveAllDevices(bool) override {}
    bool isUpdateDoneSent() const override { return false; }
    void setUpdateDoneSent(bool) override {}

    Settings &mSettings;
    std::string mProgPath = "/nonexistent/zv_daemon";
    std::string mFgApplId = "explorer";
    std::string mFgAppl = "explorer";
    std::atomic<int> mPendingRemoval{-1};
};

// A private profile folder (USERPROFILE) under /tmp with the settings and
// devices folders, and a private device bus in it. The end gives back the
// profile variable and the bus and removes the folder.
class TestProfile {
public:
    explicit TestProfile(const std::string &prefix) {
        std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr)
            throw std::runtime_error("no temporary folder for " + prefix);
        mDir = tmpl;
        const char *old = std::getenv("USERPROFILE");
        mHadProfile = old != nullptr;
        mOldProfile = old != nullptr ? old : "";
        setenv("USERPROFILE", mDir.c_str(), 1);
        std::filesystem::create_directories(devicesDir());
        std::filesystem::create_directories(mDir + "/bus");
        zvplat::setFtdiBusDir(mDir + "/bus");
    }
    ~TestProfile() {
        zvplat::setFtdiBusDir("");
        if (mHadProfile) {
            setenv("USERPROFILE", mOldProfile.c_str(), 1);
        } else {
            unsetenv("USERPROFILE");
        }
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
    }
    TestProfile(const TestProfile &) = delete;
    TestProfile &operator=(const TestProfile &) = delete;

    const std::string &dir() const { return mDir; }
    std::string devicesDir() const { return mDir + "/Zelvapad/Devices"; }

private:
    std::string mDir;
    std::string mOldProfile;
    bool mHadProfile = false;
};

// The daemon's settings for a program in the profile's "bin" folder, with
// short device waits and neither a receive-queue limit nor sleeping.
inline std::unique_ptr<Settings> makeQuickSettings(const TestProfile &profile) {
    auto settings = std::make_unique<Settings>(profile.dir() + "/bin/zv_daemon", false);
    settings->mDeviceTimeOut = 300;
    settings->mMaxBytesInRxQueue = 0;
    settings->mTimeBeforeSleeping = 0;
    return settings;
}

// No start-up delay and short stop polls for the device's threads.
inline void useQuickDeviceTiming() {
    Device::sTiming.mInitDelayMs = 0;
    Device::sTiming.mStopPollMs = 5;
}

// The driver node of a simulated device with that serial number.
inline DevInfoNode nodeFor(const std::string &serNo, uint32_t id = 0x04036001) {
    DevInfoNode node;
    node.mId = id;
    node.mSerialNumber = serNo;
    node.mDescription = "Zelvapad";
    return node;
}

}  // namespace devsupport
