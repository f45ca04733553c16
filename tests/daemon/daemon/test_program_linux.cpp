// The real zv_daemon as a Linux program: the signals that end a program (a
// logout's or a service manager's SIGTERM, Ctrl-C's SIGINT) stop it as its own
// stop request does, with a device's changed settings saved and nothing of it
// left on the desktop; SIGHUP reads daemon.ini again; a first run tells what
// it does on standard output, not errors for folders it makes, and its log
// lies in the settings folder.
#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_profile.h"
#include "dev_sim.h"
#include "file_util.h"
#include "machine_lock.h"
#include "message_classes.h"
#include "program_run.h"
#include "scoped_env.h"
#include "server_process.h"
#include "temp_dir.h"
#include "temp_profile.h"
#include "wait.h"
#include "wire_client.h"
#include "zvplat/desktop_control.h"
#include "zvplat/shell_control.h"

namespace {

constexpr const char *SERIAL = "ZV880001";
// The device's "sensitivity up" button (DEV_INC_SENS).
constexpr uint8_t INC_SENS_BUTTON = 146;
constexpr int DTA_STD_DATA_TYPE = 45;
constexpr int DEFAULT_PORT = 31415;

// What stands in the settings folder of a device's common parameter set for
// the translation sensitivity.
std::string transSensOf(const std::string &commonCfg) {
    const std::string text = zvtest::readFile(commonCfg);
    const size_t key = text.find("\ttransSens");
    if (key == std::string::npos)
        return "";
    const size_t value = text.find_first_not_of(" =", text.find('=', key));
    return text.substr(value, text.find_first_of(" \r\n", value) - value);
}

using zvtest::exitByte;

// The lines of a program's standard output.
std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// A daemon program started in the profile of the test, with a simulated
// device of the test process on its bus.
class LinuxProgramTest : public ::testing::Test {
protected:
    LinuxProgramTest() { zvplat::resetDesktop(); }
    ~LinuxProgramTest() override {
        mSim.reset();
        mDaemon.reset();
        zvplat::resetDesktop();
    }

    // The service from exe, up when it has told its start on standard output;
    // started in the working folder workDir where one is given (by env, which
    // goes on as the program).
    void startService(const std::string &exe, const std::string &workDir = "") {
        if (workDir.empty())
            mDaemon = std::make_unique<zvtest::ProgramProcess>(exe, std::vector<std::string>{"-i"},
                                                               mOut.path());
        else
            mDaemon = std::make_unique<zvtest::ProgramProcess>(
                "/usr/bin/env", std::vector<std::string>{"-C", workDir, exe, "-i"}, mOut.path());
        ASSERT_TRUE(waitForOut("clients on")) << mDaemon->stderrText();
    }
    bool waitForOut(const std::string &text) {
        return zvtest::waitFor(
                   [&] {
                       return mDaemon->stdoutText().find(text) != std::string::npos ||
                              !mDaemon->isRunning();
                   },
                   std::chrono::seconds(20)) &&
               mDaemon->stdoutText().find(text) != std::string::npos;
    }
    // The device plugged and found by the daemon.
    void plugDevice() {
        zvsim::DevSimConfig cfg;
        cfg.serialNumber = SERIAL;
        mSim = std::make_unique<zvsim::DevSim>(cfg);
        ASSERT_TRUE(waitForOut(std::string("zv_daemon: device ") + SERIAL + " found."))
            << mDaemon->stdoutText();
    }

    // What the daemon left of itself on the desktop: windows, tray icons and
    // files named after its process.
    int desktopTraces(const std::string &desktopDir) {
        const pid_t pid = mDaemon->mPid;
        int traces = 0;
        for (const zvplat::DesktopWindow &w : zvplat::desktopWindows())
            traces += static_cast<pid_t>(w.processId) == pid ? 1 : 0;
        for (const zvplat::TrayIconState &icon : zvplat::trayIcons())
            traces += icon.pid == pid ? 1 : 0;
        const std::string own = "." + std::to_string(pid) + ".";
        for (const auto &entry : std::filesystem::directory_iterator(desktopDir))
            traces += entry.path().filename().string().find(own) != std::string::npos ? 1 : 0;
        return traces;
    }

    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    // The profile of the test (one of the two), and the default port while
    // a daemon may listen on it; they outlive the daemon and the device.
    std::optional<zvtest::DaemonProfile> mProfile;
    std::optional<zvtest::TempProfile> mFreshProfile;
    std::optional<zvtest::MachineLock> mDefaultPort;
    zvtest::TempDir mOut{"zv_program_linux_out"};
    std::unique_ptr<zvtest::ProgramProcess> mDaemon;
    std::unique_ptr<zvsim::DevSim> mSim;
};

// ---------------------------------------------------------------- stopping

struct StopCase;
void PrintTo(const StopCase &c, std::ostream *out);
struct FirstRunCase;
void PrintTo(const FirstRunCase &c, std::ostream *out);

struct StopCase {
    const char *mName;
    std::vector<int> mSignals;  // none: the one-shot "-s"
    // The signals arrive together, while the daemon is held (SIGSTOP), so
    // that the second finds the stop of the first under way.
    bool mIsTogether;
    int mExitCode;
    bool mIsClean;  // settings saved, nothing left on the desktop
};

void PrintTo(const StopCase &c, std::ostream *out) {
    *out << c.mName;
}

class StopTest : public LinuxProgramTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, EndsAsItsOwnStopRequestDoes) {
    const StopCase &c = GetParam();
    const zvtest::DaemonProfile &profile = mProfile.emplace("zv_program_stop");
    startService(ZV_DAEMON_EXE);
    plugDevice();
    ASSERT_TRUE(profile.waitForLog("mPublishedDevNum: 1"));
    // A client that has not named itself gets the device's events.
    zvtest::WireClient client(profile.port());
    ASSERT_TRUE(client.sync());
    const std::string commonCfg = profile.settingsDir() + "/Devices/" + SERIAL + "/common.cfg";
    const std::string before = transSensOf(commonCfg);
    ASSERT_EQ(before, "7");

    // A sensitivity step on the device, done once the clients hear of it:
    // held in memory until the daemon ends.
    ASSERT_TRUE(mSim->sendButton(INC_SENS_BUTTON));
    ASSERT_TRUE(zvtest::waitFor([&] {
        std::optional<zvtest::SeenMsg> msg = client.next(50);
        if (!msg || msg->mType != DTA_STD_DATA_TYPE)
            return false;
        std::unique_ptr<MsgDtaStdData> event = msg->as<MsgDtaStdData>();
        return event && event->mEvent == BSC_SETTINGS_CHANGED;
    }));
    EXPECT_EQ(transSensOf(commonCfg), "7");

    if (c.mSignals.empty()) {
        EXPECT_EQ(zvtest::runProgram(ZV_DAEMON_EXE, {"-s"}).exitCode, 0);
    } else if (c.mIsTogether) {
        ASSERT_EQ(::kill(mDaemon->mPid, SIGSTOP), 0);
        for (int signo : c.mSignals)
            ASSERT_EQ(::kill(mDaemon->mPid, signo), 0);
        ASSERT_EQ(::kill(mDaemon->mPid, SIGCONT), 0);
    } else {
        ASSERT_EQ(::kill(mDaemon->mPid, c.mSignals[0]), 0);
    }

    const int exitCode = mDaemon->waitForExit();
    if (c.mExitCode >= 0) {
        EXPECT_EQ(exitCode, c.mExitCode);
    } else {
        // Which of two signals that arrive together comes first is the
        // kernel's choice: the second one ends the daemon at once (the exit
        // code read as a signed byte).
        EXPECT_TRUE(exitCode == exitByte(128 + SIGINT) || exitCode == exitByte(128 + SIGTERM))
            << exitCode;
        EXPECT_NE(mDaemon->stderrText().find("again: ending at once."), std::string::npos);
    }
    if (c.mIsClean) {
        EXPECT_EQ(transSensOf(commonCfg), "8");
        EXPECT_EQ(desktopTraces(profile.desktopDir()), 0);
        EXPECT_NE(profile.logText().find("Main thread ended."), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, StopTest,
    ::testing::Values(StopCase{"OneShotStop", {}, false, 0, true},
                      StopCase{"Sigterm", {SIGTERM}, false, 0, true},
                      StopCase{"Sigint", {SIGINT}, false, 0, true},
                      StopCase{"SigtermAndSigintTogether", {SIGTERM, SIGINT}, true, -1, false}),
    [](const ::testing::TestParamInfo<StopCase> &info) { return std::string(info.param.mName); });

// ---------------------------------------------------------------- a stop during an update

// An Intel-HEX firmware file of n lines, written from the record format:
// data records of 16 bytes, then the end record.
std::string hexFirmware(int n) {
    const auto hex2 = [](int v) {
        const char *digits = "0123456789ABCDEF";
        return std::string{digits[(v >> 4) & 0xF], digits[v & 0xF]};
    };
    std::string text;
    for (int i = 0; i < n - 1; ++i) {
        const int addr = (i * 16) & 0xFFFF;
        int sum = 16 + (addr >> 8) + (addr & 0xFF);
        std::string line = ":10" + hex2(addr >> 8) + hex2(addr) + "00";
        for (int k = 0; k < 16; ++k) {
            const int byte = (i * 7 + k * 13) & 0xFF;
            line += hex2(byte);
            sum += byte;
        }
        text += line + hex2(-sum & 0xFF) + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

struct UpdateStopCase {
    const char *mName;
    bool mIsOneShot;  // "zv_daemon -ss", else SIGTERM
};

void PrintTo(const UpdateStopCase &c, std::ostream *out) {
    *out << c.mName;
}

class UpdateStopTest : public LinuxProgramTest,
                       public ::testing::WithParamInterface<UpdateStopCase> {};

// The stop ends the update at the line it is at: the daemon then ends as any
// stop ends it, the sensor's controller still waits in its boot loader,
// unreset, and the next daemon's update of it runs to its end.
TEST_P(UpdateStopTest, EndsTheUpdateAtItsLineThenTheDaemonAndTheNextUpdateEnds) {
    constexpr int LINES = 600;
    constexpr int SENSOR = 4;
    const zvtest::DaemonProfile &profile = mProfile.emplace("zv_program_update_stop");
    startService(ZV_DAEMON_EXE);
    plugDevice();
    ASSERT_TRUE(profile.waitForLog("mPublishedDevNum: 1"));
    const std::string firmware = profile.dir() + "/WSQ.hex";
    zvtest::writeFile(firmware, hexFirmware(LINES));
    zvtest::WireClient client(profile.port());
    ASSERT_TRUE(client.sync());
    // The silent update of device 0, from a client as the control panel sends it.
    ASSERT_TRUE(client.send(MsgExecCmd(0, NO_TRN_IDX, 0, "10" + firmware)));
    ASSERT_TRUE(zvtest::waitFor([&] { return mSim->firmwareLines(SENSOR).size() >= 5; },
                                std::chrono::seconds(60)));

    if (GetParam().mIsOneShot) {
        EXPECT_EQ(zvtest::runProgram(ZV_DAEMON_EXE, {"-ss"}).exitCode, 0);
    } else {
        ASSERT_EQ(::kill(mDaemon->mPid, SIGTERM), 0);
    }

    EXPECT_EQ(mDaemon->waitForExit(), 0) << mDaemon->stderrText();
    // The daemon's stop, the update's end, the daemon's end, in this order
    // (a one-shot command logs into the same file, but has no clients to
    // stop taking and ends first).
    const std::string log = profile.logText();
    const size_t stopped = log.find("Waiting for accept thread to be ended ...");
    const size_t updateEnd = log.find("writeFmwFile() returned with ec = 6");
    const size_t mainEnd = log.rfind("Main thread ended.");
    ASSERT_NE(stopped, std::string::npos);
    ASSERT_NE(updateEnd, std::string::npos);
    ASSERT_NE(mainEnd, std::string::npos);
    EXPECT_LT(stopped, updateEnd);
    EXPECT_LT(updateEnd, mainEnd);
    // Nothing was left running to end the process from inside the stop.
    EXPECT_EQ(log.find("still inside a request"), std::string::npos);
    const zvsim::DevState device = mSim->state();
    EXPECT_EQ(device.blMode, SENSOR);
    EXPECT_EQ(device.resets, 0);
    const size_t linesBefore = mSim->firmwareLines(SENSOR).size();
    EXPECT_LT(linesBefore, static_cast<size_t>(LINES));
    EXPECT_EQ(desktopTraces(profile.desktopDir()), 0);

    // The next daemon takes the device as it was left and the update again
    // brings it to its end: every line, then the reset.
    const int published = profile.countInLog("mPublishedDevNum: 1");
    startService(ZV_DAEMON_EXE);
    ASSERT_TRUE(
        zvtest::waitFor([&] { return profile.countInLog("mPublishedDevNum: 1") > published; },
                        std::chrono::seconds(60)));
    zvtest::WireClient again(profile.port());
    ASSERT_TRUE(again.sync());
    ASSERT_TRUE(again.send(MsgExecCmd(0, NO_TRN_IDX, 0, "10" + firmware)));
    ASSERT_TRUE(
        zvtest::waitFor([&] { return mSim->state().resets == 1; }, std::chrono::seconds(120)));
    const std::vector<std::string> accepted = mSim->firmwareLines(SENSOR);
    EXPECT_EQ(accepted.size(), linesBefore + LINES);
    EXPECT_EQ(accepted.back(), ":00000001FF");
    ASSERT_EQ(::kill(mDaemon->mPid, SIGTERM), 0);
    EXPECT_EQ(mDaemon->waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, UpdateStopTest,
                         ::testing::Values(UpdateStopCase{"OneShotSs", true},
                                           UpdateStopCase{"Sigterm", false}),
                         [](const ::testing::TestParamInfo<UpdateStopCase> &info) {
                             return std::string(info.param.mName);
                         });

TEST_F(LinuxProgramTest, HangupReadsTheSettingsAgainAndServesOn) {
    const zvtest::DaemonProfile &profile = mProfile.emplace("zv_program_hangup");
    startService(ZV_DAEMON_EXE);
    zvtest::WireClient client(profile.port());
    ASSERT_TRUE(client.sync());

    ASSERT_EQ(::kill(mDaemon->mPid, SIGHUP), 0);

    EXPECT_TRUE(profile.waitForLog("daemon.ini' read again."));
    EXPECT_TRUE(client.sync());
    EXPECT_TRUE(mDaemon->isRunning());
    ASSERT_EQ(::kill(mDaemon->mPid, SIGTERM), 0);
    EXPECT_EQ(mDaemon->waitForExit(), 0);
}

// ---------------------------------------------------------------- first run

// How the start names the profile folder (the test's home).
enum class HomeName {
    PROFILE,           // USERPROFILE, its absolute path
    RELATIVE_PROFILE,  // USERPROFILE, from the working folder of the start
    RELATIVE_HOME,     // HOME (USERPROFILE unset), from the working folder
    // HOME through a link to the home and ".." after it, then the home's
    // name: "<home>/near/lnk/../<name>", absolute and from the working folder
    HOME_BEYOND_LINK,
    RELATIVE_HOME_BEYOND_LINK,
    HOME_WITH_TRAILING_SLASH,  // "<home>/"
};

struct FirstRunCase {
    const char *mName;
    bool mIsFolderThere;  // a settings folder of this version, logging on
    bool mIsLogTurnedOn;  // logToFile and info turned on, then "zv_daemon -r"
    HomeName mHome = HomeName::PROFILE;
};

void PrintTo(const FirstRunCase &c, std::ostream *out) {
    *out << c.mName;
}

class FirstRunTest : public LinuxProgramTest, public ::testing::WithParamInterface<FirstRunCase> {};

TEST_P(FirstRunTest, TellsWhatItDoesAndLogsInTheSettingsFolder) {
    const FirstRunCase &c = GetParam();
    // A fresh home has no daemon.ini that names a port of the test's own.
    if (c.mIsFolderThere) {
        mProfile.emplace("zv_program_first_run");
    } else {
        mFreshProfile.emplace("zv_program_first_run", false);
        mDefaultPort.emplace(zvtest::DEFAULT_PORT_LOCK);
    }
    const zvtest::TempProfile &profile =
        c.mIsFolderThere ? static_cast<const zvtest::TempProfile &>(*mProfile) : *mFreshProfile;
    const int port = c.mIsFolderThere ? mProfile->port() : DEFAULT_PORT;
    // The program in a folder of its own, to see what it writes beside itself.
    const std::string binDir = profile.dir() + "/bin";
    std::filesystem::create_directories(binDir);
    std::filesystem::copy_file(ZV_DAEMON_EXE, binDir + "/zv_daemon");
    // The folder the shell shows for the profile's name; named, past a link
    // and "..", as the kernel resolves it.
    const bool isBeyondLink =
        c.mHome == HomeName::HOME_BEYOND_LINK || c.mHome == HomeName::RELATIVE_HOME_BEYOND_LINK;
    const std::string settingsDir =
        isBeyondLink ? std::filesystem::canonical(profile.dir()).string() + "/Zelvapad"
                     : profile.settingsDir();
    const std::string ini = settingsDir + "/daemon.ini";

    // The daemon works in its program's folder once started: the profile
    // named by its own name, from the folder it lies in, still leads to it.
    // ".." after a link leads to the parent of the link's target (the
    // home's parent), not back to the folder the link lies in.
    std::optional<zvtest::ScopedEnv> noProfileVar;
    std::optional<zvtest::ScopedEnv> homeName;
    std::string workDir;
    const std::filesystem::path dir(profile.dir());
    const std::string beyondLink = "near/lnk/../" + dir.filename().string();
    if (isBeyondLink) {
        std::filesystem::create_directories(dir / "near");
        std::filesystem::create_directory_symlink(dir, dir / "near/lnk");
    }
    if (c.mHome != HomeName::PROFILE && c.mHome != HomeName::RELATIVE_PROFILE)
        noProfileVar.emplace("USERPROFILE", nullptr);
    const std::string fromParent = dir.filename().string();
    switch (c.mHome) {
        case HomeName::PROFILE: break;
        case HomeName::RELATIVE_PROFILE: homeName.emplace("USERPROFILE", fromParent); break;
        case HomeName::RELATIVE_HOME: homeName.emplace("HOME", fromParent); break;
        case HomeName::HOME_BEYOND_LINK:
            homeName.emplace("HOME", (dir / beyondLink).string());
            break;
        case HomeName::RELATIVE_HOME_BEYOND_LINK:
            homeName.emplace("HOME", fromParent + "/" + beyondLink);
            break;
        case HomeName::HOME_WITH_TRAILING_SLASH:
            homeName.emplace("HOME", dir.string() + "/");
            break;
    }
    if (c.mHome == HomeName::RELATIVE_PROFILE || c.mHome == HomeName::RELATIVE_HOME ||
        c.mHome == HomeName::RELATIVE_HOME_BEYOND_LINK)
        workDir = dir.parent_path().string();
    startService(binDir + "/zv_daemon", workDir);
    if (c.mIsLogTurnedOn) {
        std::string text = zvtest::readFile(ini);
        for (const char *key : {"logToFile", "info"}) {
            const size_t line = text.find(std::string("\t") + key + " ");
            ASSERT_NE(line, std::string::npos) << key;
            const size_t off = text.find("= off", line);
            text.replace(off, 5, "= on ");
        }
        zvtest::writeFile(ini, text);
        zvtest::RunResult reload = zvtest::runProgram(binDir + "/zv_daemon", {"-r"});
        EXPECT_EQ(reload.exitCode, 0);
        EXPECT_EQ(reload.out, "");
        // The logger opens its file as it takes the new values.
        ASSERT_TRUE(zvtest::waitFor(
            [&] { return std::filesystem::exists(settingsDir + "/zv_daemon_log.txt"); }));
    }
    plugDevice();
    ASSERT_EQ(::kill(mDaemon->mPid, SIGTERM), 0);
    EXPECT_EQ(mDaemon->waitForExit(), 0);

    const std::vector<std::string> expected = {
        "zv_daemon: settings in '" + settingsDir + "', clients on localhost port " +
            std::to_string(port) + ".",
        std::string("zv_daemon: device ") + SERIAL + " found.",
        "zv_daemon: SIGTERM: stopping ...",
        "Destructing ...",
    };
    EXPECT_EQ(linesOf(mDaemon->stdoutText()), expected);
    EXPECT_EQ(mDaemon->stderrText(), "");
    EXPECT_TRUE(std::filesystem::is_directory(settingsDir + "/Devices/" + SERIAL));
    EXPECT_FALSE(std::filesystem::exists(binDir + "/zv_daemon_log.txt"));
    const std::string log = zvtest::readFile(settingsDir + "/zv_daemon_log.txt");
    EXPECT_EQ(log.find(SERIAL) != std::string::npos, c.mIsFolderThere || c.mIsLogTurnedOn);
    // No other settings folder was made where the text of the name, cut at
    // its "..", would lead.
    EXPECT_FALSE(std::filesystem::exists(dir / "near" / dir.filename()));
}

INSTANTIATE_TEST_SUITE_P(
    Homes, FirstRunTest,
    ::testing::Values(FirstRunCase{"FreshHome", false, false},
                      FirstRunCase{"HomeWithFolder", true, false},
                      FirstRunCase{"FreshHomeLogTurnedOnByReload", false, true},
                      FirstRunCase{"HomeWithFolderByRelativeProfile", true, false,
                                   HomeName::RELATIVE_PROFILE},
                      FirstRunCase{"HomeWithFolderByRelativeHome", true, false,
                                   HomeName::RELATIVE_HOME},
                      FirstRunCase{"FreshHomeBeyondALinkLogTurnedOnByReload", false, true,
                                   HomeName::HOME_BEYOND_LINK},
                      FirstRunCase{"HomeWithFolderBeyondALink", true, false,
                                   HomeName::HOME_BEYOND_LINK},
                      FirstRunCase{"HomeWithFolderByRelativeHomeBeyondALink", true, false,
                                   HomeName::RELATIVE_HOME_BEYOND_LINK},
                      FirstRunCase{"HomeWithFolderByHomeWithTrailingSlash", true, false,
                                   HomeName::HOME_WITH_TRAILING_SLASH}),
    [](const ::testing::TestParamInfo<FirstRunCase> &info) {
        return std::string(info.param.mName);
    });

}  // namespace
