// Message::write and Message::read against a framing that records what is
// written and serves reads from a byte queue.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "message_factory.h"
#include "messages_support.h"
#include "log_capture.h"
#include "logging.h"
#include "trncv_prot.h"

namespace {

// Checks that a message leaves as one contiguous image and that reading fills a body from the
// framing's byte stream. FakeProt plays the framing: feed() queues bytes that read() hands out,
// while writeBuf() stores each buffer it is given, so both directions can be compared with
// toBytes(). Read tests that pass false supply the body length through the message, by setHead(),
// mBodyLen or the constructor, before they call read(). The last test runs a write and a read with
// the log captured.
class FakeProt : public TrncvProt {
public:
    FakeProt() : TrncvProt(nullptr, 7) {}

    int read(char *buf, int len, int) override {
        // Recorded before any byte is served, so an attempt on an empty queue leaves a trace too.
        // An empty mReadLens therefore proves that no read was tried.
        mReadLens.push_back(len);
        int n = 0;
        // Stops at a full buffer or an empty queue, whichever comes first: a request for 4 bytes
        // with 2 queued returns 2 instead of waiting.
        while (n < len && !mInput.empty()) {
            buf[n++] = mInput.front();
            mInput.pop_front();
        }
        return n;
    }
    Message *readMsg(int) override { return nullptr; }
    int writeMsg(Message &) override { return 0; }
    int writeBuf(const char *buf, int len, int retries) override {
        mWrites.emplace_back(buf, buf + len);
        mRetries = retries;
        // Only a negative mWriteResult is passed on, as the failure code; zero or more yields len.
        // The buffer has been recorded by then, even for a failing write.
        return mWriteResult < 0 ? mWriteResult : len;
    }

    void feed(const std::vector<char> &bytes) {
        mInput.insert(mInput.end(), bytes.begin(), bytes.end());
    }

    std::deque<char> mInput;
    std::vector<int> mReadLens;
    std::vector<std::vector<char>> mWrites;
    int mRetries = 0;
    int mWriteResult = 0;
};

TEST(MessageIo, WriteHandsTheWholeImageOverInOneCall) {
    FakeProt prot;
    MsgDtaStdData msg(1, 2, 0);
    msg.mX = 7;
    // 28 head bytes plus the 24 of the body.
    EXPECT_EQ(msg.write(prot), 52);
    ASSERT_EQ(prot.mWrites.size(), 1u);
    EXPECT_EQ(prot.mWrites[0], msg.toBytes());
    EXPECT_EQ(prot.mRetries, 31536000);

    MsgGetSens get(0);
    EXPECT_EQ(get.write(prot), 28);
    EXPECT_EQ(prot.mWrites.back().size(), 28u);
}

TEST(MessageIo, WrittenBytesAreTheGoldenImage) {
    FakeProt prot;
    MsgDtaStdData msg(0, 3, 0);
    // The constructor stamps the current time, so both parts are fixed here to match the fixture.
    // mEvent is left at its initial -1, which the fixture contains as well.
    msg.mTimeval.tv_sec = 1700000000;
    msg.mTimeval.tv_usec = 999999;
    msg.mX = 100;
    msg.mY = -1;
    msg.mZ = -32768;
    msg.mA = 32767;
    msg.mB = 0x1234;
    msg.mC = -300;
    msg.mTraLmh = 5;
    msg.mRotLmh = 256;
    ASSERT_EQ(msg.write(prot), 52);
    EXPECT_EQ(msgtest::hex(prot.mWrites.at(0)),
              msgtest::hex(msgtest::readHexFixture("dta_std_data.hex")));

    // A whole parameter set goes out in one call as well.
    ZvDevPars pars;
    pars.setAllDefaults();
    MsgDtaDevPars big(0, 1, 0, pars);
    ASSERT_EQ(big.write(prot), 28 + 41620);
    EXPECT_EQ(prot.mWrites.back(), big.toBytes());
}

TEST(MessageIo, WriteReportsTheFramingsFailure) {
    FakeProt prot;
    prot.mWriteResult = -1;
    MsgGetSens get(0);
    EXPECT_EQ(get.write(prot), -1);
    // A second code shows that write() returns the framing's own value and does not fold failures
    // into -1.
    prot.mWriteResult = -2;
    EXPECT_EQ(get.write(prot), -2);
}

TEST(MessageIo, BodyLessReadTouchesNothing) {
    FakeProt prot;
    prot.feed({1, 2, 3});
    MsgGetStdData msg;
    EXPECT_EQ(msg.read(prot, false, 1000), 0);
    EXPECT_TRUE(prot.mReadLens.empty());
    EXPECT_EQ(prot.mInput.size(), 3u);
}

TEST(MessageIo, ReadBodyAfterTheHead) {
    FakeProt prot;
    MsgDtaStdData sent(3, 4, 0);
    sent.mEvent = DEV_FIT;
    sent.mY = -9;
    const std::vector<char> image = sent.toBytes();
    // Only bytes 28 to 51 are queued, as if the head had already been taken off the stream.
    prot.feed(std::vector<char>(image.begin() + 28, image.end()));

    MsgDtaStdData got;
    got.setHead(MsgHead::fromBytes(image.data(), 28));
    EXPECT_EQ(got.read(prot, false, 1000), 24);
    EXPECT_EQ(prot.mReadLens, std::vector<int>{24});
    EXPECT_EQ(got.mEvent, DEV_FIT);
    EXPECT_EQ(got.mY, -9);
    // The transaction index is not among the 24 body bytes; it arrives through setHead().
    EXPECT_EQ(got.mTrnIdx, 4);
}

TEST(MessageIo, ReadWholeParameterSet) {
    FakeProt prot;
    ZvDevPars pars;
    pars.setAllDefaults();
    pars.setFileName("cfgs/cad.cfg");
    MsgDtaDevPars sent(1, 2, 0, pars);
    const std::vector<char> image = sent.toBytes();
    prot.feed(std::vector<char>(image.begin() + 28, image.end()));
    MsgDtaDevPars got;
    got.setHead(sent.getHead());
    // With false as second argument the result counts body bytes only.
    EXPECT_EQ(got.read(prot, false, 1000), 41620);
    EXPECT_EQ(got.mDevPars.getFileName(), "cfgs/cad.cfg");
    EXPECT_EQ(got.toBytes(), image);
}

TEST(MessageIo, ReadWithHeadTakesTheReceivedHead) {
    FakeProt prot;
    MsgSetNullRad sent(5, 6, 0, 11);
    prot.feed(sent.toBytes());
    MsgSetNullRad got;
    // With true the head is read from the stream and counted: 28 + 4 = 32.
    EXPECT_EQ(got.read(prot, true, 1000), 32);
    EXPECT_EQ(got.mDevIdx, 5);
    EXPECT_EQ(got.mTrnIdx, 6);
    EXPECT_EQ(got.mVal, 11);
    EXPECT_EQ(got.mTimeval.tv_usec, sent.mTimeval.tv_usec);
}

TEST(MessageIo, LongerBodyIsReadButNotKept) {
    FakeProt prot;
    std::vector<char> body(10000, 0x22);
    prot.feed(body);
    MsgSetLcd msg;
    // The class holds a 4-byte value, but the head announces 10000. All of it has to be taken off
    // the stream, or the next message would start in the middle of this body.
    msg.mBodyLen = 10000;
    EXPECT_EQ(msg.read(prot, false, 1000), 10000);
    EXPECT_EQ(msg.mVal, 0x22222222);
    EXPECT_TRUE(prot.mInput.empty());
    // Surplus is fetched in pieces of at most 4096 bytes, so 10000 bytes need at least three
    // reads.
    for (int len : prot.mReadLens)
        EXPECT_LE(len, 4096);
}

TEST(MessageIo, ShorterBodyKeepsTheRest) {
    FakeProt prot;
    prot.feed({0x05, 0, 0, 0});
    MsgDtaSens msg(0, 0, 0, 1, 2);
    msg.mBodyLen = 4;
    EXPECT_EQ(msg.read(prot, false, 1000), 4);
    // The four bytes 05 00 00 00 fill the first value; the second keeps the 2 from the
    // constructor.
    EXPECT_EQ(msg.mVal1, 5);
    EXPECT_EQ(msg.mVal2, 2);
}

TEST(MessageIo, ShortReadIsReportedAndChangesNothing) {
    FakeProt prot;
    prot.feed({0x05, 0});
    MsgSetLcd msg(0, 0, 0, 9);
    // Two of four bytes arrive. The caller sees the failure as a count below the body length, and
    // the partial bytes are dropped, so mVal stays 9 and does not become a mix of old and new.
    EXPECT_EQ(msg.read(prot, false, 1000), 2);
    EXPECT_EQ(msg.mVal, 9);
}

TEST(MessageIo, NegativeBodyLengthReadsNothing) {
    FakeProt prot;
    prot.feed({1, 2, 3, 4});
    MsgSetLcd msg;
    // A negative length counts as no body, so read() must return before it asks the framing for
    // anything.
    msg.mBodyLen = -5;
    EXPECT_EQ(msg.read(prot, false, 1000), 0);
    EXPECT_TRUE(prot.mReadLens.empty());
}

// The ICM entries of writing and reading, with the message's text form.
TEST(MessageIo, InternalCommunicationLog) {
    // Has to exist before the first write, since the entries of both directions are expected in
    // one log.
    zvtest::LogCapture capture("zv_msg_log", "msg_log.txt", {ICM});

    FakeProt prot;
    MsgDtaStdData sent(1, 2, 0);
    sent.mEvent = DEV_TOP;
    ASSERT_EQ(sent.write(prot), 52);
    const std::vector<char> image = prot.mWrites.at(0);
    prot.feed(std::vector<char>(image.begin() + 28, image.end()));
    MsgDtaStdData got;
    got.setHead(sent.getHead());
    ASSERT_EQ(got.read(prot, false, 1000), 24);
    const std::string log = capture.stop();

    EXPECT_NE(log.find("Writing 52 bytes of message DTA_STD_DATA"), std::string::npos) << log;
    // DEV_TOP is 0x2000B, which is 131072 + 11 = 131083 in decimal.
    EXPECT_NE(log.find(" mEvent: DEV_TOP - 131083"), std::string::npos) << log;
    EXPECT_NE(log.find("52 bytes of message DTA_STD_DATA written."), std::string::npos) << log;
    EXPECT_NE(log.find("Reading 24 bytes ..."), std::string::npos) << log;
    EXPECT_NE(log.find("Message read, mType: DTA_STD_DATA"), std::string::npos) << log;
    EXPECT_NE(log.find("Message::write"), std::string::npos) << log;
}

}  // namespace
