// Reading parameter-set files: values, the "-" rule, results and edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dev_pars.h"
#include "devpars_support.h"

using namespace devpars_test;

namespace {

// A device folder copied from the fixtures, in CR LF or LF.
class ReadTest : public TempDirTest, public ::testing::WithParamInterface<const char *> {
protected:
    // Gives each test its own copy of the device folder, in the line ends named by the parameter,
    // so a test may rewrite or delete acad.cfg and common.cfg without touching the fixtures.
    void SetUp() override {
        TempDirTest::SetUp();
        mDevDir = copyFixtureDir(std::string("devices/") + GetParam(), "dev0");
        mAppl = (mDevDir / "acad.cfg").string();
        mCommon = (mDevDir / "common.cfg").string();
    }
    bool isCrLf() const { return std::string(GetParam()) == "crlf"; }
    // Text that a test inserts uses this line end, so that an edited CR LF file does not end up
    // with mixed line ends.
    std::string nl() const { return isCrLf() ? "\r\n" : "\n"; }

    // A set of this folder that is not bound to any file, so that it never
    // writes anything back.
    std::unique_ptr<DevPars> unboundSet() {
        // Empty folders and -1 give a default set whose mSettingsPath is empty. The folder is then
        // set by hand, since that is where a read looks for the common.cfg that resolves "-"
        // values.
        auto set = std::make_unique<DevPars>("", "", "", -1);
        set->mSettingsDirPath = mDevDir.string();
        return set;
    }

    fs::path mDevDir;
    std::string mAppl;
    std::string mCommon;
};

INSTANTIATE_TEST_SUITE_P(LineEnds, ReadTest, ::testing::Values("crlf", "lf"));

}  // namespace

// The application file has "-" for transSens, rightHandMode, language and function 76, so these
// come from common.cfg. A value the application file states itself wins: rotSens is 12 there and 2
// in common.cfg.
TEST_P(ReadTest, ApplicationFileWithCommonValues) {
    auto set = unboundSet();
    ASSERT_EQ(set->readSettingsFile(mAppl, true, true), 0);
    // The second argument of the read, storePath, is true, so the set is now bound to this file.
    EXPECT_EQ(set->mSettingsPath, mAppl);
    EXPECT_EQ(set->getFileName(), mAppl);

    const DevPars &s = *set;
    struct Case {
        const char *what;
        int got;
        int want;
    };
    // mSysFuncNum is one more than the index of the last entry whose name begins with "Load":
    // LoadMyCfg at 100 gives 101. mApplExecLoadCfgNum counts the names that hold
    // "LoadConfiguration", of which the file has three; LoadMyCfg does not count.
    const Case cases[] = {
        {"mIsDom", s.mBs.mIsDom, 1},
        {"mTraSens from common.cfg", s.mBs.mTraSens, 11},
        {"mRotSens", s.mBs.mRotSens, 12},
        {"mNullRadius", s.mBs.mNullRadius, 5},
        {"mBrightnessBlue", s.mBs.mBrightnessBlue, 9},
        {"mBrightnessDspl", s.mBs.mBrightnessDspl, 1},
        {"mXSens", s.mAs.mSens.mXSens, 3},
        {"mCSens", s.mAs.mSens.mCSens, 15},
        {"mIsY", s.mAs.mIsY, 0},
        {"mIsCRev", s.mAs.mIsCRev, 1},
        {"mXRemap", s.mAs.mXRemap, 5},
        {"mMouseDirX", s.mAs.mMouseDirX, 1},
        {"mMouseDirB", s.mAs.mMouseDirB, 2},
        {"mSendDelay", s.mAs.mSendDelay, 405},
        {"mAverageNum", s.mAs.mAverageNum, 10},
        {"mTraLowMidBnd", s.mAs.mTraLowMidBnd, 30000},
        {"mRotMidHghBnd", s.mAs.mRotMidHghBnd, 0},
        {"mRotCenterMode", s.mAs.mRotCenterMode, 0},
        {"mMoveMode", s.mAs.mMoveMode, 112},
        {"mIsRightHandMode from common.cfg", s.mAs.mIsRightHandMode, 1},
        {"mIsClock", s.mAs.mIsClock, 1},
        {"mLanguage from common.cfg", s.mAs.mLanguage, 2},
        {"mPicture", s.mAs.mPicture, 4},
        {"m1", s.mKa.m1, 45},
        {"m2", s.mKa.m2, 140},
        {"mMenueB", s.mKa.mMenueB, 139},
        {"mWheelSlot[9]", s.mKa.mWheelSlot[9], 80},
        {"mAlh", s.mKa.mAlh, 12},
        {"mAnyStopped", s.mKa.mAnyStopped, 75},
        {"mSysFuncNum", s.mSysFuncNum, 101},
        {"mApplExecLoadCfgNum", s.mApplExecLoadCfgNum, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;

    struct Func {
        int idx;
        const char *name;
        const char *func;
    };
    // Entries 0 to 74 are the system functions and the user functions start at 75, so the default
    // name User_Function_64 belongs to index 75 + 64 = 139.
    const Func funcs[] = {
        {0, "--Inactive--", "<system function>"},
        {69, "ExecuteApplication_1", ""},
        {75, "Copy", "{CTRL}c"},
        {76, "Paste", "{CTRL}v"},  // "-" in the file, taken from common.cfg
        {100, "LoadMyCfg", "other.cfg"},
        {139, "User_Function_64", ""},
    };
    for (const Func &f : funcs) {
        EXPECT_EQ(s.mFuncList[f.idx].mIdx, f.idx);
        EXPECT_STREQ(s.mFuncList[f.idx].mName, f.name) << f.idx;
        EXPECT_STREQ(s.mFuncList[f.idx].mFunc, f.func) << f.idx;
    }
}

TEST_P(ReadTest, EdgeCasesOfSingleValues) {
    struct Case {
        const char *key;
        const char *text;
        std::function<int(const DevPars &)> member;
        int want;
        int result;
    };
    // A number outside its range takes the default and makes the result -2: transSens accepts 15,
    // but 16 and -1 both give 7. Digits before other text still count, so "12abc" is 12. Unknown
    // words are no error: a switch becomes 0, a direction or centre mode becomes -1. The word
    // "none" reads as 1, as it contains the letters "on".
    const std::vector<Case> cases = {
        {"transSens", "15", [](const DevPars &s) { return s.mBs.mTraSens; }, 15, 0},
        {"transSens", "16", [](const DevPars &s) { return s.mBs.mTraSens; }, 7, -2},
        {"transSens", "-1", [](const DevPars &s) { return s.mBs.mTraSens; }, 7, -2},
        {"transSens", "12abc", [](const DevPars &s) { return s.mBs.mTraSens; }, 12, 0},
        {"dominant", "yes", [](const DevPars &s) { return int(s.mBs.mIsDom); }, 0, 0},
        {"dominant", "none", [](const DevPars &s) { return int(s.mBs.mIsDom); }, 1, 0},
        {"mouseDirXTrans", "sideways", [](const DevPars &s) { return s.mAs.mMouseDirX; }, -1, 0},
        {"rotCenterMode", "middle", [](const DevPars &s) { return s.mAs.mRotCenterMode; }, -1, 0},
        {"averageNum", "0", [](const DevPars &s) { return s.mAs.mAverageNum; }, 0, 0},
        {"averageNum", "15", [](const DevPars &s) { return s.mAs.mAverageNum; }, 15, 0},
        {"averageNum", "16", [](const DevPars &s) { return s.mAs.mAverageNum; }, 1, -2},
        {"mSendDelay", "406", [](const DevPars &s) { return s.mAs.mSendDelay; }, 30, -2},
        {"moveMode", "113", [](const DevPars &s) { return s.mAs.mMoveMode; }, 113, 0},
        {"moveMode", "114", [](const DevPars &s) { return s.mAs.mMoveMode; }, 0, -2},
        {"language", "3", [](const DevPars &s) { return s.mAs.mLanguage; }, 0, -2},
        {"language", "1", [](const DevPars &s) { return s.mAs.mLanguage; }, 1, 0},
        {"2", "200", [](const DevPars &s) { return int(s.mKa.m2); }, 200, 0},
        {"2", "32767", [](const DevPars &s) { return int(s.mKa.m2); }, 32767, 0},
        // More than the int16 member holds: refused, not wrapped.
        {"2", "70000", [](const DevPars &s) { return int(s.mKa.m2); }, 0, -2},
        {"traLowMidBnd", "40000", [](const DevPars &s) { return int(s.mAs.mTraLowMidBnd); }, 110,
         -2},
        {"wheelSlot10", "99999999999", [](const DevPars &s) { return int(s.mKa.mWheelSlot[9]); }, 0,
         -2},
    };
    // Kept unchanged, so that every case edits the same starting text and no case sees the edit of
    // the one before.
    const std::string original = readFile(mAppl);
    for (const Case &c : cases) {
        // Find the key's current value in the fixture and put the new one there.
        std::string text = original;
        // The tab in front and the padded key make the match exact: the key "2" is not found
        // inside a longer key or a value.
        const std::string lead = "\t" + paddedKey(c.key) + "= ";
        const size_t at = text.find(lead);
        ASSERT_NE(at, std::string::npos) << c.key;
        // Replaces the whole value field of 34 characters, so nothing of a longer old value is
        // left behind and the comment after it keeps its column.
        text.replace(at + lead.size(), 34, paddedValue(c.text));
        writeFile(mAppl, text);

        // A new set for each case, so a value left from an earlier read cannot pass for the one
        // expected here.
        auto set = unboundSet();
        EXPECT_EQ(set->readSettingsFile(mAppl, true, true), c.result) << c.key << "=" << c.text;
        EXPECT_EQ(c.member(*set), c.want) << c.key << "=" << c.text;
        // The values around it are read all the same.
        EXPECT_EQ(set->mBs.mRotSens, 12) << c.key;
        // Together with rotSens this shows that a refused value does not stop the read: other
        // sections still get their values from the file.
        EXPECT_EQ(set->mKa.mAnyStopped, 75) << c.key;
    }
}

TEST_P(ReadTest, KeysThatAreNotFound) {
    const std::string original = readFile(mAppl);
    // Keys are compared with their case.
    writeFile(mAppl, replaced(original, "\trotSens ", "\tRotSens "));
    auto set = unboundSet();
    // A missing key counts like a bad value: the member takes its default, 7 for rotSens, and the
    // result is -2 although the rest was read.
    EXPECT_EQ(set->readSettingsFile(mAppl, true, true), -2);
    EXPECT_EQ(set->mBs.mRotSens, 7);
    EXPECT_EQ(set->mBs.mNullRadius, 5);

    // A key behind an empty line of its section is not found.
    writeFile(mAppl, replaced(original, "\tpicture", nl() + "\tpicture"));
    set = unboundSet();
    // The empty line ends the section for the search, so picture falls back from 4 to its default
    // 0, while language is still resolved through common.cfg.
    EXPECT_EQ(set->readSettingsFile(mAppl, true, true), -2);
    EXPECT_EQ(set->mAs.mPicture, 0);
    EXPECT_EQ(set->mAs.mLanguage, 2);
}

TEST_P(ReadTest, FunctionSectionWithSystemLinesOnly) {
    std::string text = readFile(mAppl);
    // Copy is the first user entry, index 75. Cutting the text from here leaves the 75 system
    // lines, 0 to 74.
    const size_t from = text.find("\tCopy ");
    ASSERT_NE(from, std::string::npos);
    text.erase(from);  // the 65 user lines are the end of the file
    writeFile(mAppl, text);

    auto set = unboundSet();
    // The missing lines are reported as -2, yet their entries are filled with the default names
    // and their own indexes, so the list has no gaps.
    EXPECT_EQ(set->readSettingsFile(mAppl, true, true), -2);
    EXPECT_STREQ(set->mFuncList[75].mName, "User_Function_00");
    EXPECT_STREQ(set->mFuncList[139].mName, "User_Function_64");
    EXPECT_EQ(set->mFuncList[139].mIdx, 139);
    EXPECT_EQ(set->mSysFuncNum, 75);  // the last "Load" entry is entry 74
    EXPECT_EQ(set->mBs.mRotSens, 12);
}

TEST_P(ReadTest, NoEntryBeginsWithLoad) {
    std::string text = readFile(mAppl);
    // Adding 2 skips the tab and the "L", so "\tLoadMyCfg " becomes "\tXoadMyCfg ". The length
    // stays the same and the columns do not move.
    for (const char *name : {"\tLoadConfiguration_1", "\tLoadConfiguration_2",
                             "\tLoadConfiguration_3", "\tLoadMyCfg "})
        text = replaced(text, name, std::string("\tX") + (name + 2));
    writeFile(mAppl, text);
    auto set = unboundSet();
    // Names are taken from the file as they stand, so renamed system entries are no error. With no
    // "Load" entry left, the count is 0 rather than an index plus one.
    EXPECT_EQ(set->readSettingsFile(mAppl, true, true), 0);
    EXPECT_EQ(set->mSysFuncNum, 0);
    // Nor does any name hold the load-configuration stem any more.
    EXPECT_EQ(set->mApplExecLoadCfgNum, 0);
}

TEST_P(ReadTest, DashWithoutCommonFile) {
    fs::remove(mCommon);
    auto set = unboundSet();
    // Unresolved "-" reaches the checkers without an error.
    EXPECT_EQ(set->readSettingsFile(mAppl, true, true), 0);
    // This is not the default 7: the unresolved "-" is read as the number 0, which is within the
    // range of transSens and so raises no error.
    EXPECT_EQ(set->mBs.mTraSens, 0);
    EXPECT_FALSE(set->mAs.mIsRightHandMode);
    EXPECT_EQ(set->mAs.mLanguage, 0);
    // A "-" function line takes the default entry.
    EXPECT_STREQ(set->mFuncList[76].mName, "User_Function_01");
    EXPECT_STREQ(set->mFuncList[76].mFunc, "");
    EXPECT_STREQ(set->mFuncList[75].mName, "Copy");
}

TEST_P(ReadTest, MissingFileLeavesTheSetAlone) {
    auto set = unboundSet();
    // A value that is not the default, so a failed read that reset the set would show in the
    // comparison below.
    set->mBs.mTraSens = 14;
    set->mSettingsPath = "/some/where.cfg";
    set->setFileName("/some/where.cfg");
    // Copies just the ZvDevPars part, the plain values. The paths are not in it and are checked
    // separately.
    ZvDevPars before = *set;
    // With failOnError true, a file that cannot be read gives -1 before any value or path of the
    // set is changed.
    EXPECT_EQ(set->readSettingsFile(path("missing.cfg"), true, true), -1);
    EXPECT_EQ(std::memcmp(static_cast<ZvDevPars *>(set.get()), &before, sizeof(before)), 0);
    EXPECT_EQ(set->mSettingsPath, "/some/where.cfg");
    // A folder is no file either.
    EXPECT_EQ(set->readSettingsFile(mDevDir.string(), true, true), -1);

    // Without failOnError every value takes its default and the result is 0.
    EXPECT_EQ(set->readSettingsFile(path("missing.cfg"), false, false), 0);
    EXPECT_EQ(set->mBs.mTraSens, 7);
    EXPECT_STREQ(set->mFuncList[75].mName, "User_Function_00");
}

TEST_P(ReadTest, StorePathFalseKeepsTheBinding) {
    auto set = unboundSet();
    // Bound to common.cfg while acad.cfg is read: the values must come from the file that is read,
    // the binding must stay.
    set->mSettingsPath = mCommon;
    EXPECT_EQ(set->readSettingsFile(mAppl, false, true), 0);
    EXPECT_EQ(set->mBs.mRotSens, 12);
    EXPECT_EQ(set->mSettingsPath, mCommon);
    // The file name was empty before the read. It is taken from mSettingsPath and not from the
    // file just read, even when storePath is false.
    EXPECT_EQ(set->getFileName(), mCommon);
}

TEST_P(ReadTest, CommonFileReadDirectly) {
    auto set = unboundSet();
    // The same file serves here as the main file, so its own values count: rotSens is 2, not the
    // 12 of acad.cfg.
    EXPECT_EQ(set->readSettingsFile(mCommon, true, true), 0);
    EXPECT_EQ(set->mBs.mTraSens, 11);
    EXPECT_EQ(set->mBs.mRotSens, 2);
    EXPECT_TRUE(set->mAs.mIsRightHandMode);
    EXPECT_EQ(set->mAs.mLanguage, 2);
    EXPECT_STREQ(set->mFuncList[76].mName, "Paste");
}

TEST_P(ReadTest, LongNamesAndTextsAreCut) {
    std::string text = readFile(mAppl);
    // Both are longer than their fields, which keep 31 characters of a name and 255 of a text. The
    // cut is silent: the result stays 0.
    const std::string longName(40, 'N');
    const std::string longText(300, 't');
    text = replaced(text, "\t" + paddedKey("Copy") + "= " + paddedValue("{CTRL}c"),
                    "\t" + longName + "= " + longText);
    writeFile(mAppl, text);
    auto set = unboundSet();
    EXPECT_EQ(set->readSettingsFile(mAppl, true, true), 0);
    EXPECT_EQ(set->mFuncList[75].getName(), longName.substr(0, 31));
    EXPECT_EQ(set->mFuncList[75].getFunc(), longText.substr(0, 255));
}

// A name or text cut inside a run of blanks (by its field: a key line with
// no "=", whose comment belongs to the key; or by a NUL byte) is kept without
// them, as the file written from the set reads back.
TEST_P(ReadTest, CutNamesAndTextsEndWithoutBlanksAndReadBackAsWritten) {
    std::string text = readFile(mAppl);
    // Cut at 31 characters, this leaves "Copy" and 27 blanks, which must go.
    const std::string name = "Copy" + std::string(40, ' ') + "# a comment";
    // Cut at 255 characters, this leaves the 250 letters, the tab and 4 blanks. The tab counts as
    // a blank, so 250 letters remain.
    const std::string func = std::string(250, 't') + "\t" + std::string(20, ' ') + "end";
    // The NUL is added as a single char, since a string literal would end at it. The name stops
    // there, and the two blanks before it are dropped.
    const std::string nulName = std::string("Cut  ") + '\0' + "   rest";
    // Three lines take the place of the one for Copy, so they become entries 75, 76 and 77 and the
    // lines after them move down by two.
    text = replaced(text, "\t" + paddedKey("Copy") + "= " + paddedValue("{CTRL}c"),
                    "\t" + name + nl() + "\tPaste = " + func + nl() + "\t" + nulName + " = x");
    writeFile(mAppl, text);
    auto set = unboundSet();
    // The result is left unchecked, as this test is about the stored names and texts. With
    // storePath false the set stays unbound.
    set->readSettingsFile(mAppl, false, false);
    EXPECT_EQ(set->mFuncList[75].getName(), "Copy");
    EXPECT_EQ(set->mFuncList[76].getFunc(), std::string(250, 't'));
    EXPECT_EQ(set->mFuncList[77].getName(), "Cut");
    // A text that is "-" up to a NUL byte takes the default entry.
    text = replaced(text, "\t" + nulName + " = x",
                    "\t" + nulName + " = -" + std::string(1, '\0') + "x");
    writeFile(mAppl, text);
    set->readSettingsFile(mAppl, false, false);
    EXPECT_EQ(set->mFuncList[77].getName(), DevPars::getDefDevPars().mFuncList[77].getName());
    text = replaced(text, "\t" + nulName + " = -" + std::string(1, '\0') + "x",
                    "\t" + nulName + " = x");
    // A name whose load-configuration part lies beyond the field is not counted.
    const int loadCfgNum = set->mApplExecLoadCfgNum;
    text = replaced(text, "\t" + nulName + " = x",
                    "\t" + nulName + " = x" + nl() + "\t" + std::string(30, 'N') +
                        "LoadConfiguration_9 = y");
    writeFile(mAppl, text);
    set->readSettingsFile(mAppl, false, false);
    EXPECT_EQ(set->mApplExecLoadCfgNum, loadCfgNum);

    const std::string written = (mDevDir / "written.cfg").string();
    // Writes the set as a whole new file beside common.cfg, where the read below can resolve its
    // "-" values.
    ASSERT_EQ(set->writeSettingsFileFirstTime(written), 0);
    auto again = unboundSet();
    EXPECT_EQ(again->readSettingsFile(written, false, false), 0);
    const ZvDevPars &a = *set, &b = *again;
    // Compares all bytes, including those behind the end of each name and text, so leftovers of a
    // longer earlier string in a field would fail here too.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(ZvDevPars)), 0);
}
