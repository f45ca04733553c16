// Naming and application states, the mode, the device count and description,
// device keys and device removal, asked by clients of the running daemon with
// simulated devices.
#include <atomic>
#include <chrono>
#include <thread>

#include "file_util.h"
#include "handlers_fixture.h"
#include "recording_macro_player.h"

namespace handlers_test {
namespace {

// Both functions cut at the first semicolon, leave the head in the text passed in and return what
// follows. "a;b;c" gives the head "a" and the user "b;c"; read as a process id, "b;c" is no number
// and gives 0.
TEST(SplitTexts, StateAndUserAndApplicationAndPid) {
    struct Case {
        const char *mText;
        const char *mHead;
        const char *mUser;
        int mPid;
    };
    // Number parsing stops at the first character that is no digit, so "-12x" gives -12. A text
    // without a semicolon stays whole and gives an empty user and the id 0.
    const Case cases[] = {
        {"initializing;anna", "initializing", "anna", 0},
        {"initializing", "initializing", "", 0},
        {"acad;1234", "acad", "1234", 1234},
        {"a;b;c", "a", "b;c", 0},
        {";", "", "", 0},
        // A process id beyond the int range gives the nearest int, not
        // another process's id after a wrap.
        {"a;99999999999", "a", "99999999999", 2147483647},
        {"a;-99999999999", "a", "-99999999999", -2147483647 - 1},
        {"a;-12x", "a", "-12x", -12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mText);
        std::string text = c.mText;
        EXPECT_EQ(Daemon::splitStateAndUsername(text), c.mUser);
        EXPECT_EQ(text, c.mHead);
        // The call above has shortened the text, so it is filled again before the second function
        // splits it.
        text = c.mText;
        EXPECT_EQ(Daemon::splitApplAndPid(text), c.mPid);
        EXPECT_EQ(text, c.mHead);
    }
}

class StateTest : public HandlersTest {
protected:
    // Hands back the reply as received, since the tests look at the error code and the transceiver
    // index as well as the body. The device index is -1 because a state concerns the daemon and no
    // single device.
    std::optional<SeenMsg> setState(const std::string &appl, const std::string &state,
                                    size_t k = 0) {
        return ask(MsgSetState(-1, NO_TRN_IDX, OK, appl, state), DTA_STATE, k);
    }
    // Looks up the transceiver and copies its name and process id under one lock, so the caller
    // holds no pointer into it afterwards. The slot must be occupied: the pointer is used without
    // a check.
    std::pair<std::string, int> identityOf(int idx) {
        std::lock_guard<Mutex> lock(mDaemon->mRemTrnscvMutex);
        Transceiver *trncv = mDaemon->mTrncvPList[static_cast<size_t>(idx)];
        return {trncv->mApplId, trncv->mPid};
    }
};

TEST_F(StateTest, InitializingNamesTheClient) {
    Daemon &daemon = start({});
    const int idx = trncvOf(0)->mIdx;
    struct Case {
        std::string mAppl;
        std::string mState;
        const char *mName;
        int mPid;
    };
    // The rows name the same client again and again. The second carries no process id and must
    // give 0, so the 1234 of the first row may not stay behind. A state without a user name is
    // accepted too.
    const Case cases[] = {
        {"acad;1234", "initializing;" + daemon.mUserName, "acad", 1234},
        {"zvSetState2", "initializing", "acad", 0},
        {"bare", "initializing", "bare", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mAppl);
        std::optional<SeenMsg> reply = setState(c.mAppl, c.mState);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->mErrCode, OK);
        EXPECT_EQ(reply->mTrnIdx, NO_TRN_IDX);
        EXPECT_EQ(reply->mDevIdx, -1);
        // Checked without waiting: the name and the process id are in place by the time the reply
        // arrives.
        EXPECT_EQ(identityOf(idx), std::make_pair(std::string(c.mName), c.mPid));
    }
    EXPECT_TRUE(mProfile.waitForLog("Transceiver[" + std::to_string(idx) +
                                    "] named to 'acad', pid is 1234."));
}

TEST_F(StateTest, AnotherUsersNameGetsErrorNineAndTheClientIsRemoved) {
    Daemon &daemon = start({});
    const int idx = trncvOf(0)->mIdx;
    std::optional<SeenMsg> reply = setState("acad;1234", "initializing;somebodyElse");
    ASSERT_TRUE(reply);
    // A refusal carries the client's own transceiver index, where an accepted naming carries
    // NO_TRN_IDX.
    EXPECT_EQ(reply->mErrCode, ERR_CODE_OTHER_USER);
    EXPECT_EQ(reply->mTrnIdx, idx);
    // Marked after the reply, by the request's own thread.
    EXPECT_TRUE(waitFor([&] { return Daemon::isMarkedForRemoval(trncvOf(idx)); }));

    // Removal takes two steps: the request marks the transceiver, and this pass empties the slot
    // and closes the connection, which the client then notices.
    daemon.checkTransceivers();
    EXPECT_EQ(trncvOf(idx), nullptr);
    EXPECT_TRUE(client().waitForClose());
    EXPECT_TRUE(mProfile.waitForLog("Application 'acad' of user 'somebodyElse' is not allowed to "
                                    "communicate with the daemon of user '" +
                                    daemon.mUserName + "'!"));
}

TEST_F(StateTest, AnotherUsersNameFromARemoteClientIsAccepted) {
    start({});
    const int idx = trncvOf(0)->mIdx;
    // What a peer on another computer is; set under the request lock that
    // its requests are handled under.
    Transceiver *trncv = trncvOf(idx);
    trncv->mMutex.lock();
    trncv->mIsRemote = true;
    trncv->mMutex.unlock();
    // The same foreign user name that is refused for a local client; the remote flag alone makes
    // the difference here, and the naming takes effect with name and process id.
    std::optional<SeenMsg> reply = setState("acad;7", "initializing;somebodyElse");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->mErrCode, OK);
    EXPECT_EQ(identityOf(idx), std::make_pair(std::string("acad"), 7));
}

TEST_F(StateTest, StatesOfSupportedApplicationsAndRemoteForeground) {
    Daemon &daemon = start();
    // The application in front has an id and a display name that differ, so the replies show which
    // of the two the daemon uses.
    auto fg = std::make_shared<FgApplInfo>();
    fg->mId = "SLDWORKS";
    fg->mName = "SolidWorks";
    daemon.mFgApplInfo.set(fg);

    // Sent with the display name, answered with the id SLDWORKS. Unlike a naming, an application
    // state is not split at its semicolon: "sketch;x" is stored whole.
    auto known = setState("SolidWorks", "sketch;x");
    ASSERT_TRUE(known);
    EXPECT_EQ(known->mErrCode, OK);
    EXPECT_EQ(known->mTrnIdx, NO_TRN_IDX);
    auto body = known->as<MsgDtaState>();
    EXPECT_EQ(body->getAppl(), "SLDWORKS");
    EXPECT_EQ(body->getState(), "sketch;x");
    EXPECT_EQ(daemon.getFgApplInfo()->mState, "sketch;x");
    // The device in front re-evaluates its set.
    EXPECT_TRUE(
        mProfile.waitForLog("fgApplId: SLDWORKS, fgAppl: SolidWorks, fgApplMode: sketch;x"));

    // By process name too; not in front, so the foreground state stays.
    auto byId = setState("Inventor", "drawing");
    ASSERT_TRUE(byId);
    EXPECT_EQ(byId->as<MsgDtaState>()->getAppl(), "Inventor");
    EXPECT_EQ(daemon.getFgApplInfo()->mState, "sketch;x");

    // An application that is not supported gives APPL_NOT_FOUND, and the reply carries the index
    // of the client that asked.
    auto unknown = setState("noSuchAppl", "editing");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->mErrCode, APPL_NOT_FOUND);
    EXPECT_EQ(unknown->mTrnIdx, trncvOf(0)->mIdx);

    // Both start with values the request has to change, false to true and 55 to 0; otherwise the
    // waits below would prove nothing.
    daemon.mIsFgRecheckForced = false;
    daemon.mFgApplPid = 55;
    // This state is handled apart from the others: the application need not be a supported one,
    // and the number after its semicolon becomes the remote foreground process id, here 77.
    auto remote = setState("remoteCad;77", "newRemoteFgAppl");
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->mErrCode, OK);
    EXPECT_EQ(daemon.mRemoteFgApplPid.load(), 77);
    // The lookup is forced after the reply.
    EXPECT_TRUE(waitFor([&] { return daemon.mIsFgRecheckForced.load(); }));
    EXPECT_TRUE(waitFor([&] { return daemon.mFgApplPid.load() == 0; }));
    EXPECT_TRUE(mProfile.waitForLog(
        "Application 'remoteCad' with PID 77 is in foreground on remote server."));
    // A state is no naming.
    EXPECT_EQ(identityOf(0).first, "unnamedTrncvr");
}

TEST_F(StateTest, SetModeRemovesAndFindsTheDevicesOnlyOnAChange) {
    Daemon &daemon = start();
    // Mode 0 is the mode already set, so it must not ask for a removal; mode 2 is a change and
    // must.
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        auto reply = askAs<MsgDtaOk>(*requestInt(SET_MODE, mode, 0), DTA_OK);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->mErrCode, OK);
        // Read straight after the reply, so the removal has to be requested before the daemon
        // answers, while the mode itself follows later.
        EXPECT_EQ(daemon.mIsToRemoveAllDevs.load(), mode != 0);
        // The mode itself is taken after the reply.
        EXPECT_TRUE(waitFor([&] { return daemon.mMode.load() == mode; }));
        EXPECT_EQ(DevFtdiUsbCom::mAreAllFtdis.load(), mode != 0);
    }
    // The first pass only empties the slot. The simulator is still plugged, so the next pass finds
    // it again and makes a new device.
    daemon.checkDevices();
    EXPECT_EQ(daemon.mDevPList[0], nullptr);
    zvtest::checkDevicesStarted(daemon);
    EXPECT_NE(daemon.getDevice(0), nullptr);
    EXPECT_EQ(mProfile.countInLog("Removing Device mDevPList[0]: "), 1);
}

TEST_F(StateTest, DevNumCountsTheSlotsAndNamesTheHighest) {
    Daemon &daemon = start({"ZV820001", "ZV820002", "ZV820003"});
    auto three = askAs<MsgDtaDevNum>(*request(GET_DEV_NUM, -1), DTA_DEV_NUM);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->mVal1, 3);

    // The device of slot 1 goes.
    const std::string atOne = device(1).mInfoNode.mSerialNumber;
    for (auto &sim : mSims)
        if (sim->config().serialNumber == atOne)
            sim->unplug();
    zvtest::checkDevicesStarted(daemon);
    auto two = askAs<MsgDtaDevNum>(*request(GET_DEV_NUM, -1), DTA_DEV_NUM);
    ASSERT_TRUE(two);
    // Slots 0 and 2 remain, as the devices do not move up. The count is 2 and the highest index is
    // also 2, so a client that loops just up to the count would miss the device in slot 2.
    EXPECT_EQ(two->mVal1, 2);
    EXPECT_EQ(two->mVal2, daemon.mPublishedDevNum.load());
    EXPECT_EQ(two->mVal3, 2);
    EXPECT_EQ(two->mDevIdx, -1);
    EXPECT_EQ(two->mTrnIdx, NO_TRN_IDX);
}

TEST_F(StateTest, DevNumWithoutDevicesAndDevInfo) {
    start({});
    auto none = askAs<MsgDtaDevNum>(*request(GET_DEV_NUM, -1), DTA_DEV_NUM);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->mVal1, 0);
    EXPECT_EQ(none->mVal2, 0);
    // With no device there is no highest slot, and -1 says so; 0 would name the first slot.
    EXPECT_EQ(none->mVal3, -1);
    auto info = ask(*request(GET_DEV_INFO, 0), DTA_DEV_INFO);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mErrCode, WRONG_DEVICE_IDX);
}

TEST_F(StateTest, DevInfoDescribesTheDevice) {
    start({"ZV830001"});
    auto info = askAs<MsgDtaDevInfo>(*request(GET_DEV_INFO, 0), DTA_DEV_INFO);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mErrCode, OK);
    EXPECT_EQ(info->mId, 0);
    EXPECT_EQ(info->getSerialNo(), "ZV830001");
    // The message carries at most 63 characters of the description, so the device's text is cut to
    // that length before the comparison.
    EXPECT_EQ(std::string(info->mDescrptn), device().getInfoTexts().mDescription.substr(0, 63));
}

// The device's versions arrive on its reading thread while clients ask for
// its information: each answer carries the description of one moment, and in
// a mode other than 0 the serial number read from the chip answers the
// request without renaming the device.
TEST_F(StateTest, DevInfoIsOneSnapshotWhileTheVersionsChangeInAnyMode) {
    start({"ZV830002"});
    const std::string original = device().getInfoTexts().mDescription;
    const std::string first = "1.141.141.120.1";
    const std::string second = "2.150.150.130.2";
    std::atomic<bool> isDone{false};
    // Keeps switching between the two texts, beginning with the second, as i starts at 0. The test
    // thread asks for the information meanwhile, so a reply can fall in the middle of a change.
    std::thread versions([&] {
        for (int i = 0; !isDone.load(); ++i)
            device().setVersions(1, 141, 141, 120, 1, i % 2 ? first : second);
    });
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // Set directly and not with a SET_MODE request, which would also ask for the removal of
        // the device this test needs.
        mDaemon->mMode = mode;
        for (int i = 0; i < 20; ++i) {
            auto info = askAs<MsgDtaDevInfo>(*request(GET_DEV_INFO, 0), DTA_DEV_INFO);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->getSerialNo(), "ZV830002");
            const std::string described(info->mDescrptn);
            // A description mixed from two moments would equal none of these. The original text is
            // allowed because a reply may come before the first change.
            EXPECT_TRUE(described == first || described == second || described == original)
                << described;
        }
    }
    isDone = true;
    // The thread uses the device and local variables of this test, so it has to end before they
    // go.
    versions.join();
    mDaemon->mMode = 0;
    EXPECT_EQ(device().mInfoNode.mSerialNumber, "ZV830002");
}

TEST_F(StateTest, PressAndReleaseKeyPlayTheKeysFunction) {
    start();
    auto recording = std::make_unique<zvtest::RecordingMacroPlayer>();
    // The device takes ownership of the player below; this pointer stays usable for reading the
    // plays as long as the device keeps that player.
    zvtest::RecordingMacroPlayer *player = recording.get();
    // A hold macro on key 3's function and one on key 31's.
    const int func3 = mDaemon->getFuncType(3, &device());
    const int func31 = mDaemon->getFuncType(31, &device());
    recording->mMacros[func3] = "K03";
    recording->mModifierOnly["K03"] = true;
    // Both keys may be mapped to the same function. Then the macro of key 3 stands for both, and a
    // second entry would overwrite it.
    if (func31 != func3) {
        recording->mMacros[func31] = "K31";
        recording->mModifierOnly["K31"] = true;
    }
    device().mMacroHandler = std::move(recording);

    // A hold macro is played in two halves, recorded with "+" on the press and "-" on the release,
    // so each message type has its own expected text.
    struct Case {
        int mType;
        int mKey;
        std::string mMacro;
    };
    const std::string m31 = func31 != func3 ? "K31" : "K03";
    // The low five bits of -1 are all set and make 31, so -1 has to act as key 31, while 3 stays
    // key 3.
    const Case cases[] = {
        {PRESS_KEY, 3, "K03+"},
        {REL_KEY, 3, "K03-"},
        {PRESS_KEY, -1, m31 + "+"},  // bit 31
        {REL_KEY, -1, m31 + "-"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mType) + " " + std::to_string(c.mKey));
        const size_t before = player->plays().size();
        auto reply = askAs<MsgDtaOk>(*requestInt(c.mType, c.mKey), DTA_OK);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->mErrCode, OK);
        std::vector<zvtest::RecordingMacroPlayer::Play> plays = player->plays();
        // Exactly one more play for each request, and it is already recorded when the reply
        // arrives.
        ASSERT_EQ(plays.size(), before + 1);
        EXPECT_EQ(plays.back().mMacro, c.mMacro);
    }
}

TEST_F(StateTest, TwoClientsRemoveTwoDevicesAtOnceWhileMotionFlows) {
    Daemon &daemon = start({"ZV840001", "ZV840002"});
    addClient();
    std::atomic<bool> isMoving{true};
    std::thread motion([&] {
        // Paced, so that the clients' sockets never fill up unread.
        while (isMoving.load()) {
            for (auto &sim : mSims)
                sim->sendMotion({12000, 8192, 8192, 8192, 8192, 8192});
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    std::optional<SeenMsg> replies[2];
    // Each thread uses its own client and writes its own element of replies, so no lock is needed;
    // the join comes before the results are read.
    std::thread second([&] { replies[1] = ask(*request(REMOVE_DEVICE, 1), DTA_OK, 1); });
    replies[0] = ask(*request(REMOVE_DEVICE, 0), DTA_OK, 0);
    second.join();
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(replies[k]);
        EXPECT_EQ(replies[k]->mErrCode, OK);
        EXPECT_EQ(replies[k]->mDevIdx, k);
    }
    // Both removals are left to one checking pass.
    daemon.checkDevicesAndTransceivers(1);
    // The slots are read directly, before any pass that looks for devices could fill them again.
    EXPECT_EQ(daemon.mDevPList[0], nullptr);
    EXPECT_EQ(daemon.mDevPList[1], nullptr);
    EXPECT_EQ(daemon.mDevNum.load(), 0);
    // The simulators were never unplugged, so both devices come back, while motion is still being
    // sent to them.
    zvtest::checkDevicesStarted(daemon);
    isMoving = false;
    motion.join();
    EXPECT_NE(daemon.getDevice(0), nullptr);
    EXPECT_NE(daemon.getDevice(1), nullptr);
    EXPECT_EQ(daemon.mDevNum.load(), 2);
    // One log line for each slot: two requests at the same time must not remove a device twice.
    EXPECT_EQ(mProfile.countInLog("Removing Device mDevPList[0]: "), 1);
    EXPECT_EQ(mProfile.countInLog("Removing Device mDevPList[1]: "), 1);
    // Both connections must have outlived the removals and still be in step.
    EXPECT_TRUE(client(0).sync());
    EXPECT_TRUE(client(1).sync());
}

TEST_F(StateTest, SetsAreReplacedWhileTheDeviceStreamsMotion) {
    start();
    std::atomic<bool> isMoving{true};
    std::thread motion([&] {
        while (isMoving.load()) {
            // Two sensors are off the value 8192, so the device has motion to work out with its
            // set while that set is being exchanged.
            mSims[0]->sendMotion({12000, 9000, 8192, 8192, 8192, 8192});
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const std::string dir = mProfile.dir() + "/streamed";
    zvtest::writeFile(dir + "/keep.txt", "");
    // Each round replaces the set twice, by a message and by a load. No set0.cfg or set1.cfg is
    // written here, so the test asks just for a reply to the load and does not look at its error
    // code.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        auto got = askAs<MsgDtaDevPars>(*request(GET_DEV_PARS), DTA_DEV_PARS);
        ASSERT_TRUE(got);
        // A new value in each round, 0 to 4, so an echo left from an earlier round would be
        // noticed.
        got->mDevPars.mAs.mSens.mXSens = i;
        auto set =
            askAs<MsgDtaDevPars>(MsgSetDevPars(0, NO_TRN_IDX, OK, got->mDevPars), DTA_DEV_PARS);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->mDevPars.mAs.mSens.mXSens, i);
        auto loaded = askAs<MsgDtaDevPars>(
            *requestText(LOAD_DEV_PARS, dir + "/set" + std::to_string(i % 2) + ".cfg"),
            DTA_DEV_PARS);
        ASSERT_TRUE(loaded);
    }
    isMoving = false;
    motion.join();
}

}  // namespace
}  // namespace handlers_test
