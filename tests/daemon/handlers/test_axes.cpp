// Axis switches, sensitivities, dominant mode and null radius of a device,
// asked by a client of the running daemon with a simulated device.
#include "handlers_fixture.h"

namespace handlers_test {
namespace {

// One request against a prepared set: what the reply carries and what the
// set holds afterwards.
struct AxisCase {
    const char *mName;
    void (*mPrepare)(DevPars &pars);
    int mType;
    int32_t mValue;  // body of a SET (byte or int); unused for a GET
    int mReplyType;
    int32_t mAnswer;
    bool (*mHolds)(const DevPars &pars);
};

void onlyZ(DevPars &p) {
    p.mAs.mIsX = false;
    p.mAs.mIsY = false;
    p.mAs.mIsZ = true;
}
void noTra(DevPars &p) {
    p.mAs.mIsX = false;
    p.mAs.mIsY = false;
    p.mAs.mIsZ = false;
}
void allTra(DevPars &p) {
    p.mAs.mIsX = true;
    p.mAs.mIsY = true;
    p.mAs.mIsZ = true;
}
void onlyB(DevPars &p) {
    p.mAs.mIsA = false;
    p.mAs.mIsB = true;
    p.mAs.mIsC = false;
}
void nothing(DevPars &) {}
bool anything(const DevPars &) {
    return true;
}

// clang-format off
const AxisCase AXIS_CASES[] = {
    {"GET_TRA with only Z", onlyZ, GET_TRA, 0, DTA_TRA, 1, anything},
    {"GET_TRA with none", noTra, GET_TRA, 0, DTA_TRA, 0, anything},
    {"GET_ROT with only B", onlyB, GET_ROT, 0, DTA_ROT, 1, anything},
    {"GET_Z_ROT with only B", onlyB, GET_Z_ROT, 0, DTA_Z_ROT, 0, anything},
    {"SET_TRA 0 clears all three", allTra, SET_TRA, 0, DTA_TRA, 0,
     [](const DevPars &p) { return !p.mAs.mIsX && !p.mAs.mIsY && !p.mAs.mIsZ; }},
    {"GET_X_TRA after SET_TRA 0", nothing, GET_X_TRA, 0, DTA_X_TRA, 0, anything},
    {"SET_Y_TRA 1 sets Y only", noTra, SET_Y_TRA, 1, DTA_Y_TRA, 1,
     [](const DevPars &p) { return !p.mAs.mIsX && p.mAs.mIsY && !p.mAs.mIsZ; }},
    {"SET_Z_TRA_REV 1", nothing, SET_Z_TRA_REV, 1, DTA_Z_TRA_REV, 1,
     [](const DevPars &p) { return p.mAs.mIsZRev && !p.mAs.mIsXRev; }},
    {"GET_Z_TRA_REV", nothing, GET_Z_TRA_REV, 0, DTA_Z_TRA_REV, 1, anything},
    {"SET_Y_ROT_REV 1", nothing, SET_Y_ROT_REV, 1, DTA_Y_ROT_REV, 1,
     [](const DevPars &p) { return bool(p.mAs.mIsBRev); }},
    {"SET_X_TRA_SENS 20 is not range checked", nothing, SET_X_TRA_SENS, 20, DTA_X_TRA_SENS, 20,
     [](const DevPars &p) { return p.mAs.mSens.mXSens == 20; }},
    {"GET_X_TRA_SENS", nothing, GET_X_TRA_SENS, 0, DTA_X_TRA_SENS, 20, anything},
    {"SET_Z_ROT_SENS 3", nothing, SET_Z_ROT_SENS, 3, DTA_Z_ROT_SENS, 3,
     [](const DevPars &p) { return p.mAs.mSens.mCSens == 3 && p.mAs.mSens.mASens != 3; }},
    {"GET_Y_ROT_SENS", [](DevPars &p) { p.mAs.mSens.mBSens = 11; }, GET_Y_ROT_SENS, 0,
     DTA_Y_ROT_SENS, 11, anything},
    {"GET_NULL_RAD gives the low 8 bits", [](DevPars &p) { p.mBs.mNullRadius = 0x1234; },
     GET_NULL_RAD, 0, DTA_NULL_RAD, 0x34, anything},
    {"GET_DOM", [](DevPars &p) { p.mBs.mIsDom = true; }, GET_DOM, 0, DTA_DOM, 1, anything},
};
// clang-format on

TEST_F(HandlersTest, AxisRequestsReadAndChangeTheDevicesSet) {
    start();
    for (const AxisCase &c : AXIS_CASES) {
        SCOPED_TRACE(c.mName);
        device().withDevPars([&](DevPars &pars) { c.mPrepare(pars); });
        std::optional<SeenMsg> reply = ask(*requestInt(c.mType, c.mValue), c.mReplyType);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->mErrCode, OK);
        EXPECT_EQ(reply->mDevIdx, 0);
        EXPECT_EQ(reply->mTrnIdx, trncvOf(0)->mIdx);
        std::unique_ptr<Message> msg = reply->message();
        const int32_t answer = dynamic_cast<MsgBool *>(msg.get()) != nullptr
                                   ? static_cast<MsgBool *>(msg.get())->mIsSet
                                   : static_cast<MsgInt *>(msg.get())->mVal;
        EXPECT_EQ(answer, c.mAnswer);
        EXPECT_TRUE(device().withDevPars([&](DevPars &pars) { return c.mHolds(pars); }));
    }
}

TEST_F(HandlersTest, GetSensAnswersTheBasicPair) {
    start();
    device().withDevPars([](DevPars &pars) {
        pars.mBs.mTraSens = 4;
        pars.mBs.mRotSens = 13;
    });
    auto reply = askAs<MsgDtaSens>(*request(GET_SENS), DTA_SENS);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->mVal1, 4);
    EXPECT_EQ(reply->mVal2, 13);
}

constexpr int RED_LED_LEFT = 17;
constexpr int RED_LED_RIGHT = 21;
constexpr int RED_LED_ON = 15;

TEST_F(HandlersTest, TheLastRotationAxisOffSwitchesTheRedLedsOnAndAnyBackOnSwitchesThemOff) {
    start();
    zvsim::DevSim &sim = *mSims[0];
    device().withDevPars([](DevPars &pars) {
        pars.mAs.mIsA = true;
        pars.mAs.mIsB = false;
        pars.mAs.mIsC = false;
    });

    auto off = askAs<MsgBool>(*requestInt(SET_X_ROT, 0), DTA_X_ROT);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->mIsSet);
    EXPECT_TRUE(waitFor([&] {
        zvsim::DevState s = sim.state();
        return s.led[RED_LED_LEFT] == RED_LED_ON && s.led[RED_LED_RIGHT] == RED_LED_ON;
    }));

    auto on = askAs<MsgBool>(*requestInt(SET_Y_ROT, 1), DTA_Y_ROT);
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->mIsSet);
    EXPECT_TRUE(waitFor([&] {
        zvsim::DevState s = sim.state();
        return s.led[RED_LED_LEFT] == 0 && s.led[RED_LED_RIGHT] == 0;
    }));
}

constexpr int DEV_SET_DOM_FIELD = 204;

TEST_F(HandlersTest, SetDomIsAnsweredByTheDaemonOnlyWhenNothingChanges) {
    start();
    zvsim::DevSim &sim = *mSims[0];
    device().withDevPars([](DevPars &pars) { pars.mBs.mIsDom = false; });

    // One answer each: the daemon's when nothing changes (the device's
    // answer then answers nothing awaited and reaches no client), else the
    // device's.
    struct Case {
        bool mValue;
        size_t mDomReplies;
    };
    for (Case c : {Case{false, 1}, Case{true, 1}}) {
        SCOPED_TRACE(c.mValue);
        sim.clearReceived();
        ASSERT_TRUE(client().send(*requestInt(SET_DOM, c.mValue)));
        // The request goes on to the device in both cases.
        ASSERT_TRUE(sim.waitForFrame(DEV_SET_DOM_FIELD, zvtest::ARRIVAL_LIMIT_MS));
        std::vector<SeenMsg> seen;
        ASSERT_TRUE(waitFor([&] {
            std::optional<SeenMsg> msg = client().next(50);
            if (msg && msg->mType == DTA_DOM)
                seen.push_back(*msg);
            return seen.size() >= c.mDomReplies;
        }));
        // Nothing more than expected follows: an answer of the device that
        // answers nothing awaited is dropped.
        if (!c.mValue) {
            ASSERT_TRUE(mProfile.waitForLog("Answer DTA_DOM of device[0]"));
        }
        std::vector<SeenMsg> later;
        ASSERT_TRUE(client().sync(&later));
        for (const SeenMsg &msg : later)
            EXPECT_NE(msg.mType, DTA_DOM);
        for (const SeenMsg &msg : seen)
            EXPECT_EQ(msg.as<MsgBool>()->mIsSet, c.mValue);
        EXPECT_EQ(device().withDevPars([](DevPars &p) { return bool(p.mBs.mIsDom); }), c.mValue);
        EXPECT_EQ(sim.state().dom, c.mValue ? 1 : 0);
    }
}

}  // namespace
}  // namespace handlers_test
