// The legacy ASCII protocol against the simulated device: a device whose
// serial number is listed as special gets this protocol at 9600 baud; the
// lines it writes and the messages it makes of the device's lines.
#include "dev_sm_prot.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "device_test_support.h"
#include "log_capture.h"
#include "logging.h"
#include "wait.h"

namespace {

using devtest::DeviceFixture;

// The data character of a four-bit value, written from the line format:
// 0x40 added for an odd number of set bits, 0x30 otherwise.
char nib(int n) {
    n &= 0xF;
    int bits = 0;
    for (int b = 0; b < 4; ++b) {
        bits += (n >> b) & 1;
    }
    return static_cast<char>(n | ((bits % 2) != 0 ? 0x40 : 0x30));
}

std::string lineOf(const zvsim::ReceivedFrame &f) {
    return std::string(f.bytes.begin(), f.bytes.end());
}

std::vector<uint8_t> bytesOf(const std::string &s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A 'd' line's four characters of one motion value.
std::string motionChars(int value) {
    const unsigned u = static_cast<unsigned>(value + 0x8000) & 0xFFFF;
    std::string s;
    for (int shift = 12; shift >= 0; shift -= 4) {
        s += nib(static_cast<int>(u >> shift));
    }
    return s;
}

class DevSmProtTest : public DeviceFixture {
protected:
    static constexpr const char *SER_NO = "GSM0001";  // a 'G' would choose the byte protocol

    void SetUp() override {
        DeviceFixture::SetUp();
        mSettings->mThinnerPlateSerNos = {SER_NO};
    }

    Device &makeSmDevice() {
        mSim = &plugSim(SER_NO, zvsim::Protocol::Ascii);
        // Built here rather than by the fixture, which forgets what the
        // initialisation sent.
        mDaemon->publishSettings();
        mDevices.push_back(devsupport::makeStartedDevice(mDaemon.get(), 3, nodeFor(SER_NO)));
        return *mDevices.back();
    }

    // The device's own reading thread stopped: the test reads and writes
    // through the protocol itself, with a short read time-out.
    DevSmProt &quietProt(Device &dev) {
        // The device answers the initialisation lines; let the reading
        // thread take those answers before it stops. (A write waits while
        // the reading thread holds the transport for its read of up to
        // 1.5 s, and may miss several of its releases: the lines may take
        // seconds.)
        EXPECT_TRUE(mSim->waitForFrames(6, 30000));
        Util::sleepMs(300);
        dev.stopReadingThread();
        static_cast<DevFtdiUsbCom *>(dev.mDevComP.get())->setTimeouts(200, 1500);
        DevSmProt &prot = *dynamic_cast<DevSmProt *>(dev.mDevProtP.get());
        for (int i = 0; i < 20; ++i) {
            bool ok = true;
            std::unique_ptr<Message> left(prot.readMsg(ok));
            if (!left) {
                break;
            }
        }
        mSim->clearReceived();
        return prot;
    }

    std::vector<std::string> receivedLines() {
        std::vector<std::string> lines;
        for (const auto &f : mSim->received()) {
            lines.push_back(lineOf(f));
        }
        return lines;
    }

    zvsim::DevSim *mSim = nullptr;
};

// A line that has delivered its bytes and then stays quiet: a read takes
// what is left of them, up to its count, and none when all are taken.
class QuietAfterCom : public DevCom {
public:
    QuietAfterCom() : DevCom(3, "line", 0) {}

    void send(const std::string &bytes) { mBytes.insert(mBytes.end(), bytes.begin(), bytes.end()); }
    bool isEmpty() const { return mBytes.empty(); }

    int readByte(bool &) override {
        if (mBytes.empty())
            return -1;
        const uint8_t b = mBytes.front();
        mBytes.pop_front();
        return b;
    }
    int read(uint8_t *buf, bool &isRxQueueOk, int len, LogType) override {
        int n = 0;
        while (n < len && !mBytes.empty())
            buf[n++] = static_cast<uint8_t>(readByte(isRxQueueOk));
        return n;
    }
    int write(const std::string &bytes) override { return static_cast<int>(bytes.size()); }

private:
    std::deque<uint8_t> mBytes;
};

// What a message read from the device says, for comparing with a table.
std::string describe(const Message &msg) {
    std::string s = msgTypeToStr(msg.mType);
    if (const auto *d = dynamic_cast<const MsgDtaStdData *>(&msg)) {
        for (int v : {d->mX, d->mY, d->mZ, d->mA, d->mB, d->mC})
            s += " " + std::to_string(v);
    } else if (const auto *r = dynamic_cast<const MsgDtaRawData *>(&msg)) {
        s += " " + std::string(reinterpret_cast<const char *>(r->mBuf), MsgDtaRawData::BUF_LEN);
    } else if (const auto *b = dynamic_cast<const MsgBitmask *>(&msg)) {
        s += " " + std::to_string(b->mBitmask);
    } else if (const auto *i = dynamic_cast<const MsgInt *>(&msg)) {
        s += " " + std::to_string(i->mVal);
    } else if (const auto *t = dynamic_cast<const MsgTwoInts *>(&msg)) {
        s += " " + std::to_string(t->mVal1) + " " + std::to_string(t->mVal2);
    }
    return s;
}

// Everything the protocol reads from what the line holds.
std::vector<std::string> readAllOf(DevSmProt &prot, QuietAfterCom &com) {
    std::vector<std::string> got;
    for (int reads = 0; reads < 400 && (!com.isEmpty() || prot.hasHeldBytes()); ++reads) {
        bool isRxQueueOk = true;
        std::unique_ptr<Message> msg(prot.readMsg(isRxQueueOk));
        if (msg)
            got.push_back(describe(*msg));
    }
    EXPECT_TRUE(com.isEmpty() && !prot.hasHeldBytes()) << "the line was not read to its end";
    return got;
}

TEST(DevSmProtNibbles, SixteenCharactersAllOfEvenParity) {
    const std::string expected = "0AB3D56GH9:K<MN?";
    for (int n = 0; n < 16; ++n) {
        const char c = DevSmProt::toNibbleChar(n);
        EXPECT_EQ(c, expected[static_cast<size_t>(n)]) << n;
        EXPECT_EQ(__builtin_popcount(static_cast<unsigned char>(c)) % 2, 0) << n;
        EXPECT_EQ(c & 0xF, n);
    }
    // Only the low four bits count.
    EXPECT_EQ(DevSmProt::toNibbleChar(0x13), '3');
    EXPECT_EQ(DevSmProt::toNibbleChar(-1), '?');
}

TEST(DevSmProtNibbles, MotionValuesFromFourCharactersEach) {
    struct Case {
        std::string chars;
        int16_t value;
    };
    const Case cases[] = {
        {"H000", 0},
        {"0000", -32768},
        {"????", 32767},
        {"G???", -1},
        {"H00A", 1},
        {motionChars(1234), 1234},
        {motionChars(-20000), -20000},
        {"xpp`", 0},  // any character: only its low four bits are taken
    };
    for (const Case &c : cases) {
        std::string line;
        for (int k = 0; k < 6; ++k) {
            line += c.chars;
        }
        int16_t values[6] = {7, 7, 7, 7, 7, 7};
        DevSmProt::decodeStdData(reinterpret_cast<const uint8_t *>(line.data()), values);
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(values[k], c.value) << c.chars << " value " << k;
        }
    }
    // Each value from its own four characters, in the order X Y Z A B C.
    const std::string line = motionChars(1) + motionChars(-2) + motionChars(300) +
                             motionChars(-4000) + motionChars(32767) + motionChars(-32768);
    int16_t values[6] = {};
    DevSmProt::decodeStdData(reinterpret_cast<const uint8_t *>(line.data()), values);
    const int16_t want[6] = {1, -2, 300, -4000, 32767, -32768};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(values[k], want[k]) << k;
    }
}

TEST_F(DevSmProtTest, SpecialDeviceGetsAsciiProtocolAndInitialisationLines) {
    Device &dev = makeSmDevice();
    ASSERT_NE(dynamic_cast<DevSmProt *>(dev.mDevProtP.get()), nullptr);
    EXPECT_FALSE(dev.mIsGen);

    // The line settings reach the device in order but without waiting for
    // it: wait until it has taken the last of them.
    EXPECT_TRUE(zvtest::waitFor([&] { return mSim->hostLine().readTimeout == 1500u; }));
    const zvsim::HostLine line = mSim->hostLine();
    EXPECT_EQ(line.baudRate, 9600u);
    EXPECT_EQ(line.readTimeout, 1500u);
    EXPECT_EQ(line.writeTimeout, 1500u);

    ASSERT_TRUE(mSim->waitForFrames(6, 30000));
    const std::string nullRad = std::string("n") + nib(dev.mDevPars.mBs.mNullRadius & 0xFF) + "\r";
    const std::vector<std::string> expected = {"c30\r", "m3\r", "q00\r", "pAA\r", nullRad, "z\r"};
    EXPECT_EQ(receivedLines(), expected);
    // The device took the values the lines carry.
    const zvsim::DevState st = mSim->state();
    EXPECT_EQ(st.cmprMode, 0x30);
    EXPECT_EQ(st.stdMode, 3);
    EXPECT_EQ(st.asciiSens[0], 0);
    EXPECT_EQ(st.asciiDelayCodes[0], 1);
    EXPECT_EQ(st.asciiDelayCodes[1], 1);
}

TEST_F(DevSmProtTest, ValueLinesBecomeTheirMessages) {
    Device &dev = makeSmDevice();
    DevSmProt &prot = quietProt(dev);

    struct Case {
        std::string line;
        int type;
        int val1, val2;
    };
    const Case cases[] = {
        {std::string("c") + nib(3) + nib(0) + "\r", DTA_CMPR_MODE, 0x30, 0},
        {std::string("c") + nib(0xA) + nib(0x5) + "\r", DTA_CMPR_MODE, 0xA5, 0},
        {std::string("e") + nib(1) + nib(6) + nib(0xD) + "\r", DTA_ERROR, 1, 0x6D},
        {std::string("m") + nib(5) + "\r", DTA_STD_MODE, 5, 0},
        {std::string("n") + nib(12) + "\r", DTA_NULL_RAD, 12, 0},
        {std::string("p") + nib(4) + nib(15) + "\r", DTA_SEND_DELAY, 100, 320},
        {std::string("p") + nib(0) + nib(1) + "\r", DTA_SEND_DELAY, 20, 40},
        {std::string("q") + nib(9) + nib(2) + "\r", DTA_SENS, 9, 2},
        {"z\r", DTA_STD_ZERO, 0, 0},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(mSim->sendRaw(bytesOf(c.line)));
        std::unique_ptr<Message> msg = readOne(dev);
        ASSERT_NE(msg, nullptr) << c.line;
        EXPECT_EQ(msg->mType, c.type) << c.line;
        EXPECT_EQ(msg->mDevIdx, 3) << c.line;
        EXPECT_EQ(msg->mTrnIdx, -1) << c.line;
        EXPECT_EQ(msg->mErrCode, 0) << c.line;
        if (auto *b = dynamic_cast<MsgBitmask *>(msg.get())) {
            EXPECT_EQ(b->mBitmask, c.val1) << c.line;
        } else if (auto *i = dynamic_cast<MsgInt *>(msg.get())) {
            EXPECT_EQ(i->mVal, c.val1) << c.line;
        } else if (auto *t = dynamic_cast<MsgTwoInts *>(msg.get())) {
            EXPECT_EQ(t->mVal1, c.val1) << c.line;
            EXPECT_EQ(t->mVal2, c.val2) << c.line;
        } else {
            EXPECT_EQ(c.type, DTA_STD_ZERO) << c.line;
            EXPECT_EQ(msg->mBodyLen, 0);
        }
    }
    // The mode line also replaces the protocol's mode bits.
    EXPECT_EQ(prot.mStdMode, 5);

    // A motion line: six values, four characters each.
    const std::string motion = "d" + motionChars(0) + motionChars(-32768) + motionChars(32767) +
                               motionChars(100) + motionChars(-100) + motionChars(12345) + "\r";
    ASSERT_TRUE(mSim->sendRaw(bytesOf(motion)));
    std::unique_ptr<Message> msg = readOne(dev);
    auto *std = dynamic_cast<MsgDtaStdData *>(msg.get());
    ASSERT_NE(std, nullptr);
    EXPECT_EQ(std->mType, DTA_STD_DATA);
    EXPECT_EQ(std->mTrnIdx, -1);
    const int16_t want[6] = {0, -32768, 32767, 100, -100, 12345};
    const int16_t got[6] = {std->mX, std->mY, std->mZ, std->mA, std->mB, std->mC};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(got[k], want[k]) << k;
    }
    EXPECT_EQ(std->mTraLmh, 0);
    EXPECT_EQ(std->mRotLmh, 0);
    EXPECT_EQ(std->mEvent, -1);

    // Raw data: the 28 characters unchanged.
    std::string raw;
    for (int i = 0; i < 28; ++i) {
        raw += nib(i);
    }
    ASSERT_TRUE(mSim->sendRaw(bytesOf("u" + raw + "\r")));
    msg = readOne(dev);
    auto *rawMsg = dynamic_cast<MsgDtaRawData *>(msg.get());
    ASSERT_NE(rawMsg, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(rawMsg->mBuf), 28), raw);
}

TEST_F(DevSmProtTest, UnknownLettersAndBrokenLinesGiveNoMessage) {
    Device &dev = makeSmDevice();
    DevSmProt &prot = quietProt(dev);

    zvtest::LogCapture capture("zv_sm_log", "sm_log.txt", {WRN});

    // 'k' is no letter of the protocol: it and the rest of its line are each
    // taken as a letter and refused, and the next line is read again.
    ASSERT_TRUE(mSim->sendRaw(bytesOf("k1\rz\r")));
    Util::sleepMs(50);
    std::vector<int> results;
    std::unique_ptr<Message> found;
    for (int i = 0; i < 8 && !found; ++i) {
        bool ok = true;
        Message *m = prot.readMsg(ok);
        if (m != nullptr) {
            found.reset(m);
        } else {
            results.push_back(0);
        }
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mType, DTA_STD_ZERO);
    EXPECT_EQ(results.size(), 3u);  // 'k', '1', CR

    // A line with a wrong last character, then one cut short by silence.
    ASSERT_TRUE(mSim->sendRaw(bytesOf(std::string("q") + nib(1) + nib(2) + "X")));
    bool ok = true;
    EXPECT_EQ(prot.readMsg(ok), nullptr);
    ASSERT_TRUE(mSim->sendRaw(bytesOf(std::string("m"))));
    EXPECT_EQ(prot.readMsg(ok), nullptr);
    // Afterwards a complete line is read as usual.
    ASSERT_TRUE(mSim->sendRaw(bytesOf(std::string("n") + nib(4) + "\r")));
    found = readOne(dev);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mType, DTA_NULL_RAD);

    const std::string log = capture.stop();
    for (const char *line :
         {"Unknown identifying character 'k' (107)!", "Unknown identifying character '1' (49)!",
          "Unknown identifying character '?' (13)!", "Parse error reading cr byte!",
          "Parse error: 0 of 2 Bytes read!", "ParseError occured!"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

TEST_F(DevSmProtTest, ModeBitsAndQueryLines) {
    Device &dev = makeSmDevice();
    DevSmProt &prot = quietProt(dev);

    // The device reports modes 5 (rotation and dominant axis).
    ASSERT_TRUE(mSim->sendRaw(bytesOf(std::string("m") + nib(5) + "\r")));
    ASSERT_NE(readOne(dev), nullptr);
    ASSERT_EQ(prot.mStdMode, 5);

    struct Step {
        std::unique_ptr<Message> msg;
        std::string line;
        int modeAfter;
    };
    std::vector<Step> steps;
    steps.push_back({std::make_unique<MsgSetTra>(-1, NO_TRN_IDX, 0, true),
                     std::string("m") + nib(7) + "\r", 7});
    steps.push_back({std::make_unique<MsgSetRot>(-1, NO_TRN_IDX, 0, false),
                     std::string("m") + nib(6) + "\r", 6});
    // Set although already set: the line goes out all the same.
    steps.push_back({std::make_unique<MsgSetDom>(-1, NO_TRN_IDX, 0, true),
                     std::string("m") + nib(6) + "\r", 6});
    steps.push_back({std::make_unique<MsgSetDom>(-1, NO_TRN_IDX, 0, false),
                     std::string("m") + nib(2) + "\r", 2});
    steps.push_back({std::make_unique<MsgSetTra>(-1, NO_TRN_IDX, 0, false),
                     std::string("m") + nib(0) + "\r", 0});
    // A plain mode request leaves the bits to the device's answer.
    steps.push_back({std::make_unique<MsgSetStdMode>(-1, NO_TRN_IDX, 0, static_cast<uint8_t>(0x1B)),
                     std::string("m") + nib(0xB) + "\r", 0});
    steps.push_back({std::make_unique<MsgGetStdMode>(-1), "mQ\r", 0});
    steps.push_back({std::make_unique<MsgGetTra>(-1), "mQ\r", 0});
    steps.push_back({std::make_unique<MsgGetRot>(-1), "mQ\r", 0});
    steps.push_back({std::make_unique<MsgGetDom>(-1), "mQ\r", 0});
    steps.push_back(
        {std::make_unique<MsgSetCmprMode>(-1, NO_TRN_IDX, 0, static_cast<uint8_t>(0x12)),
         std::string("c") + nib(1) + nib(2) + "\r", 0});
    steps.push_back({std::make_unique<MsgGetCmprMode>(-1), "cQ\r", 0});
    steps.push_back({std::make_unique<MsgSetNullRad>(-1, NO_TRN_IDX, 0, 0x13),
                     std::string("n") + nib(3) + "\r", 0});
    steps.push_back({std::make_unique<MsgGetNullRad>(-1), "nQ\r", 0});
    steps.push_back({std::make_unique<MsgGetSens>(-1), "qQ\r", 0});
    steps.push_back({std::make_unique<MsgGetSendDelay>(-1), "pQ\r", 0});
    steps.push_back({std::make_unique<MsgSetStdZero>(-1), "z\r", 0});
    steps.push_back({std::make_unique<MsgGetStdData>(-1), "dQ\r", 0});
    steps.push_back({std::make_unique<MsgGetRawData>(-1), "uQ\r", 0});

    std::vector<std::string> expected;
    for (const Step &s : steps) {
        EXPECT_EQ(prot.writeMsg(*s.msg), static_cast<int>(s.line.size())) << s.line;
        EXPECT_EQ(prot.mStdMode, s.modeAfter) << s.line;
        expected.push_back(s.line);
    }
    ASSERT_TRUE(mSim->waitForFrames(expected.size(), 10000));
    EXPECT_EQ(receivedLines(), expected);
}

TEST_F(DevSmProtTest, ClientSensitivityAndDelayStayInTheDaemon) {
    Device &dev = makeSmDevice();
    DevSmProt &prot = quietProt(dev);
    mDaemon->mSeen.clear();

    // A request's error code is no order to send: 10 from a client is
    // treated as any other request.
    for (int errCode : {0, 10}) {
        MsgSetSens sens(3, 5, errCode, 7 + errCode, 9);
        EXPECT_EQ(prot.writeMsg(sens), 0);
        EXPECT_EQ(dev.mDevPars.mBs.mTraSens, 7 + errCode);
        EXPECT_EQ(dev.mDevPars.mBs.mRotSens, 9);

        MsgSetSendDelay delay(3, 5, errCode, 100 + errCode, 60);
        EXPECT_EQ(prot.writeMsg(delay), 0);
        EXPECT_EQ(dev.mDevPars.mAs.mSendDelay, 100 + errCode);
    }
    const std::vector<zvtest::SeenMsg> sens = mDaemon->mSeen.ofType(DTA_SENS);
    ASSERT_EQ(sens.size(), 2u);
    EXPECT_EQ(sens[1].mDevIdx, 3);
    EXPECT_EQ(sens[1].mTrnIdx, NO_TRN_IDX);
    const auto sensVals = sens[1].as<MsgTwoInts>();
    ASSERT_NE(sensVals, nullptr);
    EXPECT_EQ(sensVals->mVal1, 17);
    EXPECT_EQ(sensVals->mVal2, 9);
    const std::vector<zvtest::SeenMsg> delays = mDaemon->mSeen.ofType(DTA_SEND_DELAY);
    ASSERT_EQ(delays.size(), 2u);
    const auto delayVals = delays[0].as<MsgTwoInts>();
    ASSERT_NE(delayVals, nullptr);
    EXPECT_EQ(delayVals->mVal1, 100);
    EXPECT_EQ(delayVals->mVal2, 60);

    // Nothing went to the device.
    Util::sleepMs(100);
    EXPECT_EQ(mSim->receivedCount(), 0u);
}

TEST_F(DevSmProtTest, TypesWithoutLineAreRefused) {
    Device &dev = makeSmDevice();
    DevSmProt &prot = quietProt(dev);
    MsgSetLeds leds(-1, NO_TRN_IDX, 0, 1, 2, 3);
    EXPECT_EQ(prot.writeMsg(leds), -1);
    MsgGetVersions versions(-1);
    EXPECT_EQ(prot.writeMsg(versions), -1);
    // A wait for an answer the device can never give fails at once.
    EXPECT_FALSE(prot.writeMsgWaitForResponse(leds, DTA_LEDS, false, 5000));
    Util::sleepMs(100);
    EXPECT_EQ(mSim->receivedCount(), 0u);
}

TEST_F(DevSmProtTest, RequestAnsweredThroughTheReadingThread) {
    Device &dev = makeSmDevice();
    ASSERT_TRUE(mSim->waitForFrames(6, 30000));
    mSim->clearReceived();
    mDaemon->mSeen.clear();

    // The answer is a line of the device, read by the device's own thread;
    // the wait matches it by its type alone.
    MsgGetSens get(3);
    EXPECT_TRUE(dev.writeMsgWaitForResponse(get, DTA_SENS, false));
    ASSERT_TRUE(mDaemon->mSeen.waitForType(DTA_SENS));
    EXPECT_EQ(mDaemon->mSeen.ofType(DTA_SENS)[0].mTrnIdx, -1);

    // Motion from the device reaches the daemon.
    // The motion of these devices is paced by their send delay, so a frame
    // right after another message may be held back: the device repeats it.
    bool isSeen = false;
    for (int i = 0; i < 300 && !isSeen; ++i) {
        ASSERT_TRUE(mSim->sendMotion({1000, 0, 0, 0, 0, 0}));
        isSeen = mDaemon->mSeen.waitForType(DTA_STD_DATA, 1, std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(isSeen);
}

// Only the sixteen data characters make a line: anything else on the line
// is noise, whatever its letter and its length, and forms no message; a good
// line after it is read.
TEST_F(DevSmProtTest, LinesWithOtherThanDataCharactersAreNoise) {
    Device &dev = makeSmDevice();
    dev.stopReadingThread();
    const std::string zeros = motionChars(0) + motionChars(0) + motionChars(0) + motionChars(0) +
                              motionChars(0) + motionChars(0);
    const std::string motion = "d" + motionChars(1) + motionChars(-2) + motionChars(300) +
                               motionChars(-4000) + motionChars(32767) + motionChars(-32768) + "\r";
    const std::string motionSeen = "DTA_STD_DATA 1 -2 300 -4000 32767 -32768";
    const std::string z = "z\r";
    struct Case {
        const char *name;
        std::string bytes;
        std::vector<std::string> want;
        bool isNoise;
    };
    const Case cases[] = {
        {"motion of 24 'd' characters",
         "d" + std::string(24, 'd') + "\r" + z,
         {"DTA_STD_ZERO"},
         true},
        {"motion of characters of no parity",
         "d" + std::string(24, 'x') + "\r" + motion,
         {motionSeen},
         true},
        // '9' is 0x39, 'I' 0x49: the same low bits, odd parity.
        {"one character with the right low bits",
         "d" + zeros.substr(0, 23) + "I\r" + z,
         {"DTA_STD_ZERO"},
         true},
        {"digits where letters belong",
         std::string("q12\r") + "q" + nib(1) + nib(2) + "\r",
         {"DTA_SENS 1 2"},
         true},
        {"a space", std::string("m \r") + "m" + nib(5) + "\r", {"DTA_STD_MODE 5"}, true},
        {"0x40", std::string("c@") + nib(3) + "\r", {}, true},
        {"a byte with bit 7", std::string("n") + static_cast<char>(0xB0) + "\r", {}, true},
        {"error line", std::string("e") + nib(1) + "Z" + nib(2) + "\r" + z, {"DTA_STD_ZERO"}, true},
        {"send delay", std::string("p") + "\x7f" + nib(2) + "\r", {}, true},
        // Short lines: the next line is read whole after them.
        {"a short motion line, then motion",
         "d" + zeros.substr(0, 23) + "\r" + motion,
         {motionSeen},
         true},
        {"a short motion line, then a zero line",
         "d" + zeros.substr(0, 8) + "\r" + z,
         {"DTA_STD_ZERO"},
         true},
        {"a short sensitivity line", std::string("q") + nib(1) + "\r" + z, {"DTA_STD_ZERO"}, true},
        {"a line cut off by the next letter",
         "d" + zeros.substr(0, 5) + motion,
         {motionSeen},
         true},
        // Lines one character long: their carriage return comes as a letter.
        {"a long zero line", std::string("z") + nib(1) + "\r" + z, {"DTA_STD_ZERO"}, true},
        {"a long motion line", "d" + zeros + nib(0) + "\r" + motion, {motionSeen}, true},
        {"a long null radius line",
         std::string("n") + nib(4) + nib(4) + "\r" + z,
         {"DTA_STD_ZERO"},
         true},
        // Raw data passes on as it came: only its carriage return counts.
        {"raw data of any characters",
         "u" + std::string(28, 'x') + "\r",
         {"DTA_RAW_DATA " + std::string(28, 'x')},
         false},
        {"raw data one short", "u" + std::string(27, 'x') + "\r" + z, {"DTA_STD_ZERO"}, true},
        // Good lines around the noise are all read.
        {"good, noise, good",
         std::string("m") + nib(3) + "\r" + "d" + std::string(24, '~') + "\r" + motion,
         {"DTA_STD_MODE 3", motionSeen},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuietAfterCom com;
        DevSmProt prot(&dev, &com);
        com.send(c.bytes);
        EXPECT_EQ(readAllOf(prot, com), c.want);
        EXPECT_EQ(prot.mBrokenLineCnt.load() > 0, c.isNoise) << prot.mBrokenLineCnt.load();
    }
}

// A line of nothing but noise lines marks the device for removal after a
// spell of noise, as a byte-protocol line does; good lines between the noise
// keep it.
TEST_F(DevSmProtTest, NoiseLinesCountTowardRemovalGoodLinesEndTheSpell) {
    Device &dev = makeSmDevice();
    dev.stopReadingThread();
    const std::string noise = "d" + std::string(24, 'd') + "\r";
    const std::string good = std::string("m") + nib(3) + "\r";
    struct Case {
        const char *name;
        int goodEvery;  // a good line after every n-th noise line; 0 none
        bool isRemoved;
    };
    const Case cases[] = {{"noise alone", 0, true}, {"noise between good lines", 3, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        devsupport::SteppedDeviceClock clock;
        mDaemon->mPendingRemoval = -1;
        QuietAfterCom com;
        DevSmProt prot(&dev, &com);
        // The noise line (1..60) at which the removal was asked for. Lines
        // come every LINE_STEP_MS of the stepped clock, so the spell is
        // counted in lines: the first line at which the spell's first line is
        // NOISE_SPELL_MS of that clock back.
        constexpr int LINE_STEP_MS = 500;
        int removedAtLine = -1;
        for (int i = 1; i <= 60; ++i) {
            clock.advance(LINE_STEP_MS);
            com.send(noise);
            if (c.goodEvery > 0 && i % c.goodEvery == 0)
                com.send(good);
            readAllOf(prot, com);
            if (removedAtLine < 0 && mDaemon->mPendingRemoval.load() == dev.mIdx)
                removedAtLine = i;
        }
        EXPECT_EQ(removedAtLine >= 0, c.isRemoved) << "removed at noise line " << removedAtLine;
        if (c.isRemoved) {
            EXPECT_EQ(removedAtLine, 1 + static_cast<int>(NOISE_SPELL_MS / LINE_STEP_MS));
        }
    }
}

}  // namespace
