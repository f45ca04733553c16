// The 2.5.x profile against the current parameter-set tables: exactly the
// three texts, twelve key defaults and five function-type names differ.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <tuple>

#include "dev_pars.h"
#include "dev_pars_keys.h"
#include "func_type.h"
#include "v250_profile.h"
#include "v250_support.h"

using namespace v250_test;

namespace {

// Holds the legacy tables, names, defaults and written files of V250 against what the current code
// gives for the same input. The tests for key defaults, type names and file lines collect the
// differences and compare the whole collection with a fixed list, so an extra difference fails as
// surely as a missing one. Table rows are paired by index, which makes their order part of the
// check. Null texts are turned into "<null>" first, so that null and empty count as different.
std::string orEmpty(const char *text) {
    return text != nullptr ? text : "<null>";
}

TEST(V250ProfileTest, KeyRowsDifferFromTheCurrentOnesOnlyInTwelveKeyDefaults) {
    const IniTable current = getCfgKeyTable();
    const LegacyCfgProfile &profile = V250::getProfile();
    ASSERT_EQ(profile.mRows.size(), current.size());
    // Holds the old key with its old default, paired with the current default: {"6=0", "46"} means
    // that key 6 went from 0 to 46.
    std::set<std::pair<std::string, std::string>> changed;
    for (size_t i = 0; i < current.size(); ++i) {
        const IniKeyRow &now = current[i];
        const IniKeyRow &old = profile.mRows[i];
        SCOPED_TRACE(now.mKey);
        EXPECT_STREQ(old.mSection, now.mSection);
        EXPECT_STREQ(old.mKey, now.mKey);
        EXPECT_STREQ(old.mMember, now.mMember);
        EXPECT_EQ(old.mCoding, now.mCoding);
        EXPECT_EQ(old.mMin, now.mMin);
        EXPECT_EQ(old.mMax, now.mMax);
        EXPECT_STREQ(old.mComment, now.mComment);
        EXPECT_EQ(orEmpty(old.mSharedComment), orEmpty(now.mSharedComment));
        if (orEmpty(old.mDefault) != orEmpty(now.mDefault))
            changed.emplace(std::string(old.mKey) + "=" + orEmpty(old.mDefault), now.mDefault);
    }
    const std::set<std::pair<std::string, std::string>> expected = {
        {"6=0", "46"},      {"6B=0", "46"},   {"ctrlB=0", "35"},  {"altB=0", "36"},
        {"shiftB=0", "37"}, {"escB=0", "38"}, {"frontB=0", "47"}, {"rightB=0", "48"},
        {"topB=0", "49"},   {"fitB=0", "42"}, {"2D3DB=0", "43"},  {"panelB=0", "44"},
    };
    EXPECT_EQ(changed, expected);
}

TEST(V250ProfileTest, ReadingOrderIsTheCurrentOne) {
    const IniTable current = getCfgKeyTable();
    const LegacyCfgProfile &profile = V250::getProfile();
    const auto &order = getCfgReadOrder();
    ASSERT_EQ(profile.mReadOrder.size(), order.size());
    // The legacy order holds row indices while the current one holds pointers to rows, so the two
    // are compared through the keys they lead to.
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_STREQ(profile.mRows[profile.mReadOrder[i]].mKey, order[i]->mRow->mKey);
    // The any-movement keys come after the last cap zone, the moves first.
    const size_t zone = profile.findRow("KEYS", "zRotLeftHigh");
    // For a row that is not in the order this gives the size of the list, one past the last valid
    // place.
    const auto pos = [&](size_t row) {
        return std::find(profile.mReadOrder.begin(), profile.mReadOrder.end(), row) -
               profile.mReadOrder.begin();
    };
    EXPECT_EQ(pos(profile.findRow("KEYS", "anyMoveLow")), pos(zone) + 1);
    EXPECT_EQ(pos(profile.findRow("KEYS", "anyMoveStopped")),
              static_cast<long>(current.size()) - 1);
}

TEST(V250ProfileTest, FunctionTypeNamesDifferInFiveRows) {
    std::set<std::tuple<int, int, std::string>> changed;
    // Starts below zero so that a type without a valid index is compared too.
    for (int type = -1; type <= 80; ++type)
        for (int mode = 0; mode <= 2; ++mode)
            if (V250::getFuncTypeName(type, mode) != getFuncTypeName(type, mode))
                changed.emplace(type, mode, V250::getFuncTypeName(type, mode));
    // Nine entries come from five types: type 4 differs in mode 2 alone, types 46 to 49 in modes 1
    // and 2, so 1 + 4 * 2.
    const std::set<std::tuple<int, int, std::string>> expected = {
        {4, 2, "ToggleObjectCameraMode"}, {46, 1, "RESERVED_0"},
        {46, 2, "ReservedFunction_0"},    {47, 1, "RESERVED_1"},
        {47, 2, "ReservedFunction_1"},    {48, 1, "RESERVED_2"},
        {48, 2, "ReservedFunction_2"},    {49, 1, "RESERVED_3"},
        {49, 2, "ReservedFunction_3"},
    };
    EXPECT_EQ(changed, expected);
}

TEST(V250ProfileTest, WrittenFileDiffersFromTheCurrentOneInThreeLines) {
    zvtest::TempDir dir("zv_v250_vs_current");
    auto set = setOf("");
    set->mBs.mTraSens = 3;
    set->mFuncList[90].setFunc("notepad");
    DevPars current("", "", "", -1);
    // Copies just the shared base part, so both writers start from equal values and a differing
    // line comes from the writer.
    static_cast<ZvDevPars &>(current) = *set;
    ASSERT_EQ(set->writeSettingsFileFirstTime(dir / "old.cfg"), 0);
    ASSERT_EQ(current.writeSettingsFileFirstTime(dir / "now.cfg"), 0);
    const auto oldLines = crlfLines(zvtest::readFile(dir / "old.cfg"));
    const auto nowLines = crlfLines(zvtest::readFile(dir / "now.cfg"));
    ASSERT_EQ(oldLines.size(), nowLines.size());
    std::vector<size_t> differ;
    for (size_t i = 0; i < oldLines.size(); ++i)
        if (oldLines[i] != nowLines[i])
            differ.push_back(i);
    EXPECT_EQ(differ, (std::vector<size_t>{0, 3, 4}));
    EXPECT_EQ(oldLines[0], "# Configuration file for Zelvapad device ");
    // Tab, 32 columns of key and "= " make 35 characters and the name 15 more; comparing 51 takes
    // in one character after the value, so a longer name would show. The version line has 35 + 12
    // + 1 = 48.
    EXPECT_EQ(oldLines[3].substr(0, 51), linePrefix("name", "Zelvapad daemon").substr(0, 51));
    EXPECT_EQ(oldLines[4].substr(0, 48), linePrefix("version", "2.5.2 beta 2").substr(0, 48));
}

TEST(V250ProfileTest, BuiltInDefaultsDifferFromTheCurrentOnesAsListed) {
    auto set = setOf("");
    DevPars current("", "", "", -1);
    EXPECT_EQ(set->mKa.m6, 0);
    EXPECT_EQ(set->mKa.mCtrlB, 0);
    EXPECT_EQ(set->mKa.m1, current.mKa.m1);
    // A comparison of raw bytes, padding included. The key block cannot be compared this way
    // because twelve of its defaults differ.
    EXPECT_EQ(std::memcmp(&set->mBs, &current.mBs, sizeof set->mBs), 0);
    EXPECT_EQ(std::memcmp(&set->mAs, &current.mAs, sizeof set->mAs), 0);
    EXPECT_STREQ(set->mFuncList[4].mName, "ToggleObjectCameraMode");
    EXPECT_STREQ(set->mFuncList[47].mName, "ReservedFunction_1");
    // User_Function_n is entry 75 + n, so number 64 is entry 139.
    EXPECT_STREQ(set->mFuncList[139].mName, "User_Function_64");
    EXPECT_EQ(set->mSysFuncNum, 75);
    // This is the built-in count; reading the golden default file brings it down to 3.
    EXPECT_EQ(set->mApplExecLoadCfgNum, 6);
    EXPECT_EQ(std::string(set->mFileName), "");
}

}  // namespace
