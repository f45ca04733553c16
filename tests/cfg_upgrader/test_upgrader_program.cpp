// The real cfg_upgrader program in a temporary profile, its boxes answered
// through ZV_MSGBOX_ANSWERS: the current version, versions of no step, a
// missing daemon.ini, an empty and a long version, a relative profile; and
// the daemon's upgrade prompt running it from an installation folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "args_answer.h"
#include "install_folder.h"
#include "log_capture.h"
#include "process_end_support.h"
#include "program_run.h"
#include "settings.h"
#include "settings_folder.h"
#include "tree_snapshot.h"
#include "upgrader_support.h"
#include "windows.h"

using namespace upgrader_test;
namespace fs = std::filesystem;

namespace {

class ProgramTest : public UpgraderTest {
protected:
    void makeFolder(const std::string &ini) {
        writeFile(iniPath(), ini);
        writeFile(file("Devices/A1/x.cfg"), cfgText("2.2.0"));
        writeFile(file("Devices/A1/common.cfg"), cfgText("2.2.0"));
        writeFile(file("Applications/acad.cfg"), cfgText("2.2.0"));
    }
    // The program's result, its exit code read back as the signed value it returned.
    zvtest::RunResult run(const char *answers) {
        zvtest::ScopedEnv env("ZV_MSGBOX_ANSWERS", answers);
        zvtest::RunResult result = zvtest::runProgram(ZV_CFG_UPGRADER, {});
        result.exitCode = static_cast<int8_t>(result.exitCode);
        return result;
    }
    // What the profile folder holds besides the settings folder, less the
    // settings folder's lock, which a run takes and leaves for the next.
    std::vector<std::string> profileEntries() const {
        std::vector<std::string> entries = zvtest::listDir(mProfile.dir());
        entries.erase(std::remove(entries.begin(), entries.end(), "Zelvapad.lock"), entries.end());
        return entries;
    }
};

TEST_F(ProgramTest, CurrentVersionChangesNothingButTheLog) {
    makeFolder(readFile(UPGRADER_FIXTURES + "daemon_287_logging.ini"));
    auto before = zvtest::treeSnapshot(folder());
    auto profileBefore = profileEntries();
    zvtest::RunResult r = run("IDNO");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, readFile(UPGRADER_FIXTURES + "current_stdout.txt"));
    EXPECT_EQ(r.err, "");
    auto after = zvtest::treeSnapshot(folder());
    ASSERT_EQ(after.count("upgrader_log.txt"), 1u);
    std::string log = after["upgrader_log.txt"];
    EXPECT_NE(log.find("Configuration Upgrader ended with code 0."), std::string::npos);
    after.erase("upgrader_log.txt");
    EXPECT_EQ(after, before);
    EXPECT_EQ(profileEntries(), profileBefore);
}

TEST_F(ProgramTest, VersionOfNoStepAsksAndTouchesNothing) {
    makeFolder(iniText("3.0.0"));
    auto before = zvtest::treeSnapshot(folder());
    auto profileBefore = profileEntries();
    zvtest::RunResult r = run("IDNO");
    EXPECT_EQ(r.exitCode, -2);
    EXPECT_EQ(zvtest::treeSnapshot(folder()), before);
    EXPECT_EQ(profileEntries(), profileBefore);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "Converting configuration files of version 3.0.0 to 2.8.7 ...\n");
    EXPECT_EQ(r.err, replaceAll(readFile(UPGRADER_FIXTURES + "upgrade_error_no_stderr.txt"),
                                "<folder>", folder()));
}

// Yes: the folder is found whole beside its old place, and nothing else of
// the profile changed.
TEST_F(ProgramTest, VersionOfNoStepYesMovesTheFolderAside) {
    makeFolder(iniText("3.0.0"));
    auto before = zvtest::treeSnapshot(folder());
    auto profileBefore = profileEntries();
    zvtest::RunResult r = run("IDYES");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(fs::exists(folder()));
    auto moved = zvtest::treeSnapshot(folder() + "_removed_1");
    // Its log ran on in the moved folder.
    moved.erase("upgrader_log.txt");
    EXPECT_EQ(moved, before);
    std::replace(profileBefore.begin(), profileBefore.end(), std::string("Zelvapad"),
                 std::string("Zelvapad_removed_1"));
    std::sort(profileBefore.begin(), profileBefore.end());
    EXPECT_EQ(profileEntries(), profileBefore);
}

// Without daemon.ini the backup takes the folder as it was found, before the
// start-up writes the 2.2.0 daemon.ini into it.
TEST_F(ProgramTest, MissingDaemonIniIsBackedUpAsFoundThenWrittenAs220) {
    const std::string setText = cfgText("2.2.0");
    writeFile(file("Devices/A1/x.cfg"), setText);
    zvtest::RunResult r = run("IDOK");
    // The chain then runs to the end, the incomplete set listed and left as
    // it was.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(fs::exists(backupPath("2.2.0") + "/daemon.ini"));
    EXPECT_EQ(readFile(backupPath("2.2.0") + "/Devices/A1/x.cfg"), setText);
    EXPECT_EQ(CfgUpgrader::readCfgVersion(iniPath()), "2.8.7");
    EXPECT_EQ(readFile(file("Devices/A1/x.cfg")), setText);
    EXPECT_NE(r.err.find("\n/Devices/A1/x.cfg\n"), std::string::npos);
    EXPECT_NE(r.out.find("Converting configuration files of version 2.2.0 to 2.8.7 ..."),
              std::string::npos);
}

// A settings folder that is a link, without daemon.ini: its backup is a
// copy of the folder it leads to, never a second link to it; when that copy
// cannot be made (a named pipe in it), the folder is left exactly as it was.
TEST_F(ProgramTest, BackupOfALinkedFolderCopiesWhereItLeads) {
    const std::string target = mProfile.dir() + "/elsewhere";
    for (bool isCopyable : {false, true}) {
        SCOPED_TRACE(isCopyable);
        fs::remove_all(target);
        fs::remove_all(backupPath("2.2.0"));
        writeFile(target + "/Devices/A1/x.cfg", cfgText("2.2.0"));
        if (!isCopyable) {
            ASSERT_EQ(mkfifo((target + "/pipe").c_str(), 0600), 0);
        }
        fs::remove_all(folder());
        fs::create_directory_symlink(target, folder());
        // Identity and times only: reading the pipe would wait for a writer.
        const auto stamps = zvtest::treeStamps(target);
        const auto before = isCopyable ? zvtest::treeSnapshot(target) : Tree();
        zvtest::RunResult r = run("IDOK");
        EXPECT_TRUE(fs::is_symlink(folder()));
        if (!isCopyable) {
            EXPECT_EQ(r.exitCode, -1);
            EXPECT_EQ(zvtest::treeStamps(target), stamps);
            EXPECT_FALSE(fs::exists(target + "/daemon.ini"));
            EXPECT_NE(r.err.find("nothing was converted"), std::string::npos);
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Without daemon.ini the version is the one its files were written by.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(backupPath("2.2.0"))));
        EXPECT_EQ(zvtest::treeSnapshot(backupPath("2.2.0")), before);
        EXPECT_EQ(CfgUpgrader::readCfgVersion(target + "/daemon.ini"), "2.8.7");
    }
}

TEST_F(ProgramTest, EmptyVersionAsksAndTouchesNothing) {
    makeFolder(iniText(""));
    auto before = zvtest::treeSnapshot(folder());
    auto profileBefore = profileEntries();
    zvtest::RunResult r = run("IDNO");
    EXPECT_EQ(r.exitCode, -2);
    EXPECT_EQ(zvtest::treeSnapshot(folder()), before);
    EXPECT_EQ(profileEntries(), profileBefore);
    EXPECT_EQ(r.out, "Converting configuration files of version  to 2.8.7 ...\n");
}

TEST_F(ProgramTest, LongVersionIsBackedUpUnderItsWholeText) {
    makeFolder(iniText("2.5.2 beta 2"));
    auto before = zvtest::treeSnapshot(folder());
    zvtest::RunResult r = run("IDNO");
    // Compared by its first five characters, the version has steps to the end.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "Converting configuration files of version 2.5.2 beta 2 to 2.8.7 ...\n");
    EXPECT_EQ(CfgUpgrader::readCfgVersion(iniPath()), "2.8.7");
    EXPECT_EQ(zvtest::treeSnapshot(backupPath("2.5.2 beta 2")), before);
    EXPECT_FALSE(fs::exists(backupPath("2.5.2")));
}

// A relative profile folder names one below the folder the program started
// in: without a settings folder there, one line names the absolute folder,
// and nothing is made.
TEST_F(ProgramTest, RelativeProfileIsResolvedWhereTheRunStarts) {
    zvtest::TempDir cwdDir("zv_upgrader_cwd");
    fs::path oldCwd = fs::current_path();
    fs::current_path(cwdDir.path());
    zvtest::RunResult r;
    {
        zvtest::ScopedEnv relative("USERPROFILE", "profile");
        r = run("IDNO");
    }
    fs::current_path(oldCwd);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "There is no settings folder '" + cwdDir.path() +
                         "/profile/Zelvapad'; nothing to convert.\n");
    EXPECT_TRUE(zvtest::listDir(cwdDir.path()).empty());
}

// The folder converted is the one the shell shows for the home's name: ".."
// after a link leads to the parent of the link's target (the link here leads
// to the home, so "<home>/near/lnk/../<home's name>" is the home), a trailing
// separator changes nothing, and a relative name is taken from where the run
// starts.
enum class HomeName {
    BEYOND_LINK,
    RELATIVE_BEYOND_LINK,
    TRAILING_SLASH
};

std::string homeNameName(HomeName h) {
    const char *names[] = {"BeyondALink", "RelativeBeyondALink", "TrailingSlash"};
    return names[static_cast<int>(h)];
}

class HomeNameTest : public ProgramTest, public ::testing::WithParamInterface<HomeName> {};

TEST_P(HomeNameTest, ConvertsTheFolderTheShellShows) {
    makeFolder(iniText("2.5.2"));
    const fs::path home(mProfile.dir());
    const std::string name = home.filename().string();
    fs::create_directories(home / "near");
    fs::create_directory_symlink(home, home / "near/lnk");
    std::string value;
    switch (GetParam()) {
        case HomeName::BEYOND_LINK: value = (home / "near/lnk/..").string() + "/" + name; break;
        case HomeName::RELATIVE_BEYOND_LINK: value = name + "/near/lnk/../" + name; break;
        case HomeName::TRAILING_SLASH: value = home.string() + "/"; break;
    }
    const fs::path oldCwd = fs::current_path();
    if (GetParam() == HomeName::RELATIVE_BEYOND_LINK)
        fs::current_path(home.parent_path());
    zvtest::RunResult r;
    {
        zvtest::ScopedEnv noProfile("USERPROFILE", nullptr);
        zvtest::ScopedEnv homeVar("HOME", value);
        r = run("IDNO");
    }
    fs::current_path(oldCwd);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(CfgUpgrader::readCfgVersion(iniPath()), "2.8.7");
    EXPECT_TRUE(fs::is_directory(backupPath("2.5.2")));
    // Nothing where the text of the name, cut at its "..", would lead.
    EXPECT_FALSE(fs::exists(home / "near" / name));
}

INSTANTIATE_TEST_SUITE_P(Homes, HomeNameTest,
                         ::testing::Values(HomeName::BEYOND_LINK, HomeName::RELATIVE_BEYOND_LINK,
                                           HomeName::TRAILING_SLASH),
                         [](const ::testing::TestParamInfo<HomeName> &info) {
                             return homeNameName(info.param);
                         });

// Without a settings folder there is nothing to convert: one line, a failed
// run, and no folder made, nothing deleted.
TEST_F(ProgramTest, NoSettingsFolderIsNothingToConvert) {
    fs::remove_all(folder());
    auto profileBefore = profileEntries();
    zvtest::RunResult r = run("IDYES");
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "There is no settings folder '" + folder() + "'; nothing to convert.\n");
    EXPECT_EQ(profileEntries(), profileBefore);
}

// Arguments: the usage, or one line and exit code 2 before anything is read
// or written; a folder of an old version stays as it is.
class UpgraderArgsTest : public ProgramTest,
                         public ::testing::WithParamInterface<zvtest::ArgsRow> {};

TEST_P(UpgraderArgsTest, UsageOrRefusalLeavesTheOldFolderAsItIs) {
    makeFolder(iniText("2.5.2"));
    const auto before = zvtest::treeStamps(mProfile.dir());
    zvtest::expectArgsAnswer(zvtest::runProgram(ZV_CFG_UPGRADER, GetParam().mArgs), GetParam());
    EXPECT_EQ(zvtest::treeStamps(mProfile.dir()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Args, UpgraderArgsTest,
    ::testing::Values(zvtest::ArgsRow{{"--help"}, 0, {"no arguments", "Exit codes"}},
                      zvtest::ArgsRow{{"-h"}, 0, {"no arguments"}},
                      zvtest::ArgsRow{{"--bogus"}, 2, {"unknown option '--bogus'"}},
                      zvtest::ArgsRow{{"2.5.2"}, 2, {"unexpected argument '2.5.2'"}},
                      zvtest::ArgsRow{{"--help", "x"}, 0, {"usage: cfg_upgrader"}}));

class DaemonPromptTest : public ProgramTest {
protected:
    // The upgrader installed beside the daemon that the registry names.
    std::string install() {
        const std::string installDir = mProfile.dir() + "/install";
        fs::create_directories(installDir);
        fs::copy_file(ZV_CFG_UPGRADER, installDir + "/cfg_upgrader");
        EXPECT_TRUE(zvtest::registerDaemonFolder(installDir));
        return installDir;
    }

    // Yes in the daemon's prompt; the daemon's settings as read afterwards.
    void startDaemon(const std::string &startVersion, std::string &version, int32_t &port) {
        const std::string installDir = install();
        auto before = zvtest::treeSnapshot(folder());
        zvplat::pushMsgBoxAnswer(IDYES);
        zvtest::ScopedEnv answers("ZV_MSGBOX_ANSWERS", "IDOK");
        zvtest::LogCapture log("zv_upgrader_prompt", "log.txt", {TRC});
        // The upgrader converted the folder: the daemon goes on with it.
        EXPECT_EQ(zvtest::reportedExitCode([&] {
                      Settings s(installDir + "/zv_daemon", true, SettingsBuild::DAEMON);
                      version = s.mVersion;
                      port = s.mPort;
                  }),
                  std::nullopt);
        EXPECT_NE(log.stop().find("'" + installDir + "/cfg_upgrader' returned with 0."),
                  std::string::npos);
        EXPECT_EQ(zvtest::treeSnapshot(backupPath(startVersion)), before);
        EXPECT_EQ(CfgUpgrader::readCfgVersion(iniPath()), "2.8.7");
        ASSERT_EQ(zvplat::shownMsgBoxes().size(), 1u);
        EXPECT_EQ(zvplat::shownMsgBoxes()[0].caption, "Zelvane - Upgrade configuration files?");
    }
};

// The daemon's start in a profile of an earlier version: Yes in its prompt
// runs the real upgrader from the installation folder, which brings the
// folder to the current version, and the daemon goes on.
TEST_F(DaemonPromptTest, RunsTheUpgraderAfterAnExactBackup) {
    makeFolder(iniText("2.8.5"));
    std::string version;
    int32_t port = 0;
    startDaemon("2.8.5", version, port);
    EXPECT_EQ(version, "2.8.7");
}

// From the oldest version the whole chain runs; the daemon reads what it left.
TEST_F(DaemonPromptTest, BringsA200FolderToTheCurrentVersion) {
    fs::remove_all(folder());
    fs::copy(UPGRADER_FIXTURES + "steps/from_200", folder(), fs::copy_options::recursive);
    std::string version;
    int32_t port = 0;
    startDaemon("2.0.0", version, port);
    EXPECT_EQ(version, "2.8.7");
    EXPECT_EQ(port, 31500);
}

}  // namespace

namespace {

// A step that cannot replace daemon.ini, and Yes in the upgrader's
// upgrade-error dialog: the old folder is found whole beside its place, and
// the daemon goes on with a new folder of default settings.
TEST_F(DaemonPromptTest, YesInTheUpgradeErrorLeavesTheOldFolderAndStartsWithDefaults) {
    makeFolder(iniText("2.8.5"));
    fs::create_directories(iniPath() + ".upgrading/inside");
    const auto before = zvtest::treeSnapshot(folder());
    const std::string installDir = install();
    zvplat::pushMsgBoxAnswer(IDYES);
    zvtest::ScopedEnv answers("ZV_MSGBOX_ANSWERS", "IDYES");
    std::string version;
    EXPECT_EQ(zvtest::reportedExitCode([&] {
                  Settings s(installDir + "/zv_daemon", true, SettingsBuild::DAEMON);
                  version = s.mVersion;
              }),
              std::nullopt);
    EXPECT_EQ(version, "2.8.7");
    auto moved = zvtest::treeSnapshot(folder() + "_removed_1");
    moved.erase("upgrader_log.txt");
    EXPECT_EQ(moved, before);
    EXPECT_EQ(CfgUpgrader::readCfgVersion(iniPath()), "2.8.7");
    EXPECT_TRUE(fs::is_directory(folder() + "/Devices"));
    EXPECT_TRUE(fs::is_directory(folder() + "/Applications"));
    EXPECT_FALSE(fs::exists(folder() + "/Devices/A1/x.cfg"));
}

}  // namespace

namespace {

// The first step from 2.0.0 cannot replace daemon.ini and the upgrader's
// upgrade-error dialog is answered No: the daemon ends, leaving the mark, the
// backup of the unchanged 2.0.0 folder and the half-converted folder with
// daemon.ini still at 2.0.0. At the next start No in the daemon's prompt
// keeps that backup as it is, finds the half-converted folder a free name of
// its own, and the daemon goes on with default settings; the start after
// that asks nothing.
TEST_F(DaemonPromptTest, NoAfterAnUpgradeThatEndedInItsFirstStepStartsAfresh) {
    fs::remove_all(folder());
    fs::copy(UPGRADER_FIXTURES + "steps/from_200", folder(), fs::copy_options::recursive);
    fs::create_directories(iniPath() + ".upgrading/inside");
    const std::string installDir = install();
    const std::string exe = installDir + "/zv_daemon";

    zvplat::pushMsgBoxAnswer(IDYES);
    {
        zvtest::ScopedEnv answers("ZV_MSGBOX_ANSWERS", "IDNO");
        EXPECT_EQ(zvtest::reportedExitCode([&] { Settings s(exe, true, SettingsBuild::DAEMON); }),
                  0);
    }
    ASSERT_EQ(SettingsFolder::readUpgradeMark(folder()), "2.0.0");
    ASSERT_EQ(CfgUpgrader::readCfgVersion(iniPath()), "2.0.0");
    const auto backup = zvtest::treeSnapshot(backupPath("2.0.0"));
    const auto halfConverted = zvtest::treeSnapshot(folder());
    ASSERT_FALSE(backup.empty());

    zvplat::resetSystemRecords();
    zvplat::pushMsgBoxAnswer(IDNO);
    std::string version;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(zvtest::reportedExitCode([&] {
                  Settings s(exe, true, SettingsBuild::DAEMON);
                  version = s.mVersion;
              }),
              std::nullopt);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(zvplat::shownMsgBoxes().size(), 1u);
    EXPECT_EQ(zvplat::shownMsgBoxes()[0].caption, "Zelvane - Upgrade configuration files?");
    EXPECT_EQ(version, "2.8.7");
    EXPECT_EQ(zvtest::treeSnapshot(backupPath("2.0.0")), backup);
    EXPECT_EQ(zvtest::treeSnapshot(folder() + "_removed_1"), halfConverted);
    EXPECT_NE(err.find("was moved to '" + folder() + "_removed_1'"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(SettingsFolder::upgradeMarkPath(folder())));
    EXPECT_EQ(CfgUpgrader::readCfgVersion(iniPath()), "2.8.7");
    EXPECT_TRUE(fs::is_empty(folder() + "/Devices"));

    zvplat::resetSystemRecords();
    EXPECT_EQ(zvtest::reportedExitCode([&] { Settings s(exe, true, SettingsBuild::DAEMON); }),
              std::nullopt);
    EXPECT_TRUE(zvplat::shownMsgBoxes().empty());
    EXPECT_EQ(zvtest::treeSnapshot(backupPath("2.0.0")), backup);
}

}  // namespace
