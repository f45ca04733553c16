// The byte protocol against the simulated device: the frames from the device
// become messages (motion with zero offsets, averaging and mixing; keys,
// wheel, buttons, versions, errors), unknown bytes are counted toward the
// removal of the device, broken frames are dropped, and the two writers of
// the framing (send delay, zero point) and the gates of writeMsg.
#include <algorithm>
#include <array>
#include <thread>

#include "device_test_support.h"
#include "exceptions.h"

using namespace devtest;

namespace {

constexpr int ZERO = 8192;

std::array<int, 6> words(const std::array<int, 6> &s) {
    std::array<int, 6> w{};
    for (int i = 0; i < 6; ++i)
        w[i] = ZERO + s[i];
    return w;
}

std::array<int, 6> axesOf(const Message &msg) {
    const auto &std = dynamic_cast<const MsgDtaStdData &>(msg);
    return {std.mX, std.mY, std.mZ, std.mA, std.mB, std.mC};
}

class ByteProtocol : public DeviceFixture {};

struct MotionCase {
    const char *name;
    std::array<int, 6> sensors;  // offset-corrected sensor values s1 .. s6
    std::array<int, 6> axes;     // x, y, z, a, b, c
};

TEST_F(ByteProtocol, MotionFramesMixTheSensorsAgainstTheFirstFrame) {
    Device &dev = quietDevice("ZV100001");
    dev.mDevPars.mAs.mAverageNum = 1;

    // The first frame after construction becomes the zero and reads as rest.
    ASSERT_TRUE(sim().sendMotion(words({0, 0, 0, 0, 0, 0})));
    auto first = readOne(dev);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mType, DTA_STD_DATA);
    EXPECT_EQ(first->mTrnIdx, 127);
    EXPECT_EQ(first->mDevIdx, 0);
    EXPECT_EQ(axesOf(*first), (std::array<int, 6>{0, 0, 0, 0, 0, 0}));

    const MotionCase cases[] = {
        {"s1 alone", {400, 0, 0, 0, 0, 0}, {0, -100, 0, 0, 0, -200}},
        {"s2 alone", {0, 100, 0, 0, 0, 0}, {-50, 0, -25, 0, 25, 0}},
        {"divisions round toward zero", {1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {"s3 against s5", {0, 0, 40, 0, -40, 0}, {0, 0, 0, -40, 0, 0}},
        {"s4 and s6", {0, 0, 0, -200, 0, 100}, {50, 0, -125, 0, -25, 0}},
        {"all sensors", {10, 20, 30, 40, 50, 60}, {20, -22, 0, 10, 30, 15}},
        {"at their offsets", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
    };
    for (const MotionCase &c : cases) {
        ASSERT_TRUE(sim().sendMotion(words(c.sensors)));
        auto msg = readOne(dev);
        ASSERT_NE(msg, nullptr) << c.name;
        EXPECT_EQ(axesOf(*msg), c.axes) << c.name;
    }
}

TEST_F(ByteProtocol, ZeroPointIsTakenFromTheNextFrameAfterSetStdZero) {
    Device &dev = quietDevice("ZV100002");
    dev.mDevPars.mAs.mAverageNum = 0;  // behaves as 1
    ASSERT_TRUE(sim().sendMotion({1000, 2000, 3000, 4000, 5000, 6000}));
    ASSERT_NE(readOne(dev), nullptr);
    ASSERT_TRUE(sim().sendMotion({1000, 2000, 3000, 4000, 5000, 6400}));
    auto moved = readOne(dev);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(axesOf(*moved), (std::array<int, 6>{200, 0, -100, 0, 100, 0}));

    dev.setStdZero();
    ASSERT_TRUE(sim().sendMotion({1000, 2000, 3000, 4000, 5000, 6400}));
    auto zero = readOne(dev);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(axesOf(*zero), (std::array<int, 6>{0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(sim().sendMotion({1000, 2000, 3000, 4000, 5000, 6000}));
    auto back = readOne(dev);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(axesOf(*back), (std::array<int, 6>{-200, 0, 100, 0, -100, 0}));
}

TEST_F(ByteProtocol, MovingAverageOverTheConfiguredCount) {
    Device &dev = quietDevice("ZV100003");
    dev.mDevPars.mAs.mAverageNum = 4;
    ASSERT_TRUE(sim().sendMotion(words({0, 0, 0, 0, 0, 0})));
    ASSERT_NE(readOne(dev), nullptr);
    // A step of sensor 1 from 0 to 400 ramps up over four frames: s1 = 100 .. 400.
    for (int expectedS1 : {100, 200, 300, 400, 400}) {
        ASSERT_TRUE(sim().sendMotion(words({400, 0, 0, 0, 0, 0})));
        auto msg = readOne(dev);
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(axesOf(*msg)[1], -expectedS1 / 4) << expectedS1;
        EXPECT_EQ(axesOf(*msg)[5], -2 * expectedS1 / 4) << expectedS1;
    }
    // With a count of 2 only the last two samples count.
    dev.mDevPars.mAs.mAverageNum = 2;
    ASSERT_TRUE(sim().sendMotion(words({0, 0, 0, 0, 0, 0})));
    auto half = readOne(dev);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(axesOf(*half)[1], -200 / 4);
}

struct KeyFrameCase {
    std::vector<uint8_t> data;  // d1 .. d4
    int32_t mask;
};

TEST_F(ByteProtocol, KeyFramesBecomeKeyMasks) {
    Device &dev = quietDevice("ZV100004");
    const KeyFrameCase cases[] = {
        {{0, 0x7F, 0x7F, 0x7F}, 0},
        {{0, 0, 0, 0}, 0x1FFFF},
        {{0x55, 0x7F, 0x7F & ~0x10, 0x7F}, 0x400},        // ZV_KEY_FRONT
        {{0, 0x7F, 0x7F & ~0x08, 0x7F}, 0x800},           // ZV_KEY_RIGHT
        {{0, 0x7F, 0x7F, 0x7F & ~0x20}, 0x1},             // ZV_KEY_1
        {{0, 0x7F, 0x7F, 0x7F & ~0x40}, 0x40},            // ZV_KEY_CTRL
        {{0, 0x7F & ~0x01, 0x7F, 0x7F}, 0x2000},          // ZV_KEY_FIT
        {{0, 0x7F & ~0x06, 0x7F, 0x7F}, 0x18000},         // ZV_KEY_PANEL and ZV_KEY_MENU
        {{0, 0x7F, 0x7F & ~0x40, 0x7F & ~0x01}, 0x4020},  // ZV_KEY_2D3D and ZV_KEY_6
    };
    for (const KeyFrameCase &c : cases) {
        ASSERT_TRUE(sim().sendFrame(139, c.data, 5));
        auto msg = readOne(dev);
        ASSERT_NE(msg, nullptr);
        ASSERT_EQ(msg->mType, DTA_KEY_DATA);
        EXPECT_EQ(static_cast<MsgDtaKeyData &>(*msg).mVal, c.mask) << std::hex << c.mask;
        EXPECT_EQ(msg->mTrnIdx, 5);
    }
    ASSERT_TRUE(sim().sendKeys(1u << 8 | 1u << 16));
    auto keys = readOne(dev);
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(static_cast<MsgDtaKeyData &>(*keys).mVal, 0x10100);
    EXPECT_EQ(genProt(dev).mUnknwMsgIdCnt, 0);
}

TEST_F(ByteProtocol, WheelAndButtonFramesBecomeTheirMessages) {
    Device &dev = quietDevice("ZV100005");
    ASSERT_TRUE(sim().sendWheel(+1));
    ASSERT_TRUE(sim().sendWheel(-1));
    const std::pair<int, int> buttons[] = {
        {145, 12},       {146, INC_SENS}, {152, DEC_NULL_RAD}, {153, INC_NULL_RAD},
        {159, DEC_LEDS}, {160, INC_LEDS}, {179, DEC_LCD},      {180, INC_LCD}};
    for (const auto &b : buttons)
        ASSERT_TRUE(sim().sendButton(static_cast<uint8_t>(b.first)));

    auto right = readOne(dev);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->mType, WHEEL_RIGHT);
    auto left = readOne(dev);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->mType, WHEEL_LEFT);
    for (const auto &b : buttons) {
        auto msg = readOne(dev);
        ASSERT_NE(msg, nullptr) << b.first;
        EXPECT_EQ(msg->mType, b.second) << b.first;
        EXPECT_EQ(msg->mBodyLen, 0);
    }
}

TEST_F(ByteProtocol, ValueFramesCarryTheirData) {
    Device &dev = quietDevice("ZV100006");
    struct ValueCase {
        uint8_t id;
        std::vector<uint8_t> data;
        int type;
        int32_t v1, v2, v3;
    };
    const ValueCase cases[] = {
        {130, {3, 16}, DTA_SEND_DELAY, 400, 400, 0},
        {144, {7}, DTA_SENS, 7, 7, 0},
        {151, {9}, DTA_NULL_RAD, 9, 0, 0},
        {158, {1, 2, 3}, DTA_LEDS, 1, 2, 3},
        {165, {32, 100}, DTA_LED, 32, 100, 0},
        {169, {2, 5}, DTA_DSPL_STRING, 2, 5, 0},
        {171, {12, 64, 7}, DTA_RAM_PAGE, 1600, 7, 0},
        {173, {31, 63, 31}, DTA_LCD_COLOR, 255, 255, 255},
        {173, {16, 0, 1}, DTA_LCD_COLOR, 131, 0, 8},
        {178, {42}, DTA_LCD, 42, 0, 0},
        {201, {1}, DTA_LANG, 1, 0, 0},
        {203, {1}, DTA_STATUS_FIELDS, 1, 0, 0},
        {203, {5}, DTA_STATUS_FIELDS, 0, 0, 0},
        {209, {6}, DTA_WHEEL_MODE, 6, 0, 0},
        {211, {1}, DTA_TIME_MODE, 1, 0, 0},
    };
    for (const ValueCase &c : cases) {
        ASSERT_TRUE(sim().sendFrame(c.id, c.data, 3));
        auto msg = readOne(dev);
        ASSERT_NE(msg, nullptr) << int(c.id);
        ASSERT_EQ(msg->mType, c.type) << int(c.id);
        EXPECT_EQ(msg->mTrnIdx, 3);
        if (auto *i = dynamic_cast<MsgInt *>(msg.get())) {
            EXPECT_EQ(i->mVal, c.v1) << int(c.id);
        } else if (auto *t = dynamic_cast<MsgTwoInts *>(msg.get())) {
            EXPECT_EQ(t->mVal1, c.v1) << int(c.id);
            EXPECT_EQ(t->mVal2, c.v2) << int(c.id);
        } else if (auto *th = dynamic_cast<MsgThreeInts *>(msg.get())) {
            EXPECT_EQ(th->mVal1, c.v1) << int(c.id);
            EXPECT_EQ(th->mVal2, c.v2) << int(c.id);
            EXPECT_EQ(th->mVal3, c.v3) << int(c.id);
        } else {
            ADD_FAILURE() << "unexpected class for id " << int(c.id);
        }
    }
    struct SwitchCase {
        uint8_t id;
        uint8_t d1;
        int type;
        bool isSet;
    };
    for (const SwitchCase &c :
         {SwitchCase{205, 1, DTA_DOM, true}, SwitchCase{205, 2, DTA_DOM, false},
          SwitchCase{207, 1, DTA_ROT, true}, SwitchCase{213, 0, DTA_RH_MODE, false},
          SwitchCase{229, 1, DTA_LCD_BLOCKED, true}}) {
        ASSERT_TRUE(sim().sendFrame(c.id, {c.d1}));
        auto msg = readOne(dev);
        ASSERT_NE(msg, nullptr);
        ASSERT_EQ(msg->mType, c.type);
        EXPECT_EQ(dynamic_cast<MsgBool &>(*msg).mIsSet, c.isSet) << int(c.id);
    }
    for (const auto &[id, type] : {std::pair<int, int>{186, DTA_RAB_BAUD_RATE},
                                   {188, DTA_LCD_BAUD_RATE},
                                   {235, DTA_BL_SYNCH},
                                   {237, DTA_BL_LINE}}) {
        ASSERT_TRUE(sim().sendFrame(static_cast<uint8_t>(id), {'1'}));
        auto msg = readOne(dev);
        ASSERT_NE(msg, nullptr);
        ASSERT_EQ(msg->mType, type);
        EXPECT_EQ(dynamic_cast<MsgBitmask &>(*msg).mBitmask, '1');
    }
    std::vector<uint8_t> leds(33);
    for (int i = 0; i < 33; ++i)
        leds[i] = static_cast<uint8_t>(i + 1);
    ASSERT_TRUE(sim().sendFrame(154, leds));
    auto ledsInit = readOne(dev);
    ASSERT_NE(ledsInit, nullptr);
    ASSERT_EQ(ledsInit->mType, DTA_LEDS_EX);
    EXPECT_EQ(dynamic_cast<MsgSetLedsEx &>(*ledsInit).mBuf[32], 33);

    std::vector<uint8_t> raw(28);
    for (int i = 0; i < 28; ++i)
        raw[i] = static_cast<uint8_t>(100 - i);
    ASSERT_TRUE(sim().sendFrame(135, raw));
    auto rawMsg = readOne(dev);
    ASSERT_NE(rawMsg, nullptr);
    ASSERT_EQ(rawMsg->mType, DTA_RAW_DATA);
    EXPECT_EQ(dynamic_cast<MsgDtaRawData &>(*rawMsg).mBuf[0], 100);
    EXPECT_EQ(dynamic_cast<MsgDtaRawData &>(*rawMsg).mBuf[27], 73);

    ASSERT_TRUE(sim().sendReset());
    auto reset = readOne(dev);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->mType, DTA_RESET_DEVICE);
    EXPECT_EQ(genProt(dev).mUnknwMsgIdCnt, 0);
}

// A controller's id puts the protocol in update mode; any other value (noise
// that looks like the frame) leaves it out of it, and writes keep going out.
TEST_F(ByteProtocol, BootLoaderModeFrameSetsTheUpdateModeForAControllerOnly) {
    Device &dev = quietDevice("ZV100007");
    for (const auto &[controller, mode] : {std::pair<int, int>{1, 1},
                                           {2, 2},
                                           {4, 4},
                                           {0, 0},
                                           {3, 0},
                                           {8, 0},
                                           {0x4E, 0},
                                           {0x7F, 0}}) {
        SCOPED_TRACE(controller);
        ASSERT_TRUE(sim().sendBootLoaderMode(controller));
        auto msg = readOne(dev);
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(msg->mType, DTA_BL_MODE);
        EXPECT_EQ(dynamic_cast<MsgBitmask &>(*msg).mBitmask, controller);
        EXPECT_EQ(dev.mDevProtP->mFmwMcuId, mode);
        EXPECT_EQ(dev.getFmwUpdtState(), mode);
        dev.mDevProtP->mFmwMcuId = 0;
    }
}

TEST_F(ByteProtocol, VersionFramesReachTheDevice) {
    Device &dev = quietDevice("ZV100008");
    // Main board 141, display board 141: a newer display board carries the RAM image.
    ASSERT_TRUE(sim().sendFrame(184, {3, 1, 13, 1, 13, 0, 120}, 9));
    auto msg = readOne(dev);
    ASSERT_NE(msg, nullptr);
    ASSERT_EQ(msg->mType, DTA_VERSIONS);
    const auto &v = dynamic_cast<MsgDtaVersions &>(*msg);
    EXPECT_EQ(v.mDevice, 3);
    EXPECT_EQ(v.mMainBoard, 141);
    EXPECT_EQ(v.mDsplBoard, 141);
    EXPECT_EQ(v.mBallBoard, 120);
    EXPECT_EQ(v.mRamImg, 1);
    EXPECT_EQ(v.mTrnIdx, 0);
    EXPECT_EQ(dev.mMainBoard, 141);
    EXPECT_EQ(dev.mDsplBoard, 141);
    EXPECT_EQ(dev.mInfoNode.mDescription, "3.141.141.120.1");

    ASSERT_TRUE(sim().sendFrame(184, {1, 1, 0, 1, 12, 0, 5}));
    auto old = readOne(dev);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(dynamic_cast<MsgDtaVersions &>(*old).mRamImg, 0);
    EXPECT_EQ(dev.mInfoNode.mDescription, "1.128.140.5.0");
}

TEST_F(ByteProtocol, ErrorFramesNameTheDeviceAndTheCode) {
    Device &dev = quietDevice("ZV100009");
    ASSERT_TRUE(sim().sendError(4, 9));
    auto msg = readOne(dev);
    ASSERT_NE(msg, nullptr);
    ASSERT_EQ(msg->mType, DTA_ERROR);
    const auto &err = dynamic_cast<MsgTwoInts &>(*msg);
    EXPECT_EQ(err.mDevIdx, 9);
    EXPECT_EQ(err.mTrnIdx, 127);
    EXPECT_EQ(err.mVal1, 4);
    EXPECT_EQ(err.mVal2, 0);
}

TEST_F(ByteProtocol, BrokenFramesAreDroppedWithoutCounting) {
    Device &dev = quietDevice("ZV100010");
    // A motion frame that ends after four bytes: short read.
    ASSERT_TRUE(sim().sendRaw({0x85, 0x7F, 0x40, 0x00}));
    EXPECT_EQ(readOne(dev, 300), nullptr);
    // A complete sensitivity frame whose last byte is not the end byte.
    ASSERT_TRUE(sim().sendRaw({0x90, 0x7F, 0x05, 0x00}));
    EXPECT_EQ(readOne(dev, 300), nullptr);
    EXPECT_EQ(genProt(dev).mUnknwMsgIdCnt, 0);
    // The next good frame is read as ever.
    ASSERT_TRUE(sim().sendFrame(144, {6}));
    auto msg = readOne(dev);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->mType, DTA_SENS);
}

// Only the id and the end byte of a frame have bit 7 set. A motion or key
// frame with such a byte anywhere between them is dropped whole and counted;
// no message is made of it and the next frame is read as ever.
TEST_F(ByteProtocol, AFrameWithABit7ByteBetweenIdAndEndByteIsDropped) {
    Device &dev = quietDevice("ZV100013");
    struct FrameKind {
        const char *name;
        uint8_t id;
        size_t dataBytes;
    };
    const FrameKind kinds[] = {{"motion", 0x85, 12}, {"keys", 0x8B, 4}};
    const uint8_t highBytes[] = {0x80, 0x8D, 0xFF};
    int32_t dropped = 0;
    for (const FrameKind &kind : kinds) {
        // Position 0 is the transceiver byte, then the data bytes.
        for (size_t pos = 0; pos <= kind.dataBytes; ++pos) {
            for (uint8_t high : highBytes) {
                SCOPED_TRACE(std::string(kind.name) + " position " + std::to_string(pos) +
                             " byte " + std::to_string(high));
                std::vector<uint8_t> frame{kind.id, 0x7F};
                frame.resize(2 + kind.dataBytes, 0x00);
                frame[1 + pos] = high;
                frame.push_back(0x8D);
                ASSERT_TRUE(sim().sendRaw(frame));
                ASSERT_TRUE(sim().sendFrame(144, {6}));
                auto msg = readOne(dev);
                ASSERT_NE(msg, nullptr);
                EXPECT_EQ(msg->mType, DTA_SENS);
                EXPECT_EQ(genProt(dev).mDroppedFrameCnt, ++dropped);
            }
        }
    }
    EXPECT_EQ(genProt(dev).mUnknwMsgIdCnt, 0);
    // Good frames of both kinds are read as ever.
    ASSERT_TRUE(sim().sendMotion(words({0, 0, 0, 0, 0, 0})));
    auto motion = readOne(dev);
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motion->mType, DTA_STD_DATA);
    ASSERT_TRUE(sim().sendKeys(1u));
    auto keys = readOne(dev);
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->mType, DTA_KEY_DATA);
    EXPECT_EQ(static_cast<MsgDtaKeyData &>(*keys).mVal, 1);
}

// A frame cut short by lost bytes runs into the next frame: that frame is
// read whole from its id on, so the lost bytes cost one frame only.
TEST_F(ByteProtocol, ALostByteCostsItsOwnFrameOnly) {
    Device &dev = quietDevice("ZV100014");
    const std::vector<uint8_t> next{0x85, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x8D};
    struct LossCase {
        const char *name;
        std::vector<uint8_t> cut;  // the first frame with its losses
    };
    const LossCase cases[] = {
        {"one data byte lost", {0x85, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x8D}},
        {"two data bytes lost", {0x85, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x8D}},
        {"end byte lost", {0x85, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"end and a data byte lost", {0x85, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const LossCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stream = c.cut;
        stream.insert(stream.end(), next.begin(), next.end());
        ASSERT_TRUE(sim().sendRaw(stream));
        ASSERT_TRUE(sim().sendFrame(144, {6}));
        auto msg = readOne(dev);
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(msg->mType, DTA_STD_DATA);
        auto marker = readOne(dev);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->mType, DTA_SENS);
    }
    EXPECT_EQ(genProt(dev).mUnknwMsgIdCnt, 0);
}

// Noise on one device's line beside a good device: whatever the noise
// forms, no motion and no key comes of it, and every motion frame of the good
// device reaches the daemon.
TEST_F(ByteProtocol, NoiseBesideAGoodDeviceGivesNoMotionOrKeysAndLeavesTheGoodOneIntact) {
    zvsim::DevSim &noisy = plugSim("ZV100015");
    Device &noisyDev = makeDevice("ZV100015", 0);
    zvsim::DevSim &good = plugSim("ZV100016");
    makeDevice("ZV100016", 1);
    constexpr int MOVES = 50;
    ASSERT_TRUE(good.sendMotion(words({0, 0, 0, 0, 0, 0})));  // its zero
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        ASSERT_TRUE(noisy.sendGarbage(64 * 1024, seed));
        for (int i = 0; i < MOVES / 16 + (seed <= MOVES % 16 ? 1 : 0); ++i)
            ASSERT_TRUE(good.sendMotion(words({400, 0, 0, 0, 0, 0})));
    }
    // Padding that ends any frame the noise began, then a version frame no
    // noise forms by chance: once it is read, all the noise has been.
    ASSERT_TRUE(noisy.sendRaw(std::vector<uint8_t>(40, 0x00)));
    ASSERT_TRUE(noisy.sendFrame(184, {77, 1, 2, 3, 4, 5, 6}));
    auto isFrom = [](int devIdx, int type) {
        return [=](const zvtest::SeenMsg &m) { return m.mDevIdx == devIdx && m.mType == type; };
    };
    ASSERT_TRUE(waitFor(
        [&] {
            const auto seen = mDaemon->mSeen.all();
            return noisyDev.mDevice == 77 && noisyDev.mBallBoard == 5 * 128 + 6 &&
                   std::count_if(seen.begin(), seen.end(), isFrom(1, DTA_STD_DATA)) > MOVES;
        },
        std::chrono::minutes(2)));
    const auto seen = mDaemon->mSeen.all();
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), isFrom(0, DTA_STD_DATA)), 0);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), isFrom(0, DTA_KEY_DATA)), 0);
    // Its zero frame (rest, told once) and every move.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), isFrom(1, DTA_STD_DATA)), MOVES + 1);
    EXPECT_GT(genProt(noisyDev).mDroppedFrameCnt, 0);
}

// After a loss of step a frame is acted on only once the stream shows it in
// step: the next frame right after it, or a quiet line. A lone answer after
// noise (a version answer, say) counts once the line has stayed quiet for
// the frame's quiet time on the device's clock, not before; the stream is in
// step then, and the next frame counts at once.
TEST_F(ByteProtocol, ALoneFrameAfterALossOfStepCountsOnceTheLineStaysQuiet) {
    devsupport::SteppedDeviceClock clock;
    Device &dev = quietDevice("ZV100018");
    DevGenProt &prot = genProt(dev);
    std::vector<uint8_t> random = devsupport::randomNoise(16 * 1024, 7);
    ASSERT_GT(devsupport::countWholeFrames(random, DEV_PROT_ZV), 0u);
    random.resize(random.size() + 40, 0x00);  // ends any frame the noise began
    struct LossCase {
        const char *name;
        std::vector<uint8_t> before;
    };
    const LossCase cases[] = {
        {"random noise", random},
        {"unknown id", {0x8E}},
        {"short frame", {0x90, 0x7F}},
        {"wrong end byte", {0x90, 0x7F, 0x05, 0x00}},
        {"lost byte", {0x85, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x8D}},
    };
    int device = 70;
    for (const LossCase &c : cases) {
        SCOPED_TRACE(c.name);
        ++device;
        const std::vector<uint8_t> answer{0xB8, 0x7F, static_cast<uint8_t>(device), 1, 2, 3, 4,
                                          5, 6, 0x8D};
        ASSERT_TRUE(sim().sendRaw(c.before));
        ASSERT_TRUE(sim().sendRaw(answer));
        // Nothing comes of what went before, and the answer is held.
        auto isAnswerHeld = [&] {
            return prot.mHeldFrameLen == static_cast<int>(answer.size()) &&
                   std::equal(answer.begin(), answer.end(), prot.mHeldFrame);
        };
        ASSERT_TRUE(waitFor([&] {
            for (int i = 0; i < 256 && !isAnswerHeld(); ++i) {
                bool isRxQueueOk = true;
                std::unique_ptr<Message> msg(prot.readMsg(isRxQueueOk));
                EXPECT_EQ(msg, nullptr) << msgTypeToStr(msg->mType);
            }
            return isAnswerHeld();
        }));
        const int32_t versionsRead = prot.mVersionsReadCnt;
        const int quietMs = prot.heldFrameWaitMs();
        EXPECT_EQ(quietMs, DevGenProt::heldFrameQuietMs(static_cast<int>(answer.size())));
        clock.advance(quietMs - 1);
        bool isRxQueueOk = true;
        EXPECT_EQ(std::unique_ptr<Message>(prot.readMsg(isRxQueueOk)), nullptr);
        EXPECT_EQ(prot.mVersionsReadCnt, versionsRead);
        clock.advance(1);
        std::unique_ptr<Message> msg(prot.readMsg(isRxQueueOk));
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(msg->mType, DTA_VERSIONS);
        EXPECT_EQ(prot.mVersionsReadCnt, versionsRead + 1);
        EXPECT_EQ(dev.mDevice, device);
        // In step again: the next frame counts without waiting.
        ASSERT_TRUE(sim().sendFrame(144, {6}));
        auto marker = readOne(dev);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->mType, DTA_SENS);
        EXPECT_EQ(prot.heldFrameWaitMs(), -1);
    }
}

TEST_F(ByteProtocol, PlainByteProtocolConsumesFramesItDoesNotServe) {
    plugSim("G0000001");
    Device &dev = makeDevice("G0000001");
    dev.stopReadingThread();
    ASSERT_EQ(dynamic_cast<DevZvProt *>(dev.mDevProtP.get()), nullptr);
    ASSERT_TRUE(sim().sendKeys(0x1FFFF));
    ASSERT_TRUE(sim().sendFrame(169, {1, 2}));
    ASSERT_TRUE(sim().sendFrame(173, {31, 63, 31}));
    ASSERT_TRUE(sim().sendFrame(144, {6}));
    // Only the sensitivity frame gives a message; no payload byte was taken for an id.
    auto msg = readOne(dev);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->mType, DTA_SENS);
    EXPECT_EQ(genProt(dev).mUnknwMsgIdCnt, 0);
}

// The noise of a line on a stepped clock: a device is marked for removal when
// it sends nothing but noise, whatever pauses its noise has, within about
// NOISE_WINDOW_MS and never before NOISE_SPELL_MS; a resting device that
// catches a stray byte now and then, or a stray byte and one burst later,
// stays, and so does a device whose noise good frames cut apart. The bytes
// of frames dropped for their content are noise as well.
struct NoiseStep {
    int64_t advanceMs;           // the clock moved on before the step
    std::vector<uint8_t> bytes;  // then these bytes, each a noise byte
    int goodFrames;              // then that many good frames
};

struct NoiseCase {
    const char *name;
    std::vector<NoiseStep> steps;
    bool isRemoved;
};

// count steps of bytes, everyMs apart.
std::vector<NoiseStep> every(int64_t everyMs, int count, std::vector<uint8_t> bytes) {
    return std::vector<NoiseStep>(static_cast<size_t>(count), NoiseStep{everyMs, bytes, 0});
}

std::vector<NoiseStep> operator+(std::vector<NoiseStep> a, const std::vector<NoiseStep> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<NoiseStep> times(int n, const std::vector<NoiseStep> &steps) {
    std::vector<NoiseStep> all;
    for (int i = 0; i < n; ++i)
        all = all + steps;
    return all;
}

TEST_F(ByteProtocol, ALineOfNothingButNoiseIsRemovedWhateverItsPausesARestingDeviceStays) {
    const std::vector<uint8_t> unknowns(75, 0x8E);    // ids of the other direction
    const std::vector<uint8_t> motionIds(75, 0x85);  // each cut short by the next
    const std::vector<uint8_t> burst(100, 0x8E);
    const NoiseCase cases[] = {
        // 750 bytes/s, the rate of a motion stream, without a pause.
        {"continuous garbage", every(100, 110, unknowns), true},
        {"bursts of 100 with 2 s pauses", every(2000, 12, burst), true},
        {"bursts of 100 with 9 s pauses", every(9000, 4, burst), true},
        // 3 s of broken motion frames at their rate, then 1.5 s of rest.
        {"garbled motion with rests", times(5, every(100, 30, motionIds) + every(1500, 1, {})),
         true},
        {"a stray byte, 11 s of quiet, a burst of 120",
         {{0, {0x8E}, 0}, {11000, std::vector<uint8_t>(120, 0x8E), 0}}, false},
        {"at rest: a stray byte every 5 s for 10 min", every(5000, 120, {0x8E}), false},
        // Each part alone is too short; together they would be long enough.
        {"noise cut apart by good frames",
         times(4, every(500, 16, {0x8E, 0x8E}) + std::vector<NoiseStep>{{500, {}, 2}}), false},
    };
    int n = 0;
    for (const NoiseCase &c : cases) {
        SCOPED_TRACE(c.name);
        devsupport::SteppedDeviceClock clock;
        const std::string serNo = "ZV1000" + std::to_string(20 + n++);
        Device &dev = quietDevice(serNo);
        // The test reads each step's bytes without waiting out the line's
        // read time-out after the last of them.
        dev.mDevComP->setReadTimeout(1);
        DevGenProt &prot = genProt(dev);
        mDaemon->mPendingRemoval = -1;
        auto noiseSeen = [&] {
            return prot.mUnknwMsgIdCnt.load() + prot.mDroppedFrameCnt.load() +
                   prot.mBrokenFrameCnt.load();
        };
        int64_t nowMs = 0;
        int64_t firstNoiseMs = -1;
        int64_t removedAtMs = -1;
        for (const NoiseStep &s : c.steps) {
            clock.advance(s.advanceMs);
            nowMs += s.advanceMs;
            if (!s.bytes.empty()) {
                if (firstNoiseMs < 0)
                    firstNoiseMs = nowMs;
                const int32_t seen = noiseSeen() + static_cast<int32_t>(s.bytes.size());
                ASSERT_TRUE(sim().sendRaw(s.bytes));
                // Each byte here is one unknown id, or one frame dropped or
                // broken.
                ASSERT_TRUE(waitFor([&] {
                    for (int k = 0; k < 256 && noiseSeen() < seen; ++k) {
                        bool isRxQueueOk = true;
                        std::unique_ptr<Message>(prot.readMsg(isRxQueueOk));
                    }
                    return noiseSeen() == seen;
                }));
            }
            for (int k = 0; k < s.goodFrames; ++k)
                ASSERT_TRUE(sim().sendWheel(+1));
            // After noise the first good frame counts once the second shows
            // the line in step.
            for (int k = 0; k < s.goodFrames; ++k) {
                std::unique_ptr<Message> msg = readOne(dev);
                ASSERT_NE(msg, nullptr);
                EXPECT_EQ(msg->mType, WHEEL_RIGHT);
            }
            if (removedAtMs < 0 && mDaemon->mPendingRemoval.load() == dev.mIdx)
                removedAtMs = nowMs;
        }
        EXPECT_EQ(removedAtMs >= 0, c.isRemoved) << "removed at " << removedAtMs << " ms";
        if (c.isRemoved && removedAtMs >= 0) {
            EXPECT_GE(removedAtMs - firstNoiseMs, NOISE_SPELL_MS);
            EXPECT_LE(removedAtMs - firstNoiseMs, NOISE_WINDOW_MS);
        }
        mDevices.clear();
    }
}

TEST_F(ByteProtocol, SendDelayWriterFramesAndRecords) {
    plugSim("ZV100012");
    Device &dev = makeDevice("ZV100012");
    MsgSetSendDelay req(0, 3, 0, 400, 9);
    EXPECT_EQ(dev.writeMsg(req), 5);
    zvsim::ReceivedFrame frame;
    ASSERT_TRUE(sim().waitForFrame(0x80, 10000, &frame));
    EXPECT_EQ(frame.hex(), "80 03 03 10 8d");
    EXPECT_EQ(dev.mDevPars.mAs.mSendDelay, 400);
    // The device's answer to this request (transaction 3): the answer to the
    // initialisation's send delay can come in after makeDevice, before it.
    ASSERT_TRUE(waitFor([&] {
        for (const zvtest::SeenMsg &m : mDaemon->mSeen.ofType(DTA_SEND_DELAY)) {
            if (m.mTrnIdx == 3)
                return true;
        }
        return false;
    }));
    // The record holds the value once the device has repeated it.
    EXPECT_EQ(genProt(dev).mLsd.mSendDelay, 400);

    // The same value again: no frame, a local answer with the request's values.
    sim().clearReceived();
    mDaemon->mSeen.clear();
    EXPECT_EQ(dev.writeMsg(req), -1);
    auto local = mDaemon->mSeen.ofType(DTA_SEND_DELAY);
    ASSERT_EQ(local.size(), 1u);
    const auto delay = local[0].as<MsgTwoInts>();
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(delay->mVal1, 400);
    EXPECT_EQ(delay->mVal2, 9);
    EXPECT_EQ(local[0].mTrnIdx, 3);
    EXPECT_EQ(local[0].mDevIdx, 0);

    // Above 400 both groups are at their maximum.
    MsgSetSendDelay off(0, 127, 0, 401, 0);
    EXPECT_EQ(dev.writeMsg(off), 5);
    ASSERT_TRUE(sim().waitForFrame(0x80, 10000, &frame));
    EXPECT_EQ(frame.hex(), "80 7f 7f 7f 8d");
    EXPECT_EQ(dev.mDevPars.mAs.mSendDelay, 401);
}

TEST_F(ByteProtocol, StdZeroIsAnsweredWithoutAFrame) {
    plugSim("ZV100013");
    Device &dev = makeDevice("ZV100013", 2);
    genProt(dev).mPsdOffsets[0] = 100;
    MsgSetStdZero req(2, 4, 0);
    EXPECT_EQ(dev.writeMsg(req), 0);
    auto seen = mDaemon->mSeen.ofType(DTA_STD_ZERO);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].mDevIdx, 2);
    EXPECT_EQ(seen[0].mTrnIdx, 127);
    EXPECT_EQ(genProt(dev).mPsdOffsets[0], PSD_OFFSET_MARKER);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sim().receivedCount(), 0u);
}

TEST_F(ByteProtocol, WritesAreRefusedInErrorStateAndGatedDuringUpdates) {
    plugSim("ZV100014");
    Device &dev = makeDevice("ZV100014");
    MsgSetSendDelay req(0, 127, 0, 60, 60);

    dev.mDevProtP->mFmwMcuId = FMW_MCU_RAM;
    EXPECT_EQ(dev.writeMsg(req), 0);
    EXPECT_FALSE(dev.writeMsgWaitForResponse(req, DTA_SEND_DELAY, false));
    dev.mDevProtP->mFmwMcuId = 0;

    dev.mDevProtP->mIsInErrorState = true;
    EXPECT_EQ(dev.writeMsg(req), -1);
    // Nothing reached the device, so the wait fails at once: it does not
    // wait out its time-out of two minutes, which no busy machine mistakes
    // for half of it.
    constexpr int LONG_WAIT_MS = 120000;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(dev.writeMsgWaitForResponse(req, DTA_SEND_DELAY, false, LONG_WAIT_MS));
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(LONG_WAIT_MS / 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sim().receivedCount(), 0u);
    dev.mDevProtP->mIsInErrorState = false;

    // A type without a writer: not written, and the wait fails at once.
    MsgSetStdMode mode(0, 127, 0, 3);
    EXPECT_EQ(dev.writeMsg(mode), 0);
    const auto start2 = std::chrono::steady_clock::now();
    EXPECT_FALSE(dev.writeMsgWaitForResponse(mode, DTA_STD_MODE, false, LONG_WAIT_MS));
    EXPECT_LT(std::chrono::steady_clock::now() - start2,
              std::chrono::milliseconds(LONG_WAIT_MS / 2));
    EXPECT_EQ(sim().receivedCount(), 0u);
}

TEST_F(ByteProtocol, FrameIdNames) {
    EXPECT_EQ(devMsgIdToStr(133), "DEV_DTA_PSD_DATA");
    EXPECT_EQ(devMsgIdToStr(149), "DEV_SET_THRESH ");
    EXPECT_EQ(devMsgIdToStr(141), "DEV_END_BYTE");
    EXPECT_EQ(devMsgIdToStr(237), "DEV_DTA_BL_LINE");
    EXPECT_EQ(devMsgIdToStr(138), "DEV_MSG_TYPE_UNKNOWN");
    EXPECT_EQ(devMsgIdToStr(0), "DEV_MSG_TYPE_UNKNOWN");
    int named = 0;
    for (int id = 0; id < 256; ++id) {
        if (devMsgIdToStr(id) != "DEV_MSG_TYPE_UNKNOWN")
            ++named;
    }
    EXPECT_EQ(named, 75);
}

}  // namespace
