// The daemon's client endpoints over loopback, with a recording stand-in for
// the daemon core.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "exceptions.h"
#include "logging.h"
#include "message_classes.h"
#include "log_capture.h"
#include "loopback.h"
#include "recording_daemon.h"
#include "client_transceiver.h"
#include "trncv_com.h"
#include "trncv_prot.h"
#include "util.h"
#include "wait.h"

using namespace std::chrono_literals;
using namespace zvtest;

namespace {

// A client as the client libraries make it: a transport connected to the
// daemon and the framing over it.
struct Client {
    TcpIpCom com;
    std::unique_ptr<TrncvZvProt> prot;
    explicit Client(int port) {
        EXPECT_GE(com.connectToServer("127.0.0.1", port), 0);
        prot = std::make_unique<TrncvZvProt>(&com, -1);
    }
};

using Daemon = ListeningDaemon;

}  // namespace

TEST(FullMsgTransceiver, NewClientGetsAnEndpointThatKnowsItsUser) {
    Daemon d;
    Client c(d.port());
    ASSERT_TRUE(waitFor([&] { return d.core.at(0) != nullptr; }));
    Transceiver *t = d.core.at(0);
    EXPECT_EQ(t->mApplId, "unnamedTrncvr");
    EXPECT_EQ(t->mPid, 0);
    EXPECT_FALSE(t->mIsRemote);
    // Found by the client's own thread, not the accept thread.
    EXPECT_TRUE(waitFor([&] { return t->getPeerUid() == (int)::getuid(); }));
    EXPECT_TRUE(t->isReading());
    EXPECT_FALSE(t->isDestructing());
    EXPECT_EQ(t->getComHdl(), reinterpret_cast<HWND>(static_cast<intptr_t>(-1)));
    EXPECT_NE(t->getTrncvProt(), nullptr);
    std::string text = t->toString();
    EXPECT_EQ(text.rfind("       mIdx: 0\n   mComType: 0\n  mProtType: 0\n    mApplId: "
                         "unnamedTrncvr\n       mPid: 0\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(" mTrncvComP: "), std::string::npos);
    EXPECT_NE(text.find("   mReadPt*: "), std::string::npos);
}

TEST(FullMsgTransceiver, RequestsCarryTheEndpointIndexAndAreAnswered) {
    Daemon d;
    Client c0(d.port());
    ASSERT_TRUE(waitFor([&] { return d.core.mAdded == 1; }));
    Client c1(d.port());
    ASSERT_TRUE(waitFor([&] { return d.core.mAdded == 2; }));

    MsgGetSens req(3);  // mTrnIdx 127, as a client sends it
    ASSERT_EQ(req.write(*c1.prot), 28);
    std::unique_ptr<Message> reply(c1.prot->readMsg(DTA_SENS, 3, 2000));
    ASSERT_TRUE(reply);
    EXPECT_EQ(static_cast<MsgDtaSens *>(reply.get())->mVal1, 103);
    EXPECT_EQ(reply->mTrnIdx, 1);

    auto h = d.core.handled();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].mType, GET_SENS);
    EXPECT_EQ(h[0].mDevIdx, 3);
    EXPECT_EQ(h[0].mTrnIdx, 1) << "stamped with the endpoint's index";
    EXPECT_EQ(h[0].mClientIdx, 1);
    EXPECT_TRUE(h[0].mIsFlagSet) << "handled under the endpoint's lock";
}

TEST(FullMsgTransceiver, HandlerErrorsDoNotEndTheClient) {
    Daemon d;
    std::atomic<int> n{0};
    d.core.mOnRequest = [&](Message *m, Transceiver *) {
        ++n;
        if (m->mType == GET_ROT)
            throw ComError(ERR, "", "test: com error");
        if (m->mType == GET_TRA)
            throw ParseError(ERR, "", "test: parse error");
    };
    Client c(d.port());
    MsgGetRot a(0);
    MsgGetTra b(0);
    MsgGetSens s(0);
    a.write(*c.prot);
    b.write(*c.prot);
    s.write(*c.prot);
    std::unique_ptr<Message> reply(c.prot->readMsg(DTA_SENS, 0, 2000));
    ASSERT_TRUE(reply);
    EXPECT_EQ(n, 3);
    ASSERT_TRUE(waitFor([&] { return d.core.at(0) != nullptr; }));
    EXPECT_TRUE(d.core.at(0)->isReading());
    // The reply may reach us just before the lock is given back.
    EXPECT_TRUE(waitFor([&] { return !d.core.at(0)->mMutex.mIsLocked.load(); }))
        << "the lock is released after each error";
}

TEST(FullMsgTransceiver, ForeignExceptionEndsOnlyThatClient) {
    Daemon d;
    d.core.mOnRequest = [](Message *m, Transceiver *) {
        if (m->mType == GET_ROT)
            throw std::runtime_error("test: not ours");
    };
    Client bad(d.port());
    ASSERT_TRUE(waitFor([&] { return d.core.at(0) != nullptr; }));
    Client good(d.port());
    ASSERT_TRUE(waitFor([&] { return d.core.at(1) != nullptr; }));
    MsgGetRot r(0);
    r.write(*bad.prot);
    EXPECT_THROW(bad.prot->readMsg(DTA_ROT, 0, 2000), TermSignal);
    ASSERT_TRUE(waitFor([&] { return !d.core.at(0)->isReading(); }));
    EXPECT_FALSE(d.core.at(0)->mMutex.mIsLocked.load());
    EXPECT_EQ(d.core.removeEnded(), 1);
    MsgGetSens s(0);
    s.write(*good.prot);
    std::unique_ptr<Message> reply(good.prot->readMsg(DTA_SENS, 0, 2000));
    EXPECT_TRUE(reply) << "the other client is served on";
}

TEST(FullMsgTransceiver, DisconnectedClientIsRemovedAndItsSlotReused) {
    Daemon d;
    {
        Client c(d.port());
        ASSERT_TRUE(waitFor([&] { return d.core.at(0) != nullptr; }));
        Client c2(d.port());
        ASSERT_TRUE(waitFor([&] { return d.core.at(1) != nullptr; }));
        c.com.closeSocket(c.com.getSd());
        // The reading thread notices the end: no time-out would end it, as
        // a client of this machine may stay idle for good.
        ASSERT_TRUE(waitFor([&] { return !d.core.at(0)->isReading(); }));
        EXPECT_TRUE(d.core.at(1)->isReading());
        EXPECT_EQ(d.core.removeEnded(), 1);
        EXPECT_EQ(d.core.at(0), nullptr);
        Client c3(d.port());
        ASSERT_TRUE(waitFor([&] { return d.core.at(0) != nullptr; }))
            << "the free slot is given to the next client";
        MsgGetSens req(0);
        req.write(*c3.prot);
        std::unique_ptr<Message> reply(c3.prot->readMsg(DTA_SENS, 0, 2000));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->mTrnIdx, 0);
    }
}

TEST(FullMsgTransceiver, DestroyingAnIdleEndpointStopsItsThreadAndClosesTheSocket) {
    RecordingDaemon core;
    auto [peer, sd] = tcpPair();
    auto *t = new FullMsgTransceiver(&core, 4, Transceiver::COM_TCP, sd, false,
                                     Transceiver::PROT_ZV, "unnamedTrncvr");
    ASSERT_TRUE(t->isReading());
    std::this_thread::sleep_for(50ms);
    delete t;
    char b;
    EXPECT_EQ(::recv(peer, &b, 1, 0), 0) << "the client sees its connection end";
    ::close(peer);
}

TEST(FullMsgTransceiver, HandlerCanDropItsOwnClient) {
    Daemon d;
    d.core.mOnRequest = [](Message *m, Transceiver *t) {
        if (m->mType == STOP_DAEMON)
            t->dropClient();
    };
    Client c(d.port());
    MsgStopDaemon stop;
    stop.write(*c.prot);
    ASSERT_TRUE(waitFor([&] { return d.core.at(0) && !d.core.at(0)->isReading(); }));
    EXPECT_EQ(d.core.removeEnded(), 1);
    EXPECT_THROW(c.prot->readMsg(MSG_TYPE_DONT_CARE, -1, 1000), TermSignal);
}

TEST(FullMsgTransceiver, RepliesAndPushesNeverInterleave) {
    Daemon d;
    Client c(d.port());
    ASSERT_TRUE(waitFor([&] { return d.core.at(0) != nullptr; }));
    std::atomic<bool> run{true};
    std::thread pusher([&] {
        MsgDtaStdData m(0, NO_TRN_IDX, 0);
        m.mX = 1;
        m.mY = 2;
        m.mZ = 3;
        while (run)
            d.core.pushToAll(m);
    });
    const int requests = 200;
    int replies = 0;
    int pushes = 0;
    std::thread requester([&] {
        for (int i = 0; i < requests; ++i) {
            MsgGetSens req(i % 5);
            req.write(*c.prot);
        }
    });
    // Every message read must be one of the two, whole.
    auto end = std::chrono::steady_clock::now() + 10s;
    while ((replies < requests || pushes < 100) && std::chrono::steady_clock::now() < end) {
        std::unique_ptr<Message> m(c.prot->readMsg(1000));
        if (!m)
            continue;
        if (m->mType == DTA_SENS) {
            ++replies;
            EXPECT_EQ(static_cast<MsgDtaSens *>(m.get())->mVal2, 200);
        } else {
            ASSERT_EQ(m->mType, DTA_STD_DATA);
            auto *s = static_cast<MsgDtaStdData *>(m.get());
            ASSERT_EQ(s->mX + s->mY + s->mZ, 6);
            ++pushes;
        }
    }
    run = false;
    requester.join();
    pusher.join();
    EXPECT_EQ(replies, requests);
    EXPECT_GE(pushes, 100);
}

TEST(FullMsgTransceiver, PushToClientThatStopsReadingDropsIt) {
    const int oldPause = TcpIpCom::getWritePauseMs();
    TcpIpCom::setWritePauseMs(20);
    Daemon d;
    Client c(d.port());
    ASSERT_TRUE(waitFor([&] { return d.core.at(0) != nullptr; }));
    MsgDtaStdData m(0, NO_TRN_IDX, 0);
    // The client never reads: once the buffers are full the push gives up and
    // the endpoint's reading thread sees the connection end.
    auto end = std::chrono::steady_clock::now() + 20s;
    while (d.core.at(0)->isReading() && std::chrono::steady_clock::now() < end)
        d.core.pushToAll(m);
    EXPECT_FALSE(d.core.at(0)->isReading());
    EXPECT_EQ(d.core.removeEnded(), 1);
    TcpIpCom::setWritePauseMs(oldPause);
}

TEST(FullMsgTransceiver, UnknownConnectionOrFramingTypeGivesAnInertEndpoint) {
    RecordingDaemon core;
    auto [peer, sd] = tcpPair();
    {
        FullMsgTransceiver t(&core, 0, 7, sd, false, Transceiver::PROT_ZV, "x");
        EXPECT_EQ(t.getTrncvProt(), nullptr);
        EXPECT_FALSE(t.isReading()) << "taken for ended, so the checking thread removes it";
        MsgDtaStdData m;
        EXPECT_EQ(t.writeMsg(&m), 0);
    }
    {
        FullMsgTransceiver t(&core, 0, Transceiver::COM_TCP, sd, false, 9, "x");
        EXPECT_EQ(t.getTrncvProt(), nullptr);
        EXPECT_FALSE(t.isReading());
    }
    ::close(peer);
}

namespace {

class RecordingWinMsgHandler : public WinMsgHandlerIface {
public:
    int writeMsg(HWND hwnd, Message *msg) override {
        mCalls.push_back({hwnd, msg->mType});
        if (mIsFull || mFailure != 0) {
            SetLastError(mIsFull ? ERROR_NOT_ENOUGH_QUOTA : mFailure);
            return -1;
        }
        return 0;
    }
    std::vector<std::pair<HWND, int>> mCalls;
    // Posts fail as to a window whose queue is full.
    bool mIsFull = false;
    // Posts fail with this error (0: they do not).
    DWORD mFailure = 0;
};

}  // namespace

TEST(WinMsgTransceiver, PostsMotionOnlyWhileLegacyComIsOn) {
    RecordingDaemon core;
    RecordingWinMsgHandler handler;
    HWND wnd = reinterpret_cast<HWND>(static_cast<intptr_t>(0x1234));
    WinMsgTransceiver t(&core, 2, &handler, wnd, "legacyAppl", 4711);
    EXPECT_EQ(t.mComType, Transceiver::COM_WINMSG);
    EXPECT_EQ(t.mProtType, Transceiver::PROT_WINMSG);
    EXPECT_EQ(t.mPid, 4711);
    EXPECT_EQ(t.getComHdl(), wnd);
    EXPECT_EQ(t.getTrncvProt(), nullptr);
    EXPECT_TRUE(t.isReading());
    EXPECT_FALSE(t.isDestructing());
    EXPECT_EQ(t.getPeerUid(), -1);

    MsgDtaStdData m(0, NO_TRN_IDX, 0);
    core.mIsLegacyCom1 = true;
    EXPECT_EQ(t.writeMsg(&m), 0);
    ASSERT_EQ(handler.mCalls.size(), 1u);
    EXPECT_EQ(handler.mCalls[0].first, wnd);
    EXPECT_EQ(handler.mCalls[0].second, DTA_STD_DATA);
    core.mIsLegacyCom1 = false;
    EXPECT_EQ(t.writeMsg(&m), 0);
    EXPECT_EQ(handler.mCalls.size(), 1u);

    EXPECT_EQ(t.toString(),
              "       mIdx: 2\n   mComType: 2\n  mProtType: 3\n    mApplId: legacyAppl\n"
              "       mPid: 4711\n    mComHdl: 4660 (=0x1234)\n");
}

// A window program's transceiver whose queue the test fills and empties,
// with the warning and information lines it writes.
class WinMsgQueueTest : public ::testing::Test {
protected:
    WinMsgQueueTest() { mCore.mIsLegacyCom1 = true; }

    // How often part stands in the lines written (the capture ends).
    int countInLog(const std::string &part) {
        const std::string text = mCapture.stop();
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    LogCapture mCapture{"zv_trncv_full", "full_log.txt", {WRN, INF}};
    RecordingDaemon mCore;
    RecordingWinMsgHandler mHandler;
    WinMsgTransceiver mTrncv{&mCore,       3,   &mHandler, reinterpret_cast<HWND>(intptr_t{0x1234}),
                             "legacyAppl", 4711};
    MsgDtaStdData mMsg{0, NO_TRN_IDX, 0};
};

// A window whose queue stays full misses its messages; that is logged once
// for the whole time it stays full, and once more when it reads again.
TEST_F(WinMsgQueueTest, AFullQueueIsLoggedOnceWhileItStaysFull) {
    mHandler.mIsFull = true;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(mTrncv.writeMsg(&mMsg), -1);
    mHandler.mIsFull = false;
    EXPECT_EQ(mTrncv.writeMsg(&mMsg), 0);
    mHandler.mIsFull = true;
    EXPECT_EQ(mTrncv.writeMsg(&mMsg), -1);

    EXPECT_EQ(mHandler.mCalls.size(), 7u);
    EXPECT_EQ(countInLog("its messages are dropped until it reads again"), 2);
    EXPECT_EQ(countInLog("takes messages again"), 1);
}

// A program that reads slower than the samples come fills its queue again
// and again: the spells are written at their level only at the first and at
// each power of two, with their count, so that three hundred slow programs
// cannot flood the log.
TEST_F(WinMsgQueueTest, SpellsOfAFullQueueAreLoggedAtPowersOfTwo) {
    constexpr int SPELLS = 9;
    for (int i = 0; i < SPELLS; ++i) {
        mHandler.mIsFull = true;
        EXPECT_EQ(mTrncv.writeMsg(&mMsg), -1);
        EXPECT_EQ(mTrncv.writeMsg(&mMsg), -1);
        mHandler.mIsFull = false;
        EXPECT_EQ(mTrncv.writeMsg(&mMsg), 0);
    }
    EXPECT_EQ(mHandler.mCalls.size(), 3u * SPELLS);
    // Spells 1, 2, 4 and 8.
    EXPECT_EQ(countInLog("its messages are dropped until it reads again"), 4);
    EXPECT_EQ(countInLog("takes messages again"), 4);
    EXPECT_EQ(countInLog("dropped until it reads again. (8 times)"), 1);
    EXPECT_EQ(countInLog("takes messages again. (8 times)"), 1);
}

// A window that cannot be served for another cause than a full queue (it is
// not on the desktop, its program's socket is out of reach) is named once at
// warning level, with its program, its window and the cause.
TEST(WinMsgTransceiver, AWindowThatCannotBeServedIsNamedOnceWithTheCause) {
    struct Case {
        DWORD mError;
        const char *mCause;
    };
    const Case cases[] = {
        {ERROR_INVALID_WINDOW_HANDLE, "its window 4660 is not on the desktop"},
        {ERROR_NOT_ENOUGH_MEMORY, "its window 4660 cannot be reached (error 8)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mCause);
        LogCapture capture("zv_trncv_unserved", "unserved_log.txt", {WRN});
        RecordingDaemon core;
        core.mIsLegacyCom1 = true;
        RecordingWinMsgHandler handler;
        HWND wnd = reinterpret_cast<HWND>(static_cast<intptr_t>(0x1234));
        WinMsgTransceiver t(&core, 4, &handler, wnd, "legacyAppl", 4711);
        MsgDtaStdData m(0, NO_TRN_IDX, 0);
        handler.mFailure = c.mError;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(t.writeMsg(&m), -1);
        EXPECT_EQ(handler.mCalls.size(), 5u);
        const std::string text = capture.stop();
        const std::string line =
            "Transceiver[4] 'legacyAppl' (pid 4711) cannot be served: " + std::string(c.mCause) +
            "; its messages are dropped.";
        const size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.find("cannot be served", at + line.size()), std::string::npos) << text;
        const size_t lineStart = text.rfind('\n', at);
        const std::string head =
            text.substr(lineStart == std::string::npos ? 0 : lineStart, at - lineStart);
        EXPECT_NE(head.find("|WRN|"), std::string::npos) << text;
    }
}

// An endpoint stopped while its thread is inside a request (a box left open)
// stops waiting after its steps and leaves the thread running; the endpoint
// is destroyed once the request has ended.
TEST(FullMsgTransceiver, AStopWhileARequestRunsEndsItsWaitAndLeavesTheThread) {
    RecordingDaemon core;
    std::atomic<bool> isInside{false};
    std::atomic<bool> isReleased{false};
    core.mOnRequest = [&](Message *, Transceiver *) {
        isInside = true;
        while (!isReleased.load())
            std::this_thread::sleep_for(5ms);
    };
    auto [peer, sd] = tcpPair();
    auto *t = new FullMsgTransceiver(&core, 5, Transceiver::COM_TCP, sd, false,
                                     Transceiver::PROT_ZV, "unnamedTrncvr");
    TcpIpCom com(nullptr, peer);
    TrncvZvProt prot(&com, -1);
    MsgGetDmnVrsn ask;
    ask.write(prot);
    ASSERT_TRUE(waitFor([&] { return isInside.load(); }));

    t->stopReadingThread();
    EXPECT_TRUE(t->isReading());

    isReleased = true;
    EXPECT_TRUE(waitFor([&] { return !t->isReading(); }));
    delete t;
}

TEST(FullMsgTransceiver, LifeOfAClientInTheLog) {
    LogCapture capture("zv_trncv_log", "endpoint_log.txt", {WRN, CRT, TRC, ICM, INF, DBG});
    {
        Daemon d;
        {
            Client c(d.port());
            MsgGetSens req(0);
            req.write(*c.prot);
            std::unique_ptr<Message> reply(c.prot->readMsg(DTA_SENS, 0, 2000));
            EXPECT_TRUE(reply);
        }
        ASSERT_TRUE(waitFor([&] { return d.core.at(0) && !d.core.at(0)->isReading(); }));
        EXPECT_EQ(d.core.removeEnded(), 1);
    }
    const std::string log = capture.stop();
    for (const char *text :
         {"Accepting TCP/IP clients on socket ", "Transceiver[0] 'unnamedTrncvr' with comId ",
          "Thread of FullMsgTransceiver[0] started.", "Transceiver locked.",
          "Transceiver unlocked.", "(partner offline).", "Connection terminated by client.",
          "TermSignal received", "Thread of FullMsgTransceiver[0] ended.",
          "Destructing Transceiver[0], mApplId: 'unnamedTrncvr'",
          "Transceiver 0's reading thread ended.", "Accept thread ended."})
        EXPECT_NE(log.find(text), std::string::npos) << text;
}
