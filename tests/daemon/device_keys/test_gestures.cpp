// Wheel frames from the simulated device become gesture sequences on the
// reading thread; the gesture thread evaluates a sequence once the wheel has
// been quiet long enough on the test's clock and triggers the function of
// the gesture's entry.
#include "func_type.h"
#include "keys_test_support.h"

using namespace keystest;

namespace {

// Drives one simulated device with gesture mode on for both wheel directions. Each test feeds
// wheel steps through step(), which moves the manual clock and waits until the step has been
// recorded, then looks at the sequence collected so far and at the TRIGGER_FUNC messages. The
// clock stands still between calls, so a sequence ends only when a test advances or sets back the
// time.
class Gestures : public KeysFixture {
protected:
    void SetUp() override {
        KeysFixture::SetUp();
        mSim = &plugSim("ZV400001");
        mDev = &makeDevice("ZV400001");
        ZvKeyAssignment &ka = mDev->mDevPars.mKa;
        // Both directions are switched to gestures, and the eight entries get distinct numbers, so
        // a triggered value tells which entry was used: 103 can only come from "lr".
        ka.mWheelLeft = HNDL_WHEEL_GESTURES;
        ka.mWheelRight = HNDL_WHEEL_GESTURES;
        ka.mWheelL = 101;
        ka.mWheelR = 102;
        ka.mWheelLr = 103;
        ka.mWheelRl = 104;
        ka.mWheelLrl = 105;
        ka.mWheelRlr = 106;
        ka.mWheelLl = 107;
        ka.mWheelRr = 108;
        // Messages are cleared only once the gesture thread runs, so that the tests count from an
        // empty record.
        ASSERT_TRUE(waitFor([&] { return mDev->mGstrThread.isRunning(); }));
        mDaemon->mSeen.clear();
    }

    size_t wheelSteps() {
        return mDaemon->mSeen.ofType(WHEEL_LEFT).size() + mDaemon->mSeen.ofType(WHEEL_RIGHT).size();
    }

    // One wheel step after the given pause on the test's clock.
    void step(char dir, int32_t pauseMs) {
        // The pause must pass before the frame is sent, and the wait below keeps the next advance
        // from overtaking this step; otherwise the reading thread could see a later time than the
        // case intends.
        mClock.advance(pauseMs);
        const size_t before = wheelSteps();
        ASSERT_TRUE(mSim->sendWheel(dir == 'l' ? -1 : 1));
        ASSERT_TRUE(waitFor([&] { return wheelSteps() == before + 1; }));
    }

    // The device's threads work on the sequence too, so it is copied under the gesture's own
    // mutex.
    std::string sequence() {
        std::lock_guard<std::mutex> guard(mDev->mWheelGesture.mMutex);
        return mDev->mWheelGesture.mSequence;
    }
    bool isNew() {
        std::lock_guard<std::mutex> guard(mDev->mWheelGesture.mMutex);
        return mDev->mWheelGesture.mIsNew;
    }

    zvsim::DevSim *mSim = nullptr;
    Device *mDev = nullptr;
};

struct Step {
    char dir;
    int32_t pauseMs;  // before the step
};

struct GestureCase {
    const char *name;
    std::vector<Step> steps;
    std::string sequence;  // collected
    int32_t function;      // triggered; 0: none
};

// A step in the same direction adds a letter only after a pause of 200 ms or more, counted from
// the step before: four rights 199 ms apart span 597 ms and still give "r", while two rights 200
// ms apart give "rr". A change of direction adds a letter even after 20 ms.
TEST_F(Gestures, FinishedSequencesTriggerTheFunctionOfTheirEntry) {
    const std::vector<GestureCase> cases = {
        {"left, left within 100 ms", {{'l', 0}, {'l', 100}}, "l", 101},
        {"right", {{'r', 0}}, "r", 102},
        {"left, right", {{'l', 0}, {'r', 50}}, "lr", 103},
        {"right, left", {{'r', 0}, {'l', 50}}, "rl", 104},
        {"left, right, left", {{'l', 0}, {'r', 50}, {'l', 50}}, "lrl", 105},
        {"right, left, right", {{'r', 0}, {'l', 30}, {'r', 30}}, "rlr", 106},
        {"left, pause 250 ms, left", {{'l', 0}, {'l', 250}}, "ll", 107},
        {"right, pause 200 ms, right", {{'r', 0}, {'r', 200}}, "rr", 108},
        {"right, right, right within 199 ms each",
         {{'r', 0}, {'r', 199}, {'r', 199}, {'r', 199}},
         "r",
         102},
        {"left, right, left, right quickly",
         {{'l', 0}, {'r', 20}, {'l', 20}, {'r', 20}},
         "lrlr",
         0},
        {"three lefts 200 ms apart", {{'l', 0}, {'l', 200}, {'l', 200}}, "lll", 0},
        {"pause of 399 ms keeps the gesture open", {{'l', 0}, {'r', 399}}, "lr", 103},
    };
    for (const GestureCase &c : cases) {
        SCOPED_TRACE(c.name);
        mDaemon->mSeen.clear();
        // Separates the cases on the clock, as the first step of each has a pause of 0.
        mClock.advance(1000);
        for (const Step &s : c.steps) {
            step(s.dir, s.pauseMs);
        }
        EXPECT_EQ(sequence(), c.sequence);
        EXPECT_TRUE(isNew());

        // Not quiet long enough yet: the sequence stays.
        mClock.advance(KeyTiming::GSTR_END_MS - 1);
        // Real time, not clock time: it gives the gesture thread the chance to act wrongly, since
        // a missing message cannot be waited for.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_TRUE(isNew());
        EXPECT_TRUE(mDaemon->mSeen.ofType(TRIGGER_FUNC).empty());

        mClock.advance(1);
        ASSERT_TRUE(waitFor([&] { return !isNew(); }));
        EXPECT_EQ(sequence(), "");
        if (c.function != 0) {
            ASSERT_TRUE(waitFor([&] { return mDaemon->mSeen.ofType(TRIGGER_FUNC).size() == 1; }));
            const zvtest::SeenMsg trig = mDaemon->mSeen.ofType(TRIGGER_FUNC)[0];
            EXPECT_EQ(valOf(trig), c.function);
            EXPECT_TRUE(trig.mIsFlagSet);
            EXPECT_EQ(trig.mDevIdx, 0);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_TRUE(mDaemon->mSeen.ofType(TRIGGER_FUNC).empty());
        }
        // Every step still reached the daemon core as a wheel step.
        EXPECT_EQ(wheelSteps(), c.steps.size());
    }
}

// The step is now 5000 ms in the future, a negative quiet time. The gesture must still end, or it
// would stay open until the clock caught up.
TEST_F(Gestures, ClockSetBackCountsAsQuietLongEnough) {
    step('l', 0);
    mClock.advance(-5000);
    ASSERT_TRUE(waitFor([&] { return mDaemon->mSeen.ofType(TRIGGER_FUNC).size() == 1; }));
    EXPECT_EQ(valOf(mDaemon->mSeen.ofType(TRIGGER_FUNC)[0]), 101);
}

TEST_F(Gestures, WithoutGestureModeTheWheelOnlyPassesItsSteps) {
    // Only the left direction leaves gesture mode, yet the right step is not collected either:
    // both directions must be set to gestures.
    mDev->mDevPars.mKa.mWheelLeft = 0;
    step('l', 0);
    step('r', 50);
    EXPECT_EQ(sequence(), "");
    EXPECT_FALSE(isNew());
    mClock.advance(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(mDaemon->mSeen.ofType(TRIGGER_FUNC).empty());
}

TEST_F(Gestures, TableAndTriggerOfSequenceTexts) {
    for (const char *known : {"l", "r", "lr", "rl", "lrl", "rlr", "ll", "rr"}) {
        EXPECT_TRUE(mDev->compareGesture(known)) << known;
    }
    for (const char *unknown : {"", "end", "lrlr", "lll", "x", "L"}) {
        EXPECT_FALSE(mDev->compareGesture(unknown)) << unknown;
    }
    // An unknown text triggers no function (index 0) after its error.
    mDev->triggerGestureFunction("lrlr");
    // A negative function number is passed on unchanged. Both triggers run on the test's own
    // thread, so their messages are read without waiting.
    mDev->mDevPars.mKa.mWheelRl = -2;
    mDev->triggerGestureFunction("rl");
    const std::vector<int32_t> vals = mDaemon->valsOfType(TRIGGER_FUNC);
    EXPECT_EQ(vals, (std::vector<int32_t>{0, -2}));
}

}  // namespace
