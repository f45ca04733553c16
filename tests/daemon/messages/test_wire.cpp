// Wire images: golden images written and read back, the head's fields,
// bodies that are shorter or longer than their class, and texts that fill
// their whole field.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "message_factory.h"
#include "messages_support.h"

using msgtest::hex;
using msgtest::readHexFixture;

namespace {

// Fixes the byte layout of messages by comparing toBytes() with golden images and by decoding
// images again. The golden tests fill a message, replace its construction time through tv() so the
// bytes are repeatable, compare, and then hand the same fixture to readBack(), which chooses the
// class from the head. Later tests cover bodies of another length than their class, texts that
// fill a field, padding and a negative body length. Sizes and casts are asserted before anything
// relies on them.
MsgTimeval tv(int32_t sec, int32_t usec) {
    MsgTimeval t;
    t.tv_sec = sec;
    t.tv_usec = usec;
    return t;
}

// Builds the message of a received image as the framing does: the class from
// the head's type id, then the whole image.
std::unique_ptr<Message> readBack(const std::vector<char> &image) {
    // Decoded here only to learn the type id. The call below passes true, so the message takes its
    // head from the same image again.
    const MsgHead head = MsgHead::fromBytes(image.data(), static_cast<int>(image.size()));
    std::unique_ptr<Message> msg(createMessage(head.mType));
    // Without a message for the type the null pointer is returned as it is. A dynamic_cast of null
    // gives null, so the caller's ASSERT_NE ends the test before any access.
    if (msg)
        msg->fromBytes(image.data(), static_cast<int>(image.size()), true);
    return msg;
}

TEST(GoldenImage, GetRequestIsTheHeadAlone) {
    const std::vector<char> golden = readHexFixture("get_sens.hex");
    ASSERT_EQ(golden.size(), 28u);

    MsgGetSens msg(2);
    msg.mTimeval = tv(1700000000, 123456);
    EXPECT_EQ(hex(msg.toBytes()), hex(golden));

    auto back = readBack(golden);
    // Checks the class that was created, which the type id alone would not prove.
    ASSERT_NE(dynamic_cast<MsgGetSens *>(back.get()), nullptr);
    EXPECT_EQ(back->mType, GET_SENS);
    EXPECT_EQ(back->mBodyLen, 0);
    EXPECT_EQ(back->mDevIdx, 2);
    EXPECT_EQ(back->mTrnIdx, NO_TRN_IDX);
    EXPECT_EQ(back->mErrCode, 0);
    EXPECT_EQ(back->mTimeval.tv_sec, 1700000000);
    EXPECT_EQ(back->mTimeval.tv_usec, 123456);
}

TEST(GoldenImage, MotionSample) {
    const std::vector<char> golden = readHexFixture("dta_std_data.hex");
    ASSERT_EQ(golden.size(), 52u);

    MsgDtaStdData msg(0, 3, 0);
    msg.mTimeval = tv(1700000000, 999999);
    msg.mX = 100;
    msg.mY = -1;
    // The values are picked for their limits: -32768 and 32767 are the ends of the signed 16-bit
    // range, and 256 further down needs a second byte, so a field that is too narrow shows up.
    msg.mZ = -32768;
    msg.mA = 32767;
    msg.mB = 0x1234;
    msg.mC = -300;
    msg.mTraLmh = 5;
    msg.mRotLmh = 256;
    EXPECT_EQ(hex(msg.toBytes()), hex(golden));

    auto back = readBack(golden);
    auto *std = dynamic_cast<MsgDtaStdData *>(back.get());
    ASSERT_NE(std, nullptr);
    EXPECT_EQ(std->mTrnIdx, 3);
    EXPECT_EQ(std->mX, 100);
    EXPECT_EQ(std->mY, -1);
    EXPECT_EQ(std->mZ, -32768);
    EXPECT_EQ(std->mA, 32767);
    EXPECT_EQ(std->mB, 0x1234);
    EXPECT_EQ(std->mC, -300);
    EXPECT_EQ(std->mTraLmh, 5);
    EXPECT_EQ(std->mRotLmh, 256);
    // Not set above: the -1 comes from the constructor and is part of the golden image.
    EXPECT_EQ(std->mEvent, -1);
    // Encoding the decoded message once more also covers the head fields that are not compared one
    // by one.
    EXPECT_EQ(hex(std->toBytes()), hex(golden));
}

TEST(GoldenImage, BasicSettingsRecord) {
    const std::vector<char> golden = readHexFixture("dta_bs_dev_pars.hex");
    ASSERT_EQ(golden.size(), 52u);

    ZvBasicSettings bs;
    // Has to come before the two changes below, which are meant to differ from the defaults.
    bs.setDefaults();
    bs.mIsDom = true;
    bs.mBrightnessDspl = 15;
    MsgDtaBsDevPars msg(1, 0, OUT_OF_RANGE, bs);
    msg.mTimeval = tv(0, 0);
    EXPECT_EQ(hex(msg.toBytes()), hex(golden));

    auto back = readBack(golden);
    auto *rec = dynamic_cast<MsgDtaBsDevPars *>(back.get());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->mErrCode, OUT_OF_RANGE);
    EXPECT_TRUE(rec->mBs.mIsDom);
    EXPECT_EQ(rec->mBs.mTraSens, 7);
    EXPECT_EQ(rec->mBs.mRotSens, 7);
    EXPECT_EQ(rec->mBs.mNullRadius, 3);
    EXPECT_EQ(rec->mBs.mBrightnessBlue, 13);
    EXPECT_EQ(rec->mBs.mBrightnessDspl, 15);
}

TEST(GoldenImage, DeviceInfoRecord) {
    const std::vector<char> golden = readHexFixture("dta_dev_info.hex");
    ASSERT_EQ(golden.size(), 28u + 84u);

    ZvDevInfo info;
    info.mId = 4;
    info.setSerialNo("ZV0815");
    info.setDescrptn("Zelvapad Pro");
    MsgDtaDevInfo msg(-1, NO_TRN_IDX, 0, info);
    msg.mTimeval = tv(1, 2);
    EXPECT_EQ(hex(msg.toBytes()), hex(golden));

    auto back = readBack(golden);
    auto *di = dynamic_cast<MsgDtaDevInfo *>(back.get());
    ASSERT_NE(di, nullptr);
    EXPECT_EQ(di->mId, 4);
    EXPECT_EQ(di->getSerialNo(), "ZV0815");
    EXPECT_EQ(di->getDescrptn(), "Zelvapad Pro");
}

TEST(GoldenImage, StateTexts) {
    const std::vector<char> golden = readHexFixture("set_state.hex");
    // Two text fields of 32 bytes each.
    ASSERT_EQ(golden.size(), 28u + 64u);

    MsgSetState msg(-1, NO_TRN_IDX, 0, "cad", "on");
    msg.mTimeval = tv(16, 32);
    EXPECT_EQ(hex(msg.toBytes()), hex(golden));

    auto back = readBack(golden);
    auto *st = dynamic_cast<MsgSetState *>(back.get());
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->getAppl(), "cad");
    EXPECT_EQ(st->getState(), "on");
}

TEST(Head, FieldsAtTheirOffsetsLittleEndian) {
    MsgHead head;
    // Four different bytes make the order visible: they go out as 04 03 02 01. The negative body
    // length is written unchanged as fe ff ff ff, and 999999, which is 0x0f423f, as 3f 42 0f 00.
    head.mType = 0x01020304;
    head.mBodyLen = -2;
    head.mDevIdx = 0x7f000001;
    head.mTrnIdx = 127;
    head.mErrCode = 9;
    head.mTimeval = tv(-1, 999999);
    EXPECT_EQ(
        hex(head.toBytes()),
        "04 03 02 01 fe ff ff ff 01 00 00 7f 7f 00 00 00 09 00 00 00 ff ff ff ff 3f 42 0f 00 ");
    const std::vector<char> bytes = head.toBytes();
    const MsgHead back = MsgHead::fromBytes(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(hex(back.toBytes()), hex(bytes));
}

TEST(Construction, HeadOfAFreshMessage) {
    // Taken right before and after construction, so the message's own time has to lie between the
    // two.
    const MsgTimeval before = currentMsgTime();
    MsgSetNullRad msg(3, NO_TRN_IDX, 0, 7);
    const MsgTimeval after = currentMsgTime();
    EXPECT_EQ(msg.mType, SET_NULL_RAD);
    EXPECT_EQ(msg.mBodyLen, 4);
    EXPECT_EQ(msg.mDevIdx, 3);
    EXPECT_EQ(msg.mTrnIdx, NO_TRN_IDX);
    EXPECT_EQ(msg.mErrCode, 0);
    EXPECT_EQ(msg.mVal, 7);
    // Widened before the multiplication, because present-day seconds times 1000000 do not fit into
    // 32 bits.
    const auto us = [](const MsgTimeval &t) { return int64_t{t.tv_sec} * 1000000 + t.tv_usec; };
    EXPECT_LE(us(before), us(msg.mTimeval));
    EXPECT_LE(us(msg.mTimeval), us(after));
    EXPECT_GE(msg.mTimeval.tv_usec, 0);
    EXPECT_LT(msg.mTimeval.tv_usec, 1000000);

    MsgDtaStdData event(2, EVT_APPL_IN_FRGRND);
    EXPECT_EQ(event.mDevIdx, 2);
    EXPECT_EQ(event.mTrnIdx, NO_TRN_IDX);
    EXPECT_EQ(event.mEvent, EVT_APPL_IN_FRGRND);
    EXPECT_EQ(event.mX, 0);
    EXPECT_EQ(event.mTraLmh, 0);
    // Three arguments are device, transaction and error code, but two are device and event.
    // Leaving out the last argument would turn the 4 into an event.
    MsgDtaStdData sample(1, 4, 0);
    EXPECT_EQ(sample.mTrnIdx, 4);
    EXPECT_EQ(sample.mEvent, NOTHING_CHANGED);
}

TEST(Body, ShortBodyKeepsTheRestAndLongBodyIsCut) {
    MsgDtaVersions msg(0, 0, 0, 1, 2, 3, 4, 5);
    // Only the first two fields arrive.
    const char two[] = {0x0a, 0, 0, 0, 0x0b, 0, 0, 0};
    // Passes 8 of the 20 body bytes, so the last three fields keep their constructor values.
    msg.fromBytes(two, sizeof(two), false);
    EXPECT_EQ(msg.mDevice, 10);
    EXPECT_EQ(msg.mMainBoard, 11);
    EXPECT_EQ(msg.mDsplBoard, 3);
    EXPECT_EQ(msg.mRamImg, 5);

    // More bytes than the body holds: the surplus is not taken.
    std::vector<char> many(100, 0x11);
    MsgInt *val = new MsgGetLed();
    val->fromBytes(many.data(), static_cast<int>(many.size()), false);
    // Built from the first four bytes of 0x11; the other 96 are ignored, and the body still goes
    // out with 4 bytes.
    EXPECT_EQ(val->mVal, 0x11111111);
    EXPECT_EQ(val->bodyBytes().size(), 4u);
    delete val;
}

TEST(Body, BoolByteOtherThanOneIsTrueAndGoesOutAsOne) {
    MsgSetTra msg;
    const char two = 2;
    msg.fromBytes(&two, 1, false);
    EXPECT_TRUE(msg.mIsSet);
    // The received 2 is not kept, so such a body does not go out again byte for byte.
    EXPECT_EQ(msg.bodyBytes(), std::vector<char>{1});
    const char zero = 0;
    msg.fromBytes(&zero, 1, false);
    EXPECT_FALSE(msg.mIsSet);
}

TEST(Body, TextsSentKeepRoomForTheNul) {
    const std::string longText(300, 'x');
    MsgExecCmd cmd(-1, NO_TRN_IDX, 0, longText);
    // The field has 256 bytes and the last one is reserved for the NUL, so 300 characters are cut
    // to 255.
    EXPECT_EQ(cmd.getBuf(), std::string(255, 'x'));
    const std::vector<char> body = cmd.bodyBytes();
    ASSERT_EQ(body.size(), 256u);
    EXPECT_EQ(body[254], 'x');
    EXPECT_EQ(body[255], '\0');

    // The second text has exactly the 32 characters of its field and still loses one to the NUL.
    MsgSetState state(-1, NO_TRN_IDX, 0, std::string(40, 'a'), std::string(32, 'b'));
    EXPECT_EQ(state.getAppl(), std::string(31, 'a'));
    EXPECT_EQ(state.getState(), std::string(31, 'b'));

    MsgSetDsplString dspl(0, NO_TRN_IDX, 0, std::string(45, 'c'));
    EXPECT_EQ(dspl.getBuf(), std::string(39, 'c'));

    ZvVersion vrsn;
    vrsn.setVrsn("2.8.7-a-very-long-suffix");
    // 15 characters remain of the version text, again one less than its field.
    EXPECT_EQ(vrsn.getVrsn(), "2.8.7-a-very-lo");
}

TEST(Body, TextsReadAreBoundedByTheirField) {
    // A peer that fills the whole field sends no NUL.
    std::vector<char> full(256, 'y');
    MsgLoadDevPars load;
    load.fromBytes(full.data(), static_cast<int>(full.size()), false);
    // Reading follows another rule than sending: all 256 characters count here, while a text set
    // by the sender ends after 255.
    EXPECT_EQ(load.getBuf(), std::string(256, 'y'));
    // Taken as a C string, the text still ends right behind the field.
    EXPECT_EQ(std::string(load.mBuf), std::string(256, 'y'));

    // A record keeps every byte of its texts; its getters stop at the end
    // of each array.
    std::vector<char> fg(64, 'z');
    // A different last byte shows that it is really kept and not replaced by a NUL.
    fg[63] = 'w';
    MsgDtaFgAppl appl;
    appl.fromBytes(fg.data(), static_cast<int>(fg.size()), false);
    // Only the array's size ends this name. A getter that searched for a NUL would run on into the
    // state behind it.
    EXPECT_EQ(appl.getName(), std::string(32, 'z'));
    EXPECT_EQ(appl.getState(), std::string(31, 'z') + "w");
    EXPECT_EQ(appl.mName[31], 'z');
    EXPECT_EQ(appl.mState[31], 'w');
}

TEST(Body, RecordPaddingGoesOutAsZero) {
    ZvAdvancedSettings as;
    as.setDefaults();
    MsgSetAsDevPars msg(0, NO_TRN_IDX, 0, as);
    const std::vector<char> body = msg.bodyBytes();
    ASSERT_EQ(body.size(), 148u);
    // These bytes lie between members, such as 91 just before mSendDelay and 125 to 127 before
    // mRotCenterMode. Unless they are cleared, equal settings could produce different images.
    for (int pad : {30, 31, 50, 51, 91, 101, 125, 126, 127, 139})
        EXPECT_EQ(body[pad], 0) << pad;
    // A few members at their offsets: mIsX true at 24, mYRemap 1 at 36,
    // mSendDelay 30 at 92, mTraLowMidBnd 110 at 102, mRotCenterMode 1 at 128.
    EXPECT_EQ(body[24], 1);
    EXPECT_EQ(body[36], 1);
    EXPECT_EQ(body[92], 30);
    EXPECT_EQ(body[102], 110);
    EXPECT_EQ(body[128], 1);
}

TEST(Body, WholeParameterSetRoundTrip) {
    ZvDevPars pars;
    pars.setAllDefaults();
    pars.setFileName("Devices/ZV0815/cad.cfg");
    // This and the next value are negative, so the round trip also shows that signs survive.
    pars.mKa.mWheelSlot[27] = -5;
    pars.mAs.mMouseDirC = -1;
    MsgSetDevPars msg(2, NO_TRN_IDX, 0, pars);
    const std::vector<char> image = msg.toBytes();
    ASSERT_EQ(image.size(), 28u + 41620u);
    // mSysFuncNum at body offset 732, the file name at 64.
    EXPECT_EQ(image[28 + 732], ZV_SYS_FUNC_NUM_DEF);
    // Read as a C string directly from the image at 28 + 64 = 92, which works because a NUL
    // follows the name in its field.
    EXPECT_EQ(std::string(&image[28 + 64]), "Devices/ZV0815/cad.cfg");

    auto back = readBack(image);
    auto *set = dynamic_cast<MsgSetDevPars *>(back.get());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->mDevPars.getFileName(), "Devices/ZV0815/cad.cfg");
    EXPECT_EQ(set->mDevPars.mKa.mWheelSlot[27], -5);
    EXPECT_EQ(set->mDevPars.mAs.mMouseDirC, -1);
    EXPECT_EQ(set->mDevPars.mFuncList[139].getName(), pars.mFuncList[139].getName());
    // Compares all 41648 bytes, including the members not looked at above.
    EXPECT_EQ(hex(set->toBytes()), hex(image));
}

TEST(Image, NegativeBodyLengthSendsTheHeadOnly) {
    MsgGetSens msg;
    // The length must not be added as it stands: 28 - 5 would give 23 bytes and cut off the end of
    // the head.
    msg.mBodyLen = -5;
    EXPECT_EQ(msg.toBytes().size(), 28u);
}

}  // namespace
