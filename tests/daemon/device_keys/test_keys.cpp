// Key frames from the simulated device through the reading thread and the
// double-press thread: events without a second level pass at once, events
// with one wait for the window, which the test closes by moving the clock.
// Also the hand-over lock between the two threads, and stopping a device
// whatever its threads are waiting for.
#include <future>

#include "keys_test_support.h"

using namespace keystest;

namespace {

constexpr int32_t KEY1 = 1 << ZV_KEY_1;  // has a second-level function
constexpr int32_t KEY2 = 1 << ZV_KEY_2;  // second level empty
constexpr int32_t KEY3 = 1 << ZV_KEY_3;  // second level the same function
constexpr int32_t KEY6 = 1 << ZV_KEY_6;  // only the second level has a function
constexpr int32_t PANEL = 1 << ZV_KEY_PANEL;

class Keys : public KeysFixture {
protected:
    void SetUp() override {
        KeysFixture::SetUp();
        mSim = &plugSim("ZV300001");
        mDev = &makeDevice("ZV300001");
        ZvKeyAssignment &ka = mDev->mDevPars.mKa;
        ka.m1 = 10;
        ka.m1B = 11;
        ka.m2 = 12;
        ka.m2B = 0;
        ka.m3 = 13;
        ka.m3B = 13;
        ka.m6 = 0;
        ka.m6B = 14;
        ka.mPanel = 20;
        ka.mPanelB = 21;
        ASSERT_TRUE(waitFor([&] { return mDev->mDpThread.isRunning(); }));
        ASSERT_TRUE(waitIdle());
        mDaemon->mSeen.clear();
        mDaemon->clearFuncTypeQueries();
    }

    size_t queueSize() {
        std::lock_guard<std::mutex> guard(mDev->mKeyEventMutex);
        return mDev->mKeyEventBitmasks.size();
    }

    int tokenCount() {
        int value = -1;
        sem_getvalue(&mDev->mDpPtStopMutex.mSem, &value);
        return value;
    }

    // No window open, nothing waiting, and the reading thread holds the
    // hand-over lock again.
    bool waitIdle() {
        const bool isIdle = waitFor(
            [&] { return !mDev->mIsDpTimerRunning && queueSize() == 0 && tokenCount() == 0; });
        if (!isIdle) {
            ADD_FAILURE() << "timer running " << mDev->mIsDpTimerRunning << ", queued "
                          << queueSize() << ", count " << tokenCount() << ", cycle done "
                          << mDev->mIsDpCycleDone;
        }
        return isIdle;
    }

    // Sends a key frame that must wait; returns once it is queued.
    void sendQueued(int32_t mask, size_t queuedBefore) {
        ASSERT_TRUE(mSim->sendKeys(static_cast<uint32_t>(mask)));
        ASSERT_TRUE(waitFor([&] { return queueSize() == queuedBefore + 1; })) << "mask " << mask;
    }

    // Closes the open window by moving the clock.
    void closeWindow() {
        ASSERT_TRUE(waitFor([&] { return mDev->mIsDpTimerRunning.load(); }));
        mClock.advance(KeyTiming::DP_WINDOW_MS);
    }

    std::vector<zvtest::SeenMsg> keyEvents() { return mDaemon->mSeen.ofType(DTA_KEY_DATA); }

    zvsim::DevSim *mSim = nullptr;
    Device *mDev = nullptr;
};

TEST_F(Keys, SecondLevelExistsWhenItsFunctionIsSetAndDiffers) {
    struct Case {
        int16_t ft, ftShifted;
        bool expected;
    };
    const Case cases[] = {{5, 6, true},  {0, 6, true},  {5, 0, false},
                          {5, 5, false}, {0, 0, false}, {-3, 7, true}};
    for (const Case &c : cases) {
        mDev->mDevPars.mKa.m4 = c.ft;
        mDev->mDevPars.mKa.m4B = c.ftShifted;
        EXPECT_EQ(mDev->checkOnShiftLevel(ZV_KEY_4, mDev), c.expected)
            << c.ft << " / " << c.ftShifted;
    }
    mDaemon->clearFuncTypeQueries();
    mDev->checkOnShiftLevel(ZV_KEY_4, mDev);
    EXPECT_EQ(mDaemon->funcTypeQueries(), (std::vector<int>{ZV_KEY_4, ZV_KEY_4_B}));
}

TEST_F(Keys, KeysWithoutSecondLevelPassAtOnceFromTheReadingThread) {
    // The clock stands still: nothing here may wait for a window.
    const int32_t masks[] = {KEY2, 0, KEY3, 0, KEY3 | KEY6, 0, PANEL, 0, PANEL | (1 << ZV_KEY_MENU),
                             0};
    for (int32_t mask : masks) {
        ASSERT_TRUE(mSim->sendKeys(static_cast<uint32_t>(mask)));
    }
    ASSERT_TRUE(waitFor([&] { return keyEvents().size() == std::size(masks); }));
    const std::vector<zvtest::SeenMsg> seen = keyEvents();
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(valOf(seen[i]), masks[i]) << i;
        EXPECT_TRUE(seen[i].mIsFlagSet) << i;
        EXPECT_EQ(seen[i].mDevIdx, 0);
    }
    EXPECT_EQ(queueSize(), 0u);
    EXPECT_FALSE(mDev->mIsDpTimerRunning);
    // Keys 3 and 6 together count as key 3; the panel key alone has no key
    // index that could have a second level.
    const std::vector<int> queries = mDaemon->funcTypeQueries();
    EXPECT_EQ(std::count(queries.begin(), queries.end(), ZV_KEY_6), 0);
    EXPECT_GE(std::count(queries.begin(), queries.end(), ZV_KEY_END), 2);
    EXPECT_GE(std::count(queries.begin(), queries.end(), ZV_KEY_END + ZV_KEY_LEVEL_NUM), 2);
}

TEST_F(Keys, EventsInOneWindowReachTheDaemonAfterItShiftedWhenThreeOrMore) {
    struct Case {
        const char *name;
        std::vector<int32_t> inWindow;
        std::vector<int32_t> expected;
    };
    const std::vector<Case> cases = {
        {"single press", {KEY1, 0}, {KEY1, 0}},
        {"double press", {KEY1, 0, KEY1, 0}, {KEY1 << 17, 0}},
        {"press, release, press", {KEY1, 0, KEY1}, {KEY1 << 17}},
        {"three presses", {KEY1, 0, KEY1, 0, KEY1, 0}, {KEY1 << 17, 0, KEY1 << 17, 0}},
        {"other key inside the window", {KEY1, 0, KEY2, 0}, {KEY2 << 17, 0}},
        {"key with only a second level", {KEY6, 0}, {KEY6, 0}},
        {"double press of it", {KEY6, 0, KEY6, 0}, {KEY6 << 17, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mDaemon->mSeen.clear();
        for (size_t i = 0; i < c.inWindow.size(); ++i) {
            sendQueued(c.inWindow[i], i);
        }
        // Frozen clock: the window opens (the double-press thread runs when
        // it is scheduled) and nothing goes out.
        EXPECT_TRUE(waitFor([&] { return mDev->mIsDpTimerRunning.load(); }));
        EXPECT_TRUE(keyEvents().empty());
        closeWindow();
        ASSERT_TRUE(waitFor([&] { return keyEvents().size() >= c.expected.size(); }));
        ASSERT_TRUE(waitIdle());
        const std::vector<zvtest::SeenMsg> seen = keyEvents();
        ASSERT_EQ(seen.size(), c.expected.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(valOf(seen[i]), c.expected[i]) << i;
            EXPECT_FALSE(seen[i].mIsFlagSet) << i;
            EXPECT_EQ(seen[i].mDevIdx, 0);
        }
    }
}

// A press waits for a window that the double-press thread has not opened yet
// (here: the thread is stopped, as a loaded machine may delay it): its
// release must wait behind it instead of reaching the daemon core first.
TEST_F(Keys, ReleaseNeverOvertakesAPressWaitingForItsWindow) {
    mDev->stopDpDetectingThread();
    sendQueued(KEY1, 0);
    sendQueued(0, 1);
    EXPECT_FALSE(mDev->mIsDpTimerRunning);
    EXPECT_TRUE(keyEvents().empty());
}

TEST_F(Keys, ReleaseAfterTheWindowPassesAtOnce) {
    sendQueued(KEY1, 0);
    sendQueued(0, 1);
    sendQueued(KEY1, 2);
    closeWindow();
    ASSERT_TRUE(waitFor([&] { return keyEvents().size() == 1; }));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(valOf(keyEvents()[0]), KEY1 << 17);

    ASSERT_TRUE(mSim->sendKeys(0));
    ASSERT_TRUE(waitFor([&] { return keyEvents().size() == 2; }));
    EXPECT_EQ(valOf(keyEvents()[1]), 0);
    EXPECT_TRUE(keyEvents()[1].mIsFlagSet);
    EXPECT_EQ(queueSize(), 0u);
}

// Key presses that arrive while the double-press thread is handing over the
// events of the window before: each must end up in a window, and the
// hand-over lock must never count above one, nor open a window by itself.
TEST_F(Keys, HandOverAroundTheEndOfACycleLosesNothingAndCountsAtMostOne) {
    constexpr int PRESSES = 40;
    std::atomic<int> sent{1};
    mDaemon->setHook([&](Message *msg, Device *, bool isWaitForMyself) {
        if (msg->mType == DTA_KEY_DATA && !isWaitForMyself && sent < PRESSES) {
            ++sent;
            mSim->sendKeys(KEY1);  // on the double-press thread, while it sends
        }
    });
    std::atomic<bool> isSampling{true};
    std::atomic<int> maxCount{0};
    std::thread sampler([&] {
        while (isSampling) {
            const int value = tokenCount();
            if (value > maxCount)
                maxCount = value;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });

    ASSERT_TRUE(mSim->sendKeys(KEY1));
    const bool allSent = waitFor(
        [&] {
            if (mDev->mIsDpTimerRunning)
                mClock.advance(KeyTiming::DP_WINDOW_MS);
            return keyEvents().size() == static_cast<size_t>(PRESSES);
        },
        std::chrono::milliseconds(20000));
    mDaemon->setHook(nullptr);
    EXPECT_TRUE(allSent) << keyEvents().size() << " of " << PRESSES;
    EXPECT_TRUE(waitIdle());
    isSampling = false;
    sampler.join();
    EXPECT_LE(maxCount.load(), 1);
    for (const zvtest::SeenMsg &m : keyEvents()) {
        EXPECT_EQ(valOf(m), KEY1);
        EXPECT_FALSE(m.mIsFlagSet);
    }
    // With the clock standing still, an extra count would open a window that
    // never closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(mDev->mIsDpTimerRunning);
    EXPECT_EQ(tokenCount(), 0);
}

TEST_F(Keys, StoppingWithAnOpenWindowSendsWhatWaitsAndReturns) {
    sendQueued(KEY1, 0);
    ASSERT_TRUE(waitFor([&] { return mDev->mIsDpTimerRunning.load(); }));
    // The clock never moves: only the stop can end the window.
    auto stopped = std::async(std::launch::async, [&] { mDev->stopDpDetectingThread(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(mDev->mDpThread.isRunning());
    const std::vector<zvtest::SeenMsg> seen = keyEvents();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(valOf(seen[0]), KEY1);
    EXPECT_FALSE(seen[0].mIsFlagSet);
}

TEST_F(Keys, StoppingAfterTheDeviceWasUnpluggedReturns) {
    mSim->unplug();
    ASSERT_TRUE(waitFor([&] { return !mDev->isReading(); }));
    auto destroyed = std::async(std::launch::async, [&] { mDevices.clear(); });
    ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// A double-press thread still waiting for the reading thread's first take of
// the hand-over lock (here: a reading thread that is gone) leaves that wait
// when told to stop.
TEST_F(KeysFixture, StoppingBeforeTheReadingThreadTookTheLockReturns) {
    plugSim("ZV300002");
    Device &dev = makeDevice("ZV300002");
    dev.stopDpDetectingThread();
    dev.stopReadingThread();
    dev.mIsDpCycleDone = true;
    dev.mDpPtStopMutex.mIsLocked = false;

    // The thread's helper raises its run flag before the thread exists.
    ASSERT_TRUE(dev.mDpThread.start([&dev](const WorkerThread &) { dev.detectDoublePress(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_TRUE(dev.mDpThread.isRunning());
    EXPECT_FALSE(dev.mIsDpTimerRunning);
    dev.mDpThread.requestStop();
    const bool hasEnded =
        waitFor([&] { return !dev.mDpThread.isRunning(); });
    EXPECT_TRUE(hasEnded);
    if (!hasEnded) {
        FAIL() << "double-press thread did not end";
    }
    dev.mDpThread.stop();
}

TEST_F(Keys, AnExceptionOfTheDaemonCoreCostsOneEventNotTheThread) {
    mDaemon->setHook([](Message *msg, Device *, bool isWaitForMyself) {
        if (msg->mType == DTA_KEY_DATA && !isWaitForMyself &&
            static_cast<MsgInt *>(msg)->mVal == KEY1)
            throw std::runtime_error("handler failed");
    });
    sendQueued(KEY1, 0);
    sendQueued(0, 1);
    closeWindow();
    ASSERT_TRUE(waitFor([&] { return keyEvents().size() == 2; }));
    ASSERT_TRUE(waitIdle());
    mDaemon->setHook(nullptr);
    EXPECT_TRUE(mDev->mDpThread.isRunning());

    // The thread goes on with the next window.
    sendQueued(KEY1, 0);
    closeWindow();
    ASSERT_TRUE(waitFor([&] { return keyEvents().size() == 3; }));
    EXPECT_EQ(valOf(keyEvents()[2]), KEY1);
}

}  // namespace
