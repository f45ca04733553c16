// Test equipment for driving Device objects against simulated devices, shared
// by the device tests and the device benchmark: a double of the daemon core
// that answers every call harmlessly and records the messages the devices
// hand it, a private profile folder with a private device bus, and the driver
// node of a simulated device. No gtest here, so that the benchmark can use it
// too; the gtest fixture is in device_fixture.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dev_prot.h"
#include "device_iface.h"
#include "device.h"
#include "null_macro_player.h"
#include "seen_msgs.h"
#include "settings.h"
#include "temp_profile.h"
#include "wait.h"
#include "zvplat/ftdi_control.h"

namespace devsupport {

// The daemon core as a device sees it: every call is answered harmlessly and
// the foreground application is "explorer". Each message a device hands over
// is recorded in mSeen (client index -1, flag: isWaitForMyself), then the
// hook a test set runs, outside any lock, so that it may call the device. Its values are held as the
// daemon holds them (atomics and snapshots swapped whole), so a test may
// change them from any thread while device threads read them:
// publishSettings() after changing the Settings object (a reload of
// daemon.ini), changeValues() for one value (a daemon-parameter request),
// setFgAppl(), setMode() and setApplFuncs().
class DaemonDoubleBase : public DaemonDevIface {
public:
    explicit DaemonDoubleBase(Settings &settings) : mSettings(settings) { publishSettings(); }

    using MsgHook = std::function<void(Message *msg, Device *device, bool isWaitForMyself)>;

    void handleMsgFromDevice(Message *msg, Device *device, bool isWaitForMyself) override {
        mSeen.add(*msg, -1, isWaitForMyself);
        MsgHook hook;
        {
            std::lock_guard<std::mutex> guard(mHookMutex);
            hook = mHook;
        }
        if (hook)
            hook(msg, device, isWaitForMyself);
    }
    void sendMsgToTransceivers(Message *, bool, Transceiver *) override {}
    void sendEvtToTransceivers(int, int, bool, Transceiver *) override {}
    std::string getApplName(const std::string &) override { return ""; }
    int getFuncType(int, Device *) override { return 0; }
    void retrieveMousePos() override {}
    void resetMousePos() override {}
    std::unique_ptr<DevMacroPlayer> createMacroHandler(Device *) override {
        return std::make_unique<NullMacroPlayer>();
    }
    std::shared_ptr<const DevDaemonValues> getDevValues() const override { return mValues.get(); }
    std::string getProgPath() const override { return mProgPath; }
    int getMode() const override { return mMode.load(); }
    std::shared_ptr<const FgApplInfo> getFgApplInfo() const override { return mFgApplInfo.get(); }
    std::shared_ptr<const ApplFuncNames> getApplFuncNames() const override {
        return mApplFuncNames.get();
    }
    void setPendingRemovalDevIdx(int devIdx) override { mPendingRemoval = devIdx; }
    void setRemoveAllDevices(bool) override {}
    bool isUpdateDoneSent() const override { return false; }
    void setUpdateDoneSent(bool) override {}

    // The Settings object read anew into a new snapshot. The Settings object
    // itself is the test's: only one thread may change it.
    void publishSettings() { mValues.set(DevDaemonValues::fromSettings(mSettings)); }
    // A copy of the current values with one change, published whole.
    void changeValues(const std::function<void(DevDaemonValues &)> &change) {
        auto values = std::make_shared<DevDaemonValues>(*mValues.get());
        change(*values);
        mValues.set(std::move(values));
    }
    void setFgAppl(const std::string &id, const std::string &name,
                   const std::string &state = "unknown") {
        mFgApplInfo.set(std::make_shared<const FgApplInfo>(FgApplInfo{id, name, state}));
    }
    void setMode(int mode) { mMode = mode; }
    void setApplFuncs(ApplFuncNames names) {
        mApplFuncNames.set(std::make_shared<const ApplFuncNames>(std::move(names)));
    }
    // Runs after each recorded message until replaced; null: none.
    void setHook(MsgHook hook) {
        std::lock_guard<std::mutex> guard(mHookMutex);
        mHook = std::move(hook);
    }

    Settings &mSettings;
    std::string mProgPath = "/nonexistent/zv_daemon";  // set before any device exists
    std::atomic<int> mPendingRemoval{-1};
    zvtest::SeenMsgs mSeen;

private:
    DaemonSnapshot<DevDaemonValues> mValues;
    DaemonSnapshot<FgApplInfo> mFgApplInfo{
        std::make_shared<const FgApplInfo>(FgApplInfo{"explorer", "explorer", "unknown"})};
    DaemonSnapshot<ApplFuncNames> mApplFuncNames;
    std::atomic<int> mMode{0};
    std::mutex mHookMutex;
    MsgHook mHook;
};

// A private profile (see zvtest::TempProfile) with the devices folder, whose
// device bus is the one in use while it lives.
class TestProfile : public zvtest::TempProfile {
public:
    explicit TestProfile(const std::string &prefix) : TempProfile(prefix) {
        std::filesystem::create_directories(devicesDir());
        zvplat::setFtdiBusDir(busDir());
    }
    ~TestProfile() { zvplat::setFtdiBusDir(""); }

    std::string devicesDir() const { return settingsDir() + "/Devices"; }
};

// A device wait that only ends a hung test: an answer the simulated device
// gives comes within it however busy the machine is. A test of a device that
// stays silent sets a short wait of its own.
constexpr int UNHURRIED_DEVICE_TIME_OUT_MS = 30000;

// The daemon's settings for a program in the profile's "bin" folder, with
// device waits that a busy machine does not cut short, and neither a
// receive-queue limit nor sleeping.
inline std::unique_ptr<Settings> makeQuickSettings(const TestProfile &profile) {
    auto settings = std::make_unique<Settings>(profile.dir() + "/bin/zv_daemon", false);
    settings->mDeviceTimeOut = UNHURRIED_DEVICE_TIME_OUT_MS;
    settings->mMaxBytesInRxQueue = 0;
    settings->mTimeBeforeSleeping = 0;
    return settings;
}

// The clock of the device's spells (Device::sTiming.mNowMs) stepped by hand
// while it lives: it stands still unless a test moves it on.
class SteppedDeviceClock {
public:
    SteppedDeviceClock() : mSaved(Device::sTiming.mNowMs) {
        sNow = 0;
        Device::sTiming.mNowMs = [] { return sNow.load(); };
    }
    ~SteppedDeviceClock() { Device::sTiming.mNowMs = mSaved; }
    SteppedDeviceClock(const SteppedDeviceClock &) = delete;
    SteppedDeviceClock &operator=(const SteppedDeviceClock &) = delete;

    void advance(int64_t ms) { sNow += ms; }

private:
    inline static std::atomic<int64_t> sNow{0};
    int64_t (*mSaved)();
};

// n bytes of the simulated device's garbage generator (every value 0-255)
// from that seed, as DevSim::sendGarbage sends them.
inline std::vector<uint8_t> randomNoise(size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n);
    uint32_t x = seed != 0 ? seed : 1;
    for (uint8_t &b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

// The places in bytes where a whole frame stands that the protocol of
// protBit (a DEV_PROT_ bit) would act on if it met the id there: a read id,
// data bytes below 0x80, then the end byte. Noise without any proves nothing.
inline size_t countWholeFrames(const std::vector<uint8_t> &bytes, int protBit) {
    size_t n = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const DevFrame *frame = findDevFrame(bytes[i]);
        if (frame == nullptr || frame->mReader == nullptr || (frame->mReadBy & protBit) == 0 ||
            i + static_cast<size_t>(frame->mPayloadLen) >= bytes.size()) {
            continue;
        }
        const size_t end = i + static_cast<size_t>(frame->mPayloadLen);
        bool isWhole = bytes[end] == DevMsgId::DEV_END_BYTE;
        for (size_t k = i + 1; isWhole && k < end; ++k)
            isWhole = bytes[k] < 0x80;
        n += isWhole ? 1 : 0;
    }
    return n;
}

// No start-up delay for the device's threads.
inline void useQuickDeviceTiming() {
    Device::sTiming.mInitDelayMs = 0;
}

// A device over that node whose start-up (the pause and the initialisation,
// on the device's own worker) has ended, as a device list publishes it.
inline std::unique_ptr<Device> makeStartedDevice(DaemonDevIface *daemon, int idx,
                                                 const DevInfoNode &node) {
    auto device = std::make_unique<Device>(daemon, idx, node);
    // Bounded by the device's own waits.
    while (device->isStartingUp())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return device;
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
