// The parameter-set object: file choice, fallbacks, defaults, write-back.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "dev_pars.h"
#include "devpars_support.h"
#include "tree_snapshot.h"

using namespace devpars_test;

namespace {

class ObjectTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        mProg = copyFixtureDir("prog", "prog").string();
        fs::create_directories(mDir / "Devices");
        mDevices = (mDir / "Devices").string();
    }
    // A device folder holding the given fixture files.
    fs::path deviceDir(const std::string &name, std::initializer_list<const char *> files) {
        const fs::path dir = mDir / "Devices" / name;
        fs::create_directories(dir);
        for (const char *file : files)
            fs::copy_file(fixture(std::string("devices/crlf/") + file), dir / file);
        return dir;
    }
    std::string mProg;
    std::string mDevices;
};

}  // namespace

TEST_F(ObjectTest, NewDeviceFolderIsCreatedAndFilled) {
    const fs::path dir = mDir / "Devices" / "dev7";
    {
        DevPars set(mProg, mDevices, "dev7", "acad.cfg", 7);
        EXPECT_TRUE(fs::is_directory(dir));
        EXPECT_TRUE(fs::exists(dir / "common.cfg"));
        EXPECT_TRUE(fs::exists(dir / "inventor" / "acad.cfg"));
        EXPECT_EQ(set.mSettingsDirPath, dir.string());
        EXPECT_EQ(set.mSettingsPath, (dir / "acad.cfg").string());
        EXPECT_EQ(set.getFileName(), (dir / "acad.cfg").string());
        // Loaded from the copy of the shipped acad.cfg.
        EXPECT_EQ(set.mBs.mNullRadius, 9);
        EXPECT_EQ(set.mBs.mBrightnessBlue, 2);
    }
    // Written back unchanged at the end.
    EXPECT_EQ(readFile(dir / "acad.cfg"), readFile(fixture("prog/cfgs/acad.cfg")));
}

TEST_F(ObjectTest, ApplicationFileIsUsedWhenThere) {
    const fs::path dir = deviceDir("dev0", {"acad.cfg", "common.cfg"});
    DevPars set(mProg, mDevices, "dev0", "acad.cfg", 0);
    EXPECT_EQ(set.mSettingsPath, (dir / "acad.cfg").string());
    EXPECT_EQ(set.mBs.mRotSens, 12);
    EXPECT_EQ(set.mBs.mTraSens, 11);
    EXPECT_EQ(set.mProgDir, mProg);
}

TEST_F(ObjectTest, MissingApplicationFileFallsBackToCommon) {
    const fs::path dir = deviceDir("dev0", {"common.cfg"});
    DevPars set(mProg, mDevices, "dev0", "inventor.cfg", 0);
    EXPECT_EQ(set.mSettingsPath, (dir / "common.cfg").string());
    EXPECT_EQ(set.mBs.mRotSens, 2);
    EXPECT_FALSE(fs::exists(dir / "inventor.cfg"));
    // An empty file name means the common file.
    DevPars common(mProg, mDevices, "dev0", "", 1);
    EXPECT_EQ(common.mSettingsPath, (dir / "common.cfg").string());
}

TEST_F(ObjectTest, NeitherFileWritesCommonFromBuiltInDefaults) {
    const fs::path dir = deviceDir("dev0", {});
    DevPars set("", mDevices, "dev0", "acad.cfg", 0);
    EXPECT_EQ(set.mSettingsPath, (dir / "common.cfg").string());
    EXPECT_EQ(readFile(dir / "common.cfg"), readFile(fixture("golden/first_time_common.cfg")));
    EXPECT_EQ(set.mBs.mNullRadius, 3);
    EXPECT_STREQ(set.mFuncList[75].mName, "User_Function_00");
    EXPECT_FALSE(fs::exists(dir / "acad.cfg"));
}

TEST_F(ObjectTest, MissingCommonTakesTheShippedCommonDefaults) {
    const fs::path dir = deviceDir("dev0", {});
    // A set that names its file: the shipped default of that name for
    // "common" is taken.
    DevPars set(mProg, "", "", -1);
    set.setFileName("/elsewhere/acad.cfg");
    set.mSettingsDirPath = dir.string();
    EXPECT_EQ(set.readCommonSettingsFile(), (dir / "common.cfg").string());
    EXPECT_EQ(set.mBs.mNullRadius, 14);
    EXPECT_EQ(set.mSettingsPath, (dir / "common.cfg").string());
    EXPECT_NE(readFile(dir / "common.cfg").find(linePrefix("nullRadius", "14")), std::string::npos);
    set.mSettingsPath.clear();  // keep the destructor from writing
}

TEST_F(ObjectTest, SetWithoutFolderWritesNoCommonFile) {
    // A default set asked for a missing file: no common.cfg in the current
    // folder, the defaults instead, and no binding.
    const fs::path cwd = fs::current_path();
    fs::current_path(mDir);
    int result = 0;
    std::string bound;
    {
        DevPars set(mProg, "", "", -1);
        bound = set.readSettingsOrCommonSettingsFile(path("missing.cfg"), result);
        EXPECT_EQ(set.mBs.mTraSens, 7);
        EXPECT_TRUE(set.mSettingsPath.empty());
    }
    fs::current_path(cwd);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(bound, "");
    EXPECT_FALSE(fs::exists(mDir / "common.cfg"));
}

TEST_F(ObjectTest, BadValueInApplicationFileRewritesItWhole) {
    const fs::path dir = deviceDir("dev0", {"acad.cfg", "common.cfg"});
    const std::string appl = (dir / "acad.cfg").string();
    writeFile(appl, replaced(readFile(appl), linePrefix("nullRadius", "5"),
                             linePrefix("nullRadius", "16")));
    int result = 0;
    DevPars set("", "", "", -1);
    set.mSettingsDirPath = dir.string();
    EXPECT_EQ(set.readSettingsOrCommonSettingsFile(appl, result), appl);
    EXPECT_EQ(result, -2);
    EXPECT_EQ(set.mBs.mNullRadius, 3);  // the bad value's default
    EXPECT_EQ(set.mBs.mRotSens, 12);    // the others as read
    const std::string after = readFile(appl);
    EXPECT_NE(after.find(linePrefix("nullRadius", "3")), std::string::npos);
    EXPECT_NE(after.find(linePrefix("rotSens", "12")), std::string::npos);
    EXPECT_NE(after.find(linePrefix("rightHandMode", "-")), std::string::npos);
    EXPECT_EQ(after.find("# tuned for the drawing program"), std::string::npos);
    set.mSettingsPath.clear();
}

TEST_F(ObjectTest, BadValueInCommonDefaultsThatValueAlone) {
    const fs::path dir = deviceDir("dev0", {"common.cfg"});
    const std::string common = (dir / "common.cfg").string();
    writeFile(common,
              replaced(readFile(common), linePrefix("rotSens", "2"), linePrefix("rotSens", "99")));
    {
        DevPars set(mProg, mDevices, "dev0", "acad.cfg", 0);
        EXPECT_EQ(set.mSettingsPath, common);
        EXPECT_EQ(set.mBs.mRotSens, 7);
        EXPECT_EQ(set.mBs.mTraSens, 11);
        EXPECT_TRUE(set.mAs.mIsRightHandMode);
        EXPECT_STREQ(set.mFuncList[76].mName, "Paste");
    }
    const std::string after = readFile(common);
    EXPECT_NE(after.find(linePrefix("rotSens", "7")), std::string::npos);
    EXPECT_NE(after.find(linePrefix("transSens", "11")), std::string::npos);
    EXPECT_NE(after.find(linePrefix("rightHandMode", "on")), std::string::npos);
}

TEST_F(ObjectTest, DefaultSets) {
    {
        DevPars set("", "", "", -1);
        EXPECT_EQ(set.mBs.mTraSens, 7);
        EXPECT_EQ(set.getFileName(), "");
        EXPECT_TRUE(set.mSettingsPath.empty());
    }
    {
        // Shipped default of that base name: read, and mFileName then
        // follows the set's empty path.
        DevPars set(mProg, "/some/dev/acad.cfg", "", -1);
        EXPECT_EQ(set.mBs.mNullRadius, 9);
        EXPECT_EQ(set.getFileName(), "");
    }
    {
        DevPars set(mProg, "/some/dev/acad.cfg", "inventor", -1);
        EXPECT_EQ(set.mBs.mNullRadius, 10);
    }
    {
        // No shipped default: built-in values, the given name kept.
        DevPars set(mProg, "/some/dev/solid.cfg", "", -1);
        EXPECT_EQ(set.mBs.mNullRadius, 3);
        EXPECT_EQ(set.getFileName(), "/some/dev/solid.cfg");
    }
    // None of them wrote anything.
    EXPECT_EQ(readFile(fixture("prog/cfgs/acad.cfg")), readFile(fs::path(mProg) / "cfgs/acad.cfg"));
}

TEST_F(ObjectTest, StaticDefaultSet) {
    const DevPars &def = DevPars::getDefDevPars();
    EXPECT_EQ(def.mBs.mTraSens, 7);
    EXPECT_STREQ(def.mFuncList[0].mName, "--Inactive--");
    EXPECT_EQ(def.mSysFuncNum, 75);
    EXPECT_EQ(def.mApplExecLoadCfgNum, 6);
    EXPECT_TRUE(def.mSettingsPath.empty());
    EXPECT_TRUE(def.mProgDir.empty());
    ZvDevPars builtIn;
    builtIn.setAllDefaults();
    EXPECT_EQ(std::memcmp(static_cast<const ZvDevPars *>(&def), &builtIn, sizeof(builtIn)), 0);
}

TEST_F(ObjectTest, Assignment) {
    deviceDir("dev0", {"acad.cfg", "common.cfg"});
    DevPars a(mProg, mDevices, "dev0", "acad.cfg", 0);
    DevPars b("other/prog", "", "", -1);
    b = a;
    EXPECT_EQ(
        std::memcmp(static_cast<ZvDevPars *>(&b), static_cast<ZvDevPars *>(&a), sizeof(ZvDevPars)),
        0);
    EXPECT_EQ(b.mSettingsPath, a.mSettingsPath);
    EXPECT_EQ(b.mSettingsDirPath, a.mSettingsDirPath);
    EXPECT_EQ(b.mProgDir, "other/prog");
    EXPECT_STREQ(b.mMutex.mName, ("CfgFileWriterDef_" + std::to_string(::getpid())).c_str());

    const ZvDevPars before = a;
    DevPars &same = a;
    a = same;
    EXPECT_EQ(std::memcmp(static_cast<ZvDevPars *>(&a), &before, sizeof(before)), 0);
    b.mSettingsPath.clear();
}

TEST_F(ObjectTest, DestructionWritesBack) {
    const fs::path dir = deviceDir("dev0", {"acad.cfg", "common.cfg"});
    {
        DevPars set(mProg, mDevices, "dev0", "acad.cfg", 0);
        set.mBs.mRotSens = 1;
        set.mAs.mLanguage = 1;
    }
    EXPECT_NE(readFile(dir / "acad.cfg").find(linePrefix("rotSens", "1")), std::string::npos);
    EXPECT_NE(readFile(dir / "common.cfg").find(linePrefix("language", "1")), std::string::npos);

    // The bound file is gone by then: logged, nothing else happens.
    {
        DevPars set(mProg, mDevices, "dev0", "acad.cfg", 0);
        fs::remove(dir / "acad.cfg");
    }
    EXPECT_FALSE(fs::exists(dir / "acad.cfg"));
}

// A set that did not change since it was read leaves its files alone at its
// end, whichever file it was bound to: neither written again nor replaced.
// Changed after the read, or read with values that had to be defaulted, it
// is written back.
TEST_F(ObjectTest, AnUnchangedSetWritesNothingBackAtItsEnd) {
    const fs::path dir = deviceDir("dev0", {"acad.cfg", "common.cfg"});
    const std::map<std::string, std::string> before = zvtest::treeStamps(dir.string());
    for (const char *file : {"acad.cfg", "missing.cfg", ""}) {
        SCOPED_TRACE(file);
        for (int pass = 0; pass < 3; ++pass) {
            DevPars set(mProg, mDevices, "dev0", file, 0);
            EXPECT_FALSE(set.mSettingsPath.empty());
        }
    }
    EXPECT_EQ(zvtest::treeStamps(dir.string()), before);

    // The same value written over itself is no change.
    {
        DevPars set(mProg, mDevices, "dev0", "acad.cfg", 0);
        set.mBs.mRotSens = set.mBs.mRotSens;
    }
    EXPECT_EQ(zvtest::treeStamps(dir.string()), before);
    // A value changed and changed back is none either.
    {
        DevPars set(mProg, mDevices, "dev0", "acad.cfg", 0);
        const int32_t was = set.mBs.mRotSens;
        set.mBs.mRotSens = was + 1;
        set.mBs.mRotSens = was;
    }
    EXPECT_EQ(zvtest::treeStamps(dir.string()), before);

    // Bound to another file after the read: written to that one.
    fs::copy_file(dir / "acad.cfg", dir / "other.cfg");
    const std::string otherBefore = zvtest::treeStamps(dir.string())["other.cfg"];
    {
        DevPars set(mProg, mDevices, "dev0", "acad.cfg", 0);
        set.mSettingsPath = (dir / "other.cfg").string();
    }
    EXPECT_NE(zvtest::treeStamps(dir.string())["other.cfg"], otherBefore);

    // One value changed: its file is written, the value in it.
    {
        DevPars set(mProg, mDevices, "dev0", "acad.cfg", 0);
        set.mBs.mNullRadius = 3;
    }
    EXPECT_NE(zvtest::treeStamps(dir.string())["acad.cfg"], before.at("acad.cfg"));
    EXPECT_NE(readFile(dir / "acad.cfg").find(linePrefix("nullRadius", "3")), std::string::npos);
}

TEST_F(ObjectTest, NamesThatLeaveTheFolderAreRefused) {
    for (const auto &[subdir, file] : {std::pair<std::string, std::string>{"..", "acad.cfg"},
                                       {"dev0", "../../evil.cfg"},
                                       {"a/b", "acad.cfg"},
                                       {"dev0", "x\ny.cfg"}}) {
        DevPars set(mProg, mDevices, subdir, file, 3);
        EXPECT_TRUE(set.mSettingsPath.empty()) << subdir << " " << file;
        EXPECT_EQ(set.mBs.mTraSens, 7);
    }
    EXPECT_FALSE(fs::exists(mDir / "evil.cfg"));
    EXPECT_FALSE(fs::exists(mDir / "Devices" / "dev0"));
    EXPECT_FALSE(fs::exists(mDir / "Devices" / "a"));
}
