// The client library's motion functions and local utilities as a host
// program uses them: the C probe loads libzv_api_64.so with dlopen and runs
// calls, against the real daemon with a simulated device, or with no daemon.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "client_library_probe.h"
#include "desktop_fixture.h"
#include "file_util.h"
#include "peer_process.h"
#include "scoped_env.h"
#include "server_process.h"
#include "temp_dir.h"
#include "wait.h"
#include "zvplat/desktop_control.h"
#include "zvplat/registry_control.h"

#include <windows.h>

namespace {

using zvtest::ClientProfile;
using zvtest::PeerProcess;
using zvtest::ProbeBuild;
using zvtest::runProbe;

const ProbeBuild BUILD64{"64", ZV_DLL_PROBE64, ZV_DLL_LIB64};

std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// ---- local utilities: no daemon ----

// Process names: the image name cut at 15 characters, compared with case;
// the calling process never counts. The probe runs as a copy named so that
// no other test's probe shares its name; a copy of sleep stands in for
// another program with a long name.
TEST(ZvDllLocal, ProcessNamesAreComparedOnTheirFirstFifteenCharacters) {
    zvtest::TempDir dir("zv_dll_proc");
    std::string self = "zvp" + std::to_string(::getpid());
    std::filesystem::copy_file(ZV_DLL_PROBE64, dir.path() + "/" + self);
    std::string other = "zvq" + std::to_string(::getpid()) + "_long_image_name";
    std::filesystem::copy_file("/bin/sleep", dir.path() + "/" + other);
    zvtest::ProgramProcess sleeper(dir.path() + "/" + other, {"30"}, dir.path());
    ProbeBuild copy{"copy", nullptr, ZV_DLL_LIB64};
    std::string selfPath = dir.path() + "/" + self;
    copy.mProbe = selfPath.c_str();
    std::string upper = other;
    upper[0] = 'Z';
    struct Case {
        std::string mName;
        int mExpected;
    };
    const Case cases[] = {
        {self, 0},                              // only the calling process
        {other, 1},                             // the whole name
        {other.substr(0, 15) + "whatever", 1},  // differs after 15 characters
        {other.substr(0, 14), 0},               // shorter than the image's 15
        {upper, 0},                             // letter case
    };
    std::vector<std::string> calls;
    for (const Case &c : cases)
        calls.push_back("zvIsProcessRunning " + c.mName);
    std::vector<std::string> out = runProbe(copy, calls);
    ASSERT_EQ(out.size(), std::size(cases));
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], "zvIsProcessRunning 0 " + std::to_string(cases[i].mExpected))
            << cases[i].mName;
}

// Registry values under an existing key; a missing key or value gives 7 and
// leaves the buffer ('#'); the maximum length cuts without a NUL or pads
// with NULs ('0' in the probe's print).
TEST(ZvDllLocal, RegistryValuesAndTheMaximumLength) {
    zvtest::DaemonProfile profile("zv_dll_reg");
    zvplat::setRegistryDir(profile.registryDir());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\ZvTest", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    zvplat::setRegistryDir("");
    // mReports: the lines that the registry code writes to standard output
    // before the answer (one per failure, none for a missing value's query).
    struct Case {
        const char *mCall;
        const char *mExpected;
        int mReports;
    };
    const Case cases[] = {
        {"zvSetCurrentUserRegValue Software\\NoSuchKey v abcdef", "zvSetCurrentUserRegValue 7", 1},
        {"zvQueryCurrentUserRegValue Software\\NoSuchKey v 10",
         "zvQueryCurrentUserRegValue 7 ############", 1},
        {"zvQueryCurrentUserRegValue Software\\ZvTest v 10",
         "zvQueryCurrentUserRegValue 7 ############", 0},
        {"zvSetCurrentUserRegValue Software\\ZvTest v abcdef", "zvSetCurrentUserRegValue 0", 0},
        {"zvQueryCurrentUserRegValue Software\\ZvTest v 4",
         "zvQueryCurrentUserRegValue 0 abcd########", 0},
        {"zvQueryCurrentUserRegValue Software\\ZvTest v 10",
         "zvQueryCurrentUserRegValue 0 abcdef0000##", 0},
        {"zvQueryCurrentUserRegValue Software\\ZvTest v 0",
         "zvQueryCurrentUserRegValue 0 ############", 0},
        {"zvSetCurrentUserRegValue Software\\ZvTest v xy", "zvSetCurrentUserRegValue 0", 0},
        {"zvQueryCurrentUserRegValue Software\\ZvTest v 10",
         "zvQueryCurrentUserRegValue 0 xy00000000##", 0},
        {"zvDelCurrentUserRegValue Software\\ZvTest v", "zvDelCurrentUserRegValue 0", 0},
        {"zvDelCurrentUserRegValue Software\\ZvTest v", "zvDelCurrentUserRegValue 7", 1},
        {"zvQueryCurrentUserRegValue Software\\ZvTest v 10",
         "zvQueryCurrentUserRegValue 7 ############", 0},
    };
    std::vector<std::string> args{BUILD64.mLib};
    for (const Case &c : cases)
        args.push_back(c.mCall);
    zvtest::RunResult r = zvtest::runProgram(BUILD64.mProbe, args);
    // The probe's own lines start with a call's name; the others are the
    // registry code's reports.
    std::vector<std::string> answers;
    std::vector<int> reports;
    int pending = 0;
    for (const std::string &line : zvtest::textLines(r.out)) {
        if (line.rfind("zv", 0) != 0) {
            ++pending;
            continue;
        }
        answers.push_back(line);
        reports.push_back(pending);
        pending = 0;
    }
    ASSERT_EQ(answers.size(), std::size(cases)) << r.out;
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i], cases[i].mExpected) << cases[i].mCall;
        EXPECT_EQ(reports[i], cases[i].mReports) << cases[i].mCall;
    }
    // Nothing of the missing key was made, neither as a file nor in one.
    for (const auto &e : std::filesystem::recursive_directory_iterator(profile.registryDir())) {
        std::string text = e.is_regular_file() ? zvtest::readFile(e.path().string()) : "";
        EXPECT_EQ((e.path().string() + text).find("NoSuchKey"), std::string::npos) << e.path();
    }
}

// Log parameters: the same values again write no header; one switch changed
// reopens the file with a header; logging to the file off opens none. The
// settings file stays as it was.
TEST(ZvDllLocal, LogParametersReachTheLoggerOnly) {
    zvtest::DaemonProfile unused("zv_dll_logpars");
    ClientProfile profile(unused.port());
    std::string iniBefore = zvtest::readFile(profile.iniPath());
    std::vector<std::string> first = runProbe(BUILD64, {"zvGetDllLogPars"});
    ASSERT_EQ(first.size(), 1u);
    std::vector<std::string> w = words(first[0]);
    ASSERT_EQ(w.size(), 6u) << first[0];
    const std::string &file = w[2], &maxSize = w[3], &bits = w[4], &excl = w[5];
    ASSERT_EQ(bits[0], '1') << "the profile logs to a file";
    std::string logPath = profile.profile().settingsDir() + "/" + file;
    auto headers = [&] {
        std::string text = std::filesystem::exists(logPath) ? zvtest::readFile(logPath) : "";
        int n = 0;
        for (size_t at = text.find("logfile '"); at != std::string::npos;
             at = text.find("logfile '", at + 1))
            ++n;
        return n;
    };
    std::string flipped = bits;
    flipped[9] = flipped[9] == '1' ? '0' : '1';
    std::string noFile = bits;
    noFile[0] = '0';
    struct Step {
        std::string mBits;
        int mNewHeaders;
    };
    const Step steps[] = {{bits, 0}, {flipped, 1}, {noFile, 0}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.mBits);
        int before = headers();
        std::string set = "zvSetDllLogPars " + file + " " + maxSize + " " + s.mBits + " " + excl;
        std::vector<std::string> out = runProbe(BUILD64, {set, "zvGetDllLogPars"});
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0], "zvSetDllLogPars 0");
        EXPECT_EQ(out[1], "zvGetDllLogPars 0 " + file + " " + maxSize + " " + s.mBits + " " + excl);
        // The probe's load of the library opens the file with a header first.
        EXPECT_EQ(headers() - before, 1 + s.mNewHeaders);
    }
    EXPECT_EQ(zvtest::readFile(profile.iniPath()), iniBefore);
    EXPECT_EQ(runProbe(BUILD64, {"zvGetDllLogPars"}), first);
}

// ---- motion against the real daemon and a simulated device ----

// One daemon and one device for the suite; the device's motion is scripted
// line by line while a probe waits.
class ZvDllMotionDaemon : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sSuite = new Suite();
        sSuite->start();
    }
    static void TearDownTestSuite() {
        delete sSuite;
        sSuite = nullptr;
    }
    void SetUp() override {
        if (!sSuite->mIsServing)
            GTEST_SKIP() << "the daemon or the device did not start";
    }

    struct Suite {
        zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
        zvtest::DaemonProfile mProfile{"zv_dll_motion"};
        zvtest::TempDir mOut{"zv_dll_motion_out"};
        std::unique_ptr<zvtest::ProgramProcess> mDaemon;
        std::unique_ptr<PeerProcess> mSim;
        bool mIsServing = false;

        void start() {
            std::string ini = zvtest::readFile(mProfile.iniPath());
            zvtest::writeFile(mProfile.settingsDir() + "/zv_api_dll.ini", ini);
            // Motion to every client: the probes have no window in front.
            size_t at = ini.find("sendMode");
            if (at == std::string::npos)
                return;
            ini.replace(at, ini.find_first_of("\r\n", at) - at, "sendMode = 0");
            zvtest::writeFile(mProfile.iniPath(), ini);
            mDaemon = std::make_unique<zvtest::ProgramProcess>(
                ZV_DAEMON_EXE, std::vector<std::string>{"-i"}, mOut.path());
            if (!mProfile.waitUntilServing(*mDaemon))
                return;
            mSim = std::make_unique<PeerProcess>(
                ZV_DEVSIM_EXE, std::vector<std::string>{"--serial", "ZV810001", "--line-speed", "0",
                                                        "--script", "-", "--log", "/dev/null"});
            mIsServing = mProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1");
        }
        ~Suite() {
            if (mSim)
                mSim->kill();
        }
    };
    static Suite *sSuite;

    // A probe that reads its calls line by line.
    static std::unique_ptr<PeerProcess> startProbe() {
        return std::make_unique<PeerProcess>(BUILD64.mProbe,
                                             std::vector<std::string>{BUILD64.mLib, "-"});
    }
    static std::string ask(PeerProcess &probe, const std::string &call) {
        std::string name = call.substr(0, call.find(' '));
        return name + probe.ask(call, name);
    }
    // count samples 40 ms apart, each with an x sensor value of its own: a
    // sample like the one before it is not passed on.
    static void motion(int count) {
        static int sNext = 0;
        for (int i = 0; i < count; ++i) {
            int x = 9000 + (sNext++ % 64) * 100;
            sSuite->mSim->writeLine("motion " + std::to_string(x) + " 8192 8192 8192 8192 8192");
            sSuite->mSim->writeLine("sleep 40");
        }
    }
};

ZvDllMotionDaemon::Suite *ZvDllMotionDaemon::sSuite = nullptr;

TEST_F(ZvDllMotionDaemon, PollingTakesTheDevicesSamples) {
    auto probe = startProbe();
    EXPECT_EQ(ask(*probe, "zvConnect"), "zvConnect 0");
    EXPECT_EQ(ask(*probe, "zvFetchStdData -2"),
              "zvFetchStdData 2 77 77 77 77 77 77 77 77 77 77 77");
    // Nothing moves: the wait ends with the zero sample.
    EXPECT_EQ(ask(*probe, "zvFetchStdData 0"), "zvFetchStdData 1 0 0 0 0 0 0 -1 -1 -1 0 0");
    for (const char *devIdx : {"-1", "0"}) {
        SCOPED_TRACE(devIdx);
        motion(1);
        std::string line;
        for (int i = 0; i < 100 && words(line).size() < 2; ++i) {
            line = ask(*probe, std::string("zvFetchStdData ") + devIdx);
            if (words(line)[1] != "0")
                line.clear();
        }
        std::vector<std::string> w = words(line);
        ASSERT_EQ(w.size(), 13u) << line;
        EXPECT_NE(w[11], "0") << "a time stamp: " << line;
    }
    EXPECT_EQ(ask(*probe, "zvDisconnect"), "zvDisconnect 0");
    EXPECT_EQ(probe->finish(), 0);
}

TEST_F(ZvDllMotionDaemon, CallbackSeesEachTimeStampOnceAndDisconnectEndsItsThreads) {
    auto probe = startProbe();
    EXPECT_EQ(ask(*probe, "zvConnect"), "zvConnect 0");
    std::string before = ask(*probe, "threads");
    EXPECT_EQ(ask(*probe, "zvTransferCallbackFunction 5"), "zvTransferCallbackFunction 2");
    EXPECT_EQ(ask(*probe, "threads"), before) << "an unknown index starts nothing";
    EXPECT_EQ(ask(*probe, "zvTransferCallbackFunction 0"), "zvTransferCallbackFunction 0");
    // No sample yet: no call.
    EXPECT_EQ(ask(*probe, "sleep 200"), "sleep");
    EXPECT_EQ(ask(*probe, "callbacks"), "callbacks 0 0 0");
    motion(8);
    EXPECT_EQ(ask(*probe, "waitCallbacks 3"), "waitCallbacks 1");
    std::vector<std::string> w = words(ask(*probe, "callbacks"));
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[2], "0") << "a time stamp handed over twice";
    EXPECT_EQ(ask(*probe, "zvDisconnect"), "zvDisconnect 0");
    EXPECT_EQ(ask(*probe, "threads"), before);
    EXPECT_EQ(probe->finish(), 0);
}

// A callback that is still running after the stop wait keeps its proxy:
// zvDisconnect answers 10; the unload then waits for it. Under
// AddressSanitizer a proxy freed too early shows as a use after free.
TEST_F(ZvDllMotionDaemon, ACallbackPastTheWaitGivesTenAndItsProxyStays) {
    auto probe = startProbe();
    EXPECT_EQ(ask(*probe, "zvConnect"), "zvConnect 0");
    std::string before = words(ask(*probe, "threads"))[1];
    EXPECT_EQ(ask(*probe, "zvTransferCallbackFunction 0 1500"), "zvTransferCallbackFunction 0");
    motion(3);
    EXPECT_EQ(ask(*probe, "waitCallbacks 1"), "waitCallbacks 1");
    EXPECT_EQ(ask(*probe, "zvDisconnect"), "zvDisconnect 10");
    EXPECT_EQ(ask(*probe, "unload"), "unload " + before);
    EXPECT_EQ(probe->finish(), 0);
}

// Unloading without zvDisconnect ends every callback thread.
TEST_F(ZvDllMotionDaemon, UnloadWithoutDisconnectLeavesNoThread) {
    auto probe = startProbe();
    EXPECT_EQ(ask(*probe, "zvConnect"), "zvConnect 0");
    std::string before = words(ask(*probe, "threads"))[1];
    EXPECT_EQ(ask(*probe, "zvTransferCallbackFunction 0"), "zvTransferCallbackFunction 0");
    EXPECT_EQ(ask(*probe, "zvTransferCallbackFunction 0"), "zvTransferCallbackFunction 0");
    motion(3);
    EXPECT_EQ(ask(*probe, "waitCallbacks 1"), "waitCallbacks 1");
    EXPECT_EQ(ask(*probe, "unload"), "unload " + before);
    EXPECT_EQ(probe->finish(), 0);
}

// A host with a connection and a callback forks. The child never uses the
// parent's connection or threads: its first call fails at once as without a
// connection, and it connects and asks anew on a connection of its own. The
// parent keeps its connection and its motion, before and after the child's
// calls.
TEST_F(ZvDllMotionDaemon, AForkedChildConnectsAnewAndTheParentKeepsItsMotion) {
    auto probe = startProbe();
    EXPECT_EQ(ask(*probe, "zvConnect2 0 parent"), "zvConnect2 0");
    const std::string devNum = ask(*probe, "zvGetDevNum");
    EXPECT_EQ(words(devNum)[1], "0") << devNum;
    EXPECT_EQ(ask(*probe, "zvTransferCallbackFunction 0"), "zvTransferCallbackFunction 0");
    motion(3);
    EXPECT_EQ(ask(*probe, "waitCallbacks 1"), "waitCallbacks 1");

    probe->writeLine("fork zvGetDevNum;zvConnect2 0 child;zvGetDevNum;zvDisconnect");
    EXPECT_EQ(probe->readLineStartingWith("zvGetDevNum"), "zvGetDevNum 1 0 0 0")
        << "the child's first call used the parent's connection";
    EXPECT_EQ(probe->readLineStartingWith("zvConnect2"), "zvConnect2 0");
    EXPECT_EQ(probe->readLineStartingWith("zvGetDevNum"), devNum);
    EXPECT_EQ(probe->readLineStartingWith("zvDisconnect"), "zvDisconnect 0");
    EXPECT_EQ(probe->readLineStartingWith("fork"), "fork 0");

    // The parent: its connection answers, and new motion reaches its callback.
    EXPECT_EQ(ask(*probe, "zvGetDevNum"), devNum);
    const int before = std::stoi(words(ask(*probe, "callbacks"))[1]);
    motion(3);
    EXPECT_EQ(ask(*probe, "waitCallbacks " + std::to_string(before + 1)), "waitCallbacks 1");
    EXPECT_EQ(ask(*probe, "zvDisconnect"), "zvDisconnect 0");
    EXPECT_EQ(probe->finish(), 0);
}

// ---- the daemon gone with the cap held ----

// A daemon and a device of their own for each row (the daemon is killed),
// not the suite's.
class ZvDllGoneDaemon : public ZvDllMotionDaemon {
protected:
    static void SetUpTestSuite() {}
    static void TearDownTestSuite() {}
    void SetUp() override {}
};

// The daemon is killed while the cap is held off its centre: once the host's
// own fetch has found nothing after the kill (the mark: whatever the daemon
// sent before has been taken by then), a fetch gives zeroed outputs and a
// callback gets nothing more, in particular not its last sample again.
TEST_F(ZvDllGoneDaemon, NoMotionAfterTheLossOfTheDaemon) {
    const std::string none = "zvFetchStdData 1 0 0 0 0 0 0 -1 -1 -1 0 0";
    // Fetches of 50 ms each while the host looks for motion or the loss: a
    // limit that only ends a hung test; and those after the mark.
    constexpr int FETCH_LIMIT = 400;
    constexpr int FETCHES_AFTER = 6;
    for (const bool isCallback : {false, true}) {
        SCOPED_TRACE(isCallback ? "callback" : "fetch");
        Suite suite;
        suite.start();
        ASSERT_TRUE(suite.mIsServing) << suite.mProfile.logText();
        auto probe = startProbe();
        ASSERT_EQ(ask(*probe, "zvConnect2 0 gone"), "zvConnect2 0");
        if (isCallback) {
            ASSERT_EQ(ask(*probe, "zvTransferCallbackFunction 0"), "zvTransferCallbackFunction 0");
        }
        // Held off its centre for some 10 s, its sensors moving a little (a
        // frame like the one before it is not passed on).
        for (int i = 0; i < 500; ++i) {
            suite.mSim->writeLine(std::string("motion ") + (i % 2 == 0 ? "12000" : "12100") +
                                  " 8192 8192 12000 12000 8192");
            suite.mSim->writeLine("sleep 20");
        }
        bool isMoving = false;
        for (int i = 0; i < FETCH_LIMIT && !isMoving; ++i) {
            if (isCallback) {
                std::vector<std::string> w = words(ask(*probe, "callbacks"));
                isMoving = w.size() == 4 && w[1] != "0";
                ask(*probe, "sleep 50");
            } else {
                std::vector<std::string> w = words(ask(*probe, "zvFetchStdData 0"));
                isMoving = w.size() == 13 && w[1] == "0" &&
                           std::any_of(w.begin() + 2, w.begin() + 8,
                                       [](const std::string &v) { return v != "0"; });
            }
        }
        ASSERT_TRUE(isMoving) << "the cap's motion never arrived";

        ASSERT_EQ(::kill(suite.mDaemon->mPid, SIGKILL), 0);
        suite.mDaemon->waitForExit();
        bool isLost = false;
        for (int i = 0; i < FETCH_LIMIT && !isLost; ++i)
            isLost = ask(*probe, "zvFetchStdData 0") == none;
        ASSERT_TRUE(isLost) << "the host's fetch never saw the loss";
        // A sample the reading thread took just before the loss may still
        // be on its way to the callback; the mark comes once neither thread
        // has work left.
        if (isCallback) {
            ASSERT_EQ(ask(*probe, "settleThreads reading,writing 5"), "settleThreads 1");
        }
        const std::vector<std::string> atMark = words(ask(*probe, "callbacks"));
        for (int i = 0; i < FETCHES_AFTER; ++i)
            EXPECT_EQ(ask(*probe, "zvFetchStdData 0"), none);
        const std::vector<std::string> after = words(ask(*probe, "callbacks"));
        EXPECT_EQ(after, atMark) << "callbacks after the loss";
        ASSERT_EQ(after.size(), 4u);
        EXPECT_EQ(after[2], "0") << "a sample handed out again";
        if (isCallback) {
            EXPECT_NE(after[1], "0");
        }
        EXPECT_EQ(ask(*probe, "zvDisconnect"), "zvDisconnect 0");
        EXPECT_EQ(probe->finish(), 0);
    }
}

// ---- remote mode ----

// The settings text with key's value replaced (the key is in [PROGRAM]).
std::string withValue(std::string ini, const std::string &key, const std::string &value) {
    size_t at = ini.find("\n" + key + " ");
    if (at == std::string::npos)
        at = ini.find("\n" + key + "=");
    if (at == std::string::npos) {
        size_t section = ini.find("[PROGRAM]");
        size_t lineEnd = ini.find('\n', section);
        return ini.insert(lineEnd + 1, key + " = " + value + "\r\n");
    }
    ++at;
    return ini.replace(at, ini.find_first_of("\r\n", at) - at, key + " = " + value);
}

// The library's settings name the daemon at a second loopback address, so
// the library runs in remote mode: it reports its program's window coming
// to the front (after 100 ms) and going away, once each, and with sendMode
// 1 blanks the axes while the window is behind. The daemon logs each report.
class ZvDllRemote : public zvtest::DesktopTest {
protected:
    static constexpr const char *CLASS = "ZvDllRemoteWindow";
    static constexpr const char *REPORTED = "is in foreground on remote server.";
    static constexpr const char *NEW_FOREGROUND = "New foreground application: '";

    // The library's sendMode (its own settings file; the daemon's is 0).
    virtual std::string librarySendMode() const { return "1"; }

    // The desktop folder is the daemon profile's (made after the fixture's
    // own), for the probe as for this process.
    void SetUp() override {
        DesktopTest::SetUp();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = CLASS;
        ASSERT_NE(RegisterClassA(&wc), 0);
        std::string ini =
            withValue(zvtest::readFile(mDaemonProfile.iniPath()), "ipv4Addr", "127.0.0.2");
        zvtest::writeFile(mDaemonProfile.settingsDir() + "/zv_api_dll.ini",
                          withValue(ini, "sendMode", librarySendMode()));
        zvtest::writeFile(mDaemonProfile.iniPath(), withValue(ini, "sendMode", "0"));
        mDaemon = std::make_unique<zvtest::ProgramProcess>(
            ZV_DAEMON_EXE, std::vector<std::string>{"-i"}, mOut.path());
        ASSERT_TRUE(mDaemonProfile.waitUntilServing(*mDaemon)) << mDaemonProfile.logText();
        mSim = std::make_unique<PeerProcess>(
            ZV_DEVSIM_EXE, std::vector<std::string>{"--serial", "ZV810002", "--line-speed", "0",
                                                    "--script", "-", "--log", "/dev/null"});
        ASSERT_TRUE(mDaemonProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1"));
    }
    void TearDown() override {
        if (mSim)
            mSim->kill();
        DesktopTest::TearDown();
    }
    HWND window(const char *title) {
        return CreateWindowExA(0, CLASS, title, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
    }
    // Fetches until nothing waits any more (the zero frames that the
    // daemon sends around a foreground change included).
    static void drain(PeerProcess &probe) {
        for (int i = 0; i < 100; ++i)
            if (probe.ask("zvFetchStdData 0", "zvFetchStdData").substr(0, 2) == " 1")
                return;
    }
    // The device moves its cap off the centre, MOVES times; the axes of the
    // motion samples that the fetches took meanwhile (a sample that does not
    // move follows some of them). Each move is waited for until a sample has
    // come (a fetch that finds nothing only means it is on its way); the
    // fetches then go on until one finds nothing.
    static constexpr int MOVES = 4;
    // Fetches of 50 ms each: a limit that only ends a hung test.
    static constexpr int MOVE_FETCH_LIMIT = 400;
    using Axes = std::vector<std::string>;
    std::vector<Axes> fetchMotion(PeerProcess &probe) {
        std::vector<Axes> axes;
        for (int m = 0; m < MOVES; ++m) {
            mSim->writeLine(std::string("motion ") + (m % 2 == 0 ? "4000" : "3000") +
                            " 8192 8192 8192 8192 8192");
            const size_t before = axes.size();
            for (int i = 0; i < MOVE_FETCH_LIMIT; ++i) {
                std::vector<std::string> w = words(probe.ask("zvFetchStdData 0", "zvFetchStdData"));
                if (w.size() != 12 || w[0] != "0") {
                    if (axes.size() > before)
                        break;
                    continue;
                }
                if (w[9] == "-1" && w[10] != "0")
                    axes.emplace_back(w.begin() + 1, w.begin() + 7);
            }
        }
        return axes;
    }
    int reports() const { return mDaemonProfile.countInLog(REPORTED); }
    // The daemon also sees the windows of this desktop: after a change it
    // sends zero frames and the new program's settings. Waits until it has
    // taken the change count, then fetches what it sent.
    void settle(PeerProcess &probe, int count) {
        ASSERT_TRUE(
            zvtest::waitFor([&] { return mDaemonProfile.countInLog(NEW_FOREGROUND) >= count; }));
        drain(probe);
    }

    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    zvtest::DaemonProfile mDaemonProfile{"zv_dll_remote"};
    zvtest::TempDir mOut{"zv_dll_remote_out"};
    std::unique_ptr<zvtest::ProgramProcess> mDaemon;
    std::unique_ptr<PeerProcess> mSim;
};

TEST_F(ZvDllRemote, ForegroundChangesAreReportedOnceAndMotionIsBlankedBehind) {
    HWND own = window("probe");
    HWND other = window("other");
    ASSERT_TRUE(own != nullptr && other != nullptr);
    PeerProcess probe(ZV_DLL_PROBE64, {ZV_DLL_LIB64, "-"});
    ASSERT_TRUE(zvplat::setReportedProcessId(own, static_cast<DWORD>(probe.pid())));
    ASSERT_TRUE(zvplat::setForegroundWindow(nullptr));
    // The window system keeps its per-process state for the life of the
    // process, held by the library's statics: an unloaded library would
    // leave it to the leak checker.
    probe.ask("keepLoaded", "keepLoaded");
    EXPECT_EQ(probe.ask("zvConnect2 0 remote", "zvConnect2"), " 0");

    // No foreground window: nothing to report.
    EXPECT_EQ(probe.ask("zvFetchStdData 0", "zvFetchStdData").substr(0, 2), " 1");
    EXPECT_EQ(reports(), 0);

    // To the front: one report naming the program, after 100 ms.
    ASSERT_TRUE(zvplat::setForegroundWindow(own));
    auto start = std::chrono::steady_clock::now();
    probe.ask("zvFetchStdData 0", "zvFetchStdData");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    ASSERT_TRUE(zvtest::waitFor([&] { return reports() == 1; }));
    EXPECT_EQ(mDaemonProfile.countInLog("Application 'remote' with PID " +
                                        std::to_string(probe.pid()) + " " + REPORTED),
              1);
    settle(probe, 1);
    const std::vector<std::string> zeroAxes(6, "0");
    std::vector<Axes> front = fetchMotion(probe);
    EXPECT_TRUE(std::any_of(front.begin(), front.end(), [&](auto &a) { return a != zeroAxes; }))
        << "the axes pass while in front";

    // Behind: one report of the unknown application; the same moves give
    // samples (with their time stamps) whose axes read 0.
    ASSERT_TRUE(zvplat::setForegroundWindow(other));
    probe.ask("zvFetchStdData 0", "zvFetchStdData");
    ASSERT_TRUE(zvtest::waitFor([&] { return reports() == 2; }));
    EXPECT_EQ(mDaemonProfile.countInLog("Application 'Unknown Remote Application' with PID 0 " +
                                        std::string(REPORTED)),
              1);
    settle(probe, 2);
    std::vector<Axes> behind = fetchMotion(probe);
    EXPECT_FALSE(behind.empty());
    for (const auto &a : behind)
        EXPECT_EQ(a, zeroAxes);

    // No change: no further report.
    for (int i = 0; i < 3; ++i)
        probe.ask("zvFetchStdData 0", "zvFetchStdData");
    EXPECT_EQ(reports(), 2);
    EXPECT_EQ(probe.ask("zvDisconnect", "zvDisconnect"), " 0");
    EXPECT_EQ(probe.finish(), 0);
}

// Only sendMode 1 blanks: with the library's sendMode 0 or 2 the axes pass
// while its program is behind, the foreground reports go as with 1.
class ZvDllRemoteSendMode : public ZvDllRemote, public ::testing::WithParamInterface<const char *> {
protected:
    std::string librarySendMode() const override { return GetParam(); }
};

TEST_P(ZvDllRemoteSendMode, MotionIsNotBlankedBehind) {
    HWND own = window("probe");
    HWND other = window("other");
    ASSERT_TRUE(own != nullptr && other != nullptr);
    PeerProcess probe(ZV_DLL_PROBE64, {ZV_DLL_LIB64, "-"});
    ASSERT_TRUE(zvplat::setReportedProcessId(own, static_cast<DWORD>(probe.pid())));
    ASSERT_TRUE(zvplat::setForegroundWindow(nullptr));
    probe.ask("keepLoaded", "keepLoaded");
    EXPECT_EQ(probe.ask("zvConnect2 0 remote", "zvConnect2"), " 0");
    ASSERT_TRUE(zvplat::setForegroundWindow(own));
    probe.ask("zvFetchStdData 0", "zvFetchStdData");
    ASSERT_TRUE(zvtest::waitFor([&] { return reports() == 1; }));
    settle(probe, 1);

    ASSERT_TRUE(zvplat::setForegroundWindow(other));
    probe.ask("zvFetchStdData 0", "zvFetchStdData");
    ASSERT_TRUE(zvtest::waitFor([&] { return reports() == 2; }));
    settle(probe, 2);
    const std::vector<std::string> zeroAxes(6, "0");
    std::vector<Axes> behind = fetchMotion(probe);
    EXPECT_TRUE(std::any_of(behind.begin(), behind.end(), [&](auto &a) { return a != zeroAxes; }))
        << "sendMode " << GetParam() << " passes the axes while behind";
    EXPECT_EQ(probe.ask("zvDisconnect", "zvDisconnect"), " 0");
    EXPECT_EQ(probe.finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(OtherThanOne, ZvDllRemoteSendMode, ::testing::Values("0", "2"));

}  // namespace
