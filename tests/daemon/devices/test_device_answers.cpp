// A device's answer to a client's request goes to the client that asked,
// and to no other, whatever the send mode; and every request forwarded to a
// device is answered exactly once: by the device, or with an error when it
// is given up (more awaited than the record holds) or the device goes.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "daemon_devices_fixture.h"
#include "device_answers.h"

namespace devices_test {
namespace {

constexpr int SET_LEDS_FRAME = 0x9C;

class DeviceAnswersTest : public DaemonDevicesTest {
protected:
    // A served device in slot 0 of a daemon in sendMode mode.
    Daemon &serveOneDevice(int sendMode, zvsim::DevSim *&simP) {
        Daemon &daemon = makeServer();
        daemon.mSettings.mSendMode = sendMode;
        daemon.publishSettings();
        simP = &plug("ZVA00001");
        zvtest::checkDevicesStarted(daemon);
        DeviceHold device = daemon.getDevice(0);
        EXPECT_TRUE(device);
        EXPECT_TRUE(device && waitFor([&] { return device->mIsInitialized.load(); }));
        return daemon;
    }

    // The client in slot idx, read under the list's lock (null: empty).
    Transceiver *slot(size_t idx) {
        std::lock_guard<Mutex> lock(mDaemon->mRemTrnscvMutex);
        return idx < mDaemon->mTrncvPList.size() ? mDaemon->mTrncvPList[idx] : nullptr;
    }

    // The messages of type that client gets until count of them have come
    // (fewer when the daemon stops sending), then whatever else of that type
    // came before the reply of a round trip.
    static std::vector<zvtest::SeenMsg> collect(zvtest::WireClient &client, int type, int count) {
        std::vector<zvtest::SeenMsg> got;
        while (static_cast<int>(got.size()) < count) {
            std::optional<zvtest::SeenMsg> msg = client.next();
            if (!msg)
                break;
            if (msg->mType == type)
                got.push_back(*msg);
        }
        std::vector<zvtest::SeenMsg> rest;
        EXPECT_TRUE(client.sync(&rest));
        for (const zvtest::SeenMsg &msg : rest)
            if (msg.mType == type)
                got.push_back(msg);
        return got;
    }
};

// Two clients ask the same device the same question, round after round, at
// the same moments: one about LED 1 (set to 11), the other about LED 2 (set
// to 22), as a question the device answers (GET_LED) and as one the
// daemon's protocol answers itself (SET_LED to the value the device has).
// Each gets one answer per question, each its own, in both send modes (0
// delivers pushed messages to every client).
TEST_F(DeviceAnswersTest, TwoClientsAskingOneDeviceEachGetOnlyTheirOwnAnswers) {
    constexpr int ROUNDS = 40;
    for (int sendMode : {0, 1}) {
        SCOPED_TRACE("sendMode " + std::to_string(sendMode));
        zvsim::DevSim *sim = nullptr;
        serveOneDevice(sendMode, sim);
        struct Asker {
            int led;
            int value;
            zvtest::WireClient client;
        };
        std::vector<Asker> askers;
        askers.push_back(Asker{1, 11, zvtest::WireClient(mProfile.port())});
        askers.push_back(Asker{2, 22, zvtest::WireClient(mProfile.port())});
        for (Asker &a : askers) {
            ASSERT_TRUE(a.client.sync());
            ASSERT_TRUE(a.client.send(MsgSetLed(0, 0, 0, a.led, a.value)));
            ASSERT_EQ(collect(a.client, DTA_LED, 1).size(), 1u);
        }

        for (int round = 0; round < ROUNDS; ++round) {
            for (Asker &a : askers) {
                if (round % 2 == 0)
                    ASSERT_TRUE(a.client.send(MsgGetLed(0, 0, 0, a.led)));
                else
                    ASSERT_TRUE(a.client.send(MsgSetLed(0, 0, 0, a.led, a.value)));
            }
        }
        for (Asker &a : askers) {
            SCOPED_TRACE("the client asking about LED " + std::to_string(a.led));
            const std::vector<zvtest::SeenMsg> got = collect(a.client, DTA_LED, ROUNDS);
            std::map<std::pair<int, int>, int> answers;
            for (const zvtest::SeenMsg &msg : got) {
                EXPECT_EQ(msg.mErrCode, OK);
                auto led = msg.as<MsgTwoInts>();
                ASSERT_TRUE(led);
                ++answers[{led->mVal1, led->mVal2}];
            }
            EXPECT_EQ(answers, (std::map<std::pair<int, int>, int>{{{a.led, a.value}, ROUNDS}}));
        }
        mDaemon.reset();
        mSims.clear();
    }
}

// More requests than the record of awaited answers holds go to a device that
// answers none of them, from two clients in turn; then the device is pulled
// out. The ones given up to make room are answered at once, the rest when
// the device goes: each client gets exactly one error answer per request.
TEST_F(DeviceAnswersTest, RequestsBeyondTheCapAndThoseLeftAtAnUnplugAreEachAnsweredOnce) {
    const int perClient = static_cast<int>(AwaitedAnswers::MAX_AWAITED) / 2 + 20;
    zvsim::DevSim *sim = nullptr;
    Daemon &daemon = serveOneDevice(1, sim);
    DeviceHold device = daemon.getDevice(0);
    ASSERT_TRUE(device);
    std::vector<zvtest::WireClient> clients;
    for (int i = 0; i < 2; ++i) {
        clients.emplace_back(mProfile.port());
        ASSERT_TRUE(clients.back().sync());
    }
    sim->silence(SET_LEDS_FRAME);
    sim->clearReceived();

    // One client's requests reach the device before the other's are sent:
    // the device's record of the values last sent is written by the thread
    // of the client whose request goes out.
    size_t sent = 0;
    for (zvtest::WireClient &client : clients) {
        for (int n = 0; n < perClient; ++n) {
            // Values of 20 and more always go to the device.
            MsgSetLeds leds(0, 0, 0);
            leds.mVal1 = 20 + n % 50;
            leds.mVal2 = 21;
            leds.mVal3 = 22;
            ASSERT_TRUE(client.send(leds));
        }
        sent += static_cast<size_t>(perClient);
        ASSERT_TRUE(sim->waitForFrames(sent, 10000));
    }
    sim->unplug();
    ASSERT_TRUE(waitFor([&] { return !device->isReading(); }));

    for (size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE("client " + std::to_string(i));
        const std::vector<zvtest::SeenMsg> got = collect(clients[i], DTA_LEDS, perClient);
        ASSERT_EQ(static_cast<int>(got.size()), perClient);
        for (const zvtest::SeenMsg &msg : got) {
            EXPECT_EQ(msg.mErrCode, WRONG_DEVICE_IDX);
            EXPECT_EQ(msg.mDevIdx, 0);
            EXPECT_EQ(msg.mTrnIdx, static_cast<int>(i));
        }
    }
}

// An answer of the device that no request awaits (one it sends again, or
// late) reaches no client; nor does the late answer to a client that has
// gone, when another client has its slot now. Each says so in the log.
TEST_F(DeviceAnswersTest, AnAnswerOfNoWaitingRequestOrOfAGoneAskerReachesNoClient) {
    constexpr int GET_LED_FRAME = 0xA4;
    constexpr int DTA_LED_FRAME = 0xA5;
    struct Case {
        const char *name;
        bool isAskerGone;  // a client asked, went, and another took its slot
        const char *line;
    };
    const Case cases[] = {
        {"no request awaits it", false, "dropped: no request awaits it."},
        {"its asker has gone", true, "dropped: its asker has gone."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zvsim::DevSim *sim = nullptr;
        serveOneDevice(0, sim);
        if (c.isAskerGone) {
            zvtest::WireClient gone(mProfile.port());
            ASSERT_TRUE(gone.sync());
            sim->silence(GET_LED_FRAME);
            ASSERT_TRUE(gone.send(MsgGetLed(0, 0, 0, 1)));
            ASSERT_TRUE(sim->waitForFrame(GET_LED_FRAME, 10000));
            gone.close();
            ASSERT_TRUE(waitFor([&] { return slot(0) == nullptr; }));
        }
        zvtest::WireClient client(mProfile.port());
        ASSERT_TRUE(client.sync());
        ASSERT_NE(slot(0), nullptr) << "the new client is not in slot 0";
        const int dropped = mProfile.countInLog(c.line);

        // Client 0's transceiver byte, as in an answer to a request of its own.
        ASSERT_TRUE(sim->sendFrame(DTA_LED_FRAME, {1, 5}, 0));
        ASSERT_TRUE(waitFor([&] { return mProfile.countInLog(c.line) > dropped; }));
        std::vector<zvtest::SeenMsg> seen;
        ASSERT_TRUE(client.sync(&seen));
        for (const zvtest::SeenMsg &msg : seen)
            EXPECT_NE(msg.mType, DTA_LED);
        mDaemon.reset();
        mSims.clear();
    }
}

}  // namespace
}  // namespace devices_test
