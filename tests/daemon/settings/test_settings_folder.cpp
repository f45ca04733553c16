// The settings folder at the daemon's start, in a temporary profile: no
// folder, the current version, an older known version with each answer of
// the upgrade prompt, an unknown version, failing folders and backups, and
// the stand-in upgrader's exit codes. Where the daemon has to end, the
// constructor reports it (ProcessEnd) and the tests look at what it left;
// one death test shows the daemon's program ending with that code.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <gmock/gmock.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>

#include "daemon_core_exit.h"
#include "file_size_limit.h"
#include "install_folder.h"
#include "log_capture.h"
#include "process_end_support.h"
#include "settings.h"
#include "settings_fixture.h"
#include "tree_snapshot.h"
#include "windows.h"

using namespace settings_test;
using ::testing::MatchesRegex;
using zvtest::reportedExitCode;

namespace {

// A death test's child reports the boxes it showed on standard error as it
// exits, so that the parent can match their captions and texts.
void dumpBoxesAtExit() {
    for (const zvplat::MsgBoxRecord &box : zvplat::shownMsgBoxes())
        std::fprintf(stderr, "BOX[%s|%u|%d]\n%s\nEND\n", box.caption.c_str(), box.type, box.answer,
                     box.text.c_str());
}

class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "fast");
        mInstallDir = mProfile.dir() + "/install";
        std::filesystem::create_directories(mInstallDir);
    }

    // Registers the install folder as the installation would and puts the
    // stand-in upgrader into it.
    void installUpgrader(int exitCode) {
        ASSERT_TRUE(zvtest::registerDaemonFolder(mInstallDir));
        std::filesystem::copy_file(ZV_FAKE_UPGRADER, mInstallDir + "/cfg_upgrader",
                                   std::filesystem::copy_options::overwrite_existing);
        mUpgraderExit.emplace("ZV_FAKE_UPGRADER_EXIT", std::to_string(exitCode));
        mUpgraderBackup.emplace("ZV_FAKE_UPGRADER_BACKUP", backupPath("2.8.5"));
    }

    // A settings folder as an earlier version left it.
    void makeOldFolder(const char *version) {
        std::string ini = "# old\r\n\r\n[PROGRAM]\r\n\tname = old\r\n";
        if (version != nullptr)
            ini += std::string("\tversion = ") + version + "   # old version\r\n";
        writeFile(mProfile.iniPath(), ini);
        writeFile(mProfile.settingsDir() + "/Devices/A1234abc/common.cfg",
                  "[BASIC]\r\n\ttraSens = 4\r\n");
    }

    std::string backupPath(const std::string &version) const {
        return mProfile.settingsDir() + "_" + version;
    }
    std::string exePath() const { return mProfile.dir() + "/prog/zv_daemon"; }
    // The daemon's construction of its settings: the exit code it reports, if any.
    std::optional<int> constructReported() {
        return reportedExitCode([&] { Settings s(exePath(), true); });
    }
    // Caption and text of each box shown.
    static std::vector<std::pair<std::string, std::string>> boxes() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const zvplat::MsgBoxRecord &box : zvplat::shownMsgBoxes())
            out.emplace_back(box.caption, box.text);
        return out;
    }
    bool upgraderRan() const {
        return std::filesystem::exists(mProfile.dir() + "/fake_upgrader_ran.txt");
    }

    static std::string upgradePromptText(const std::string &folder, const std::string &version,
                                         const std::string &backup) {
        return "A configuration file folder\n  '" + folder + "'\nfrom previous version " + version +
               " was found.\n\nDo you want me to upgrade the configuration files to version "
               "2.8.7?\n\n"
               "'Yes' means the files will be converted.\n'No' means new default files will be "
               "created.\n"
               "'Cancel' means the driver will exit immediately.\n\n"
               "In case of 'Yes' or 'No' a backup of the unchanged files will be made here:\n  '" +
               backup + "'\n";
    }
    // The prompt up to its last paragraph, which says what each answer does
    // with which folder.
    static std::string promptHead(const std::string &folder, const std::string &version) {
        return "A configuration file folder\n  '" + folder + "'\nfrom previous version " + version +
               " was found.\n\nDo you want me to upgrade the configuration files to version "
               "2.8.7?\n\n"
               "'Yes' means the files will be converted.\n'No' means new default files will be "
               "created.\n"
               "'Cancel' means the driver will exit immediately.\n\n";
    }
    // The last paragraph when an upgrade that ended early left a backup to go on with.
    static std::string goOnTail(const std::string &backup, const std::string &aside) {
        return "The unchanged files are kept in the backup of an upgrade that ended early:\n  '" +
               backup + "'\nIn case of 'Yes' the conversion goes on with it.\n" +
               "In case of 'No' the folder will be moved to\n  '" + aside + "'\n";
    }
    // The last paragraph when a new backup is made and No moves the folder aside.
    static std::string newBackupTail(const std::string &backup, const std::string &inTheWayAside,
                                     const std::string &aside) {
        return "In case of 'Yes' a backup of the unchanged files will be made here:\n  '" + backup +
               "'\n" +
               (inTheWayAside.empty()
                    ? std::string()
                    : "What has this name now will be moved to\n  '" + inTheWayAside + "'\n") +
               "In case of 'No' the folder will be moved to\n  '" + aside + "'\n";
    }

    SettingsProfile mProfile;
    std::string mInstallDir;
    // The stand-in upgrader's variables: unset for every test, set by
    // installUpgrader, restored at the end.
    zvtest::ScopedEnv mNoUpgraderExit{"ZV_FAKE_UPGRADER_EXIT", nullptr};
    zvtest::ScopedEnv mNoUpgraderBackup{"ZV_FAKE_UPGRADER_BACKUP", nullptr};
    std::optional<zvtest::ScopedEnv> mUpgraderExit;
    std::optional<zvtest::ScopedEnv> mUpgraderBackup;
};

TEST_F(FolderTest, NoFolderCreatesAllThreeWithoutAsking) {
    Settings s(exePath(), true);
    EXPECT_TRUE(std::filesystem::is_directory(mProfile.settingsDir() + "/Devices"));
    EXPECT_TRUE(std::filesystem::is_directory(mProfile.settingsDir() + "/Applications"));
    EXPECT_TRUE(std::filesystem::exists(mProfile.iniPath()));
    EXPECT_TRUE(zvplat::shownMsgBoxes().empty());
}

// A folder made by hand (a new profile's, empty or with only a daemon.ini
// naming its port) gets the two subfolders; what it holds stays, unasked.
TEST_F(FolderTest, AFolderMadeByHandGetsItsSubfolders) {
    const std::string iniWithPort = "[PROGRAM]\nversion = 2.8.7\nport = 31416\n";
    for (const bool hasIni : {false, true}) {
        SCOPED_TRACE(hasIni ? "with a daemon.ini naming the port" : "empty");
        std::filesystem::remove_all(mProfile.settingsDir());
        std::filesystem::create_directories(mProfile.settingsDir());
        if (hasIni)
            std::ofstream(mProfile.iniPath()) << iniWithPort;
        Settings s(exePath(), true);
        EXPECT_TRUE(std::filesystem::is_directory(mProfile.settingsDir() + "/Devices"));
        EXPECT_TRUE(std::filesystem::is_directory(mProfile.settingsDir() + "/Applications"));
        EXPECT_TRUE(zvplat::shownMsgBoxes().empty());
        if (hasIni) {
            EXPECT_EQ(s.mPort, 31416);
        }
    }
}

TEST_F(FolderTest, CurrentVersionsAreLeftAlone) {
    for (const char *version : {"2.8.7", "2.8.6", "2.8.7 with more text"}) {
        SCOPED_TRACE(version);
        makeOldFolder(version);
        std::string before = readFile(mProfile.iniPath());
        Settings s(exePath(), true);
        EXPECT_TRUE(zvplat::shownMsgBoxes().empty());
        EXPECT_EQ(readFile(mProfile.iniPath()), before);
        EXPECT_TRUE(
            std::filesystem::exists(mProfile.settingsDir() + "/Devices/A1234abc/common.cfg"));
    }
}

TEST_F(FolderTest, ChecksAreSkippedWhenNotAskedFor) {
    makeOldFolder("2.5.0");
    Settings s(exePath(), false);
    EXPECT_TRUE(zvplat::shownMsgBoxes().empty());
    EXPECT_EQ(s.mVersion, "2.5.0");
}

TEST_F(FolderTest, VersionTests) {
    Settings s("", false);
    EXPECT_FALSE(s.isOtherVersion("2.8.7"));
    EXPECT_FALSE(s.isOtherVersion("2.8.6"));
    EXPECT_FALSE(s.isOtherVersion("2.8.7xyz"));
    EXPECT_TRUE(s.isOtherVersion("2.8.5"));
    EXPECT_TRUE(s.isOtherVersion("2.8"));
    EXPECT_TRUE(s.isOtherVersion(""));
    EXPECT_TRUE(s.isKnownVersion("2.0.0"));
    EXPECT_TRUE(s.isKnownVersion("2.8.5"));
    EXPECT_FALSE(s.isKnownVersion("2.8.6"));
    // By the first five characters, as the upgrader's chain reads them.
    EXPECT_TRUE(s.isKnownVersion("2.5.2 beta 2"));
    EXPECT_TRUE(s.isKnownVersion("2.4.1 beta"));
    EXPECT_FALSE(s.isKnownVersion("1.9.0 beta"));
    EXPECT_FALSE(s.isKnownVersion("2.5"));
    EXPECT_FALSE(s.isKnownVersion(""));
}

TEST_F(FolderTest, KnownVersionYesRunsTheUpgraderAfterTheBackup) {
    makeOldFolder("2.8.5");
    installUpgrader(0);
    zvplat::pushMsgBoxAnswer(IDYES);
    Settings s(exePath(), true);

    std::vector<zvplat::MsgBoxRecord> boxes = zvplat::shownMsgBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Zelvane - Upgrade configuration files?");
    EXPECT_EQ(boxes[0].text,
              upgradePromptText(mProfile.settingsDir(), "2.8.5", backupPath("2.8.5")));
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNOCANCEL | MB_TOPMOST));

    EXPECT_TRUE(upgraderRan());
    // The upgrader found the backup made before it ran, and got no arguments.
    EXPECT_EQ(readFile(mProfile.dir() + "/fake_upgrader_ran.txt"), "args 0\nbackup 1\n");
    EXPECT_TRUE(std::filesystem::exists(backupPath("2.8.5") + "/Devices/A1234abc/common.cfg"));
    EXPECT_TRUE(std::filesystem::exists(backupPath("2.8.5") + "/daemon.ini"));
    // The folder itself stays where it is for the upgrader to convert.
    EXPECT_TRUE(std::filesystem::exists(mProfile.settingsDir() + "/Devices/A1234abc/common.cfg"));
}

TEST_F(FolderTest, KnownVersionYesWithPositiveStatusGoesOn) {
    makeOldFolder("2.6.0");
    installUpgrader(3);
    zvplat::pushMsgBoxAnswer(IDYES);
    Settings s(exePath(), true);
    EXPECT_TRUE(upgraderRan());
    EXPECT_EQ(s.mName, "old");
}

TEST_F(FolderTest, UpgraderNegativeStatusEndsTheDaemon) {
    for (int status : {-1, -2, -3}) {
        SCOPED_TRACE(status);
        std::filesystem::remove_all(backupPath("2.8.5"));
        std::filesystem::remove(mProfile.dir() + "/fake_upgrader_ran.txt");
        makeOldFolder("2.8.5");
        installUpgrader(status);
        zvplat::pushMsgBoxAnswer(IDYES);
        EXPECT_EQ(constructReported(), 0);
        zvplat::clearMsgBoxAnswers();
        EXPECT_TRUE(upgraderRan());
        EXPECT_TRUE(std::filesystem::exists(backupPath("2.8.5") + "/Devices/A1234abc/common.cfg"));
    }
}

TEST_F(FolderTest, KnownVersionNoRenamesAndStartsAfresh) {
    makeOldFolder("2.4.1");
    installUpgrader(0);
    // The answer from the environment list this time.
    std::optional<Settings> s;
    {
        zvtest::ScopedEnv answers("ZV_MSGBOX_ANSWERS", "IDNO");
        s.emplace(exePath(), true);
    }

    ASSERT_EQ(zvplat::shownMsgBoxes().size(), 1u);
    EXPECT_EQ(zvplat::shownMsgBoxes()[0].answer, IDNO);
    EXPECT_FALSE(upgraderRan());
    EXPECT_TRUE(std::filesystem::exists(backupPath("2.4.1") + "/Devices/A1234abc/common.cfg"));
    EXPECT_TRUE(std::filesystem::is_empty(mProfile.settingsDir() + "/Devices"));
    EXPECT_TRUE(std::filesystem::is_directory(mProfile.settingsDir() + "/Applications"));
    EXPECT_EQ(s->mVersion, "2.8.7");
    EXPECT_EQ(s->mName, "Zelvane daemon");
}

TEST_F(FolderTest, KnownVersionCancelEndsTheDaemonAndChangesNothing) {
    makeOldFolder("2.8.5");
    installUpgrader(0);
    std::string before = readFile(mProfile.iniPath());
    zvplat::pushMsgBoxAnswer(IDCANCEL);
    EXPECT_EQ(constructReported(), 0);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].first, "Zelvane - Upgrade configuration files?");
    EXPECT_FALSE(upgraderRan());
    EXPECT_FALSE(std::filesystem::exists(backupPath("2.8.5")));
    EXPECT_EQ(readFile(mProfile.iniPath()), before);
}

TEST_F(FolderTest, CancelEndsTheDaemonsProgramWithCodeZeroDeathTest) {
    makeOldFolder("2.8.5");
    installUpgrader(0);
    std::string before = readFile(mProfile.iniPath());
    zvplat::pushMsgBoxAnswer(IDCANCEL);
    EXPECT_EXIT(
        {
            std::atexit(dumpBoxesAtExit);
            endProcessOn([&] { Settings s(exePath(), true); });
        },
        ::testing::ExitedWithCode(0), "BOX\\[Zelvane - Upgrade configuration files\\?\\|");
    zvplat::clearMsgBoxAnswers();
    EXPECT_FALSE(upgraderRan());
    EXPECT_FALSE(std::filesystem::exists(backupPath("2.8.5")));
    EXPECT_EQ(readFile(mProfile.iniPath()), before);
}

TEST_F(FolderTest, NoScriptedAnswerTakesTheCautiousOne) {
    makeOldFolder("2.8.5");
    installUpgrader(0);
    EXPECT_EQ(constructReported(), 0);
    EXPECT_FALSE(upgraderRan());
    EXPECT_FALSE(std::filesystem::exists(backupPath("2.8.5")));
}

TEST_F(FolderTest, UnknownVersionsAreRenamedAfterANotice) {
    struct Case {
        const char *mName;
        const char *mVersion;  // null: daemon.ini without a version
        bool mIsIniThere;
        const char *mShown;  // the version the notice names
        const char *mFolderSuffix;
    };
    const Case cases[] = {
        {"other version", "1.9.0", true, "1.9.0", "1.9.0"},
        {"unknown version with more text", "1.9.0 beta", true, "1.9.0 beta", "1.9.0 beta"},
        {"no version key", nullptr, true, "", ""},
        // Its common.cfg names no version: the folder is no current one.
        {"no daemon.ini", nullptr, false, "", ""},
        {"version that would leave the profile", "../../escape", true, "invalid", "invalid"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        zvplat::resetSystemRecords();
        makeOldFolder(c.mVersion);
        if (!c.mIsIniThere)
            std::filesystem::remove(mProfile.iniPath());
        zvplat::pushMsgBoxAnswer(IDOK);
        Settings s(exePath(), true);
        std::string backup = backupPath(c.mFolderSuffix);

        std::vector<zvplat::MsgBoxRecord> boxes = zvplat::shownMsgBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Zelvane - Another Version Found");
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
        EXPECT_EQ(boxes[0].text, "A configuration file folder\n  '" + mProfile.settingsDir() +
                                     "'\nfrom version " + c.mShown +
                                     " was found.\n\nThe folder will be renamed to\n  '" + backup +
                                     "'\nand new default files will be created.");
        EXPECT_TRUE(std::filesystem::exists(backup + "/Devices/A1234abc/common.cfg"));
        EXPECT_TRUE(std::filesystem::is_empty(mProfile.settingsDir() + "/Devices"));
        EXPECT_EQ(s.mVersion, "2.8.7");
        EXPECT_FALSE(std::filesystem::exists(mProfile.dir() + "/../escape"));
        std::filesystem::remove_all(backup);
        std::filesystem::remove_all(mProfile.settingsDir());
    }
}

// A name already taken is never written over: an unknown version's folder
// goes to the first free "_removed_<n>" and the notice names that; Yes in the
// prompt first moves what has the backup's name aside, and the prompt says so.
// A first start whose daemon.ini cannot be written (the disk full) says so
// and goes on with the defaults; the next start, with room again, keeps the
// folder that start made, and the device settings written into it since,
// and writes daemon.ini, saying so.
TEST_F(FolderTest, DaemonIniThatCannotBeWrittenIsToldAndTheNextStartKeepsTheFolder) {
    std::string err;
    std::optional<int> code;
    {
        // Standard error is taken in memory: no file can be written now.
        std::ostringstream said;
        std::streambuf *stderrBuf = std::cerr.rdbuf(said.rdbuf());
        {
            zvtest::FileSizeLimit full(0);
            if (full.isActive())
                code = constructReported();
            else
                ADD_FAILURE() << "no file size limit can be set here";
        }
        std::cerr.rdbuf(stderrBuf);
        std::cerr.clear();
        err = said.str();
    }
    EXPECT_EQ(code, std::nullopt);
    EXPECT_NE(err.find("The settings file '" + mProfile.iniPath() + "' could not be written: " +
                       std::strerror(EFBIG) + ". The default settings are used."),
              std::string::npos)
        << err;
    EXPECT_FALSE(std::filesystem::exists(mProfile.iniPath()));
    ASSERT_TRUE(std::filesystem::is_directory(mProfile.settingsDir() + "/Devices"));

    const std::string cfg = mProfile.settingsDir() + "/Devices/A1234abc/common.cfg";
    const std::string cfgText = "[PROGRAM]\r\n\tversion = 2.8.7\r\n[BASIC]\r\n\ttransSens = 8\r\n";
    writeFile(cfg, cfgText);
    zvplat::resetSystemRecords();
    ::testing::internal::CaptureStderr();
    code = reportedExitCode([&] {
        Settings s(exePath(), true);
        EXPECT_EQ(s.mVersion, "2.8.7");
    });
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, std::nullopt);
    EXPECT_TRUE(zvplat::shownMsgBoxes().empty());
    EXPECT_NE(err.find("The settings folder '" + mProfile.settingsDir() +
                       "' had no daemon.ini and holds nothing of another version: it is kept,"
                       " and a default daemon.ini was written."),
              std::string::npos)
        << err;
    EXPECT_EQ(readFile(cfg), cfgText);
    EXPECT_TRUE(std::filesystem::exists(mProfile.iniPath()));
    EXPECT_FALSE(std::filesystem::exists(mProfile.settingsDir() + "_"));
}

TEST_F(FolderTest, TakenBackupNamesAreKeptAndTheFolderGoesAside) {
    makeOldFolder("1.0.0");
    writeFile(backupPath("1.0.0") + "/mine.txt", "mine\r\n");
    zvplat::pushMsgBoxAnswer(IDOK);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(constructReported(), std::nullopt);
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(boxes().size(), 1u);
    const std::string aside = mProfile.settingsDir() + "_removed_1";
    EXPECT_EQ(boxes()[0].second, "A configuration file folder\n  '" + mProfile.settingsDir() +
                                     "'\nfrom version 1.0.0 was found.\n\nThe folder will be "
                                     "renamed to\n  '" +
                                     aside + "'\nand new default files will be created.");
    EXPECT_NE(err.find("The settings folder '" + mProfile.settingsDir() + "' was moved to '" +
                       aside + "'."),
              std::string::npos)
        << err;
    EXPECT_EQ(readFile(aside + "/Devices/A1234abc/common.cfg"), "[BASIC]\r\n\ttraSens = 4\r\n");
    EXPECT_EQ(readFile(backupPath("1.0.0") + "/mine.txt"), "mine\r\n");
    EXPECT_TRUE(std::filesystem::is_empty(mProfile.settingsDir() + "/Devices"));

    std::filesystem::remove_all(mProfile.settingsDir());
    zvplat::resetSystemRecords();
    makeOldFolder("2.8.5");
    installUpgrader(0);
    writeFile(backupPath("2.8.5") + "/mine.txt", "mine\r\n");
    zvplat::pushMsgBoxAnswer(IDYES);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(constructReported(), std::nullopt);
    err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].second,
              promptHead(mProfile.settingsDir(), "2.8.5") +
                  newBackupTail(backupPath("2.8.5"), backupPath("2.8.5") + "_removed_1",
                                mProfile.settingsDir() + "_removed_2"));
    EXPECT_NE(err.find("'" + backupPath("2.8.5") + "' was moved to '" + backupPath("2.8.5") +
                       "_removed_1' to make room for the backup."),
              std::string::npos)
        << err;
    EXPECT_TRUE(upgraderRan());
    EXPECT_EQ(readFile(backupPath("2.8.5") + "_removed_1/mine.txt"), "mine\r\n");
    EXPECT_TRUE(std::filesystem::exists(backupPath("2.8.5") + "/Devices/A1234abc/common.cfg"));
    EXPECT_TRUE(std::filesystem::exists(mProfile.settingsDir() + "/Devices/A1234abc/common.cfg"));
}

// An upgrade that ended early left its mark beside the folder and the backup
// of the unchanged files; the folder itself is half converted (its daemon.ini
// may already hold a later version, or still the one it started from).
class UnfinishedUpgradeTest : public FolderTest {
protected:
    void makeEarlierBackup(const std::string &version) {
        writeFile(backupPath(version) + "/daemon.ini", earlierIni(version));
        writeFile(backupPath(version) + "/Devices/A1234abc/common.cfg", "unchanged\r\n");
    }
    static std::string earlierIni(const std::string &version) {
        return "# unchanged\r\n[PROGRAM]\r\n\tversion = " + version + "\r\n";
    }
    // The folder that the upgrade from 2.0.0 left: past that version, a
    // daemon.ini of the version reached; at it (no step ended yet), the
    // backup's daemon.ini and its .cfg converted already by the first step.
    void makeHalfConverted(const char *reached) {
        if (std::string(reached) != "2.0.0") {
            makeOldFolder(reached);
            return;
        }
        writeFile(mProfile.iniPath(), earlierIni("2.0.0"));
        writeFile(mProfile.settingsDir() + "/Devices/A1234abc/common.cfg",
                  "[PROGRAM]\r\n\tversion = 2.2.0   # half converted\r\n");
    }
    void writeMark(const std::string &text) {
        writeFile(mProfile.settingsDir() + ".upgrade", text);
    }
    static std::string readOr(const std::string &path) {
        return std::filesystem::exists(path) ? readFile(path) : std::string("(none)");
    }
};

TEST_F(UnfinishedUpgradeTest, YesGoesOnWithTheBackupOfTheFirstRun) {
    for (const char *reached : {"2.2.0", "2.0.0"}) {
        SCOPED_TRACE(reached);
        std::filesystem::remove_all(mProfile.settingsDir());
        std::filesystem::remove_all(backupPath("2.0.0"));
        std::filesystem::remove_all(backupPath("2.2.0"));
        std::filesystem::remove(mProfile.dir() + "/fake_upgrader_ran.txt");
        zvplat::resetSystemRecords();
        makeHalfConverted(reached);
        makeEarlierBackup("2.0.0");
        writeMark("2.0.0\n");
        installUpgrader(0);
        zvplat::pushMsgBoxAnswer(IDYES);
        { Settings s(exePath(), true); }

        std::vector<zvplat::MsgBoxRecord> shown = zvplat::shownMsgBoxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text,
                  promptHead(mProfile.settingsDir(), reached) +
                      goOnTail(backupPath("2.0.0"), mProfile.settingsDir() + "_removed_1"));
        EXPECT_TRUE(upgraderRan());
        // The backup still holds the unchanged files, and no second one was made.
        EXPECT_EQ(readOr(backupPath("2.0.0") + "/Devices/A1234abc/common.cfg"), "unchanged\r\n");
        EXPECT_EQ(readOr(backupPath("2.0.0") + "/daemon.ini"), earlierIni("2.0.0"));
        if (std::string(reached) != "2.0.0") {
            EXPECT_FALSE(std::filesystem::exists(backupPath(reached)));
        }
    }
}

TEST_F(UnfinishedUpgradeTest, MarkThatNamesNoBackupIsNoMark) {
    // A mark whose backup is gone, one that names no folder part, one whose
    // backup holds no daemon.ini of its version, and one that is not a file:
    // the prompt offers a backup of its own, No would move the folder aside
    // (it may be half converted), and the mark is gone.
    const std::vector<std::pair<std::string, bool>> marks = {
        {"2.1.1\n", false}, {"../x\n", true}, {"", true}, {"2.0.0\n", false}, {"dir", true}};
    for (const auto &[mark, makeBackup] : marks) {
        SCOPED_TRACE(mark);
        std::filesystem::remove_all(mProfile.settingsDir());
        std::filesystem::remove_all(mProfile.settingsDir() + ".upgrade");
        std::filesystem::remove_all(backupPath("2.2.0"));
        zvplat::resetSystemRecords();
        makeOldFolder("2.2.0");
        if (mark == "dir")
            std::filesystem::create_directories(mProfile.settingsDir() + ".upgrade/2.0.0");
        else
            writeMark(mark);
        if (makeBackup)
            makeEarlierBackup("2.0.0");
        if (mark == "2.0.0\n")
            writeFile(backupPath("2.0.0") + "/daemon.ini", "unchanged\r\n");
        installUpgrader(0);
        zvplat::pushMsgBoxAnswer(IDYES);
        { Settings s(exePath(), true); }
        ASSERT_EQ(zvplat::shownMsgBoxes().size(), 1u);
        EXPECT_EQ(zvplat::shownMsgBoxes()[0].text,
                  promptHead(mProfile.settingsDir(), "2.2.0") +
                      newBackupTail(backupPath("2.2.0"), "", mProfile.settingsDir() + "_removed_1"));
        EXPECT_TRUE(std::filesystem::exists(backupPath("2.2.0") + "/Devices/A1234abc/common.cfg"));
        EXPECT_FALSE(std::filesystem::exists(mProfile.settingsDir() + ".upgrade"));
        if (mark == "dir") {
            EXPECT_TRUE(
                std::filesystem::is_directory(mProfile.settingsDir() + ".upgrade_removed_1/2.0.0"));
        }
    }
}

// "No" in the prompt. After an upgrade that ended early, the backup of the
// unchanged files stays as it is, the half-converted folder is found whole
// under the first free "<folder>_removed_<n>" (never under a backup's name,
// which at the mark's version is the backup's own), the mark is gone and the
// daemon goes on with new default files; the next start asks nothing. Without
// a mark, a folder already at the backup's name stays as it is and the
// settings folder goes aside in the same way.
TEST_F(UnfinishedUpgradeTest, NoKeepsTheBackupAndPutsTheHalfConvertedFolderAside) {
    struct Case {
        const char *mName;
        bool mIsMarked;
        const char *mIniVersion;          // what the half-converted daemon.ini holds
        std::vector<std::string> mTaken;  // names beside the folder already in use
        const char *mAside;               // where the folder goes
    };
    const Case cases[] = {
        {"mark, daemon.ini at the mark's version", true, "2.0.0", {}, "_removed_1"},
        {"mark, daemon.ini at a later version", true, "2.2.0", {}, "_removed_1"},
        {"mark, first aside name taken", true, "2.0.0", {"_removed_1"}, "_removed_2"},
        {"no mark, a folder at the backup's name", false, "2.0.0", {}, "_removed_1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        for (const std::string &entry : zvtest::listDir(mProfile.dir()))
            if (entry.rfind("Zelvapad", 0) == 0 || entry == "fake_upgrader_ran.txt")
                std::filesystem::remove_all(mProfile.dir() + "/" + entry);
        zvplat::resetSystemRecords();
        if (c.mIsMarked) {
            makeHalfConverted(c.mIniVersion);
        } else {
            makeOldFolder(c.mIniVersion);
            writeFile(mProfile.settingsDir() + "/Devices/A1234abc/x.cfg", "half converted\r\n");
        }
        makeEarlierBackup("2.0.0");
        if (c.mIsMarked)
            writeMark("2.0.0\n");
        for (const std::string &taken : c.mTaken)
            writeFile(mProfile.settingsDir() + taken + "/mine.txt", "keep\r\n");
        installUpgrader(0);
        const auto folderBefore = zvtest::treeSnapshot(mProfile.settingsDir());
        const auto backupBefore = zvtest::treeSnapshot(backupPath("2.0.0"));

        zvplat::pushMsgBoxAnswer(IDNO);
        zvplat::pushMsgBoxAnswer(IDOK);
        std::string version;
        std::optional<int> exitCode;
        std::string log;
        ::testing::internal::CaptureStderr();
        {
            zvtest::LogCapture capture("zv_settings_aside", "log.txt", {WRN});
            exitCode = reportedExitCode([&] {
                Settings s(exePath(), true);
                version = s.mVersion;
            });
            log = capture.stop();
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        zvplat::clearMsgBoxAnswers();

        const std::string aside = mProfile.settingsDir() + c.mAside;
        ASSERT_GE(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].second,
                  promptHead(mProfile.settingsDir(), c.mIniVersion) +
                      (c.mIsMarked ? goOnTail(backupPath("2.0.0"), aside)
                                   : newBackupTail(backupPath("2.0.0"),
                                                   backupPath("2.0.0") + "_removed_1", aside)));
        EXPECT_FALSE(upgraderRan());
        EXPECT_EQ(zvtest::treeSnapshot(backupPath("2.0.0")), backupBefore);
        for (const std::string &taken : c.mTaken)
            EXPECT_EQ(readOr(mProfile.settingsDir() + taken + "/mine.txt"), "keep\r\n");

        EXPECT_EQ(exitCode, std::nullopt);
        EXPECT_EQ(boxes().size(), 1u);
        EXPECT_EQ(version, "2.8.7");
        EXPECT_EQ(zvtest::treeSnapshot(aside), folderBefore);
        EXPECT_FALSE(std::filesystem::exists(mProfile.settingsDir() + ".upgrade"));
        if (std::string(c.mIniVersion) != "2.0.0") {
            EXPECT_FALSE(std::filesystem::exists(backupPath(c.mIniVersion)));
        }
        EXPECT_TRUE(std::filesystem::is_empty(mProfile.settingsDir() + "/Devices"));
        EXPECT_TRUE(std::filesystem::is_directory(mProfile.settingsDir() + "/Applications"));
        const std::string told =
            c.mIsMarked ? "The half-converted folder '" + mProfile.settingsDir() +
                              "' of an upgrade that ended early was moved to '" + aside +
                              "'; the unchanged files stay in '" + backupPath("2.0.0") + "'."
                        : "The settings folder '" + mProfile.settingsDir() + "' was moved to '" +
                              aside + "'.";
        EXPECT_NE(err.find(told), std::string::npos) << err;
        EXPECT_NE(log.find(told), std::string::npos) << log;

        // The next start finds the new folder and asks nothing.
        zvplat::resetSystemRecords();
        EXPECT_EQ(reportedExitCode([&] {
                      Settings s(exePath(), true);
                      version = s.mVersion;
                  }),
                  std::nullopt);
        EXPECT_TRUE(zvplat::shownMsgBoxes().empty());
        EXPECT_EQ(version, "2.8.7");
        EXPECT_EQ(zvtest::treeSnapshot(backupPath("2.0.0")), backupBefore);
        EXPECT_EQ(zvtest::treeSnapshot(aside), folderBefore);
    }
}

TEST_F(FolderTest, FailingBackupCopyConvertsNothing) {
    makeOldFolder("2.8.5");
    installUpgrader(0);
    // A named pipe cannot be copied, so the backup copy fails.
    ASSERT_EQ(mkfifo((mProfile.settingsDir() + "/pipe").c_str(), 0600), 0);
    zvplat::pushMsgBoxAnswer(IDYES);
    zvplat::pushMsgBoxAnswer(IDOK);
    EXPECT_EQ(constructReported(), 0);
    zvplat::clearMsgBoxAnswers();
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[1].first, "Zelvane - File Error");
    EXPECT_EQ(boxes()[1].second.rfind("The backup of the configuration files", 0), 0u);
    EXPECT_FALSE(upgraderRan());
    // The partial backup is gone, so that a later "Yes" can make a new one.
    EXPECT_FALSE(std::filesystem::exists(backupPath("2.8.5")));
    EXPECT_TRUE(std::filesystem::exists(mProfile.settingsDir() + "/Devices/A1234abc/common.cfg"));
}

TEST_F(FolderTest, MissingUpgraderIsAFailure) {
    makeOldFolder("2.8.5");
    installUpgrader(0);
    std::filesystem::remove(mInstallDir + "/cfg_upgrader");
    zvplat::pushMsgBoxAnswer(IDYES);
    zvplat::pushMsgBoxAnswer(IDOK);
    EXPECT_EQ(constructReported(), 0);
    zvplat::clearMsgBoxAnswers();
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[1].first, "Zelvane - Driver Start Error");
    EXPECT_EQ(boxes()[1].second.rfind("The configuration upgrader", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(backupPath("2.8.5")));
}

TEST_F(FolderTest, FolderThatCannotBeCreated) {
    // A file where the settings folder should be.
    writeFile(mProfile.dir() + "/blocker", "x");
    Settings s("", false);
    zvplat::pushMsgBoxAnswer(IDOK);
    EXPECT_EQ(reportedExitCode([&] { s.createDir(mProfile.dir() + "/blocker/sub"); }), 0);
    zvplat::clearMsgBoxAnswers();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].first, "Zelvane - File Error");
    EXPECT_EQ(boxes()[0].second.rfind("Folder\n'" + mProfile.dir() + "/blocker/sub'\n", 0), 0u);
    EXPECT_TRUE(s.createDir(mProfile.dir() + "/fresh"));
    EXPECT_TRUE(std::filesystem::is_directory(mProfile.dir() + "/fresh"));
}

}  // namespace
