// Message framing over a loopback connection: one message at a time, the
// typed wait with its buffer of pending messages, and malformed input.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "exceptions.h"
#include "held_transport_clock.h"
#include "logging.h"
#include "message.h"
#include "message_classes.h"
#include "log_capture.h"
#include "loopback.h"
#include "stood_for_clock.h"
#include "trncv_com.h"
#include "trncv_prot.h"
#include "wait.h"

using namespace std::chrono_literals;
using namespace zvtest;

namespace {

// Our end is a framing over a transport; the peer end is a raw socket that
// the test writes bytes to.
struct Link {
    int peer = -1;
    std::unique_ptr<TcpIpCom> com;
    std::unique_ptr<TrncvZvProt> prot;
    int64_t nowMs = 1000000;

    Link() {
        auto [a, b] = tcpPair();
        peer = a;
        com = std::make_unique<TcpIpCom>(nullptr, b);
        prot = std::make_unique<TrncvZvProt>(com.get(), -1);
        prot->setClock([this] { return nowMs; });
    }
    ~Link() {
        prot.reset();
        com.reset();
        if (peer >= 0)
            ::close(peer);
    }
    void send(const Message &m) {
        std::vector<char> b = m.toBytes();
        ASSERT_TRUE(sendAll(peer, b.data(), b.size()));
    }
    void sendRaw(const std::string &s) { ASSERT_TRUE(sendAll(peer, s.data(), s.size())); }
    // Until n bytes wait at our end, so that a read without waiting finds them.
    void waitArrived(int n) {
        ASSERT_TRUE(waitFor([&] {
            int avail = 0;
            return ::ioctl(com->getSd(), FIONREAD, &avail) == 0 && avail >= n;
        }));
    }
};

std::unique_ptr<Message> own(Message *m) {
    return std::unique_ptr<Message>(m);
}

MsgDtaStdData motion(int devIdx, int16_t x) {
    MsgDtaStdData m(devIdx, NO_TRN_IDX, 0);
    m.mX = x;
    return m;
}

}  // namespace

TEST(TrncvZvProt, ReadsOneMessageWithSendersHead) {
    Link l;
    MsgDtaStdData m = motion(2, -1234);
    m.mTrnIdx = 5;
    m.mTimeval.tv_sec = 77;
    m.mTimeval.tv_usec = 999999;
    l.send(m);
    auto got = own(l.prot->readMsg(1000));
    ASSERT_TRUE(got);
    auto *d = dynamic_cast<MsgDtaStdData *>(got.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mX, -1234);
    EXPECT_EQ(d->mDevIdx, 2);
    EXPECT_EQ(d->mTrnIdx, 5) << "the sender's head is kept whole";
    EXPECT_EQ(d->mTimeval.tv_sec, 77);
    EXPECT_EQ(d->mTimeval.tv_usec, 999999);

    // A message without body needs the head alone.
    l.send(MsgGetStdData(1));
    got = own(l.prot->readMsg(1000));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->mType, GET_STD_DATA);
    EXPECT_NE(dynamic_cast<MsgGetStdData *>(got.get()), nullptr);

    // Nothing: none, and a message that comes later is delivered whole.
    EXPECT_EQ(l.prot->readMsg(50), nullptr);
    l.send(motion(0, 7));
    got = own(l.prot->readMsg(1000));
    ASSERT_TRUE(got);
    EXPECT_EQ(static_cast<MsgDtaStdData *>(got.get())->mX, 7);
}

TEST(TrncvZvProt, WriteMsgSendsTheImageInOneBlock) {
    Link l;
    MsgDtaStdData m = motion(3, 42);
    EXPECT_EQ(l.prot->writeMsg(m), 0);
    std::vector<char> want = m.toBytes();
    ASSERT_EQ(want.size(), 52u);
    std::vector<char> got(want.size());
    ASSERT_EQ(::recv(l.peer, got.data(), got.size(), MSG_WAITALL), (ssize_t)got.size());
    EXPECT_EQ(got, want);

    // Message::write goes through writeBuf and reports the byte count.
    MsgGetSens req(0);
    EXPECT_EQ(req.write(*l.prot), 28);
    char head[28];
    EXPECT_EQ(::recv(l.peer, head, 28, MSG_WAITALL), 28);
}

TEST(TrncvZvProt, MalformedInputKeepsOrEndsTheStreamButNeverMisreads) {
    // Each case sends its bad bytes and then a good motion message (x = 99).
    struct Case {
        const char *what;
        std::string bytes;
        bool isGoodNextRead;  // the good message is read next; else the connection ends
    };
    const std::string dta24(24, '\0');
    Case cases[] = {
        {"type id without class, body dropped", rawHead(132, 8) + std::string(8, 'x'), true},
        {"MSG_TYPE_DONT_CARE is no class", rawHead(MSG_TYPE_DONT_CARE, 3) + "abc", true},
        {"negative type id", rawHead(-1, 0), true},
        {"type id above the table", rawHead(199, 4) + "abcd", true},
        {"body longer than the class", rawHead(DTA_STD_DATA, 30) + std::string(30, 'y'), true},
        {"negative body length", rawHead(DTA_STD_DATA, -5), false},
        {"body length beyond every class", rawHead(DTA_STD_DATA, 1 << 30), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Link l;
        l.sendRaw(c.bytes);
        l.send(motion(0, 99));
        if (c.isGoodNextRead) {
            EXPECT_EQ(l.prot->readMsg(1000), nullptr);
            auto got = own(l.prot->readMsg(1000));
            ASSERT_TRUE(got);
            ASSERT_EQ(got->mType, DTA_STD_DATA);
            EXPECT_EQ(static_cast<MsgDtaStdData *>(got.get())->mX, 99);
        } else {
            EXPECT_THROW(l.prot->readMsg(1000), TermSignal);
            char b;
            EXPECT_EQ(::recv(l.peer, &b, 1, 0), 0) << "the peer sees the connection end";
        }
    }
}

TEST(TrncvZvProt, ShorterBodyThanTheClassIsAccepted) {
    Link l;
    // A DTA_SENS (two ints) that carries only the first.
    std::string body = "\x05\x00\x00\x00";
    l.sendRaw(rawHead(DTA_SENS, 4, 1) + std::string(body.data(), 4));
    l.send(motion(0, 99));
    auto got = own(l.prot->readMsg(1000));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->mType, DTA_SENS);
    EXPECT_EQ(got->mBodyLen, 4);
    got = own(l.prot->readMsg(1000));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->mType, DTA_STD_DATA);
}

TEST(TrncvZvProt, BodyInPiecesIsReadWhole) {
    Link l;
    std::vector<char> b = motion(0, 321).toBytes();
    std::thread w([&] {
        sendAll(l.peer, b.data(), 30);
        std::this_thread::sleep_for(100ms);
        sendAll(l.peer, b.data() + 30, b.size() - 30);
    });
    auto got = own(l.prot->readMsg(10000));
    w.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(static_cast<MsgDtaStdData *>(got.get())->mX, 321);
}

TEST(TrncvZvProt, IncompleteMessagesEndTheConnection) {
    {
        SCOPED_TRACE("short head, then silence");
        Link l;
        l.sendRaw(rawHead(DTA_STD_DATA, 24).substr(0, 10));
        EXPECT_EQ(l.prot->readMsg(100), nullptr);
        EXPECT_THROW(l.prot->readMsg(100), TermSignal);
    }
    {
        SCOPED_TRACE("body that arrives after the body time-out");
        Link l;
        std::vector<char> b = motion(0, 5).toBytes();
        sendAll(l.peer, b.data(), 28);
        std::thread w([&] {
            // Well beyond the body's 1000 ms, also on a busy machine.
            std::this_thread::sleep_for(1800ms);
            sendAll(l.peer, b.data() + 28, 24);
        });
        // A long head time-out does not lengthen the body's.
        EXPECT_EQ(l.prot->readMsg(5000), nullptr);
        w.join();
        EXPECT_THROW(l.prot->readMsg(100), TermSignal) << "the late body is not read as a head";
    }
    {
        SCOPED_TRACE("close in the middle of a body");
        Link l;
        std::vector<char> b = motion(0, 5).toBytes();
        sendAll(l.peer, b.data(), 40);
        ::close(l.peer);
        l.peer = -1;
        EXPECT_THROW(l.prot->readMsg(1000), TermSignal);
    }
    {
        SCOPED_TRACE("close before a head");
        Link l;
        ::close(l.peer);
        l.peer = -1;
        EXPECT_THROW(l.prot->readMsg(1000), TermSignal);
        EXPECT_THROW(l.prot->readMsg(1000), TermSignal) << "and so on after";
    }
}

// The endpoint's idle wait for a request (1000 ms) ends with the request's
// first byte; from there the message has a wait of its own, wherever in the
// idle wait that byte came. The transport's clock stands still and is moved
// between the steps; the reader's own waits are on that clock.
TEST(TrncvZvProt, AHeadInTwoPiecesHasItsWholeWaitFromItsFirstByte) {
    struct Case {
        const char *mName;
        int64_t mFirstAtMs;  // the first 10 bytes, into the idle wait
        int64_t mRestAtMs;   // the rest of the message; -1: never
    };
    const Case cases[] = {
        {"early in the idle wait", 0, 20},
        {"first piece just before the idle wait ends, the rest after it", 990, 1010},
        {"first piece as the idle wait runs out, the rest long after", 1000, 1900},
        {"first piece just before the idle wait ends, the rest never", 990, -1},
    };
    const HeldTransportClock held;
    constexpr int64_t START_MS = 1000000;
    constexpr int FIRST_PIECE = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        Link l;
        const int sd = l.com->getSd();
        holdClockAt(START_MS);
        const std::vector<char> b = motion(0, 42).toBytes();
        const int looks = heldClockLooks();
        std::atomic<bool> isDone{false};
        std::unique_ptr<Message> got;
        bool isEnded = false;
        std::thread reader([&] {
            try {
                got = own(l.prot->readMsg(1000));
            } catch (const TermSignal &) {
                isEnded = true;
            }
            isDone = true;
        });
        // The idle wait's end taken and its wait for readiness measured
        // (three looks at the clock), at the start.
        ASSERT_TRUE(waitFor([&] { return heldClockLooks() >= looks + 3; }));
        holdClockAt(START_MS + c.mFirstAtMs);
        ASSERT_TRUE(sendAll(l.peer, b.data(), FIRST_PIECE));
        // The first piece taken, and the wait for the rest measured.
        ASSERT_TRUE(waitFor([&] {
            int avail = -1;
            return isDone || (heldClockLooks() >= looks + 5 &&
                              ::ioctl(sd, FIONREAD, &avail) == 0 && avail == 0);
        }));
        if (c.mRestAtMs >= 0) {
            holdClockAt(START_MS + c.mRestAtMs);
            ASSERT_TRUE(sendAll(l.peer, b.data() + FIRST_PIECE, b.size() - FIRST_PIECE));
        } else {
            // Beyond the message's own wait.
            holdClockAt(START_MS + c.mFirstAtMs + TrncvProt::BODY_WAIT_MS + 1);
        }
        reader.join();
        EXPECT_FALSE(isEnded);
        if (c.mRestAtMs >= 0) {
            ASSERT_TRUE(got);
            EXPECT_EQ(static_cast<MsgDtaStdData *>(got.get())->mX, 42);
            // The stream is in step: the next message is read whole.
            l.send(motion(0, 7));
            got = own(l.prot->readMsg(1000));
            ASSERT_TRUE(got);
            EXPECT_EQ(static_cast<MsgDtaStdData *>(got.get())->mX, 7);
        } else {
            // The deadline is still there: the half head ends the connection.
            EXPECT_FALSE(got);
            EXPECT_THROW(l.prot->readMsg(100), TermSignal);
        }
    }
}

TEST(TrncvProt, ReplyWaitedForWhilePushesArriveFirst) {
    Link l;
    l.send(motion(0, 1));
    l.send(motion(1, 2));
    l.send(MsgDtaSens(1, NO_TRN_IDX, 0, 10, 20));  // the reply of another device
    l.send(motion(0, 3));
    l.send(MsgDtaSens(0, NO_TRN_IDX, 0, 11, 21));
    auto reply = own(l.prot->readMsg(DTA_SENS, 0, 2000));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->mType, DTA_SENS);
    EXPECT_EQ(reply->mDevIdx, 0);
    EXPECT_EQ(static_cast<MsgDtaSens *>(reply.get())->mVal1, 11);
    EXPECT_EQ(l.prot->getBufferSize(), 4u);

    // Later waits find their message in the buffer, oldest first, without
    // touching the connection.
    auto other = own(l.prot->readMsg(DTA_SENS, -1, 0));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->mDevIdx, 1);
    auto p = own(l.prot->readMsg(DTA_STD_DATA, 1, 0));
    ASSERT_TRUE(p);
    EXPECT_EQ(static_cast<MsgDtaStdData *>(p.get())->mX, 2);
    auto any = own(l.prot->readMsg(MSG_TYPE_DONT_CARE, -1, 0));
    ASSERT_TRUE(any);
    EXPECT_EQ(static_cast<MsgDtaStdData *>(any.get())->mX, 1);
    any = own(l.prot->readMsg(MSG_TYPE_DONT_CARE, -1, 0));
    ASSERT_TRUE(any);
    EXPECT_EQ(static_cast<MsgDtaStdData *>(any.get())->mX, 3);
    EXPECT_EQ(l.prot->getBufferSize(), 0u);
}

TEST(TrncvProt, WaitForAnyTypeTakesNextFromPartner) {
    Link l;
    l.send(MsgDtaSens(4, NO_TRN_IDX, 0, 1, 2));
    auto m = own(l.prot->readMsg(MSG_TYPE_DONT_CARE, -1, 1000));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->mType, DTA_SENS);
    EXPECT_EQ(l.prot->getBufferSize(), 0u);
}

TEST(TrncvProt, TimeOutAndZeroTimeOut) {
    Link l;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(l.prot->readMsg(DTA_SENS, 0, 200), nullptr);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, 190ms);

    // A time-out of 0 still reads once: what is there is buffered.
    l.send(motion(0, 1));
    l.waitArrived(52);
    EXPECT_EQ(l.prot->readMsg(DTA_SENS, 0, 0), nullptr);
    EXPECT_EQ(l.prot->getBufferSize(), 1u);
}

TEST(TrncvProt, PendingMessagesExpireByLocalArrivalTime) {
    Link l;
    // Sender time stamps far in the past and in the future do not matter.
    MsgDtaStdData old = motion(0, 1);
    old.mTimeval.tv_sec = 1;
    MsgDtaStdData future = motion(0, 2);
    future.mTimeval.tv_sec = 0x7fffffff;
    l.send(old);
    l.send(future);
    l.waitArrived(2 * 52);
    // A time-out of 0 reads one message per wait.
    EXPECT_EQ(l.prot->readMsg(DTA_SENS, 0, 0), nullptr);
    EXPECT_EQ(l.prot->readMsg(DTA_SENS, 0, 0), nullptr);
    ASSERT_EQ(l.prot->getBufferSize(), 2u);

    l.nowMs += 1000;
    l.send(motion(0, 3));
    l.waitArrived(52);
    EXPECT_EQ(l.prot->readMsg(DTA_SENS, 0, 0), nullptr);
    ASSERT_EQ(l.prot->getBufferSize(), 3u);

    l.nowMs += 999;  // the first two have waited 1999 ms
    l.prot->cleanBuffer();
    EXPECT_EQ(l.prot->getBufferSize(), 3u);
    l.nowMs += 1;  // 2000 ms: they go, the third (1000 ms) stays
    l.prot->cleanBuffer();
    ASSERT_EQ(l.prot->getBufferSize(), 1u);
    auto m = own(l.prot->readMsgFromBuffer(MSG_TYPE_DONT_CARE, -1));
    ASSERT_TRUE(m);
    EXPECT_EQ(static_cast<MsgDtaStdData *>(m.get())->mX, 3);
}

TEST(TrncvProt, OldMessageBehindYoungerOneStays) {
    Link l;
    l.send(MsgDtaSens(0, NO_TRN_IDX, 0, 1, 1));  // arrives at t
    l.waitArrived(36);
    EXPECT_EQ(l.prot->readMsg(DTA_ROT, 0, 0), nullptr);
    l.nowMs += 1500;
    l.send(motion(0, 9));  // arrives at t + 1500
    l.waitArrived(52);
    EXPECT_EQ(l.prot->readMsg(DTA_ROT, 0, 0), nullptr);
    ASSERT_EQ(l.prot->getBufferSize(), 2u);
    // Take the first (the oldest) out of order: now the younger is in front.
    auto m = own(l.prot->readMsgFromBuffer(DTA_SENS, -1));
    ASSERT_TRUE(m);
    l.nowMs += 1000;  // the remaining one is 1000 ms old
    l.prot->cleanBuffer();
    EXPECT_EQ(l.prot->getBufferSize(), 1u);
}

TEST(TrncvProt, PartnerClosingRaisesTermSignalAndReleasesTheLock) {
    Link l;
    ::close(l.peer);
    l.peer = -1;
    EXPECT_THROW(l.prot->readMsg(DTA_SENS, 0, 500), TermSignal);
    // A second wait would hang if the read lock had been kept.
    EXPECT_THROW(l.prot->readMsg(DTA_SENS, 0, 500), TermSignal);
}

TEST(TrncvProt, WarnsWhenMoreThanTwentyMessagesWait) {
    // Everything on, so that every entry of the round is built as well.
    LogCapture capture("zv_trans_log", "transport_log.txt", {WRN, CRT, TRC, ICM, INF, DBG});
    {
        Link l;
        for (int i = 0; i < 21; ++i)
            l.send(motion(0, (int16_t)i));
        l.send(MsgDtaSens(0, NO_TRN_IDX, 0, 1, 2));
        auto m = own(l.prot->readMsg(DTA_SENS, 0, 2000));
        EXPECT_TRUE(m);
        EXPECT_EQ(l.prot->getBufferSize(), 21u) << "nothing is dropped";
    }
    const std::string log = capture.stop();
    EXPECT_NE(log.find("Message buffer is growing more than expected! Size is 21."),
              std::string::npos);
    EXPECT_EQ(log.find("Size is 20."), std::string::npos);
}

TEST(TrncvProt, WhatArrivedBeforeARequestIsNeverItsAnswer) {
    Link l;
    // A device count nobody asked for, then pushed motion: both arrived
    // before the request.
    l.send(MsgDtaSens(0, NO_TRN_IDX, 0, 99, 99));
    l.send(motion(0, 1));
    l.waitArrived(36 + 52);
    l.prot->bufferArrived(2000);
    EXPECT_EQ(l.prot->getBufferSize(), 2u);
    l.send(MsgDtaSens(0, NO_TRN_IDX, 0, 11, 21));  // the answer
    auto reply = own(l.prot->readReply(DTA_SENS, 0, 2000));
    ASSERT_TRUE(reply);
    EXPECT_EQ(static_cast<MsgDtaSens *>(reply.get())->mVal1, 11);
    // The early one stays for a reader that waits for pushed data.
    EXPECT_EQ(l.prot->getBufferSize(), 2u);
    // Nothing more comes: no answer, whatever waits in the buffer.
    EXPECT_EQ(l.prot->readReply(DTA_SENS, 0, 0), nullptr);
}

// The answer of a request given up on, a DTA_ERROR before its DTA_OK, comes
// late among pushed motion: a request that waits for a DTA_OK of that device
// goes out only once it has come, it is dropped whole, and the next DTA_OK is
// the new request's own. One that has not come stays owed however long it
// takes: no later answer is ever taken for it by a guess.
TEST(TrncvProt, AnOwedAnswerIsDroppedWhenItComesAndHoldsBackOnlyALikeRequest) {
    Link l;
    l.prot->oweAnswer(DTA_OK, 0, DTA_ERROR, l.prot->arrivalMark());
    EXPECT_TRUE(l.prot->isAnswerOwed(DTA_OK, 0));
    // A wait for any device would take it too.
    EXPECT_TRUE(l.prot->isAnswerOwed(DTA_OK, -1));
    EXPECT_FALSE(l.prot->isAnswerOwed(DTA_OK, 1));
    // Its DTA_ERROR may still come too.
    EXPECT_TRUE(l.prot->isAnswerOwed(DTA_ERROR, 0));
    EXPECT_FALSE(l.prot->isAnswerOwed(DTA_SENS, 0));

    l.send(MsgDtaError(0, NO_TRN_IDX, 0, 0, 0));
    l.send(motion(0, 1));
    // The daemon's own DTA_OK (device -1) is none of it.
    l.send(MsgDtaOk(-1, NO_TRN_IDX, 0, 0, 0));
    l.send(MsgDtaOk(0, NO_TRN_IDX, 0, 0, 0));
    ASSERT_TRUE(l.prot->awaitOwedAnswers(DTA_OK, 0, zvtest::ARRIVAL_LIMIT_MS));
    EXPECT_EQ(l.prot->getOwedCount(), 0u);
    // Only the motion and the daemon's DTA_OK are kept.
    EXPECT_EQ(l.prot->getBufferSize(), 2u);
    l.send(MsgDtaOk(0, NO_TRN_IDX, 12, 0, 0));
    auto reply = own(l.prot->readReply(DTA_OK, 0, 2000));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->mErrCode, 12);

    l.prot->oweAnswer(DTA_SENS, 0, MSG_TYPE_NONE, l.prot->arrivalMark());
    EXPECT_FALSE(l.prot->awaitOwedAnswers(DTA_SENS, 0, 0));
    EXPECT_EQ(l.prot->getOwedCount(), 1u);
    // An hour later, a like request still waits for it.
    l.nowMs += 3600 * 1000;
    EXPECT_FALSE(l.prot->awaitOwedAnswers(DTA_SENS, 0, 0));
    EXPECT_EQ(l.prot->getOwedCount(), 1u) << "taken for lost by a guess";
    l.send(MsgDtaSens(0, NO_TRN_IDX, 0, 1, 2));
    ASSERT_TRUE(l.prot->awaitOwedAnswers(DTA_SENS, 0, zvtest::ARRIVAL_LIMIT_MS));
    EXPECT_EQ(l.prot->getOwedCount(), 0u);
}

// A connection that ended leaves its pushed motion in the buffer: once it is
// dropped (a new connection is made), a reader of pushed data finds none of
// it, and what comes next is read as before.
TEST(TrncvProt, DroppedBufferAnswersNothingAndLaterMessagesAreRead) {
    Link l;
    l.send(motion(0, 5));
    l.send(MsgDtaSens(0, NO_TRN_IDX, 0, 1, 2));
    l.waitArrived(52 + 36);
    l.prot->bufferArrived(2000);
    ASSERT_EQ(l.prot->getBufferSize(), 2u);
    l.prot->dropBuffer();
    EXPECT_EQ(l.prot->getBufferSize(), 0u);
    EXPECT_EQ(l.prot->getBufferBytes(), 0u);
    EXPECT_EQ(l.prot->readMsgFromBuffer(DTA_STD_DATA, -1), nullptr);
    l.send(motion(0, 9));
    auto got = own(l.prot->readMsg(DTA_STD_DATA, -1, 2000));
    ASSERT_TRUE(got);
    EXPECT_EQ(static_cast<MsgDtaStdData *>(got.get())->mX, 9);
}

TEST(TrncvProt, PendingMessagesAreBoundedAndTheOldestGoFirst) {
    LogCapture capture("zv_trans_log", "transport_log.txt", {WRN});
    const int pushed = (int)TrncvProt::PENDING_MAX_COUNT + 100;
    {
        Link l;
        std::thread sender([&] {
            for (int i = 0; i < pushed; ++i)
                l.send(motion(0, (int16_t)i));
            l.send(MsgDtaSens(0, NO_TRN_IDX, 0, 1, 2));
        });
        auto m = own(l.prot->readMsg(DTA_SENS, 0, 2000));
        sender.join();
        ASSERT_TRUE(m);
        ASSERT_EQ(l.prot->getBufferSize(), TrncvProt::PENDING_MAX_COUNT);
        EXPECT_LE(l.prot->getBufferBytes(), TrncvProt::PENDING_MAX_BYTES);
        auto oldest = own(l.prot->readMsgFromBuffer(DTA_STD_DATA, 0));
        ASSERT_TRUE(oldest);
        EXPECT_EQ(static_cast<MsgDtaStdData *>(oldest.get())->mX, 100) << "the first 100 went";
    }
    const std::string log = capture.stop();
    const std::string full = "Message buffer full";
    const size_t at = log.find(full);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(log.find(full, at + 1), std::string::npos) << "one spell is logged once";
}

TEST(TrncvProt, PendingMessagesAgeWhileAWaitGoesOn) {
    Link l;
    l.send(motion(0, 1));
    l.waitArrived(52);
    EXPECT_EQ(l.prot->readMsg(DTA_SENS, 0, 0), nullptr);
    ASSERT_EQ(l.prot->getBufferSize(), 1u);
    // During the next wait, 2 s later, a push arrives before the answer: the
    // old one goes at once, not only before a later wait.
    l.nowMs += 2000;
    l.send(motion(0, 2));
    l.send(MsgDtaSens(0, NO_TRN_IDX, 0, 1, 2));
    l.waitArrived(52 + 36);
    auto m = own(l.prot->readMsgFromPartner(DTA_SENS, 0, 2000));
    ASSERT_TRUE(m);
    ASSERT_EQ(l.prot->getBufferSize(), 1u);
    auto left = own(l.prot->readMsgFromBuffer(MSG_TYPE_DONT_CARE, -1));
    EXPECT_EQ(static_cast<MsgDtaStdData *>(left.get())->mX, 2);
}

TEST(TrncvZvProt, ABodyTrickledInEndsWithTheWaitInHand) {
    // Each byte of the body stands for 0.3 s of the transport's clock; the
    // wait for the message is 2000 ms for head and body together.
    static std::atomic<int64_t> stoodForMs{0};
    stoodForMs = 0;
    TrncvCom::setClock([]() -> int64_t {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count() +
               stoodForMs.load();
    });
    {
        Link l;
        std::vector<char> b = MsgDtaSens(0, NO_TRN_IDX, 0, 1, 2).toBytes();
        l.sendRaw(std::string(b.data(), 28));
        std::atomic<bool> isToStop{false};
        // The next byte goes when the reader has taken the last (the
        // head, too).
        const int sd = l.com->getSd();
        std::thread trickler([&] {
            for (size_t i = 28; i < b.size() && !isToStop; ++i) {
                waitFor([&] {
                    int avail = 0;
                    return isToStop || ::ioctl(sd, FIONREAD, &avail) != 0 || avail == 0;
                });
                stoodForMs += 300;
                if (::send(l.peer, &b[i], 1, MSG_NOSIGNAL) != 1)
                    break;
                std::this_thread::sleep_for(2ms);
            }
        });
        // The body's wait ends within the wait in hand: the wait ends with
        // nothing, or with the end of the connection that it found.
        std::unique_ptr<Message> got;
        try {
            got = own(l.prot->readMsg(DTA_SENS, 0, 2000));
        } catch (const TermSignal &) {
        }
        isToStop = true;
        trickler.join();
        EXPECT_FALSE(got) << "the body never came whole";
        // The connection was left in the middle of a message: it is ended.
        EXPECT_THROW(l.prot->readMsg(DTA_SENS, 0, 100), TermSignal);
    }
    TrncvCom::setClock(nullptr);
}
