// The routing of pushed messages: the foreground rule as a table of cases,
// its delivery to loopback clients with their indices, the hold-back after a
// foreground change on an injected clock, and the settings-changed events of
// handled requests.
#include <atomic>

#include "clients_support.h"
#include "daemon_routing.h"
#include "message_classes.h"

namespace clients_test {
namespace {

struct RuleCase {
    const char *mName;
    int mSendMode;
    const char *mRemoteSoftware;
    RouteClient mClient;
    int mEvent;
    bool mIsSendToAll;
    bool mIsRouted;
};

constexpr int MOTION = NOTHING_CHANGED;

// The foreground: "acad" in process 100, "explorer"'s 50 before it.
const RuleCase RULE_CASES[] = {
    {"foreground client", 1, "", {"acad", 100, false, false}, MOTION, false, true},
    {"foreground client, pid unknown", 1, "", {"acad", 0, false, false}, MOTION, false, true},
    {"second instance", 1, "", {"acad", 101, false, false}, MOTION, false, false},
    {"second instance, settings event",
     1,
     "",
     {"acad", 101, false, false},
     BSC_SETTINGS_CHANGED,
     false,
     true},
    {"second instance, adv event",
     1,
     "",
     {"acad", 101, false, false},
     ADV_SETTINGS_CHANGED,
     false,
     true},
    {"second instance, dev pars event",
     1,
     "",
     {"acad", 101, false, false},
     DEV_PARS_CHANGED,
     false,
     true},
    {"second instance, foreground event",
     1,
     "",
     {"acad", 101, false, false},
     EVT_APPL_IN_FRGRND,
     false,
     false},
    {"other program", 1, "", {"proe", 0, false, false}, MOTION, false, false},
    {"other program, send to all", 1, "", {"proe", 7, false, false}, MOTION, true, true},
    {"unnamed", 1, "", {"unnamedTrncvr", 0, false, false}, MOTION, false, true},
    {"unnamed in another process", 1, "", {"unnamedTrncvr", 5, false, false}, MOTION, false, false},
    {"panel, pid unknown", 1, "", {"Zelvane Panel", 0, false, false}, MOTION, false, true},
    {"panel of the previous process",
     1,
     "",
     {"Zelvane Panel", 50, false, false},
     MOTION,
     false,
     true},
    {"panel of another process", 1, "", {"Zelvane Panel", 51, false, false}, MOTION, false, false},
    {"excluded foreground client", 1, "", {"acad", 100, false, true}, MOTION, false, false},
    {"excluded, settings event",
     1,
     "",
     {"acad", 100, false, true},
     BSC_SETTINGS_CHANGED,
     false,
     true},
    {"excluded, send to all", 1, "", {"acad", 100, false, true}, MOTION, true, true},
    {"excluded panel of the previous process",
     1,
     "",
     {"Zelvane Panel", 50, false, true},
     MOTION,
     false,
     true},
    {"remote, no remote software", 1, "", {"proe", 9, true, false}, MOTION, false, true},
    {"remote, remote software set", 1, "rdp", {"proe", 9, true, false}, MOTION, false, false},
    {"remote in front, remote software set",
     1,
     "rdp",
     {"acad", 100, true, false},
     MOTION,
     false,
     true},
    {"remote in front, pid unknown", 1, "rdp", {"acad", 0, true, false}, MOTION, false, true},
    {"remote, other pid, remote software set",
     1,
     "rdp",
     {"acad", 9, true, false},
     MOTION,
     false,
     false},
    {"sendMode 0, other program", 0, "", {"proe", 7, false, false}, MOTION, false, true},
    {"sendMode 0, excluded", 0, "", {"acad", 100, false, true}, MOTION, false, true},
    {"sendMode 2, other program", 2, "", {"proe", 7, false, false}, MOTION, false, false},
    {"sendMode 2, foreground", 2, "", {"acad", 100, false, false}, MOTION, false, true},
};

TEST(RoutingRule, EachCaseGoesWhereTheForegroundRuleSays) {
    const RouteForeground fg{"acad", 100, 50};
    for (const RuleCase &c : RULE_CASES) {
        SCOPED_TRACE(c.mName);
        ClientValues values;
        values.mSendMode = c.mSendMode;
        values.mRemoteSoftware = c.mRemoteSoftware;
        bool isToAll = c.mIsSendToAll || c.mSendMode == 0;
        EXPECT_EQ(isRoutedTo(fg, values, c.mClient, c.mEvent, isToAll), c.mIsRouted);
    }
}

TEST(RoutingRule, SettingsRequestsMapOntoTheirEvents) {
    const std::pair<int, int> cases[] = {
        {SET_SENS, BSC_SETTINGS_CHANGED},
        {SET_NULL_RAD, BSC_SETTINGS_CHANGED},
        {SET_DOM, BSC_SETTINGS_CHANGED},
        {SET_LEDS, BSC_SETTINGS_CHANGED},
        {SET_LCD, BSC_SETTINGS_CHANGED},
        {SET_BS_DEV_PARS, BSC_SETTINGS_CHANGED},
        {SET_X_TRA_SENS, ADV_SETTINGS_CHANGED},
        {SET_Z_ROT_SENS, ADV_SETTINGS_CHANGED},
        {SET_SEND_DELAY, ADV_SETTINGS_CHANGED},
        {SET_TRA, ADV_SETTINGS_CHANGED},
        {SET_Y_TRA_REV, ADV_SETTINGS_CHANGED},
        {SET_ROT, ADV_SETTINGS_CHANGED},
        {SET_Z_ROT_REV, ADV_SETTINGS_CHANGED},
        {SET_AS_DEV_PARS, ADV_SETTINGS_CHANGED},
        {SET_ADV_SENS, ADV_SETTINGS_CHANGED},
        {SET_DEV_PARS, DEV_PARS_CHANGED},
        {GET_SENS, NOTHING_CHANGED},
        {SET_LED, NOTHING_CHANGED},
        {SET_LCD_COLOR, NOTHING_CHANGED},
        {LOAD_DEV_PARS, NOTHING_CHANGED},
        {SET_DEF_DEV_PARS, NOTHING_CHANGED},
        {-1, NOTHING_CHANGED},
    };
    for (auto [type, event] : cases) {
        SCOPED_TRACE(type);
        EXPECT_EQ(settingsEventOf(type), event);
    }
}

std::atomic<int64_t> gFakeNowMs{1000000};
int64_t fakeNow() {
    return gFakeNowMs.load();
}

class RoutingTest : public ClientsTest {
protected:
    // Three clients: 0 the foreground program, 1 another program, 2 a second
    // instance of the foreground program; "acad" is in front as process 100.
    void makeThreeClients() {
        Daemon &daemon = makeQuietDaemon();
        mClients.push_back(connectDirect(false));
        mClients.push_back(connectDirect(false));
        mClients.push_back(connectDirect(false));
        daemon.setTrncvIdentity(slot(0), "acad", 100);
        daemon.setTrncvIdentity(slot(1), "proe", 200);
        daemon.setTrncvIdentity(slot(2), "acad", 101);
        daemon.mFgApplInfo.set(std::make_shared<const FgApplInfo>(FgApplInfo{"acad", "AutoCAD"}));
        daemon.mFgApplPid = 100;
        daemon.mLastFgApplPid = 50;
    }
    // Which clients got something since the last look (by their index, from
    // the mTrnIdx of what they got).
    std::vector<int> receivers() {
        std::vector<int> got;
        for (size_t i = 0; i < mClients.size(); ++i) {
            std::vector<SeenMsg> before;
            EXPECT_TRUE(mClients[i].sync(&before));
            for (const SeenMsg &m : before) {
                EXPECT_EQ(m.mTrnIdx, static_cast<int>(i));
                got.push_back(static_cast<int>(i));
            }
        }
        return got;
    }
    void setSendDelay(int ms) {
        mDaemon->mSettings.mSendDelay = ms;
        mDaemon->publishSettings();
    }
    void useFakeClock() {
        gFakeNowMs = 1000000;
        mDaemon->mMonoClock = fakeNow;
    }

    std::vector<WireClient> mClients;
};

TEST_F(RoutingTest, MotionGoesToTheForegroundProcessAndSettingsEventsToAll) {
    makeThreeClients();
    Daemon &daemon = *mDaemon;
    MsgDtaStdData motion(0, NO_TRN_IDX, 0);
    daemon.sendMsgToTransceivers(&motion, false, nullptr);
    EXPECT_EQ(receivers(), std::vector<int>({0}));
    EXPECT_EQ(motion.mTrnIdx, 0);

    daemon.sendEvtToTransceivers(ADV_SETTINGS_CHANGED, 0, false, slot(0));
    EXPECT_EQ(receivers(), std::vector<int>({0, 1, 2}));

    daemon.sendEvtToTransceivers(EVT_APPL_IN_FRGRND, 0, false, nullptr);
    EXPECT_EQ(receivers(), std::vector<int>({0}));

    MsgDtaStdData toAll(0, NO_TRN_IDX, 0);
    daemon.sendMsgToTransceivers(&toAll, true, nullptr);
    EXPECT_EQ(receivers(), std::vector<int>({0, 1, 2}));
    // It holds the index of the last receiver.
    EXPECT_EQ(toAll.mTrnIdx, 2);
}

TEST_F(RoutingTest, HandledSettingsRequestReachesEveryClientTheRequesterIncluded) {
    makeThreeClients();
    Daemon &daemon = *mDaemon;

    daemon.sendEvtToTransceivers(SET_SENS, 3, true, slot(1));
    for (size_t i = 0; i < mClients.size(); ++i) {
        std::vector<SeenMsg> before;
        ASSERT_TRUE(mClients[i].sync(&before));
        ASSERT_EQ(before.size(), 1u);
        auto event = before[0].as<MsgDtaStdData>();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->mEvent, BSC_SETTINGS_CHANGED);
        EXPECT_EQ(event->mDevIdx, 3);
        EXPECT_EQ(event->mErrCode, 0);
    }

    daemon.sendEvtToTransceivers(GET_SENS, 3, true, slot(1));
    EXPECT_TRUE(receivers().empty());
    EXPECT_TRUE(mProfile.waitForLog("Sending event GET_SENS skipped."));
}

TEST_F(RoutingTest, MotionWaitsWhileTheForegroundChangesAndEventsDoNot) {
    makeThreeClients();
    Daemon &daemon = *mDaemon;
    daemon.mIsFgApplChanging = true;

    MsgDtaStdData motion(0, NO_TRN_IDX, 0);
    daemon.sendMsgToTransceivers(&motion, true, nullptr);
    EXPECT_TRUE(receivers().empty());
    daemon.sendEvtToTransceivers(DEV_FRONT, 0, false, nullptr);
    EXPECT_EQ(receivers(), std::vector<int>({0}));
    MsgDtaLcd answer(0, NO_TRN_IDX, 0, 7);
    daemon.sendMsgToTransceivers(&answer, false, nullptr);
    EXPECT_EQ(receivers(), std::vector<int>({0}));
}

TEST_F(RoutingTest, EverythingWaitsForSendDelayAfterAChangeOnTheMonotonicClock) {
    makeThreeClients();
    Daemon &daemon = *mDaemon;
    setSendDelay(500);
    useFakeClock();
    daemon.markFgApplChanged();
    MsgDtaStdData motion(0, NO_TRN_IDX, 0);

    gFakeNowMs += 499;
    daemon.sendMsgToTransceivers(&motion, false, nullptr);
    daemon.sendEvtToTransceivers(BSC_SETTINGS_CHANGED, 0, true, nullptr);
    EXPECT_TRUE(receivers().empty());

    gFakeNowMs += 1;
    daemon.sendMsgToTransceivers(&motion, false, nullptr);
    EXPECT_EQ(receivers(), std::vector<int>({0}));
}

TEST_F(RoutingTest, ClockPutBackAfterAChangeDoesNotSilenceTheDaemon) {
    makeThreeClients();
    Daemon &daemon = *mDaemon;
    setSendDelay(500);
    useFakeClock();
    daemon.markFgApplChanged();

    // A reading before the change: the wait is over rather than endless.
    gFakeNowMs -= 3600 * 1000;
    MsgDtaStdData motion(0, NO_TRN_IDX, 0);
    daemon.sendMsgToTransceivers(&motion, false, nullptr);
    EXPECT_EQ(receivers(), std::vector<int>({0}));
}

TEST_F(RoutingTest, WithoutSendDelayNothingWaitsAfterAChange) {
    makeThreeClients();
    Daemon &daemon = *mDaemon;
    setSendDelay(0);
    useFakeClock();
    daemon.markFgApplChanged();

    MsgDtaStdData motion(0, NO_TRN_IDX, 0);
    daemon.sendMsgToTransceivers(&motion, false, nullptr);
    EXPECT_EQ(receivers(), std::vector<int>({0}));
}

TEST_F(RoutingTest, DefaultClockIsTheSteadyOne) {
    makeQuietDaemon();
    EXPECT_EQ(mDaemon->mMonoClock.load(), &steadyClockMs);
    int64_t before = steadyClockMs();
    int64_t now = mDaemon->mMonoClock.load()();
    EXPECT_GE(now, before);
}

}  // namespace
}  // namespace clients_test
