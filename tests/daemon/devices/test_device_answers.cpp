// A device's answer to a client's request goes to the client that asked,
// and to no other, whatever the send mode; and every request forwarded to a
// device is answered exactly once: by the device, or with an error when it
// is given up (more awaited than the record holds) or the device goes.
#include <algorithm>
#include <functional>
#include <memory>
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
    // lineSpeed 1: the line's own wire time, else none.
    Daemon &serveOneDevice(int sendMode, zvsim::DevSim *&simP,
                           zvsim::Protocol protocol = zvsim::Protocol::Byte, int lineSpeed = 0) {
        Daemon &daemon = makeServer();
        daemon.mSettings.mSendMode = sendMode;
        daemon.publishSettings();
        zvsim::DevSimConfig cfg;
        // A serial number of the shipped list of special devices for the
        // ASCII protocol.
        cfg.serialNumber = protocol == zvsim::Protocol::Byte ? "ZVA00001" : "T1207ab4";
        cfg.protocol = protocol;
        cfg.lineSpeed = lineSpeed;
        mSims.push_back(std::make_unique<zvsim::DevSim>(cfg));
        simP = mSims.back().get();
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
        return collect(client, std::vector<int>{type}, count);
    }
    // The same for messages of any of types.
    static std::vector<zvtest::SeenMsg> collect(zvtest::WireClient &client,
                                                const std::vector<int> &types, int count) {
        const auto isOne = [&](const zvtest::SeenMsg &msg) {
            return std::find(types.begin(), types.end(), msg.mType) != types.end();
        };
        std::vector<zvtest::SeenMsg> got;
        while (static_cast<int>(got.size()) < count) {
            std::optional<zvtest::SeenMsg> msg = client.next();
            if (!msg)
                break;
            if (isOne(*msg))
                got.push_back(*msg);
        }
        std::vector<zvtest::SeenMsg> rest;
        EXPECT_TRUE(client.sync(&rest));
        for (const zvtest::SeenMsg &msg : rest)
            if (isOne(msg))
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

// A hundred programs ask a device on a line at its real speed about LED 1
// at once, then each about LED 2: every one is answered, once, with the
// value it asked about; none is refused or told the device is not there.
TEST_F(DeviceAnswersTest, AHundredClientsAskingAtOnceAreEachAnsweredWithTheirOwnValue) {
    constexpr int CLIENTS = 100;
    zvsim::DevSim *sim = nullptr;
    serveOneDevice(1, sim, zvsim::Protocol::Byte, 1);
    std::vector<zvtest::WireClient> clients;
    for (int i = 0; i < CLIENTS; ++i) {
        clients.emplace_back(mProfile.port());
        ASSERT_TRUE(clients.back().sync()) << "client " << i;
    }
    ASSERT_TRUE(clients[0].send(MsgSetLed(0, 0, 0, 1, 11)));
    ASSERT_TRUE(clients[0].send(MsgSetLed(0, 0, 0, 2, 22)));
    ASSERT_EQ(collect(clients[0], DTA_LED, 2).size(), 2u);
    for (const auto &[led, value] : {std::pair{1, 11}, std::pair{2, 22}}) {
        SCOPED_TRACE("LED " + std::to_string(led));
        for (zvtest::WireClient &client : clients)
            ASSERT_TRUE(client.send(MsgGetLed(0, 0, 0, led)));
        for (int i = 0; i < CLIENTS; ++i) {
            const std::vector<zvtest::SeenMsg> got =
                collect(clients[static_cast<size_t>(i)], DTA_LED, 1);
            ASSERT_EQ(got.size(), 1u) << "client " << i;
            EXPECT_EQ(got[0].mErrCode, OK) << "client " << i;
            auto answer = got[0].as<MsgTwoInts>();
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->mVal1, led) << "client " << i;
            EXPECT_EQ(answer->mVal2, value) << "client " << i;
        }
    }
}

// Two programs on one device, one of them in the background (another
// program is in front), rezero it and set its sensitivity and null radius,
// all at once, on a byte-protocol and on an ASCII-protocol device, in both
// send modes. The answers the protocol makes itself (rezeroing, every
// answer of the ASCII protocol) go to their asker like any other: each
// program gets one answer per request, each with its own value.
TEST_F(DeviceAnswersTest, ABackgroundProgramGetsItsOwnAnswersOfEveryKind) {
    constexpr int ROUNDS = 10;
    const std::vector<int> answerTypes = {DTA_STD_ZERO, DTA_SENS, DTA_NULL_RAD};
    for (zvsim::Protocol protocol : {zvsim::Protocol::Byte, zvsim::Protocol::Ascii}) {
        for (int sendMode : {0, 1}) {
            SCOPED_TRACE(std::string(protocol == zvsim::Protocol::Byte ? "byte" : "ASCII") +
                         " device, sendMode " + std::to_string(sendMode));
            // The log holds the lines of the daemons before this one too:
            // only a zero line beyond theirs is this device's.
            const char *zeroLine = "Identifying character read: 'z'";
            const int zeroLinesBefore = mProfile.countInLog(zeroLine);
            zvsim::DevSim *sim = nullptr;
            Daemon &daemon = serveOneDevice(sendMode, sim, protocol);
            if (protocol == zvsim::Protocol::Ascii) {
                // The lines of the start-up are sent unawaited: their
                // answers, the last of them the zero line, are read before
                // any program asks.
                ASSERT_TRUE(
                    waitFor([&] { return mProfile.countInLog(zeroLine) > zeroLinesBefore; }));
            }
            struct Program {
                int sens;
                int nullRad;
                zvtest::WireClient client;
            };
            std::vector<Program> programs;
            programs.push_back(Program{3, 2, zvtest::WireClient(mProfile.port())});
            programs.push_back(Program{5, 4, zvtest::WireClient(mProfile.port())});
            for (Program &p : programs)
                ASSERT_TRUE(p.client.sync());
            // The second names itself as a program that is not in front.
            Transceiver *background = slot(1);
            ASSERT_NE(background, nullptr);
            daemon.setTrncvIdentity(background, "bgprogram", 4242);

            for (int round = 0; round < ROUNDS; ++round) {
                for (Program &p : programs) {
                    ASSERT_TRUE(p.client.send(MsgSetStdZero(0)));
                    ASSERT_TRUE(p.client.send(MsgSetSens(0, 0, 0, p.sens, p.sens)));
                    ASSERT_TRUE(p.client.send(MsgSetNullRad(0, 0, 0, p.nullRad)));
                }
            }
            for (size_t i = 0; i < programs.size(); ++i) {
                Program &p = programs[i];
                SCOPED_TRACE(i == 0 ? "the program in front" : "the program in the background");
                const std::vector<zvtest::SeenMsg> got = collect(p.client, answerTypes, 3 * ROUNDS);
                std::map<int, int> counts;
                for (const zvtest::SeenMsg &msg : got) {
                    ++counts[msg.mType];
                    EXPECT_EQ(msg.mErrCode, OK) << msgTypeToStr(msg.mType);
                    EXPECT_EQ(msg.mTrnIdx, static_cast<int>(i));
                    if (msg.mType == DTA_SENS) {
                        auto sens = msg.as<MsgTwoInts>();
                        ASSERT_TRUE(sens);
                        EXPECT_EQ(sens->mVal1, p.sens);
                    } else if (msg.mType == DTA_NULL_RAD) {
                        auto radius = msg.as<MsgInt>();
                        ASSERT_TRUE(radius);
                        EXPECT_EQ(radius->mVal, p.nullRad);
                    }
                }
                EXPECT_EQ(counts,
                          (std::map<int, int>{
                              {DTA_STD_ZERO, ROUNDS}, {DTA_SENS, ROUNDS}, {DTA_NULL_RAD, ROUNDS}}));
            }
            programs.clear();
            mDaemon.reset();
            mSims.clear();
        }
    }
}

// The device's answer time passes on a clock the test steps: requests go
// to a device that drops answers, answers late or is asked by a connection
// that has gone; each request is answered once, to its own connection, with
// its own answer or an error, and nothing goes to the device beyond its
// queue or for a connection that has gone.
class DeviceQueueTest : public DeviceAnswersTest {
protected:
    // The device's threads read the clock: they end before it goes back.
    ~DeviceQueueTest() override {
        mDaemon.reset();
        mSims.clear();
    }

    static constexpr int GET_LED_FRAME = 0xA4;
    static constexpr int DTA_LED_FRAME = 0xA5;

    // The GET_LED frames the device has received so far.
    size_t getLedFrames(const zvsim::DevSim &sim) {
        size_t n = 0;
        for (const zvsim::ReceivedFrame &frame : sim.received())
            if (frame.id() == GET_LED_FRAME)
                ++n;
        return n;
    }

    // Moves the clock past the deadline of the request in flight once the
    // device has received count GET_LED frames and the write has ended (the
    // deadline is set then, from the clock of that moment).
    void timeOutAfter(zvsim::DevSim &sim, size_t count) {
        ASSERT_TRUE(waitFor([&] { return getLedFrames(sim) >= count; }))
            << "frame " << count << " of the device; it has " << getLedFrames(sim);
        DeviceHold device = mDaemon->getDevice(0);
        ASSERT_TRUE(device);
        std::optional<int64_t> deadline;
        ASSERT_TRUE(waitFor([&] {
            deadline = device->mRequests.inFlightDeadline();
            return deadline.has_value();
        }));
        EXPECT_EQ(*deadline, Device::sTiming.mNowMs() + device->getAnswerTimeMs());
        mClock.advance(*deadline - Device::sTiming.mNowMs() + 1);
        device->mRequests.wake();
    }

    // Moves the clock past the quiet time of the request that has just had
    // its time, once the daemon owes its answer.
    void passQuietTime() {
        DeviceHold device = mDaemon->getDevice(0);
        ASSERT_TRUE(device);
        ASSERT_TRUE(waitFor([&] { return !device->mRequests.owedAnswers().empty(); }));
        mClock.advance(DeviceRequests::quietMs(device->getAnswerTimeMs()));
        device->mRequests.wake();
    }

    devsupport::SteppedDeviceClock mClock;

    // The client's next DTA_LED: its own answer about led, with value.
    void expectOwnLed(zvtest::WireClient &client, int led, int value) {
        const std::vector<zvtest::SeenMsg> got = collect(client, DTA_LED, 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].mErrCode, OK);
        auto answer = got[0].as<MsgTwoInts>();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->mVal1, led);
        EXPECT_EQ(answer->mVal2, value);
    }

    // The device answers about led late, to the client in slot 0: the
    // daemon knows it for the late answer and drops it (its line is
    // awaited).
    void sendLateLedAnswer(zvsim::DevSim &sim, int led, int value) {
        const char *line = "dropped: the late answer of";
        const int dropped = mProfile.countInLog(line);
        ASSERT_TRUE(sim.sendFrame(DTA_LED_FRAME,
                                  {static_cast<uint8_t>(led), static_cast<uint8_t>(value)}, 0));
        ASSERT_TRUE(waitFor([&] { return mProfile.countInLog(line) > dropped; }));
    }
};

// Client A asks about LED 1 (three times, all sent at once) and the device
// drops the first answer; A ends, and client B, in A's slot now, asks about
// LED 2. B's request waits until A's in flight has had its time; A's other
// two are never sent. B gets LED 2's value, once, and nothing else.
TEST_F(DeviceQueueTest, ALostAnswerOfAGoneClientNeverReachesTheNextClientInItsSlot) {
    zvsim::DevSim *sim = nullptr;
    Daemon &daemon = serveOneDevice(1, sim);
    zvtest::WireClient b0(mProfile.port());
    ASSERT_TRUE(b0.sync());
    ASSERT_TRUE(b0.send(MsgSetLed(0, 0, 0, 2, 22)));
    ASSERT_EQ(collect(b0, DTA_LED, 1).size(), 1u);
    b0.close();
    ASSERT_TRUE(waitFor([&] { return slot(0) == nullptr; }));
    sim->clearReceived();

    zvtest::WireClient a(mProfile.port());
    ASSERT_TRUE(a.sync());
    ASSERT_NE(slot(0), nullptr);
    sim->silence(GET_LED_FRAME, 1);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(a.send(MsgGetLed(0, 0, 0, 1)));
    ASSERT_TRUE(sim->waitForFrame(GET_LED_FRAME, 10000));
    ASSERT_TRUE(waitFor([&] { return daemon.getDevice(0)->mRequests.queuedCount() == 2; }));
    a.close();
    ASSERT_TRUE(waitFor([&] { return slot(0) == nullptr; }));

    zvtest::WireClient b(mProfile.port());
    ASSERT_TRUE(b.sync());
    ASSERT_NE(slot(0), nullptr) << "the new client is not in slot 0";
    ASSERT_TRUE(b.send(MsgGetLed(0, 0, 0, 2)));
    ASSERT_TRUE(waitFor([&] { return daemon.getDevice(0)->mRequests.queuedCount() == 3; }));
    EXPECT_EQ(getLedFrames(*sim), 1u) << "a request went out before the one in flight had its time";
    ASSERT_NO_FATAL_FAILURE(timeOutAfter(*sim, 1));

    ASSERT_NO_FATAL_FAILURE(expectOwnLed(b, 2, 22));
    // A's first and B's: A's queued ones were dropped unsent.
    EXPECT_EQ(getLedFrames(*sim), 2u);
}

// A device that answers after the request's time: the asker has had the
// daemon's error by then, and the late answer goes to nobody; its next
// request gets its own answer.
TEST_F(DeviceQueueTest, ALateAnswerIsDroppedAfterTheAskerHadItsError) {
    zvsim::DevSim *sim = nullptr;
    serveOneDevice(0, sim);
    zvtest::WireClient client(mProfile.port());
    ASSERT_TRUE(client.sync());
    ASSERT_TRUE(client.send(MsgSetLed(0, 0, 0, 2, 22)));
    ASSERT_EQ(collect(client, DTA_LED, 1).size(), 1u);
    sim->clearReceived();

    sim->silence(GET_LED_FRAME, 1);
    ASSERT_TRUE(client.send(MsgGetLed(0, 0, 0, 1)));
    ASSERT_NO_FATAL_FAILURE(timeOutAfter(*sim, 1));
    std::vector<zvtest::SeenMsg> got = collect(client, DTA_LED, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mErrCode, ERR_CODE_NO_DEVICE_ANSWER);
    EXPECT_EQ(got[0].mDevIdx, 0);

    ASSERT_NO_FATAL_FAILURE(sendLateLedAnswer(*sim, 1, 5));
    ASSERT_TRUE(client.send(MsgGetLed(0, 0, 0, 2)));
    expectOwnLed(client, 2, 22);
}

// The late answer comes while the next request, about another LED, is in
// flight: it is not that request's answer. It goes to nobody, and the
// request in flight gets its own answer when the device sends it.
TEST_F(DeviceQueueTest, ALateAnswerAboutAnotherLedIsNotTheAnswerOfTheRequestInFlight) {
    zvsim::DevSim *sim = nullptr;
    serveOneDevice(0, sim);
    zvtest::WireClient client(mProfile.port());
    ASSERT_TRUE(client.sync());
    sim->clearReceived();

    sim->silence(GET_LED_FRAME, 2);
    ASSERT_TRUE(client.send(MsgGetLed(0, 0, 0, 1)));
    ASSERT_NO_FATAL_FAILURE(timeOutAfter(*sim, 1));
    std::vector<zvtest::SeenMsg> got = collect(client, DTA_LED, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mErrCode, ERR_CODE_NO_DEVICE_ANSWER);

    ASSERT_TRUE(client.send(MsgGetLed(0, 0, 0, 2)));
    ASSERT_TRUE(waitFor([&] { return getLedFrames(*sim) >= 2; }));
    ASSERT_NO_FATAL_FAILURE(sendLateLedAnswer(*sim, 1, 5));
    ASSERT_TRUE(sim->sendFrame(DTA_LED_FRAME, {2, 22}, 0));
    expectOwnLed(client, 2, 22);
}

// More requests than one connection may queue go at once to a device that
// answers none of them: those beyond the queue get the busy error at once
// and never reach the device; each of the others has its time and its
// error. Every request is answered exactly once.
TEST_F(DeviceQueueTest, ABurstBeyondTheQueueIsRefusedAtOnceAndNeverSent) {
    const int taken = static_cast<int>(DeviceRequests::MAX_QUEUED_PER_ASKER) + 1;
    const int sent = taken + 10;
    zvsim::DevSim *sim = nullptr;
    serveOneDevice(1, sim);
    zvtest::WireClient client(mProfile.port());
    ASSERT_TRUE(client.sync());
    sim->silence(GET_LED_FRAME);
    sim->clearReceived();
    // The first is in flight before the rest come: the queue counts only
    // those that wait, and the writer may take the first out of it late on a
    // busy machine, when the rest have filled the queue already.
    ASSERT_TRUE(client.send(MsgGetLed(0, 0, 0, 1)));
    ASSERT_TRUE(sim->waitForFrame(GET_LED_FRAME, 10000));
    for (int i = 1; i < sent; ++i)
        ASSERT_TRUE(client.send(MsgGetLed(0, 0, 0, 1)));
    std::vector<zvtest::SeenMsg> busy = collect(client, DTA_LED, sent - taken);
    ASSERT_EQ(static_cast<int>(busy.size()), sent - taken);
    for (const zvtest::SeenMsg &msg : busy)
        EXPECT_EQ(msg.mErrCode, ERR_CODE_DEVICE_BUSY);

    // A frame that does not come ends the test: each later step would wait
    // for it again. The next request about the LED waits for the owed
    // answer until the quiet time has passed.
    for (int n = 1; n <= taken; ++n) {
        ASSERT_NO_FATAL_FAILURE(timeOutAfter(*sim, static_cast<size_t>(n)));
        ASSERT_NO_FATAL_FAILURE(passQuietTime());
    }
    std::vector<zvtest::SeenMsg> unanswered = collect(client, DTA_LED, taken);
    ASSERT_EQ(static_cast<int>(unanswered.size()), taken);
    for (const zvtest::SeenMsg &msg : unanswered) {
        EXPECT_EQ(msg.mErrCode, ERR_CODE_NO_DEVICE_ANSWER);
        EXPECT_EQ(msg.mTrnIdx, 0);
    }
    EXPECT_EQ(getLedFrames(*sim), static_cast<size_t>(taken));
}

// The device answers a request after its time: the asker has had the
// daemon's error, and the device still owes that answer. What comes next:
// a request whose answer could be taken for the owed one (from the same
// connection, or from a later one in the same slot), which waits for the
// owed answer; a request answered by another type, which goes at once; or
// an answer of a later request, after which nothing is owed any more. In
// each case the late answer goes to nobody, and the next request gets its
// own answer.
TEST_F(DeviceQueueTest, ALateAnswerGoesToNobodyAndTheNextRequestGetsItsOwn) {
    constexpr int GET_LEDS_FRAME = 0x9D;
    constexpr int DTA_LEDS_FRAME = 0x9E;
    enum class Next {
        SameKind,
        SameKindInReusedSlot,
        OtherKind,
        SameKindAfterALaterAnswer
    };
    const std::pair<const char *, Next> cases[] = {
        {"the same kind next", Next::SameKind},
        {"the same kind next, in a reused slot", Next::SameKindInReusedSlot},
        {"another kind next", Next::OtherKind},
        {"the same kind after an answer of a later request", Next::SameKindAfterALaterAnswer},
    };
    for (const auto &[name, next] : cases) {
        SCOPED_TRACE(name);
        zvsim::DevSim *sim = nullptr;
        Daemon &daemon = serveOneDevice(1, sim);
        DeviceHold device = daemon.getDevice(0);
        ASSERT_TRUE(device);
        std::optional<zvtest::WireClient> first(std::in_place, mProfile.port());
        ASSERT_TRUE(first->sync());
        ASSERT_TRUE(first->send(MsgSetLed(0, 0, 0, 1, 22)));
        ASSERT_NO_FATAL_FAILURE(expectOwnLed(*first, 1, 22));
        sim->clearReceived();

        sim->silence(GET_LED_FRAME, 1);
        ASSERT_TRUE(first->send(MsgGetLed(0, 0, 0, 1)));
        ASSERT_NO_FATAL_FAILURE(timeOutAfter(*sim, 1));
        std::vector<zvtest::SeenMsg> got = collect(*first, DTA_LED, 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].mErrCode, ERR_CODE_NO_DEVICE_ANSWER);
        ASSERT_EQ(device->mRequests.owedAnswers().size(), 1u);

        std::optional<zvtest::WireClient> second;
        zvtest::WireClient *asker = &*first;
        if (next == Next::SameKindInReusedSlot) {
            first.reset();
            ASSERT_TRUE(waitFor([&] { return slot(0) == nullptr; }));
            second.emplace(mProfile.port());
            ASSERT_TRUE(second->sync());
            ASSERT_NE(slot(0), nullptr) << "the new client is not in slot 0";
            asker = &*second;
        }
        switch (next) {
            case Next::SameKind:
            case Next::SameKindInReusedSlot:
                // The device leaves this answer to the test too: it comes
                // after the late one, as a device answers in order.
                sim->silence(GET_LED_FRAME, 1);
                ASSERT_TRUE(asker->send(MsgGetLed(0, 0, 0, 1)));
                ASSERT_TRUE(asker->sync());
                EXPECT_EQ(getLedFrames(*sim), 1u) << "sent before the owed answer came";
                ASSERT_NO_FATAL_FAILURE(sendLateLedAnswer(*sim, 1, 5));
                ASSERT_TRUE(waitFor([&] { return getLedFrames(*sim) == 2; }));
                ASSERT_TRUE(sim->sendFrame(DTA_LED_FRAME, {1, 22}, 0));
                ASSERT_NO_FATAL_FAILURE(expectOwnLed(*asker, 1, 22));
                break;
            case Next::OtherKind: {
                sim->silence(GET_LEDS_FRAME, 1);
                ASSERT_TRUE(asker->send(MsgGetLeds(0)));
                ASSERT_TRUE(sim->waitForFrame(GET_LEDS_FRAME, 10000));
                ASSERT_NO_FATAL_FAILURE(sendLateLedAnswer(*sim, 1, 5));
                ASSERT_TRUE(sim->sendFrame(DTA_LEDS_FRAME, {7, 8, 9}, 0));
                got = collect(*asker, {DTA_LED, DTA_LEDS}, 1);
                ASSERT_EQ(got.size(), 1u);
                EXPECT_EQ(got[0].mType, DTA_LEDS);
                EXPECT_EQ(got[0].mErrCode, OK);
                auto leds = got[0].as<MsgThreeInts>();
                ASSERT_TRUE(leds);
                EXPECT_EQ(leds->mVal1, 7);
                break;
            }
            case Next::SameKindAfterALaterAnswer:
                ASSERT_TRUE(asker->send(MsgGetLeds(0)));
                got = collect(*asker, DTA_LEDS, 1);
                ASSERT_EQ(got.size(), 1u);
                EXPECT_EQ(got[0].mErrCode, OK);
                // The device has moved past the lost one: the request goes
                // at once, and the device answers it.
                ASSERT_TRUE(asker->send(MsgGetLed(0, 0, 0, 1)));
                ASSERT_NO_FATAL_FAILURE(expectOwnLed(*asker, 1, 22));
                break;
        }
        std::vector<zvtest::SeenMsg> rest;
        ASSERT_TRUE(asker->sync(&rest));
        for (const zvtest::SeenMsg &msg : rest)
            EXPECT_NE(msg.mType, DTA_LED) << "an answer beyond the asker's own";
        device.reset();
        first.reset();
        second.reset();
        mDaemon.reset();
        mSims.clear();
    }
}

// Connections that have many requests queued at a device that does not
// answer them, and one with a single request: the single one is written
// after at most one request of each other connection beyond the one in
// flight when it came, and a full queue does not refuse it. While a kind of
// request that the device leaves unanswered is owed, the others of that
// kind wait for it, whichever connection sent them: ten connections flooding
// a LED's setting that the device never answers cost the request about
// another LED at most the one setting in flight when it came.
TEST_F(DeviceQueueTest, ASingleRequestWaitsForAtMostOneRequestOfEachOtherConnection) {
    constexpr int DEV_SET_LED_FRAME = 0xA3;
    struct Case {
        const char *name;
        int floods;     // connections that flood
        int perFlood;   // the requests each sends
        bool isSetLed;  // they set LED 1 (else all the LEDs)
        int silenced;   // what the device leaves unanswered
        int maxBefore;  // the most requests written before the single one
    };
    const Case cases[] = {
        {"one connection with 100 queued", 1, 100, false, zvsim::DevSim::kAll, 2},
        {"ten connections filling the queue", 10, 30, false, zvsim::DevSim::kAll, 11},
        {"ten connections setting a LED the device never answers", 10, 30, true, DEV_SET_LED_FRAME,
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zvsim::DevSim *sim = nullptr;
        Daemon &daemon = serveOneDevice(1, sim);
        DeviceHold device = daemon.getDevice(0);
        ASSERT_TRUE(device);
        std::vector<zvtest::WireClient> floods;
        for (int i = 0; i < c.floods; ++i) {
            floods.emplace_back(mProfile.port());
            ASSERT_TRUE(floods.back().sync());
        }
        zvtest::WireClient single(mProfile.port());
        ASSERT_TRUE(single.sync());
        sim->silence(c.silenced);
        const size_t framesAtStart = sim->received().size();
        const size_t getLedsAtStart = getLedFrames(*sim);
        for (int n = 0; n < c.perFlood; ++n)
            for (size_t i = 0; i < floods.size(); ++i) {
                if (c.isSetLed) {
                    // Each connection its own value, so that each setting
                    // changes the LED and goes to the device.
                    ASSERT_TRUE(floods[i].send(MsgSetLed(0, 0, 0, 1, 20 + static_cast<int>(i))));
                    continue;
                }
                // Values of 20 and more always go to the device.
                MsgSetLeds leds(0, 0, 0);
                leds.mVal1 = 20 + n % 50;
                leds.mVal2 = 21;
                leds.mVal3 = 22;
                ASSERT_TRUE(floods[i].send(leds));
            }
        // A connection's requests are taken in the order it sent them: once
        // its round trip is back, they are queued or refused.
        for (zvtest::WireClient &flood : floods)
            ASSERT_TRUE(flood.sync());
        ASSERT_TRUE(single.send(MsgGetLed(0, 0, 0, 2)));
        std::vector<zvtest::SeenMsg> seen;
        ASSERT_TRUE(single.sync(&seen));
        for (const zvtest::SeenMsg &msg : seen)
            EXPECT_NE(msg.mType, DTA_LED) << "the single request was answered before its turn";

        // The single request is known by its frame: a device that answers
        // it may have done so before the test sees it in flight.
        int before = 0;
        for (;;) {
            std::optional<AwaitedAnswer> inFlight;
            ASSERT_TRUE(waitFor([&] {
                if (getLedFrames(*sim) > getLedsAtStart)
                    return true;
                inFlight = device->mRequests.inFlight();
                return inFlight && inFlight->mRequestType != GET_LED &&
                       device->mRequests.inFlightDeadline();
            }));
            if (getLedFrames(*sim) > getLedsAtStart)
                break;
            EXPECT_EQ(inFlight->mRequestType, c.isSetLed ? SET_LED : SET_LEDS);
            ++before;
            ASSERT_LE(before, c.maxBefore) << "the single request still waits";
            const int64_t deadline = *device->mRequests.inFlightDeadline();
            mClock.advance(deadline - Device::sTiming.mNowMs() + 1);
            device->mRequests.wake();
            ASSERT_TRUE(waitFor([&] {
                std::optional<AwaitedAnswer> now = device->mRequests.inFlight();
                return !now || now->mTicket != inFlight->mTicket;
            }));
        }
        // What the device received in the order it came: the flood's
        // requests before the single one.
        const int floodFrame = c.isSetLed ? DEV_SET_LED_FRAME : SET_LEDS_FRAME;
        const std::vector<zvsim::ReceivedFrame> frames = sim->received();
        int floodFramesBefore = 0;
        for (size_t k = framesAtStart; k < frames.size() && frames[k].id() != GET_LED_FRAME; ++k)
            if (frames[k].id() == floodFrame)
                ++floodFramesBefore;
        EXPECT_LE(floodFramesBefore, c.maxBefore);
        if (c.silenced != zvsim::DevSim::kAll) {
            // The device answers it: the single request has its own answer.
            const std::vector<zvtest::SeenMsg> got = collect(single, DTA_LED, 1);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].mErrCode, OK);
            auto answer = got[0].as<MsgTwoInts>();
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->mVal1, 2);
        }
        device.reset();
        floods.clear();
        mDaemon.reset();
        mSims.clear();
    }
}

// Requests queued when the device is pulled out: the one in flight and the
// queued ones are each answered once, with WRONG_DEVICE_IDX.
TEST_F(DeviceQueueTest, RequestsLeftAtAnUnplugAreEachAnsweredOnce) {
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
    constexpr int perClient = 20;
    for (zvtest::WireClient &client : clients)
        for (int n = 0; n < perClient; ++n) {
            // Values of 20 and more always go to the device.
            MsgSetLeds leds(0, 0, 0);
            leds.mVal1 = 20 + n;
            leds.mVal2 = 21;
            leds.mVal3 = 22;
            ASSERT_TRUE(client.send(leds));
        }
    ASSERT_TRUE(waitFor([&] { return device->mRequests.queuedCount() == 2 * perClient - 1; }));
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

// On the ASCII protocol a motion line is motion, whatever it answers: one
// program keeps requests for a sample queued while another watches the
// motion. The watcher gets every line; the asker gets each line that
// answers one of its requests, and, while it is in front, every line once.
TEST_F(DeviceAnswersTest, AnAsciiMotionLineReachesTheWatcherAndTheAskerOfASample) {
    constexpr int ASKED = 20;
    constexpr int LINES = 30;
    const std::pair<const char *, bool> cases[] = {
        {"the asker in front", true},
        {"the asker in the background", false},
    };
    for (const auto &[name, isAskerInFront] : cases) {
        SCOPED_TRACE(name);
        const char *zeroLine = "Identifying character read: 'z'";
        const int zeroLinesBefore = mProfile.countInLog(zeroLine);
        zvsim::DevSim *sim = nullptr;
        Daemon &daemon = serveOneDevice(1, sim, zvsim::Protocol::Ascii);
        ASSERT_TRUE(waitFor([&] { return mProfile.countInLog(zeroLine) > zeroLinesBefore; }));
        DeviceHold device = daemon.getDevice(0);
        ASSERT_TRUE(device);
        // Every line goes on as motion, however close to the one before.
        device->withDevPars([](DevPars &pars) { pars.mAs.mSendDelay = 0; });
        zvtest::WireClient watcher(mProfile.port());
        zvtest::WireClient asker(mProfile.port());
        ASSERT_TRUE(watcher.sync());
        ASSERT_TRUE(asker.sync());
        if (!isAskerInFront) {
            Transceiver *background = slot(1);
            ASSERT_NE(background, nullptr);
            daemon.setTrncvIdentity(background, "bgprogram", 4242);
        }
        // The lines come from the test alone, not as the device's answers.
        sim->silence('d');
        for (int i = 0; i < ASKED; ++i)
            ASSERT_TRUE(asker.send(MsgGetStdData(0)));
        ASSERT_TRUE(asker.sync());
        // One line for each request the device has received, as a device
        // answers; the rest unasked.
        const auto asked = [&] {
            const std::vector<zvsim::ReceivedFrame> frames = sim->received();
            return std::count_if(frames.begin(), frames.end(),
                                 [](const zvsim::ReceivedFrame &f) { return f.id() == 'd'; });
        };
        for (int i = 0; i < LINES; ++i) {
            if (i < ASKED) {
                ASSERT_TRUE(waitFor([&] { return asked() > i; })) << "request " << i;
            }
            ASSERT_TRUE(sim->sendMotion({100 + i, 0, 0, 0, 0, 50}));
        }

        EXPECT_EQ(static_cast<int>(collect(watcher, DTA_STD_DATA, LINES).size()), LINES);
        const int askerGets = isAskerInFront ? LINES : ASKED;
        const std::vector<zvtest::SeenMsg> answers = collect(asker, DTA_STD_DATA, askerGets);
        EXPECT_EQ(static_cast<int>(answers.size()), askerGets);
        for (const zvtest::SeenMsg &msg : answers) {
            EXPECT_EQ(msg.mErrCode, OK);
            EXPECT_EQ(msg.mTrnIdx, 1);
        }
        device.reset();
        mDaemon.reset();
        mSims.clear();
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

// What the daemon knows of a device's settings, what it takes for an answer
// and what it holds, on the injected device clock.
class DeviceConfirmedTest : public DeviceQueueTest {
protected:
    static constexpr int SET_SENS_FRAME = 0x8E;
    static constexpr int DTA_SENS_FRAME = 0x90;
    static constexpr int SET_NULL_RAD_FRAME = 0x95;
    static constexpr int SET_LED_FRAME = 0xA3;
    // The client library's budget of one call.
    static constexpr int64_t LIBRARY_BUDGET_MS = 2000;

    // The frames (or lines) with this id the device has received.
    static size_t framesWithId(const zvsim::DevSim &sim, int id) {
        const std::vector<zvsim::ReceivedFrame> frames = sim.received();
        return static_cast<size_t>(
            std::count_if(frames.begin(), frames.end(),
                          [id](const zvsim::ReceivedFrame &f) { return f.id() == id; }));
    }

    // A served device whose start-up lines have all been answered (the ASCII
    // protocol sends them unawaited), with nothing received yet.
    Daemon &serveQuietDevice(zvsim::DevSim *&sim, zvsim::Protocol protocol) {
        const char *zeroLine = "Identifying character read: 'z'";
        const int zeroLinesBefore = mProfile.countInLog(zeroLine);
        Daemon &daemon = serveOneDevice(1, sim, protocol);
        if (protocol == zvsim::Protocol::Ascii) {
            EXPECT_TRUE(waitFor([&] { return mProfile.countInLog(zeroLine) > zeroLinesBefore; }));
        }
        sim->clearReceived();
        return daemon;
    }

    // Moves the clock past the deadline of the request in flight, once its
    // write has ended.
    void timeOutInFlight() {
        DeviceHold device = mDaemon->getDevice(0);
        ASSERT_TRUE(device);
        std::optional<int64_t> deadline;
        ASSERT_TRUE(waitFor([&] {
            deadline = device->mRequests.inFlightDeadline();
            return deadline.has_value();
        }));
        mClock.advance(*deadline - Device::sTiming.mNowMs() + 1);
        device->mRequests.wake();
    }

    // The one answer of type the client gets (and nothing more of it).
    static zvtest::SeenMsg onlyAnswer(zvtest::WireClient &client, int type) {
        const std::vector<zvtest::SeenMsg> got = collect(client, type, 1);
        EXPECT_EQ(got.size(), 1u) << msgTypeToStr(type);
        return got.empty() ? zvtest::SeenMsg{} : got[0];
    }
};

// A set whose answer did not come leaves its value unknown: the same value
// set again goes to the device, and the call gets the device's answer, for
// a LED, the sensitivity and the null radius.
TEST_F(DeviceConfirmedTest, ASetWhoseAnswerDidNotComeGoesToTheDeviceWhenSetAgain) {
    struct Case {
        const char *name;
        int frame;
        int answerType;
        std::function<std::unique_ptr<Message>()> make;
        std::function<bool(const zvtest::SeenMsg &)> isOwn;
    };
    const Case cases[] = {
        {"a LED", SET_LED_FRAME, DTA_LED, [] { return std::make_unique<MsgSetLed>(0, 0, 0, 3, 5); },
         [](const zvtest::SeenMsg &m) {
             auto led = m.as<MsgTwoInts>();
             return led && led->mVal1 == 3 && led->mVal2 == 5;
         }},
        {"the sensitivity", SET_SENS_FRAME, DTA_SENS,
         [] { return std::make_unique<MsgSetSens>(0, 0, 0, 4, 4); },
         [](const zvtest::SeenMsg &m) {
             auto sens = m.as<MsgTwoInts>();
             return sens && sens->mVal1 == 4;
         }},
        {"the null radius", SET_NULL_RAD_FRAME, DTA_NULL_RAD,
         [] { return std::make_unique<MsgSetNullRad>(0, 0, 0, 6); },
         [](const zvtest::SeenMsg &m) {
             auto radius = m.as<MsgInt>();
             return radius && radius->mVal == 6;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zvsim::DevSim *sim = nullptr;
        serveQuietDevice(sim, zvsim::Protocol::Byte);
        zvtest::WireClient client(mProfile.port());
        ASSERT_TRUE(client.sync());

        // The device drops the first.
        sim->silence(c.frame, 1);
        ASSERT_TRUE(client.send(*c.make()));
        ASSERT_TRUE(sim->waitForFrame(c.frame, 10000));
        ASSERT_NO_FATAL_FAILURE(timeOutInFlight());
        EXPECT_EQ(onlyAnswer(client, c.answerType).mErrCode, ERR_CODE_NO_DEVICE_ANSWER);
        ASSERT_NO_FATAL_FAILURE(passQuietTime());

        ASSERT_TRUE(client.send(*c.make()));
        const zvtest::SeenMsg again = onlyAnswer(client, c.answerType);
        EXPECT_EQ(again.mErrCode, OK);
        EXPECT_TRUE(c.isOwn(again));
        EXPECT_EQ(framesWithId(*sim, c.frame), 2u) << "the second set was answered from memory";
        mDaemon.reset();
        mSims.clear();
    }
}

// A setter's answer that repeats another value is not the answer of the
// setter in flight, on the byte and on the ASCII protocol: one that comes
// after the quiet time, one the device sends twice, one of an earlier
// request that comes after the answer of a later one. It goes to nobody;
// each call gets its own answer or its error.
TEST_F(DeviceConfirmedTest, ASettersAnswerRepeatingAnotherValueIsNotTaken) {
    enum class Stray {
        LateBeyondTheQuietTime,
        SentTwice,
        AfterALaterAnswer
    };
    const std::pair<const char *, Stray> strays[] = {
        {"late beyond the quiet time", Stray::LateBeyondTheQuietTime},
        {"sent twice", Stray::SentTwice},
        {"a later request answered first", Stray::AfterALaterAnswer},
    };
    for (zvsim::Protocol protocol : {zvsim::Protocol::Byte, zvsim::Protocol::Ascii}) {
        const bool isByte = protocol == zvsim::Protocol::Byte;
        // The byte device's sensitivity, the ASCII device's null radius.
        const int setId = isByte ? SET_SENS_FRAME : 'n';
        const int answerType = isByte ? DTA_SENS : DTA_NULL_RAD;
        const auto makeSet = [&](int value) -> std::unique_ptr<Message> {
            if (isByte)
                return std::make_unique<MsgSetSens>(0, 0, 0, value, value);
            return std::make_unique<MsgSetNullRad>(0, 0, 0, value);
        };
        const auto valueOf = [&](const zvtest::SeenMsg &msg) {
            if (isByte) {
                auto sens = msg.as<MsgTwoInts>();
                return sens ? sens->mVal1 : -1;
            }
            auto radius = msg.as<MsgInt>();
            return radius ? radius->mVal : -1;
        };
        for (const auto &[name, stray] : strays) {
            SCOPED_TRACE(std::string(isByte ? "byte: " : "ASCII: ") + name);
            zvsim::DevSim *sim = nullptr;
            serveQuietDevice(sim, protocol);
            // The device's answer to a set of value for the client in slot
            // trn (the ASCII line names nobody).
            const auto answerWith = [&](int value, int trn) {
                if (isByte)
                    return sim->sendFrame(DTA_SENS_FRAME, {static_cast<uint8_t>(value)}, trn);
                return sim->sendRaw({'n', zvsim::nibbleChar(value), 0x0D});
            };
            // On the ASCII protocol the calls are of two programs.
            std::vector<zvtest::WireClient> clients;
            clients.emplace_back(mProfile.port());
            clients.emplace_back(mProfile.port());
            for (zvtest::WireClient &client : clients)
                ASSERT_TRUE(client.sync());
            zvtest::WireClient &first = clients[0];
            zvtest::WireClient &next = isByte ? clients[0] : clients[1];
            const int nextTrn = isByte ? 0 : 1;

            // The first set, of 3: lost, or answered by the device.
            if (stray == Stray::SentTwice) {
                ASSERT_TRUE(first.send(*makeSet(3)));
                const zvtest::SeenMsg own = onlyAnswer(first, answerType);
                EXPECT_EQ(own.mErrCode, OK);
                EXPECT_EQ(valueOf(own), 3);
            } else {
                sim->silence(setId, 1);
                ASSERT_TRUE(first.send(*makeSet(3)));
                ASSERT_TRUE(sim->waitForFrame(setId, 10000));
                ASSERT_NO_FATAL_FAILURE(timeOutInFlight());
                EXPECT_EQ(onlyAnswer(first, answerType).mErrCode, ERR_CODE_NO_DEVICE_ANSWER);
                ASSERT_NO_FATAL_FAILURE(passQuietTime());
            }
            int value = 4;
            if (stray == Stray::AfterALaterAnswer) {
                // The device answers the next set at once.
                ASSERT_TRUE(next.send(*makeSet(value)));
                const zvtest::SeenMsg own = onlyAnswer(next, answerType);
                EXPECT_EQ(own.mErrCode, OK);
                EXPECT_EQ(valueOf(own), value);
                value = 5;
            }
            // The set in flight: the stray answer of 3 comes first, then its own.
            sim->silence(setId, 1);
            const size_t setsBefore = framesWithId(*sim, setId);
            ASSERT_TRUE(next.send(*makeSet(value)));
            ASSERT_TRUE(waitFor([&] { return framesWithId(*sim, setId) > setsBefore; }));
            const char *droppedLine = "dropped:";
            const int dropped = mProfile.countInLog(droppedLine);
            ASSERT_TRUE(answerWith(3, 0));
            ASSERT_TRUE(waitFor([&] { return mProfile.countInLog(droppedLine) > dropped; }))
                << "the stray answer was not dropped";
            ASSERT_TRUE(answerWith(value, nextTrn));
            const zvtest::SeenMsg own = onlyAnswer(next, answerType);
            EXPECT_EQ(own.mErrCode, OK);
            EXPECT_EQ(valueOf(own), value);
            // Nobody got the stray one.
            for (zvtest::WireClient &client : clients) {
                std::vector<zvtest::SeenMsg> rest;
                ASSERT_TRUE(client.sync(&rest));
                for (const zvtest::SeenMsg &msg : rest)
                    EXPECT_NE(msg.mType, answerType) << "an answer beyond the asker's own";
            }
            clients.clear();
            mDaemon.reset();
            mSims.clear();
        }
    }
}

// Connections keep requests of a kind the device never answers queued
// (a LED's setting, the settings of two LEDs, an ASCII device's motion
// sample) beside a connection calling a kind it answers, call after call:
// once the unanswered kind has lost its answer twice in a row, the calls
// are written without waiting out an unanswered request.
TEST_F(DeviceConfirmedTest, AKindTheDeviceNeverAnswersDoesNotHoldUpAKindItAnswers) {
    constexpr int CALLS = 10;
    constexpr int QUEUED = 20;
    struct Case {
        const char *name;
        zvsim::Protocol protocol;
        std::vector<int> floodLeds;  // one flooding connection a LED; none: samples
    };
    const Case cases[] = {
        {"one connection setting a LED", zvsim::Protocol::Byte, {4}},
        {"two connections setting two LEDs", zvsim::Protocol::Byte, {4, 5}},
        {"an ASCII connection asking for samples", zvsim::Protocol::Ascii, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool isByte = c.protocol == zvsim::Protocol::Byte;
        zvsim::DevSim *sim = nullptr;
        Daemon &daemon = serveQuietDevice(sim, c.protocol);
        DeviceHold device = daemon.getDevice(0);
        ASSERT_TRUE(device);
        const int floodKinds = isByte ? static_cast<int>(c.floodLeds.size()) : 1;
        std::vector<zvtest::WireClient> floods;
        for (int i = 0; i < floodKinds; ++i) {
            floods.emplace_back(mProfile.port());
            ASSERT_TRUE(floods.back().sync());
        }
        zvtest::WireClient caller(mProfile.port());
        ASSERT_TRUE(caller.sync());
        const int floodType = isByte ? SET_LED : GET_STD_DATA;
        sim->silence(isByte ? SET_LED_FRAME : 'd');
        for (int n = 0; n < QUEUED; ++n)
            for (int i = 0; i < floodKinds; ++i) {
                if (isByte)
                    ASSERT_TRUE(floods[static_cast<size_t>(i)].send(
                        MsgSetLed(0, 0, 0, c.floodLeds[static_cast<size_t>(i)], 20 + n % 2)));
                else
                    ASSERT_TRUE(floods[0].send(MsgGetStdData(0)));
            }
        for (zvtest::WireClient &flood : floods)
            ASSERT_TRUE(flood.sync());

        // The caller asks about LED 1 (byte) or sets the null radius
        // (ASCII); the device answers each at once.
        const int callId = isByte ? GET_LED_FRAME : 'n';
        const int callAnswer = isByte ? DTA_LED : DTA_NULL_RAD;
        int waitedOut = 0;
        for (int call = 0; call < CALLS; ++call) {
            SCOPED_TRACE("call " + std::to_string(call));
            const size_t before = framesWithId(*sim, callId);
            if (isByte)
                ASSERT_TRUE(caller.send(MsgGetLed(0, 0, 0, 1)));
            else
                ASSERT_TRUE(caller.send(MsgSetNullRad(0, 0, 0, 1 + call % 2)));
            for (;;) {
                std::optional<AwaitedAnswer> inFlight;
                ASSERT_TRUE(waitFor([&] {
                    if (framesWithId(*sim, callId) > before)
                        return true;
                    inFlight = device->mRequests.inFlight();
                    return inFlight && inFlight->mRequestType == floodType &&
                           device->mRequests.inFlightDeadline();
                }));
                if (framesWithId(*sim, callId) > before)
                    break;
                // An unanswered request is in flight before the call: the
                // call waits it out.
                ++waitedOut;
                ASSERT_LE(waitedOut, 2 * floodKinds + 1) << "the call still waits";
                mClock.advance(*device->mRequests.inFlightDeadline() - Device::sTiming.mNowMs() +
                               1);
                device->mRequests.wake();
                ASSERT_TRUE(waitFor([&] {
                    std::optional<AwaitedAnswer> now = device->mRequests.inFlight();
                    return !now || now->mTicket != inFlight->mTicket;
                }));
            }
            const zvtest::SeenMsg answer = onlyAnswer(caller, callAnswer);
            EXPECT_EQ(answer.mErrCode, OK);
        }
        // Two losses in a row of each unanswered kind, then none.
        EXPECT_LE(waitedOut, 2 * floodKinds);
        device.reset();
        floods.clear();
        mDaemon.reset();
        mSims.clear();
    }
}

// A device that drops one SET_LED and answers everything else, with nothing
// else to do: the next call about that LED is answered within the client
// library's budget, counted from the error of the lost one.
TEST_F(DeviceConfirmedTest, OneLostAnswerCostsTheNextCallOfItsKindLessThanTheLibrarysBudget) {
    const std::pair<const char *, bool> cases[] = {
        {"asking about the LED", false},
        {"setting the LED again", true},
    };
    for (const auto &[name, isSet] : cases) {
        SCOPED_TRACE(name);
        zvsim::DevSim *sim = nullptr;
        Daemon &daemon = serveQuietDevice(sim, zvsim::Protocol::Byte);
        // The daemon's default answer time.
        daemon.mSettings.mDeviceTimeOut = 1000;
        daemon.publishSettings();
        DeviceHold device = daemon.getDevice(0);
        ASSERT_TRUE(device);
        ASSERT_EQ(device->getAnswerTimeMs(), 1000);
        zvtest::WireClient client(mProfile.port());
        ASSERT_TRUE(client.sync());

        sim->silence(SET_LED_FRAME, 1);
        ASSERT_TRUE(client.send(MsgSetLed(0, 0, 0, 3, 7)));
        ASSERT_TRUE(sim->waitForFrame(SET_LED_FRAME, 10000));
        ASSERT_NO_FATAL_FAILURE(timeOutInFlight());
        EXPECT_EQ(onlyAnswer(client, DTA_LED).mErrCode, ERR_CODE_NO_DEVICE_ANSWER);
        const int64_t errorAtMs = Device::sTiming.mNowMs();

        // The next call comes at once; the clock moves to the last moment of
        // its budget, not beyond.
        if (isSet)
            ASSERT_TRUE(client.send(MsgSetLed(0, 0, 0, 3, 7)));
        else
            ASSERT_TRUE(client.send(MsgGetLed(0, 0, 0, 3)));
        ASSERT_TRUE(client.sync());
        mClock.advance(errorAtMs + LIBRARY_BUDGET_MS - 1 - Device::sTiming.mNowMs());
        device->mRequests.wake();
        const zvtest::SeenMsg answer = onlyAnswer(client, DTA_LED);
        EXPECT_EQ(answer.mErrCode, OK);
        auto led = answer.as<MsgTwoInts>();
        ASSERT_TRUE(led);
        EXPECT_EQ(led->mVal1, 3);
        EXPECT_EQ(led->mVal2, isSet ? 7 : 0);
        device.reset();
        mDaemon.reset();
        mSims.clear();
    }
}

}  // namespace
}  // namespace devices_test

namespace {

// A request of one connection (its slot trn, a serial of its own) put on a
// device's queue.
DeviceRequests::Taken queueRequest(DeviceRequests &requests, int trn, int requestType,
                                   int answerType, int led) {
    AwaitedAnswer awaited;
    awaited.mAsker = AnswerAsker{trn, static_cast<uint64_t>(trn) + 100};
    awaited.mRequestType = requestType;
    awaited.mAnswerType = answerType;
    awaited.mLed = led;
    return requests.submit(awaited, nullptr);
}

}  // namespace

// The turns alone, on a device's queue itself: whatever the others have
// queued, a connection's single request goes after at most one request of
// each other connection (a first-come queue would send it last).
TEST(DeviceRequestTurns, ASingleRequestGoesAfterAtMostOneRequestOfEachOtherConnection) {
    struct Case {
        const char *name;
        int floods;    // connections with many requests queued
        int perFlood;  // the requests each has queued
    };
    const Case cases[] = {
        {"one connection with 100 queued", 1, 100},
        {"ten connections with 25 queued each", 10, 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRequests requests;
        const auto submit = [&](int trn, int led) {
            return queueRequest(requests, trn, SET_LED, DTA_LED, led);
        };
        for (int n = 0; n < c.perFlood; ++n)
            for (int f = 1; f <= c.floods; ++f)
                ASSERT_EQ(submit(f, 1), DeviceRequests::Taken::Queued);
        const int single = c.floods + 1;
        ASSERT_EQ(submit(single, 2), DeviceRequests::Taken::Queued);

        // Each request is answered as soon as it is sent.
        std::map<int, int> sentBefore;  // per connection, before the single one
        for (;;) {
            DeviceRequests::Step step =
                requests.waitForStep([] { return true; }, [] { return int64_t{0}; }, 1000);
            ASSERT_EQ(step.mKind, DeviceRequests::Step::Kind::Send);
            requests.finish(step.mAwaited.mTicket);
            if (step.mAwaited.mAsker.mTrn == single)
                break;
            ++sentBefore[step.mAwaited.mAsker.mTrn];
        }
        for (const auto &[trn, count] : sentBefore)
            EXPECT_LE(count, 1) << "connection " << trn;
        EXPECT_LE(sentBefore.size(), static_cast<size_t>(c.floods));
    }
}

// A kind that lost a single answer takes its turns again once its short
// hold has ended, however busy the device is with kinds it answers: pushed
// behind them for good, it would never be sent, and so never answered again.
TEST(DeviceRequestTurns, AKindThatLostOneAnswerIsSentAgainBesideBusyConnections) {
    constexpr int64_t ANSWER_TIME_MS = 1000;
    int64_t now = 0;
    const auto nowMs = [&] { return now; };
    DeviceRequests requests;
    const auto submit = [&](int trn, int requestType, int answerType, int led) {
        return queueRequest(requests, trn, requestType, answerType, led);
    };
    constexpr int LOSER = 1;
    ASSERT_EQ(submit(LOSER, SET_LED, DTA_LED, 3), DeviceRequests::Taken::Queued);
    DeviceRequests::Step step = requests.waitForStep([] { return true; }, nowMs, ANSWER_TIME_MS);
    ASSERT_EQ(step.mKind, DeviceRequests::Step::Kind::Send);
    requests.sent(step.mAwaited.mTicket, now + ANSWER_TIME_MS);
    now += ANSWER_TIME_MS;
    step = requests.waitForStep([] { return true; }, nowMs, ANSWER_TIME_MS);
    ASSERT_EQ(step.mKind, DeviceRequests::Step::Kind::TimedOut);

    // The same kind again, beside two connections that always have a
    // request of another kind queued, each answered at once.
    ASSERT_EQ(submit(LOSER, SET_LED, DTA_LED, 3), DeviceRequests::Taken::Queued);
    for (int trn : {2, 3})
        ASSERT_EQ(submit(trn, GET_LED, DTA_LED, 1), DeviceRequests::Taken::Queued);
    now += 2 * ANSWER_TIME_MS;  // past the single loss's hold
    int sentBefore = 0;
    for (; sentBefore < 50; ++sentBefore) {
        step = requests.waitForStep([] { return true; }, nowMs, ANSWER_TIME_MS);
        ASSERT_EQ(step.mKind, DeviceRequests::Step::Kind::Send);
        requests.finish(step.mAwaited.mTicket);
        const int trn = step.mAwaited.mAsker.mTrn;
        if (trn == LOSER)
            break;
        ASSERT_EQ(submit(trn, GET_LED, DTA_LED, 1), DeviceRequests::Taken::Queued);
    }
    EXPECT_LE(sentBefore, 2) << "the request of the kind that lost an answer waited behind "
                             << sentBefore << " others";
}
