// daemon.ini of every version from 2.0.0 to 2.4.x: the defaults against the
// hand-written golden files, write and read back, a file with read errors
// left as it is, a failed write leaving the old file, and the settings
// object built in a profile without a settings folder.
#include <gtest/gtest.h>

#include <string>

#include "file_size_limit.h"
#include "file_util.h"
#include "legacy_ini_support.h"
#include "log_capture.h"
#include "temp_profile.h"

using namespace legacy_ini_test;

namespace {

template <class S> class IniFilesTest : public ::testing::Test {
protected:
    IniFilesTest() : mProfile("zv_v2x_ini") {}

    std::string iniPath() const { return mProfile.settingsDir() + "/daemon.ini"; }
    static std::string defaultGolden() {
        return golden("default_" + std::string(Version<S>::TAG) + ".ini");
    }

    zvtest::TempProfile mProfile;
};

TYPED_TEST_SUITE(IniFilesTest, AllVersions, VersionNames);

TYPED_TEST(IniFilesTest, MissingFileIsWrittenWithTheDefaultsAsTheGoldenFile) {
    TypeParam s(false);
    const std::string written = zvtest::readFile(this->iniPath());
    EXPECT_EQ(written, this->defaultGolden());
    EXPECT_EQ(crlfLineCount(written), Version<TypeParam>::LINES);
    EXPECT_EQ(Version<TypeParam>::path(s), this->iniPath());
    // The defaults replaced the whole logging record; the joined serial
    // numbers come from a read only.
    EXPECT_EQ(s.mLogPars.mSettingsDirPath, "");
    EXPECT_TRUE(s.mSpecialSerNos.empty());
    EXPECT_EQ(s.mThinnerPlateSerNos.size() + s.mRadioModuleSerNos.size() +
                  s.mQ40ModuleSerNos.size(),
              19u);
}

TYPED_TEST(IniFilesTest, WrittenFileReadsBackAndWritesTheSameBytes) {
    TypeParam s(false);
    const std::string path = this->mProfile.dir() + "/copy.ini";
    ASSERT_EQ(s.writeSettingsFile(path), 0);
    TypeParam r(false);
    ASSERT_EQ(r.readSettingsFile(path), 0);
    EXPECT_EQ(r.mSpecialSerNos.size(), 19u);
    EXPECT_TRUE(Version<TypeParam>::inventor(r));
    const std::string again = this->mProfile.dir() + "/again.ini";
    ASSERT_EQ(r.writeSettingsFile(again), 0);
    EXPECT_EQ(zvtest::readFile(again), this->defaultGolden());
}

TYPED_TEST(IniFilesTest, ExistingFileIsReadAndNotTouched) {
    const std::string text = withValue(this->defaultGolden(), "port", "4711");
    zvtest::writeFile(this->iniPath(), text);
    TypeParam s(false);
    EXPECT_EQ(s.mPort, 4711);
    EXPECT_EQ(s.mLogPars.mSettingsDirPath, this->mProfile.settingsDir());
    EXPECT_EQ(zvtest::readFile(this->iniPath()), text);
}

TYPED_TEST(IniFilesTest, FileWithReadErrorsIsKeptWithWhatCouldBeRead) {
    // No baud line and a [SPECIAL_DEVICES] line of no device type: the file
    // stays as it is and the object holds what was read.
    std::string text = withLine(this->defaultGolden(), paramHead("baud"), "");
    text = withLine(text, "\tT1207ab7", listLine("T1207ab7", "tp"));
    text = withValue(text, "deviceTimeOut", "250");
    zvtest::writeFile(this->iniPath(), text);
    TypeParam s(false);
    EXPECT_EQ(zvtest::readFile(this->iniPath()), text);
    EXPECT_EQ(s.mBaud, 0);
    EXPECT_EQ(s.mDeviceTimeOut, 250);
    EXPECT_EQ(s.mThinnerPlateSerNos, (std::vector<std::string>{"T1207ab4", "T1311C02"}));
    EXPECT_EQ(s.mSpecialSerNos.size(), 18u);
    EXPECT_EQ(s.readSettingsFile(this->iniPath()), -2);
}

TYPED_TEST(IniFilesTest, FailedWriteLeavesTheOldFile) {
    TypeParam s(false);
    const std::string old = zvtest::readFile(this->iniPath());
    s.mPort = 1;
    {
        // Room for part of the new file only.
        zvtest::FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.isActive());
        EXPECT_EQ(s.writeSettingsFile(this->iniPath()), -1);
    }
    EXPECT_EQ(zvtest::readFile(this->iniPath()), old);
    EXPECT_EQ(zvtest::listDir(this->mProfile.settingsDir()),
              std::vector<std::string>{"daemon.ini"});
    EXPECT_EQ(s.writeSettingsFile(this->iniPath()), 0);
    EXPECT_NE(zvtest::readFile(this->iniPath()), old);
}

TYPED_TEST(IniFilesTest, NoSettingsFolderMakesNoneAndKeepsTheDefaults) {
    zvtest::TempProfile bare("zv_v2x_ini_bare", false);
    TypeParam s(false);
    EXPECT_FALSE(fs::exists(bare.settingsDir()));
    EXPECT_EQ(s.mName, "ZV-DLL");
    EXPECT_EQ(s.mPort, 31415);

    zvtest::LogCapture log("zv_v2x_ini_log", "log.txt");
    const std::string path = Version<TypeParam>::path(s);
    EXPECT_EQ(s.writeSettingsFile(path), -1);
    const std::string named = Version<TypeParam>::IS_PATH_IN_ERROR ? path : "daemon.ini";
    EXPECT_NE(log.stop().find("Writing default settings file '" + named + "' failed!"),
              std::string::npos);
}

TYPED_TEST(IniFilesTest, ReadingAMissingFileChangesNothing) {
    TypeParam s(false);
    s.mPort = 77;
    s.mSuppApplsList.clear();
    EXPECT_EQ(s.readSettingsFile(this->mProfile.dir() + "/none.ini"), -1);
    EXPECT_EQ(s.mPort, 77);
    EXPECT_TRUE(s.mSuppApplsList.empty());
}

}  // namespace
