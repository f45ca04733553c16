// The device threads read the daemon's values while other threads change
// them: a reload of daemon.ini, daemon-parameter changes, the mode and the
// foreground application, in a loop. Run under ThreadSanitizer, a value read
// in place while it is rewritten is reported as a race; in every build the
// device must go on working meanwhile.
#include <atomic>
#include <string>
#include <thread>

#include "device_test_support.h"

namespace devtest {
namespace {

class DaemonValuesRace : public DeviceFixture {};

TEST_F(DaemonValuesRace, DeviceThreadsReadWhileTheDaemonValuesChange) {
    zvsim::DevSim &sim = plugSim("ZV700001");
    Device &dev = makeDevice("ZV700001");
    std::atomic<bool> isToChange{true};
    std::atomic<int> reloads{0};

    // The client thread of a reload: only it touches the Settings object.
    std::thread changer([&] {
        const std::string iniPath = mSettings->mSettingsFilePath;
        for (int i = 0; isToChange; ++i) {
            mSettings->readSettingsFile(iniPath);
            mSettings->mDeviceTimeOut = 300;
            mDaemon->publishSettings();
            mDaemon->changeValues([i](DevDaemonValues &values) {
                values.mCapCharacteristik = 1 + i % 6;
                values.mIsLastCfgToRem = i % 2 == 0;
            });
            mDaemon->setMode(i % 3 == 0 ? 1 : 0);
            const std::string appl = i % 2 == 0 ? "notepad" : "calc";
            mDaemon->setFgAppl(appl, appl, i % 2 == 0 ? "edit" : "unknown");
            mDaemon->setApplFuncs({"f" + std::to_string(i), "g" + std::to_string(i)});
            reloads.fetch_add(1);
            std::this_thread::yield();
        }
    });
    // A client thread asking the device while the values change.
    std::atomic<int> answered{0};
    std::thread client([&] {
        MsgGetSens request(0, NO_TRN_IDX, 0);
        while (isToChange) {
            if (dev.writeMsgWaitForResponse(request, DTA_SENS, false))
                answered.fetch_add(1);
        }
    });

    const std::array<int, 6> a{9000, 8000, 8500, 7000, 9100, 8300};
    const std::array<int, 6> b{9100, 7900, 8600, 7100, 9000, 8400};
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(sim.sendMotion(i % 2 == 0 ? a : b));
        if (i % 50 == 0) {
            // Reads the function list and the time-out on this thread too.
            dev.updateDisplay(false);
        }
    }
    const bool isMotionSeen =
        waitFor([&] { return mDaemon->mSeen.ofType(DTA_STD_DATA).size() >= 100; });
    EXPECT_TRUE(waitFor([&] { return reloads.load() >= 20 && answered.load() >= 5; }));
    isToChange = false;
    changer.join();
    client.join();
    EXPECT_TRUE(isMotionSeen);
    EXPECT_TRUE(dev.isReading());
}

}  // namespace
}  // namespace devtest
