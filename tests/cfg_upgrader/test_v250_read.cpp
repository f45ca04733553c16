// Reading 2.5.x parameter-set files: values and their checks, the "-" rule,
// the function list and the results, over small edits of the golden file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "log_capture.h"
#include "v250_support.h"

using namespace v250_test;

namespace {

// Feeds edited copies of the golden file to V250::DevPars and checks the stored values, the result
// and the log. A test changes the text, readText writes it to the fixture's temporary folder and
// reads it back into a set that setOf made for a folder. The results are 0 for success, -1 for a
// file that cannot be opened and -2 for faulty or missing entries; without failOnErrors these
// cases give 0 and defaults fill the gaps. The folder given to the set decides where "-" values
// are looked up.
class V250ReadTest : public ::testing::Test {
protected:
    V250ReadTest() : mDir("zv_v250_read"), mPath(mDir / "appl.cfg") {}

    // Reads text as the set file of the folder (no common.cfg unless written).
    int readText(const std::string &text, bool failOnErrors, V250::DevPars &set) {
        zvtest::writeFile(mPath, text);
        // The first false keeps the set unbound, so its end does not write to the file.
        return set.readSettingsFile(mPath, false, failOnErrors);
    }

    // Must stay declared before mPath, which is built from it; members are initialized in the
    // order of declaration.
    zvtest::TempDir mDir;
    std::string mPath;
};

// ---- values and their checks ----

struct ValueCase {
    const char *mName;
    const char *mKey;
    const char *mValue;
    // Returns the member as int, so that switches, directions and numbers fit into one table.
    std::function<int(const ZvDevPars &)> mMember;
    // Expected with and without failOnErrors, since the flag changes the result but not the stored
    // value.
    int mExpected;
    int mFailResult;      // with failOnErrors; without it the result is 0
    const char *mLogged;  // a text the log must hold, or null for none of ERR
};

// Out of range and unreadable are treated differently: 16 for transSens exceeds 15 and gives the
// default 7 with an error, while "abc" and an empty value become 0 without one. 65536 cut to 16
// bits would be 0 and pass, so its row shows that the check comes before narrowing. Switch and
// direction words that are not known raise no error either: "ON" gives 0 because case matters,
// "unknown!" gives -1. wheelSlot28 is element 27, as the keys count from one.
const ValueCase VALUE_CASES[] = {
    {"InRange", "transSens", "12", [](const ZvDevPars &p) { return p.mBs.mTraSens; }, 12, 0,
     nullptr},
    {"AboveRange", "transSens", "16", [](const ZvDevPars &p) { return p.mBs.mTraSens; }, 7, -2,
     "Value '16' is out of range [0, 15] for parameter 'transSens'! Setting to default '7' "
     "instead."},
    {"Letters", "transSens", "abc", [](const ZvDevPars &p) { return p.mBs.mTraSens; }, 0, 0,
     nullptr},
    {"Empty", "transSens", "", [](const ZvDevPars &p) { return p.mBs.mTraSens; }, 0, 0, nullptr},
    {"KeyBeyondInt16", "1", "40000", [](const ZvDevPars &p) { return p.mKa.m1; }, 45, -2,
     "Value '40000' is out of range [0, 32767] for parameter '1'! Setting to default '45' "
     "instead."},
    {"KeyAtInt16Max", "1", "32767", [](const ZvDevPars &p) { return p.mKa.m1; }, 32767, 0, nullptr},
    {"BandBeyondInt16", "traLowMidBnd", "65536",
     [](const ZvDevPars &p) { return p.mAs.mTraLowMidBnd; }, 110, -2,
     "Value '65536' is out of range [0, 32767] for parameter 'traLowMidBnd'!"},
    {"SwitchUpperCase", "xTranslation", "ON", [](const ZvDevPars &p) { return int(p.mAs.mIsX); }, 0,
     0, nullptr},
    {"SwitchNone", "remap", "none", [](const ZvDevPars &p) { return int(p.mAs.mIsRemap); }, 1, 0,
     nullptr},
    {"DirectionUnknown", "mouseDirXTrans", "unknown!",
     [](const ZvDevPars &p) { return p.mAs.mMouseDirX; }, -1, 0, nullptr},
    {"DirectionVert", "mouseDirZRot", "vert", [](const ZvDevPars &p) { return p.mAs.mMouseDirC; },
     2, 0, nullptr},
    {"RotationObject", "rotCenterMode", "object",
     [](const ZvDevPars &p) { return p.mAs.mRotCenterMode; }, 0, 0, nullptr},
    {"WheelSlot", "wheelSlot28", "77", [](const ZvDevPars &p) { return p.mKa.mWheelSlot[27]; }, 77,
     0, nullptr},
};

class V250ValueTest : public V250ReadTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(V250ValueTest, ValueIsCheckedAndStored) {
    const ValueCase &c = GetParam();
    // The rest of the file stays as it was, so an error can only come from the edited key.
    const std::string text = withValue(golden("default_set.cfg"), c.mKey, c.mValue);
    for (bool failOnErrors : {true, false}) {
        SCOPED_TRACE(failOnErrors ? "failOnErrors" : "no failOnErrors");
        // A new capture and a new set in each round keep the first round's messages and values
        // from satisfying the second.
        zvtest::LogCapture log("zv_v250_log", "log.txt");
        auto set = setOf(mDir.path());
        EXPECT_EQ(readText(text, failOnErrors, *set), failOnErrors ? c.mFailResult : 0);
        EXPECT_EQ(c.mMember(*set), c.mExpected);
        const std::string logged = log.stop();
        if (c.mLogged != nullptr) {
            EXPECT_NE(logged.find(c.mLogged), std::string::npos) << logged;
            EXPECT_NE(logged.find("V250::DevPars::checkAndSetIntVal"), std::string::npos);
        } else {
            // Values converted without complaint, such as "abc" to 0, must leave no error line.
            EXPECT_EQ(logged.find("ERR"), std::string::npos) << logged;
        }
    }
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(V250, V250ValueTest, ::testing::ValuesIn(VALUE_CASES),
                         [](const auto &info) { return std::string(info.param.mName); });

TEST_F(V250ReadTest, MissingKeyTakesTheDefaultAndCountsAsAnError) {
    const std::string text = withoutKey(golden("default_set.cfg"), "nullRadius");
    zvtest::LogCapture log("zv_v250_log", "log.txt");
    auto set = setOf(mDir.path());
    // Neither the default 3 nor a value from the file, so finding 3 afterwards proves that the
    // missing key was reset and not just left alone.
    set->mBs.mNullRadius = 9;
    EXPECT_EQ(readText(text, true, *set), -2);
    EXPECT_EQ(set->mBs.mNullRadius, 3);
    const std::string logged = log.stop();
    EXPECT_NE(logged.find("Parameter 'nullRadius' could not be read! Setting to default '3' "
                          "instead."),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("Errors reading settings file! Using defaults there."),
              std::string::npos);
    // The file is still faulty; without failOnErrors the same defaults are taken but the result is
    // 0.
    EXPECT_EQ(readText(text, false, *set), 0);
}

TEST_F(V250ReadTest, FileThatCannotBeOpened) {
    auto set = setOf(mDir.path());
    set->mBs.mTraSens = 11;
    set->mFuncList[3].setName("Mine");
    // This strict read has to come first: it must leave the set untouched, whereas the lenient one
    // below replaces the values with the defaults.
    EXPECT_EQ(set->readSettingsFile(mDir / "none.cfg", false, true), -1);
    EXPECT_EQ(set->mBs.mTraSens, 11);
    EXPECT_STREQ(set->mFuncList[3].mName, "Mine");
    EXPECT_EQ(set->readSettingsFile(mDir / "none.cfg", false, false), 0);
    EXPECT_TRUE(sameFileValues(*set, V250::gDefDevPars()));
}

// ---- the "-" rule ----

struct CommonCase {
    const char *mName;
    bool mIsCommonWritten;  // common.cfg in the set's folder
    bool mIsFolderGiven;    // the set knows its folder
    // The values expected after reading: 2 and true if common.cfg was used, 0 and false if the
    // defaults were.
    int mLanguage;
    bool mIsRightHand;
};

class V250CommonTest : public V250ReadTest, public ::testing::WithParamInterface<CommonCase> {};

TEST_P(V250CommonTest, DashValuesComeFromTheFoldersCommonFileOnly) {
    const CommonCase &c = GetParam();
    // Both values differ from the defaults, so the set shows which source was used.
    std::string common = withValue(golden("common.cfg"), "language", "2");
    common = withValue(common, "rightHandMode", "on");
    if (c.mIsCommonWritten)
        zvtest::writeFile(mDir / "common.cfg", common);
    // A common file in the working folder must never be taken for the set's.
    zvtest::TempDir cwd("zv_v250_cwd");
    zvtest::writeFile(cwd / "common.cfg", common);
    // The working folder belongs to the whole process, so it is put back before the results are
    // checked; a failing check then cannot leave later tests in the temporary folder.
    const std::string before = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(cwd.path().c_str()), 0);

    // With an empty folder the common.cfg right beside the set file is ignored too; the path of
    // the file being read does not stand in for the folder.
    auto set = setOf(c.mIsFolderGiven ? mDir.path() : "");
    const int result = readText(golden("default_set.cfg"), true, *set);
    ASSERT_EQ(chdir(before.c_str()), 0);
    // Falling back to the defaults for "-" is no error, even with failOnErrors.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(set->mAs.mLanguage, c.mLanguage);
    EXPECT_EQ(bool(set->mAs.mIsRightHandMode), c.mIsRightHand);
}

INSTANTIATE_TEST_SUITE_P(V250, V250CommonTest,
                         ::testing::Values(CommonCase{"WithCommon", true, true, 2, true},
                                           CommonCase{"WithoutCommon", false, true, 0, false},
                                           CommonCase{"WithoutFolder", true, false, 0, false}),
                         [](const auto &info) { return std::string(info.param.mName); });

// ---- the function list ----

TEST_F(V250ReadTest, FunctionListCountsAndNames) {
    std::string text = golden("default_set.cfg");
    const std::string name40(40, 'q');
    text = withValue(text, "User_Function_05", "calc");  // entry 80
    const std::string userLine = "\t" + padded("User_Function_25", 32) + "= ";
    // Replaces the name column alone, so the value and comment behind it stay. This is entry 75 +
    // 25 = 100.
    text.replace(text.find(userLine), userLine.size(), "\t" + padded("LoadMine", 32) + "= ");
    const std::string line64 = "\t" + padded("User_Function_64", 32) + "= ";
    // The 40 characters overflow the 32-character column, so the equals sign simply follows the
    // name.
    text.replace(text.find(line64), line64.size(), "\t" + name40 + " = ");
    auto set = setOf(mDir.path());
    ASSERT_EQ(readText(text, true, *set), 0);
    EXPECT_STREQ(set->mFuncList[80].mFunc, "calc");
    EXPECT_STREQ(set->mFuncList[100].mName, "LoadMine");
    // One past LoadMine at entry 100, up from 75 in the unedited file. Renaming entry 139 does not
    // move the count, and LoadMine does not raise the number of load entries below.
    EXPECT_EQ(set->mSysFuncNum, 101);
    EXPECT_EQ(set->mApplExecLoadCfgNum, 3);
    // Names are cut to 31 characters; the excess is dropped without an error.
    EXPECT_EQ(std::string(set->mFuncList[139].mName), name40.substr(0, 31));
    EXPECT_EQ(set->mFuncList[139].mIdx, 139);
}

TEST_F(V250ReadTest, DefaultListReadsWithThreeLoadEntries) {
    auto set = setOf(mDir.path());
    ASSERT_EQ(readText(golden("default_set.cfg"), true, *set), 0);
    EXPECT_EQ(set->mSysFuncNum, 75);
    EXPECT_EQ(set->mApplExecLoadCfgNum, 3);
    // The three load entries are 72 to 74, which is why the count above is 75.
    EXPECT_STREQ(set->mFuncList[72].mName, "LoadConfiguration_1");
}

TEST_F(V250ReadTest, FewerFunctionLinesTakeTheDefaultEntries) {
    std::string text = golden("default_set.cfg");
    // Cut the list after its first 100 lines.
    text.erase(text.find("\t" + padded("User_Function_25", 32)));
    auto set = setOf(mDir.path());
    // Entry 120 lies in the part that was cut, so the old name must give way to the default, 120 -
    // 75 = 45.
    set->mFuncList[120].setName("Stale");
    EXPECT_EQ(readText(text, true, *set), -2);
    EXPECT_STREQ(set->mFuncList[120].mName, "User_Function_45");
    EXPECT_STREQ(set->mFuncList[99].mName, "User_Function_24");
    EXPECT_EQ(readText(text, false, *set), 0);
}

TEST_F(V250ReadTest, ReadingWithoutKeepingThePathLeavesTheSetUnbound) {
    auto set = setOf(mDir.path());
    ASSERT_EQ(readText(golden("default_set.cfg"), false, *set), 0);
    EXPECT_EQ(set->mSettingsPath, "");
    EXPECT_STREQ(set->mFileName, "");
    // The second argument binds the set to the path, which fills both path members.
    ASSERT_EQ(set->readSettingsFile(mPath, true, true), 0);
    EXPECT_EQ(set->mSettingsPath, mPath);
    EXPECT_EQ(std::string(set->mFileName), mPath);
    set->mSettingsPath.clear();  // nothing to write back at its end
}

TEST_F(V250ReadTest, LineFeedFilesReadAsCrLfFiles) {
    std::string text = golden("default_set.cfg");
    text = withValue(text, "picture", "4");
    std::string lf;
    for (char ch : text)
        if (ch != '\r')
            lf += ch;
    auto crlfSet = setOf(mDir.path());
    auto lfSet = setOf(mDir.path());
    ASSERT_EQ(readText(text, true, *crlfSet), 0);
    // Overwrites the file of the first read, which is fine because crlfSet has its values by now.
    ASSERT_EQ(readText(lf, true, *lfSet), 0);
    EXPECT_EQ(lfSet->mAs.mPicture, 4);
    EXPECT_TRUE(sameFileValues(*crlfSet, *lfSet));
}

TEST_F(V250ReadTest, ShippedDefaultFileOfTheProgramFolderIsRead) {
    const std::string text = withValue(golden("default_set.cfg"), "nullRadius", "9");
    zvtest::writeFile(mDir / "cfgs/dev/acad.cfg", text);
    // The constructor itself reads the shipped file: cfgs, the third argument and the bare file
    // name, without "x/", under the program folder.
    V250::DevPars shipped(mDir.path(), "x/acad.cfg", "dev");
    EXPECT_EQ(shipped.mBs.mNullRadius, 9);
    V250::DevPars faulty(mDir.path(), "x/other.cfg", "dev");
    // There is no shipped other.cfg, so the built-in 3 stays.
    EXPECT_EQ(faulty.mBs.mNullRadius, 3);
}

}  // namespace
