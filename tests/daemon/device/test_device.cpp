// The device object against the simulated device: the choice of transport
// and protocol, the waits for an answer (on the reading thread and from other
// threads), handling of the frames read (rest frames, pacing, screen saver,
// keep-awake, mouse), an unplug in the middle of a frame, and stopping.
#include <algorithm>
#include <cstring>
#include <map>
#include <limits>
#include <thread>

#include "device_enum.h"
#include "device_test_support.h"
#include "hex_bytes.h"
#include "log_capture.h"
#include "tree_snapshot.h"
#include "dev_sm_prot.h"
#include "exceptions.h"
#include "util.h"

using namespace devtest;

namespace {

class DeviceObject : public DeviceFixture {
protected:
    // Plain motion settings: every axis on, curve 3 with sensitivity 10.
    static void plainMotion(Device &dev) {
        ZvBasicSettings &bs = dev.mDevPars.mBs;
        ZvAdvancedSettings &as = dev.mDevPars.mAs;
        bs.mIsDom = false;
        bs.mNullRadius = 0;
        bs.mTraSens = 10;
        bs.mRotSens = 10;
        as.mSens = ZvAdvSens{};
        as.mIsX = as.mIsY = as.mIsZ = as.mIsA = as.mIsB = as.mIsC = true;
        as.mIsXRev = as.mIsYRev = as.mIsZRev = as.mIsARev = as.mIsBRev = as.mIsCRev = false;
        as.mIsRemap = false;
        as.mIsRightHandMode = false;
        as.mIsCapFuncToSend = false;
        as.mIsMouseMove = false;
        as.mIsMouseToRestore = false;
        as.mAverageNum = 1;
    }

    // Until the start-up's answers have all come in: no message has reached
    // the daemon for a while (on a loaded machine one can come after its
    // request gave up waiting).
    void waitForStartUpAnswers() {
        for (size_t seen = SIZE_MAX; seen != mDaemon->mSeen.size();) {
            seen = mDaemon->mSeen.size();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
};

TEST_F(DeviceObject, ProtocolFollowsSerialNumberModeAndSpecialList) {
    plugSim("ZV200001");
    Device &zv = makeDevice("ZV200001", 0);
    EXPECT_NE(dynamic_cast<DevZvProt *>(zv.mDevProtP.get()), nullptr);
    EXPECT_TRUE(zv.mIsGen);
    // The line settings reach the device in order but without waiting for
    // it: wait until it has taken the last of them.
    EXPECT_TRUE(waitFor([&] { return sim().hostLine().readTimeout == 50u; }));
    const zvsim::HostLine line = sim().hostLine();
    EXPECT_EQ(line.baudRate, 38400u);
    EXPECT_EQ(line.readTimeout, 50u);
    EXPECT_EQ(line.writeTimeout, 0u);
    EXPECT_NE(dynamic_cast<DevFtdiUsbCom *>(zv.mDevComP.get()), nullptr);

    plugSim("G2000002");
    Device &gen = makeDevice("G2000002", 1);
    EXPECT_NE(dynamic_cast<DevGenProt *>(gen.mDevProtP.get()), nullptr);
    EXPECT_EQ(dynamic_cast<DevZvProt *>(gen.mDevProtP.get()), nullptr);
    EXPECT_TRUE(gen.mIsGen);

    mDaemon->setMode(2);
    plugSim("ZV200003");
    Device &modeTwo = makeDevice("ZV200003", 2);
    EXPECT_EQ(dynamic_cast<DevZvProt *>(modeTwo.mDevProtP.get()), nullptr);
    EXPECT_TRUE(modeTwo.mIsGen);
    mDaemon->setMode(0);

    // A special serial number gets the ASCII protocol even with a 'G'.
    mSettings->mRadioModuleSerNos.push_back("G2000004");
    plugSim("G2000004", zvsim::Protocol::Ascii);
    Device &special = makeDevice("G2000004", 3);
    EXPECT_NE(dynamic_cast<DevSmProt *>(special.mDevProtP.get()), nullptr);
    EXPECT_FALSE(special.mIsGen);
    EXPECT_TRUE(waitFor([&] { return sim().hostLine().readTimeout == 1500u; }));
    const zvsim::HostLine asciiLine = sim().hostLine();
    EXPECT_EQ(asciiLine.baudRate, 9600u);
    EXPECT_EQ(asciiLine.readTimeout, 1500u);
    EXPECT_EQ(asciiLine.writeTimeout, 1500u);
    mSettings->mDeviceTimeOut = 20;
    mDaemon->publishSettings();
    mDevices.pop_back();
}

TEST_F(DeviceObject, NodeWithoutIdGetsTheInertTransport) {
    useDeviceTimeOut(20);  // the inert transport never answers the start-up's request
    mDevices.push_back(devsupport::makeStartedDevice(mDaemon.get(), 0, nodeFor("ZV200005", 0)));
    Device &dev = *mDevices.back();
    auto *com = dynamic_cast<DevSerCom *>(dev.mDevComP.get());
    ASSERT_NE(com, nullptr);
    EXPECT_EQ(com->mDevSerNum, "dummy");
    EXPECT_TRUE(dev.mIsInitialized);
    dev.stopReadingThread();
    EXPECT_FALSE(dev.isReading());
}

TEST_F(DeviceObject, TransportThatFailsLeavesNothingOpen) {
    const int before = zvplat::ftdiOpenHandleCount();
    EXPECT_THROW(Device(mDaemon.get(), 0, nodeFor("NOTPLUGGED")), ComError);
    EXPECT_EQ(zvplat::ftdiOpenHandleCount(), before);

    // Opened, then the line set-up fails: the handle is closed again.
    plugSim("ZV200006");
    zvplat::setFtdiFailure("FT_SetUSBParameters", 4);
    EXPECT_THROW(Device(mDaemon.get(), 0, nodeFor("ZV200006")), ComError);
    zvplat::clearFtdiFailures();
    EXPECT_EQ(zvplat::ftdiOpenHandleCount(), before);
    EXPECT_TRUE(waitFor([&] { return !sim().isOpen(); }));
    // The device can be created once the line works.
    Device &dev = makeDevice("ZV200006");
    EXPECT_TRUE(dev.isReading());
}

TEST_F(DeviceObject, IdleDeviceSleepsAndWakesAtTheNextInput) {
    mSettings->mTimeBeforeSleeping = 1;  // minutes
    plugSim("ZV200007");
    Device &dev = makeDevice("ZV200007");
    EXPECT_FALSE(dev.mIsSleeping);
    // An hour without input, as the reading thread sees it.
    dev.mLastActivityTime = Util::getTimeMs() - 3600 * 1000;
    ASSERT_TRUE(waitFor([&] { return dev.mIsSleeping.load(); }));
    EXPECT_TRUE(dev.mAreLightsOff);
    ASSERT_TRUE(sim().sendWheel(+1));
    ASSERT_TRUE(waitFor([&] { return !dev.mIsSleeping.load(); }));
    EXPECT_FALSE(dev.mAreLightsOff);
    // Other frames are no input: the device falls asleep again only after the idle time.
    ASSERT_TRUE(sim().sendFrame(144, {6}));
    ASSERT_TRUE(mDaemon->mSeen.waitForType(DTA_SENS));
    EXPECT_FALSE(dev.mIsSleeping);
}

TEST_F(DeviceObject, RestFramesReachTheDaemonOnceAndMotionEveryTime) {
    plugSim("ZV200010");
    Device &dev = makeDevice("ZV200010", 4);
    plainMotion(dev);
    const std::array<int, 6> rest{8192, 8192, 8192, 8192, 8192, 8192};
    const std::array<int, 6> moved{8192, 8192, 8192, 8192, 8192, 8592};  // s6 = 400
    for (const auto &frame : {rest, rest, moved, moved, rest, rest, rest, moved}) {
        ASSERT_TRUE(sim().sendMotion(frame));
    }
    ASSERT_TRUE(sim().sendWheel(+1));  // everything before it has been handled
    ASSERT_TRUE(mDaemon->mSeen.waitForType(WHEEL_RIGHT));

    const auto frames = mDaemon->mSeen.ofType(DTA_STD_DATA);
    ASSERT_EQ(frames.size(), 5u);
    const std::array<int, 6> zero{0, 0, 0, 0, 0, 0};
    // mX = 200, mZ = -100, mB = 100 through curve 3 with sensitivity 10.
    const std::array<int, 6> motion{66, 0, -8, 0, 8, 0};
    const bool isMotion[5] = {false, true, true, false, true};
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto data = frames[i].as<MsgDtaStdData>();
        ASSERT_NE(data, nullptr) << i;
        EXPECT_EQ((std::array<int, 6>{data->mX, data->mY, data->mZ, data->mA, data->mB, data->mC}),
                  isMotion[i] ? motion : zero)
            << i;
        EXPECT_EQ(frames[i].mDevIdx, 4);
        EXPECT_TRUE(frames[i].mIsFlagSet);
    }
    EXPECT_EQ(dev.mLastStdData.mX, 66);
    EXPECT_EQ(dev.mLastStdData.mB, 8);
    EXPECT_EQ(dev.mStdDataCnt, 3);
}

TEST_F(DeviceObject, FirstMotionAfterRestEndsAScreenSaverAndKeepsTheSystemAwake) {
    plugSim("ZV200011");
    Device &dev = makeDevice("ZV200011");
    plainMotion(dev);
    dev.mDevPars.mAs.mIsMouseMove = true;
    dev.mDevPars.mAs.mIsMouseToRestore = true;
    zvplat::setScreenSaverRunning(true);
    const std::array<int, 6> rest{8192, 8192, 8192, 8192, 8192, 8192};
    const std::array<int, 6> moved{8192, 8192, 8192, 8192, 8192, 8592};
    for (const auto &frame : {rest, moved, moved, rest})
        ASSERT_TRUE(sim().sendMotion(frame));
    ASSERT_TRUE(sim().sendWheel(+1));
    ASSERT_TRUE(mDaemon->mSeen.waitForType(WHEEL_RIGHT));

    EXPECT_EQ(mDaemon->played(), std::vector<std::string>{"210710"});
    const auto calls = zvplat::executionStateCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
    EXPECT_EQ(mDaemon->mRetrieveCount, 1);
    EXPECT_EQ(mDaemon->mResetCount, 2);  // the first rest frame and the last

    // A failed query counts as no screen saver.
    zvplat::setScreenSaverQueryFails(true);
    ASSERT_TRUE(sim().sendMotion(moved));
    ASSERT_TRUE(sim().sendWheel(+1));
    ASSERT_TRUE(mDaemon->mSeen.waitForType(WHEEL_RIGHT, 2));
    EXPECT_EQ(mDaemon->played().size(), 1u);
}

// A daemon that runs for days with a device in motion asks to keep the
// system awake again and again: what the platform records of it stays
// bounded and ends with the latest requests.
TEST(KeepAwakeRecord, HoldsTheLatestRequestsAndStaysBounded) {
    zvplat::resetPowerRecords();
    constexpr EXECUTION_STATE LATEST = ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED;
    for (int i = 0; i < 100000; ++i)
        SetThreadExecutionState(ES_SYSTEM_REQUIRED);
    SetThreadExecutionState(LATEST);
    const auto calls = zvplat::executionStateCalls();
    EXPECT_LE(calls.size(), 256u);
    ASSERT_GE(calls.size(), 128u);
    EXPECT_EQ(calls.back(), LATEST);
    EXPECT_EQ(calls[calls.size() - 2], ES_SYSTEM_REQUIRED);
    zvplat::resetPowerRecords();
}

TEST_F(DeviceObject, LegacyDevicesArePacedByTheSendDelay) {
    plugSim("ZV200012");
    Device &dev = makeDevice("ZV200012");
    plainMotion(dev);
    dev.mDevPars.mAs.mSendDelay = 100;
    MsgDtaStdData msg(0, 127, 0);

    auto forwardCount = [&] { return mDaemon->mSeen.ofType(DTA_STD_DATA).size(); };
    auto handle = [&](int32_t lastOffsetMs) {
        msg.mX = 200;
        msg.mY = msg.mZ = msg.mA = msg.mB = msg.mC = 0;
        int32_t last = Util::getTimeMs() + lastOffsetMs;
        return dev.handleMsg(&msg, &last, &dev);
    };

    // A byte-protocol device forwards every frame.
    EXPECT_TRUE(handle(0));
    EXPECT_EQ(forwardCount(), 1u);

    dev.mIsGen = false;
    EXPECT_TRUE(handle(-20));  // within the delay: dropped, still activity
    EXPECT_EQ(forwardCount(), 1u);
    EXPECT_TRUE(handle(-150));  // the delay has passed
    EXPECT_EQ(forwardCount(), 2u);
    EXPECT_TRUE(handle(+60000));  // the clock went back: counts as passed
    EXPECT_EQ(forwardCount(), 3u);
    int32_t last = Util::getTimeMs() - 500;
    const int32_t before = Util::getTimeMs();
    msg.mX = 200;
    dev.handleMsg(&msg, &last, &dev);
    EXPECT_GE(last - before, 0);  // a forwarded frame moves the time of the last forward

    // Across the wrap of the 32-bit clock the delay is still counted from the last forward.
    Util::setTimeSource([] { return std::numeric_limits<int32_t>::min() + 10; }, nullptr);
    const size_t forwardsBeforeWrap = forwardCount();
    const int32_t wrapCases[][2] = {
        {std::numeric_limits<int32_t>::max() - 50, 0},   // 61 ms before: dropped
        {std::numeric_limits<int32_t>::max() - 200, 1}, // 211 ms before: forwarded
    };
    for (const auto &c : wrapCases) {
        SCOPED_TRACE(c[0]);
        msg.mX = 200;
        last = c[0];
        dev.handleMsg(&msg, &last, &dev);
        EXPECT_EQ(forwardCount(), forwardsBeforeWrap + static_cast<size_t>(c[1]));
    }
    Util::setTimeSource(nullptr, nullptr);
    dev.mIsGen = true;
}

TEST_F(DeviceObject, OtherMessagesPassWithTheDeviceIndexAndCountAsActivityOnlyForInput) {
    plugSim("ZV200013");
    Device &dev = makeDevice("ZV200013", 6);
    dev.stopReadingThread();
    MsgDtaError err(9, 127, 0, 2, 6);
    int32_t last = 0;
    dev.mLastActivityTime = 5;
    EXPECT_FALSE(dev.handleMsg(&err, &last, &dev));
    EXPECT_EQ(dev.mLastActivityTime, 5);
    auto seen = mDaemon->mSeen.ofType(DTA_ERROR);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].mDevIdx, 6);
    ASSERT_NE(seen[0].as<MsgTwoInts>(), nullptr);
    EXPECT_EQ(seen[0].as<MsgTwoInts>()->mVal1, 2);

    MsgWheelLeft wheel(6, 127, 0);
    EXPECT_TRUE(dev.handleMsg(&wheel, &last, &dev));
    EXPECT_NE(dev.mLastActivityTime, 5);
    EXPECT_EQ(mDaemon->mSeen.ofType(WHEEL_LEFT).size(), 1u);
}

TEST_F(DeviceObject, ListOfTypesReadHoldsOneEntryPerTypeAndAHitRemovesIt) {
    plugSim("ZV200014");
    Device &dev = makeDevice("ZV200014");
    dev.stopReadingThread();
    dev.appendToLastReadMtList(DTA_SENS);
    dev.appendToLastReadMtList(DTA_LEDS);
    dev.appendToLastReadMtList(DTA_SENS);
    EXPECT_EQ(dev.mLastReadMtList, (std::vector<int>{DTA_LEDS, DTA_SENS}));
    EXPECT_TRUE(dev.isMtInLastReadMtList(DTA_SENS));
    EXPECT_FALSE(dev.isMtInLastReadMtList(DTA_SENS));
    EXPECT_FALSE(dev.isMtInLastReadMtList(DTA_LCD));
    EXPECT_EQ(dev.mLastReadMtList, (std::vector<int>{DTA_LEDS}));
    dev.clearLastReadMtList();
    EXPECT_TRUE(dev.mLastReadMtList.empty());
}

// A type read again right after itself, as motion is frame after frame,
// leaves the list as it was and wakes nobody; every other append wakes the
// waiters. A waiter asleep while the same type comes again and again still
// wakes for its own answer, and a waiter for a type read twice gets it.
TEST_F(DeviceObject, TheSameTypeReadAgainWakesNobodyAndEveryWaiterStillGetsItsAnswer) {
    plugSim("ZV200015");
    Device &dev = makeDevice("ZV200015");
    // The reading thread runs (a waiter waits only while it does), but the
    // start-up's answers have all come in and the device stays silent.
    waitForStartUpAnswers();
    auto list = [&] {
        std::lock_guard<Mutex> guard(dev.mReadMutex);
        return dev.mLastReadMtList;
    };
    auto appends = [&] {
        std::lock_guard<std::mutex> guard(dev.mMtListSignalMutex);
        return dev.mMtListGen;
    };
    dev.clearLastReadMtList();
    uint64_t before = appends();
    dev.appendToLastReadMtList(DTA_STD_DATA);
    dev.appendToLastReadMtList(DTA_STD_DATA);
    dev.appendToLastReadMtList(DTA_STD_DATA);
    EXPECT_EQ(appends() - before, 1u);
    before = appends();
    dev.appendToLastReadMtList(DTA_LEDS);
    dev.appendToLastReadMtList(DTA_STD_DATA);  // moved behind DTA_LEDS: a change
    EXPECT_EQ(appends() - before, 2u);
    EXPECT_EQ(list(), (std::vector<int>{DTA_LEDS, DTA_STD_DATA}));
    dev.clearLastReadMtList();

    struct Case {
        const char *name;
        std::vector<int> whileAsleep;  // appended once the waiter has looked
        // The list after the waiter took its answer: an answer read twice
        // is there again when the waiter took the first before the second.
        std::vector<std::vector<int>> left;
    };
    const std::vector<int> motion = {DTA_STD_DATA};
    const std::vector<int> motionAndAnswer = {DTA_STD_DATA, DTA_SEND_DELAY};
    const Case cases[] = {
        {"answer after the same other type again and again",
         {DTA_STD_DATA, DTA_STD_DATA, DTA_STD_DATA, DTA_SEND_DELAY},
         {motion}},
        {"answer read twice in a row", {DTA_SEND_DELAY, DTA_SEND_DELAY}, {motion, motionAndAnswer}},
        {"answer between two of another type",
         {DTA_STD_DATA, DTA_SEND_DELAY, DTA_STD_DATA},
         {motion}},
    };
    zvtest::LogCapture log("zv_device_mt_list", "log.txt", {ICM});
    const std::string look = "searching for DTA_SEND_DELAY in list";
    auto looks = [&] {
        const std::string text = log.text();
        size_t n = 0;
        for (size_t at = text.find(look); at != std::string::npos; at = text.find(look, at + 1))
            ++n;
        return n;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dev.clearLastReadMtList();
        dev.appendToLastReadMtList(DTA_STD_DATA);
        const size_t looked = looks();
        std::atomic<int> result{-1};
        std::thread waiter([&] {
            result = dev.waitForMtInLastReadMtList(DTA_SEND_DELAY, zvtest::ARRIVAL_LIMIT_MS) ? 1 : 0;
        });
        // The waiter has taken its count and looked: it sleeps, or is about to.
        EXPECT_TRUE(waitFor([&] { return looks() > looked; }));
        for (int type : c.whileAsleep)
            dev.appendToLastReadMtList(type);
        waiter.join();
        EXPECT_EQ(result, 1);
        const std::vector<int> now = list();
        EXPECT_NE(std::find(c.left.begin(), c.left.end(), now), c.left.end()) << now.size();
    }
    // Read twice before anybody waits: the one entry is there for the next wait.
    dev.clearLastReadMtList();
    dev.appendToLastReadMtList(DTA_SEND_DELAY);
    dev.appendToLastReadMtList(DTA_SEND_DELAY);
    EXPECT_TRUE(dev.waitForMtInLastReadMtList(DTA_SEND_DELAY, zvtest::ARRIVAL_LIMIT_MS));
    EXPECT_FALSE(dev.isMtInLastReadMtList(DTA_SEND_DELAY));
}

TEST_F(DeviceObject, WaitSucceedsOnTheAnswerAndFailsOnSilence) {
    plugSim("ZV200020");
    Device &dev = makeDevice("ZV200020");
    MsgSetSendDelay req(0, 127, 0, 80, 80);
    EXPECT_TRUE(dev.writeMsgWaitForResponse(req, DTA_SEND_DELAY, false));
    EXPECT_EQ(dev.mDevProtP->mRecCnt, 0);

    sim().silence(0x80);
    useDeviceTimeOut(300);
    MsgSetSendDelay other(0, 127, 0, 90, 90);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(dev.writeMsgWaitForResponse(other, DTA_SEND_DELAY, false));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    // A time-out passed to the wait replaces the daemon's: a longer one is
    // waited out in full.
    const int longer = dev.mDaemonP->getDevValues()->mDeviceTimeOut + 500;
    MsgSetSendDelay third(0, 127, 0, 95, 95);
    const auto start2 = std::chrono::steady_clock::now();
    EXPECT_FALSE(dev.writeMsgWaitForResponse(third, DTA_SEND_DELAY, false, longer));
    EXPECT_GE(std::chrono::steady_clock::now() - start2, std::chrono::milliseconds(longer));
}

TEST_F(DeviceObject, WaitDoesNotTakeAnAnswerReadBeforeItsRequest) {
    plugSim("ZV200021");
    Device &dev = makeDevice("ZV200021");
    waitForStartUpAnswers();
    mDaemon->mSeen.clear();
    // An answer of the awaited type arrives unasked before the request.
    ASSERT_TRUE(sim().sendFrame(130, {0, 70}));
    ASSERT_TRUE(mDaemon->mSeen.waitForType(DTA_SEND_DELAY));
    sim().silence(0x80);
    useDeviceTimeOut(300);
    MsgSetSendDelay req(0, 127, 0, 70, 70);
    EXPECT_FALSE(dev.writeMsgWaitForResponse(req, DTA_SEND_DELAY, false)) << [&] {
        std::string text = "frames the device got:";
        for (const zvsim::ReceivedFrame &f : sim().received())
            text += " " + std::to_string(f.id());
        text += "; messages seen:";
        for (const zvtest::SeenMsg &m : mDaemon->mSeen.all())
            text += " " + msgTypeToStr(m.mType) + "/" + std::to_string(m.mTrnIdx) + "/" +
                    zvtest::hex(m.mImage);
        return text;
    }();
    EXPECT_TRUE(sim().waitForFrame(0x80, 10000));
}

TEST_F(DeviceObject, NestedWaitOnTheReadingThreadReadsItsOwnAnswers) {
    plugSim("ZV200022");
    Device &dev = makeDevice("ZV200022");
    std::atomic<int> outerResult{-1};
    std::atomic<int> innerResult{-1};
    std::atomic<int> recCntAtInner{-1};
    std::atomic<bool> wasOnReadingThread{false};
    mDaemon->setHook([&](Message *msg, Device *device, bool) {
        if (msg->mType == INC_SENS) {
            wasOnReadingThread = device->isReadingThread();
            // The second button comes before the answer of the outer request.
            sim().sendButton(145);
            MsgSetSendDelay req(device->mIdx, 127, 0, 111, 111);
            outerResult = device->writeMsgWaitForResponse(req, DTA_SEND_DELAY, true) ? 1 : 0;
        } else if (msg->mType == DEC_SENS) {  // read during the outer wait
            recCntAtInner = device->mDevProtP->mRecCnt;
            MsgSetSendDelay req(device->mIdx, 127, 0, 222, 222);
            innerResult = device->writeMsgWaitForResponse(req, DTA_SEND_DELAY, true) ? 1 : 0;
        }
    });
    ASSERT_TRUE(sim().sendButton(146));
    ASSERT_TRUE(waitFor([&] { return outerResult != -1; }));
    EXPECT_TRUE(wasOnReadingThread);
    EXPECT_EQ(innerResult, 1);
    EXPECT_EQ(outerResult, 1);
    EXPECT_EQ(recCntAtInner, 1);  // the inner wait ran inside the outer one
    EXPECT_EQ(dev.mDevProtP->mRecCnt, 0);
    mDaemon->setHook(nullptr);

    // The lock is free again: another thread's wait goes through.
    MsgSetSendDelay req(0, 127, 0, 120, 120);
    EXPECT_TRUE(dev.writeMsgWaitForResponse(req, DTA_SEND_DELAY, false));
    std::vector<int> delays;
    for (const auto &f : sim().received()) {
        if (f.id() == 0x80 && f.bytes.size() == 5)
            delays.push_back(f.bytes[2] * 128 + f.bytes[3]);
    }
    EXPECT_EQ(delays, (std::vector<int>{111, 222, 120}));
}

TEST_F(DeviceObject, WaitOnTheReadingThreadReadsItselfWhateverTheCallerSays) {
    plugSim("ZV200024");
    makeDevice("ZV200024");
    std::atomic<int> result{-1};
    mDaemon->setHook([&](Message *msg, Device *device, bool) {
        if (msg->mType == INC_LEDS) {
            MsgSetSendDelay req(device->mIdx, 127, 0, 55, 55);
            // Polling the list here would wait for a thread that is busy with us.
            result = device->writeMsgWaitForResponse(req, DTA_SEND_DELAY, false) ? 1 : 0;
        }
    });
    ASSERT_TRUE(sim().sendButton(160));
    ASSERT_TRUE(waitFor([&] { return result != -1; }));
    EXPECT_EQ(result, 1);
    mDaemon->setHook(nullptr);
}

TEST_F(DeviceObject, SecondThreadWaitsUntilTheFirstWaitEnds) {
    plugSim("ZV200023");
    Device &dev = makeDevice("ZV200023");
    sim().silence(0x80, 1);  // the first request stays unanswered
    std::atomic<int64_t> secondFrameAt{0};
    sim().setFrameObserver([&](const zvsim::ReceivedFrame &f) {
        if (f.id() == 0x80 && f.bytes.size() == 5 && f.bytes[3] == 20) {
            secondFrameAt = std::chrono::steady_clock::now().time_since_epoch().count();
        }
    });
    std::atomic<bool> firstResult{true};
    const int64_t startedAt = std::chrono::steady_clock::now().time_since_epoch().count();
    // The first wait's own 300 ms; the second, answered, has the daemon's
    // unhurried one.
    std::thread first([&] {
        MsgSetSendDelay req(0, 127, 0, 10, 10);
        firstResult = dev.writeMsgWaitForResponse(req, DTA_SEND_DELAY, false, 300);
    });
    // The first request is on its way before the second is written.
    ASSERT_TRUE(sim().waitForFrame(0x80, zvtest::ARRIVAL_LIMIT_MS));
    MsgSetSendDelay req(0, 127, 0, 20, 20);
    const bool secondResult = dev.writeMsgWaitForResponse(req, DTA_SEND_DELAY, false);
    first.join();
    // The simulator may tell its observer about a frame after it has answered it.
    EXPECT_TRUE(waitFor([&] { return secondFrameAt != 0; }));
    sim().setFrameObserver(nullptr);
    EXPECT_FALSE(firstResult);
    EXPECT_TRUE(secondResult);
    ASSERT_NE(secondFrameAt, 0);
    // The second request left only after the first wait had run its 300 ms.
    EXPECT_GE(std::chrono::steady_clock::duration(secondFrameAt.load() - startedAt),
              std::chrono::milliseconds(280));
}

TEST_F(DeviceObject, WritesGetTheTransportWhileTheLineIsIdle) {
    plugSim("ZV200025");
    Device &dev = makeDevice("ZV200025");
    sim().silence(0x80);  // nothing comes back: the reading thread only waits on the line
    for (int value = 1; value <= 20; ++value) {
        MsgSetSendDelay req(0, 127, 0, value, value);
        EXPECT_EQ(dev.writeMsg(req), 5);
    }
    // Each write waits at most for one read of the idle line (50 ms).
    EXPECT_TRUE(sim().waitForFrames(20, zvtest::ARRIVAL_LIMIT_MS));
}

TEST_F(DeviceObject, UnplugInTheMiddleOfAFrameEndsTheReadingThread) {
    plugSim("ZV200030");
    Device &dev = makeDevice("ZV200030");
    ASSERT_TRUE(sim().sendRaw({0x85, 0x7F, 0x40, 0x00, 0x40}));
    sim().unplug();
    ASSERT_TRUE(waitFor([&] { return !dev.isReading(); }));
    EXPECT_TRUE(mDaemon->mSeen.ofType(DTA_STD_DATA).empty());
    MsgSetSendDelay req(0, 127, 0, 50, 50);
    EXPECT_EQ(dev.writeMsg(req), 0);
    EXPECT_FALSE(dev.writeMsgWaitForResponse(req, DTA_SEND_DELAY, false));
    // Stopping again, as removing the device does, returns at once.
    dev.stopReadingThread();
    dev.stopReadingThread();
    dev.stopGstrDetectingThread();
    dev.stopDpDetectingThread();
    dev.stopDpDetectingThread();
}

TEST_F(DeviceObject, ToStringNamesTheDeviceAndItsNode) {
    plugSim("ZV200031");
    Device &dev = makeDevice("ZV200031", 7);
    const std::string text = dev.toString();
    EXPECT_NE(text.find("              mIdx: 7"), std::string::npos);
    EXPECT_NE(text.find("     serial number: ZV200031"), std::string::npos);
    EXPECT_NE(text.find("       description: "), std::string::npos) << text;
    EXPECT_NE(text.find("          mDevComP: "), std::string::npos) << text;
}

// The checking pass tries a listed device whose port cannot be opened again
// and again. The first try makes the device, whose open fails with the error
// told; its folder, made and filled then, is left alone on every later pass,
// and each later pass costs one open of the port and tells nothing new; no
// pass fails for it. Once the port opens, the next pass makes the device.
TEST_F(DeviceObject, APortThatNeverOpensCostsOneOpenAPassAndLeavesItsFolderUntouched) {
    namespace fs = std::filesystem;
    plugSim("ZV200009");  // listed by the driver
    mDaemon->publishSettings();
    zvplat::setFtdiFailure("FT_OpenEx", FT_DEVICE_NOT_OPENED);
    const int nodeDelayMs = DevEnum::sNodeDelayMs;
    DevEnum::sNodeDelayMs = 0;
    std::vector<Device *> devices;
    zvtest::LogCapture log("zv_device_unopened", "log.txt", {WRN, CRT});
    EXPECT_NO_THROW(DevEnum::createDevices(mDaemon.get(), devices, {}, ""));
    const std::string folder = devicesDir() + "/ZV200009";
    ASSERT_TRUE(fs::is_directory(folder));
    const std::map<std::string, std::string> stamps = zvtest::treeStamps(folder);
    const std::map<std::string, std::string> bytes = zvtest::treeSnapshot(folder);
    ASSERT_EQ(stamps.count("common.cfg"), 1u);

    zvplat::clearFtdiCallLog();
    constexpr int kPasses = 25;
    for (int i = 0; i < kPasses; ++i) {
        EXPECT_NO_THROW(DevEnum::createDevices(mDaemon.get(), devices, {}, ""));
    }
    const std::string told = log.stop();
    auto timesTold = [&](const std::string &text) {
        size_t n = 0;
        for (size_t at = told.find(text); at != std::string::npos; at = told.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(timesTold("Error opening device! rc: 3."), 1u) << told;
    EXPECT_EQ(timesTold("Opening device[0] 'ZV200009' ..."), 1u);
    EXPECT_EQ(timesTold("still cannot be opened"), 0u);  // the debug level is off
    const std::vector<std::string> calls = zvplat::ftdiCallLog();
    auto count = [&](const std::string &start) {
        return std::count_if(calls.begin(), calls.end(),
                             [&](const std::string &c) { return c.rfind(start, 0) == 0; });
    };
    EXPECT_EQ(count("FT_OpenEx(ZV200009, 1) -> 3"), kPasses);
    EXPECT_EQ(count("FT_OpenEx("), kPasses);
    EXPECT_EQ(count("FT_Open("), 0);  // no transport made, no version asked
    EXPECT_TRUE(devices.empty());
    EXPECT_EQ(zvtest::treeStamps(folder), stamps);
    EXPECT_EQ(zvtest::treeSnapshot(folder), bytes);
    EXPECT_EQ(zvplat::ftdiOpenHandleCount(), 0);

    zvplat::clearFtdiFailures();
    EXPECT_NO_THROW(DevEnum::createDevices(mDaemon.get(), devices, {}, ""));
    DevEnum::sNodeDelayMs = nodeDelayMs;
    ASSERT_EQ(devices.size(), 1u);
    mDevices.emplace_back(devices.front());
    EXPECT_TRUE(mDevices.back()->isReading());
}

TEST_F(DeviceObject, UnsafeSerialNumberStaysInsideTheDevicesFolder) {
    plugSim("..");
    Device &dev = makeDevice("..");
    namespace fs = std::filesystem;
    const fs::path devices = fs::weakly_canonical(mDir + "/Zelvapad/Devices");
    const fs::path folder = fs::weakly_canonical(dev.mDevPars.mSettingsDirPath);
    EXPECT_EQ(folder.parent_path(), devices) << folder;
}

}  // namespace

namespace {

TEST(DevInfoNodeCopy, TakesTheTextsUpToTheirEndOrTheirField) {
    FT_DEVICE_LIST_INFO_NODE raw;
    std::memset(&raw, 'x', sizeof(raw));
    raw.Flags = 2;
    raw.Type = 5;
    raw.ID = 0x04036001;
    raw.LocId = 17;
    std::memcpy(raw.SerialNumber, "ABCDEFGHIJKLMNOP", 16);  // fills the field, no end
    std::memcpy(raw.Description, "Zelvapad", 9);
    raw.ftHandle = nullptr;

    DevInfoNode node;
    node = raw;
    EXPECT_EQ(node.mSerialNumber, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(node.mDescription, "Zelvapad");
    EXPECT_EQ(node.mId, 0x04036001u);
    EXPECT_EQ(node.toString("> "), "> "
                                   "            ID: 67330049\n"
                                   "> "
                                   "          type: 5\n"
                                   "> "
                                   "        handle: " +
                                       Util::toString(static_cast<const void *>(nullptr)) +
                                       "\n"
                                       "> "
                                       "       loc. ID: 17\n"
                                       "> "
                                       "         flags: 2\n"
                                       "> "
                                       " serial number: ABCDEFGHIJKLMNOP\n"
                                       "> "
                                       "   description: Zelvapad");
}

}  // namespace
