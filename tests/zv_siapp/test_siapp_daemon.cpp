// The SiApp library with the real zv_daemon and a zv_devsim device on the
// bus of the private profile: siapp_host processes initialise, open windows
// and terminate; a listed host is refused; the library in this program
// names the picture files and survives start and stop from two threads; a
// host that the daemon refuses for want of a client slot is not initialised.
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "loopback.h"
#include "peer_process.h"
#include "program_run.h"
#include "server_process.h"
#include "siapp_env.h"
#include "temp_dir.h"
#include "trncv_iface.h"
#include "wait.h"
#include "wire_client.h"

namespace {

using siapptest::lib;
using siapptest::SiAppEnv;

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class SiAppDaemonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string served = "mDevNum: 1, mPublishedDevNum: 1";
        const int servedBefore = siapptest::profile().countInLog(served);
        siapptest::gHasConnected = true;
        sOutP = new zvtest::TempDir("zv_siapp_out");
        sDaemonP = new zvtest::ProgramProcess(ZV_DAEMON_EXE, {"-i"}, sOutP->path());
        ASSERT_TRUE(siapptest::profile().waitUntilServing(*sDaemonP)) << sDaemonP->stderrText();
        const std::string script = sOutP->path() + "/sim.script";
        zvtest::writeFile(script, "wait-open 30000\nsleep 600000\n");
        sSimP = new zvtest::ProgramProcess(
            ZV_DEVSIM_EXE, {"--serial", "ZV810001", "--line-speed", "0", "--script", script},
            sOutP->path());
        ASSERT_TRUE(
            zvtest::waitFor([&] { return siapptest::profile().countInLog(served) > servedBefore; },
                            std::chrono::seconds(20)))
            << siapptest::profile().logText();
    }
    static void TearDownTestSuite() {
        delete sSimP;
        sSimP = nullptr;
        delete sDaemonP;
        sDaemonP = nullptr;
        delete sOutP;
        sOutP = nullptr;
    }

    // The answer lines of a siapp_host that ran the script.
    static std::vector<std::string> runHost(const std::string &script) {
        const std::string path = sOutP->path() + "/host.script";
        zvtest::writeFile(path, script);
        zvtest::RunResult r = zvtest::runProgram(SIAPP_HOST_EXE, {ZV_SIAPP_LIB, path});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return lines(r.out);
    }

    static std::string daemonFolder() {
        const std::string exe = ZV_DAEMON_EXE;
        return exe.substr(0, exe.rfind('/'));
    }

    static inline zvtest::TempDir *sOutP = nullptr;
    static inline zvtest::ProgramProcess *sDaemonP = nullptr;
    static inline zvtest::ProgramProcess *sSimP = nullptr;
};

TEST_F(SiAppDaemonTest, AHostConnectsOpensItsFirstWindowAndReconnectsAfterTerminate) {
    zvtest::PeerProcess host(SIAPP_HOST_EXE, {ZV_SIAPP_LIB});
    const std::string pid = std::to_string(host.pid());
    EXPECT_EQ(host.ask("init", "init "), "0 0");
    const std::string announced = "Application: <siapp_host;" + pid + ">, state: <initializing>";
    EXPECT_TRUE(siapptest::profile().waitForLog(announced)) << siapptest::profile().logText();
    EXPECT_EQ(host.ask("init", "init "), "0 0");
    EXPECT_EQ(host.ask("devices", "devices "), "1 0");
    const std::string folder = daemonFolder();
    EXPECT_EQ(host.ask("pictures", "pictures "),
              folder + "/device.png|" + folder + "/footer_logo.png");

    EXPECT_EQ(host.ask("window A", "window "), "made");
    EXPECT_EQ(host.ask("window B", "window "), "made");
    EXPECT_EQ(host.ask("wininit A", "wininit "), "0");
    EXPECT_EQ(host.ask("wininit B", "wininit "), "0");
    EXPECT_EQ(host.ask("open", "open "), "A 0");
    // The daemon answers a device request of the application in front.
    EXPECT_TRUE(
        siapptest::profile().waitForLog("New foreground application: 'siapp_host' with pid " + pid))
        << siapptest::profile().logText();
    EXPECT_TRUE(zvtest::waitFor([&] { return host.ask("rezero", "rezero ") == "0 0"; },
                                std::chrono::seconds(10)));

    EXPECT_EQ(host.ask("terminate", "terminate "), "0");
    EXPECT_EQ(host.ask("devices", "devices "), "-1 11");
    EXPECT_EQ(host.ask("init", "init "), "0 0");
    EXPECT_EQ(host.ask("devices", "devices "), "1 0");
    EXPECT_EQ(host.ask("terminate", "terminate "), "0");
    EXPECT_EQ(host.finish(), 0);
    EXPECT_EQ(siapptest::profile().countInLog(announced), 2);
    EXPECT_NE(SiAppEnv::logText().find("Reading thread of device ended."), std::string::npos);
}

// A host whose window has gone behind another host's rezeroes the device:
// the answer is the asker's whichever program is in front.
TEST_F(SiAppDaemonTest, AHostWhoseWindowIsBehindAnotherRezeroesTheDevice) {
    constexpr int ROUNDS = 10;
    zvtest::PeerProcess behind(SIAPP_HOST_EXE, {ZV_SIAPP_LIB});
    zvtest::PeerProcess front(SIAPP_HOST_EXE, {ZV_SIAPP_LIB});
    for (zvtest::PeerProcess *host : {&behind, &front}) {
        const std::string pid = std::to_string(host->pid());
        EXPECT_EQ(host->ask("init", "init "), "0 0");
        EXPECT_EQ(host->ask("window A", "window "), "made");
        EXPECT_EQ(host->ask("wininit A", "wininit "), "0");
        EXPECT_EQ(host->ask("open", "open "), "A 0");
        EXPECT_TRUE(siapptest::profile().waitForLog(
            "New foreground application: 'siapp_host' with pid " + pid))
            << siapptest::profile().logText();
    }
    int rezeroed = 0;
    for (int i = 0; i < ROUNDS; ++i)
        rezeroed += behind.ask("rezero", "rezero ") == "0 0" ? 1 : 0;
    EXPECT_EQ(rezeroed, ROUNDS);
    for (zvtest::PeerProcess *host : {&behind, &front}) {
        EXPECT_EQ(host->ask("terminate", "terminate "), "0");
        EXPECT_EQ(host->finish(), 0);
    }
}

TEST_F(SiAppDaemonTest, AListedHostIsRefusedAndNeverReachesTheDaemon) {
    const std::string original = zvtest::readFile(SiAppEnv::iniPath());
    std::string ini = original;
    const std::string section = "[SUPP_APPLS]\r\n";
    ASSERT_NE(ini.find(section), std::string::npos);
    ini.insert(ini.find(section) + section.size(),
               "\tSiAppHost = none.dll siapp_host\r\n\tOther = none.dll SIAPP_HOST\r\n");
    zvtest::writeFile(SiAppEnv::iniPath(), ini);
    std::vector<std::string> out = runHost("pid\ninit\ndevices\nwindow A\nwininit A\nopen\n");
    zvtest::writeFile(SiAppEnv::iniPath(), original);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(out.begin() + 1, out.end()),
              (std::vector<std::string>{"init 11 11", "devices -1 11", "window made", "wininit 0",
                                        "open A 0"}));
    EXPECT_EQ(siapptest::profile().countInLog("<siapp_host;" + out[0].substr(4) + ">"), 0);
    EXPECT_NE(SiAppEnv::logText().find("Application 'siapp_host' is not allowed to communicate."),
              std::string::npos);
}

// Every client slot held: the daemon closes the host's connection at once,
// and the host learns it when it announces itself, never by a wait on the
// connect. It is not initialised, as when no daemon is reached; once the
// slots are free again, the next host is.
TEST_F(SiAppDaemonTest, AHostTheDaemonRefusesIsNotInitialised) {
    std::vector<std::unique_ptr<zvtest::WireClient>> holders;
    const int removedBefore = siapptest::profile().countInLog("Transceiver removed.");
    const int refusedBefore = siapptest::profile().countInLog("No free client slot");
    // The slots this suite's own connections leave, up to the first refusal.
    for (int i = 0; i <= MAX_CLIENT_SLOTS; ++i) {
        auto holder = std::make_unique<zvtest::WireClient>(siapptest::profile().port());
        if (!holder->sync())
            break;
        holders.push_back(std::move(holder));
    }
    ASSERT_FALSE(holders.empty());
    ASSERT_TRUE(zvtest::waitFor([&] {
        return siapptest::profile().countInLog("No free client slot") > refusedBefore;
    })) << siapptest::profile().logText();
    const int refusedByHolders = siapptest::profile().countInLog("No free client slot");

    std::vector<std::string> out = runHost("init\ndevices\n");
    EXPECT_EQ(out, (std::vector<std::string>{"init 11 11", "devices -1 11"}));
    EXPECT_TRUE(zvtest::waitFor([&] {
        return siapptest::profile().countInLog("No free client slot") > refusedByHolders;
    })) << siapptest::profile().logText();

    const int held = static_cast<int>(holders.size());
    holders.clear();
    ASSERT_TRUE(zvtest::waitFor([&] {
        return siapptest::profile().countInLog("Transceiver removed.") >= removedBefore + held;
    })) << siapptest::profile().logText();
    out = runHost("init\nterminate\n");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], "init 0 0");
}

struct SizeCase {
    const char *name;
    int delta;  // the buffer's size against the name's length; INT_MIN: 0
    int32_t result;
};

TEST_F(SiAppDaemonTest, PictureNamesByBufferSize) {
    ASSERT_EQ(lib().initialize(), 0);
    const std::string name = daemonFolder() + "/device.png";
    const int length = static_cast<int>(name.size());
    const SizeCase cases[] = {{"zero", -length, 20},
                              {"one", 1 - length, 20},
                              {"shorter", -1, 20},
                              {"exact", 0, 0},
                              {"longer", 5, 0}};
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t size = static_cast<uint32_t>(length + c.delta);
        std::vector<char> buffer(length + 16, '#');
        uint32_t sizeInOut = size;
        lib().setError(7);
        EXPECT_EQ(lib().deviceImage(nullptr, buffer.data(), &sizeInOut), c.result);
        EXPECT_EQ(lib().error(), c.result);
        EXPECT_EQ(sizeInOut, static_cast<uint32_t>(length));
        std::string expected = name.substr(0, size);
        expected.resize(size, '\0');
        expected.resize(buffer.size(), '#');
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), expected);
    }
    lib().terminate();
}

// Two host threads start and stop the library over and over; afterwards it
// connects as before.
TEST_F(SiAppDaemonTest, InitialiseAndTerminateFromTwoThreads) {
    std::atomic<int> failures{0};
    auto cycle = [&] {
        for (int i = 0; i < 4; ++i) {
            if (lib().initialize() != 0)
                ++failures;
            lib().terminate();
        }
    };
    std::thread first(cycle);
    std::thread second(cycle);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(lib().initialize(), 0);
    EXPECT_EQ(lib().numDevices(), 1);
    lib().terminate();
}

// The daemon's port, held by a listener of the user's own, by one of another
// user, or by nobody: a host's initialisation talks to the first; from the
// second it sends nothing and ends as from the third.
TEST(SiAppServerOwner, OnlyADaemonPortOfTheOwnUserIsSpokenTo) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the right to act as another user";
    zvtest::TempDir out("zv_siapp_owner");
    const std::string script = out.path() + "/host.script";
    zvtest::writeFile(script, "init\nterminate\n");
    // One host run with the library's settings naming port.
    auto runHostOn = [&](int port) {
        zvtest::DaemonProfile profile("zv_siapp_owner_profile", port);
        zvtest::writeFile(profile.settingsDir() + "/siapp_dll.ini",
                          zvtest::readFile(profile.iniPath()));
        zvtest::RunResult r = zvtest::runProgram(SIAPP_HOST_EXE, {ZV_SIAPP_LIB, script});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return lines(r.out);
    };
    int gonePort = 0;
    {
        zvtest::UserListener gone(::getuid());
        gonePort = gone.port();
    }
    const std::vector<std::string> noDaemon = runHostOn(gonePort);
    ASSERT_FALSE(noDaemon.empty());
    for (const uid_t uid : {::getuid(), (uid_t)65534}) {
        SCOPED_TRACE(uid);
        zvtest::UserListener listener(uid);
        ASSERT_GT(listener.port(), 0);
        const std::vector<std::string> out = runHostOn(listener.port());
        const zvtest::UserListener::Heard heard = listener.heard();
        if (uid == ::getuid()) {
            // Spoken to; the listener ends the connection after the first
            // bytes, so the host is left uninitialised as without a daemon.
            EXPECT_GT(heard.mBytes, 0);
        } else {
            EXPECT_EQ(out, noDaemon);
            EXPECT_GE(heard.mConnections, 1);
            EXPECT_EQ(heard.mBytes, 0);
        }
    }
}

}  // namespace
