// The built-in defaults of the sets of 2.0.0 to 2.4.x, member by member,
// their default function lists and the helpers of each version.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "dev_pars_2x.h"

namespace {

using Values = std::map<std::string, int>;

// Every advanced member the legacy formats give a default, the same in each version.
const Values ADVANCED = {
    {"mIsX", 1},
    {"mIsY", 1},
    {"mIsZ", 1},
    {"mIsXRev", 0},
    {"mIsYRev", 0},
    {"mIsZRev", 0},
    {"mXRemap", 0},
    {"mYRemap", 1},
    {"mZRemap", 2},
    {"mIsA", 1},
    {"mIsB", 1},
    {"mIsC", 1},
    {"mIsARev", 0},
    {"mIsBRev", 0},
    {"mIsCRev", 0},
    {"mARemap", 3},
    {"mBRemap", 4},
    {"mCRemap", 5},
    {"mMouseDirX", 0},
    {"mMouseDirY", 0},
    {"mMouseDirZ", 0},
    {"mMouseDirA", 0},
    {"mMouseDirB", 0},
    {"mMouseDirC", 0},
    {"mIsMouseMove", 0},
    {"mIsMouseToRestore", 0},
    {"mIsMouseAbs", 0},
    {"mSendDelay", 30},
    {"mAverageNum", 1},
    {"mIsRemap", 0},
    {"mTraLowMidBnd", 110},
    {"mTraMidHghBnd", 110},
    {"mRotLowMidBnd", 110},
    {"mRotMidHghBnd", 110},
    {"mIsToSendToFgWin", 1},
    {"mIsSpcFuncToSend", 0},
    {"mIsCapFuncToSend", 0},
    {"mAreChangesToSend", 0},
    {"mBrightnessRed", 7},
    {"mBrightnessGreen", 7},
    {"mAreDevLights", 1},
    {"mRotCenterMode", 1},
    {"mIsClock", 0},
    {"mIsAutoFit", 0},
    {"mLanguage", 0},
    {"mPicture", 0},
    // 2.1.1 on; never set by a default, so 0 in a new set
    {"mMoveMode", 0},
    {"mIsRightHandMode", 0},
    {"mIsWsFuncToSend", 0},
};

// Gives the ten keys of run consecutive numbers from ctrl, so their order in the array is part of
// the expectation: with ctrl 27, mCtrl is 27, mAlt 28 and mPanel 36. The slots fill mWheelSlot
// from index 0: {5, 4, 9, 10} names slots 0 to 3, and the slots after them stay out of the map.
Values keysFrom(int ctrl, int wheelLeft, int wheelRight, std::initializer_list<int> slots) {
    Values keys;
    const char *const run[] = {"mCtrl",  "mAlt", "mShift", "mEsc",  "mFront",
                               "mRight", "mTop", "mFit",   "m2D3D", "mPanel"};
    for (int i = 0; i < 10; ++i)
        keys[run[i]] = ctrl + i;
    keys["mWheelLeft"] = wheelLeft;
    keys["mWheelRight"] = wheelRight;
    int slot = 0;
    for (int value : slots)
        keys["mWheelSlot[" + std::to_string(slot++) + "]"] = value;
    return keys;  // every key not named is 0
}

// What one version's new set must hold. The two numbers also steer the walk over the function
// list: mSysFuncNum bounds the system entries, and mLoadCfgNum is how many of those must have an
// empty text.
struct Expected {
    const char *mVersion;
    int mTraSens;  // and mRotSens
    Values mKeys;
    int mSysFuncNum;
    int mLoadCfgNum;
    std::string mLastName;
};

// One member table: every member against the expected value (0 when the
// table does not name it).
void expectFields(const void *part, std::span<const ZvField> fields, const Values &expected) {
    // The loop goes by the fields, not by the expected names. A name without a field is therefore
    // never looked up, which lets ADVANCED serve field tables that differ between versions.
    for (const ZvField &field : fields) {
        SCOPED_TRACE(field.mName);
        const auto it = expected.find(field.mName);
        EXPECT_EQ(getFieldValue(part, field), it != expected.end() ? it->second : 0);
    }
}

// Checks a new set part by part. The basic and axis sensitivity tables are shared by the versions,
// while the caller passes the advanced and key tables that fit the type of Set, since the fields
// are read from the raw address of each part.
template <class Set>
void expectDefaults(const Set &set, std::span<const ZvField> advanced,
                    std::span<const ZvField> keys, const Expected &expected) {
    SCOPED_TRACE(expected.mVersion);
    const Values basic = {
        {"mIsDom", 0},      {"mTraSens", expected.mTraSens}, {"mRotSens", expected.mTraSens},
        {"mNullRadius", 3}, {"mBrightnessBlue", 13},         {"mBrightnessDspl", 13}};
    expectFields(&set.mBs, LEGACY_BASIC_FIELDS, basic);
    // The six axis sensitivities are 7 in every version, also in 2.0.0, where the overall mTraSens
    // and mRotSens are 2.
    expectFields(
        &set.mAs.mSens, LEGACY_ADV_SENS_FIELDS,
        {{"mXSens", 7}, {"mYSens", 7}, {"mZSens", 7}, {"mASens", 7}, {"mBSens", 7}, {"mCSens", 7}});
    // expectFields takes a missing name as 0, so a new member that happens to be 0 would pass
    // unnoticed. This loop makes each advanced field need its own entry in ADVANCED.
    for (const ZvField &field : advanced)
        EXPECT_EQ(ADVANCED.count(field.mName), 1u) << field.mName << " has no expected value";
    expectFields(&set.mAs, advanced, ADVANCED);
    expectFields(&set.mKa, keys, expected.mKeys);
    EXPECT_EQ(set.mSysFuncNum, expected.mSysFuncNum);
    EXPECT_EQ(set.mLoadCfgNum, expected.mLoadCfgNum);
    EXPECT_STREQ(set.mFuncList[0].mName, "--Inactive--");
    EXPECT_STREQ(set.mFuncList[0].mFunc, "<system function>");
    // User functions are numbered from 00 right after the system entries, so the last name follows
    // from mSysFuncNum: 79 - 40 gives User_Function_39, and 79 - 61 gives User_Function_18.
    EXPECT_EQ(set.mFuncList[79].getName(), expected.mLastName);
    int emptySystemEntries = 0;
    for (int i = 0; i < LEGACY_FUNC_LIST_NUM; ++i) {
        EXPECT_EQ(set.mFuncList[i].mIdx, i);
        // A system entry without text must be a load entry; rfind with position 0 tests the start
        // of its name only. Counting them ties the list to mLoadCfgNum.
        if (i < expected.mSysFuncNum && set.mFuncList[i].getFunc().empty()) {
            EXPECT_EQ(set.mFuncList[i].getName().rfind("LoadConfiguration_", 0), 0u);
            ++emptySystemEntries;
        }
    }
    EXPECT_EQ(emptySystemEntries, expected.mLoadCfgNum);
    EXPECT_EQ(set.getName(), "");
    EXPECT_EQ(set.mSettingsPath, "");
}

TEST(LegacyDefaultsTest, EveryVersionsNewSetHoldsItsBuiltInDefaults) {
    expectDefaults(V200::DevPars(), V200::ADVANCED_FIELDS, V200::KEY_FIELDS,
                   {"2.0.0", 2, keysFrom(27, 16, 15, {}), 40, 2, "User_Function_39"});
    expectDefaults(V211::DevPars(), LEGACY_2X_ADVANCED_FIELDS, LEGACY_2X_KEY_FIELDS,
                   {"2.1.1", 7, keysFrom(33, 16, 15, {}), 61, 2, "User_Function_18"});
    expectDefaults(V220::DevPars(), LEGACY_2X_ADVANCED_FIELDS, LEGACY_2X_KEY_FIELDS,
                   {"2.2.0", 7, keysFrom(32, 15, 14, {}), 61, 3, "User_Function_18"});
    expectDefaults(V230::DevPars(), LEGACY_2X_ADVANCED_FIELDS, LEGACY_2X_KEY_FIELDS,
                   {"2.3.0", 7, keysFrom(33, 31, 31, {5, 4, 9, 10}), 61, 3, "User_Function_18"});
    expectDefaults(
        V240::DevPars("", "", ""), LEGACY_2X_ADVANCED_FIELDS, LEGACY_2X_KEY_FIELDS,
        {"2.4.x", 7, keysFrom(33, 31, 31, {42, 27, 40, 37, 38, 39}), 61, 3, "User_Function_18"});
}

// The load entries close the system part of the list. In 2.0.0, with 40 system entries and 2 of
// them load entries, they begin at 38 and the user functions at 40. In 2.1.1 entry 58 is still an
// ordinary system function, as 61 - 2 is 59.
TEST(LegacyDefaultsTest, LoadEntriesOfEachVersion) {
    V200::DevPars v200;
    EXPECT_STREQ(v200.mFuncList[38].mName, "LoadConfiguration_1");
    EXPECT_STREQ(v200.mFuncList[38].mFunc, "");
    EXPECT_STREQ(v200.mFuncList[40].mName, "User_Function_00");
    V211::DevPars v211;
    EXPECT_STREQ(v211.mFuncList[58].mName, "JoystickBut");
    EXPECT_STREQ(v211.mFuncList[58].mFunc, "<system function>");
    EXPECT_STREQ(v211.mFuncList[60].mName, "LoadConfiguration_2");
    V230::DevPars v230;
    EXPECT_STREQ(v230.mFuncList[60].mName, "LoadConfiguration_3");
    EXPECT_STREQ(v230.mFuncList[61].mName, "User_Function_00");
}

TEST(LegacyDefaultsTest, DefaultsLeaveMenueAndTheWheelLauncherFlagAlone) {
    V230::DevPars set;
    set.mKa.mMenue = 12;
    set.mAs.mIsWsFuncToSend = true;
    // Slot 20 lies beyond the four that 2.3.0 gives a default, so the 0 expected later shows that
    // the rest of the slots are cleared too.
    set.mKa.mWheelSlot[20] = 7;
    // Entry 70 is user function 70 - 61 = 9, so the whole name has to be written again as
    // User_Function_09.
    set.mFuncList[70].mName[0] = 'X';
    set.mLoadCfgNum = 9;
    set.setBuiltInDefaults();
    EXPECT_EQ(set.mKa.mMenue, 12);
    EXPECT_TRUE(set.mAs.mIsWsFuncToSend);
    EXPECT_EQ(set.mKa.mWheelSlot[20], 0);
    EXPECT_STREQ(set.mFuncList[70].mName, "User_Function_09");
    EXPECT_EQ(set.mLoadCfgNum, 3);

    // The key defaults of 2.0.0, called alone, must leave the member untouched as well, even when
    // it is negative.
    V200::DevPars old;
    old.mKa.mMenue = -4;
    old.setKeyDefaults();
    EXPECT_EQ(old.mKa.mMenue, -4);
}

// A plain function pointer stands for the version, so that sets of unrelated types fit in one
// table.
struct WheelCase {
    int (*mWheelMode)(int, int);
    int mLeft;
    int mRight;
    int mMode;
};

template <class Set> int wheelModeOf(int left, int right) {
    auto set = std::make_unique<Set>();
    set->mKa.mWheelLeft = static_cast<int16_t>(left);
    set->mKa.mWheelRight = static_cast<int16_t>(right);
    return set->getWheelMode();
}

// V240::DevPars is built from three strings, so wheelModeOf, which needs a default constructor,
// cannot serve it.
int wheelMode240(int left, int right) {
    V240::DevPars set("", "", "");
    set.mKa.mWheelLeft = static_cast<int16_t>(left);
    set.mKa.mWheelRight = static_cast<int16_t>(right);
    return set.getWheelMode();
}

// The same pair means different things by version: 15/14 is mode 1 in 2.2.0 but 0 in 2.1.1, and
// 32/32 is 6 in 2.3.0, 0 in 2.2.0 and 5 in 2.1.1. Order counts as well, as a swapped pair such as
// 13/14 in 2.3.0 gives 0.
TEST(LegacyDefaultsTest, WheelModeByThePairOfEachVersion) {
    const WheelCase cases[] = {
        {&wheelModeOf<V230::DevPars>, 14, 13, 1}, {&wheelModeOf<V230::DevPars>, 13, 14, 0},
        {&wheelModeOf<V230::DevPars>, 31, 31, 5}, {&wheelModeOf<V230::DevPars>, 32, 32, 6},
        {&wheelModeOf<V230::DevPars>, 20, 19, 4}, {&wheelMode240, 18, 17, 3},
        {&wheelModeOf<V220::DevPars>, 15, 14, 1}, {&wheelModeOf<V220::DevPars>, 14, 15, 0},
        {&wheelModeOf<V220::DevPars>, 31, 31, 5}, {&wheelModeOf<V220::DevPars>, 32, 32, 0},
        {&wheelModeOf<V211::DevPars>, 16, 15, 1}, {&wheelModeOf<V211::DevPars>, 15, 14, 0},
        {&wheelModeOf<V211::DevPars>, 32, 32, 5}, {&wheelModeOf<V211::DevPars>, 22, 21, 4},
        {&wheelModeOf<V200::DevPars>, 16, 15, 1}, {&wheelModeOf<V200::DevPars>, 15, 16, 0},
        {&wheelModeOf<V200::DevPars>, 18, 17, 2}, {&wheelModeOf<V200::DevPars>, 22, 21, 3},
        {&wheelModeOf<V200::DevPars>, 20, 19, 4},
    };
    for (const WheelCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.mLeft) + "/" + std::to_string(c.mRight));
        EXPECT_EQ(c.mWheelMode(c.mLeft, c.mRight), c.mMode);
    }
}

// In 2.0.0 the wheel keys are found relative to one entry of the function list. With that entry at
// 28, relative index 0 is 28 - 13 = 15 and index 2 is 17.
TEST(LegacyDefaultsTest, AltPositionOf200) {
    V200::DevPars set;
    EXPECT_EQ(set.getAltFuncIdx(), 28);
    EXPECT_EQ(set.getAltRelFuncIdx(0), 15);
    EXPECT_EQ(set.getAltRelFuncIdx(2), 17);
    // Once entry 28 has another name the search finds nothing and falls back to 0. The default
    // pair 16/15, which is mode 1 with the entry at 28, then no longer matches.
    std::strcpy(set.mFuncList[28].mName, "alt");
    EXPECT_EQ(set.getAltFuncIdx(), 0);
    // Relative to position 0 no pair of non-negative keys matches.
    EXPECT_EQ(set.getWheelMode(), 0);
}

TEST(LegacyDefaultsTest, MoveModeAndLedBits) {
    // Left unset on purpose of the checks below: each decode has to write all four flags, also
    // those that are false.
    bool lockHorizon, hover, isCamera, isOrigin;
    // In 2.3.0 the flags and the mode share one number: 113 is 112 + 1 and gives mode 3 with three
    // flags on, while encoding 2 with both flags on gives 112. The 2.4.x numbers are read by a
    // decoder of their own, where 25 is mode 15 with only the horizon lock.
    EXPECT_EQ(V230::decodeMoveMode(113, lockHorizon, hover, isCamera, isOrigin), 3);
    EXPECT_TRUE(lockHorizon && hover && isCamera);
    EXPECT_FALSE(isOrigin);
    EXPECT_EQ(V240::decodeMoveMode(25, lockHorizon, hover, isCamera, isOrigin), 15);
    EXPECT_TRUE(lockHorizon);
    EXPECT_FALSE(hover || isCamera || isOrigin);
    EXPECT_EQ(V230::encodeMoveMode(2, true, true), 112);

    // A new set already gives 4, and the changes below must add the other four bits without losing
    // it, 31 in all.
    V230::DevPars set;
    EXPECT_EQ(set.getModeLedBits(), 4);
    set.mBs.mIsDom = true;
    set.mAs.mIsA = set.mAs.mIsB = set.mAs.mIsC = false;
    set.mAs.mMoveMode = 112;
    EXPECT_EQ(set.getModeLedBits(), 1 | 2 | 4 | 8 | 16);
    V240::DevPars next("", "", "");
    // Only the left key changes, so the pair becomes 14/31. With move mode 1 the result is 16
    // alone, without the 4 that the new 2.3.0 set shows.
    next.mKa.mWheelLeft = 14;
    next.mAs.mMoveMode = 1;
    EXPECT_EQ(next.getModeLedBits(), 16);
}

}  // namespace
