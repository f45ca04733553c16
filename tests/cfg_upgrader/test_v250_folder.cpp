// The settings folder of a 2.5.x driver in a temporary profile with scripted
// message boxes and the stand-in upgrader: the upgrade prompt for a known
// earlier version with each answer, an existing backup folder, versions of
// no known kind, a version text that is no folder name and no installation.
// Where the driver has to end, the operation reports it (ProcessEnd) and the
// tests look at what it left.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install_folder.h"
#include "process_end_support.h"
#include "scoped_env.h"
#include "settings_fixture.h"
#include "settings_v250.h"
#include "windows.h"

using namespace settings_test;
using zvtest::reportedExitCode;

namespace {

namespace fs = std::filesystem;

class V250FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        mInstallDir = mProfile.dir() + "/install";
        fs::create_directories(mInstallDir);
    }

    // Registers the installation folder and puts the stand-in upgrader there.
    void installUpgrader(int exitCode, const std::string &version) {
        ASSERT_TRUE(zvtest::registerDaemonFolder(mInstallDir));
        fs::copy_file(ZV_FAKE_UPGRADER, mInstallDir + "/cfg_upgrader",
                      fs::copy_options::overwrite_existing);
        mExitEnv.emplace("ZV_FAKE_UPGRADER_EXIT", std::to_string(exitCode).c_str());
        mBackupEnv.emplace("ZV_FAKE_UPGRADER_BACKUP", backupPath(version).c_str());
    }

    // A settings folder as a driver of version left it (null: no version key).
    void makeFolder(const char *version) {
        std::string ini = "# Configuration file for Zelvapad-Daemon \r\n\r\n[PROGRAM]\r\n"
                          "\tname                            = ZV-DLL\r\n";
        if (version != nullptr)
            ini += std::string("\tversion                         = ") + version + "   # v\r\n";
        writeFile(mProfile.iniPath(), ini + "\r\n");
        writeFile(mProfile.settingsDir() + "/Devices/A1234abc/common.cfg",
                  "[BASIC]\r\n\ttransSens = 4\r\n");
    }

    std::string backupPath(const std::string &version) const {
        return mProfile.settingsDir() + "_" + version;
    }
    bool upgraderRan() const { return fs::exists(mProfile.dir() + "/fake_upgrader_ran.txt"); }
    bool isOldFolderThere(const std::string &folder) const {
        return fs::exists(folder + "/Devices/A1234abc/common.cfg");
    }
    static std::vector<std::string> captions() {
        std::vector<std::string> out;
        for (const zvplat::MsgBoxRecord &box : zvplat::shownMsgBoxes())
            out.push_back(box.caption);
        return out;
    }
    // The version check of settings built on the folder as it is.
    std::optional<int> checkReported() {
        V250::Settings s(false);
        return reportedExitCode([&] { s.checkVersion(); });
    }

    SettingsProfile mProfile;
    std::string mInstallDir;
    std::optional<zvtest::ScopedEnv> mExitEnv;
    std::optional<zvtest::ScopedEnv> mBackupEnv;
};

TEST_F(V250FolderTest, OwnVersionIsLeftAlone) {
    for (const char *version : {"2.5.2", "2.5.2 beta 1", "2.5.2 beta 2"}) {
        SCOPED_TRACE(version);
        makeFolder(version);
        EXPECT_EQ(checkReported(), std::nullopt);
        EXPECT_TRUE(zvplat::shownMsgBoxes().empty());
        EXPECT_TRUE(isOldFolderThere(mProfile.settingsDir()));
    }
}

TEST_F(V250FolderTest, KnownVersionYesBacksUpThenRunsTheUpgrader) {
    makeFolder("2.4.2");
    installUpgrader(0, "2.4.2");
    zvplat::pushMsgBoxAnswer(IDYES);
    EXPECT_EQ(checkReported(), std::nullopt);

    const std::vector<zvplat::MsgBoxRecord> boxes = zvplat::shownMsgBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Zelvapad - Upgrade configuration files?");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNOCANCEL | MB_TOPMOST));
    EXPECT_EQ(boxes[0].text,
              "A configuration file folder\n  '" + mProfile.settingsDir() +
                  "'\nfrom previous version 2.4.2 was found.\n\nDo you want me to upgrade the "
                  "configuration files to version 2.5.2 beta 2?\n\n'Yes' means the files will be "
                  "converted.\n'No' means new default files will be created.\n'Cancel' means the "
                  "driver will exit immediately.\n\nIn case of 'Yes' or 'No' a backup of the "
                  "unchanged files will be made here:\n  '" +
                  backupPath("2.4.2") + "'\n");
    // Started without arguments, after the backup was made.
    EXPECT_EQ(readFile(mProfile.dir() + "/fake_upgrader_ran.txt"), "args 0\nbackup 1\n");
    EXPECT_TRUE(isOldFolderThere(backupPath("2.4.2")));
    EXPECT_TRUE(fs::exists(backupPath("2.4.2") + "/daemon.ini"));
    EXPECT_TRUE(isOldFolderThere(mProfile.settingsDir()));
}

TEST_F(V250FolderTest, UpgraderStatusDecidesWhetherTheDriverGoesOn) {
    for (int status : {3, -1, -2}) {
        SCOPED_TRACE(status);
        zvplat::resetSystemRecords();
        fs::remove_all(backupPath("2.5.0"));
        fs::remove(mProfile.dir() + "/fake_upgrader_ran.txt");
        makeFolder("2.5.0");
        installUpgrader(status, "2.5.0");
        zvplat::pushMsgBoxAnswer(IDYES);
        const std::optional<int> expected = status < 0 ? std::optional<int>(0) : std::nullopt;
        EXPECT_EQ(checkReported(), expected);
        zvplat::clearMsgBoxAnswers();
        EXPECT_TRUE(upgraderRan());
    }
}

TEST_F(V250FolderTest, KnownVersionNoRenamesAndMakesNewEmptyFolders) {
    makeFolder("2.4.2");
    installUpgrader(0, "2.4.2");
    zvplat::pushMsgBoxAnswer(IDNO);
    EXPECT_EQ(checkReported(), std::nullopt);
    EXPECT_FALSE(upgraderRan());
    EXPECT_TRUE(isOldFolderThere(backupPath("2.4.2")));
    EXPECT_TRUE(fs::is_empty(mProfile.settingsDir() + "/Devices"));
    EXPECT_TRUE(fs::is_empty(mProfile.settingsDir() + "/Applications"));
    EXPECT_FALSE(fs::exists(mProfile.iniPath()));
}

TEST_F(V250FolderTest, KnownVersionCancelEndsAndChangesNothing) {
    makeFolder("2.4.2");
    installUpgrader(0, "2.4.2");
    const std::string before = readFile(mProfile.iniPath());
    zvplat::pushMsgBoxAnswer(IDCANCEL);
    EXPECT_EQ(checkReported(), 0);
    EXPECT_EQ(captions(), std::vector<std::string>{"Zelvapad - Upgrade configuration files?"});
    EXPECT_FALSE(upgraderRan());
    EXPECT_FALSE(fs::exists(backupPath("2.4.2")));
    EXPECT_EQ(readFile(mProfile.iniPath()), before);
}

// A folder already at the backup's name is kept whole: Yes moves it aside
// before the backup is made, No moves the settings folder aside instead of
// onto it. Each prompt says where.
TEST_F(V250FolderTest, ExistingBackupFolderIsMovedAsideNeverWrittenOver) {
    struct Case {
        int mAnswer;
        bool mIsUpgraded;
        const char *mEmptyAt;  // where the folder that had the backup's name is
        const char *mOldAt;    // where the old settings folder is
    };
    const Case cases[] = {
        {IDYES, true, "_2.4.2_removed_1", ""},
        {IDNO, false, "_2.4.2", "_removed_1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mAnswer);
        for (const char *name : {"_2.4.2", "_2.4.2_removed_1", "_removed_1"})
            fs::remove_all(mProfile.settingsDir() + name);
        fs::remove_all(mProfile.settingsDir());
        fs::remove(mProfile.dir() + "/fake_upgrader_ran.txt");
        zvplat::resetSystemRecords();
        makeFolder("2.4.2");
        installUpgrader(0, "2.4.2");
        fs::create_directories(backupPath("2.4.2"));
        zvplat::pushMsgBoxAnswer(c.mAnswer);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(checkReported(), std::nullopt);
        ::testing::internal::GetCapturedStderr();
        zvplat::clearMsgBoxAnswers();
        const std::vector<zvplat::MsgBoxRecord> boxes = zvplat::shownMsgBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find("What has this name now will be moved to\n  '" +
                                     backupPath("2.4.2") + "_removed_1'\n"),
                  std::string::npos)
            << boxes[0].text;
        EXPECT_NE(boxes[0].text.find("In case of 'No' the folder will be moved to\n  '" +
                                     mProfile.settingsDir() + "_removed_1'\n"),
                  std::string::npos)
            << boxes[0].text;
        EXPECT_EQ(upgraderRan(), c.mIsUpgraded);
        EXPECT_TRUE(fs::is_empty(mProfile.settingsDir() + c.mEmptyAt));
        EXPECT_TRUE(isOldFolderThere(mProfile.settingsDir() + c.mOldAt));
    }
}

TEST_F(V250FolderTest, OtherVersionsAreRenamedAfterANotice) {
    struct Case {
        const char *mName;
        const char *mVersion;  // null: no version key
        bool mIsIniThere;
        const char *mShown;  // the version the notice names and the folder carries
    };
    const Case cases[] = {
        {"known version and more words", "2.4.2 with more words", true, "2.4.2 with more words"},
        {"unknown version", "2.5.1", true, "2.5.1"},
        {"no version key", nullptr, true, ""},
        {"no daemon.ini", nullptr, false, ""},
        {"version that is no folder name", "../x", true, "invalid"},
        {"version that would leave the profile", "/../../x", true, "invalid"},
    };
    // "x" beside the profile: where an escaping name would land. Another
    // program may own such a folder already; then only its absence counts.
    const fs::path escaped = fs::path(mProfile.dir()).parent_path() / "x";
    const bool wasEscapedThere = fs::exists(escaped);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        makeFolder(c.mVersion);
        // Installed, so that a run of it would show.
        installUpgrader(0, c.mShown);
        // Built on the folder before daemon.ini goes (it would write one).
        V250::Settings s(false);
        if (!c.mIsIniThere)
            fs::remove(mProfile.iniPath());
        zvplat::resetSystemRecords();
        zvplat::pushMsgBoxAnswer(IDOK);
        EXPECT_EQ(reportedExitCode([&] { s.checkVersion(); }), std::nullopt);
        const std::string backup = backupPath(c.mShown);

        const std::vector<zvplat::MsgBoxRecord> boxes = zvplat::shownMsgBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Zelvapad - Another Version Found");
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
        EXPECT_EQ(boxes[0].text, "A configuration file folder\n  '" + mProfile.settingsDir() +
                                     "'\nfrom version " + c.mShown +
                                     " was found.\n\nThe folder will be renamed to\n  '" + backup +
                                     "'\nand new default files will be created.");
        EXPECT_TRUE(isOldFolderThere(backup));
        EXPECT_TRUE(fs::is_empty(mProfile.settingsDir() + "/Devices"));
        EXPECT_FALSE(upgraderRan());
        // Nothing was made outside the profile, nor below a folder "..".
        if (!wasEscapedThere) {
            EXPECT_FALSE(fs::exists(escaped));
        }
        EXPECT_FALSE(fs::exists(mProfile.settingsDir() + "_.."));
        fs::remove_all(backup);
        fs::remove_all(mProfile.settingsDir());
    }
}

TEST_F(V250FolderTest, NoInstalledUpgraderIsShownAndNothingIsConverted) {
    // No installation registered: the upgrader is looked for only in the
    // program's own folder, where there is none.
    makeFolder("2.4.2");
    zvplat::pushMsgBoxAnswer(IDYES);
    zvplat::pushMsgBoxAnswer(IDOK);
    EXPECT_EQ(checkReported(), 0);
    zvplat::clearMsgBoxAnswers();
    const std::vector<zvplat::MsgBoxRecord> boxes = zvplat::shownMsgBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].caption, "Zelvapad - Driver Start Error");
    EXPECT_EQ(boxes[1].text.rfind("The configuration upgrader\n  '", 0), 0u) << boxes[1].text;
    // Named by a full path, never as "/cfg_upgrader" alone.
    EXPECT_NE(boxes[1].text.find("/cfg_upgrader'"), std::string::npos);
    EXPECT_EQ(boxes[1].text.find("'/cfg_upgrader'"), std::string::npos);
    EXPECT_FALSE(fs::exists(backupPath("2.4.2")));
    EXPECT_TRUE(isOldFolderThere(mProfile.settingsDir()));
}

TEST_F(V250FolderTest, FolderThatCannotBeCreatedEndsWithItsBox) {
    makeFolder("2.5.2");
    V250::Settings s(false);
    writeFile(mProfile.dir() + "/blocker", "x");
    zvplat::pushMsgBoxAnswer(IDOK);
    EXPECT_EQ(reportedExitCode([&] { s.createDir(mProfile.dir() + "/blocker/sub"); }), 0);
    zvplat::clearMsgBoxAnswers();
    EXPECT_EQ(captions(), std::vector<std::string>{"Zelvapad - File Error"});
    EXPECT_TRUE(s.createDir(mProfile.dir() + "/fresh"));
    EXPECT_TRUE(fs::is_directory(mProfile.dir() + "/fresh"));
}

TEST_F(V250FolderTest, RenamedFolderComesBackWithItsSubfolders) {
    makeFolder("2.5.2");
    V250::Settings s(false);
    s.renameSettingsDir(mProfile.settingsDir(), mProfile.dir() + "/moved");
    EXPECT_TRUE(isOldFolderThere(mProfile.dir() + "/moved"));
    EXPECT_TRUE(fs::is_directory(mProfile.settingsDir() + "/Devices"));
    EXPECT_TRUE(fs::is_directory(mProfile.settingsDir() + "/Applications"));
}

}  // namespace
