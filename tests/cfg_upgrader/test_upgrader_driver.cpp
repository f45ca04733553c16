// The driver in this process over a chain of test steps: progress lines,
// failed files and their dialog, a step that makes no progress and its
// dialog, the backup before the first step, and the version texts that
// belong to no step.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "log_capture.h"
#include "process_end_support.h"
#include "settings_folder.h"
#include "tree_snapshot.h"
#include "upgrader_support.h"
#include "windows.h"

using namespace upgrader_test;
namespace fs = std::filesystem;

namespace {

std::string upgradeErrorText(const std::string &folder) {
    return "Upgrading\n  '" + folder + "/daemon.ini'\nfailed!\nFolder  '" + folder +
           "'\nwill be deleted and new default files will be created.\n\n"
           "If you answer with 'No' the program will exit instead.";
}

std::string conversionErrorText(const std::string &folder, const std::vector<std::string> &files,
                                const std::string &startVersion) {
    std::string text =
        "The following files in folder '" + folder + "'\ncould not successfully be upgraded:\n\n";
    for (const std::string &f : files)
        text += f + "\n";
    text += "\nMake sure the files are not in use or write protected!\n\nThe folder '" + folder +
            "' seems to be\ninconsistent now but a copy of your unchanged files\n"
            "has been saved in this folder:\n'" +
            folder + "_" + startVersion + "'.\n\n'OK' will proceed, 'Cancel' will exit the driver.";
    return text;
}

class DriverTest : public UpgraderTest {
protected:
    // daemon.ini at version, the sets at setVersion.
    void makeFolder(const std::string &version, const std::string &setVersion = "2.2.0") {
        writeFile(iniPath(), iniText(version));
        writeFile(file("Devices/A1/x.cfg"), cfgText(setVersion));
        writeFile(file("Devices/A1/common.cfg"), cfgText(setVersion));
        writeFile(file("Applications/acad.cfg"), cfgText(setVersion));
        writeFile(file("common.cfg"), cfgText(setVersion));
    }
    // The driver's result with its standard output kept.
    int run() {
        ::testing::internal::CaptureStdout();
        int result = CfgUpgrader::convertToCurrentVersion(mContext);
        mOut = ::testing::internal::GetCapturedStdout();
        return result;
    }
    std::string mOut;
};

TEST_F(DriverTest, ChainRunsToTheCurrentVersion) {
    makeFolder("2.2.0");
    auto before = zvtest::treeSnapshot(folder());
    mContext.mTableP = &TWO_STEPS;
    zvtest::LogCapture log("zv_upgrader_log", "log.txt", {TRC});
    EXPECT_EQ(run(), 0);
    std::string logText = log.stop();

    EXPECT_EQ(mOut, "Converting configuration files of version 2.2.0 to 2.8.7 ...\n"
                    "A: /Applications/acad.cfg\nA: /A1/x.cfg\nA: /A1/common.cfg\nA: /common.cfg\n"
                    "B: /Applications/acad.cfg\nB: /A1/x.cfg\nB: /A1/common.cfg\nB: /common.cfg\n");
    EXPECT_TRUE(zvplat::shownMsgBoxes().empty());
    EXPECT_EQ(CfgUpgrader::readCfgVersion(iniPath()), "2.8.7");
    for (const char *rel : {"Devices/A1/x.cfg", "Applications/acad.cfg", "common.cfg"}) {
        SCOPED_TRACE(rel);
        std::string text = readFile(file(rel));
        EXPECT_NE(text.find("stepA = done"), std::string::npos);
        EXPECT_NE(text.find("stepB = done"), std::string::npos);
        EXPECT_EQ(CfgUpgrader::readCfgVersion(file(rel)), "2.4.0");
    }
    EXPECT_NE(logText.find("currentVersion: 2.8.7, oldVersion: 2.3.0"), std::string::npos);
    EXPECT_NE(logText.find("currentVersion: 2.8.7, oldVersion: 2.8.7"), std::string::npos);
    // The backup holds the folder as it was before the first step.
    EXPECT_EQ(zvtest::treeSnapshot(backupPath("2.2.0")), before);
    EXPECT_FALSE(fs::exists(iniPath() + ".upgrading"));
}

TEST_F(DriverTest, FailedFilesAreListedSkippedAndNotStamped) {
    const std::pair<int, int> answers[] = {{IDCANCEL, -3}, {IDOK, 0}};
    for (const auto &[answer, code] : answers) {
        SCOPED_TRACE(answer);
        fs::remove_all(folder());
        fs::remove_all(backupPath("2.2.0"));
        zvplat::resetSystemRecords();
        mContext.mCfgFiles.clear();
        mContext.mFailedFiles.clear();
        makeFolder("2.2.0");
        const std::string unwritable = cfgText("2.2.0", "\r\n# writeFailsA");
        const std::string unreadable = cfgText("2.2.0", "\r\n# readFailsA");
        const std::string unreadableLater = cfgText("2.2.0", "\r\n# readFailsB");
        writeFile(file("Devices/A1/bad.cfg"), unwritable);
        writeFile(file("Devices/B1/gone.cfg"), unreadable);
        writeFile(file("Devices/B1/later.cfg"), unreadableLater);
        mContext.mTableP = &TWO_STEPS;
        zvplat::pushMsgBoxAnswer(answer);

        EXPECT_EQ(run(), code);
        // Failed in the first step: left as they were, not in the second step.
        EXPECT_EQ(readFile(file("Devices/A1/bad.cfg")), unwritable);
        EXPECT_EQ(readFile(file("Devices/B1/gone.cfg")), unreadable);
        EXPECT_EQ(mOut.find("B: /A1/bad.cfg"), std::string::npos);
        EXPECT_EQ(mOut.find("B: /B1/gone.cfg"), std::string::npos);
        EXPECT_NE(mOut.find("A: /A1/bad.cfg\n"), std::string::npos);
        // Unread by a step that does not count it as failed: not listed, not
        // stamped by that step.
        EXPECT_NE(mOut.find("B: /B1/later.cfg\n"), std::string::npos);
        EXPECT_EQ(CfgUpgrader::readCfgVersion(file("Devices/B1/later.cfg")), "2.3.0");
        EXPECT_EQ(CfgUpgrader::readCfgVersion(file("Devices/A1/x.cfg")), "2.4.0");

        std::vector<zvplat::MsgBoxRecord> boxes = zvplat::shownMsgBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Zelvapad - Convert Error");
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OKCANCEL));
        EXPECT_EQ(boxes[0].text,
                  conversionErrorText(folder(), {"/Devices/A1/bad.cfg", "/Devices/B1/gone.cfg"},
                                      "2.2.0"));
    }
}

TEST_F(DriverTest, StepWithoutProgressAsksAndNoExits) {
    struct Case {
        const char *name;
        const CfgStep *stepP;
    };
    const Case cases[] = {{"stamp fails", &STEP_A_STAMP_FAILS},
                          {"ini work fails", &STEP_A_INI_FAILS},
                          {"no stamp", &STEP_A_NO_STAMP}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(backupPath("2.2.0"));
        zvplat::resetSystemRecords();
        mContext.mCfgFiles.clear();
        mContext.mFailedFiles.clear();
        makeFolder("2.2.0");
        const std::string ini = readFile(iniPath());
        CfgStepTable table = {{"2.2.0", "2.3.0", c.stepP}};
        mContext.mTableP = &table;
        zvplat::pushMsgBoxAnswer(IDNO);
        zvtest::LogCapture log("zv_upgrader_log", "log.txt");

        EXPECT_EQ(run(), -2);
        EXPECT_NE(log.stop().find("Converting version 2.2.0 to 2.3.0 failed!"), std::string::npos);
        // daemon.ini still names the old version, whole; no working copy stays.
        EXPECT_EQ(readFile(iniPath()), ini);
        EXPECT_FALSE(fs::exists(iniPath() + ".upgrading"));
        std::vector<zvplat::MsgBoxRecord> boxes = zvplat::shownMsgBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Zelvapad - Upgrade Error");
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO));
        EXPECT_EQ(boxes[0].text, upgradeErrorText(folder()));
    }
}

// Yes takes the whole folder out of the way under the first free
// "<folder>_removed_<n>", deletes nothing and ends with 0: the daemon then
// finds no folder and makes the defaults.
TEST_F(DriverTest, YesInTheUpgradeErrorMovesTheFolderAsideWhole) {
    struct Case {
        const char *name;
        std::vector<std::string> taken;  // names beside the folder in use already
        std::string expected;
    };
    const Case cases[] = {
        {"first free name", {}, "_removed_1"},
        {"taken names skipped", {"_removed_1", "_removed_2"}, "_removed_3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        for (const char *n : {"_removed_1", "_removed_2", "_removed_3"})
            fs::remove_all(folder() + n);
        makeFolder("3.0.0");
        writeFile(file("Devices/A1/bad.cfg"), cfgText("2.2.0", "\r\n# writeFailsA"));
        for (const std::string &taken : c.taken)
            writeFile(folder() + taken + "/mine.txt", "kept");
        const auto before = zvtest::treeSnapshot(folder());
        mContext.mFailedFiles = {"left from before"};
        zvplat::clearMsgBoxAnswers();
        zvplat::resetSystemRecords();
        zvplat::pushMsgBoxAnswer(IDYES);

        EXPECT_EQ(run(), 0);

        EXPECT_TRUE(mContext.mFailedFiles.empty());
        EXPECT_FALSE(fs::exists(folder()));
        EXPECT_EQ(zvtest::treeSnapshot(folder() + c.expected), before);
        for (const std::string &taken : c.taken)
            EXPECT_EQ(readFile(folder() + taken + "/mine.txt"), "kept");
        ASSERT_EQ(zvplat::shownMsgBoxes().size(), 1u);
        EXPECT_EQ(zvplat::shownMsgBoxes()[0].text, upgradeErrorText(folder()));
        EXPECT_NE(mOut.find("was moved to '" + folder() + c.expected + "'"), std::string::npos);
    }
}

// A folder whose parent allows no renaming: the folder stays as it is, the
// file-error dialog names the cause, and the run ends with -1.
TEST_F(DriverTest, YesWithAFolderThatCannotMoveShowsTheCause) {
    makeFolder("3.0.0");
    const auto before = zvtest::treeSnapshot(folder());
    FrozenFolder frozen(mProfile.dir());
    if (!frozen.isFrozen())
        GTEST_SKIP() << "the file system cannot freeze a folder here";
    zvplat::pushMsgBoxAnswer(IDYES);

    EXPECT_EQ(run(), -1);

    EXPECT_EQ(zvtest::treeSnapshot(folder()), before);
    EXPECT_FALSE(fs::exists(folder() + "_removed_1"));
    ASSERT_EQ(zvplat::shownMsgBoxes().size(), 2u);
    EXPECT_EQ(zvplat::shownMsgBoxes()[0].text, upgradeErrorText(folder()));
    EXPECT_EQ(zvplat::shownMsgBoxes()[1].caption, "Zelvapad - File Error");
    EXPECT_EQ(zvplat::shownMsgBoxes()[1].text,
              "Deleting folder '" + folder() + "' failed!\nCause: '" + frozen.cause() +
                  "'.\n\nClose all applications accessing this folder\n"
                  "and try again. Program will exit now.");
}

TEST_F(DriverTest, VersionsOfNoStepAskAtOnceAndTouchNothing) {
    // 3.0.0 and an empty version belong to no row; 2.2.0 to a row whose step
    // is not there: only that one gets its backup.
    const CfgStepTable table = {{"2.2.0", "2.3.0", nullptr}};
    mContext.mTableP = &table;
    struct Case {
        const char *version;
        bool isBackedUp;
    };
    for (const Case &c : {Case{"3.0.0", false}, Case{"", false}, Case{"2.2.0", true}}) {
        SCOPED_TRACE(c.version);
        fs::remove_all(backupPath(c.version));
        zvplat::resetSystemRecords();
        mContext.mCfgFiles.clear();
        makeFolder(c.version);
        auto before = zvtest::treeSnapshot(folder());
        zvplat::pushMsgBoxAnswer(IDNO);
        zvtest::LogCapture log("zv_upgrader_log", "log.txt");

        EXPECT_EQ(run(), -2);
        std::string text = log.stop();
        EXPECT_NE(
            text.find("Conversion from version " + std::string(c.version) + " is not possible!"),
            std::string::npos);
        EXPECT_NE(text.find("Converting version " + std::string(c.version) + " to  failed!"),
                  std::string::npos);
        EXPECT_EQ(mOut, "Converting configuration files of version " + std::string(c.version) +
                            " to 2.8.7 ...\n");
        EXPECT_EQ(zvtest::treeSnapshot(folder()), before);
        EXPECT_EQ(fs::exists(backupPath(c.version)), c.isBackedUp);
        ASSERT_EQ(zvplat::shownMsgBoxes().size(), 1u);
        EXPECT_EQ(zvplat::shownMsgBoxes()[0].text, upgradeErrorText(folder()));
    }
}

TEST_F(DriverTest, LongVersionGoesOnFromItsFirstFiveCharacters) {
    makeFolder("2.5.2 beta 2", "2.5.2");
    writeFile(file("Devices/A1/bad.cfg"), cfgText("2.5.2", "\r\n# writeFailsA"));
    CfgStepTable table = {{"2.5.2", "2.8.7", &STEP_A}, {"2.3.0", "2.8.7", &STEP_B}};
    mContext.mTableP = &table;
    zvplat::pushMsgBoxAnswer(IDOK);
    zvtest::LogCapture log("zv_upgrader_log", "log.txt");

    EXPECT_EQ(run(), 0);
    EXPECT_NE(log.stop().find("Conversion from version 2.5.2 beta 2 is not possible!"),
              std::string::npos);
    EXPECT_EQ(mOut.substr(0, mOut.find('\n')),
              "Converting configuration files of version 2.5.2 beta 2 to 2.8.7 ...");
    EXPECT_TRUE(fs::is_directory(backupPath("2.5.2 beta 2")));
    ASSERT_EQ(zvplat::shownMsgBoxes().size(), 1u);
    EXPECT_EQ(zvplat::shownMsgBoxes()[0].text,
              conversionErrorText(folder(), {"/Devices/A1/bad.cfg"}, "2.5.2 beta 2"));
}

TEST_F(DriverTest, NoBackupNoConversion) {
    struct Case {
        const char *name;
        std::string version;
        bool isBackupAFile;
    };
    const Case cases[] = {{"version that cannot name a folder", "2.2.0/../../x", false},
                          {"backup path taken by a file", "2.2.0", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeFolder(c.version);
        if (c.isBackupAFile)
            writeFile(backupPath(c.version), "not a folder");
        auto before = zvtest::treeSnapshot(folder());
        mContext.mTableP = &TWO_STEPS;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run(), -1);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("nothing was converted"), std::string::npos);
        EXPECT_EQ(zvtest::treeSnapshot(folder()), before);
        EXPECT_TRUE(zvplat::shownMsgBoxes().empty());
        if (c.isBackupAFile) {
            EXPECT_EQ(readFile(backupPath(c.version)), "not a folder");
        }
    }
}

TEST_F(DriverTest, BackupThatExistsIsKept) {
    makeFolder("2.2.0");
    writeFile(backupPath("2.2.0") + "/daemon.ini", "made by the daemon");
    mContext.mTableP = &TWO_STEPS;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(zvtest::listDir(backupPath("2.2.0")), std::vector<std::string>{"daemon.ini"});
    EXPECT_EQ(readFile(backupPath("2.2.0") + "/daemon.ini"), "made by the daemon");
}

// A run that follows one that ended early after its first step: the mark
// beside the folder names the backup made then. No second backup is made,
// the conversion-error dialog names the first, and the mark goes with the
// end of the chain.
TEST_F(DriverTest, MarkOfAnUpgradeUnderWayKeepsItsOneBackup) {
    makeFolder("2.3.0", "2.3.0");
    writeFile(file("Devices/A1/x.cfg"), cfgText("2.3.0", "\r\n# writeFailsB"));
    writeFile(backupPath("2.2.0") + "/daemon.ini", iniText("2.2.0"));
    ASSERT_EQ(CfgUpgrader::writeUpgradeMark(folder(), "2.2.0"), 0);
    EXPECT_EQ(SettingsFolder::readUpgradeMark(folder()), "2.2.0");
    mContext.mTableP = &TWO_STEPS;
    zvtest::ScopedEnv ok("ZV_MSGBOX_ANSWERS", "IDOK");
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(fs::exists(backupPath("2.3.0")));
    EXPECT_FALSE(fs::exists(SettingsFolder::upgradeMarkPath(folder())));
    ASSERT_EQ(zvplat::shownMsgBoxes().size(), 1u);
    EXPECT_EQ(zvplat::shownMsgBoxes()[0].text,
              conversionErrorText(folder(), {"/Devices/A1/x.cfg"}, "2.2.0"));
    EXPECT_EQ(zvtest::listDir(backupPath("2.2.0")), std::vector<std::string>{"daemon.ini"});
}

// A mark whose backup is gone, or that names no folder, is no mark: the run
// backs up the folder as it finds it, marks that backup while it runs, and
// leaves no mark when the chain is done.
TEST_F(DriverTest, MarkWithoutItsBackupIsNoMark) {
    for (const char *marked : {"2.0.0", "../x", ""}) {
        SCOPED_TRACE(marked);
        fs::remove_all(backupPath("2.2.0"));
        makeFolder("2.2.0");
        writeFile(SettingsFolder::upgradeMarkPath(folder()), std::string(marked) + "\n");
        EXPECT_EQ(SettingsFolder::readUpgradeMark(folder()), "");
        mContext = UpgradeContext();
        mContext.mTableP = &TWO_STEPS;
        EXPECT_EQ(run(), 0);
        EXPECT_TRUE(fs::is_directory(backupPath("2.2.0")));
        EXPECT_FALSE(fs::exists(SettingsFolder::upgradeMarkPath(folder())));
    }
}

TEST_F(DriverTest, StepBackToAPassedVersionEndsTheChain) {
    makeFolder("2.2.0");
    CfgStepTable table = {{"2.2.0", "2.3.0", &STEP_A}, {"2.3.0", "2.8.7", &STEP_BACK}};
    mContext.mTableP = &table;
    zvplat::pushMsgBoxAnswer(IDNO);
    EXPECT_EQ(run(), -2);
    EXPECT_EQ(zvplat::shownMsgBoxes().size(), 1u);
}

// A relative profile folder is taken from where the program started: the
// run works on an absolute settings folder, never on one below whatever
// folder is current later.
TEST_F(DriverTest, RelativeProfileIsAnAbsoluteSettingsFolder) {
    zvtest::ScopedEnv relative("USERPROFILE", "relative/profile");
    const std::string dir = mContext.settingsDir();
    EXPECT_TRUE(fs::path(dir).is_absolute()) << dir;
    const std::string tail = "/relative/profile/Zelvapad";
    EXPECT_TRUE(dir.size() > tail.size() &&
                dir.compare(dir.size() - tail.size(), tail.size(), tail) == 0)
        << dir;
}

}  // namespace
