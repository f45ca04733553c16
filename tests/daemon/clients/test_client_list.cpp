// The client list: slots taken lowest first and kept by the others when one
// goes, window clients found by their window and their process, ended
// clients removed by the checking pass.
#include <sys/ioctl.h>

#include "clients_support.h"
#include "message_classes.h"
#include "trncv_com.h"

namespace clients_test {
namespace {

using ClientListTest = ClientsTest;

HWND fakeWindow(intptr_t n) {
    return reinterpret_cast<HWND>(n);
}

TEST_F(ClientListTest, FreedSlotIsTakenByTheNextClientAndTheOthersKeepTheirs) {
    Daemon &daemon = makeServer();
    WireClient c0 = connectAt(0);
    WireClient c1 = connectAt(1);
    WireClient c2 = connectAt(2);
    Transceiver *first = slot(0);
    Transceiver *third = slot(2);

    c1.close();
    // The end of its reading thread frees the slot at once; the endpoint is
    // destroyed by the next checking pass, not by that thread.
    ASSERT_TRUE(waitFor([&] { return slot(1) == nullptr; }));
    EXPECT_EQ(mProfile.countInLog("Transceiver removed."), 0);
    daemon.checkTransceivers();

    EXPECT_EQ(slot(1), nullptr);
    EXPECT_EQ(slot(0), first);
    EXPECT_EQ(slot(2), third);
    EXPECT_TRUE(mProfile.waitForLog("Removing transceiver  mTrncvPList[1]: "));
    EXPECT_TRUE(mProfile.waitForLog("Transceiver removed."));

    WireClient again = connectAt(1);
    EXPECT_EQ(slot(1)->mIdx, 1);
    WireClient further = connectAt(3);
    EXPECT_EQ(slot(3)->mIdx, 3);
    EXPECT_EQ(takenSlots(), 4);
    // The index is what the daemon writes into the client's messages.
    daemon.sendEvtToTransceivers(BSC_SETTINGS_CHANGED, 0, true, nullptr);
    std::optional<SeenMsg> seen = again.next();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->mTrnIdx, 1);
}

TEST_F(ClientListTest, NewSocketClientIsUnnamedAndForcesAForegroundReport) {
    Daemon &daemon = makeServer();
    daemon.mFgApplPid = 4711;
    WireClient c0 = connectAt(0);

    EXPECT_EQ(slot(0)->mApplId, "unnamedTrncvr");
    EXPECT_EQ(slot(0)->mPid, 0);
    EXPECT_EQ(daemon.mFgApplPid.load(), -1);
    EXPECT_TRUE(daemon.mIsFgRecheckForced.load());
    EXPECT_TRUE(mProfile.waitForLog("FullMsgTransceiver at position 0 added:"));
}

TEST_F(ClientListTest, ClientThatStaysIsKeptByEveryPass) {
    Daemon &daemon = makeServer();
    WireClient c0 = connectAt(0);
    for (int pass = 0; pass < 3; ++pass)
        daemon.checkTransceivers();
    EXPECT_NE(slot(0), nullptr);
    EXPECT_TRUE(c0.sync());
}

struct WindowCase {
    const char *mName;
    bool mIsSinglePerAppl;
    intptr_t mWindow;  // of the second announcement
    const char *mApplId;
    int mPid;
    bool mIsAdded;
};

// The first client: a socket client of "acad" with pid 4242 in slot 0 and a
// window client of "proe" with pid 77 and window 0x100 in slot 1.
const WindowCase WINDOW_CASES[] = {
    {"same window again", true, 0x100, "proe", 77, false},
    {"same window, other process, single off", false, 0x100, "other", 99, false},
    {"process of the socket client", true, 0x200, "acad", 4242, false},
    {"process of the window client", true, 0x200, "proe", 77, false},
    {"ugraf in a known process", true, 0x200, "ugraf", 4242, true},
    {"ugraf with a known window", true, 0x100, "ugraf", 5, false},
    {"known process, single off", false, 0x200, "acad", 4242, true},
    {"new process and window", true, 0x200, "sldworks", 12, true},
};

TEST_F(ClientListTest, WindowClientIsAddedOnlyWhenNeitherItsWindowNorItsProcessIsKnown) {
    Daemon &daemon = makeQuietDaemon();
    int socketIdx = -1;
    WireClient socketClient = connectDirect(false, &socketIdx);
    ASSERT_EQ(socketIdx, 0);
    daemon.setTrncvIdentity(slot(0), "acad", 4242);
    ASSERT_EQ(daemon.addWinMsgTransceiver(fakeWindow(0x100), "proe", 77), 1);
    EXPECT_EQ(slot(1)->mComType, Transceiver::COM_WINMSG);
    EXPECT_EQ(slot(1)->mPid, 77);

    for (const WindowCase &c : WINDOW_CASES) {
        SCOPED_TRACE(c.mName);
        daemon.mSettings.mIsSingleComPerAppl = c.mIsSinglePerAppl;
        daemon.publishSettings();
        int before = mProfile.countInLog("Transceiver already there - do nothing.");

        int idx = daemon.addWinMsgTransceiver(fakeWindow(c.mWindow), c.mApplId, c.mPid);

        if (c.mIsAdded) {
            EXPECT_EQ(idx, 2);
            ASSERT_NE(slot(2), nullptr);
            EXPECT_EQ(slot(2)->getComHdl(), fakeWindow(c.mWindow));
            EXPECT_EQ(slot(2)->mApplId, c.mApplId);
            daemon.remTransceiver(slot(2));
        } else {
            EXPECT_LT(idx, 2);
            EXPECT_EQ(slot(2), nullptr);
            EXPECT_EQ(mProfile.countInLog("Transceiver already there - do nothing."), before + 1);
        }
    }
}

TEST_F(ClientListTest, KnownWindowHandleIsReportedAndAnUnknownOneSilently) {
    Daemon &daemon = makeQuietDaemon();
    daemon.addWinMsgTransceiver(fakeWindow(0x300), "proe", 77);

    EXPECT_FALSE(daemon.checkIfComHdlAlreadyThere(fakeWindow(0x301)));
    EXPECT_EQ(mProfile.countInLog("ComHdl already there."), 0);
    EXPECT_TRUE(daemon.checkIfComHdlAlreadyThere(fakeWindow(0x300)));
    EXPECT_EQ(mProfile.countInLog("ComHdl already there."), 1);
}

TEST_F(ClientListTest, WindowClientGoesWithItsWindow) {
    Daemon &daemon = makeQuietDaemon();
    HWND live = daemon.mWinMsgHandler.mComWindowHdl;
    ASSERT_NE(live, nullptr);
    ASSERT_EQ(daemon.addWinMsgTransceiver(live, "proe", 77), 0);
    ASSERT_EQ(daemon.addWinMsgTransceiver(fakeWindow(0x400), "creo", 78), 1);

    daemon.checkTransceivers();

    EXPECT_NE(slot(0), nullptr);
    EXPECT_EQ(slot(1), nullptr);
    EXPECT_TRUE(mProfile.waitForLog("trncvNum: 2"));
}

TEST_F(ClientListTest, ClientMarkedForRemovalIsRemovedByTheNextPassAndGetsNothingMeanwhile) {
    Daemon &daemon = makeQuietDaemon();
    int idx = -1;
    WireClient marked = connectDirect(false, &idx);
    WireClient other = connectDirect(false);
    Transceiver *markedTrncv = slot(static_cast<size_t>(idx));
    daemon.markTransceiverForRemoval(markedTrncv);

    daemon.sendEvtToTransceivers(BSC_SETTINGS_CHANGED, 0, true, nullptr);
    std::vector<SeenMsg> seen;
    ASSERT_TRUE(other.sync(&seen));
    EXPECT_EQ(seen.size(), 1u);
    // Its requests are dropped too.
    EXPECT_FALSE(marked.sync(nullptr, 300));

    daemon.checkTransceivers();
    EXPECT_EQ(slot(static_cast<size_t>(idx)), nullptr);
    EXPECT_TRUE(marked.waitForClose());
}

// A client of this user whose state names another user is removed; what it
// had sent after that request is still read on its thread after it has left
// its slot. None of it is handled: the client that takes the slot next is
// neither removed nor answered for.
TEST_F(ClientListTest, ARemovedClientsLeftoverRequestsNeverReachTheClientInItsSlot) {
    Daemon &daemon = makeServer();
    WireClient removed = connectAt(0);
    auto *removedTrncv = dynamic_cast<FullMsgTransceiver *>(slot(0));
    ASSERT_NE(removedTrncv, nullptr);
    const MsgSetState otherUser(-1, NO_TRN_IDX, OK, "acad;1234", "initializing;somebodyElse");
    ASSERT_TRUE(removed.send(otherUser));
    std::optional<SeenMsg> refusal = removed.next();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->mErrCode, ERR_CODE_OTHER_USER);
    ASSERT_TRUE(waitFor([&] { return Daemon::isMarkedForRemoval(removedTrncv); }));

    // Its next request is read and waits at its request lock while the
    // checking pass takes it out and a new client takes slot 0.
    removedTrncv->mMutex.lock();
    ASSERT_TRUE(removed.send(otherUser));
    const int removedSd = removedTrncv->mTrncvComP->getSd();
    ASSERT_TRUE(waitFor([&] {
        int avail = 0;
        return ::ioctl(removedSd, FIONREAD, &avail) == 0 && avail == 0;
    }));
    daemon.checkTransceivers();
    ASSERT_EQ(slot(0), nullptr);
    WireClient next = connectAt(0);
    Transceiver *nextTrncv = slot(0);
    ASSERT_TRUE(next.sync());
    const int dropped = mProfile.countInLog("dropped: the transceiver is being removed.");
    removedTrncv->mMutex.unlock();

    EXPECT_TRUE(waitFor([&] {
        return mProfile.countInLog("dropped: the transceiver is being removed.") == dropped + 1;
    }));
    EXPECT_TRUE(removed.waitForClose());
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        daemon.checkTransceivers();
        EXPECT_EQ(slot(0), nextTrncv);
        EXPECT_FALSE(Daemon::isMarkedForRemoval(nextTrncv));
        EXPECT_TRUE(next.sync());
    }
}

}  // namespace
}  // namespace clients_test
