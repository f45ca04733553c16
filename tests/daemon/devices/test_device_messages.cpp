// The messages of a device through Daemon::handleMsgFromDevice and its
// handlers, with the device made by a device pass over a simulated device, a
// recording macro player and a loopback client that sees what is routed.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "daemon_devices_fixture.h"
#include "message_classes.h"

namespace devices_test {
namespace {

// Feeds key masks, wheel turns, error codes and setting buttons into a daemon and checks what
// comes out: events routed to a client, macros handed to a recording player, and frames the
// simulated device receives. SetUp depends on its order: the server before the client that
// connects to its port, and an initialised device before its player is replaced. Some tests call
// the daemon's handler directly and check straight after; others send from the simulated device
// and poll, because another thread does the work. Events, plays and log lines pile up, so repeated
// cases drain or count them first.
class DeviceMessagesTest : public DaemonDevicesTest {
protected:
    void SetUp() override {
        makeServer();
        mSim = &plug("ZV800001");
        zvtest::checkDevicesStarted(*mDaemon);
        Device *device = mDaemon->getDevice(0).get();
        ASSERT_NE(device, nullptr);
        // Initialisation finishes on another thread, so the pass returning is not enough; the
        // tests would otherwise race with the start-up's own frames and parameters.
        ASSERT_TRUE(waitFor([&] { return device->mIsInitialized.load(); }));
        mDevice = &deviceWithPlayer(0, mPlayer);
        mClient = std::make_unique<zvtest::WireClient>(mProfile.port());
        ASSERT_TRUE(mClient->sync());
    }

    // Each call consumes what it returns, so a call whose result is ignored throws away the events
    // of earlier steps.
    std::vector<int> routedEvents() { return eventsSince(*mClient); }

    zvsim::DevSim *mSim = nullptr;
    Device *mDevice = nullptr;
    zvtest::RecordingMacroPlayer *mPlayer = nullptr;
    std::unique_ptr<zvtest::WireClient> mClient;
};

// One change of the key mask: the handler compares mMask with mLast, and the keys that differ
// decide what is played.
struct KeyCase {
    const char *mName;
    uint32_t mLast;
    uint32_t mMask;
    bool mIsSent;
    const char *mPlayed;  // null: no play at all
    // The mask the device must remember afterwards, which the next message is compared with; it is
    // the new mask even when no event is routed.
    uint32_t mStored;
};

// Key 1 (bit 0) plays "A", Ctrl (bit 6) the hold macro "Z01C", Menu (16)
// "M", the second-level key 1 (bit 17) "B".
const KeyCase KEY_CASES[] = {
    {"key 1 pressed", 0, 0x1, true, "A", 0x1},
    {"key 1 released", 0x1, 0, true, "", 0},
    {"hold key pressed", 0, 0x40, true, "Z01C+", 0x40},
    {"hold key released", 0x40, 0, true, "Z01C-", 0},
    {"Ctrl, Panel and key 1", 0, 0x8041, true, "AZ01C+", 0x8041},
    {"Ctrl and Panel released", 0x8040, 0, true, "Z01C-", 0},
    {"Menu pressed in mode 0", 0, 0x10000, true, "", 0},
    {"double press of key 1", 0, 0x20000, false, "B", 0x20000},
    {"bit 31", 0, 0x80000000u, true, "", 0x80000000u},
};

// The changed keys of one message are joined into a single play in bit order. From 0 to 0x8041,
// bits 0, 6 and 15 are new: key 1 gives "A", the hold key Ctrl gives "Z01C" with a plus for
// pressed, and Panel has no function, so one play "AZ01C+" is expected.
TEST_F(DeviceMessagesTest, KeyMasksGiveEventsAndTheFunctionsOfTheChangedKeys) {
    mDevice->withDevPars([](DevPars &pars) {
        pars.mKa.m1 = 101;
        pars.mKa.mCtrl = 102;
        pars.mKa.mMenue = 103;
        pars.mKa.m1B = 104;
        // With function 0 Panel adds nothing to the joined macro, so the cases with bit 15 show
        // the other keys alone.
        pars.mKa.mPanel = 0;
    });
    mPlayer->mMacros = {{101, "A"}, {102, "Z01C"}, {103, "M"}, {104, "B"}};
    for (const KeyCase &c : KEY_CASES) {
        SCOPED_TRACE(c.mName);
        routedEvents();
        const size_t playsBefore = mPlayer->plays().size();
        // Seeds the previous state, so each case stands alone and does not depend on the mask the
        // case before it left behind.
        mDevice->mLastKeyBitmask = static_cast<int>(c.mLast);
        // The message carries a signed mask, so bit 31 arrives as a negative number; the check of
        // the stored mask casts back to unsigned to compare the same bits.
        MsgDtaKeyData msg(0, NO_TRN_IDX, 0, static_cast<int32_t>(c.mMask));

        // The last argument comes back as the wait flag of the recorded play: true here, while the
        // modifier-only test passes false and expects false.
        mDaemon->handleMsgFromDevice(&msg, mDevice, true);

        std::vector<int> events = routedEvents();
        if (c.mIsSent)
            EXPECT_EQ(events, std::vector<int>{static_cast<int>(c.mMask)});
        else
            EXPECT_TRUE(events.empty());
        auto plays = mPlayer->plays();
        if (c.mPlayed == nullptr) {
            EXPECT_EQ(plays.size(), playsBefore);
        } else {
            ASSERT_EQ(plays.size(), playsBefore + 1);
            EXPECT_EQ(plays.back().mMacro, c.mPlayed);
            EXPECT_TRUE(plays.back().mIsWaitForMyself);
        }
        EXPECT_EQ(static_cast<uint32_t>(mDevice->mLastKeyBitmask), c.mStored);
    }
}

// Ctrl and Panel alone, sent by the device: its reading thread reads the mask
// and, when Ctrl has a second level, hands it to the double-press thread.
// Either way the toggle gets every answer: the frames go out one after the
// other, the lights flip, and the combination is neither routed nor played.
struct LightsCase {
    const char *mName;
    int16_t mCtrlSecondLevel;  // 0: no second level, the mask is handled at once
    // The state wanted after the toggle; mAreLightsOff must end up as its opposite.
    bool mIsToSwitchOn;
    // The exact frames in the order they must arrive. The two brightness settings, 12 and 7,
    // appear as 0c and 07 when switching on and are 00 when switching off.
    std::vector<std::string> mFrames;
};

TEST_F(DeviceMessagesTest, CtrlAndPanelFromTheDeviceToggleTheLightsWithEveryAnswer) {
    // The order of the cases matters: each toggle flips the state the previous one left, so the
    // lights must be on at first, go off, and then come on again.
    const LightsCase cases[] = {
        {"off, on the reading thread",
         0,
         false,
         {"e4 7f 01 8d", "b0 7f 00 8d", "9c 7f 00 00 00 8d", "e4 7f 00 8d"}},
        {"on, after the double-press window",
         105,
         true,
         {"e4 7f 01 8d", "b0 7f 0c 8d", "9c 7f 00 00 07 8d", "e4 7f 00 8d"}},
    };
    mPlayer->mMacros = {{102, "Z01C"}, {105, "C"}};
    ASSERT_FALSE(mDevice->mAreLightsOff.load());
    for (const LightsCase &c : cases) {
        SCOPED_TRACE(c.mName);
        mDevice->withDevPars([&](DevPars &pars) {
            pars.mKa.mCtrl = 102;
            pars.mKa.mCtrlB = c.mCtrlSecondLevel;
            pars.mKa.mPanel = 0;
            pars.mKa.mPanelB = 0;
            pars.mBs.mBrightnessDspl = 12;
            pars.mBs.mBrightnessBlue = 7;
        });
        // The previous case leaves 0x8040 stored; without this reset the same mask would bring no
        // newly pressed key.
        mDevice->mLastKeyBitmask = 0;
        routedEvents();
        const size_t playsBefore = mPlayer->plays().size();
        // A lost answer shows only in the log, so the count must stay the same across the toggle.
        const int failuresBefore = mProfile.countInLog("could not be read!");
        mSim->clearReceived();

        // Sent by the simulated device and not passed to the handler, so that the reading thread
        // takes part and must stay free to receive the toggle's answers.
        ASSERT_TRUE(mSim->sendKeys(0x8040));

        ASSERT_TRUE(mSim->waitForFrames(c.mFrames.size(), 10000));
        // The flag is set on another thread and may still lag behind the last frame, so it is
        // polled.
        EXPECT_TRUE(waitFor([&] { return mDevice->mAreLightsOff.load() != c.mIsToSwitchOn; }));
        std::vector<std::string> frames;
        for (const zvsim::ReceivedFrame &f : mSim->received())
            frames.push_back(f.hex());
        EXPECT_EQ(frames, c.mFrames);
        EXPECT_EQ(mProfile.countInLog("could not be read!"), failuresBefore);
        EXPECT_EQ(mSim->state().lcdBlocked, 0);
        EXPECT_TRUE(routedEvents().empty());
        // Both levels of Ctrl have a macro in the player, so a combination wrongly treated as
        // plain keys would show up here as a play.
        EXPECT_EQ(mPlayer->plays().size(), playsBefore);
        EXPECT_EQ(static_cast<uint32_t>(mDevice->mLastKeyBitmask), 0x8040u);
    }
}

// Whether a macro is a hold key is the player's answer for its text, here true for "SH". The press
// stores mask 0x2, and the release is found by comparing 0 with it, so the two messages must go in
// this order.
TEST_F(DeviceMessagesTest, AModifierOnlyMacroIsPlayedAsAHoldKey) {
    mDevice->withDevPars([](DevPars &pars) { pars.mKa.m2 = 110; });
    mPlayer->mMacros = {{110, "SH"}};
    mPlayer->mModifierOnly = {{"SH", true}};
    mDevice->mLastKeyBitmask = 0;
    MsgDtaKeyData press(0, NO_TRN_IDX, 0, 0x2);
    mDaemon->handleMsgFromDevice(&press, mDevice, false);
    MsgDtaKeyData release(0, NO_TRN_IDX, 0, 0);
    mDaemon->handleMsgFromDevice(&release, mDevice, false);

    auto plays = mPlayer->plays();
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].mMacro, "SH+");
    EXPECT_EQ(plays[1].mMacro, "SH-");
    EXPECT_FALSE(plays[0].mIsWaitForMyself);
}

// Codes 1 to 6 each have their own event; 0 and 7, on either side of that range, still produce a
// message, with NOTHING_CHANGED.
TEST_F(DeviceMessagesTest, DeviceErrorCodesBecomeEvents) {
    const std::pair<int, int> cases[] = {
        {0, NOTHING_CHANGED},      {1, DEV_ERR_UNKNOWN_COMMAND}, {2, DEV_ERR_INVALID_VALUE},
        {3, DEV_ERR_PARSE_ERROR},  {4, DEV_ERR_INTERNAL_ERROR},  {5, DEV_ERR_INVALID_ID},
        {6, DEV_ERR_BUF_OVERFLOW}, {7, NOTHING_CHANGED},
    };
    for (auto [code, event] : cases) {
        SCOPED_TRACE(code);
        MsgDtaError msg(0, NO_TRN_IDX, 0, code, 0);
        mDaemon->handleMsgFromDevice(&msg, mDevice, true);
        std::vector<zvtest::SeenMsg> seen;
        ASSERT_TRUE(mClient->sync(&seen));
        bool isSeen = false;
        // Other messages may arrive beside the event, so the record is searched for and not
        // expected to be alone.
        for (const zvtest::SeenMsg &m : seen) {
            auto record = m.as<MsgDtaStdData>();
            isSeen = isSeen ||
                     (record && record->mEvent == event && record->mX == 0 && record->mDevIdx == 0);
        }
        EXPECT_TRUE(isSeen);
    }
}

TEST_F(DeviceMessagesTest, SettingButtonsStepInBoundsAndAlwaysSendEchoAndEvent) {
    // The device's buttons, read by its reading thread: the step runs there.
    struct StepCase {
        uint8_t mButton;
        // Written to all five settings, so a row need not say which one its button steps.
        int mValue;
        const char *mTrace;
        int mEcho;  // +1 WHEEL_RIGHT, -1 WHEEL_LEFT
    };
    const StepCase cases[] = {
        {146, 15, "INC_SENS", +1},
        {145, 0, "DEC_SENS", -1},
        {153, 15, "INC_NULLRAD", +1},
        {152, 0, "DEC_NULLRAD", -1},
        {160, 15, "INC_LEDS: new value: 15", +1},
        {159, 0, "DEC_LEDS: new value: 0", -1},
        {160, 7, "INC_LEDS: new value: 8", +1},
        {159, 5, "DEC_LEDS: new value: 4", -1},
        {180, 15, "INC_LCD", +1},
        {179, 0, "DEC_LCD", -1},
    };
    for (const StepCase &c : cases) {
        SCOPED_TRACE(c.mTrace);
        mDevice->withDevPars([&](DevPars &pars) {
            pars.mBs.mTraSens = c.mValue;
            pars.mBs.mRotSens = c.mValue;
            pars.mBs.mNullRadius = c.mValue;
            pars.mBs.mBrightnessBlue = c.mValue;
            pars.mBs.mBrightnessDspl = c.mValue;
        });
        routedEvents();
        // A net count, up by one for a right echo and down by one for a left one, so it is
        // compared with the value before the press.
        const int echoesBefore = mSim->state().wheelFromHost;
        const int tracesBefore = mProfile.countInLog(c.mTrace);

        ASSERT_TRUE(mSim->sendButton(c.mButton));

        EXPECT_TRUE(waitFor([&] { return mProfile.countInLog(c.mTrace) > tracesBefore; }));
        EXPECT_TRUE(waitFor([&] { return mSim->state().wheelFromHost == echoesBefore + c.mEcho; }));
        // Each poll drains the client, so a poll that comes too early reads nothing and the next
        // one tries again. The event has to arrive as the only one in its batch.
        EXPECT_TRUE(waitFor([&] {
            std::vector<int> events = routedEvents();
            return events == std::vector<int>{BSC_SETTINGS_CHANGED};
        }));
    }
}

TEST_F(DeviceMessagesTest, SettingButtonsStepFromTheInt32LimitsToTheNearestBound) {
    // A client may have stored any int32: a step from either end lands on the
    // nearest bound instead of wrapping round to the other one.
    struct LimitCase {
        uint8_t mButton;
        int32_t mValue;
        const char *mTrace;
        int mEcho;                         // +1 WHEEL_RIGHT, -1 WHEEL_LEFT
        // Null for the LED rows, whose trace text already contains the new value; mExpected is
        // then not read.
        int32_t ZvBasicSettings::*mField;  // the setting the device's answer stores
        int32_t mExpected;
    };
    constexpr int32_t MAX = std::numeric_limits<int32_t>::max();
    constexpr int32_t MIN = std::numeric_limits<int32_t>::min();
    const LimitCase cases[] = {
        {146, MAX, "INC_SENS", +1, &ZvBasicSettings::mTraSens, 15},
        {145, MIN, "DEC_SENS", -1, &ZvBasicSettings::mTraSens, 0},
        {153, MAX, "INC_NULLRAD", +1, &ZvBasicSettings::mNullRadius, 15},
        {152, MIN, "DEC_NULLRAD", -1, &ZvBasicSettings::mNullRadius, 0},
        {160, MAX, "INC_LEDS: new value: 15", +1, nullptr, 0},
        {159, MIN, "DEC_LEDS: new value: 0", -1, nullptr, 0},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(c.mTrace);
        mDevice->withDevPars([&](DevPars &pars) {
            pars.mBs.mTraSens = c.mValue;
            pars.mBs.mRotSens = c.mValue;
            pars.mBs.mNullRadius = c.mValue;
            pars.mBs.mBrightnessBlue = c.mValue;
        });
        const int echoesBefore = mSim->state().wheelFromHost;
        const int tracesBefore = mProfile.countInLog(c.mTrace);

        ASSERT_TRUE(mSim->sendButton(c.mButton));

        EXPECT_TRUE(waitFor([&] { return mProfile.countInLog(c.mTrace) > tracesBefore; }));
        // The echo goes out once the step's exchange with the device is over.
        EXPECT_TRUE(waitFor([&] { return mSim->state().wheelFromHost == echoesBefore + c.mEcho; }));
        if (c.mField != nullptr) {
            // Adding one to the largest int32 or taking one from the smallest would overflow, so a
            // result of 15 or 0 shows that the value was bounded.
            const int32_t stored =
                mDevice->withDevPars([&](DevPars &pars) { return pars.mBs.*c.mField; });
            EXPECT_EQ(stored, c.mExpected);
        }
    }
}

TEST_F(DeviceMessagesTest, AWheelTurnSendsItsEventPlaysItsFunctionAndEchoes) {
    mDevice->withDevPars([](DevPars &pars) {
        pars.mKa.mWheelRight = 120;
        // Function 32 also gets a macro in the player, so playing it by mistake would add a second
        // play and fail the count below.
        pars.mKa.mWheelLeft = 32;
    });
    mPlayer->mMacros = {{120, "W"}, {32, "P"}};
    routedEvents();
    const size_t framesBefore = mSim->received().size();

    Message right(WHEEL_RIGHT, 0, 0);
    mDaemon->handleMsgFromDevice(&right, mDevice, false);
    Message left(WHEEL_LEFT, 0, 0);
    mDaemon->handleMsgFromDevice(&left, mDevice, false);

    EXPECT_EQ(routedEvents(), (std::vector<int>{DEV_WHEEL_RIGHT, DEV_WHEEL_LEFT}));
    auto plays = mPlayer->plays();
    // Function 32 starts the control panel instead of a macro.
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].mMacro, "W");
    // The wheel's play has the wait flag set although the handler was called with false, unlike
    // the plays of key masks.
    EXPECT_TRUE(plays[0].mIsWaitForMyself);
    // Two more frames than before, one echo for each turn.
    EXPECT_TRUE(mSim->waitForFrames(framesBefore + 2, zvtest::ARRIVAL_LIMIT_MS));
}

TEST_F(DeviceMessagesTest, MessagesOfAnUnpublishedDeviceAreDropped) {
    mDevice->mIsPublic = false;
    MsgDtaKeyData msg(0, NO_TRN_IDX, 0, 0x1);
    // A handled message would store 0x1 here, so the mask still being 0 shows that it was dropped
    // before the key state was touched.
    mDevice->mLastKeyBitmask = 0;
    mDaemon->handleMsgFromDevice(&msg, mDevice, true);
    EXPECT_TRUE(routedEvents().empty());
    EXPECT_TRUE(mPlayer->plays().empty());
    EXPECT_EQ(mDevice->mLastKeyBitmask, 0);
    mDevice->mIsPublic = true;
}

// Key indices run from 0 for the first key to 33 for the second level of Menu; an index on either
// side of them gives 0, the value of a key without a function.
TEST_F(DeviceMessagesTest, FunctionIndicesOfKeysAndTheUnknownKey) {
    mDevice->withDevPars([](DevPars &pars) {
        pars.mKa.m1 = 7;
        pars.mKa.mMenueB = 300;
    });
    EXPECT_EQ(mDaemon->getFuncType(0, mDevice), 7);
    EXPECT_EQ(mDaemon->getFuncType(33, mDevice), 300);
    EXPECT_EQ(mDaemon->getFuncType(34, mDevice), 0);
    EXPECT_EQ(mDaemon->getFuncType(-1, mDevice), 0);
    EXPECT_TRUE(mProfile.waitForLog("Unknown ZvKey '34'!"));
}

TEST_F(DeviceMessagesTest, TriggerFuncRequestIsAnsweredAndLoadCfgTellsEveryClient) {
    mPlayer->mMacros = {{73, "L"}};
    MsgTriggerFunc request(0, NO_TRN_IDX, 0, 73);
    ASSERT_TRUE(mClient->send(request));
    std::optional<zvtest::SeenMsg> reply;
    bool isEventSeen = false;
    // The reply and the event may come in either order and among other messages, so up to five are
    // read until both have been seen.
    for (int i = 0; i < 5; ++i) {
        std::optional<zvtest::SeenMsg> m = mClient->next(3000);
        if (!m)
            break;
        if (m->mType == FUNC_TRIGGERED)
            reply = m;
        auto record = m->as<MsgDtaStdData>();
        isEventSeen = isEventSeen || (record && record->mEvent == DEV_PARS_CHANGED);
        if (reply && isEventSeen)
            break;
    }
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->mErrCode, 0);
    EXPECT_TRUE(isEventSeen);

    // From here the player reports failure, which must reach the client as an error code in the
    // same reply type and not as a missing reply.
    mPlayer->mIsPlayOk = false;
    MsgTriggerFunc failing(0, NO_TRN_IDX, 0, 5);
    ASSERT_TRUE(mClient->send(failing));
    std::optional<zvtest::SeenMsg> failed;
    for (int i = 0; i < 5 && !failed; ++i) {
        std::optional<zvtest::SeenMsg> m = mClient->next(3000);
        if (m && m->mType == FUNC_TRIGGERED)
            failed = m;
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->mErrCode, static_cast<int>(OUT_OF_RANGE));
}

}  // namespace
}  // namespace devices_test
