// Who may ask what: local peers of another user, and peers whose user
// cannot be found, hold no slot, get nothing pushed, get error 9 for their
// first request and are then closed; peers on another computer get error 9
// for what the remote column of their request's row forbids.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "clients_support.h"
#include "file_util.h"
#include "loopback.h"
#include "message_classes.h"
#include "message_factory.h"
#include "process_counts.h"
#include "zvplat/net_control.h"

namespace clients_test {
namespace {

using PeerCheckTest = ClientsTest;

constexpr int REFUSED = 9;
constexpr int NOBODY_UID = 65534;

std::unique_ptr<Message> withText(int type, int devIdx, const std::string &text) {
    std::unique_ptr<Message> msg(createMessage(type));
    msg->mDevIdx = devIdx;
    auto *named = dynamic_cast<MsgCharBuf *>(msg.get());
    if (named != nullptr)
        named->setBuf(text);
    return msg;
}

// What a request gets: refused (error 9 with this type), another reply (with
// this type and error code), or nothing at all.
enum class Outcome {
    REFUSED,
    REPLY,
    NOTHING
};

struct RemoteCase {
    const char *mName;
    int mType;
    std::string mText;  // for the requests with a text
    Outcome mOutcome;
    int mReplyType;
    int mErrCode;
};

TEST_F(PeerCheckTest, RemotePeerIsRefusedWhatItsRowForbidsAndGetsTheRest) {
    makeQuietDaemon();
    const std::string settingsDir = mProfile.settingsDir();
    const RemoteCase cases[] = {
        {"stop", STOP_DAEMON, "", Outcome::REFUSED, STOP_DAEMON, 0},
        {"mode", SET_MODE, "", Outcome::REFUSED, DTA_OK, 0},
        {"remove device", REMOVE_DEVICE, "", Outcome::REFUSED, DTA_OK, 0},
        {"daemon parameter", SET_DAEMON_PAR, "", Outcome::REFUSED, DTA_DAEMON_PAR, 0},
        {"press key", PRESS_KEY, "", Outcome::REFUSED, DTA_OK, 0},
        {"release key", REL_KEY, "", Outcome::REFUSED, DTA_OK, 0},
        {"trigger function", TRIGGER_FUNC, "", Outcome::REFUSED, FUNC_TRIGGERED, 0},
        {"update command", EXEC_CMD, "00WSQ.hex", Outcome::REFUSED, DTA_OK, 0},
        {"macro command", EXEC_CMD, "4210710", Outcome::REFUSED, DTA_OK, 0},
        {"empty command", EXEC_CMD, "", Outcome::REFUSED, DTA_OK, 0},
        {"blink command, no device 5", EXEC_CMD, "30150", Outcome::REPLY, DTA_OK, 1},
        {"save outside", SAVE_DEV_PARS, "/tmp/x.cfg", Outcome::REFUSED, DTA_ERROR, 0},
        {"save up and out", SAVE_DEV_PARS, settingsDir + "/Devices/../../x.cfg", Outcome::REFUSED,
         DTA_ERROR, 0},
        {"save relative", SAVE_DEV_PARS, "Devices/x.cfg", Outcome::REFUSED, DTA_ERROR, 0},
        {"save the folder itself", SAVE_DEV_PARS, settingsDir, Outcome::REFUSED, DTA_ERROR, 0},
        {"save inside", SAVE_DEV_PARS, settingsDir + "/Devices/x.cfg", Outcome::REPLY, DTA_ERROR,
         1},
        {"load outside", LOAD_DEV_PARS, "/etc/passwd", Outcome::REFUSED, DTA_DEV_PARS, 0},
        {"load inside", LOAD_DEV_PARS, settingsDir + "/Devices/x.cfg", Outcome::REPLY, DTA_DEV_PARS,
         1},
        // Backslashes are no separators here: that file would lie beside
        // the settings folder, not in it.
        {"load with backslashes", LOAD_DEV_PARS, settingsDir + "\\Devices\\x.cfg", Outcome::REFUSED,
         DTA_DEV_PARS, 0},
        {"foreground", GET_FG_APPL, "", Outcome::REPLY, DTA_FG_APPL, 0},
        {"reload", RELOAD_INI_FILE, "", Outcome::REPLY, RELOAD_INI_FILE, 0},
        {"sensitivity", SET_SENS, "", Outcome::REPLY, DTA_SENS, 1},
        {"whole set without a device", SET_DEV_PARS, "", Outcome::REPLY, DTA_DEV_PARS, 1},
    };
    WireClient remote = connectDirect(true);

    for (const RemoteCase &c : cases) {
        SCOPED_TRACE(c.mName);
        ASSERT_TRUE(remote.send(*withText(c.mType, 5, c.mText)));
        std::vector<SeenMsg> got;
        ASSERT_TRUE(remote.sync(&got));
        if (c.mOutcome == Outcome::NOTHING) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        // A command that is carried out answers DTA_ERROR before its DTA_OK.
        if (c.mType == EXEC_CMD && c.mOutcome == Outcome::REPLY) {
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got[0].mType, DTA_ERROR);
            EXPECT_EQ(got[0].mErrCode, c.mErrCode);
            got.erase(got.begin());
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].mType, c.mReplyType);
        if (c.mOutcome == Outcome::REFUSED) {
            EXPECT_EQ(got[0].mErrCode, REFUSED);
            EXPECT_EQ(static_cast<int>(got[0].body().size()), msgBodySize(c.mReplyType));
            EXPECT_TRUE(isAllZero(bodyOf(got[0])));
        } else {
            EXPECT_EQ(got[0].mErrCode, c.mErrCode);
        }
    }
}

TEST_F(PeerCheckTest, LocalClientIsRefusedNoneOfThem) {
    makeQuietDaemon();
    WireClient local = connectDirect(false);
    for (int type : {STOP_DAEMON, SET_MODE, PRESS_KEY}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(local.send(*withText(type, 5, "")));
        std::vector<SeenMsg> got;
        ASSERT_TRUE(local.sync(&got));
        for (const SeenMsg &m : got)
            EXPECT_NE(m.mErrCode, REFUSED);
    }
}

TEST_F(PeerCheckTest, RemoteWholeSetMayChangeValuesButNoTextOfTheSet) {
    Daemon &daemon = makeQuietDaemon();
    plugPublishedDevice("ZV0101", 0);
    Device &device = *daemon.mDevPList[0];
    WireClient remote = connectDirect(true);
    struct TextCase {
        const char *mName;
        void (*mChange)(ZvDevPars &);
        bool mIsRefused;
    };
    const TextCase cases[] = {
        {"values only", [](ZvDevPars &p) { p.mBs.mTraSens = (p.mBs.mTraSens + 1) % 16; }, false},
        {"bytes after a text's end", [](ZvDevPars &p) { p.mName[sizeof(p.mName) - 1] = 'x'; },
         false},
        {"set name", [](ZvDevPars &p) { p.mName[0] = p.mName[0] == 'Q' ? 'R' : 'Q'; }, true},
        {"file name", [](ZvDevPars &p) { std::snprintf(p.mFileName, 16, "evil.cfg"); }, true},
        {"function text",
         [](ZvDevPars &p) { p.mFuncList[3].setFunc(p.mFuncList[3].getFunc() + "x"); }, true},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.mName);
        MsgSetDevPars request(0, NO_TRN_IDX, 0, device.getDevParsRecord());
        c.mChange(request.mDevPars);
        ASSERT_TRUE(remote.send(request));
        std::vector<SeenMsg> got;
        ASSERT_TRUE(remote.sync(&got));
        // Besides the reply and the event, late answers of the device to the
        // set sent to it may pass by; they are not looked at.
        std::vector<SeenMsg> replies;
        bool isEventSeen = false;
        for (const SeenMsg &m : got) {
            if (m.mType == DTA_DEV_PARS)
                replies.push_back(m);
            auto event = m.mType == DTA_STD_DATA ? m.as<MsgDtaStdData>() : nullptr;
            isEventSeen = isEventSeen || (event && event->mEvent == DEV_PARS_CHANGED);
        }
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].mErrCode, c.mIsRefused ? REFUSED : OK);
        EXPECT_EQ(replies[0].body().size(), 41620u);
        // Handled: the set comes back and the event of a handled whole-set
        // request follows; refused: no event.
        EXPECT_EQ(isEventSeen, !c.mIsRefused);
    }
}

// A peer on another computer saves and loads parameter sets in the device
// and application folders, and nothing else of the settings folder: the
// daemon's own settings and the client library's stay as they are.
TEST_F(PeerCheckTest, RemotePeerSavesOnlyParameterSetsOfTheDeviceAndApplicationFolders) {
    makeQuietDaemon();
    plugPublishedDevice("ZV0101", 0);
    const std::string dir = mProfile.settingsDir();
    const std::string ownIni = zvtest::readFile(mProfile.iniPath());
    ASSERT_FALSE(ownIni.empty());
    const std::string libIni = "[Settings]\r\nport=31415\r\n";
    zvtest::writeFile(dir + "/zv_api_dll.ini", libIni);
    std::filesystem::create_directories(dir + "/Applications/Inventor");
    WireClient remote = connectDirect(true);

    struct SaveCase {
        const char *mName;
        std::string mPath;
        bool mIsRefused;
    };
    const SaveCase cases[] = {
        {"daemon.ini", dir + "/daemon.ini", true},
        {"client library settings", dir + "/zv_api_dll.ini", true},
        {"a parameter set beside them", dir + "/x.cfg", true},
        {"another kind of file in the device folder", dir + "/Devices/x.ini", true},
        {"out of the device folder", dir + "/Devices/../daemon.ini", true},
        {"device folder", dir + "/Devices/remote.cfg", false},
        {"device folder, upper case", dir + "/Devices/REMOTE2.CFG", false},
        {"backslashes: beside the settings folder", dir + "\\Devices\\remote3.cfg", true},
        {"application folder", dir + "/Applications/Inventor/remote.cfg", false},
    };
    for (const SaveCase &c : cases) {
        SCOPED_TRACE(c.mName);
        ASSERT_TRUE(remote.send(*withText(SAVE_DEV_PARS, 0, c.mPath)));
        std::vector<SeenMsg> got;
        ASSERT_TRUE(remote.sync(&got));
        std::vector<SeenMsg> answers;
        for (const SeenMsg &m : got)
            if (m.mType == DTA_ERROR || m.mType == DTA_DEV_PARS)
                answers.push_back(m);
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(answers[0].mType, DTA_ERROR);
        EXPECT_EQ(answers[0].mErrCode, c.mIsRefused ? REFUSED : OK);
        // A save that is carried out loads the saved set afterwards.
        EXPECT_EQ(answers.size(), c.mIsRefused ? 1u : 2u);
    }
    EXPECT_EQ(zvtest::readFile(mProfile.iniPath()), ownIni);
    EXPECT_EQ(zvtest::readFile(dir + "/zv_api_dll.ini"), libIni);
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.cfg"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/Devices/x.ini"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/Devices/remote.cfg"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/Devices/REMOTE2.CFG"));
    EXPECT_FALSE(std::filesystem::exists(mProfile.dir() + "/Zelvapad\\Devices\\remote3.cfg"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/Applications/Inventor/remote.cfg"));

    // Loading follows the same rule.
    ASSERT_TRUE(remote.send(*withText(LOAD_DEV_PARS, 0, dir + "/daemon.ini")));
    std::vector<SeenMsg> got;
    ASSERT_TRUE(remote.sync(&got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mType, DTA_DEV_PARS);
    EXPECT_EQ(got[0].mErrCode, REFUSED);
}

// While set, the daemon cannot find any peer's user.
class FailingPeerLookup {
public:
    FailingPeerLookup() { zvplat::setPeerLookupFailing(true); }
    ~FailingPeerLookup() { zvplat::setPeerLookupFailing(false); }
};

// Fail closed: a peer whose user cannot be found is not taken for the
// daemon's user. It never takes a slot, gets nothing pushed, and its first
// request is answered with error 9; one that asks nothing is closed after
// one read time-out.
TEST_F(PeerCheckTest, PeerWhoseUserCannotBeFoundIsRefusedAndGetsNothingPushed) {
    Daemon &daemon = makeServer();
    FailingPeerLookup failing;
    WireClient silent(mProfile.port());
    WireClient asking(mProfile.port());
    ASSERT_TRUE(silent.isConnected());
    ASSERT_TRUE(asking.isConnected());
    ASSERT_TRUE(waitFor([&] {
        return mProfile.countInLog("refused: the user of its socket could not be determined!") == 2;
    }));
    EXPECT_EQ(takenSlots(), 0);
    daemon.sendEvtToTransceivers(BSC_SETTINGS_CHANGED, 0, true, nullptr);
    MsgDtaStdData motion(0, NO_TRN_IDX, 0);
    daemon.sendMsgToTransceivers(&motion, true, nullptr);

    ASSERT_TRUE(asking.send(MsgGetDmnVrsn()));
    std::optional<SeenMsg> reply = asking.next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->mType, DTA_DMN_VRSN);
    EXPECT_EQ(reply->mErrCode, REFUSED);
    EXPECT_EQ(static_cast<int>(reply->body().size()), msgBodySize(DTA_DMN_VRSN));
    EXPECT_TRUE(isAllZero(bodyOf(*reply)));
    EXPECT_FALSE(asking.next(200));
    EXPECT_TRUE(asking.waitForClose());
    // Nothing at all for the one that asked nothing, and then the end.
    EXPECT_FALSE(silent.next(200));
    EXPECT_TRUE(silent.waitForClose(5 * Daemon::REFUSED_READ_TIMEOUT_MS));
    EXPECT_EQ(takenSlots(), 0);
}

// A client endpoint whose peer's uid is given, for a process that may not
// make a socket of another user.
class ForeignClient : public FullMsgTransceiver {
public:
    ForeignClient(Daemon &daemon, int idx, int sd)
        : FullMsgTransceiver(&daemon, idx, COM_TCP, sd, false, PROT_ZV, "unnamedTrncvr") {}
    int getPeerUid() const override { return NOBODY_UID; }
};

// A local client of another user: by the kernel's account of its socket
// where this process may make one, else by an injected uid.
class OtherUserTest : public ClientsTest {
protected:
    WireClient connectOtherUser(Daemon &daemon, size_t idx) {
        int sd = zvtest::connectAsUid(mProfile.port(), NOBODY_UID);
        if (sd >= 0)
            return WireClient::adopt(sd);
        auto [mine, theirs] = zvtest::tcpPair();
        daemon.mRemTrnscvMutex.lock();
        if (daemon.mTrncvPList.size() <= idx)
            daemon.mTrncvPList.resize(idx + 1, nullptr);
        daemon.mTrncvPList[idx] = new ForeignClient(daemon, static_cast<int>(idx), theirs);
        daemon.mRemTrnscvMutex.unlock();
        return WireClient::adopt(mine);
    }
};

// Each kind of request of another user's connection is answered with error 9
// and an all-zero body, and the connection then ends; it takes no part in
// what the daemon pushes and leaves every slot to the user's own clients.
TEST_F(OtherUserTest, FirstRequestGetsErrorNineAndTheConnectionEnds) {
    Daemon &daemon = makeServer();
    WireClient own = connectAt(0);
    MsgDtaStdData motion(0, NO_TRN_IDX, 0);

    struct Ask {
        int mType;
        int mReplyType;
    };
    for (Ask ask : {Ask{GET_DMN_VRSN, DTA_DMN_VRSN}, Ask{SET_STATE, DTA_STATE},
                    Ask{STOP_DAEMON, STOP_DAEMON}, Ask{GET_X_TRA_SENS, DTA_X_TRA_SENS}}) {
        SCOPED_TRACE(ask.mType);
        WireClient other = connectOtherUser(daemon, 1);
        ASSERT_TRUE(other.isConnected());
        // What the daemon pushes meanwhile is not for it.
        daemon.sendEvtToTransceivers(BSC_SETTINGS_CHANGED, 0, true, nullptr);
        daemon.sendMsgToTransceivers(&motion, true, nullptr);
        ASSERT_TRUE(other.send(*withText(ask.mType, -1, "")));
        std::optional<SeenMsg> reply = other.next();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->mType, ask.mReplyType);
        EXPECT_EQ(reply->mErrCode, REFUSED);
        EXPECT_EQ(static_cast<int>(reply->body().size()), msgBodySize(ask.mReplyType));
        EXPECT_TRUE(isAllZero(bodyOf(*reply)));
        // Nothing further: a second request is not read, the connection ends.
        other.send(*withText(ask.mType, -1, ""));
        EXPECT_TRUE(other.waitForClose());
        EXPECT_TRUE(waitFor([&] { return takenSlots() == 1; }));
    }
    // The own client got what was pushed, and is served as before.
    daemon.sendEvtToTransceivers(BSC_SETTINGS_CHANGED, 0, true, nullptr);
    std::vector<SeenMsg> ownGot;
    ASSERT_TRUE(own.sync(&ownGot));
    EXPECT_EQ(ownGot.size(), 2u * 4u + 1u);
    EXPECT_EQ(slot(0)->mApplId, "unnamedTrncvr");
    daemon.checkTransceivers();
    EXPECT_NE(slot(0), nullptr);
    EXPECT_TRUE(own.sync());
}

// Another user's idle connections hold no slot and no thread: with as many
// of them as there are slots, the daemon has one thread more (the one that
// answers them all), and the user's own client is still taken and answered.
// After one read time-out they are closed.
TEST_F(OtherUserTest, IdleConnectionsOfAnotherUserCostNoSlotAndNoThread) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the right to take another user's uid";
    Daemon &daemon = makeDaemon();  // with its checking thread
    daemon.startAcceptingClients();
    const int threadsBefore = zvtest::threadCount();
    std::vector<std::unique_ptr<zvtest::OtherUserClient>> others;
    for (int i = 0; i < MAX_CLIENT_SLOTS; ++i)
        others.push_back(std::make_unique<zvtest::OtherUserClient>(mProfile.port(), NOBODY_UID));
    // Each was refused where it was accepted, by the kernel's account.
    ASSERT_TRUE(waitFor(
        [&] {
            return mProfile.countInLog("refused: its socket belongs to user " +
                                       std::to_string(NOBODY_UID)) == MAX_CLIENT_SLOTS;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(takenSlots(), 0);
    EXPECT_LE(zvtest::threadCount(), threadsBefore + 1);

    WireClient own(mProfile.port());
    ASSERT_TRUE(own.isConnected());
    EXPECT_TRUE(own.sync());
    EXPECT_EQ(takenSlots(), 1);
    EXPECT_EQ(mProfile.countInLog("No free client slot"), 0);
    EXPECT_TRUE(waitFor([&] { return daemon.mRefusedPeers.waitingCount() == 0; }));
    // Last first: each child holds the hold pipes of the ones forked before
    // it, which end only once it has ended.
    while (!others.empty()) {
        EXPECT_EQ(others.back()->release(), 0);
        others.pop_back();
    }
}

TEST_F(OtherUserTest, OtherUserSeenByTheKernelWhereThisProcessMayMakeSuchASocket) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the right to take another file-system uid";
    Daemon &daemon = makeServer();
    int sd = zvtest::connectAsUid(mProfile.port(), NOBODY_UID);
    ASSERT_GE(sd, 0);
    WireClient other = WireClient::adopt(sd);
    ASSERT_TRUE(other.send(MsgGetDmnVrsn()));
    std::optional<SeenMsg> reply = other.next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->mErrCode, REFUSED);
    EXPECT_EQ(daemon.mOwnUid.load(), static_cast<int>(::getuid()));
    EXPECT_TRUE(mProfile.waitForLog("its socket belongs to user " + std::to_string(NOBODY_UID)));
    // It never had a slot.
    EXPECT_EQ(takenSlots(), 0);
}

}  // namespace
}  // namespace clients_test
