// The key table of the parameter-set files.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "dev_pars_keys.h"

namespace {

// Checks the key table against literal expectations: sections and unique names, the place, type
// and coding of members, accepted ranges, shared keys, read order and value texts. Most tests look
// a key up by its exact name through keyOf, which returns a reference into the table and throws
// for an unknown name, so a renamed key fails its test instead of being skipped. The numbers are
// written out by hand, so a change to the record's layout or to the table has to be repeated here.
const CfgKey &keyOf(const std::string &name) {
    for (const CfgKey &key : getCfgKeys()) {
        if (name == key.mRow->mKey)
            return key;
    }
    throw std::runtime_error("no key " + name);
}

}  // namespace

// Names must be unique across all sections, not just within one, because keyOf searches by name
// alone and would return the first match.
TEST(CfgKeys, SectionsHoldTheirKeysOnce) {
    std::map<std::string, int> perSection;
    std::set<std::string> seen;
    for (const CfgKey &key : getCfgKeys()) {
        ++perSection[key.mSection];
        EXPECT_TRUE(seen.insert(key.mRow->mKey).second) << "twice: " << key.mRow->mKey;
    }
    // The map's operator[] yields 0 for a section that is absent, so a missing section fails the
    // comparison too.
    EXPECT_EQ(perSection["BASIC"], 6);
    EXPECT_EQ(perSection["ADVANCED"], 56);
    EXPECT_EQ(perSection["KEYS"], 119);
}

TEST(CfgKeys, EveryMemberFilledOnce) {
    // Each key fills its own bytes of the record; together they cover every
    // member of the three parts.
    std::set<size_t> offsets;
    for (const CfgKey &key : getCfgKeys())
        EXPECT_TRUE(offsets.insert(key.mField.mOffset).second) << key.mRow->mKey;
    // The sum is 181, the same total as the per-section counts 6 + 56 + 119; a key added to the
    // table changes both tests.
    EXPECT_EQ(offsets.size(), 6u + 6u + 50u + 119u);
}

// Offsets count from the start of the whole record. Those written as 344 + n or 492 + n are
// relative to a part that starts there: picture, an int32 at 344 + 144 = 488, ends exactly where
// key "1" begins at 492. Likewise the wheel slots are two bytes apart, so slot 28 lies at 88 + 27
// * 2 = 142.
TEST(CfgKeys, KeysNameTheirMembers) {
    struct Case {
        const char *key;
        size_t offset;
        ZvFieldType type;
        CfgCoding coding;
    };
    const Case cases[] = {
        {"dominant", 320, ZvFieldType::BOOL, CfgCoding::ON_OFF},
        {"brightnessDspl", 340, ZvFieldType::INT32, CfgCoding::DECIMAL},
        {"xTransSens", 344, ZvFieldType::INT32, CfgCoding::DECIMAL},
        {"zRotSens", 364, ZvFieldType::INT32, CfgCoding::DECIMAL},
        {"mSendDelay", 344 + 92, ZvFieldType::INT32, CfgCoding::DECIMAL},
        {"averageNum", 344 + 96, ZvFieldType::INT32, CfgCoding::DECIMAL},
        {"traLowMidBnd", 344 + 102, ZvFieldType::INT16, CfgCoding::DECIMAL},
        {"mouseDirZRot", 344 + 84, ZvFieldType::INT32, CfgCoding::DIRECTION},
        {"rotCenterMode", 344 + 128, ZvFieldType::INT32, CfgCoding::ROTATION},
        {"showWFLAsgnmt", 344 + 113, ZvFieldType::BOOL, CfgCoding::ON_OFF},
        {"picture", 344 + 144, ZvFieldType::INT32, CfgCoding::DECIMAL},
        {"1", 492, ZvFieldType::INT16, CfgCoding::DECIMAL},
        {"menue", 492 + 32, ZvFieldType::INT16, CfgCoding::DECIMAL},
        {"2D3DB", 492 + 62, ZvFieldType::INT16, CfgCoding::DECIMAL},
        {"wheelSlot01", 492 + 88, ZvFieldType::INT16, CfgCoding::DECIMAL},
        {"wheelSlot28", 492 + 142, ZvFieldType::INT16, CfgCoding::DECIMAL},
        {"xTraLeftLow", 492 + 144, ZvFieldType::INT16, CfgCoding::DECIMAL},
        {"anyTraLow", 492 + 180, ZvFieldType::INT16, CfgCoding::DECIMAL},
        {"anyMoveStopped", 492 + 236, ZvFieldType::INT16, CfgCoding::DECIMAL},
    };
    for (const Case &c : cases) {
        const CfgKey &key = keyOf(c.key);
        EXPECT_EQ(key.mField.mOffset, c.offset) << c.key;
        EXPECT_EQ(key.mField.mType, c.type) << c.key;
        EXPECT_EQ(key.mRow->mCoding, c.coding) << c.key;
    }
}

TEST(CfgKeys, AcceptedRangesNarrowedToTheMember) {
    struct Case {
        const char *key;
        int64_t min, max;
    };
    const Case cases[] = {
        {"transSens", 0, 15},
        {"xRotRemap", 0, 5},
        {"mSendDelay", 0, 405},
        {"averageNum", 0, 15},
        {"moveMode", 0, 113},
        {"language", 0, 2},
        {"picture", 0, 5},
        // accepted up to 2147483647, but the members are int16
        {"traMidHghBnd", 0, 32767},
        {"wheelLeft", 0, 32767},
        {"anyMoveLow", 0, 32767},
    };
    for (const Case &c : cases) {
        // minValue() and maxValue() give the range after narrowing to the member's type.
        EXPECT_EQ(keyOf(c.key).minValue(), c.min) << c.key;
        EXPECT_EQ(keyOf(c.key).maxValue(), c.max) << c.key;
    }
    // The row itself keeps the wide limit; only maxValue() cuts it to 32767.
    EXPECT_EQ(keyOf("wheelLeft").mRow->mMax, 2147483647);
}

TEST(CfgKeys, OnlyRightHandModeAndLanguageAreShared) {
    std::set<std::string> shared;
    for (const CfgKey &key : getCfgKeys()) {
        if (key.isShared())
            shared.insert(key.mRow->mKey);
    }
    // Compares whole sets, so an additional shared key fails as well as a missing one.
    EXPECT_EQ(shared, (std::set<std::string>{"rightHandMode", "language"}));
    EXPECT_STREQ(keyOf("language").mRow->mSharedComment,
                 "# the display's language: 0; Default, 1: English, 2: German");
}

TEST(CfgKeys, ReadOrderTakesZonesBeforeAnyMovement) {
    const auto &order = getCfgReadOrder();
    ASSERT_EQ(order.size(), getCfgKeys().size());
    std::vector<std::string> tail;
    // The last 12 entries are one zone key, zRotLeftHigh, and the 11 "any" keys that must follow
    // the zones.
    for (size_t i = order.size() - 12; i < order.size(); ++i)
        tail.push_back(order[i]->mRow->mKey);
    const std::vector<std::string> want = {"zRotLeftHigh", "anyMoveLow",     "anyMoveMid",
                                           "anyMoveHigh",  "anyTraLow",      "anyTraMid",
                                           "anyTraHigh",   "anyRotLow",      "anyRotMid",
                                           "anyRotHigh",   "anyMoveStarted", "anyMoveStopped"};
    EXPECT_EQ(tail, want);
    // [BASIC] and [ADVANCED] are read in file order.
    for (size_t i = 0; i < 62; ++i)
        EXPECT_EQ(order[i], &getCfgKeys()[i]);
}

// Three members are set away from their defaults first; the other texts come from the default set.
// Formatting neither clamps nor fails: 7 is no known direction and gives "unknown!", and -3 is
// written as it stands although the accepted range of anyMoveLow starts at 0.
TEST(CfgKeys, ValueTexts) {
    ZvDevPars pars;
    pars.setAllDefaults();
    pars.mAs.mMouseDirA = 7;
    pars.mAs.mRotCenterMode = 0;
    pars.mKa.mAnyL = -3;
    EXPECT_EQ(cfgValueText(pars, keyOf("dominant")), "off");
    EXPECT_EQ(cfgValueText(pars, keyOf("xTranslation")), "on");
    EXPECT_EQ(cfgValueText(pars, keyOf("mouseDirXRot")), "unknown!");
    EXPECT_EQ(cfgValueText(pars, keyOf("mouseDirYRot")), "off");
    EXPECT_EQ(cfgValueText(pars, keyOf("rotCenterMode")), "object");
    EXPECT_EQ(cfgValueText(pars, keyOf("anyMoveLow")), "-3");
    EXPECT_EQ(cfgValueText(pars, keyOf("wheelSlot03")), "45");
}
