// Rewriting 2.5.x parameter-set files in place, round trips through both
// writers, and the write-back at the end of a bound set.
#include <gtest/gtest.h>

#include <string>

#include "v250_support.h"

using namespace v250_test;

namespace {

class V250RewriteTest : public ::testing::Test {
protected:
    V250RewriteTest()
        : mDir("zv_v250_rewrite"), mAppl(mDir / "appl.cfg"), mCommon(mDir / "common.cfg") {}

    // Declared first because both paths are built from it during construction.
    zvtest::TempDir mDir;
    std::string mAppl;
    std::string mCommon;
};

TEST_F(V250RewriteTest, WriteThenReadGivesTheSameRecord) {
    auto set = setOf(mDir.path());
    set->mBs.mIsDom = true;
    set->mBs.mRotSens = 2;
    set->mAs.mMouseDirB = 1;
    set->mAs.mRotCenterMode = 0;
    set->mAs.mIsRightHandMode = true;
    set->mAs.mLanguage = 2;
    set->mAs.mRotMidHghBnd = 30000;
    set->mKa.mMenueB = 139;
    set->mKa.mWheelSlot[12] = 75;
    set->mKa.mAnyStopped = 3;
    set->mFuncList[77].setName("Paste");
    set->mFuncList[77].setFunc("^v");
    set->mFuncList[70].setFunc("notepad.exe");
    // Both files must exist before the read, which looks up "-" values in common.cfg.
    ASSERT_EQ(set->writeSettingsFileFirstTime(mCommon), 0);
    ASSERT_EQ(set->writeSettingsFileFirstTime(mAppl), 0);

    auto read = setOf(mDir.path());
    ASSERT_EQ(read->readSettingsFile(mAppl, false, true), 0);
    EXPECT_TRUE(sameFileValues(*set, *read));
    // Checked by itself because the count comes from reading the list; a set with the built-in
    // list has 6.
    EXPECT_EQ(read->mApplExecLoadCfgNum, 3);
}

TEST_F(V250RewriteTest, InPlaceKeepsTheFileAndSendsDashValuesToCommon) {
    // A file as a user may have left it: an own comment line and a blank line.
    std::string appl = golden("default_set.cfg");
    const std::string advanced = "[ADVANCED]\r\n";
    appl.replace(appl.find(advanced), advanced.size(), advanced + "# tuned by hand\r\n");
    const std::string keys = "[KEYS]";
    appl.insert(appl.find(keys), "\r\n");
    zvtest::writeFile(mAppl, appl);
    zvtest::writeFile(mCommon, golden("common.cfg"));

    auto set = setOf(mDir.path());
    // Reading first gives the set the file's own values, so the rewrite changes just what is
    // assigned below.
    ASSERT_EQ(set->readSettingsFile(mAppl, false, true), 0);
    set->mBs.mTraSens = 9;
    // The set file has "-" for this key, so the 2 must turn up in common.cfg while the line here
    // keeps its dash.
    set->mAs.mLanguage = 2;
    set->mAs.mMouseDirX = 2;
    set->mFuncList[3].setFunc("<changed>");
    set->mFuncList[80].setName("Paste");
    set->mFuncList[80].setFunc("^v");
    ASSERT_EQ(set->writeSettingsFile(mAppl), 0);

    std::string expected = withValue(appl, "transSens", "9");
    expected = withValue(expected, "mouseDirXTrans", "vert");
    expected = withValue(expected, "SaveSettings", "<changed>");
    const std::string user80 = "\t" + padded("User_Function_05", 32) + "= ";
    // The name has to be replaced before the next edit, which finds the line by its new key
    // "Paste".
    expected.replace(expected.find(user80), user80.size(), "\t" + padded("Paste", 32) + "= ");
    expected = withValue(expected, "Paste", "^v");
    EXPECT_EQ(zvtest::readFile(mAppl), expected);
    EXPECT_EQ(zvtest::readFile(mCommon), withValue(golden("common.cfg"), "language", "2"));

    auto read = setOf(mDir.path());
    ASSERT_EQ(read->readSettingsFile(mAppl, false, true), 0);
    EXPECT_TRUE(sameFileValues(*set, *read));
}

TEST_F(V250RewriteTest, CommonFileItselfTakesEveryValue) {
    zvtest::writeFile(mCommon, golden("common.cfg"));
    auto set = setOf(mDir.path());
    set->mAs.mLanguage = 1;
    set->mAs.mIsRightHandMode = true;
    // With common.cfg as the target there is nowhere to pass values on to, so language and hand
    // mode are written straight into it.
    ASSERT_EQ(set->writeSettingsFile(mCommon), 0);
    std::string expected = withValue(golden("common.cfg"), "language", "1");
    expected = withValue(expected, "rightHandMode", "on");
    EXPECT_EQ(zvtest::readFile(mCommon), expected);
}

TEST_F(V250RewriteTest, KeyMissingInTheFileIsSkipped) {
    // The writer neither adds the missing line nor reports an error: picture 4 is dropped, while
    // nullRadius is still written.
    const std::string appl = withoutKey(golden("default_set.cfg"), "picture");
    zvtest::writeFile(mAppl, appl);
    zvtest::writeFile(mCommon, golden("common.cfg"));
    auto set = setOf(mDir.path());
    set->mAs.mPicture = 4;
    set->mBs.mNullRadius = 5;
    ASSERT_EQ(set->writeSettingsFile(mAppl), 0);
    EXPECT_EQ(zvtest::readFile(mAppl), withValue(appl, "nullRadius", "5"));
}

TEST_F(V250RewriteTest, WithoutCommonFileNothingIsWritten) {
    zvtest::writeFile(mAppl, golden("default_set.cfg"));
    auto set = setOf(mDir.path());
    set->mBs.mTraSens = 1;
    // The missing common.cfg is noticed before the set file is touched, so no half-written state
    // is left.
    EXPECT_EQ(set->writeSettingsFile(mAppl), -2);
    EXPECT_EQ(zvtest::readFile(mAppl), golden("default_set.cfg"));
    auto noFolder = setOf("");
    EXPECT_EQ(noFolder->writeSettingsFile(mAppl), -2);
    // A missing set file gives -1 although common.cfg is missing as well.
    EXPECT_EQ(set->writeSettingsFile(mDir / "none.cfg"), -1);
    // Neither a new common.cfg nor a temporary file may remain after the failed writes.
    EXPECT_EQ(zvtest::listDir(mDir.path()), std::vector<std::string>{"appl.cfg"});
}

TEST_F(V250RewriteTest, BoundSetIsWrittenBackAtItsEndAndAnUnboundOneIsNot) {
    zvtest::writeFile(mAppl, golden("default_set.cfg"));
    zvtest::writeFile(mCommon, golden("common.cfg"));
    {
        // The block ends the set before the file is read; the changed 2 is lost because no path
        // was kept.
        auto unbound = setOf(mDir.path());
        ASSERT_EQ(unbound->readSettingsFile(mAppl, false, true), 0);
        unbound->mBs.mTraSens = 2;
    }
    EXPECT_EQ(zvtest::readFile(mAppl), golden("default_set.cfg"));
    {
        auto bound = setOf(mDir.path());
        // Differs from the block above in the kept path alone, which is what makes the end of the
        // set write the 2.
        ASSERT_EQ(bound->readSettingsFile(mAppl, true, true), 0);
        bound->mBs.mTraSens = 2;
    }
    EXPECT_EQ(zvtest::readFile(mAppl), withValue(golden("default_set.cfg"), "transSens", "2"));
}

}  // namespace
