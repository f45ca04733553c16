// The functions of keys and cap zones on a device made by a device pass over
// a simulated device: function indices turned into macros, the cap zones'
// macros played frame by frame into the input recorder, the system functions
// with what they change, route to the clients and send to the simulator,
// parameter files loaded by function, and the box of a joystick function.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dev_pars.h"
#include "daemon_devices_fixture.h"
#include "file_util.h"
#include "func_type.h"
#include "macro_handler.h"
#include "message_classes.h"
#include "temp_dir.h"
#include "zvplat/desktop_control.h"
#include "zvplat/input_control.h"
#include "zvplat/system_control.h"

namespace devices_test {
namespace {

// Replaces the foreground application's snapshot by a changed copy.
void changeFgAppl(Daemon &daemon, const std::function<void(FgApplInfo &)> &change) {
    // Others may still hold the present snapshot, so it is not changed in place: a copy is changed
    // and then set as the new one. Whoever holds the old snapshot keeps a consistent state.
    auto fg = std::make_shared<FgApplInfo>(*daemon.getFgApplInfo());
    change(*fg);
    daemon.mFgApplInfo.set(fg);
}

// Keys of these tests: left Ctrl apart, and A to D as themselves.
const char *const VKS_FIXTURE = "VK_CONTROL  = |0x0011|CONTROL      |0x00A2|\n"
                                "VK_A        = |0x0041|A            |      |\n"
                                "VK_B        = |0x0042|B            |      |\n"
                                "VK_C        = |0x0043|C            |      |\n"
                                "VK_D        = |0x0044|D            |      |\n";

// The last column of the fixture's Ctrl line. Macros name the key by its first code, as in "011",
// but the key edge that is recorded carries 0xA2.
constexpr int VK_LCTRL = 0xA2;
// The zone numbers are positions in the key assignment seen as a plain array of int16 values. From
// this entry the rotation zones start 21 further on, at 93, and the bands of any movement 42
// further on, at 114; the start and stop entries are 117 and 118.
constexpr int FIRST_ZONE = 72;
constexpr int ANY_MOVE_STARTED = 117;
constexpr int ANY_MOVE_STOPPED = 118;
// These numbers are used in two ways: as the function index that an assignment entry holds, and as
// the position of its macro in mFuncList.
constexpr int USER_A = 80;
constexpr int USER_B = 81;
constexpr int USER_C = 82;
constexpr int USER_D = 83;
// The red LEDs of the device and their brightness when on.
constexpr int RED_LED_LEFT = 17;
constexpr int RED_LED_RIGHT = 21;
constexpr int RED_LED_ON = 15;

// The wheel clock of these tests.
std::atomic<int32_t> gTestNowMs{0};
int32_t testNowMs() {
    return gTestNowMs.load();
}

// A key edge as the tests compare it: virtual key, and true for a press.
struct KeyEdge {
    int mVk;
    bool mIsDown;
    bool operator==(const KeyEdge &) const = default;
};

std::ostream &operator<<(std::ostream &out, const KeyEdge &e) {
    return out << "vk=0x" << std::hex << e.mVk << std::dec << (e.mIsDown ? " down" : " up");
}

KeyEdge down(int vk) {
    return {vk, true};
}
KeyEdge up(int vk) {
    return {vk, false};
}

// Drives one simulated device from the test thread. Macros go straight into the device's handler,
// and their effects are read in four places: the input recorder, the device's parameter set, the
// simulator's state and the messages at one connected client.
class FunctionsTest : public DaemonDevicesTest {
protected:
    void SetUp() override {
        zvplat::resetDesktop();
        zvplat::resetSystemRecords();
        // Written before the daemon is made, so the key table is there whenever the daemon comes
        // to read it.
        zvtest::writeFile(mProfile.dir() + "/bin/vks.ini", VKS_FIXTURE);
        makeServer();
        mSim = &plug("ZV800001");
        zvtest::checkDevicesStarted(*mDaemon);
        mDevice = mDaemon->getDevice(0).get();
        ASSERT_NE(mDevice, nullptr);
        // The device is set up on another thread, and the tests need both: a device that is ready
        // and one that the clients can see.
        ASSERT_TRUE(
            waitFor([&] { return mDevice->mIsInitialized.load() && mDevice->mIsPublic.load(); }));
        mHandler = dynamic_cast<MacroHandler *>(mDevice->mMacroHandler.get());
        ASSERT_NE(mHandler, nullptr);
        // Pauses inside a macro take no time here.
        mHandler->mSleepMs = [](int) {};
        mClient = std::make_unique<zvtest::WireClient>(mProfile.port());
        // Once this is answered the client is connected, so no event of a test can be missed.
        ASSERT_TRUE(mClient->sync());
        MacroHandler::sWheelClock = testNowMs;
        zvplat::clearInjectedInputs();
    }
    void TearDown() override {
        // The wheel clock and the time of the last step do not belong to a handler or a daemon, so
        // they would carry over into later tests.
        MacroHandler::sWheelClock = Util::getTimeMs;
        gLastWheelStepTime = MacroHandler::NO_WHEEL_STEP_YET;
    }

    void setPars(const std::function<void(DevPars &)> &change) {
        // The device's own threads use the set as well, so the tests change it through withDevPars
        // and not directly.
        mDevice->withDevPars([&](DevPars &pars) { change(pars); });
    }
    // T is deduced from a plain function pointer, which does not work with a lambda as it stands.
    // That is why callers put a + before theirs, which turns it into such a pointer. It also means
    // that these lambdas cannot capture anything.
    template <class T> T readPars(T (*read)(DevPars &)) { return mDevice->withDevPars(read); }

    // Plays on device 0. The string may hold several tokens of three characters, such as
    // "K27K28K29". The result is false when a system function is not handled, which
    // StandardViewsBecomeEventsAndSomeTypesAreNotHandled relies on.
    bool play(const std::string &hexs) {
        return mHandler->generateMacroEvents(mDaemon.get(), 0, &mDevice->mDevPars, hexs, false);
    }

    // One motion frame of the device with these zone masks.
    void frame(int traLmh, int rotLmh = 0) {
        MsgDtaStdData msg(0, NO_TRN_IDX, 0);
        msg.mTraLmh = traLmh;
        msg.mRotLmh = rotLmh;
        // Called on the test thread, so the keys of this frame are recorded when it returns.
        mHandler->execCapMacros(msg);
    }

    // Takes the recorded inputs out, so each call shows only what came since the last one. Mouse
    // inputs are left out of the result but cleared along with the keys.
    static std::vector<KeyEdge> keys() {
        std::vector<KeyEdge> edges;
        for (const INPUT &in : zvplat::injectedInputs())
            if (in.type == INPUT_KEYBOARD)
                edges.push_back({in.ki.wVk, (in.ki.dwFlags & KEYEVENTF_KEYUP) == 0});
        zvplat::clearInjectedInputs();
        return edges;
    }

    // Reading takes the events away from the client. Tests therefore call this once and drop the
    // result before the step they want to check.
    std::vector<int> routedEvents() { return eventsSince(*mClient); }

    // Makes the next wheel step a step of 3.
    void nextStepIsFast() {
        gTestNowMs += 1000;
        // The last step is put at the present time, so 0 ms seem to have passed, well below the
        // 120 ms where calcWheelSteps goes from 3 steps down to 2.
        gLastWheelStepTime = gTestNowMs.load();
    }

    // The first three pointers own nothing: the daemon holds the device and the device holds its
    // handler, so they must not be used once the daemon is gone.
    zvsim::DevSim *mSim = nullptr;
    Device *mDevice = nullptr;
    MacroHandler *mHandler = nullptr;
    std::unique_ptr<zvtest::WireClient> mClient;
};

// ---------------------------------------------------------------- macros of function indices

TEST_F(FunctionsTest, MacroOfEveryKindOfFunctionIndex) {
    // The first macro is made to show how one is split. Its press part is "011S32M38" and its
    // release part "S32511m38", so S32 belongs to both, while Z01 and A00 are in neither and
    // appear only when the whole macro is asked for.
    setPars([](DevPars &p) {
        p.mFuncList[USER_A].setFunc("011S32M38511m38Z01A00");
        p.mFuncList[USER_B].setFunc("041541");
    });
    // These two entries are the functions 140 and 141. Any higher index, such as 171, lies beyond
    // this list and gives an empty macro.
    changeFgAppl(*mDaemon, [](FgApplInfo &fg) {
        fg.mFuncs = std::make_shared<const ApplFuncList>(
            ApplFuncList{{"Open", "211041541711"}, {"Save", "042542"}});
    });
    DevPars *pars = &mDevice->mDevPars;
    // A token is a letter from A to J and two digits of base 32 (0 to 9, then a to v), which makes
    // 10 * 32 * 32 = 10240 tokens. Counted from 140, function 171 has offset 31 and is "A0v", 1164
    // has offset 1024 and is "B00", and the last one, 10379, is "Jvv".
    const int beyondTokens = MacroHandler::FIRST_APPL_FUNC + 10240;
    const struct {
        bool mIsSupported;
        int mFunc;
        // 0 asks for the press part, 1 for the release part and 2 for both: CTRL gives "211",
        // "711" and "211711". Any other value, like the 3 below, gives an empty macro and a log
        // line. SET_ZERO gives only its press token for 2.
        int mPresRel;
        const char *mHexs;
    } cases[] = {
        {false, 0, 0, ""},
        {false, 0, 1, ""},
        {false, 0, 2, ""},
        {false, SET_ZERO, 0, "K01"},
        {false, SET_ZERO, 1, "k01"},
        {false, SET_ZERO, 2, "K01"},
        {false, CTRL, 0, "211"},
        {false, CTRL, 1, "711"},
        {false, CTRL, 2, "211711"},
        {false, CTRL, 3, ""},
        {false, MOUSE_BUT_LEFT, 0, "M38"},
        {false, MOUSE_BUT_LEFT, 1, "m38"},
        {false, MOUSE_BUT_LEFT, 2, "M38m38"},
        {false, MOUSE_WHEEL_UP, 0, "M3b"},
        {false, MOUSE_WHEEL_UP, 1, "m3b"},
        {false, MOUSE_WHEEL_UP, 2, "M3bm3b"},
        {false, USER_A, 0, "011S32M38"},
        {false, USER_A, 1, "S32511m38"},
        {false, USER_A, 2, "011S32M38511m38Z01A00"},
        {true, 140, 1, "A00"},
        {true, 171, 0, "A0v"},
        {true, 1164, 2, "B00"},
        {true, beyondTokens - 1, 2, "Jvv"},
        {false, 140, 2, "211041541711"},
        {false, 140, 0, "211041"},
        {false, 141, 1, "542"},
        {false, 171, 2, ""},  // beyond the menu file's list
        {false, 1164, 2, ""},
        {true, beyondTokens, 2, ""},
        {false, beyondTokens, 2, ""},
        {true, -1, 2, ""},
        {false, -1, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "func " << c.mFunc << ", presRel " << c.mPresRel
                                        << ", supported " << c.mIsSupported);
        // The flag decides what an application function means: 140 is the token "A00" for a
        // supported application, but the first menu macro, "211041541711", for another one.
        changeFgAppl(*mDaemon, [&](FgApplInfo &fg) { fg.mIsSuppAppl = c.mIsSupported; });
        EXPECT_EQ(mHandler->getMacroAsHex(pars, c.mFunc, c.mPresRel), c.mHexs);
    }
    EXPECT_TRUE(mProfile.waitForLog("Wrong presRel value '3' detected!"));
    EXPECT_TRUE(mProfile.waitForLog("Application function index 10380 is out of range!"));
}

TEST_F(FunctionsTest, ATriggeredFunctionWithoutAnyTokenIsRefused) {
    changeFgAppl(*mDaemon, [](FgApplInfo &fg) {
        fg.mIsSuppAppl = true;
        fg.mFuncNames = std::make_shared<const ApplFuncNames>(1, "Open");
    });
    // Function 0 does nothing but is a valid request, and 140 has the token "A00". -1 and 140 +
    // 10240 = 10380 lie outside the range on either side.
    const struct {
        int mFunc;
        int mErrCode;
    } cases[] = {{0, OK}, {140, OK}, {-1, OUT_OF_RANGE}, {140 + 10240, OUT_OF_RANGE}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mFunc);
        ASSERT_TRUE(mClient->send(MsgTriggerFunc(0, NO_TRN_IDX, 0, c.mFunc)));
        // Other messages may arrive before the answer and are skipped. The loop also ends when no
        // message comes at all, which the next check then reports.
        std::optional<zvtest::SeenMsg> reply;
        do
            reply = mClient->next();
        while (reply && reply->mType != FUNC_TRIGGERED);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->mErrCode, c.mErrCode);
    }
}

// ---------------------------------------------------------------- cap zones

// Zone 0 (first translation zone) and the start and stop entries bound to
// user functions; every-frame mode unless a test switches.
class CapZonesTest : public FunctionsTest {
protected:
    void bind(int entry, int func, const std::string &macro) {
        // The macro is stored under the function, and the entry is pointed at that function. The
        // entry numbers count int16 values from the start of mKa, so this works only as long as
        // that struct is an unbroken row of them.
        setPars([&](DevPars &p) {
            p.mFuncList[func].setFunc(macro);
            reinterpret_cast<int16_t *>(&p.mKa)[entry] = static_cast<int16_t>(func);
        });
    }
    void setChangesOnly(bool isOn) {
        setPars([isOn](DevPars &p) { p.mAs.mAreChangesToSend = isOn; });
    }
};

TEST_F(CapZonesTest, StartedComesFirstAndStoppedLast) {
    bind(ANY_MOVE_STARTED, USER_B, "042542");
    bind(FIRST_ZONE, USER_A, "041541");
    bind(ANY_MOVE_STOPPED, USER_C, "043543");
    for (bool isChangesOnly : {false, true}) {
        SCOPED_TRACE(isChangesOnly);
        setChangesOnly(isChangesOnly);
        frame(0x1);
        const std::vector<KeyEdge> first = keys();
        // The test fixes only the start and the end of the sequence. What lies between depends on
        // the mode, so the sizes are lower bounds and the stop macro is looked up from the end.
        ASSERT_GE(first.size(), 3u);
        EXPECT_EQ(first[0], down('B'));
        EXPECT_EQ(first[1], up('B'));
        EXPECT_EQ(first[2], down('A'));
        frame(0x0);
        const std::vector<KeyEdge> last = keys();
        ASSERT_GE(last.size(), 2u);
        EXPECT_EQ(last[last.size() - 2], down('C'));
        EXPECT_EQ(last.back(), up('C'));
    }
}

TEST_F(CapZonesTest, EveryFrameModePlaysAZoneWhileSetOrOnceWithTheHoldMarker) {
    // Z01 is the hold marker. What stands before it is played once when the zone is entered, and
    // what follows it when the zone is left: "041Z01541" over the frames 1, 1, 0 gives a press,
    // nothing and a release. Without the marker the macro is played again with every frame in
    // which the zone is set.
    const struct {
        const char *mMacro;
        std::vector<int> mFrames;
        std::vector<std::vector<KeyEdge>> mKeys;  // after each frame
    } cases[] = {
        {"041", {0x1, 0x1, 0x1, 0x0}, {{down('A')}, {down('A')}, {down('A')}, {}}},
        {"041Z01", {0x1, 0x1, 0x1, 0x0}, {{down('A')}, {}, {}, {}}},
        {"041Z01541", {0x1, 0x1, 0x0}, {{down('A')}, {}, {up('A')}}},
        // A zone that is left while another one is entered.
        {"041Z01541", {0x2, 0x1, 0x0}, {{}, {down('A')}, {up('A')}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mMacro);
        // Every case ends with the mask 0x0, so the next one starts with no zone set and no start
        // left over.
        bind(FIRST_ZONE, USER_A, c.mMacro);
        for (size_t i = 0; i < c.mFrames.size(); ++i) {
            SCOPED_TRACE(i);
            frame(c.mFrames[i]);
            EXPECT_EQ(keys(), c.mKeys[i]);
        }
    }
}

TEST_F(CapZonesTest, ChangesOnlyModeNeitherPressesTwiceNorReleasesEarly) {
    setChangesOnly(true);
    // There is no hold marker in these macros: in this mode the press is played when the zone is
    // entered and the release when it is left. Both zones use the same key on purpose.
    bind(FIRST_ZONE, USER_A, "011511");
    bind(FIRST_ZONE + 1, USER_B, "011511");
    const struct {
        int mTraLmh;
        std::vector<KeyEdge> mKeys;
    } frames[] = {
        {0x1, {down(VK_LCTRL)}},
        {0x3, {}},  // second zone entered: Ctrl is held already
        {0x2, {}},  // first zone left: the second still holds Ctrl
        {0x0, {up(VK_LCTRL)}},
    };
    for (const auto &f : frames) {
        SCOPED_TRACE(f.mTraLmh);
        frame(f.mTraLmh);
        EXPECT_EQ(keys(), f.mKeys);
    }
    // A token left behind here would count as held, and the next press of that key would be
    // swallowed like the one at 0x3.
    EXPECT_TRUE(mHandler->mPressedHexs.empty()) << mHandler->mPressedHexs;
}

TEST_F(CapZonesTest, RotationAndBandZonesFollowTheirMasks) {
    // The first rotation zone, and the low band of any movement.
    bind(FIRST_ZONE + 21, USER_C, "043");
    bind(FIRST_ZONE + 42, USER_D, "044");
    // Only the rotation mask is set, yet two macros are played: the zone's own and that of the
    // band, which counts movement of either kind. The zone comes before the band.
    frame(0, 0x1);
    EXPECT_EQ(keys(), (std::vector<KeyEdge>{down('C'), down('D')}));
    frame(0x0, 0x0);
    EXPECT_TRUE(keys().empty());
}

// ---------------------------------------------------------------- system functions

TEST_F(FunctionsTest, WheelStepsGrowTheFasterTheyFollow) {
    // The table below holds only for 180: a gap under two thirds of it (120 ms) gives 3 steps, a
    // gap under 180 ms gives 2, and anything longer gives 1.
    ASSERT_EQ(mDaemon->getDevValues()->mWheelAccelerator, 180);
    gLastWheelStepTime = MacroHandler::NO_WHEEL_STEP_YET;
    gTestNowMs = 5000;
    EXPECT_EQ(mHandler->calcWheelSteps(mDaemon.get()), 3);  // the very first step
    const struct {
        int mAfterMs;
        int mSteps;
    } cases[] = {{100, 3}, {119, 3}, {120, 2}, {150, 2}, {179, 2}, {180, 1}, {200, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mAfterMs);
        // Each gap runs from the call before, which stored its own time, so the cases build on one
        // another and their order matters.
        gTestNowMs += c.mAfterMs;
        EXPECT_EQ(mHandler->calcWheelSteps(mDaemon.get()), c.mSteps);
    }
}

TEST_F(FunctionsTest, StepsChangeTheSetAndTheDeviceUpToTheirLimits) {
    routedEvents();
    setPars([](DevPars &p) {
        p.mBs.mTraSens = 14;
        p.mBs.mRotSens = 3;
        p.mBs.mBrightnessBlue = 2;
    });
    nextStepIsFast();
    EXPECT_TRUE(play("K0d"));  // INCR_SENS
    // 14 plus a step of 3 would be 17 and stops at 15.
    EXPECT_EQ(readPars(+[](DevPars &p) { return p.mBs.mTraSens; }), 15);
    // The rotation sensitivity is not stepped by itself, which would give 3 + 3 = 6: it takes over
    // the new translation value.
    EXPECT_EQ(readPars(+[](DevPars &p) { return p.mBs.mRotSens; }), 15);
    EXPECT_TRUE(waitFor([&] { return mSim->state().sens == 15; }));
    EXPECT_EQ(routedEvents(), std::vector<int>{BSC_SETTINGS_CHANGED});

    // At 15 nothing is changed, sent or told.
    mSim->clearReceived();
    nextStepIsFast();
    EXPECT_TRUE(play("K0d"));
    EXPECT_TRUE(routedEvents().empty());
    nextStepIsFast();
    EXPECT_TRUE(play("K14"));  // DECR_LEDS: 2 - 3 stops at 0
    EXPECT_EQ(readPars(+[](DevPars &p) { return p.mBs.mBrightnessBlue; }), 0);
    // A level of 0 alone would not show that the device was told, so a received frame is asked for
    // as well.
    EXPECT_TRUE(waitFor([&] { return mSim->state().leds[2] == 0 && mSim->receivedCount() > 0; }));
    EXPECT_EQ(routedEvents(), std::vector<int>{BSC_SETTINGS_CHANGED});
    // The only frames the device got are of the LED step.
    for (const zvsim::ReceivedFrame &f : mSim->received())
        EXPECT_EQ(f.id(), mSim->received().front().id()) << f.hex();

    // At 0 a decrease does nothing either.
    nextStepIsFast();
    EXPECT_TRUE(play("K14"));
    EXPECT_TRUE(routedEvents().empty());
}

TEST_F(FunctionsTest, AxisTogglesSwitchAllThreeAndTheRedLeds) {
    routedEvents();
    // A mixed start for the translation: only one axis is on. One is enough for the toggle to
    // switch all three off, and only from there does the next toggle switch all three on.
    setPars([](DevPars &p) {
        p.mAs.mIsX = false;
        p.mAs.mIsY = true;
        p.mAs.mIsZ = false;
        p.mAs.mIsA = p.mAs.mIsB = p.mAs.mIsC = false;
    });
    auto tra = +[](DevPars &p) { return std::array<bool, 3>{p.mAs.mIsX, p.mAs.mIsY, p.mAs.mIsZ}; };
    auto rot = +[](DevPars &p) { return std::array<bool, 3>{p.mAs.mIsA, p.mAs.mIsB, p.mAs.mIsC}; };
    EXPECT_TRUE(play("K08"));  // TOGGLE_TRANSLATION
    EXPECT_EQ(readPars(tra), (std::array<bool, 3>{false, false, false}));
    EXPECT_TRUE(play("K08"));
    EXPECT_EQ(readPars(tra), (std::array<bool, 3>{true, true, true}));
    EXPECT_EQ(routedEvents(), (std::vector<int>{ADV_SETTINGS_CHANGED, ADV_SETTINGS_CHANGED}));

    // Rotation off with the red LEDs on first, then on again.
    EXPECT_TRUE(play("K09"));
    // All rotation axes were off, so this toggle turns them on and the red LEDs go dark. The next
    // one turns rotation off and lights them at 15.
    EXPECT_EQ(readPars(rot), (std::array<bool, 3>{true, true, true}));
    EXPECT_TRUE(waitFor([&] {
        return mSim->state().led[RED_LED_LEFT] == 0 && mSim->state().led[RED_LED_RIGHT] == 0;
    }));
    EXPECT_TRUE(play("K2b"));  // D2D3 does the same
    EXPECT_EQ(readPars(rot), (std::array<bool, 3>{false, false, false}));
    EXPECT_TRUE(waitFor([&] {
        return mSim->state().led[RED_LED_LEFT] == RED_LED_ON &&
               mSim->state().led[RED_LED_RIGHT] == RED_LED_ON;
    }));
    EXPECT_EQ(routedEvents(), (std::vector<int>{ADV_SETTINGS_CHANGED, ADV_SETTINGS_CHANGED}));
}

TEST_F(FunctionsTest, MoveModeToggles) {
    // The tokens change separate decimal digits of the mode. K05 swaps the last digit within the
    // pairs 0/1 and 2/3 (112 to 113), and K04 within 0/3 and 1/2 (111 to 112). K06 switches the
    // tens (2 to 12) and K07 the hundreds (0 to 100). A last digit of 4 is unknown to K05 and
    // stays.
    const struct {
        const char *mToken;
        int mMoveMode;
        int mNewMoveMode;
        int mRotCenterMode;  // -1: left as it was (7)
    } cases[] = {
        {"K05", 112, 113, 1},  {"K05", 0, 1, 0},  {"K05", 3, 2, 0},  {"K04", 0, 3, -1},
        {"K04", 111, 112, -1}, {"K06", 2, 12, 0}, {"K06", 13, 3, 1}, {"K07", 0, 100, 1},
        {"K07", 101, 1, 0},    {"K05", 4, 4, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mToken << " " << c.mMoveMode);
        setPars([&](DevPars &p) {
            p.mAs.mMoveMode = c.mMoveMode;
            // No toggle sets a 7, so finding it afterwards shows that the rotation centre was left
            // alone.
            p.mAs.mRotCenterMode = 7;
        });
        routedEvents();
        EXPECT_TRUE(play(c.mToken));
        EXPECT_EQ(readPars(+[](DevPars &p) { return p.mAs.mMoveMode; }), c.mNewMoveMode);
        EXPECT_EQ(readPars(+[](DevPars &p) { return p.mAs.mRotCenterMode; }),
                  c.mRotCenterMode < 0 ? 7 : c.mRotCenterMode);
        // The event is sent in every case, even for the unknown mode 4, where nothing changed.
        EXPECT_EQ(routedEvents(), std::vector<int>{ADV_SETTINGS_CHANGED});
    }
    EXPECT_TRUE(mProfile.waitForLog("Unknown move mode 4detected!"));
}

TEST_F(FunctionsTest, DominantAndRightHandModesReachTheDevice) {
    setPars([](DevPars &p) {
        p.mBs.mIsDom = false;
        p.mAs.mIsRightHandMode = false;
    });
    routedEvents();
    EXPECT_TRUE(play("K0a"));
    EXPECT_TRUE(readPars(+[](DevPars &p) { return static_cast<bool>(p.mBs.mIsDom); }));
    // The set is changed when play returns, but the frame reaches the simulator later, so only the
    // simulator's state is waited for.
    EXPECT_TRUE(waitFor([&] { return mSim->state().dom == 1; }));
    EXPECT_TRUE(play("K0c"));
    EXPECT_TRUE(readPars(+[](DevPars &p) { return static_cast<bool>(p.mAs.mIsRightHandMode); }));
    EXPECT_TRUE(waitFor([&] { return mSim->state().rhMode == 1; }));
    EXPECT_EQ(routedEvents(), (std::vector<int>{BSC_SETTINGS_CHANGED, ADV_SETTINGS_CHANGED}));
}

TEST_F(FunctionsTest, ShiftLevelSwapsTheKeysWithTheirTwinsAndBack) {
    setPars([](DevPars &p) {
        auto *entries = reinterpret_cast<int16_t *>(&p.mKa);
        // Each entry gets a value of its own, its position plus 1, so any entry that ends up in
        // the wrong place is noticed.
        for (int i = 0; i < ZV_KEY_ASSIGNMENT_NUM; ++i)
            entries[i] = static_cast<int16_t>(i + 1);
    });
    auto entries = +[](DevPars &p) {
        std::array<int16_t, ZV_KEY_ASSIGNMENT_NUM> all{};
        std::memcpy(all.data(), &p.mKa, sizeof(all));
        return all;
    };
    const auto before = readPars(entries);
    routedEvents();

    EXPECT_TRUE(play("K2e"));
    const auto swapped = readPars(entries);
    // Entries 0 to 16 trade places with 17 to 33: entry 0 held 1 and now holds 18, while entry 17
    // holds 1. From 34 on nothing may move, which includes the cap zones.
    for (int k = 0; k < 17; ++k) {
        EXPECT_EQ(swapped[k], before[17 + k]) << k;
        EXPECT_EQ(swapped[17 + k], before[k]) << k;
    }
    for (int i = 34; i < ZV_KEY_ASSIGNMENT_NUM; ++i)
        EXPECT_EQ(swapped[i], before[i]) << i;
    EXPECT_EQ(routedEvents(), std::vector<int>{DEV_PARS_CHANGED});

    EXPECT_TRUE(play("K2e"));
    EXPECT_EQ(readPars(entries), before);
}

TEST_F(FunctionsTest, WheelAssignmentsSetThePairAndTheDevicesWheelMode) {
    // The step functions come in pairs, with the decrease on the left and the increase on the
    // right. The other two put the same function on both sides. Each choice has its own wheel
    // mode, which has to reach the device too.
    const struct {
        const char *mToken;
        int mLeft;
        int mRight;
        int mWheelMode;
    } cases[] = {
        {"K15", DECR_SENS, INCR_SENS, 1},
        {"K1a", HNDL_WHEEL_GESTURES, HNDL_WHEEL_GESTURES, 0},
        {"K18", DECR_LEDS, INCR_LEDS, 4},
        {"K1b", HNDL_FNC_KEYS, HNDL_FNC_KEYS, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mToken);
        routedEvents();
        EXPECT_TRUE(play(c.mToken));
        EXPECT_EQ(readPars(+[](DevPars &p) { return int(p.mKa.mWheelLeft); }), c.mLeft);
        EXPECT_EQ(readPars(+[](DevPars &p) { return int(p.mKa.mWheelRight); }), c.mRight);
        EXPECT_TRUE(waitFor([&] { return mSim->state().wheelMode == c.mWheelMode; }));
        EXPECT_EQ(routedEvents(), std::vector<int>{DEV_PARS_CHANGED});
    }
}

TEST_F(FunctionsTest, StandardViewsBecomeEventsAndSomeTypesAreNotHandled) {
    routedEvents();
    // All seven tokens are played in one call, and the events must come in the same order. K2a, in
    // the middle, is the fit view and not one of the six sides.
    EXPECT_TRUE(play("K27K28K29K2aK2fK30K31"));
    EXPECT_EQ(routedEvents(), (std::vector<int>{DEV_FRONT, DEV_RIGHT, DEV_TOP, DEV_FIT, DEV_BACK,
                                                DEV_LEFT, DEV_BOTTOM}));
    // An accepted function may have no effect: this one returns true, in contrast to the tokens
    // below, and neither kind sends an event.
    EXPECT_TRUE(play("K21"));  // HNDL_WHEEL_GESTURES: handled, nothing to do
    for (const char *token : {"K00", "K22", "K23", "K26", "K32", "K38", "K4b"}) {
        SCOPED_TRACE(token);
        EXPECT_FALSE(play(token));
    }
    EXPECT_TRUE(routedEvents().empty());
    EXPECT_TRUE(mProfile.waitForLog("Unhandled system function 'CTRL'!"));
}

// ---------------------------------------------------------------- loading a set by function

class LoadCfgTest : public FunctionsTest {
protected:
    // Writes a copy of the device's set with mTraSens = sens to path.
    void writeSet(const std::string &path, int sens) {
        // The value is changed in a copy, so the device's own set keeps its sensitivity and can
        // get the new one only by loading the file.
        std::unique_ptr<DevPars> set = mDevice->copyDevPars();
        set->mBs.mTraSens = sens;
        ASSERT_EQ(set->writeSettingsFileFirstTime(path), 0);
    }
    void setFgName(const std::string &name) {
        // A fresh snapshot with nothing but a name, since the name is what the device's display
        // shows before the file name.
        auto info = std::make_shared<FgApplInfo>();
        info->mName = name;
        mDaemon->mFgApplInfo.set(info);
    }
    int traSens() {
        return readPars(+[](DevPars &p) { return p.mBs.mTraSens; });
    }
};

TEST_F(LoadCfgTest, AFileBesideTheSetOrAtAFullPathBecomesTheDevicesSet) {
    const std::string dir = mDevice->mDevPars.mSettingsDirPath;
    zvtest::TempDir elsewhere("zv_load_cfg");
    // The display row takes 40 characters. The long name has 43, so it is cut after "ind" and
    // leaves no room for the slash and the file name.
    const struct {
        const char *mFunc;
        std::string mPath;
        int mSens;
        const char *mFgName;
        std::string mShown;
    } cases[] = {
        {"other.cfg", dir + "/other.cfg", 9, "Editor", "Editor/other.cfg"},
        {"", elsewhere.path() + "/full.cfg", 4, "Editor", "Editor/full.cfg"},
        {"other.cfg", dir + "/other.cfg", 9, "An application with a very long name indeed",
         "An application with a very long name ind"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mPath);
        // Written anew for each case, because loading first saves the set in use to its own file.
        // When the second case loads, other.cfg is overwritten with the 1 set at the end of the
        // first, and the third needs the 9 again.
        writeSet(c.mPath, c.mSens);
        setFgName(c.mFgName);
        // An empty mFunc means that the function holds the full path, which is known only at run
        // time because of the temporary directory.
        const std::string func = *c.mFunc != '\0' ? c.mFunc : c.mPath;
        setPars([&](DevPars &p) { p.mFuncList[LOAD_CFG_1].setFunc(func); });
        routedEvents();
        EXPECT_TRUE(play("K48"));
        EXPECT_EQ(mDevice->getSettingsPath(), c.mPath);
        EXPECT_EQ(traSens(), c.mSens);
        EXPECT_TRUE(waitFor([&] { return mSim->state().dsplRows[0] == c.mShown; }))
            << mSim->state().dsplRows[0];
        EXPECT_TRUE(waitFor([&] { return mSim->state().sens == c.mSens; }));
        EXPECT_EQ(routedEvents(), std::vector<int>{DEV_PARS_CHANGED});
        // Back to another set for the next case.
        setPars([](DevPars &p) { p.mBs.mTraSens = 1; });
    }
}

TEST_F(LoadCfgTest, AFileThatReadsWithErrorsChangesNothing) {
    const std::string dir = mDevice->mDevPars.mSettingsDirPath;
    zvtest::writeFile(dir + "/broken.cfg", "[BASIC]\ntraSens = banana\n");
    const std::string pathBefore = mDevice->getSettingsPath();
    // The 11 is so far only in memory. Finding it in the file at the end proves that the set was
    // saved before the other file was read.
    setPars([](DevPars &p) {
        p.mBs.mTraSens = 11;
        p.mFuncList[LOAD_CFG_2].setFunc("broken.cfg");
    });
    routedEvents();
    mSim->clearReceived();

    EXPECT_TRUE(play("K49"));

    EXPECT_EQ(mDevice->getSettingsPath(), pathBefore);
    EXPECT_EQ(traSens(), 11);
    EXPECT_TRUE(routedEvents().empty());
    EXPECT_TRUE(mSim->received().empty());
    EXPECT_TRUE(mProfile.waitForLog("Reading settings file '" + dir + "/broken.cfg' failed!"));
    // Only the set in use went back to its file before the read.
    std::unique_ptr<DevPars> reread = mDevice->copyDevPars();
    // Read into a copy, so the check does not touch the set the device is using.
    ASSERT_EQ(reread->readSettingsFile(pathBefore, false, true), 0);
    EXPECT_EQ(reread->mBs.mTraSens, 11);
}

TEST_F(LoadCfgTest, NoDeviceAtTheIndexDoesNothing) {
    setPars([](DevPars &p) { p.mFuncList[LOAD_CFG_3].setFunc("other.cfg"); });
    const std::string pathBefore = mDevice->getSettingsPath();
    // Called directly, because play always uses device 0. Only that one exists, so index 5 finds
    // nothing, and the function has to return before it touches the set passed in.
    mHandler->loadCfg(mDaemon.get(), 5, &mDevice->mDevPars, LOAD_CFG_3, false);
    EXPECT_EQ(mDevice->getSettingsPath(), pathBefore);
    EXPECT_TRUE(mProfile.waitForLog("No device 5!"));
}

// ---------------------------------------------------------------- joystick functions

TEST_F(FunctionsTest, AJoystickKeyShowsItsBoxWithoutStoppingTheDevice) {
    setPars([](DevPars &p) { p.mKa.m1 = JOY_X; });
    ASSERT_TRUE(mClient->sync());
    // Clears earlier records, so the one box and the one beep counted at the end belong to this
    // key.
    zvplat::resetSystemRecords();

    // Bit 0 is the first key, the one bound above. The empty mask that follows releases it.
    ASSERT_TRUE(mSim->sendKeys(1u << 0));
    ASSERT_TRUE(mSim->sendKeys(0));
    // The reading thread goes on delivering motion while the box waits for
    // the main thread.
    bool isMoved = false;
    // The number of tries only ends a hang; the first motion sample that gets through ends the
    // loop.
    for (int i = 0; i < 50 && !isMoved; ++i) {
        mSim->sendMotion({12000, 8192, 8192, 8192, 8192, 8192});
        std::optional<zvtest::SeenMsg> msg = mClient->next(200);
        // Zero frames and pure event messages have the same type, so a sample counts as motion
        // only if its body is not all zero and it carries no event.
        isMoved = msg && msg->mType == DTA_STD_DATA &&
                  msg->body() != std::vector<char>(msg->body().size(), 0) &&
                  msg->as<MsgDtaStdData>()->mEvent == NOTHING_CHANGED;
    }
    EXPECT_TRUE(isMoved);
    EXPECT_TRUE(zvplat::shownMsgBoxes().empty());

    // The main thread serves its messages: now the box is shown.
    ASSERT_TRUE(waitFor([] {
        // Served again on each try, since the request for the box may not have been posted yet
        // when the first try runs.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        return !zvplat::shownMsgBoxes().empty();
    }));
    const std::vector<zvplat::MsgBoxRecord> boxes = zvplat::shownMsgBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Function not implementd yet.");
    EXPECT_EQ(boxes[0].caption, "Zelvane Message");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(zvplat::recordedBeeps().size(), 1u);
}

}  // namespace
}  // namespace devices_test
