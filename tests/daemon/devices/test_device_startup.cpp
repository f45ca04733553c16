// The start-up of each device is its own: a good device beside devices that
// never answer, or answer their version request and fall silent, or while
// another initialises, is made public and its motion reaches a client while
// the others still wait for their answers; on the device bus and on kernel
// serial ports. And every request that a device whose initialisation waits
// for its version answer cannot take is answered at once, with its reply
// type and WRONG_DEVICE_IDX.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon_devices_fixture.h"
#include "message_factory.h"
#include "usb_serial_tree.h"

namespace devices_test {
namespace {

// How the devices beside the good one behave.
enum class Others {
    None,
    NeverAnswer,         // not even the version request
    SilentAfterVersion,  // answer the version request, then nothing
};

struct StartUpCase {
    const char *name;
    Others others;
    int otherNum;
    bool isPluggedDuringInit;  // the good one plugged while the first other initialises
    bool isKernelPort;         // kernel serial ports (pseudo-terminals), else the bus
};

constexpr const char *GOOD_SER_NO = "ZVZ00001";
// Longer than any test: the waits of the others never end by themselves
// while the good device starts up; the daemon's end ends them.
constexpr int OTHERS_TIMEOUT_MS = 600000;

class DeviceStartUpTest : public DaemonDevicesTest,
                          public ::testing::WithParamInterface<StartUpCase> {
protected:
    ~DeviceStartUpTest() override {
        mDaemon.reset();
        mSims.clear();
        mTree.reset();
    }

    // The n-th port: on the bus, or a kernel port in its order.
    zvsim::DevSim &plugAt(int n, const std::string &serNo) {
        if (!GetParam().isKernelPort)
            return plug(serNo);
        zvsim::DevSimConfig cfg;
        cfg.serialNumber = serNo;
        cfg.lineSpeed = 0;
        cfg.ptyLink = mTree->addPort(n, {serNo});
        mSims.push_back(std::make_unique<zvsim::DevSim>(cfg));
        return *mSims.back();
    }

    zvsim::DevSim &plugOther(int n) {
        zvsim::DevSim &sim = plugAt(n, "ZVS000" + std::to_string(10 + n));
        if (GetParam().others == Others::NeverAnswer) {
            sim.silence(zvsim::DevSim::kAll);
        } else {
            zvsim::DevSim *self = &sim;
            sim.setFrameObserver([self](const zvsim::ReceivedFrame &frame) {
                if (frame.id() == 0xB7)
                    self->silence(zvsim::DevSim::kAll);
            });
        }
        return sim;
    }

    // The slot of the published device with that serial number; -1 when none.
    int publicSlotOf(Daemon &daemon, const std::string &serNo) {
        for (int i = 0; i < Daemon::MAX_DEV_SLOTS; ++i) {
            DeviceHold device = daemon.getDevice(i);
            if (device && device->mInfoNode.mSerialNumber == serNo)
                return i;
        }
        return -1;
    }

    std::unique_ptr<zvtest::UsbSerialTree> mTree;
};

// Judged by order, not by a clock: the good device is public and its motion
// reaches a client while every other device still waits for its answers.
TEST_P(DeviceStartUpTest, TheGoodDeviceIsServedBeforeTheOthersWaitsEnd) {
    const StartUpCase &c = GetParam();
    Daemon &daemon = makeServer();
    daemon.mSettings.mDeviceTimeOut = OTHERS_TIMEOUT_MS;
    daemon.publishSettings();
    if (c.isKernelPort) {
        zvplat::setFtdiBusDir("");
        mTree = std::make_unique<zvtest::UsbSerialTree>("zv_daemon_startup");
    }
    std::vector<zvsim::DevSim *> others;
    for (int i = 0; i < c.otherNum; ++i)
        others.push_back(&plugOther(i));
    zvsim::DevSim *good = nullptr;
    if (!c.isPluggedDuringInit)
        good = &plugAt(c.otherNum, GOOD_SER_NO);
    ASSERT_EQ(daemon.createCheckingThread(), 0);
    if (c.isPluggedDuringInit) {
        // The first other has been asked for its version: its start-up waits.
        ASSERT_FALSE(others.empty());
        ASSERT_TRUE(others[0]->waitForFrame(0xB7, 30000));
        good = &plugAt(c.otherNum, GOOD_SER_NO);
    }

    int goodIdx = -1;
    ASSERT_TRUE(waitFor([&] { return (goodIdx = publicSlotOf(daemon, GOOD_SER_NO)) >= 0; },
                        std::chrono::seconds(60)));
    EXPECT_TRUE(isMotionServed(mProfile.port(), *good, goodIdx));

    // Meanwhile every other device has been found and still starts up,
    // unpublished. Each start-up runs on a worker of its own: where it has
    // got to when the good one is served is up to the machine, so each is
    // awaited in the wait that has no end in this test, and stays there.
    const std::string othersWait =
        c.others == Others::NeverAnswer ? "AskingVersion" : "Initialising";
    int startingUp = 0;
    for (int i = 0; i < Daemon::MAX_DEV_SLOTS; ++i) {
        DeviceHold device = daemon.holdDeviceInSlot(i);
        if (!device || i == goodIdx)
            continue;
        SCOPED_TRACE(device->mInfoNode.mSerialNumber);
        EXPECT_TRUE(device->isStartingUp());
        EXPECT_FALSE(device->mIsPublic.load());
        EXPECT_TRUE(waitFor([&] { return devLifeName(device->life()) == othersWait; },
                            std::chrono::seconds(60)))
            << "in " << devLifeName(device->life());
        EXPECT_TRUE(device->isStartingUp());
        EXPECT_FALSE(device->mIsPublic.load());
        ++startingUp;
    }
    EXPECT_EQ(startingUp, c.otherNum);
    EXPECT_EQ(daemon.mPublishedDevNum.load(), 1);
    EXPECT_TRUE(daemon.stopCheckingThread());
}

INSTANTIATE_TEST_SUITE_P(
    Desks, DeviceStartUpTest,
    ::testing::Values(
        StartUpCase{"AloneOnTheBus", Others::None, 0, false, false},
        StartUpCase{"BesideOneSilentOnTheBus", Others::NeverAnswer, 1, false, false},
        StartUpCase{"BesideFourSilentOnTheBus", Others::NeverAnswer, 4, false, false},
        StartUpCase{"BesideFifteenSilentOnTheBus", Others::NeverAnswer, 15, false, false},
        StartUpCase{"BesideOneSilentAfterItsVersionOnTheBus", Others::SilentAfterVersion, 1,
                    false, false},
        StartUpCase{"PluggedDuringAnothersInitOnTheBus", Others::SilentAfterVersion, 1, true,
                    false},
        StartUpCase{"AloneOnAKernelPort", Others::None, 0, false, true},
        StartUpCase{"BesideFourSilentOnKernelPorts", Others::NeverAnswer, 4, false, true},
        StartUpCase{"BesideFifteenSilentOnKernelPorts", Others::NeverAnswer, 15, false, true},
        StartUpCase{"BesideOneSilentAfterItsVersionOnKernelPorts", Others::SilentAfterVersion, 1,
                    false, true},
        StartUpCase{"PluggedDuringAnothersInitOnKernelPorts", Others::NeverAnswer, 1, true, true}),
    [](const ::testing::TestParamInfo<StartUpCase> &info) { return info.param.name; });

// A device pulled out while it waits for its version answer is removed and
// destroyed by the next passes, before its wait would have ended: the
// removal ends the waits of its start-up.
TEST_F(DaemonDevicesTest, ADevicePulledOutDuringItsStartUpGoesWithoutWaitingForItsAnswer) {
    Daemon &daemon = makeServer();
    daemon.mSettings.mDeviceTimeOut = OTHERS_TIMEOUT_MS;
    daemon.publishSettings();
    zvsim::DevSim &silent = plug("ZVU00001");
    silent.silence(zvsim::DevSim::kAll);
    daemon.checkDevices();
    ASSERT_NE(daemon.mDevPList[0], nullptr);
    ASSERT_TRUE(silent.waitForFrame(0xB7, 30000));
    EXPECT_EQ(daemon.mDevPList[0]->life(), DevLife::AskingVersion);

    silent.unplug();
    daemon.checkDevices();
    EXPECT_EQ(daemon.mDevPList[0], nullptr);
    EXPECT_EQ(daemon.mPublishedDevNum.load(), 0);
    ASSERT_TRUE(waitFor([&] {
        daemon.checkDevices();
        return mProfile.countInLog("Destroying device 0: ") == 1;
    }));
}

// A request a client sends to a device and the reply type it gets; the
// types the daemon forwards to the device itself.
struct DeviceRequest {
    int type;
    int replyType;
};

// clang-format off
const DeviceRequest DEVICE_REQUESTS[] = {
    {SET_STD_MODE, DTA_STD_MODE},       {GET_STD_MODE, DTA_STD_MODE},
    {SET_CMPR_MODE, DTA_CMPR_MODE},     {GET_CMPR_MODE, DTA_CMPR_MODE},
    {SET_SENS, DTA_SENS},               {SET_NULL_RAD, DTA_NULL_RAD},
    {SET_SEND_DELAY, DTA_SEND_DELAY},   {GET_SEND_DELAY, DTA_SEND_DELAY},
    {SET_STD_ZERO, DTA_STD_ZERO},       {GET_STD_DATA, DTA_STD_DATA},
    {GET_RAW_DATA, DTA_RAW_DATA},       {SET_LED, DTA_LED},
    {GET_LED, DTA_LED},                 {SET_LEDS, DTA_LEDS},
    {GET_LEDS, DTA_LEDS},               {SET_LEDS_EX, DTA_LEDS_EX},
    {GET_LEDS_EX, DTA_LEDS_EX},         {SET_LCD, DTA_LCD},
    {GET_LCD, DTA_LCD},                 {SET_LCD_COLOR, DTA_LCD_COLOR},
    {SET_LCD_BLOCKED, DTA_LCD_BLOCKED}, {SET_DSPL_STRING, DTA_DSPL_STRING},
    {SET_LANG, SET_LANG},               {DTA_LANG, DTA_LANG},
    {SET_WHEEL_MODE, SET_WHEEL_MODE},   {DTA_WHEEL_MODE, DTA_WHEEL_MODE},
    {SET_TIME_MODE, SET_TIME_MODE},     {DTA_TIME_MODE, DTA_TIME_MODE},
};
// clang-format on

// A device whose initialisation waits for its version answer is public, and
// each request to it is answered before the client's next request is taken
// (the reply arrives before the reply of a request sent after it), with the
// request's reply type and WRONG_DEVICE_IDX; nothing reaches the device.
TEST_F(DaemonDevicesTest, EachRequestToADeviceWaitingForItsVersionIsAnsweredAtOnce) {
    devsupport::SteppedDeviceClock clock;  // no version request again meanwhile
    Daemon &daemon = makeServer();
    zvsim::DevSim &silent = plug("ZVP00001");
    silent.silence(zvsim::DevSim::kAll);
    zvtest::checkDevicesStarted(daemon);
    DeviceHold device = daemon.getDevice(0);
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->isInitPending());
    EXPECT_EQ(devLifeName(device->life()), std::string("Retrying"));
    silent.clearReceived();

    zvtest::WireClient client(mProfile.port());
    ASSERT_TRUE(client.sync());
    for (const DeviceRequest &r : DEVICE_REQUESTS) {
        SCOPED_TRACE(msgTypeToStr(r.type));
        std::unique_ptr<Message> request(createMessage(r.type));
        ASSERT_NE(request, nullptr);
        request->mDevIdx = 0;
        ASSERT_TRUE(client.send(*request));
        std::vector<zvtest::SeenMsg> before;
        ASSERT_TRUE(client.sync(&before));
        // (Events of the settings a request names may come beside it.)
        int replies = 0;
        for (const zvtest::SeenMsg &msg : before) {
            if (msg.mType == r.replyType && msg.mErrCode == WRONG_DEVICE_IDX) {
                ++replies;
                EXPECT_EQ(msg.mDevIdx, 0);
            }
        }
        EXPECT_EQ(replies, 1);
    }
    EXPECT_EQ(silent.receivedCount(), 0u);

    // Once it answers, the same requests reach it.
    silent.answer(zvsim::DevSim::kAll);
    clock.advance(INIT_RETRY_MAX_MS);
    ASSERT_TRUE(waitFor([&] {
        zvtest::checkDevicesStarted(daemon);
        return device->life() == DevLife::Served;
    }));
    silent.clearReceived();
    std::unique_ptr<Message> leds(createMessage(GET_LEDS));
    leds->mDevIdx = 0;
    ASSERT_TRUE(client.send(*leds));
    std::optional<zvtest::SeenMsg> reply;
    do {
        reply = client.next();
    } while (reply && reply->mType != DTA_LEDS);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->mErrCode, OK);
}

}  // namespace
}  // namespace devices_test
