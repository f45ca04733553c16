// A device that goes, however far its life has come: nothing of it outlives
// it (its threads joined, its port closed, whatever state its start-up was
// in, for sixteen devices at once), every request forwarded to it gets its
// answer when it goes before it answers, and a suspend during an update
// waits for no answer that the update holds back. A request that the
// device's protocol cannot send is answered at once.
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "daemon_devices.h"
#include "daemon_devices_fixture.h"
#include "daemon_dispatch_table.h"
#include "dev_prot.h"
#include "message_factory.h"
#include "process_counts.h"

namespace devices_test {
namespace {

// Longer than any test: a wait of a device's start-up never ends by itself.
constexpr int UNENDING_MS = 600000;
constexpr int DEVICE_NUM = 16;
constexpr int ROUNDS = 3;

// Each removed device is judged once: a judgement that changes between two
// looks (a flag another thread clears meanwhile) leaves every device either
// taken for destruction or kept, never dropped from both.
TEST(RemovedDevicesTest, EachIsJudgedOnceAndEndsTakenOrKept) {
    std::vector<Device *> devices;
    for (uintptr_t i = 1; i <= 6; ++i)
        devices.push_back(reinterpret_cast<Device *>(i * 16));
    std::vector<Device *> removed = devices;
    std::vector<int> looks(devices.size(), 0);
    // Unused on the first look at an odd one, used on any later look.
    auto isUnused = [&](Device *device) {
        const size_t i = reinterpret_cast<uintptr_t>(device) / 16 - 1;
        return ++looks[i] == 1 && i % 2 == 0;
    };
    const std::vector<Device *> taken = takeRemovedDevices(removed, isUnused);
    EXPECT_EQ(looks, std::vector<int>(devices.size(), 1));
    EXPECT_EQ(taken, (std::vector<Device *>{devices[0], devices[2], devices[4]}));
    EXPECT_EQ(removed, (std::vector<Device *>{devices[1], devices[3], devices[5]}));
}

// The state the devices have reached when they go, and how they get there.
struct LeavingCase {
    const char *name;
    DevLife state;
};

class DeviceLeavingTest : public DaemonDevicesTest,
                          public ::testing::WithParamInterface<LeavingCase> {
protected:
    ~DeviceLeavingTest() override { devsupport::useQuickDeviceTiming(); }

    // The sims of one round, made to reach the case's state.
    void plugRound(int round) {
        const DevLife state = GetParam().state;
        for (int i = 0; i < DEVICE_NUM; ++i) {
            zvsim::DevSim &sim = plug("ZVR" + std::to_string(round) + "_" + std::to_string(i));
            if (state == DevLife::AskingVersion || state == DevLife::Retrying) {
                sim.silence(zvsim::DevSim::kAll);
            } else if (state == DevLife::Initialising) {
                zvsim::DevSim *self = &sim;
                sim.setFrameObserver([self](const zvsim::ReceivedFrame &frame) {
                    if (frame.id() == 0xB7)
                        self->silence(zvsim::DevSim::kAll);
                });
            }
        }
    }

    bool isEveryDeviceIn(Daemon &daemon, DevLife state) {
        int n = 0;
        for (int i = 0; i < Daemon::MAX_DEV_SLOTS; ++i) {
            DeviceHold device = daemon.holdDeviceInSlot(i);
            if (!device)
                continue;
            if (device->life() != state)
                return false;
            ++n;
        }
        return n == DEVICE_NUM;
    }

    static bool isEveryDeviceDestroyed(Daemon &daemon) {
        daemon.checkDevices();
        daemon.destroyRemovedDevices();
        return daemon.countDevices() == 0 && daemon.mRemovedDevs.empty();
    }
};

// Sixteen devices plugged and pulled out together at one state of their
// life, round after round: the daemon's threads and descriptors come back
// to what they were before the first.
TEST_P(DeviceLeavingTest, SixteenDevicesPulledOutLeaveNoThreadAndNoDescriptor) {
    const LeavingCase &c = GetParam();
    Daemon &daemon = makeServer();
    daemon.mSettings.mDeviceTimeOut = c.state == DevLife::Retrying ? 10 : UNENDING_MS;
    daemon.publishSettings();
    if (c.state == DevLife::Opened)
        Device::sTiming.mInitDelayMs = UNENDING_MS;
    // A pass without devices first: what the enumeration keeps is counted.
    daemon.checkDevices();
    const int threads = zvtest::settledThreadCount();
    const int fds = zvtest::openFdCount();
    ASSERT_GT(threads, 0);
    ASSERT_GT(fds, 0);

    const DevLife reached = c.state == DevLife::Lost ? DevLife::Served : c.state;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        plugRound(round);
        daemon.checkDevices();
        ASSERT_EQ(daemon.countDevices(), DEVICE_NUM);
        ASSERT_TRUE(
            waitFor([&] { return isEveryDeviceIn(daemon, reached); }, std::chrono::seconds(60)));
        for (const auto &sim : mSims)
            sim->unplug();
        if (c.state == DevLife::Lost) {
            ASSERT_TRUE(waitFor([&] { return isEveryDeviceIn(daemon, DevLife::Lost); },
                                std::chrono::seconds(60)));
        }
        ASSERT_TRUE(
            waitFor([&] { return isEveryDeviceDestroyed(daemon); }, std::chrono::seconds(60)));
        mSims.clear();
        EXPECT_TRUE(waitFor([&] { return zvtest::threadCount() == threads; }))
            << zvtest::threadCount() << " threads, " << threads << " before";
        EXPECT_TRUE(waitFor([&] { return zvtest::openFdCount() == fds; }))
            << zvtest::openFdCount() << " descriptors, " << fds << " before";
    }
}

INSTANTIATE_TEST_SUITE_P(LifeStates, DeviceLeavingTest,
                         ::testing::Values(LeavingCase{"Opened", DevLife::Opened},
                                           LeavingCase{"AskingVersion", DevLife::AskingVersion},
                                           LeavingCase{"Initialising", DevLife::Initialising},
                                           LeavingCase{"Served", DevLife::Served},
                                           LeavingCase{"Retrying", DevLife::Retrying},
                                           LeavingCase{"Lost", DevLife::Lost}),
                         [](const ::testing::TestParamInfo<LeavingCase> &info) {
                             return info.param.name;
                         });

// How the device goes while a client's request to it is under way.
enum class Going {
    PortLost,  // pulled out: its reading thread meets the lost port
    Removed,   // removed by the checking thread (noise, a client's request)
};

struct AnswerCase {
    const char *name;
    Going going;
    bool isAnswered;  // the device answers the request before it goes
};

class GoingDeviceAnswerTest : public DaemonDevicesTest,
                              public ::testing::WithParamInterface<AnswerCase> {};

// A SET_LEDS forwarded to the device, which then goes: the client gets one
// DTA_LEDS, the device's own when it answered in time, else one with
// WRONG_DEVICE_IDX as soon as the device is gone.
TEST_P(GoingDeviceAnswerTest, AForwardedRequestGetsOneAnswerHoweverTheDeviceGoes) {
    constexpr int SET_LEDS_FRAME = 0x9C;
    const AnswerCase &c = GetParam();
    Daemon &daemon = makeServer();
    zvsim::DevSim &sim = plug("ZVA00001");
    zvtest::checkDevicesStarted(daemon);
    DeviceHold device = daemon.getDevice(0);
    ASSERT_TRUE(device);
    ASSERT_TRUE(waitFor([&] { return device->mIsInitialized.load(); }));
    zvtest::WireClient client(mProfile.port());
    ASSERT_TRUE(client.sync());
    if (!c.isAnswered)
        sim.silence(SET_LEDS_FRAME);
    sim.clearReceived();

    // Values of 20 and more always go to the device.
    MsgSetLeds leds(0, 0, 0);
    leds.mVal1 = 21;
    leds.mVal2 = 22;
    leds.mVal3 = 23;
    ASSERT_TRUE(client.send(leds));
    ASSERT_TRUE(sim.waitForFrame(SET_LEDS_FRAME, 10000));
    std::vector<zvtest::SeenMsg> seen;
    if (c.isAnswered) {
        std::optional<zvtest::SeenMsg> answer;
        do {
            answer = client.next();
        } while (answer && answer->mType != DTA_LEDS);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->mErrCode, OK);
    }

    if (c.going == Going::PortLost) {
        sim.unplug();
        ASSERT_TRUE(waitFor([&] { return !device->isReading(); }));
    } else {
        daemon.remDevice(0);
    }
    // Requests of one client are handled in turn: what the device's going
    // sent comes before the reply to the next request.
    ASSERT_TRUE(client.sync(&seen));
    int errors = 0;
    for (const zvtest::SeenMsg &msg : seen) {
        if (msg.mType == DTA_LEDS) {
            EXPECT_EQ(msg.mErrCode, WRONG_DEVICE_IDX);
            EXPECT_EQ(msg.mDevIdx, 0);
            ++errors;
        }
    }
    EXPECT_EQ(errors, c.isAnswered ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, GoingDeviceAnswerTest,
                         ::testing::Values(AnswerCase{"UnansweredPortLost", Going::PortLost, false},
                                           AnswerCase{"UnansweredRemoved", Going::Removed, false},
                                           AnswerCase{"AnsweredPortLost", Going::PortLost, true},
                                           AnswerCase{"AnsweredRemoved", Going::Removed, true}),
                         [](const ::testing::TestParamInfo<AnswerCase> &info) {
                             return info.param.name;
                         });

// A suspend switches the lights off with writes that each wait for their
// answer. While an update runs they are held back: none reaches the device
// and none waits for an answer that cannot come.
TEST_F(DaemonDevicesTest, ASuspendDuringAnUpdateWaitsForNoAnswerItsWritesCannotGet) {
    struct Row {
        const char *name;
        int update;  // the update under way (mFmwMcuId); 0 none
    };
    const Row rows[] = {
        {"no update", 0}, {"picture update", FMW_MCU_PICTURE}, {"firmware update", FMW_MCU_MAIN}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Daemon &daemon = makeServer();
        zvsim::DevSim &sim = plug("ZVU0000" + std::to_string(row.update));
        zvtest::checkDevicesStarted(daemon);
        Device *device = daemon.mDevPList[0];
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(waitFor([&] { return device->mIsInitialized.load(); }));
        auto &prot = dynamic_cast<DevGenProt &>(*device->mDevProtP);
        prot.mFmwMcuId = row.update;
        sim.clearReceived();
        const int suppressed = mProfile.countInLog("suppressed because firmware update");
        // The lines of waits for an answer that ran out (the callers' own
        // lines begin "Response message").
        auto waitsRunOut = [&] {
            int n = 0;
            for (const char *type :
                 {"DTA_LCD_BLOCKED", "DTA_LCD", "DTA_LEDS", "DTA_LED", "DTA_STATUS_FIELDS"})
                n += mProfile.countInLog(std::string("| ") + type + " could not be read!");
            return n;
        };
        const int ranOut = waitsRunOut();

        daemon.powerSuspendDevices();

        EXPECT_EQ(waitsRunOut(), ranOut);
        if (row.update == 0) {
            EXPECT_GT(sim.receivedCount(), 0u);
        } else {
            EXPECT_EQ(sim.receivedCount(), 0u);
            // The switch-off's writes, each held back once.
            EXPECT_GE(mProfile.countInLog("suppressed because firmware update") - suppressed, 5);
        }
        prot.mFmwMcuId = 0;
        mDaemon.reset();
        mSims.clear();
    }
}

// The request types a client may send to a device whose protocol has no way
// to send them.
struct UnsendableCase {
    const char *name;
    std::string serNo;
    zvsim::Protocol protocol;
    bool isAscii;  // its serial number is one of those of the ASCII protocol
    std::vector<int> types;
};

void PrintTo(const UnsendableCase &c, std::ostream *os) {
    *os << c.name;
}

class UnsendableRequestTest : public DaemonDevicesTest,
                              public ::testing::WithParamInterface<UnsendableCase> {};

// Each gets its answer at once, and once: the request's reply type with
// WRONG_DEVICE_IDX, as from a device that cannot take it; nothing reaches
// the device.
TEST_P(UnsendableRequestTest, EachIsAnsweredAtOnceWithAnError) {
    const UnsendableCase &c = GetParam();
    Daemon &daemon = makeServer();
    if (c.isAscii) {
        daemon.mSettings.mThinnerPlateSerNos = {c.serNo};
        daemon.publishSettings();
    }
    zvsim::DevSimConfig cfg;
    cfg.serialNumber = c.serNo;
    cfg.protocol = c.protocol;
    cfg.lineSpeed = 0;
    mSims.push_back(std::make_unique<zvsim::DevSim>(cfg));
    zvsim::DevSim &sim = *mSims.back();
    zvtest::checkDevicesStarted(daemon);
    DeviceHold device = daemon.getDevice(0);
    ASSERT_TRUE(device);
    ASSERT_TRUE(waitFor([&] { return device->mIsInitialized.load(); }));
    ASSERT_TRUE(device->mIsPublic.load());
    zvtest::WireClient client(mProfile.port());
    ASSERT_TRUE(client.sync());
    sim.clearReceived();

    for (int type : c.types) {
        SCOPED_TRACE(msgTypeToStr(type));
        const DispatchRow *row = findDispatchRow(type);
        ASSERT_NE(row, nullptr);
        std::unique_ptr<Message> request(createMessage(type));
        ASSERT_TRUE(request);
        request->mDevIdx = 0;
        ASSERT_TRUE(client.send(*request));
        std::vector<zvtest::SeenMsg> seen;
        ASSERT_TRUE(client.sync(&seen));
        int replies = 0;
        for (const zvtest::SeenMsg &msg : seen) {
            if (msg.mType != row->mErrType)
                continue;
            ++replies;
            EXPECT_EQ(msg.mErrCode, WRONG_DEVICE_IDX);
            EXPECT_EQ(msg.mDevIdx, 0);
            EXPECT_EQ(msg.body().size(), static_cast<size_t>(row->mErrBodyLen));
        }
        EXPECT_EQ(replies, 1);
    }
    EXPECT_EQ(sim.receivedCount(), 0u);
}

// The types the byte protocols have no frame for; the plain one also lacks
// the display and its modes, the ASCII protocol the lights as well.
const std::vector<int> NO_BYTE_FRAME = {SET_STD_MODE, GET_STD_MODE,   SET_CMPR_MODE, GET_CMPR_MODE,
                                        DTA_LANG,     DTA_WHEEL_MODE, DTA_TIME_MODE};
const std::vector<int> NO_DISPLAY = {SET_LCD,         GET_LCD,  SET_LCD_COLOR,  SET_LCD_BLOCKED,
                                     SET_DSPL_STRING, SET_LANG, SET_WHEEL_MODE, SET_TIME_MODE};
const std::vector<int> NO_LIGHTS = {SET_LED, GET_LED, SET_LEDS, GET_LEDS, SET_LEDS_EX, GET_LEDS_EX};

std::vector<int> joined(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const std::vector<int> &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, UnsendableRequestTest,
    ::testing::Values(
        UnsendableCase{"Full", "ZVN00001", zvsim::Protocol::Byte, false, NO_BYTE_FRAME},
        UnsendableCase{"Plain", "GN000001", zvsim::Protocol::Byte, false,
                       joined({NO_BYTE_FRAME, NO_DISPLAY})},
        UnsendableCase{"Ascii", "SMN00001", zvsim::Protocol::Ascii, true,
                       joined({NO_LIGHTS, NO_DISPLAY, {DTA_LANG, DTA_WHEEL_MODE, DTA_TIME_MODE}})}),
    [](const ::testing::TestParamInfo<UnsendableCase> &info) { return info.param.name; });

}  // namespace
}  // namespace devices_test
