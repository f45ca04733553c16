// Layout, zero-fill, defaults and derived values of the parameter record.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "func_type.h"
#include "zv_dev_pars.h"

namespace {

// Little-endian reads from the byte image, as a peer sees the record.
int32_t int32At(const void *rec, size_t off) {
    // Building the value from single bytes needs no alignment and doesn't depend on the host's
    // byte order. The bytes are widened to uint32_t before the shift, because a byte of 0x80 or
    // more shifted by 24 as a plain int would reach the sign bit.
    const auto *b = static_cast<const uint8_t *>(rec) + off;
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                uint32_t(b[3]) << 24);
}

// The two bytes are joined unsigned and converted at the end, so 6E 00 gives 110 and FF FF gives
// -1.
int16_t int16At(const void *rec, size_t off) {
    const auto *b = static_cast<const uint8_t *>(rec) + off;
    return static_cast<int16_t>(uint16_t(b[0]) | uint16_t(b[1]) << 8);
}

// For the one-byte flags and the padding, where a wider read would mix in neighbouring bytes.
uint8_t byteAt(const void *rec, size_t off) {
    return static_cast<const uint8_t *>(rec)[off];
}

ZvDevPars defaultPars() {
    ZvDevPars pars;
    pars.setAllDefaults();
    return pars;
}

}  // namespace

TEST(RecordLayout, SizesOfAllRecords) {
    // The total adds up as 64 for the name, 256 for the file name, 24 + 148 + 240 for the three
    // settings blocks, 8 for the two counters and 140 * 292 = 40880 for the function list. A
    // changed size in any part shifts what a peer reads.
    EXPECT_EQ(sizeof(ZvDevPars), 41620u);
    EXPECT_EQ(sizeof(ZvBasicSettings), 24u);
    EXPECT_EQ(sizeof(ZvAdvSens), 24u);
    EXPECT_EQ(sizeof(ZvAdvancedSettings), 148u);
    EXPECT_EQ(sizeof(ZvKeyAssignment), 240u);
    EXPECT_EQ(sizeof(ZvFunc), 292u);
}

TEST(RecordLayout, MemberTablesMatchTheByteFormat) {
    // Offsets from the format description, independent of the member tables.
    const std::vector<std::pair<std::string, size_t>> advanced = {{"mIsX", 24},
                                                                  {"mIsZRev", 29},
                                                                  {"mXRemap", 32},
                                                                  {"mZRemap", 40},
                                                                  {"mIsA", 44},
                                                                  {"mIsCRev", 49},
                                                                  {"mARemap", 52},
                                                                  {"mCRemap", 60},
                                                                  {"mMouseDirX", 64},
                                                                  {"mMouseDirC", 84},
                                                                  {"mIsMouseMove", 88},
                                                                  {"mIsMouseAbs", 90},
                                                                  {"mSendDelay", 92},
                                                                  {"mAverageNum", 96},
                                                                  {"mIsRemap", 100},
                                                                  {"mTraLowMidBnd", 102},
                                                                  {"mRotMidHghBnd", 108},
                                                                  {"mIsToSendToFgWin", 110},
                                                                  {"mAreChangesToSend", 115},
                                                                  {"mBrightnessRed", 116},
                                                                  {"mBrightnessGreen", 120},
                                                                  {"mAreDevLights", 124},
                                                                  {"mRotCenterMode", 128},
                                                                  {"mMoveMode", 132},
                                                                  {"mIsRightHandMode", 136},
                                                                  {"mIsAutoFit", 138},
                                                                  {"mLanguage", 140},
                                                                  {"mPicture", 144}};
    // Lookup by name keeps the check independent of the table's row order. Offsets count from the
    // start of ZvAdvancedSettings, which itself begins at byte 344 of the full record.
    std::map<std::string, size_t> table;
    for (const ZvField &f : ZV_ADVANCED_FIELDS)
        table[f.mName] = f.mOffset;
    // at() throws for a name the table lacks, so a renamed or dropped member fails the test
    // instead of comparing with 0.
    for (const auto &[name, off] : advanced)
        EXPECT_EQ(table.at(name), off) << name;

    // The 119 key members are consecutive int16 values from offset 0.
    for (int i = 0; i < ZV_KEY_ASSIGNMENT_NUM; ++i) {
        EXPECT_EQ(ZV_KEY_FIELDS[i].mOffset, size_t(2 * i)) << ZV_KEY_FIELDS[i].mName;
        EXPECT_EQ(ZV_KEY_FIELDS[i].mType, ZvFieldType::INT16);
    }
    EXPECT_STREQ(ZV_KEY_FIELDS[44].mName, "mWheelSlot[0]");
    EXPECT_STREQ(ZV_KEY_FIELDS[118].mName, "mAnyStopped");
    // All six members of both blocks start 4 bytes apart. That includes the one-byte mIsDom, which
    // is followed by three padding bytes.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ZV_BASIC_FIELDS[i].mOffset, size_t(4 * i));
        EXPECT_EQ(ZV_ADV_SENS_FIELDS[i].mOffset, size_t(4 * i));
    }
}

TEST(RecordLayout, ConstructedRecordsAreZeroFilled) {
    // Construct over a dirty buffer so that a missing fill would show.
    alignas(ZvDevPars) static uint8_t buf[sizeof(ZvDevPars)];
    std::memset(buf, 0xA5, sizeof(buf));
    // There are no parentheses after the type on purpose of the check: `new T()` may zero the
    // memory before the constructor runs, whereas this form leaves the filling to the type itself.
    auto *pars = new (buf) ZvDevPars;
    // Going byte by byte covers the padding too, which a comparison of members would miss.
    for (size_t i = 0; i < sizeof(buf); ++i)
        ASSERT_EQ(buf[i], 0) << "byte " << i;
    // Placement new has no matching delete, so the destructor is called by hand and the static
    // buffer stays.
    pars->~ZvDevPars();

    alignas(ZvAdvancedSettings) uint8_t as[sizeof(ZvAdvancedSettings)];
    std::memset(as, 0xA5, sizeof(as));
    // The nested block must clear itself when it is used alone, not only as part of a ZvDevPars.
    new (as) ZvAdvancedSettings;
    for (size_t i = 0; i < sizeof(as); ++i)
        ASSERT_EQ(as[i], 0) << "byte " << i;
}

TEST(RecordLayout, DefaultsLeavePaddingAndTextTailsZero) {
    const ZvDevPars pars = defaultPars();
    const size_t as = 344;
    // These are the gaps between members. For example, mIsZRev at 29 is followed by mXRemap at 32,
    // which leaves 30 and 31. The last two follow the 119 key values, since 2 * 119 = 238 and the
    // block has 240 bytes. Setting defaults must not disturb them, or two equal records could
    // differ in their byte images.
    for (size_t off : {size_t(320 + 1), size_t(320 + 2), size_t(320 + 3), as + 30, as + 31, as + 50,
                       as + 51, as + 91, as + 101, as + 125, as + 126, as + 127, as + 139,
                       size_t(492 + 238), size_t(492 + 239)})
        EXPECT_EQ(byteAt(&pars, off), 0) << "padding at " << off;
    for (const ZvFunc &f : pars.mFuncList) {
        // Starting at strlen includes the terminator and runs to the end of the array, so the
        // whole tail has to be zero.
        for (size_t i = strlen(f.mName); i < sizeof(f.mName); ++i)
            ASSERT_EQ(f.mName[i], 0) << f.mIdx;
        for (size_t i = strlen(f.mFunc); i < sizeof(f.mFunc); ++i)
            ASSERT_EQ(f.mFunc[i], 0) << f.mIdx;
    }
}

TEST(RecordDefaults, BasicAndAdvancedAsTabled) {
    const ZvDevPars pars = defaultPars();
    // Byte image at the documented offsets: basic from 320, advanced from 344.
    const std::vector<std::pair<size_t, int32_t>> basic = {
        {4, 7}, {8, 7}, {12, 3}, {16, 13}, {20, 13}};
    // mIsDom is a single byte, so it is read apart from the int32 values in the list.
    EXPECT_EQ(byteAt(&pars, 320), 0);
    for (auto [off, val] : basic)
        EXPECT_EQ(int32At(&pars, 320 + off), val) << off;

    struct Int {
        size_t off;
        int32_t val;
    };
    // Offsets 32 to 40 and 52 to 60 are the axis remaps, holding 0 to 5 in order, so each one
    // starts with its own number.
    const std::vector<Int> ints = {
        {0, 7},   {4, 7},  {8, 7},   {12, 7},  {16, 7},  {20, 7},  {32, 0},  {36, 1}, {40, 2},
        {52, 3},  {56, 4}, {60, 5},  {64, 0},  {68, 0},  {72, 0},  {76, 0},  {80, 0}, {84, 0},
        {92, 30}, {96, 1}, {116, 7}, {120, 7}, {128, 1}, {132, 0}, {140, 0}, {144, 0}};
    for (const Int &i : ints)
        EXPECT_EQ(int32At(&pars, 344 + i.off), i.val) << "advanced +" << i.off;
    // The four bounds are int16 values side by side. Reading 102 as an int32 would take in the
    // next bound as well and give 110 + 110 * 65536 = 7209070.
    for (size_t off : {102, 104, 106, 108})
        EXPECT_EQ(int16At(&pars, 344 + off), 110) << off;
    // One-byte flags at their offsets in the advanced block; the bytes between them that belong to
    // no member are checked in the padding test.
    const std::vector<std::pair<size_t, int>> bools = {
        {24, 1},  {25, 1},  {26, 1},  {27, 0},  {28, 0},  {29, 0},  {44, 1},  {45, 1},  {46, 1},
        {47, 0},  {48, 0},  {49, 0},  {88, 0},  {89, 0},  {90, 0},  {100, 0}, {110, 1}, {111, 0},
        {112, 0}, {113, 0}, {114, 0}, {115, 0}, {124, 1}, {136, 0}, {137, 0}, {138, 0}};
    for (auto [off, val] : bools)
        EXPECT_EQ(byteAt(&pars, 344 + off), val) << "advanced +" << off;
}

TEST(RecordDefaults, KeyAssignmentAsTabled) {
    const ZvDevPars pars = defaultPars();
    // Non-zero defaults by position among the 119 int16 values; all others 0.
    std::map<int, int> expected = {
        {0, 45},  {5, 46},  {6, 35},  {7, 36},  {8, 37},  {9, 38},  {10, 39}, {11, 40}, {12, 41},
        {13, 42}, {14, 43}, {15, 44}, {22, 46}, {23, 35}, {24, 36}, {25, 37}, {26, 38}, {27, 47},
        {28, 48}, {29, 49}, {30, 42}, {31, 43}, {32, 44}, {34, 32}, {35, 32}, {36, 45}, {37, 42},
        {38, 28}, {39, 32}, {44, 44}, {45, 28}, {46, 45}, {47, 42}, {48, 39}, {49, 40}, {50, 41}};
    // Value i is at byte 492 + 2 * i, so position 44, mWheelSlot[0], is read at 580. The position
    // is the record's order, not the order in which the printer lists the keys.
    for (int i = 0; i < ZV_KEY_ASSIGNMENT_NUM; ++i) {
        const int want = expected.count(i) ? expected[i] : 0;
        EXPECT_EQ(int16At(&pars, 492 + 2 * i), want) << ZV_KEY_FIELDS[i].mName;
    }
    // Spot checks by member name tie positions to members: mFrontB is position 27 and holds 47,
    // mWheelSlot[6] is position 50 and holds 41, and slot 7 is the first one after the filled
    // slots.
    EXPECT_EQ(pars.mKa.mFrontB, BACK);
    EXPECT_EQ(pars.mKa.mWheelSlot[6], TOP);
    EXPECT_EQ(pars.mKa.mWheelSlot[7], 0);
}

// Resetting the values must keep the record's identity, so a caller that wants an empty name or
// path has to clear it separately.
TEST(RecordDefaults, SetDefaultsDoesNotTouchNameOrFileName) {
    ZvDevPars pars;
    std::strcpy(pars.mName, "mine");
    pars.setFileName("/a/b.cfg");
    pars.setAllDefaults();
    EXPECT_STREQ(pars.mName, "mine");
    EXPECT_EQ(pars.getFileName(), "/a/b.cfg");
}

TEST(RecordValues, FileNameIsCutAt255Characters) {
    ZvDevPars pars;
    EXPECT_TRUE(pars.setFileName(std::string(255, 'a')));
    EXPECT_EQ(pars.getFileName().size(), 255u);
    // A path that is too long is still stored, cut to 255 characters, and false reports the cut.
    // The last of the 256 bytes stays free for the terminator.
    EXPECT_FALSE(pars.setFileName(std::string(300, 'b')));
    EXPECT_EQ(pars.getFileName(), std::string(255, 'b'));
    EXPECT_EQ(pars.mFileName[255], 0);
}

TEST(RecordValues, FuncTextsAreCutAndTerminated) {
    ZvFunc f;
    // As with the file name, false means that the text was cut, not that it was rejected: the
    // first 31 characters are kept.
    EXPECT_FALSE(f.setName(std::string(40, 'n')));
    EXPECT_EQ(f.getName(), std::string(31, 'n'));
    EXPECT_EQ(f.mName[31], 0);
    EXPECT_TRUE(f.setFunc("abc"));
    EXPECT_EQ(f.getFunc(), "abc");
    // A shorter text leaves nothing of the longer one behind.
    f.setName("xy");
    // Byte 2 is the terminator of "xy"; the bytes after it held 'n' from the first call and must
    // be zero again.
    for (size_t i = 2; i < sizeof(f.mName); ++i)
        ASSERT_EQ(f.mName[i], 0);
}

// The flags must accept whatever nonzero byte a peer sends. In C++ a plain bool holding 2 has no
// defined meaning, so the member type has to do this conversion itself.
TEST(RecordValues, ReceivedBoolByteNonZeroIsTrue) {
    ZvDevPars pars = defaultPars();
    uint8_t *image = reinterpret_cast<uint8_t *>(&pars);
    image[320] = 2;          // mIsDom as a peer might send it
    image[344 + 44] = 0x80;  // mIsA
    EXPECT_TRUE(pars.mBs.mIsDom);
    EXPECT_TRUE(pars.mAs.mIsA);
    // Negation is tested on its own, since it must agree with the conversion to true for a stored
    // 2.
    EXPECT_FALSE(!pars.mBs.mIsDom);
    // The field reader gives 1 and not the raw 2, and storing true below writes a 1 as well.
    EXPECT_EQ(getFieldValue(&pars.mBs, ZV_BASIC_FIELDS[0]), 1);
    pars.mBs.mIsDom = false;
    EXPECT_EQ(image[320], 0);
    pars.mBs.mIsDom = true;
    EXPECT_EQ(image[320], 1);
}

TEST(RecordValues, FieldsRefuseValuesTheyCannotHold) {
    ZvKeyAssignment ka;
    const ZvField &m1 = ZV_KEY_FIELDS[0];
    EXPECT_TRUE(setFieldValue(&ka, m1, 32767));
    EXPECT_EQ(ka.m1, 32767);
    // Cut to 16 bits, 70000 would become 70000 - 65536 = 4464, which looks like a valid value. The
    // setter returns false instead and leaves the member alone.
    EXPECT_FALSE(setFieldValue(&ka, m1, 70000));
    EXPECT_EQ(ka.m1, 32767);  // unchanged, not wrapped
    EXPECT_TRUE(setFieldValue(&ka, m1, -32768));
    EXPECT_EQ(getFieldValue(&ka, m1), -32768);
    // 2147483648 is one above the int32 maximum, while its negative is exactly the minimum. The
    // check has to be made in a wider type, before the value is narrowed.
    EXPECT_FALSE(fieldCanHold(ZvFieldType::INT32, 2147483648LL));
    EXPECT_TRUE(fieldCanHold(ZvFieldType::INT32, -2147483648LL));
}

TEST(RecordValues, AssignmentCopiesTheWholeRecord) {
    ZvDevPars a = defaultPars();
    std::strcpy(a.mName, "set A");
    a.mKa.mWheelSlot[27] = 140;
    ZvDevPars b;
    b = a;
    // memcmp compares padding and text tails too, so this asks for more than equal members.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
    ZvDevPars &same = a;
    // Self-assignment must leave the record unchanged; b still holds the earlier copy to compare
    // with.
    a = same;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
}

TEST(MoveMode, DecodeAndEncode) {
    struct Case {
        int code;
        int base;
        bool lock, hover, cam, orig;
    };
    // A code is the base plus 10 for lock and 100 for hover, so 113 is base 3 with both. Bases 2
    // and 3 set the camera flag, bases 1 and 2 the origin flag. For 250, taking off 100 and 10
    // once each leaves 140, which sets neither.
    const Case cases[] = {
        {0, 0, false, false, false, false},
        {1, 1, false, false, false, true},
        {2, 2, false, false, true, true},
        {3, 3, false, false, true, false},
        {12, 2, true, false, true, true},
        {103, 3, false, true, true, false},
        {113, 3, true, true, true, false},
        {250, 140, true, true, false, false},  // each flag taken off once only
    };
    for (const Case &c : cases) {
        // All outputs start as true, so a flag that the decoder forgot to clear would show.
        bool lock = true, hover = true, cam = true, orig = true;
        EXPECT_EQ(decodeMoveMode(c.code, lock, hover, cam, orig), c.base) << c.code;
        EXPECT_EQ(lock, c.lock) << c.code;
        EXPECT_EQ(hover, c.hover) << c.code;
        EXPECT_EQ(cam, c.cam) << c.code;
        EXPECT_EQ(orig, c.orig) << c.code;
        // The way back is checked for the regular bases 0 to 3 only.
        if (c.base <= 3) {
            EXPECT_EQ(encodeMoveMode(c.base, c.lock, c.hover), c.code);
        }
    }
    EXPECT_EQ(encodeMoveMode(2, true, false), 12);
}

TEST(WheelMode, PairsAndOrder) {
    struct Case {
        int left, right, mode;
    };
    // The order within a pair matters: 14 left with 13 right is mode 1, but the reverse is 0. The
    // pair 33, 33 also gives 0 and is reported by isWheelGestureMode() instead, so a 0 alone does
    // not tell the two cases apart.
    const Case cases[] = {{14, 13, 1}, {16, 15, 2}, {18, 17, 3}, {20, 19, 4}, {32, 32, 5},
                          {34, 34, 6}, {32, 33, 0}, {13, 14, 0}, {33, 33, 0}, {0, 0, 0}};
    ZvDevPars pars = defaultPars();
    for (const Case &c : cases) {
        pars.mKa.mWheelLeft = c.left;
        pars.mKa.mWheelRight = c.right;
        EXPECT_EQ(pars.getWheelMode(), c.mode) << c.left << "," << c.right;
        // Both sides must be 33; the row 32, 33 shows that one is not enough.
        EXPECT_EQ(pars.isWheelGestureMode(), c.left == 33 && c.right == 33);
    }
}

// The steps build on each other in one record, so moving one changes the sums after it. Bit 1 is
// mIsDom, 2 means that no rotation is sent, 8 is the camera flag and 16 the origin flag. Bit 4 is
// set for the default wheel pair 32, 32 and clear for 14, 13.
TEST(ModeLedBits, EachBit) {
    ZvDevPars pars = defaultPars();
    EXPECT_EQ(pars.getModeLedBits(), 4);
    pars.mBs.mIsDom = true;
    EXPECT_EQ(pars.getModeLedBits(), 5);
    pars.mAs.mIsA = pars.mAs.mIsB = false;
    EXPECT_EQ(pars.getModeLedBits(), 5);  // one rotation still sent
    pars.mAs.mIsC = false;
    // 1 for mIsDom, 2 now that A, B and C are all off, and 4 from the wheel pair make 7.
    EXPECT_EQ(pars.getModeLedBits(), 7);
    pars.mKa.mWheelLeft = 14;
    pars.mKa.mWheelRight = 13;
    EXPECT_EQ(pars.getModeLedBits(), 3);
    // The move mode is decoded first: 112 - 100 - 10 = 2. Lock and hover have no bits here, so the
    // result is 3 + 8 + 16 = 27.
    pars.mAs.mMoveMode = 112;  // base 2: camera and origin
    EXPECT_EQ(pars.getModeLedBits(), 3 | 8 | 16);
    pars.mAs.mMoveMode = 3;
    EXPECT_EQ(pars.getModeLedBits(), 3 | 8);
    pars.mAs.mMoveMode = 250;  // base 140: neither flag
    EXPECT_EQ(pars.getModeLedBits(), 3);
}
