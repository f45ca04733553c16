// The device list against simulated devices on the bus: creation and
// publication, removal with the slot left empty and reused lowest first, the
// removal of all devices and their return, a garbage-sending device; a device
// that drops off and comes back (on the bus or on kernel serial ports), other
// products' ports beside ours, more ports than device slots.
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon_core_exit.h"
#include "dev_prot.h"
#include "daemon_devices_fixture.h"
#include "logging.h"
#include "message_factory.h"
#include "process_end.h"
#include "usb_serial_tree.h"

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

    zvtest::checkDevicesStarted(daemon);

    EXPECT_EQ(daemon.mDevNum.load(), 1);
    EXPECT_EQ(daemon.mPublishedDevNum.load(), 1);
    ASSERT_NE(daemon.getDevice(0), nullptr);
    EXPECT_EQ(serNoAt(0), "ZV100001");
    EXPECT_EQ(daemon.mDevPList.size(), static_cast<size_t>(Daemon::MAX_DEV_SLOTS));
    EXPECT_TRUE(mProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1, mIsLcdDevThere: 0"));

    sim.unplug();
    zvtest::checkDevicesStarted(daemon);

    EXPECT_EQ(daemon.mDevNum.load(), 0);
    EXPECT_EQ(daemon.mDevPList[0], nullptr);
    EXPECT_EQ(daemon.getDevice(0), nullptr);
    EXPECT_TRUE(mProfile.waitForLog("mDevNum: 0, mPublishedDevNum: 0"));
}

TEST_F(DaemonDevicesTest, UnpluggingTheFirstKeepsTheSecondsIndexAndTheNextTakesTheFirst) {
    Daemon &daemon = makeServer();
    zvsim::DevSim &first = plug("ZV200001");
    plug("ZV200002");
    zvtest::checkDevicesStarted(daemon);
    ASSERT_EQ(daemon.mDevNum.load(), 2);
    const std::string atOne = serNoAt(1);

    first.unplug();
    zvtest::checkDevicesStarted(daemon);

    EXPECT_EQ(daemon.mDevPList[0], nullptr);
    EXPECT_EQ(serNoAt(1), atOne);
    EXPECT_EQ(daemon.mDevPList[1]->mIdx, 1);

    plug("ZV200003");
    zvtest::checkDevicesStarted(daemon);

    EXPECT_EQ(serNoAt(0), "ZV200003");
    EXPECT_EQ(daemon.mDevPList[0]->mIdx, 0);
    EXPECT_EQ(daemon.mDevNum.load(), 2);
    EXPECT_EQ(daemon.mPublishedDevNum.load(), 2);
}

TEST_F(DaemonDevicesTest, ARemoveAllRequestEmptiesTheListAndTheNextPassRecreates) {
    Daemon &daemon = makeServer();
    plug("ZV300001");
    zvtest::checkDevicesStarted(daemon);
    Device *before = daemon.mDevPList[0];
    ASSERT_NE(before, nullptr);

    daemon.mIsToRemoveAllDevs = true;
    daemon.checkDevices();

    EXPECT_EQ(daemon.mDevPList[0], nullptr);
    EXPECT_EQ(daemon.mDevNum.load(), 0);
    EXPECT_FALSE(daemon.mIsToRemoveAllDevs.load());

    zvtest::checkDevicesStarted(daemon);

    ASSERT_NE(daemon.getDevice(0), nullptr);
    EXPECT_EQ(serNoAt(0), "ZV300001");
}

TEST_F(DaemonDevicesTest, APendingRemovalOfAConnectedDeviceIsUndoneByTheNextPass) {
    Daemon &daemon = makeServer();
    plug("ZV400001");
    zvtest::checkDevicesStarted(daemon);
    ASSERT_EQ(daemon.mDevNum.load(), 1);

    // A device that sent garbage asks for its own removal.
    daemon.setPendingRemovalDevIdx(0);
    daemon.checkDevicesAndTransceivers(1);

    EXPECT_TRUE(mProfile.waitForLog("Removing Device mDevPList[0]"));
    zvtest::checkDevicesStarted(daemon);
    ASSERT_NE(daemon.getDevice(0), nullptr);
    EXPECT_EQ(daemon.mDevNum.load(), 1);
}

TEST_F(DaemonDevicesTest, ADisplaySerialNumberMarksAnLcdDevice) {
    for (const char *serNo : {"M5000001", "D5000001", "Z5000001"}) {
        SCOPED_TRACE(serNo);
        Daemon &daemon = makeServer();
        zvsim::DevSim &sim = plug(serNo);
        zvtest::checkDevicesStarted(daemon);
        EXPECT_EQ(daemon.mIsLcdDevThere.load(), serNo[0] != 'Z');
        sim.unplug();
        mDaemon.reset();
        mSims.clear();
    }
}

TEST_F(DaemonDevicesTest, ASuspendStopsTheThreadsAndKeepsTheDevices) {
    Daemon &daemon = makeServer();
    plug("ZV600001");
    zvtest::checkDevicesStarted(daemon);
    Device *device = daemon.mDevPList[0];
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(waitFor([&] { return device->isReading(); }));

    daemon.powerSuspendDevices();

    EXPECT_EQ(daemon.mDevPList[0], device);
    EXPECT_FALSE(device->isReading());
    EXPECT_TRUE(mProfile.waitForLog("Suspending devices ..."));
    EXPECT_TRUE(mProfile.waitForLog("Suspended."));
}

// A daemon serving one plugged device, initialised, and a client of it.
class ServedDeviceTest : public DaemonDevicesTest {
protected:
    void serve(const char *serNo) {
        Daemon &daemon = makeServer();
        mSim = &plug(serNo);
        zvtest::checkDevicesStarted(daemon);
        mDevice = daemon.getDevice(0).get();
        ASSERT_NE(mDevice, nullptr);
        ASSERT_TRUE(waitFor([&] { return mDevice->mIsInitialized.load(); }));
        mClient = std::make_unique<zvtest::WireClient>(mProfile.port());
        ASSERT_TRUE(mClient->sync());
    }

    zvsim::DevSim *mSim = nullptr;
    Device *mDevice = nullptr;
    std::unique_ptr<zvtest::WireClient> mClient;
};

TEST_F(ServedDeviceTest, AClientReceivesTheMotionOfAPluggedDevice) {
    ASSERT_NO_FATAL_FAILURE(serve("ZV700001"));
    zvsim::DevSim &sim = *mSim;
    zvtest::WireClient &client = *mClient;

    bool isMoved = false;
    for (int i = 0; i < 50 && !isMoved; ++i) {
        sim.sendMotion({12000, 8192, 8192, 8192, 8192, 8192});
        std::optional<zvtest::SeenMsg> msg = client.next(200);
        isMoved = msg && msg->mType == DTA_STD_DATA && msg->mDevIdx == 0 &&
                  msg->body() != std::vector<char>(msg->body().size(), 0);
    }
    EXPECT_TRUE(isMoved);
}

// A raw data request waits for the device's answer: one whose port is lost
// meanwhile is answered with an error, as one for a device that is not there.
TEST_F(ServedDeviceTest, ARawDataRequestForADeviceWhosePortIsLostIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(serve("ZV700002"));
    zvtest::WireClient &client = *mClient;

    mSim->unplug();
    ASSERT_TRUE(waitFor([&] { return mDevice->isPortLost(); }));
    std::unique_ptr<Message> request(createMessage(GET_RAW_DATA));
    request->mDevIdx = 0;
    ASSERT_TRUE(client.send(*request));
    // Requests of one client are handled in turn: the answer comes before
    // the reply to the next request.
    std::vector<zvtest::SeenMsg> before;
    ASSERT_TRUE(client.sync(&before));
    int answers = 0;
    for (const zvtest::SeenMsg &msg : before) {
        if (msg.mType != DTA_RAW_DATA)
            continue;
        ++answers;
        EXPECT_EQ(msg.mDevIdx, 0);
        EXPECT_EQ(msg.mErrCode, WRONG_DEVICE_IDX);
    }
    EXPECT_EQ(answers, 1);
}

}  // namespace
}  // namespace devices_test

namespace devices_test {
namespace {

// How a device leaves and comes back between two checking passes.
enum class Return {
    SameNode,     // the port hangs up and is back under the same node
    NewNode,      // back under another node, the old one gone
    PowerCycle,   // the device on the bus is switched off and on
    GoneForAPass  // away while a pass looks, back for the next
};

struct ReplugCase {
    const char *name;
    Return how;
    bool isKernelPort;  // a kernel serial port (else the device bus)
};

// Another product's converter: its port is listed before ours, and how often
// it was opened is seen on its node (a kernel port) or on the bus.
class ForeignAdapter {
public:
    // On the bus.
    explicit ForeignAdapter(const std::string &serNo) {
        zvsim::DevSimConfig cfg;
        cfg.serialNumber = serNo;
        cfg.description = "USB Serial Converter";
        cfg.lineSpeed = 0;
        mSim = std::make_unique<zvsim::DevSim>(cfg);
    }
    // At a kernel port's node.
    ForeignAdapter(const std::string &serNo, const std::string &nodePath) {
        zvsim::DevSimConfig cfg;
        cfg.serialNumber = serNo;
        cfg.lineSpeed = 0;
        cfg.ptyLink = nodePath;
        mSim = std::make_unique<zvsim::DevSim>(cfg);
        mWatchFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (mWatchFd >= 0)
            ::inotify_add_watch(mWatchFd, nodePath.c_str(), IN_OPEN);
    }
    ~ForeignAdapter() {
        if (mWatchFd >= 0)
            ::close(mWatchFd);
    }
    ForeignAdapter(const ForeignAdapter &) = delete;
    ForeignAdapter &operator=(const ForeignAdapter &) = delete;

    bool isWatched() const { return mSim->config().ptyLink.empty() || mWatchFd >= 0; }

    // Opens of its port so far.
    int openCount() {
        if (mSim->config().ptyLink.empty()) {
            int count = 0;
            for (const zvplat::FtdiHostEvent &ev : mSim->lineEvents())
                count += ev.kind == zvplat::FtdiHostEvent::Connected ? 1 : 0;
            return count;
        }
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = ::read(mWatchFd, buf, sizeof buf)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto *ev = reinterpret_cast<const inotify_event *>(buf + at);
                mOpens += (ev->mask & IN_OPEN) != 0 ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
        return mOpens;
    }

private:
    std::unique_ptr<zvsim::DevSim> mSim;
    int mWatchFd = -1;
    int mOpens = 0;
};

class DaemonReplugTest : public DaemonDevicesTest,
                         public ::testing::WithParamInterface<ReplugCase> {
protected:
    ~DaemonReplugTest() override {
        mDaemon.reset();
        mSims.clear();
        mForeign.reset();
        mTree.reset();
    }

    // Our device behind a foreign converter, on the bus or on kernel ports
    // (ttyUSB0 the foreign one, ttyUSB1 ours).
    zvsim::DevSim &plugBoth(const std::string &serNo) {
        if (!GetParam().isKernelPort) {
            mForeign = std::make_unique<ForeignAdapter>("FOREIGN1");
            return plug(serNo);
        }
        zvplat::setFtdiBusDir("");
        mTree = std::make_unique<zvtest::UsbSerialTree>("zv_daemon_replug");
        zvtest::UsbSerialPort foreign{"FOREIGN1"};
        foreign.product = "FT232R USB UART";
        mForeign = std::make_unique<ForeignAdapter>("FOREIGN1", mTree->addPort(0, foreign));
        return plugAtPort(serNo, 1);
    }

    zvsim::DevSim &plugAtPort(const std::string &serNo, int port) {
        zvsim::DevSimConfig cfg;
        cfg.serialNumber = serNo;
        cfg.lineSpeed = 0;
        cfg.ptyLink = mTree->addPort(port, {serNo});
        mSims.push_back(std::make_unique<zvsim::DevSim>(cfg));
        return *mSims.back();
    }

    std::unique_ptr<zvtest::UsbSerialTree> mTree;
    std::unique_ptr<ForeignAdapter> mForeign;
};

// A device that drops off and comes back (whether its node stays, changes or
// its power goes) is removed and made anew, and its motion reaches clients
// again; the other product's port is never opened meanwhile.
TEST_P(DaemonReplugTest, AReturningDeviceIsServedAgainAndAForeignPortIsNeverOpened) {
    Daemon &daemon = makeServer();
    zvsim::DevSim &first = plugBoth("ZV800001");
    ASSERT_TRUE(mForeign->isWatched());
    zvtest::checkDevicesStarted(daemon);
    Device *before = daemon.mDevPList[0];
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(serNoAt(0), "ZV800001");
    ASSERT_TRUE(isMotionServed(mProfile.port(), first, 0));

    zvsim::DevSim *back = &first;
    switch (GetParam().how) {
        case Return::SameNode:
        case Return::PowerCycle: first.replug(); break;
        case Return::NewNode:
            first.unplug();
            mTree->removePort(1);
            back = &plugAtPort("ZV800001", 2);
            break;
        case Return::GoneForAPass:
            first.unplug();
            if (mTree)
                mTree->removePort(1);
            zvtest::checkDevicesStarted(daemon);
            EXPECT_EQ(daemon.mDevPList[0], nullptr);
            EXPECT_EQ(daemon.mDevNum.load(), 0);
            if (mTree)
                mTree->addPort(1, {"ZV800001"});
            first.plug();
            break;
    }
    if (GetParam().how != Return::GoneForAPass) {
        // The device's reading thread has met the loss before the pass looks.
        ASSERT_TRUE(waitFor([&] { return before->isPortLost(); }));
    }
    zvtest::checkDevicesStarted(daemon);

    ASSERT_NE(daemon.mDevPList[0], nullptr);
    EXPECT_FALSE(daemon.mDevPList[0]->isPortLost());
    EXPECT_EQ(serNoAt(0), "ZV800001");
    EXPECT_EQ(daemon.mDevNum.load(), 1);
    EXPECT_EQ(daemon.mPublishedDevNum.load(), 1);
    EXPECT_TRUE(isMotionServed(mProfile.port(), *back, 0));
    EXPECT_EQ(mForeign->openCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Returns, DaemonReplugTest,
    ::testing::Values(ReplugCase{"SameNodeWithinAPass", Return::SameNode, true},
                      ReplugCase{"NewNodeWithinAPass", Return::NewNode, true},
                      ReplugCase{"PowerCycleOnTheBus", Return::PowerCycle, false},
                      ReplugCase{"GoneForAPassOnTheBus", Return::GoneForAPass, false},
                      ReplugCase{"GoneForAPassOnAKernelPort", Return::GoneForAPass, true}),
    [](const ::testing::TestParamInfo<ReplugCase> &info) { return info.param.name; });

// A device that never answers gets no request after its version request (the
// daemon's first-start deviceTimeOut of 1000 ms in force): the device listed
// after it is made in the same pass and served, and the silent one was asked
// once in that pass; later passes ask it again only after a pause.
TEST_F(DaemonDevicesTest, ASilentDeviceGetsOneRequestAndHoldsTheNextDeviceUpNoLonger) {
    Daemon &daemon = makeServer();
    ASSERT_EQ(daemon.getDevValues()->mDeviceTimeOut, 1000);
    zvsim::DevSim &silent = plug("ZVA00001");
    silent.silence(zvsim::DevSim::kAll);
    zvsim::DevSim &good = plug("ZVA00002");

    zvtest::checkDevicesStarted(daemon);

    EXPECT_EQ(serNoAt(0), "ZVA00001");
    EXPECT_EQ(serNoAt(1), "ZVA00002");
    std::vector<zvsim::ReceivedFrame> asked = silent.received();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].hex(), "b7 7f 8d");  // GET_VERSION
    // The good device was initialised after it: it answered its version.
    EXPECT_FALSE(good.received().empty());
    EXPECT_EQ(good.received().front().hex(), "b7 7f 8d");
    EXPECT_TRUE(isMotionServed(mProfile.port(), good, 1));
    // The next pass, before the silent one's pause is over, asks nothing.
    zvtest::checkDevicesStarted(daemon);
    EXPECT_EQ(silent.received().size(), 1u);
}

// One port of ours held by another program, listed before or after a good
// device: the good device is made and published in the same pass and its
// motion reaches a client; once the port is let go, a later pass serves it.
TEST_F(DaemonDevicesTest, APortHeldByAnotherProgramHoldsNoOtherDeviceUp) {
    for (bool isHeldFirst : {true, false}) {
        SCOPED_TRACE(isHeldFirst ? "held port listed first" : "held port listed last");
        Daemon &daemon = makeServer();
        auto plugAt = [&](const std::string &serNo, DWORD locId) -> zvsim::DevSim & {
            zvsim::DevSimConfig cfg;
            cfg.serialNumber = serNo;
            cfg.lineSpeed = 0;
            cfg.node.locId = locId;
            mSims.push_back(std::make_unique<zvsim::DevSim>(cfg));
            return *mSims.back();
        };
        zvsim::DevSim &held = plugAt("ZVB00001", isHeldFirst ? 0x11 : 0x33);
        zvsim::DevSim &good = plugAt("ZVB00002", 0x22);
        FT_HANDLE other = nullptr;
        ASSERT_EQ(FT_OpenEx(const_cast<char *>("ZVB00001"), FT_OPEN_BY_SERIAL_NUMBER, &other),
                  FT_OK);

        zvtest::checkDevicesStarted(daemon);
        zvtest::checkDevicesStarted(daemon);

        EXPECT_EQ(daemon.mDevNum.load(), 1);
        EXPECT_EQ(daemon.mPublishedDevNum.load(), 1);
        EXPECT_EQ(serNoAt(0), "ZVB00002");
        // One client sees it all (a client that left is only noticed by
        // the client check, which these passes leave out).
        zvtest::WireClient client(mProfile.port());
        ASSERT_TRUE(client.sync());
        auto isServed = [&](zvsim::DevSim &sim, int devIdx) {
            for (int i = 0; i < 100; ++i) {
                sim.sendMotion({12000 + i, 8192, 8192, 8192, 8192, 8192});
                std::optional<zvtest::SeenMsg> msg = client.next(200);
                if (msg && msg->mType == DTA_STD_DATA && msg->mDevIdx == devIdx &&
                    msg->body() != std::vector<char>(msg->body().size(), 0))
                    return true;
            }
            return false;
        };
        EXPECT_TRUE(isServed(good, 0));

        FT_Close(other);
        zvtest::checkDevicesStarted(daemon);
        EXPECT_EQ(daemon.mDevNum.load(), 2);
        EXPECT_EQ(daemon.mPublishedDevNum.load(), 2);
        EXPECT_EQ(serNoAt(1), "ZVB00001");
        EXPECT_TRUE(isServed(held, 1));
        EXPECT_TRUE(isServed(good, 0));
        mDaemon.reset();
        mSims.clear();
    }
}

// A device whose version answer never came in the pass that made it is
// asked again by later passes, without a wait, and served once it answers.
TEST_F(DaemonDevicesTest, ADeviceThatAnswersOnlyLaterIsInitialisedByALaterPass) {
    devsupport::SteppedDeviceClock clock;
    Daemon &daemon = makeServer();
    zvsim::DevSim &late = plug("ZVC00001");
    late.silence(0xB7, 1);
    zvtest::checkDevicesStarted(daemon);
    DeviceHold device = daemon.getDevice(0);
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->isInitPending());
    clock.advance(INIT_RETRY_FIRST_MS);
    zvtest::checkDevicesStarted(daemon);  // asks again
    ASSERT_TRUE(late.waitForFrames(2, zvtest::ARRIVAL_LIMIT_MS));
    ASSERT_TRUE(waitFor([&] {
        zvtest::checkDevicesStarted(daemon);
        return !device->isInitPending();
    }));
    MsgSetLeds leds(0, 3, 0, 1, 2, 3);
    EXPECT_TRUE(device->writeMsgWaitForResponse(leds, DTA_LEDS, false));
    EXPECT_EQ(late.state().leds, (std::array<int, 3>{1, 2, 3}));
}

// More ports than the daemon has device slots, one of them ours: ours is
// served, and the log tells once that the ports beyond were left out.
TEST_F(DaemonDevicesTest, SeventeenPortsOneOursOursIsServed) {
    Daemon &daemon = makeServer();
    std::vector<std::unique_ptr<ForeignAdapter>> foreign;
    for (int i = 0; i < Daemon::MAX_DEV_SLOTS; ++i)
        foreign.push_back(std::make_unique<ForeignAdapter>("FOREIGN" + std::to_string(10 + i)));
    zvsim::DevSim &ours = plug("ZV900001");

    zvtest::checkDevicesStarted(daemon);
    zvtest::checkDevicesStarted(daemon);

    ASSERT_NE(daemon.getDevice(0), nullptr);
    EXPECT_EQ(serNoAt(0), "ZV900001");
    EXPECT_EQ(daemon.mDevNum.load(), 1);
    EXPECT_EQ(daemon.mPublishedDevNum.load(), 1);
    EXPECT_TRUE(isMotionServed(mProfile.port(), ours, 0));
    for (auto &adapter : foreign)
        EXPECT_EQ(adapter->openCount(), 0);
    EXPECT_EQ(mProfile.countInLog("the ports beyond are left out."), 1);
    EXPECT_EQ(mProfile.countInLog("Too much USB devices connected!"), 0);
}

}  // namespace
}  // namespace devices_test
