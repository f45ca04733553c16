// The device list against simulated devices on the bus: creation and
// publication, removal with the slot left empty and reused lowest first, the
// removal of all devices and their return, a garbage-sending device.
#include <cstdlib>
#include <string>
#include <vector>

#include "daemon_core_exit.h"
#include "daemon_devices_fixture.h"
#include "logging.h"
#include "process_end.h"

namespace devices_test {
namespace {

// ThreadSanitizer allows no new thread after a fork of a threaded process:
// there the death test's child is a fresh run of the test program, whose
// profile and log this process cannot see, and only the exit code is checked.
#if defined(__SANITIZE_THREAD__)
constexpr bool IS_CHILD_LOG_SEEN = false;
constexpr const char *DEATH_TEST_STYLE = "threadsafe";
#else
constexpr bool IS_CHILD_LOG_SEEN = true;
constexpr const char *DEATH_TEST_STYLE = "fast";
#endif

// The device enumeration ends the daemon (exit code -1) when something it
// cannot handle escapes it. Raised on the checking thread (here from the
// pass's pause), the end reaches the main thread, whose loop ends, and the
// process ends with the enumeration's code through the daemon's orderly end,
// as for an end reported on the main thread. Run in a child process, which
// that end ends.
TEST_F(DaemonDevicesTest, EnumerationEndingTheDaemonOnTheCheckingThreadEndsItWithItsCode) {
    GTEST_FLAG_SET(death_test_style, DEATH_TEST_STYLE);
    EXPECT_EXIT(
        {
            Daemon &daemon = makeQuietDaemon();
            daemon.mCheckPause = [](int) {
                ZV_LOG(ERR, "DevFtdiUsbCom", "createDevices")
                    << "Unexpected exception! Terminating daemon ..." << LOG_END;
                throw ProcessEnd(-1);
            };
            if (daemon.createCheckingThread() != 0)
                std::_Exit(3);
            const int code = runToExitCode([&] {
                daemon.runMainLoop();
                return 0;
            });
            mDaemon.reset();
            std::exit(code);
        },
        ::testing::ExitedWithCode(255), "");
    if (!IS_CHILD_LOG_SEEN)
        return;
    EXPECT_EQ(mProfile.countInLog("Unexpected exception! Terminating daemon ..."), 1);
    EXPECT_EQ(mProfile.countInLog("About to stop daemon ..."), 1);
    // The quiet daemon's first thread, then the one that met the end.
    EXPECT_EQ(mProfile.countInLog("Device and transceiver checking thread ended."), 2);
    EXPECT_EQ(mProfile.countInLog("Checking thread stopped."), 2);
    EXPECT_EQ(mProfile.countInLog("Checking thread could not be stopped!"), 0);
    EXPECT_EQ(mProfile.countInLog("ended by an exception!"), 0);
    EXPECT_EQ(mProfile.countInLog("Daemon's TrncvCom destructed."), 1);
}

TEST_F(DaemonDevicesTest, APluggedDeviceIsCreatedPublishedAndRemovedWhenUnplugged) {
    Daemon &daemon = makeServer();
    zvsim::DevSim &sim = plug("ZV100001");

    daemon.checkDevices();

    EXPECT_EQ(daemon.mDevNum.load(), 1);
    EXPECT_EQ(daemon.mPublishedDevNum.load(), 1);
    ASSERT_NE(daemon.getDevice(0), nullptr);
    EXPECT_EQ(serNoAt(0), "ZV100001");
    EXPECT_EQ(daemon.mDevPList.size(), static_cast<size_t>(Daemon::MAX_DEV_SLOTS));
    EXPECT_TRUE(mProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1, mIsLcdDevThere: 0"));

    sim.unplug();
    daemon.checkDevices();

    EXPECT_EQ(daemon.mDevNum.load(), 0);
    EXPECT_EQ(daemon.mDevPList[0], nullptr);
    EXPECT_EQ(daemon.getDevice(0), nullptr);
    EXPECT_TRUE(mProfile.waitForLog("mDevNum: 0, mPublishedDevNum: 0"));
}

TEST_F(DaemonDevicesTest, UnpluggingTheFirstKeepsTheSecondsIndexAndTheNextTakesTheFirst) {
    Daemon &daemon = makeServer();
    zvsim::DevSim &first = plug("ZV200001");
    plug("ZV200002");
    daemon.checkDevices();
    ASSERT_EQ(daemon.mDevNum.load(), 2);
    const std::string atOne = serNoAt(1);

    first.unplug();
    daemon.checkDevices();

    EXPECT_EQ(daemon.mDevPList[0], nullptr);
    EXPECT_EQ(serNoAt(1), atOne);
    EXPECT_EQ(daemon.mDevPList[1]->mIdx, 1);

    plug("ZV200003");
    daemon.checkDevices();

    EXPECT_EQ(serNoAt(0), "ZV200003");
    EXPECT_EQ(daemon.mDevPList[0]->mIdx, 0);
    EXPECT_EQ(daemon.mDevNum.load(), 2);
    EXPECT_EQ(daemon.mPublishedDevNum.load(), 2);
}

TEST_F(DaemonDevicesTest, ARemoveAllRequestEmptiesTheListAndTheNextPassRecreates) {
    Daemon &daemon = makeServer();
    plug("ZV300001");
    daemon.checkDevices();
    Device *before = daemon.mDevPList[0];
    ASSERT_NE(before, nullptr);

    daemon.mIsToRemoveAllDevs = true;
    daemon.checkDevices();

    EXPECT_EQ(daemon.mDevPList[0], nullptr);
    EXPECT_EQ(daemon.mDevNum.load(), 0);
    EXPECT_FALSE(daemon.mIsToRemoveAllDevs.load());

    daemon.checkDevices();

    ASSERT_NE(daemon.getDevice(0), nullptr);
    EXPECT_EQ(serNoAt(0), "ZV300001");
}

TEST_F(DaemonDevicesTest, APendingRemovalOfAConnectedDeviceIsUndoneByTheNextPass) {
    Daemon &daemon = makeServer();
    plug("ZV400001");
    daemon.checkDevices();
    ASSERT_EQ(daemon.mDevNum.load(), 1);

    // A device that sent garbage asks for its own removal.
    daemon.setPendingRemovalDevIdx(0);
    daemon.checkDevicesAndTransceivers(1);

    EXPECT_TRUE(mProfile.waitForLog("Removing Device mDevPList[0]"));
    daemon.checkDevices();
    ASSERT_NE(daemon.getDevice(0), nullptr);
    EXPECT_EQ(daemon.mDevNum.load(), 1);
}

TEST_F(DaemonDevicesTest, ADisplaySerialNumberMarksAnLcdDevice) {
    for (const char *serNo : {"M5000001", "D5000001", "Z5000001"}) {
        SCOPED_TRACE(serNo);
        Daemon &daemon = makeServer();
        zvsim::DevSim &sim = plug(serNo);
        daemon.checkDevices();
        EXPECT_EQ(daemon.mIsLcdDevThere.load(), serNo[0] != 'Z');
        sim.unplug();
        mDaemon.reset();
        mSims.clear();
    }
}

TEST_F(DaemonDevicesTest, ASuspendStopsTheThreadsAndKeepsTheDevices) {
    Daemon &daemon = makeServer();
    plug("ZV600001");
    daemon.checkDevices();
    Device *device = daemon.mDevPList[0];
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(waitFor([&] { return device->isReading(); }));

    daemon.powerSuspendDevices();

    EXPECT_EQ(daemon.mDevPList[0], device);
    EXPECT_FALSE(device->isReading());
    EXPECT_TRUE(mProfile.waitForLog("Suspending devices ..."));
    EXPECT_TRUE(mProfile.waitForLog("Suspended."));
}

TEST_F(DaemonDevicesTest, AClientReceivesTheMotionOfAPluggedDevice) {
    Daemon &daemon = makeServer();
    zvsim::DevSim &sim = plug("ZV700001");
    daemon.checkDevices();
    Device *device = daemon.getDevice(0).get();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(waitFor([&] { return device->mIsInitialized.load(); }));
    zvtest::WireClient client(mProfile.port());
    ASSERT_TRUE(client.sync());

    bool isMoved = false;
    for (int i = 0; i < 50 && !isMoved; ++i) {
        sim.sendMotion({12000, 8192, 8192, 8192, 8192, 8192});
        std::optional<zvtest::SeenMsg> msg = client.next(200);
        isMoved = msg && msg->mType == DTA_STD_DATA && msg->mDevIdx == 0 &&
                  msg->body() != std::vector<char>(msg->body().size(), 0);
    }
    EXPECT_TRUE(isMoved);
}

}  // namespace
}  // namespace devices_test
