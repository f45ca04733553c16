// A 2.5.x parameter set bound to its file in a settings folder: the common.cfg
// fallback, a new folder filled from the program folder's shipped sets, a set
// file with a bad value, and a common.cfg that is missing or has bad or
// missing values.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "log_capture.h"
#include "v250_support.h"

using namespace v250_test;

namespace {

// Sets up a program folder path and a settings folder with an empty Devices folder in it. The
// tests put files there before they call make(), because the constructor of the set already reads,
// copies or writes them.
class V250FileSetTest : public ::testing::Test {
protected:
    V250FileSetTest()
        : mTmp("zv_v250_file_set"), mProgDir(mTmp / "prog"), mDir(mTmp / "settings"),
          mFolder(mDir + "/Devices") {
        fs::create_directories(mFolder);
    }

    // Returns the set by pointer so that a test decides when it is destroyed, which matters
    // because the destructor writes the values back to the bound file.
    std::unique_ptr<V250::DevPars> make(const std::string &fileName) {
        return std::make_unique<V250::DevPars>(mProgDir, mDir, "Devices", fileName);
    }

    // Must stay the first member: the paths below are initialised from it, and members are
    // initialised in the order of their declaration.
    zvtest::TempDir mTmp;
    std::string mProgDir;
    std::string mDir;
    std::string mFolder;
};

TEST_F(V250FileSetTest, EmptyNameBindsTheCommonFile) {
    zvtest::writeFile(mFolder + "/common.cfg", withValue(golden("common.cfg"), "transSens", "12"));
    zvtest::LogCapture log("zv_v250_log", "log.txt", {CRT});
    auto set = make("");
    EXPECT_EQ(set->mSettingsPath, mFolder + "/common.cfg");
    EXPECT_EQ(set->mSettingsDirPath, mFolder);
    EXPECT_EQ(set->mBs.mTraSens, 12);
    EXPECT_NE(log.stop().find("Constructing using " + mDir + "/Devices/ ..."), std::string::npos);
}

TEST_F(V250FileSetTest, MissingFolderIsMadeAndFilledFromTheProgramFolder) {
    // The fixture has made the folder, so it is removed again. The two shipped files get values of
    // their own, 9 and 1, to show that both were copied and not replaced by defaults.
    fs::remove_all(mFolder);
    zvtest::writeFile(mProgDir + "/cfgs/appl.cfg",
                      withValue(golden("default_set.cfg"), "nullRadius", "9"));
    zvtest::writeFile(mProgDir + "/cfgs/common.cfg",
                      withValue(golden("common.cfg"), "language", "1"));
    auto set = make("appl.cfg");
    EXPECT_EQ(set->mSettingsPath, mFolder + "/appl.cfg");
    EXPECT_TRUE(fs::exists(mFolder + "/common.cfg"));
    EXPECT_EQ(set->mBs.mNullRadius, 9);
    EXPECT_EQ(set->mAs.mLanguage, 1);  // its "-" from the copied common.cfg
}

TEST_F(V250FileSetTest, MissingSetFileFallsBackOnCommonAndWritesItThere) {
    zvtest::writeFile(mFolder + "/common.cfg", withValue(golden("common.cfg"), "nullRadius", "5"));
    {
        // The block ends the life of the set, and with it the changed 6 is written. As the set is
        // bound to common.cfg, the value goes there and no appl.cfg appears.
        auto set = make("appl.cfg");
        EXPECT_EQ(set->mSettingsPath, mFolder + "/common.cfg");
        EXPECT_EQ(set->mBs.mNullRadius, 5);
        set->mBs.mNullRadius = 6;
    }
    EXPECT_FALSE(fs::exists(mFolder + "/appl.cfg"));
    EXPECT_EQ(zvtest::readFile(mFolder + "/common.cfg"),
              withValue(golden("common.cfg"), "nullRadius", "6"));
}

TEST_F(V250FileSetTest, SetFileWithABadValueIsWrittenAnew) {
    zvtest::writeFile(mFolder + "/common.cfg", golden("common.cfg"));
    // The 99 is refused and the 4 is valid. After the repair the first is back to its golden value
    // and the second is kept, so the file is not simply replaced by the default set.
    std::string text = withValue(golden("default_set.cfg"), "nullRadius", "99");
    text = withValue(text, "brightnessBlue", "4");
    zvtest::writeFile(mFolder + "/appl.cfg", text);
    zvtest::LogCapture log("zv_v250_log", "log.txt", {WRN});
    auto set = make("appl.cfg");
    EXPECT_EQ(set->mSettingsPath, mFolder + "/appl.cfg");
    // The set is still alive here, so the file was corrected by the constructor and not by the
    // write at destruction.
    EXPECT_EQ(zvtest::readFile(mFolder + "/appl.cfg"),
              withValue(golden("default_set.cfg"), "brightnessBlue", "4"));
    EXPECT_NE(log.stop().find("One or more parameters in file ' " + mFolder + "/appl.cfg"),
              std::string::npos);
}

TEST_F(V250FileSetTest, MissingCommonFileIsWrittenFromTheDefaults) {
    auto set = make("appl.cfg");
    EXPECT_EQ(set->mSettingsPath, mFolder + "/common.cfg");
    EXPECT_EQ(zvtest::readFile(mFolder + "/common.cfg"), golden("common.cfg"));
    EXPECT_TRUE(sameFileValues(*set, V250::gDefDevPars()));
}

TEST_F(V250FileSetTest, CommonFileWithBadOrMissingValuesKeepsTheRest) {
    struct Case {
        const char *mName;
        std::string mText;
    };
    // Serves as the expected file for both cases: the 12 stands for a user's setting that must
    // survive, and nullRadius has its golden value again.
    const std::string kept = withValue(golden("common.cfg"), "transSens", "12");
    const Case cases[] = {
        {"bad value", withValue(kept, "nullRadius", "99")},
        {"missing value", withoutKey(kept, "nullRadius")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        zvtest::writeFile(mFolder + "/common.cfg", c.mText);
        // The set is destroyed at the end of each pass, before the next pass writes its own text,
        // so its final write cannot disturb the following case.
        auto set = make("");
        EXPECT_EQ(set->mBs.mTraSens, 12);
        EXPECT_EQ(set->mBs.mNullRadius, V250::gDefDevPars().mBs.mNullRadius);
        // The file is complete again, with the user's value in it.
        EXPECT_EQ(zvtest::readFile(mFolder + "/common.cfg"), kept);
    }
}

}  // namespace
