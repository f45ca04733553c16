// The plug-in's navigation in the CAD host double of this process: the timer
// cadence and the cap loop under an injected clock, the paper and model
// steps, the release, the view and object movements worked out by hand, and
// the host's failures. The test build of the plug-in lets the test set the
// device values and run the ticks itself; the last test drives the product
// plug-in through a real daemon and a simulated device.
#include "ini_edit.h"
#include "zvplat/acad/acad_control.h"
#include "zvplat/desktop_control.h"

#include <dlfcn.h>
#include <signal.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "acad_navigation_daemon.h"
#include "acad_test_door.h"
#include "daemon_profile.h"
#include "file_util.h"
#include "peer_process.h"
#include "scoped_env.h"
#include "server_process.h"
#include "temp_dir.h"
#include "temp_profile.h"
#include "wait.h"

namespace {

// Default tolerance of the comparisons by expectNear and of the direct EXPECT_NEAR checks. A test
// that wants another one passes it: 0.0 asks for identical values, and 1e-6 is used for the view
// written back at release.
constexpr double TOL = 1e-9;

// ---- the injected clock: each reading advances it by one step ----
std::atomic<int32_t> gNowMs{0};
// Milliseconds added by each reading. At 0 the clock stands still, so a tick with the cap pushed
// would not reach its time limit. Tests that run such a tick set a step first.
std::atomic<int32_t> gStepMs{0};
// Counts the calls to the injected sleep, so that a test can prove that the cap loop ran without
// sleeping.
std::atomic<int> gSleeps{0};

// Returns the time before the advance: with a start of 1000 and a step of 600, successive readings
// are 1000, 1600 and 2200. How many steps a tick makes thus depends on the number of readings and
// not on the speed of the machine.
int32_t injectedNowMs() {
    return gNowMs.fetch_add(gStepMs.load());
}
// Neither waits nor moves the clock; time passes by readings alone.
void injectedSleepMs(int32_t) {
    ++gSleeps;
}

using zvacadtest::NAVIGATION_INI;

// ---- hand-worked geometry: turns by the right-hand rule, written out ----
AcGePoint3d turnAboutX(const AcGePoint3d &p, const AcGePoint3d &c, double angle) {
    // A positive angle takes Y towards Z, and x is left as it is. The centre is subtracted first
    // and added back, so a point on the axis stays where it was.
    const double y = p.y - c.y;
    const double z = p.z - c.z;
    return {p.x, c.y + y * std::cos(angle) - z * std::sin(angle),
            c.z + y * std::sin(angle) + z * std::cos(angle)};
}
// A positive angle takes Z towards X, so the minus sign stands in the z line here, unlike in the
// other two turns. A camera at (0, 0, 10) turned by a small negative angle about the origin moves
// towards negative x.
AcGePoint3d turnAboutY(const AcGePoint3d &p, const AcGePoint3d &c, double angle) {
    const double x = p.x - c.x;
    const double z = p.z - c.z;
    return {c.x + x * std::cos(angle) + z * std::sin(angle), p.y,
            c.z - x * std::sin(angle) + z * std::cos(angle)};
}
// A positive angle takes X towards Y. The selected-object test applies this turn before the one
// about X; the two do not commute, so the order is part of the expectation.
AcGePoint3d turnAboutZ(const AcGePoint3d &p, const AcGePoint3d &c, double angle) {
    const double x = p.x - c.x;
    const double y = p.y - c.y;
    return {c.x + x * std::cos(angle) - y * std::sin(angle),
            c.y + x * std::sin(angle) + y * std::cos(angle), p.z};
}

// Compares each coordinate with EXPECT, so one wrong coordinate does not hide the others. The
// limit is absolute and not scaled by the size of the numbers.
void expectNear(const AcGePoint3d &actual, const AcGePoint3d &expected, double tol = TOL) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}
// The same comparison for directions. Length counts too, so a direction that is right but no
// longer of the expected length fails.
void expectNear(const AcGeVector3d &actual, const AcGeVector3d &expected, double tol = TOL) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

// Midpoint of the extents, used as the position of an object: a box from (0, 0, 0) to (2, 2, 2)
// gives (1, 1, 1), and a shift of the box shifts this point by the same amount.
AcGePoint3d center(const AcDbExtents &e) {
    return {(e.minPoint().x + e.maxPoint().x) / 2, (e.minPoint().y + e.maxPoint().y) / 2,
            (e.minPoint().z + e.maxPoint().z) / 2};
}

// A model view looking down from 45 degrees: screen X is (-1, 0, 0), Y and Z
// have equal vertical and horizontal parts.
zvacad::ViewState tiltedView(bool isPerspective, double upSign = 1.0) {
    // The look direction (0, 10, -10) and the up vector (0, h, h), h being the root of 0.5, are
    // perpendicular: 10h - 10h = 0. That holds for upSign -1 too, which turns the picture upside
    // down without moving the camera. The field keeps its default of 10 x 10.
    zvacad::ViewState v;
    v.position = AcGePoint3d(0, -10, 10);
    v.target = AcGePoint3d(0, 0, 0);
    v.upVector = AcGeVector3d(0, upSign * std::sqrt(0.5), upSign * std::sqrt(0.5));
    v.isPerspective = isPerspective;
    return v;
}

// ---- the test build of the plug-in in the host double ----

class NavigationTest : public ::testing::Test {
protected:
    // The order matters: a clean host, the settings file, the load and start of the plug-in, and
    // only then the door, which is looked up in the loaded module. If an ASSERT fails here, the
    // test body is skipped but TearDown still runs, so TearDown has to cope with a half-finished
    // setup.
    void SetUp() override {
        zvacad::resetHost();
        // Written before the load, so that the settings are on disk when the plug-in starts.
        zvtest::writeFile(mProfile.settingsDir() + "/Applications/autocad_addin.ini",
                          NAVIGATION_INI);
        std::string error;
        ASSERT_TRUE(mModule.load(ZV_ACAD_TEST_PLUGIN, error)) << error;
        ASSERT_EQ(mModule.sendMessage(AcRx::kInitAppMsg), 0);
        // The symbol is looked up in this very module, so the pointer it yields must not be used
        // after the module is unloaded.
        auto doorFn =
            reinterpret_cast<AcadTestDoorFn>(dlsym(mModule.instance(), ZV_ACAD_TEST_DOOR_SYMBOL));
        ASSERT_NE(doorFn, nullptr);
        mDoor = doorFn();
        // The clock starts frozen. Tests that call step() need no more, as they go past the timed
        // loop; tests of ticks choose their own gStepMs.
        gNowMs = 1000;
        gStepMs = 0;
        gSleeps = 0;
        // Possible only after the start of the plug-in, since the door does not exist before.
        // Readings from here on come from gNowMs.
        mDoor->setTimeSource(injectedNowMs, injectedSleepMs);
        // Both selection rules are off, so by default the centre of a turn comes from the rotation
        // mode alone.
        mDoor->setRotationToggles(false, false);
        // Comes last, so that what the host recorded during load and start does not count in the
        // tests.
        zvacad::clearRecords();
    }
    // Also correct after a failed SetUp and after a test that unloaded the plug-in itself: in both
    // cases mDoor can be null, and unload() returns at once if nothing is loaded.
    void TearDown() override {
        if (mDoor != nullptr)
            mDoor->setTimeSource(nullptr, nullptr);
        // Unloading comes before the reset of the host, so the plug-in can still reach its
        // document and views while it shuts down.
        unload();
        zvacad::resetHost();
    }
    // May be called twice: once by a test that watches the unloading and again by TearDown, where
    // the second call does nothing.
    void unload() {
        if (!mModule.isLoaded())
            return;
        // The message goes out while the code is still loaded; it is the plug-in's chance to give
        // back what it holds, such as a document lock.
        mModule.sendMessage(AcRx::kUnloadAppMsg);
        mModule.unload();
        // The door belongs to the module that has just gone, so the pointer is cleared and
        // TearDown will not call through it.
        mDoor = nullptr;
    }

    // One cap step with these values, ended as the host ends a tick.
    bool step(int16_t x, int16_t y, int16_t z, int16_t a = 0, int16_t b = 0, int16_t c = 0) {
        // Calls the cap handler directly, without the timer and the timed loop. One call is
        // therefore exactly one step, whatever the injected clock says. The result is true if the
        // cap counts as deflected and false at rest.
        mDoor->setDevice(x, y, z, a, b, c);
        const bool result = mDoor->handleDeviceCap();
        zvacad::endOfTurn("step");
        return result;
    }
    // The release step (all values at rest).
    void release() { step(0, 0, 0); }
    // Takes the whole way of a timer tick: the timed loop, the cap handler and the arming of the
    // next timer. With a pushed cap it may make several steps, depending on gStepMs and the limit
    // set by setMaxContMoveTime.
    void tick() {
        mDoor->timerTick();
        zvacad::endOfTurn("tick");
    }
    // Reads the file anew at each call. The profile is a member of the fixture, so each test has
    // its own log, which keeps growing over the cases of that test.
    std::string logText() const {
        return zvtest::readFile(mProfile.settingsDir() + "/autocad_addin_log.txt");
    }
    // True if the text was written at any time in this test, not just by the last step. A test
    // that needs the lines of one step must search from an offset.
    bool logHas(const std::string &text) const { return logText().find(text) != std::string::npos; }
    void expectNoFaults() {
        const std::vector<std::string> faults = zvacad::faults();
        // The streamed message is evaluated only when the check fails, that is when the list has
        // entries, so front() is not called on an empty list.
        EXPECT_TRUE(faults.empty()) << faults.front();
    }
    // Model tab, the default viewport 2 with this view.
    void setModelView(const zvacad::ViewState &view) {
        // Puts the camera in place as the host would have it before a movement. The records are
        // cleared last, so the counts that follow begin with the plug-in's own calls.
        zvacad::showModelTab();
        zvacad::setView(2, view);
        zvacad::clearRecords();
    }
    // A layout with the sheet active: viewport 1, 40 x 20 paper units, showing
    // a view 10 high about (100, 50).
    void setPaperSheet() {
        // The sheet is 40 / 20 = 2 times as wide as high, so the view shown is 20 wide and 10
        // high. Calling this again puts viewport 1 back to these values, which the failure cases
        // use between runs.
        zvacad::ViewportSetup sheet;
        sheet.number = 1;
        sheet.width = 40.0;
        sheet.height = 20.0;
        sheet.viewCenter = AcGePoint2d(100.0, 50.0);
        sheet.viewHeight = 10.0;
        zvacad::addViewport(sheet);
        zvacad::showLayout(1);
        zvacad::clearRecords();
    }

    // Declared before the module and so destroyed after it: the settings folder with the log
    // outlives the loaded plug-in.
    zvtest::TempProfile mProfile{"zv_acad_nav"};
    zvacad::PluginModule mModule;
    // Null until SetUp has found the door and again after unload().
    const AcadTestDoor *mDoor = nullptr;
};

// ---- timer, loop and cap decision ----

TEST_F(NavigationTest, CadenceIsHundredAtRestTenWhileMovingAndHundredAfterTheRelease) {
    EXPECT_EQ(mDoor->timerPeriodMs(), 100u);  // armed by the constructor
    // With a limit of 0 the loop is not entered, so this tick shows the cadence of a plug-in that
    // has made no step yet.
    mDoor->setMaxContMoveTime(0);             // one tick: no step at all
    tick();
    EXPECT_EQ(mDoor->timerPeriodMs(), 100u);

    mDoor->setMaxContMoveTime(500);
    gStepMs = 600;  // the second reading is past the limit: one step per tick
    mDoor->setDevice(400, 0, 0, 0, 0, 0);
    tick();
    EXPECT_TRUE(mDoor->isCapMoving());
    EXPECT_EQ(mDoor->timerPeriodMs(), 10u);
    // A second tick with the cap still held: the short period is armed again, not just once at the
    // start of the movement.
    tick();
    EXPECT_EQ(mDoor->timerPeriodMs(), 10u);
    mDoor->setDevice(0, 0, 0, 0, 0, 0);
    // One tick is enough to notice the rest, do the release and go back to the slow timer.
    tick();
    EXPECT_FALSE(mDoor->isCapMoving());
    EXPECT_EQ(mDoor->timerPeriodMs(), 100u);
    EXPECT_TRUE(logHas("Cap moving."));
    EXPECT_TRUE(logHas("Cap released."));
    expectNoFaults();
}

TEST_F(NavigationTest, LoopStepsUntilMaxContMoveTimeMeasuredBeforeEachStep) {
    struct Case {
        int32_t mMaxMs;
        // The advance per reading. With a limit of 500 and a step of 499 the elapsed times are 499
        // and 998: after the first the limit is not reached, so a second step is made, and after
        // that the loop ends. With a step of 500 the first step is also the last.
        int32_t mClockStep;
        size_t mSteps;  // view changes: one per step of x alone
        // False when a resting cap ended the loop, true when the time ran out. A limit of 0 counts
        // as time run out, so it gives true without any step.
        bool mResult;
    };
    // Readings 0, 100, 200, ...: steps begin at 100 .. 500 and the loop ends
    // when the elapsed time reaches the limit; 0 never enters the loop.
    const Case cases[] = {{500, 100, 5, true},
                          {500, 499, 2, true},
                          {500, 500, 1, true},
                          {0, 100, 0, true},
                          {100, 0, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mMaxMs) + " ms, clock step " + std::to_string(c.mClockStep));
        mDoor->setMaxContMoveTime(c.mMaxMs);
        gStepMs = c.mClockStep;
        // A resting cap ends the loop at once (the last case).
        if (c.mSteps == 0 && !c.mResult)
            mDoor->setDevice(0, 0, 0, 0, 0, 0);
        else
            mDoor->setDevice(400, 0, 0, 0, 0, 0);
        zvacad::clearRecords();
        // Called without a tick around it, because the return value is what tells the two ways out
        // of the loop apart.
        EXPECT_EQ(mDoor->doTransform(), c.mResult);
        EXPECT_EQ(zvacad::setViewCalls().size(), c.mSteps);
        // Ends the movement of this case, so the next one does not start with a cap that is
        // already moving.
        mDoor->setDevice(0, 0, 0, 0, 0, 0);
        mDoor->handleDeviceCap();
        zvacad::endOfTurn("case");
    }
    // Holds over all cases together, the counter having been reset only in SetUp.
    EXPECT_EQ(gSleeps.load(), 0);
}

// The comparison is strict and made on the magnitude of each value by itself. In the third row all
// six values stand at 20 or -20 and still count as rest, so they are not added up.
TEST_F(NavigationTest, ValueEqualToTheThresholdCountsAsRest) {
    mDoor->setMinThreshold(20);
    const int16_t atRest[][6] = {
        {20, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, -20}, {-20, 20, -20, 20, -20, 20}};
    for (const auto &v : atRest) {
        mDoor->setDevice(v[0], v[1], v[2], v[3], v[4], v[5]);
        EXPECT_FALSE(mDoor->handleDeviceCap());
        EXPECT_FALSE(mDoor->isCapMoving());
    }
    EXPECT_TRUE(zvacad::setViewCalls().empty());
    // One value one past the threshold, on one axis only, is enough to start a movement.
    mDoor->setDevice(0, 0, 0, 0, 0, 21);
    EXPECT_TRUE(mDoor->handleDeviceCap());
    EXPECT_TRUE(mDoor->isCapMoving());
    // Only the low half of the stored threshold counts: 0x10000 + 5 is 5.
    release();
    // 0x10005 is 65541 as a whole; compared with that, a value of 6 would be at rest. It moves,
    // because the comparison uses 5.
    mDoor->setMinThreshold(0x10005);
    mDoor->setDevice(6, 0, 0, 0, 0, 0);
    EXPECT_TRUE(mDoor->handleDeviceCap());
}

// Mode 1 is the sheet and 2 the model. The sheet needs tilemode 0 and cvport 1 together; the last
// case shows that tilemode 1 means the model even with cvport 1.
TEST_F(NavigationTest, PaperOrModelByTilemodeAndCvportOnly) {
    struct Case {
        int mTilemode;
        int mCvport;
        int mMode;
    };
    const Case cases[] = {{1, 2, 2}, {0, 1, 1}, {0, 2, 2}, {0, 3, 2}, {1, 1, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mTilemode) + "/" + std::to_string(c.mCvport));
        // Only the two variables are changed, with no switch of tab or layout, so nothing else in
        // the host can be the source of the decision.
        zvacad::setSysVar("tilemode", c.mTilemode);
        zvacad::setSysVar("cvport", c.mCvport);
        mDoor->setDevice(0, 0, 0, 0, 0, 0);
        // A resting cap is enough: the mode is determined at each call, not just when a movement
        // starts.
        mDoor->handleDeviceCap();
        EXPECT_EQ(mDoor->mode(), c.mMode);
    }
}

// All six values are far above rest, so only the switch can be what keeps the view still. Neither
// a changed view nor a mere refresh of viewport 2 is allowed.
TEST_F(NavigationTest, UseInt3dIntrfceNeverMovesAndKeepsTheRestingCadence) {
    mDoor->setUseInt3dIntrfce(true);
    mDoor->setDevice(400, 300, 200, 100, 100, 100);
    // A running clock, so the ticks would end at their time limit even if the loop were entered.
    gStepMs = 10;
    tick();
    tick();
    EXPECT_FALSE(mDoor->isCapMoving());
    EXPECT_EQ(mDoor->timerPeriodMs(), 100u);
    EXPECT_TRUE(zvacad::setViewCalls().empty());
    EXPECT_EQ(zvacad::viewUpdates(2), 0);
}

// The units digit is the rotation mode, the tens digit the horizon lock and the hundreds digit
// hover: 110 gives mode 0 with both flags. Code 4 is a special case that stands for mode 2 with
// hover. Negative codes keep the sign in the remainder, so -113 gives -3, and set no flag.
TEST_F(NavigationTest, SetRotModeDecodesHoverLockHorizonAndRotationMode) {
    struct Case {
        int mCode;
        int mRotMode;
        bool mIsLock;
        bool mIsHover;
    };
    const Case cases[] = {
        {0, 0, false, false},     {1, 1, false, false}, {2, 2, false, false},
        {3, 3, false, false},     {4, 2, false, true},  {13, 3, true, false},
        {102, 2, false, true},    {110, 0, true, true}, {-5, -5, false, false},
        {-113, -3, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mCode);
        mDoor->setRotMode(c.mCode);
        // The outputs start with values that would fail: 99 is no expected mode, and true is wrong
        // for each case that expects a flag to be off. An output that is not written is therefore
        // noticed.
        int rotMode = 99;
        bool isLock = true;
        bool isHover = true;
        mDoor->getRotMode(&rotMode, &isLock, &isHover);
        EXPECT_EQ(rotMode, c.mRotMode);
        EXPECT_EQ(isLock, c.mIsLock);
        EXPECT_EQ(isHover, c.mIsHover);
    }
}

// Both codes decode to mode 2 with hover. The view is tilted and in perspective, so that hover has
// an effect, and the step mixes shifts with turns to cover both paths.
TEST_F(NavigationTest, MoveModeFourMovesTheViewExactlyAsMoveModeOneHundredTwo) {
    std::vector<zvacad::ViewState> results;
    for (int code : {4, 102}) {
        mDoor->setRotMode(code);
        setModelView(tiltedView(true));
        step(400, 300, 200, 100, 100, 0);
        release();
        results.push_back(zvacad::view(2));
    }
    // Without this check the comparison below would also pass if neither code moved the view.
    EXPECT_GT(results[0].position.distanceTo(tiltedView(true).position), 0.01);
    // A tolerance of 0.0: the same calculation is expected, not just a similar result.
    expectNear(results[0].position, results[1].position, 0.0);
    expectNear(results[0].target, results[1].target, 0.0);
    expectNear(results[0].upVector, results[1].upVector, 0.0);
}

// ---- paper space ----

TEST_F(NavigationTest, PaperStepsLockAtTheFirstStepPanZoomAndUnlockAtRelease) {
    setPaperSheet();
    // 400 is 0.02 of the full scale of 20000. The visible width is 20, so the centre goes 0.4 to
    // the left, to 99.6.
    step(400, 0, 0);
    // -x / T = -0.02 of the view: width/height 2 times view height 10.
    zvacad::ViewportState vp = zvacad::viewport(1);
    EXPECT_NEAR(vp.viewCenter.x, 100.0 - 0.02 * 2.0 * 10.0, TOL);
    EXPECT_NEAR(vp.viewCenter.y, 50.0, TOL);
    EXPECT_TRUE(mDoor->isDocLocked());
    step(0, -2000, 0);
    // The x of the first step is kept and y goes from 50 to 51; each step builds on the view left
    // by the one before.
    vp = zvacad::viewport(1);
    EXPECT_NEAR(vp.viewCenter.y, 50.0 + 0.1 * 10.0, TOL);
    step(0, 0, 2000);  // d = -0.1: zoom in by 0.9
    EXPECT_NEAR(zvacad::viewport(1).viewHeight, 9.0, TOL);
    step(0, 0, -8000);  // 1.4, limited to 1.2
    // The height is multiplied by the limited factor, so the zooms add up as products: 10, 9, 10.8
    // and then 8.64.
    EXPECT_NEAR(zvacad::viewport(1).viewHeight, 9.0 * 1.2, TOL);
    step(0, 0, 8000);  // 0.6, limited to 0.8
    EXPECT_NEAR(zvacad::viewport(1).viewHeight, 9.0 * 1.2 * 0.8, TOL);
    // The rotations are not used on the sheet.
    step(0, 0, 0, 500, 500, 500);
    EXPECT_NEAR(zvacad::viewport(1).viewHeight, 9.0 * 1.2 * 0.8, TOL);

    // Six steps have been made by now, yet there is one record: the lock is taken at the first and
    // held between steps, not taken anew each time.
    std::vector<zvacad::LockRecord> locks = zvacad::locks();
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_TRUE(locks[0].isLock);
    EXPECT_EQ(locks[0].mode, AcAp::kWrite);
    EXPECT_TRUE(locks[0].prompt);
    release();
    locks = zvacad::locks();
    ASSERT_EQ(locks.size(), 2u);
    EXPECT_FALSE(locks[1].isLock);
    EXPECT_FALSE(mDoor->isDocLocked());
    EXPECT_TRUE(logHas("Document locked"));
    EXPECT_TRUE(logHas("Document unlocked"));
    // On the sheet the viewport itself is changed at each step, so the release has no view to
    // write back.
    EXPECT_TRUE(zvacad::viewParameterCalls().empty());
    // Five of the six steps pan or zoom and each has to show its result; the one with rotations
    // alone changes nothing.
    EXPECT_GE(zvacad::viewport(1).displayUpdates, 5);
    expectNoFaults();
}

// The plug-in must remember which document it locked. Unlocking whichever one is current at the
// release would leave the first drawing locked.
TEST_F(NavigationTest, TheLockedDocumentIsUnlockedAlsoWhenAnotherBecameCurrent) {
    setPaperSheet();
    step(400, 0, 0);
    AcApDocument *otherP = zvacad::addDocument("Drawing2.dwg");
    ASSERT_NE(otherP, nullptr);
    // Tells the plug-in that a sheet is active in the new document too, so the release runs in
    // paper mode as the step did.
    zvacad::setSysVar("tilemode", 0);
    zvacad::setSysVar("cvport", 1);
    release();
    const std::vector<zvacad::LockRecord> locks = zvacad::locks();
    ASSERT_EQ(locks.size(), 2u);
    // The unlock names the same document as the lock, although the current one has changed in
    // between.
    EXPECT_EQ(locks[1].document, locks[0].document);
    EXPECT_EQ(locks[0].document, "Drawing1.dwg");
    expectNoFaults();
}

TEST_F(NavigationTest, UnloadWhileTheCapMovesUnlocksTheDocument) {
    setPaperSheet();
    step(400, 0, 0);
    ASSERT_TRUE(mDoor->isDocLocked());
    // After this the door is null, so the state of the lock can be read only from the records of
    // the host.
    unload();
    const std::vector<zvacad::LockRecord> locks = zvacad::locks();
    ASSERT_EQ(locks.size(), 2u);
    EXPECT_FALSE(locks[1].isLock);
    expectNoFaults();
}

// A refusal must not be remembered as a lock, or the release would give back something the plug-in
// never got.
TEST_F(NavigationTest, ARefusedLockIsNotHeldAndNotGivenBack) {
    setPaperSheet();
    zvacad::refuseLocks(true);
    step(400, 0, 0);
    EXPECT_FALSE(mDoor->isDocLocked());
    EXPECT_NEAR(zvacad::viewport(1).viewCenter.x, 99.6, TOL);  // the pan still happens
    release();
    const std::vector<zvacad::LockRecord> locks = zvacad::locks();
    // The refused request is itself recorded, hence one entry. A second would be an unlock.
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_TRUE(locks[0].isLock);
    expectNoFaults();
}

// ---- model space: translation and zoom ----

TEST_F(NavigationTest, ModelTranslationsMoveCameraAndTargetByTheViewSize) {
    struct Case {
        const char *mName;
        int mCode;
        bool mIsPersp;
        int16_t mX, mY, mZ;
        // Camera and target shift by the same vector, so the direction of view stays. The object
        // modes 0 and 1 and the camera modes 2 and 3 differ in the sign.
        AcGeVector3d mOffset;  // of camera and target, with a field of 4 x 9
        // Zoom uses the plain share of the full scale, without the factor 5 of the shifts: 400
        // gives 1.02, and 8000 would give 1.4 but is held at 1.2. Camera mode reverses the sense,
        // hence 0.98.
        double mZoom;          // field factor (1: none)
    };
    // s = amount x sqrt(4 x 9) = 6 amount; x 400 gives 0.02 x 5 = 0.1.
    const Case cases[] = {
        {"x objscreen", 0, false, 400, 0, 0, {-0.6, 0, 0}, 1.0},
        {"x objorigin", 1, false, 400, 0, 0, {-0.6, 0, 0}, 1.0},
        {"x camstandard", 2, false, 400, 0, 0, {0.6, 0, 0}, 1.0},
        {"x camtarget", 3, false, 400, 0, 0, {0.6, 0, 0}, 1.0},
        {"y objscreen", 0, false, 0, 400, 0, {0, -0.6, 0}, 1.0},
        {"y camtarget", 3, false, 0, 400, 0, {0, 0.6, 0}, 1.0},
        {"z zooms in", 0, false, 0, 0, 400, {0, 0, 0}, 1.02},
        {"z zooms out", 0, false, 0, 0, -400, {0, 0, 0}, 0.98},
        {"z limited", 0, false, 0, 0, 8000, {0, 0, 0}, 1.2},
        {"z limited out", 0, false, 0, 0, -8000, {0, 0, 0}, 0.8},
        {"z camera mode", 3, false, 0, 0, 400, {0, 0, 0}, 0.98},
        {"z hover parallel", 100, false, 0, 0, 400, {0, 0, 0}, 1.02},
        {"z perspective no hover", 0, true, 0, 0, 400, {0, 0, 0}, 1.02},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        mDoor->setRotMode(c.mCode);
        zvacad::ViewState v;
        // Width, height and the root of their product are 4, 9 and 6, all different, so an offset
        // computed from the wrong one of them would show.
        v.fieldWidth = 4.0;
        v.fieldHeight = 9.0;
        v.isPerspective = c.mIsPersp;
        setModelView(v);
        const int updates = zvacad::viewUpdates(2);
        step(c.mX, c.mY, c.mZ);
        const zvacad::ViewState after = zvacad::view(2);
        expectNear(after.position, v.position + c.mOffset);
        expectNear(after.target, v.target + c.mOffset);
        // The field is divided by the factor: zooming in by 1.02 shows 4 / 1.02 of the width, and
        // the height shrinks alike, so the proportions stay.
        EXPECT_NEAR(after.fieldWidth, 4.0 / c.mZoom, TOL);
        EXPECT_NEAR(after.fieldHeight, 9.0 / c.mZoom, TOL);
        EXPECT_EQ(after.isPerspective, c.mIsPersp);
        // One refresh per step, counted from the number before it, since earlier cases have used
        // the same viewport.
        EXPECT_EQ(zvacad::viewUpdates(2), updates + 1);
        release();
    }
}

TEST_F(NavigationTest, HoverInPerspectiveKeepsTheCameraHeight) {
    const double h = std::sqrt(0.5);
    struct Case {
        int16_t mY, mZ;
        AcGeVector3d mOffset;  // field 10 x 10: s = 10 amount
    };
    // y 400: -0.1 along Y (0, h, h); z 400: -0.1 along Z (0, -h, h); never up or down.
    const Case cases[] = {{400, 0, {0, -h, 0}}, {0, 400, {0, h, 0}}};
    // Code 100 is rotation mode 0 with hover. A value of 400 gives 0.1 x 10 = 1 unit: y moves by
    // (0, -h, -h), and dropping the vertical part leaves (0, -h, 0); z moves by (0, h, -h), which
    // leaves (0, h, 0).
    mDoor->setRotMode(100);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mY);
        setModelView(tiltedView(true));
        step(0, c.mY, c.mZ);
        const zvacad::ViewState after = zvacad::view(2);
        expectNear(after.position, tiltedView(true).position + c.mOffset);
        expectNear(after.target, AcGePoint3d::kOrigin + c.mOffset);
        // With hover in perspective z drives the camera forward instead of zooming, so the field
        // must not change.
        EXPECT_NEAR(after.fieldWidth, 10.0, TOL);
        release();
    }
}

// ---- model space: rotations ----

TEST_F(NavigationTest, RotationsTurnByTheValueOverRotSensBaseAboutTheScreenAxes) {
    const AcGePoint3d origin = AcGePoint3d::kOrigin;
    // The camera of the default view, whose target is the origin. A value of 100 turns by 100 /
    // 10000 = 0.01, so the expected positions are this point turned by a hundredth of a radian.
    const AcGePoint3d camera(0, 0, 10);
    struct Case {
        const char *mName;
        int mCode;
        int16_t mA, mB, mC;
        AcGePoint3d mPosition;
        AcGeVector3d mUp;
    };
    // Screen X is (-1, 0, 0): a turn about it by 0.01 is one about world X by -0.01.
    const AcGePoint3d upTip(0, 1, 0);
    // The turn helpers work on points. The up direction is turned as the tip of an arrow that
    // starts at the origin, and the result is read as a vector again.
    auto asVector = [](const AcGePoint3d &p) { return AcGeVector3d(p.x, p.y, p.z); };
    const Case cases[] = {
        {"a", 0, 100, 0, 0, turnAboutX(camera, origin, -0.01),
         asVector(turnAboutX(upTip, origin, -0.01))},
        {"a camera mode", 3, 100, 0, 0, turnAboutX(camera, origin, 0.01),
         asVector(turnAboutX(upTip, origin, 0.01))},
        {"b", 0, 0, 100, 0, turnAboutY(camera, origin, -0.01), {0, 1, 0}},
        {"c rolls", 0, 0, 0, 100, camera, asVector(turnAboutZ(upTip, origin, -0.01))},
        {"c with lock horizon", 10, 0, 0, 100, camera, {0, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        mDoor->setRotMode(c.mCode);
        setModelView(zvacad::ViewState());
        step(0, 0, 0, c.mA, c.mB, c.mC);
        const zvacad::ViewState after = zvacad::view(2);
        expectNear(after.position, c.mPosition);
        // The target is also the centre of the turn in these modes, so it must stay exactly where
        // it is.
        expectNear(after.target, origin);
        expectNear(after.upVector, c.mUp);
        release();
    }
    EXPECT_TRUE(logHas("Rotate Axis: -0.01(0)"));
}

TEST_F(NavigationTest, LockHorizonTurnsAboutWorldZWithTheSignOfTheScreenAxis) {
    struct Case {
        double mUpSign;
        double mAngle;  // about world Z through the target
    };
    // b 100 gives -0.01 about screen Y; its vertical part decides the sense.
    const Case cases[] = {{1.0, -0.01}, {-1.0, 0.01}};
    // Code 10 is rotation mode 0 with the horizon lock. The turn about the screen's Y axis is
    // replaced by one about world Z of the same size. With the up vector flipped, screen Y points
    // downwards and the angle changes its sign.
    mDoor->setRotMode(10);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mUpSign);
        const zvacad::ViewState before = tiltedView(false, c.mUpSign);
        setModelView(before);
        step(0, 0, 0, 0, 100, 0);
        const zvacad::ViewState after = zvacad::view(2);
        expectNear(after.position, turnAboutZ(before.position, AcGePoint3d::kOrigin, c.mAngle));
        expectNear(after.target, AcGePoint3d::kOrigin);
        // The up vector has to turn along with the camera, otherwise the picture would roll.
        const AcGePoint3d up =
            turnAboutZ(AcGePoint3d::kOrigin + before.upVector, AcGePoint3d::kOrigin, c.mAngle);
        expectNear(after.upVector, AcGeVector3d(up.x, up.y, up.z));
        release();
    }
}

TEST_F(NavigationTest, RotationCentreFollowsTheRotationMode) {
    // A view whose target is off the origin; b 100 turns about a vertical line.
    zvacad::ViewState v;
    // Camera, target and origin are three different points, and the target lies 5 to the side, so
    // each possible centre leads to a different result.
    v.position = AcGePoint3d(5, 0, 10);
    v.target = AcGePoint3d(5, 0, 0);
    const AcGePoint3d camera = v.position;
    struct Case {
        const char *mName;
        int mCode;
        bool mIsPersp;
        AcGePoint3d mCenter;
        double mAngle;
    };
    // Mode 2 is the one whose centre depends on the projection: the camera in perspective and the
    // origin in parallel view. Codes outside 0 to 3, negative ones included, fall back to the
    // origin. The angle is positive only for the camera modes 2 and 3.
    const Case cases[] = {
        {"objscreen: target", 0, false, v.target, -0.01},
        {"objorigin: origin", 1, false, AcGePoint3d::kOrigin, -0.01},
        {"camstandard parallel: origin", 2, false, AcGePoint3d::kOrigin, 0.01},
        {"camstandard perspective: camera", 2, true, camera, 0.01},
        {"camtarget: target", 3, false, v.target, 0.01},
        {"other: origin", 5, false, AcGePoint3d::kOrigin, -0.01},
        {"negative: origin", -1, false, AcGePoint3d::kOrigin, -0.01},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        mDoor->setRotMode(c.mCode);
        v.isPerspective = c.mIsPersp;
        setModelView(v);
        step(0, 0, 0, 0, 100, 0);
        const zvacad::ViewState after = zvacad::view(2);
        // Both ends are checked, because the centre decides which of them moves: about the target
        // the camera alone swings, about the camera the target alone, and about the origin both
        // do.
        expectNear(after.position, turnAboutY(v.position, c.mCenter, c.mAngle));
        expectNear(after.target, turnAboutY(v.target, c.mCenter, c.mAngle));
        release();
    }
}

TEST_F(NavigationTest, SelectionRulesChooseTheRotationAxesAndCentre) {
    struct Case {
        const char *mName;
        // The two switches are independent: the first lets the selection give the centre, the
        // second lets a single line give the axis. The diagonal line is used as the axis with the
        // first switch off.
        bool mIsCenterOn;
        bool mIsAxisOn;
        int mObjects;  // 1: line (5,0,0)-(5,3,0); 2: two boxes; 3: a box; 4: a line of no length
        int16_t mA, mB;
        // Expected: the camera (0, 0, 10) turned by angle about the axis through the centre.
        AcGeVector3d mAxis;
        AcGePoint3d mCenter;
        double mAngle;
    };
    const double h = std::sqrt(0.5);
    const Case cases[] = {
        // The line runs along screen Y: b keeps its value, the line is the axis.
        {"line: b about the line", true, true, 1, 0, 100, {0, 1, 0}, {5, 0, 0}, -0.01},
        // a is projected on X (0 there): no turn at all.
        {"line: a projected away", true, true, 1, 100, 0, {0, 1, 0}, {5, 0, 0}, 0.0},
        // A diagonal line (0,0,0)-(1,1,0): a 100 becomes trunc(-70.7) = -70.
        {"diagonal line: a truncated", false, true, 5, 100, 0, {h, h, 0}, {0, 0, 0}, -0.007},
        // Two boxes: the mean of their centres (1,1,1) and (12,1,1), not (7,1,1).
        {"two boxes: mean centre", true, true, 2, 0, 100, {0, 1, 0}, {6.5, 1, 1}, -0.01},
        // Not a line: the centre rule.
        {"box: centre", true, true, 3, 0, 100, {0, 1, 0}, {1, 1, 1}, -0.01},
        // Centre rule off: the mode's centre (objorigin).
        {"box, rules off: origin", false, true, 3, 0, 100, {0, 1, 0}, {0, 0, 0}, -0.01},
        // A line of no length is no axis: its centre.
        {"point line: centre", true, true, 4, 0, 100, {0, 1, 0}, {2, 2, 0}, -0.01},
    };
    // Mode 1 turns about the origin when no rule applies, a point that differs from the centres of
    // the boxes and of the line without length, so a fallback can be told from a selection.
    mDoor->setRotMode(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        std::vector<AcDbObjectId> ids;
        if (c.mObjects == 1)
            ids.push_back(zvacad::addLine({5, 0, 0}, {5, 3, 0}));
        if (c.mObjects == 2) {
            ids.push_back(zvacad::addBox({0, 0, 0}, {2, 2, 2}));
            ids.push_back(zvacad::addBox({10, 0, 0}, {14, 2, 2}));
        }
        if (c.mObjects == 3)
            ids.push_back(zvacad::addBox({0, 0, 0}, {2, 2, 2}));
        if (c.mObjects == 4)
            ids.push_back(zvacad::addLine({2, 2, 0}, {2, 2, 0}));
        if (c.mObjects == 5)
            ids.push_back(zvacad::addLine({0, 0, 0}, {1, 1, 0}));
        // The selection holds just the objects made for this case. Those of earlier cases remain
        // in the drawing but must not influence the turn.
        zvacad::setPickfirst(ids);
        mDoor->setRotationToggles(c.mIsCenterOn, c.mIsAxisOn);
        setModelView(zvacad::ViewState());
        step(0, 0, 0, c.mA, c.mB, 0);
        const zvacad::ViewState after = zvacad::view(2);
        // About world Y, or about (h, h, 0) through the origin, where (0, 0, 10)
        // goes to (10 h sin, -10 h sin, 10 cos).
        const AcGePoint3d expected =
            c.mAxis.y == 1.0 ? turnAboutY({0, 0, 10}, c.mCenter, c.mAngle)
                             : AcGePoint3d(10 * h * std::sin(c.mAngle),
                                           -10 * h * std::sin(c.mAngle), 10 * std::cos(c.mAngle));
        expectNear(after.position, expected);
        // When the projected value is 0 the view is not set at all, rather than set again to the
        // same place.
        if (c.mAngle == 0.0) {
            EXPECT_TRUE(zvacad::setViewCalls().empty());
        }
        // The release also ends the use of the selection found at the first step; without it the
        // next case would turn about the objects of this one.
        release();
        expectNoFaults();
    }
}

TEST_F(NavigationTest, SelectionQueriesAnswerFromTheFirstStepWhileTheCapMoves) {
    mDoor->setRotMode(1);
    mDoor->setRotationToggles(true, false);
    const AcDbObjectId first = zvacad::addBox({0, 0, 0}, {2, 2, 2});
    const AcDbObjectId second = zvacad::addBox({10, 0, 0}, {12, 2, 2});
    zvacad::setPickfirst({first});
    setModelView(zvacad::ViewState());
    step(0, 0, 0, 0, 100, 0);
    // The selection changes in the middle of a movement. The second step must still turn about (1,
    // 1, 1), or the view would jump while the cap is held.
    zvacad::setPickfirst({second});
    step(0, 0, 0, 0, 100, 0);
    const AcGePoint3d once = turnAboutY({0, 0, 10}, {1, 1, 1}, -0.01);
    expectNear(zvacad::view(2).position, turnAboutY(once, {1, 1, 1}, -0.01));
    release();
    // The next movement asks again.
    setModelView(zvacad::ViewState());
    step(0, 0, 0, 0, 100, 0);
    // The centre is now that of the second box, (11, 1, 1), which shows that the answer was
    // dropped at the release.
    expectNear(zvacad::view(2).position, turnAboutY({0, 0, 10}, {11, 1, 1}, -0.01));
    release();
}

// ---- the release in model space ----

TEST_F(NavigationTest, ReleaseWritesAValidViewBackToTheViewport) {
    setModelView(zvacad::ViewState());
    step(0, 0, 0, 100, 0, 0);
    step(0, 0, 0, 100, 0, 0);
    // While the cap moves only the displayed view changes; the viewport gets its parameters once,
    // at the end.
    EXPECT_TRUE(zvacad::viewParameterCalls().empty());
    release();
    std::vector<zvacad::ViewParamsRecord> calls = zvacad::viewParameterCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].viewport, 2);
    EXPECT_TRUE(calls[0].regen);
    EXPECT_TRUE(calls[0].rescale);
    EXPECT_FALSE(calls[0].sync);
    // Two steps of -0.01 add up to -0.02, so the view written is the last one and not that of the
    // first step.
    expectNear(calls[0].view.position, turnAboutX({0, 0, 10}, {0, 0, 0}, -0.02), 1e-6);
    EXPECT_TRUE(zvacad::locks().empty());  // model space locks nothing for the view

    zvacad::clearRecords();
    // A new movement is needed, because a release acts only if the cap was moving.
    step(0, 0, 0, 100, 0, 0);
    // The view becomes invalid between the step and the release. Nothing may be written from it,
    // but the movement has to end all the same.
    zvacad::setViewValid(2, false);
    release();
    EXPECT_TRUE(zvacad::viewParameterCalls().empty());
    EXPECT_TRUE(logHas("viewP not valid!"));
    EXPECT_FALSE(mDoor->isCapMoving());
    // A resting cap that was not moving releases nothing.
    release();
    EXPECT_TRUE(zvacad::viewParameterCalls().empty());
}

// ---- moving the selected objects ----

TEST_F(NavigationTest, ObjectsMoveWithTheCapOnTheSheet) {
    setPaperSheet();
    const AcDbObjectId box = zvacad::addBox({0, 0, 0}, {2, 2, 2});
    zvacad::setPickfirst({box});
    mDoor->setMoveSelObject(true);
    // As shares of 20000 these are 0.05, -0.1 and 0.025. Objects shift by the first two in drawing
    // units, in the direction of the cap and not scaled by the view, while z has no effect on the
    // sheet.
    step(1000, -2000, 500);
    const AcGePoint3d moved = center(zvacad::extentsOf(box));
    expectNear(moved, AcGePoint3d(1 + 0.05, 1 - 0.1, 1));
    // The step goes either to the objects or to the sheet, never to both.
    EXPECT_NEAR(zvacad::viewport(1).viewCenter.x, 100.0, TOL);  // the sheet stays
    const std::vector<zvacad::RedrawRecord> redraws = zvacad::redraws();
    ASSERT_EQ(redraws.size(), 1u);
    EXPECT_EQ(redraws[0].id, box);
    EXPECT_EQ(redraws[0].mode, 1);
    EXPECT_TRUE(mDoor->isDocLocked());
    release();
    EXPECT_FALSE(mDoor->isDocLocked());
    expectNoFaults();
}

TEST_F(NavigationTest, ObjectsTurnZYXThenShiftInTheModel) {
    struct Case {
        const char *mName;
        int mCode;
        zvacad::ViewState mView;
        int16_t mX, mY, mZ, mA, mC;
        AcGeVector3d mShift;
    };
    const double h = std::sqrt(0.5);
    const Case cases[] = {
        {"x 2 shifts 1 along -X", 0, zvacad::ViewState(), 2, 0, 0, 0, 0, {1, 0, 0}},
        {"y 2 shifts 1 along Y", 0, zvacad::ViewState(), 0, 2, 0, 0, 0, {0, 1, 0}},
        {"hover: never in world Y", 100, zvacad::ViewState(), 0, 2, 0, 0, 0, {0, 0, 0}},
        {"hover: z keeps its height part", 100, tiltedView(false), 0, 0, 2, 0, 0, {0, 0, h}},
        {"turns and shift", 0, zvacad::ViewState(), 2, 0, 0, 300, 200, {1, 0, 0}},
        {"lock horizon: no roll", 10, zvacad::ViewState(), 0, 0, 0, 0, 200, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        mDoor->setRotMode(c.mCode);
        mDoor->setMoveSelObject(true);
        // The centre of the line is (2, 0, 0) and the checked end lies 1 away from it, so a turn
        // about the centre moves that end and a wrong centre would show.
        const AcDbObjectId line = zvacad::addLine({1, 0, 0}, {3, 0, 0});
        zvacad::setPickfirst({line});
        setModelView(c.mView);
        const int updates = zvacad::viewUpdates(2);
        step(c.mX, c.mY, c.mZ, c.mA, 0, c.mC);
        // About the line's centre (2,0,0): first Z by 0.002 c, then screen X
        // (-1,0,0) by -0.002 a (world X by 0.002 a), then the shift.
        const AcGePoint3d mid(2, 0, 0);
        // With the horizon locked the roll is left out: 200 would otherwise turn the line by 0.4.
        const double zTurn = (c.mCode == 10) ? 0.0 : 0.002 * c.mC;
        // For the case with a 300 and c 200, the turn by 0.4 about Z brings the start to about
        // (1.079, -0.389, 0), the turn by 0.6 about X to (1.079, -0.321, -0.220), and the shift by
        // 1 to x 2.079. In the other order the result would differ.
        AcGePoint3d start = turnAboutZ({1, 0, 0}, mid, zTurn);
        start = turnAboutX(start, mid, 0.002 * c.mA);
        // A value of 2 shifts by 1. Hover drops the world Y part here: one unit along the tilted Z
        // axis, (0, -h, h), leaves (0, 0, h).
        expectNear(zvacad::lineStart(line), start + c.mShift);
        EXPECT_TRUE(zvacad::setViewCalls().empty());  // the view stays
        EXPECT_EQ(zvacad::viewUpdates(2), updates + 1);
        release();
        expectNoFaults();
    }
}

TEST_F(NavigationTest, NothingSelectedMovesTheViewInObjectMode) {
    mDoor->setMoveSelObject(true);
    setModelView(zvacad::ViewState());
    step(400, 0, 0);
    // With no object to move, the step is an ordinary view step: 0.1 times the default field of 10
    // gives 1 unit, towards negative x in mode 0.
    expectNear(zvacad::view(2).position, AcGePoint3d(-1, 0, 10));
    release();
}

// ---- failures of the host ----

TEST_F(NavigationTest, HostFailuresAreLoggedAndChangeNothing) {
    // Failures that the host reports by a state or a result, as opposed to those named in
    // mThrowing, where a call throws. Each case uses one kind or the other.
    enum Other {
        NONE,
        NO_VIEWS,
        SHEET_CLOSED,
        CVPORT_UNREADABLE,
        CAMERA_ON_TARGET,
        BOX_CLOSED
    };
    struct Case {
        const char *mName;
        bool mIsPaper;
        bool mIsMoveSel;
        const char *mThrowing;  // a call of the host that throws, or ""
        Other mOther;
        int16_t mX, mZ, mA;
        // Text that must appear in the log; an empty one means that the case makes no demand on
        // the log.
        const char *mLine;
        // A failed object mover leaves the step to the view, as when nothing is selected.
        bool mIsViewMoved;
    };
    const Case cases[] = {
        {"no view", false, false, "", NO_VIEWS, 400, 0, 0,
         "AcGsView object could not be retrieved!", false},
        {"no view, step", false, false, "", NO_VIEWS, 400, 0, 0, "ViewP could not be retrieved!",
         false},
        {"cvport unreadable", false, false, "", CVPORT_UNREADABLE, 400, 0, 0,
         "System variable 'CVPORT'could not be retrieved! rc = -5001", false},
        {"sheet not openable", true, false, "", SHEET_CLOSED, 400, 0, 0,
         "AcDbObjectPointer could not be retrieved!", false},
        {"sheet not openable, zoom", true, false, "", SHEET_CLOSED, 0, 400, 0,
         "AcDbObjectPointer could not be retrieved!", false},
        {"camera on its target", false, false, "", CAMERA_ON_TARGET, 400, 0, 100, "", false},
        {"entity not openable", false, true, "", BOX_CLOSED, 400, 0, 0, "", false},
        {"setView in move3D", false, false, "setView", NONE, 400, 0, 0, "Error move3D()", false},
        {"setView in rotate", false, false, "setView", NONE, 0, 0, 100, "Error rotate()", false},
        {"zoom", false, false, "zoom", NONE, 0, 400, 0, "Error moveXYZ()", false},
        {"view lookup", false, false, "acgsObtainAcGsView", NONE, 400, 0, 0,
         "Error handleCapIsDeflectedIn3DMode()", false},
        {"system variables", false, false, "acedGetVar", NONE, 400, 0, 0, "Error doTransform()",
         false},
        {"lock", true, false, "lockDocument", NONE, 400, 0, 0,
         "Error handleCapIsDeflectedIn2DMode()", false},
        {"transformBy 3D", false, true, "transformBy", NONE, 400, 0, 0,
         "Error transformSelection()", true},
        {"transformBy 2D", true, true, "transformBy", NONE, 400, 0, 0, "Error transformSelection()",
         true},
        {"selection 3D", false, true, "acedSSGet", NONE, 400, 0, 0, "Error transformSelection()",
         true},
    };
    // Viewport 1 has to exist for the model cases as well, since the check that the sheet did not
    // move reads it in each of them.
    setPaperSheet();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        mDoor->setMoveSelObject(c.mIsMoveSel);
        const AcDbObjectId box = zvacad::addBox({0, 0, 0}, {2, 2, 2});
        zvacad::setPickfirst({box});
        zvacad::ViewState v;
        if (c.mOther == CAMERA_ON_TARGET)
            v.target = v.position;
        // Always set, also for the sheet cases, so that the view of viewport 2 has known values.
        // The sheet is activated afterwards, because this call switches to the model tab.
        setModelView(v);
        if (c.mIsPaper)
            setPaperSheet();
        zvacad::setViewsAvailable(c.mOther != NO_VIEWS);
        zvacad::setViewportOpenable(1, c.mOther != SHEET_CLOSED);
        zvacad::setSysVarReadable("cvport", c.mOther != CVPORT_UNREADABLE);
        zvacad::setEntityOpenable(box, c.mOther != BOX_CLOSED);
        // The failure is switched on only after the scene is built, so that it strikes the plug-in
        // and not the setup.
        zvacad::throwFrom(c.mThrowing);
        mDoor->setMaxContMoveTime(500);
        gStepMs = 600;  // one step per tick
        mDoor->setDevice(c.mX, 0, c.mZ, c.mA, 0, 0);
        // A whole tick and not step(): some exceptions are caught and logged only in the timed
        // loop around the cap handler.
        tick();
        // Switched off before the checks, which call the host themselves.
        zvacad::throwFrom("");
        if (*c.mLine != '\0') {
            EXPECT_TRUE(logHas(c.mLine)) << logText();
        }
        // The box stays in each case, also where its own movement was the thing that failed.
        expectNear(center(zvacad::extentsOf(box)), AcGePoint3d(1, 1, 1));
        const zvacad::ViewportState sheet = zvacad::viewport(1);
        const zvacad::ViewState view = zvacad::view(2);
        const bool isSheetMoved = sheet.viewCenter.x != 100.0 || sheet.viewHeight != 10.0;
        // A zoom changes the field and a shift sets the view, so both signs are looked at. 10 is
        // the default width.
        const bool isViewMoved = !zvacad::setViewCalls().empty() || view.fieldWidth != 10.0;
        // When moving the objects fails, the same step goes on to the sheet or to the model view,
        // whichever is active, and must not touch the other.
        EXPECT_EQ(isSheetMoved, c.mIsPaper && c.mIsViewMoved);
        EXPECT_EQ(isViewMoved, !c.mIsPaper && c.mIsViewMoved);
        EXPECT_TRUE(zvacad::redraws().empty());
        // The host is made usable again, so that the next tick can do a proper release. The box
        // needs no such repair, as the next case makes its own.
        zvacad::setViewsAvailable(true);
        zvacad::setViewportOpenable(1, true);
        zvacad::setSysVarReadable("cvport", true);
        mDoor->setDevice(0, 0, 0, 0, 0, 0);
        tick();
        // After a failure the plug-in must come back to rest completely: the slow timer, no
        // movement and no lock left behind.
        EXPECT_EQ(mDoor->timerPeriodMs(), 100u);
        EXPECT_FALSE(mDoor->isCapMoving());
        EXPECT_FALSE(mDoor->isDocLocked());
        expectNoFaults();
        // The next case starts from the sheet's first state.
        setPaperSheet();
    }
}

TEST_F(NavigationTest, AnExceptionInTheCentreQueryFallsBackToTheModesCentre) {
    mDoor->setRotMode(1);
    mDoor->setRotationToggles(true, false);
    // The centre of this box is (5, 1, 1). A turn about it would differ clearly from the expected
    // turn about the origin.
    zvacad::setPickfirst({zvacad::addBox({4, 0, 0}, {6, 2, 2})});
    setModelView(zvacad::ViewState());
    zvacad::throwFrom("getGeomExtents");
    step(0, 0, 0, 0, 100, 0);
    // The failure ends before the release, so only the query during the step is affected.
    zvacad::throwFrom("");
    EXPECT_TRUE(logHas("Error getSelObjectsCenter()"));
    expectNear(zvacad::view(2).position, turnAboutY({0, 0, 10}, AcGePoint3d::kOrigin, -0.01));
    release();
    expectNoFaults();
}

TEST_F(NavigationTest, AnExceptionAtReleaseStillEndsTheMovement) {
    setModelView(zvacad::ViewState());
    step(400, 0, 0);
    // Makes the writing back of the view fail. The plug-in has to leave the moving state
    // regardless, or it would go on treating a resting cap as moving.
    zvacad::throwFrom("acgsSetViewParameters");
    release();
    zvacad::throwFrom("");
    EXPECT_FALSE(mDoor->isCapMoving());
    EXPECT_TRUE(logHas("Error handleCapIsReleased()"));
    // Written in addition to the error line, so the release runs to its end after the exception is
    // caught.
    EXPECT_TRUE(logHas("Cap released."));
}

TEST_F(NavigationTest, EveryTickArmsTheNextTimerWhileRunning) {
    mDoor->setMaxContMoveTime(500);
    gStepMs = 600;
    // Reading the system variables comes early in a step, so this tick fails before the cap counts
    // as moving, and the next timer gets the resting period.
    zvacad::throwFrom("acedGetVar");
    mDoor->setDevice(400, 0, 0, 0, 0, 0);
    tick();
    zvacad::throwFrom("");
    EXPECT_TRUE(mDoor->isRunning());
    EXPECT_EQ(mDoor->timerPeriodMs(), 100u);
    // The timer that was armed fires in the host's loop.
    mDoor->setDevice(0, 0, 0, 0, 0, 0);
    // Runs the timer of the host instead of calling the tick directly. 250 ms has room for two
    // periods of 100 ms, and one firing is enough to show that the failed tick left a timer armed.
    EXPECT_GE(zvacad::pumpMessages(250), 1);
}

// ---- end to end: a daemon, a simulated device and the product plug-in ----

using zvacadtest::AcadNavigationEndToEndTest;
using zvacadtest::occurrences;

TEST_F(AcadNavigationEndToEndTest, TheCapTurnsTheModelViewAndTheViewIsWrittenBackAtRelease) {
    // The cap turned (the rotation sensors off centre), then at rest.
    mSim->writeLine("motion 8192 8192 8192 8192 8192 8192");
    // 12000 is 3808 above the resting value of 8192, on two channels only; the other four stay at
    // rest.
    mSim->writeLine("repeat 100 10 motion 8192 8192 8192 12000 12000 8192");
    EXPECT_TRUE(pumpUntil([] { return !zvacad::setViewCalls().empty(); })) << pluginLog();
    // Sent only after the view has moved, so the release is that of a movement the plug-in has
    // really begun.
    mSim->writeLine("repeat 20 10 motion 8192 8192 8192 8192 8192 8192");
    // An ASSERT, because back() in the next line needs at least one record.
    ASSERT_TRUE(pumpUntil([] { return !zvacad::viewParameterCalls().empty(); }));
    const zvacad::ViewParamsRecord written = zvacad::viewParameterCalls().back();
    EXPECT_EQ(written.viewport, 2);
    // A turn changes the direction in which the camera looks.
    const AcGeVector3d lookBefore = (mBefore.target - mBefore.position).normal();
    // Both directions are brought to length 1, so a mere change of distance between camera and
    // target would not pass as a turn.
    const AcGeVector3d lookAfter = (written.view.target - written.view.position).normal();
    EXPECT_GT((lookAfter - lookBefore).length(), 1e-6);
    EXPECT_TRUE(zvacad::faults().empty());
}

// The daemon killed while the cap is held turned: once the plug-in has seen
// the connection end (the mark: its check of the connection fails), the cap
// counts as released at the next tick (the view is written back as at a
// release) and the view moves no more.
TEST_F(AcadNavigationEndToEndTest, TheViewStopsWhenTheDaemonIsGone) {
    const std::string lost = "Error in zvGetDevNum()!";
    mSim->writeLine("motion 8192 8192 8192 8192 8192 8192");
    // Far more samples than the test needs, so the cap is still held turned when the daemon is
    // killed and no resting sample can cause the release.
    mSim->writeLine("repeat 100000 10 motion 8192 8192 8192 12000 12000 8192");
    ASSERT_TRUE(pumpUntil([] { return !zvacad::setViewCalls().empty(); })) << pluginLog();
    // Counted before the kill, as the same line may already be in the log from an earlier moment.
    // Only an increase counts as the mark.
    const size_t lostBefore = occurrences(pluginLog(), lost);
    // SIGKILL cannot be handled, so the daemon has no chance to announce its end or to send a last
    // state of the cap.
    ASSERT_EQ(::kill(mDaemon->mPid, SIGKILL), 0);
    mDaemon->waitForExit();
    ASSERT_TRUE(pumpUntil([&] { return occurrences(pluginLog(), lost) > lostBefore; }))
        << pluginLog();
    // The tick after the mark releases the cap.
    EXPECT_TRUE(pumpUntil([] { return !zvacad::viewParameterCalls().empty(); }))
        << "the cap was never released";
    // Both counts are taken after the release; steps made before it are legitimate and must not be
    // held against the plug-in.
    const size_t views = zvacad::setViewCalls().size();
    const size_t released = zvacad::viewParameterCalls().size();
    // A few resting ticks of 100 ms.
    zvacad::pumpMessages(500);
    EXPECT_EQ(zvacad::setViewCalls().size(), views) << "the view moved after the loss";
    // The release happens once. Later ticks without a daemon find a cap at rest and write nothing
    // more.
    EXPECT_EQ(zvacad::viewParameterCalls().size(), released);
    EXPECT_TRUE(zvacad::faults().empty());
}

}  // namespace

// ---- degenerate geometry never reaches the host as infinity or NaN ----

bool isFinitePoint(const AcGePoint3d &p) {
    // std::isfinite is false for both infinities and for NaN, so one call per coordinate covers
    // the results of a division by zero and of an overflow.
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Covers each number of the view that a step can change: the two points, the up vector and the
// field. A zero length or a zero field is accepted, since some cases start with one.
bool isFiniteView(const zvacad::ViewState &v) {
    const AcGePoint3d up(v.upVector.x, v.upVector.y, v.upVector.z);
    return isFinitePoint(v.position) && isFinitePoint(v.target) && isFinitePoint(up) &&
           std::isfinite(v.fieldWidth) && std::isfinite(v.fieldHeight);
}

TEST_F(NavigationTest, DegenerateGeometryLeavesViewAndObjectsFinite) {
    // The size of a step comes from width x height. Here that product would be 1e600, beyond the
    // largest double of about 1.8e308, although each side by itself is finite.
    constexpr double HUGE_SIZE = 1e300;
    struct Case {
        const char *mName;
        bool mIsPaper;
        // Used only if mIsPaper is set. A height of 0 makes width / height infinite, while a width
        // of 0 gives a ratio of 0 and a harmless pan by nothing. With a view height of 1.7e308 the
        // largest zoom factor of 1.2 would overflow.
        double mSheetWidth, mSheetHeight, mSheetViewHeight;  // the paper viewport
        zvacad::ViewState mView;                             // the model view
        bool mIsObjectMoved;  // a selected box moves instead of the view
        int16_t mX, mY, mZ, mA;
        // Serves two checks: nothing may have changed, and the log line must be there. Where it is
        // false, the step must not write that line.
        bool mIsLeftAsItWas;  // the step is refused with a log line
    };
    zvacad::ViewState noSize;
    // The root of the product is 0 here, so a shift has length 0 and is still a regular step, not
    // a refused one.
    noSize.fieldWidth = noSize.fieldHeight = 0.0;
    zvacad::ViewState huge;
    huge.fieldWidth = huge.fieldHeight = HUGE_SIZE;
    zvacad::ViewState onTarget;
    // Camera and target coincide, so the look direction has length 0 and cannot be brought to
    // length 1.
    onTarget.position = onTarget.target;
    zvacad::ViewState noUp;
    // Without an up direction the screen axes cannot be derived from the view in the usual way.
    noUp.upVector = AcGeVector3d(0.0, 0.0, 0.0);
    const zvacad::ViewState plain;
    const Case cases[] = {
        {"sheet of no height, x", true, 40, 0, 10, plain, false, 400, 0, 0, 0, true},
        {"sheet of no height, y", true, 40, 0, 10, plain, false, 0, 400, 0, 0, true},
        {"sheet of no width, x", true, 0, 20, 10, plain, false, 400, 0, 0, 0, false},
        {"sheet zoomed past the largest height", true, 40, 20, 1.7e308, plain, false, 0, 0, -8000,
         0, true},
        {"field of no size, x", false, 0, 0, 0, noSize, false, 400, 0, 0, 0, false},
        {"field of no size, turn", false, 0, 0, 0, noSize, false, 0, 0, 0, 500, false},
        {"field too large for a step, x", false, 0, 0, 0, huge, false, 400, 0, 0, 0, true},
        {"camera on its target, x and turn", false, 0, 0, 0, onTarget, false, 400, 0, 0, 500,
         false},
        {"up of no length, x and turn", false, 0, 0, 0, noUp, false, 400, 0, 0, 500, false},
        {"objects, camera on its target", false, 0, 0, 0, onTarget, true, 400, 300, 200, 500,
         false},
        {"objects, up of no length", false, 0, 0, 0, noUp, true, 400, 300, 200, 500, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        zvacad::clearRecords();
        mDoor->setMoveSelObject(c.mIsObjectMoved);
        const AcDbObjectId box = zvacad::addBox({0, 0, 0}, {2, 2, 2});
        // An empty selection is set explicitly, so that the box of an earlier case is not still
        // selected when the view is meant to move.
        zvacad::setPickfirst(c.mIsObjectMoved ? std::vector<AcDbObjectId>{box}
                                              : std::vector<AcDbObjectId>{});
        // The log grows over all cases. Searching from this offset finds only what this case has
        // written.
        const size_t logBefore = logText().size();
        zvacad::ViewportState sheetBefore;
        if (c.mIsPaper) {
            zvacad::ViewportSetup sheet;
            sheet.number = 1;
            sheet.width = c.mSheetWidth;
            sheet.height = c.mSheetHeight;
            sheet.viewCenter = AcGePoint2d(100.0, 50.0);
            sheet.viewHeight = c.mSheetViewHeight;
            zvacad::addViewport(sheet);
            zvacad::showLayout(1);
            zvacad::clearRecords();
            // Read back from the host after the layout is shown, so the comparison is with what
            // the host really holds.
            sheetBefore = zvacad::viewport(1);
        } else {
            setModelView(c.mView);
        }

        step(c.mX, c.mY, c.mZ, c.mA);

        if (c.mIsPaper) {
            const zvacad::ViewportState vp = zvacad::viewport(1);
            EXPECT_TRUE(std::isfinite(vp.viewCenter.x) && std::isfinite(vp.viewCenter.y))
                << vp.viewCenter.x << ", " << vp.viewCenter.y;
            EXPECT_TRUE(std::isfinite(vp.viewHeight)) << vp.viewHeight;
            if (c.mIsLeftAsItWas) {
                // Compared exactly: a refused step leaves the values alone and does not write them
                // again in rounded form.
                EXPECT_EQ(vp.viewCenter.x, sheetBefore.viewCenter.x);
                EXPECT_EQ(vp.viewCenter.y, sheetBefore.viewCenter.y);
                EXPECT_EQ(vp.viewHeight, sheetBefore.viewHeight);
            }
        } else {
            EXPECT_TRUE(isFiniteView(zvacad::view(2)));
            // The final view alone would not do: a bad view handed to the host could have been
            // replaced by a later one.
            for (const zvacad::ViewRecord &r : zvacad::setViewCalls())
                EXPECT_TRUE(isFiniteView(r.view)) << "a setView call";
            if (c.mIsLeftAsItWas) {
                EXPECT_TRUE(zvacad::setViewCalls().empty());
                expectNear(zvacad::view(2).position, c.mView.position);
            }
        }
        // Checked in all cases, also when the box is not selected.
        const AcDbExtents extents = zvacad::extentsOf(box);
        EXPECT_TRUE(isFinitePoint(extents.minPoint()) && isFinitePoint(extents.maxPoint()))
            << "the box's corners";
        EXPECT_EQ(logText().find("Degenerate geometry", logBefore) != std::string::npos,
                  c.mIsLeftAsItWas);
        // Ends the movement even after a refused step, so each case starts with a cap at rest.
        release();
    }
}
