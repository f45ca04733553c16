// Writing parameter-set files: the whole commented file, and in place.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dev_pars.h"
#include "devpars_support.h"

using namespace devpars_test;

namespace {

// Starts without device files, for the tests that write a whole new file. The tests that edit
// existing files use InPlaceTest.
class WriteTest : public TempDirTest {
protected:
    // A set of the folder dir that is bound to no file, so that it never
    // writes anything back by itself.
    std::unique_ptr<DevPars> unboundSet(const fs::path &dir) {
        // The default set has no path of its own. The folder is needed all the same, because
        // writing in place has to find the common.cfg that takes the "-" values.
        auto set = std::make_unique<DevPars>("", "", "", -1);
        set->mSettingsDirPath = dir.string();
        return set;
    }
};

// Works on a copied device folder, once with CR LF and once with LF, since writing in place has to
// keep the text around a value as it is found.
class InPlaceTest : public WriteTest, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override {
        WriteTest::SetUp();
        mDevDir = copyFixtureDir(std::string("devices/") + GetParam(), "dev0");
        mAppl = (mDevDir / "acad.cfg").string();
        mCommon = (mDevDir / "common.cfg").string();
    }
    fs::path mDevDir;
    std::string mAppl;
    std::string mCommon;
};

INSTANTIATE_TEST_SUITE_P(LineEnds, InPlaceTest, ::testing::Values("crlf", "lf"));

// The line of key with a new value, its comment kept.
std::string withValue(const std::string &text, const std::string &key, const std::string &oldValue,
                      const std::string &newValue) {
    // Both prefixes end with the value field, so the comment behind it is left out of the
    // replacement and must appear unchanged in the expected text.
    return replaced(text, linePrefix(key, oldValue), linePrefix(key, newValue));
}

}  // namespace

TEST_F(WriteTest, FirstTimeFileOfTheBuiltInDefaults) {
    fs::create_directories(mDir / "dev0");
    auto set = unboundSet(mDir / "dev0");
    // The base name decides the form: from the same set, acad.cfg gets "-" for the shared values
    // and common.cfg gets the values.
    ASSERT_EQ(set->writeSettingsFileFirstTime(path("dev0/acad.cfg")), 0);
    EXPECT_EQ(readFile(mDir / "dev0/acad.cfg"), readFile(fixture("golden/first_time_appl.cfg")));

    // The common file holds the shared values themselves.
    ASSERT_EQ(set->writeSettingsFileFirstTime(path("dev0/common.cfg")), 0);
    EXPECT_EQ(readFile(mDir / "dev0/common.cfg"),
              readFile(fixture("golden/first_time_common.cfg")));
}

TEST_F(WriteTest, FirstTimeFileReadsBack) {
    fs::create_directories(mDir / "dev0");
    auto set = unboundSet(mDir / "dev0");
    // The values differ from the defaults, so a member that is not written or not read back shows
    // up in the comparisons. The name of 31 and the text of 255 characters just fill their fields.
    set->mBs.mIsDom = true;
    set->mBs.mNullRadius = 15;
    set->mAs.mMouseDirC = 2;
    set->mAs.mRotCenterMode = 0;
    set->mAs.mMoveMode = 103;
    set->mAs.mTraMidHghBnd = 30000;
    set->mAs.mIsRightHandMode = true;
    set->mAs.mLanguage = 2;
    set->mKa.mWheelSlot[27] = 139;
    set->mKa.mAnyStarted = 140;
    set->mFuncList[90].setName(std::string(31, 'n'));
    set->mFuncList[90].setFunc(std::string(255, 'f'));
    set->mFuncList[91].setName("Open Drawing");
    // An "=" inside a text is allowed, as the first one on the line has already ended the key. A
    // text that begins with "=" is refused, as a later test shows.
    set->mFuncList[91].setFunc("{CTRL}o = open");
    // The common file has to be written first, while the set still holds true and 2. The set is
    // then changed, so if the application file held these values itself, false and 0 would come
    // back.
    ASSERT_EQ(set->writeSettingsFileFirstTime(path("dev0/common.cfg")), 0);
    set->mAs.mIsRightHandMode = false;  // the application file leaves it to common.cfg
    set->mAs.mLanguage = 0;
    ASSERT_EQ(set->writeSettingsFileFirstTime(path("dev0/acad.cfg")), 0);

    auto back = unboundSet(mDir / "dev0");
    ASSERT_EQ(back->readSettingsFile(path("dev0/acad.cfg"), true, true), 0);
    // Puts back what common.cfg holds, so that the set can be compared with the one read through
    // both files.
    set->mAs.mIsRightHandMode = true;
    set->mAs.mLanguage = 2;
    EXPECT_EQ(std::memcmp(&back->mBs, &set->mBs, sizeof(set->mBs)), 0);
    EXPECT_EQ(std::memcmp(&back->mAs, &set->mAs, sizeof(set->mAs)), 0);
    EXPECT_EQ(std::memcmp(&back->mKa, &set->mKa, sizeof(set->mKa)), 0);
    EXPECT_EQ(std::memcmp(back->mFuncList, set->mFuncList, sizeof(set->mFuncList)), 0);
    // Read from the file: the built-in names count three load entries.
    EXPECT_EQ(back->mSysFuncNum, 75);
    EXPECT_EQ(back->mApplExecLoadCfgNum, 3);
}

TEST_F(WriteTest, FirstTimeIntoMissingFolderFails) {
    auto set = unboundSet(mDir);
    // The writer does not create folders; it fails with -1 and leaves nothing behind.
    EXPECT_EQ(set->writeSettingsFileFirstTime(path("nowhere/acad.cfg")), -1);
    EXPECT_FALSE(fs::exists(mDir / "nowhere"));
}

TEST_F(WriteTest, FirstTimeRefusesNamesThatWouldBreakTheFile) {
    fs::create_directories(mDir / "dev0");
    auto set = unboundSet(mDir / "dev0");
    // These would change the meaning of a line: "#" starts a comment, a line break makes two
    // lines, "=" ends the key and brackets look like a section. As user entries are read by
    // position, an extra or lost line would shift all entries after it.
    set->mFuncList[80].setName("Bad#Name");
    set->mFuncList[81].setName("Two\r\nLines");
    set->mFuncList[82].setName("key=value");
    set->mFuncList[83].setName("");
    set->mFuncList[84].setFunc("=starts with equals");
    set->mFuncList[85].setFunc("text # with comment");
    set->mFuncList[86].setName("[SECTION]");
    set->mFuncList[87].setName("Fine Name");
    set->mFuncList[87].setFunc("fine text");
    // A system entry is checked as well; its text may not begin with a tab.
    set->mFuncList[1].setFunc("\tsystem");
    ASSERT_EQ(set->writeSettingsFileFirstTime(path("dev0/common.cfg")), 0);

    auto back = unboundSet(mDir / "dev0");
    ASSERT_EQ(back->readSettingsFile(path("dev0/common.cfg"), true, true), 0);
    // Each refused entry was written as its default; every position holds.
    for (int i = 80; i <= 86; ++i) {
        char name[32];
        // The default name counts from the first user entry at 75, so entry 80 is
        // User_Function_05.
        std::snprintf(name, sizeof(name), "User_Function_%02d", i - 75);
        EXPECT_EQ(back->mFuncList[i].getName(), name) << i;
        EXPECT_EQ(back->mFuncList[i].getFunc(), "") << i;
    }
    EXPECT_STREQ(back->mFuncList[1].mFunc, "<system function>");
    // Entry 87 follows the refused ones, so finding it in its place shows that no line was added
    // or dropped before it.
    EXPECT_STREQ(back->mFuncList[87].mName, "Fine Name");
    EXPECT_STREQ(back->mFuncList[87].mFunc, "fine text");
    EXPECT_STREQ(back->mFuncList[139].mName, "User_Function_64");
}

TEST_P(InPlaceTest, KeepsCommentsAndOrderAndSendsDashValuesToCommon) {
    const std::string applBefore = readFile(mAppl);
    const std::string commonBefore = readFile(mCommon);
    auto set = unboundSet(mDevDir);
    ASSERT_EQ(set->readSettingsFile(mAppl, true, true), 0);

    // A value goes to the file that states it: where acad.cfg has "-", the line stays as it is and
    // common.cfg gets the value.
    set->mBs.mRotSens = 3;              // own value
    set->mBs.mTraSens = 4;              // "-": goes to common.cfg
    set->mAs.mIsRightHandMode = false;  // "-"
    set->mAs.mLanguage = 1;             // "-"
    set->mAs.mMouseDirA = 1;
    set->mKa.mWheelSlot[27] = 77;
    set->mFuncList[80].setName("Undo");  // a user entry: by position
    set->mFuncList[80].setFunc("{CTRL}z");
    set->mFuncList[76].setName("Cut");  // its line is "-": to common.cfg
    set->mFuncList[76].setFunc("{CTRL}x");
    set->mFuncList[1].setFunc("changed");    // a system entry: by its name
    set->mFuncList[2].setName("NoSuchKey");  // a name no line has: not written
    set->mFuncList[2].setFunc("lost");
    // The result is 0 even though the entry named NoSuchKey found no line and its text was not
    // saved.
    ASSERT_EQ(set->writeSettingsFile(mAppl), 0);

    std::string applWant = applBefore;
    applWant = withValue(applWant, "rotSens", "12", "3");
    applWant = withValue(applWant, "mouseDirXRot", "off", "horz");
    applWant = withValue(applWant, "wheelSlot28", "0", "77");
    // User entry 80 is the line User_Function_05, as 75 + 5 = 80. It is found by position, so its
    // name can change along with its text.
    applWant =
        replaced(applWant, linePrefix("User_Function_05", ""), linePrefix("Undo", "{CTRL}z"));
    applWant = replaced(applWant, linePrefix("SetZero", "<system function>"),
                        linePrefix("SetZero", "changed"));
    // The whole text is compared, so a changed comment, a moved line or an added one fails as well
    // as a wrong value.
    EXPECT_EQ(readFile(mAppl), applWant);

    std::string commonWant = commonBefore;
    commonWant = withValue(commonWant, "transSens", "11", "4");
    commonWant = withValue(commonWant, "rightHandMode", "on", "off");
    commonWant = withValue(commonWant, "language", "2", "1");
    // The renamed entry 76 replaces the Paste line at the same position in common.cfg, while
    // acad.cfg keeps its "-".
    commonWant = replaced(commonWant, linePrefix("Paste", "{CTRL}v"), linePrefix("Cut", "{CTRL}x"));
    EXPECT_EQ(readFile(mCommon), commonWant);
}

TEST_P(InPlaceTest, PathIsTheCommonFile) {
    const std::string before = readFile(mCommon);
    auto set = unboundSet(mDevDir);
    ASSERT_EQ(set->readSettingsFile(mCommon, true, true), 0);
    set->mBs.mNullRadius = 9;
    // When the path is the common file itself, its values are written straight to it and no second
    // file is involved.
    ASSERT_EQ(set->writeSettingsFile(mCommon), 0);
    EXPECT_EQ(readFile(mCommon), withValue(before, "nullRadius", "3", "9"));
}

TEST_P(InPlaceTest, MissingFilesAreReportedAndNothingIsWritten) {
    const std::string applBefore = readFile(mAppl);
    const std::string commonBefore = readFile(mCommon);
    auto set = unboundSet(mDevDir);
    ASSERT_EQ(set->readSettingsFile(mAppl, true, true), 0);
    // One change for each file: rotSens belongs to acad.cfg and transSens, "-" there, to
    // common.cfg. Either file would differ if it were written.
    set->mBs.mRotSens = 1;
    set->mBs.mTraSens = 1;

    // -1 stands for the missing file itself. It is noticed before common.cfg is touched, and the
    // file is not created.
    EXPECT_EQ(set->writeSettingsFile((mDevDir / "missing.cfg").string()), -1);
    EXPECT_FALSE(fs::exists(mDevDir / "missing.cfg"));
    EXPECT_EQ(readFile(mCommon), commonBefore);

    fs::remove(mCommon);
    // -2 stands for a missing common.cfg. acad.cfg keeps its old rotSens, so a save is never left
    // half done between the two files.
    EXPECT_EQ(set->writeSettingsFile(mAppl), -2);
    EXPECT_EQ(readFile(mAppl), applBefore);
    EXPECT_FALSE(fs::exists(mCommon));
}

TEST_P(InPlaceTest, MissingKeyIsNotAdded) {
    std::string text = readFile(mAppl);
    const size_t at = text.find("\tautoFit");
    ASSERT_NE(at, std::string::npos);
    // Removes the line up to and including its "\n", which takes a "\r" before it along, so no
    // empty line is left to end the section early.
    text.erase(at, text.find('\n', at) + 1 - at);
    writeFile(mAppl, text);

    auto set = unboundSet(mDevDir);
    EXPECT_EQ(set->readSettingsFile(mAppl, true, true), -2);
    set->mAs.mIsAutoFit = true;
    set->mBs.mRotSens = 4;
    // Writing in place changes existing lines and adds none. The new autoFit value is dropped
    // without an error, and rotSens is still saved.
    EXPECT_EQ(set->writeSettingsFile(mAppl), 0);
    const std::string after = readFile(mAppl);
    EXPECT_EQ(after.find("autoFit"), std::string::npos);
    EXPECT_EQ(after, withValue(text, "rotSens", "12", "4"));
}

TEST_P(InPlaceTest, RefusedFunctionLinesStayAsTheyWere) {
    const std::string before = readFile(mAppl);
    auto set = unboundSet(mDevDir);
    ASSERT_EQ(set->readSettingsFile(mAppl, true, true), 0);
    // In place, a refused entry leaves its old line standing. This differs from the first-time
    // writer, which puts the default entry there.
    set->mFuncList[75].setFunc("a\nb");
    set->mFuncList[77].setName("x#y");
    set->mFuncList[78].setName("");
    ASSERT_EQ(set->writeSettingsFile(mAppl), 0);
    EXPECT_EQ(readFile(mAppl), before);
}

TEST_P(InPlaceTest, SetWithoutFolderHasNoCommonFileToWrite) {
    const std::string before = readFile(mAppl);
    DevPars set("", "", "", -1);
    // Without a folder there is no common.cfg to find, so the call ends with -2. The set holds
    // defaults such as 7 for rotSens where the file has 12, so a write would show.
    EXPECT_EQ(set.writeSettingsFile(mAppl), -2);
    EXPECT_EQ(readFile(mAppl), before);
}
