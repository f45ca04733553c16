// The desk that answers refused connections: the first request of each is
// answered with the image it is given, not before the set delay, and the
// connection closed; one that sends nothing is closed after the read
// time-out; while the desk holds as many connections as it may, a further
// one is closed at once. All of them on one thread.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "daemon_admission.h"
#include "held_transport_clock.h"
#include "loopback.h"
#include "message_factory.h"
#include "message_types.h"
#include "process_counts.h"
#include "stood_for_clock.h"
#include "wait.h"
#include "wire_client.h"

namespace {

using zvtest::waitFor;
using zvtest::WireClient;

constexpr int TIME_OUT_MS = 300;

// The request's type and device index echoed in an answer of type 125.
std::vector<char> echoHead(const MsgHead &request) {
    MsgHead reply;
    reply.mType = DTA_ERROR;
    reply.mBodyLen = 8;
    reply.mDevIdx = request.mDevIdx;
    reply.mErrCode = request.mType;
    std::vector<char> image = reply.toBytes();
    image.resize(image.size() + 8, 0);
    return image;
}

TEST(RefusedPeerDesk, AnswersEachFirstRequestOnOneThreadAndClosesTheConnection) {
    RefusedPeerDesk desk(echoHead, 10000);
    constexpr int PEERS = 20;
    std::vector<WireClient> peers;
    int threadsWithOne = 0;
    for (int i = 0; i < PEERS; ++i) {
        auto [mine, theirs] = zvtest::tcpPair();
        ASSERT_TRUE(desk.take(theirs));
        peers.push_back(WireClient::adopt(mine));
        // The first one starts the desk's thread; the others add none.
        if (i == 0)
            threadsWithOne = zvtest::threadCount();
    }
    EXPECT_EQ(zvtest::threadCount(), threadsWithOne);
    EXPECT_EQ(desk.waitingCount(), PEERS);
    // In the reverse order, a body sent in two parts before the answer.
    for (int i = PEERS - 1; i >= 0; --i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(peers[i].sendRaw(zvtest::rawHead(SAVE_DEV_PARS, 256, i)));
        ASSERT_TRUE(peers[i].sendRaw(std::string(100, 'a')));
        EXPECT_FALSE(peers[i].next(50)) << "answered before the whole request was in";
        ASSERT_TRUE(peers[i].sendRaw(std::string(156, 'b')));
        std::optional<zvtest::SeenMsg> reply = peers[i].next();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->mType, DTA_ERROR);
        EXPECT_EQ(reply->mDevIdx, i);
        EXPECT_EQ(reply->mErrCode, SAVE_DEV_PARS);
        EXPECT_TRUE(peers[i].waitForClose());
    }
    EXPECT_TRUE(waitFor([&] { return desk.waitingCount() == 0; }));
}

// A peer that asks and connects again at once is not served faster than
// the delay allows. The desk's waits are on the transport's clock, held here:
// the answer stays back while the clock stands short of the delay, however
// often the desk looks, and leaves once the clock reaches it.
TEST(RefusedPeerDesk, AnswerLeavesNoSoonerThanTheDelay) {
    constexpr int DELAY_MS = 400;
    constexpr int64_t START_MS = 1000000;
    const zvtest::HeldTransportClock held;
    zvtest::holdClockAt(START_MS);
    RefusedPeerDesk desk(echoHead, 10000, DELAY_MS);
    auto [mine, theirs] = zvtest::tcpPair();
    ASSERT_TRUE(desk.take(theirs));
    WireClient peer = WireClient::adopt(mine);
    ASSERT_TRUE(peer.sendRaw(zvtest::rawHead(GET_DMN_VRSN, 0)));
    // The clock at atMs past the connection's arrival; true once the desk
    // has read the request and gone round its loop with that time (each
    // round looks at the clock three times).
    const int deskSd = theirs;
    const auto passWith = [deskSd](int64_t atMs) {
        zvtest::holdClockAt(START_MS + atMs);
        const int looks = zvtest::heldClockLooks();
        return waitFor([&] {
            int unread = -1;
            return ::ioctl(deskSd, FIONREAD, &unread) == 0 && unread == 0 &&
                   zvtest::heldClockLooks() >= looks + 4;
        });
    };
    ASSERT_TRUE(passWith(0));
    EXPECT_FALSE(peer.next(0)) << "answered at once";
    ASSERT_TRUE(passWith(DELAY_MS - 1));
    EXPECT_FALSE(peer.next(0)) << "answered before the delay";
    zvtest::holdClockAt(START_MS + DELAY_MS);
    std::optional<zvtest::SeenMsg> reply = peer.next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->mErrCode, GET_DMN_VRSN);
    EXPECT_TRUE(peer.waitForClose());
}

TEST(RefusedPeerDesk, SilentConnectionIsClosedAfterTheReadTimeOutWithoutAnswer) {
    RefusedPeerDesk desk(echoHead, TIME_OUT_MS);
    auto [mine, theirs] = zvtest::tcpPair();
    ASSERT_TRUE(desk.take(theirs));
    WireClient silent = WireClient::adopt(mine);
    // Half a head is no request.
    ASSERT_TRUE(silent.sendRaw(zvtest::rawHead(GET_DMN_VRSN, 0).substr(0, 10)));
    EXPECT_FALSE(silent.next(10 * TIME_OUT_MS));
    EXPECT_TRUE(silent.waitForClose());
    EXPECT_TRUE(waitFor([&] { return desk.waitingCount() == 0; }));
}

TEST(RefusedPeerDesk, ConnectionBeyondWhatItHoldsIsClosedAtOnce) {
    RefusedPeerDesk desk(echoHead, 10000);
    std::vector<WireClient> held;
    for (int i = 0; i < RefusedPeerDesk::MAX_WAITING; ++i) {
        auto [mine, theirs] = zvtest::tcpPair();
        ASSERT_TRUE(desk.take(theirs));
        held.push_back(WireClient::adopt(mine));
    }
    auto [mine, theirs] = zvtest::tcpPair();
    EXPECT_FALSE(desk.take(theirs));
    WireClient extra = WireClient::adopt(mine);
    EXPECT_TRUE(extra.waitForClose());
    EXPECT_EQ(desk.waitingCount(), RefusedPeerDesk::MAX_WAITING);
    // A type without an answer: closed once its request is in.
    ASSERT_TRUE(held[0].sendRaw(zvtest::rawHead(-5, 0)));
    EXPECT_TRUE(held[0].waitForClose());
    // Stopping closes every connection it holds, and takes no more.
    desk.stop();
    EXPECT_EQ(desk.waitingCount(), 0);
    for (size_t i = 1; i < held.size(); ++i)
        EXPECT_TRUE(held[i].waitForClose());
    auto [late, lateTheirs] = zvtest::tcpPair();
    EXPECT_FALSE(desk.take(lateTheirs));
    EXPECT_TRUE(WireClient::adopt(late).waitForClose());
}

// The refusal of a known type: that row's reply type with error 9, no
// client index and an all-zero body of the reply's size; none for a type the
// daemon does not know.
TEST(RefusedPeerDesk, RefusalCarriesTheReplyTypeOfTheRequestsRow) {
    struct Case {
        int mType;
        int mReplyType;
    };
    for (Case c : {Case{GET_DMN_VRSN, DTA_DMN_VRSN}, Case{SAVE_DEV_PARS, DTA_ERROR},
                   Case{GET_X_TRA_SENS, DTA_X_TRA_SENS}, Case{SET_DEV_PARS, DTA_DEV_PARS}}) {
        SCOPED_TRACE(c.mType);
        MsgHead request;
        request.mType = c.mType;
        request.mDevIdx = 3;
        const std::vector<char> image = refusalImage(request);
        ASSERT_EQ(static_cast<int>(image.size()), MsgHead::SIZE + msgBodySize(c.mReplyType));
        const MsgHead head = MsgHead::fromBytes(image.data(), MsgHead::SIZE);
        EXPECT_EQ(head.mType, c.mReplyType);
        EXPECT_EQ(head.mBodyLen, msgBodySize(c.mReplyType));
        EXPECT_EQ(head.mDevIdx, 3);
        EXPECT_EQ(head.mTrnIdx, NO_TRN_IDX);
        EXPECT_EQ(head.mErrCode, ERR_CODE_OTHER_USER);
        for (size_t i = MsgHead::SIZE; i < image.size(); ++i)
            ASSERT_EQ(image[i], 0) << "body byte " << i - MsgHead::SIZE;
    }
    MsgHead unknown;
    unknown.mType = 93;
    EXPECT_TRUE(refusalImage(unknown).empty());
}

}  // namespace
