// The ASCII protocol end to end: the daemon program, a simulated device of a
// listed special serial number on the device bus, and a client that prints
// every motion record it gets (zv_monitor). Lines formed by noise reach no
// client; the good line after them does.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "daemon_profile.h"
#include "file_util.h"
#include "peer_process.h"
#include "scoped_env.h"
#include "server_process.h"
#include "temp_dir.h"

namespace {

using zvtest::PeerProcess;

std::vector<std::string> words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

TEST(DevSmLinePrograms, NoiseLinesReachNoClientTheGoodLineAfterThemDoes) {
    zvtest::ScopedEnv noAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    zvtest::DaemonProfile profile{"zv_devsm_line"};
    zvtest::TempDir out{"zv_devsm_line_out"};
    // Motion to every client; the client finds the daemon by the same port.
    std::string ini = zvtest::readFile(profile.iniPath());
    const size_t at = ini.find("sendMode");
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, ini.find_first_of("\r\n", at) - at, "sendMode = 0");
    zvtest::writeFile(profile.iniPath(), ini);
    zvtest::writeFile(profile.settingsDir() + "/zv_api_dll.ini", ini);

    zvtest::ProgramProcess daemon(ZV_DAEMON_EXE, {"-i"}, out.path());
    ASSERT_TRUE(profile.waitUntilServing(daemon));
    // A serial number of the shipped list of special devices: the daemon
    // speaks the ASCII protocol with it.
    PeerProcess sim(ZV_DEVSIM_EXE, {"--serial", "T1207ab4", "--protocol", "ascii", "--line-speed",
                                    "0", "--script", "-", "--log", "/dev/null"});
    ASSERT_TRUE(profile.waitForLog("mDevNum: 1, mPublishedDevNum: 1"));
    PeerProcess monitor(ZV_MONITOR_EXE, {});
    ASSERT_NE(monitor.readLineStartingWith("connected"), "");

    // Motion lines of 24 'd' characters, which no device sends, each after a
    // pause longer than the pacing of the motion (a line right after another
    // may be replaced by it): taken, each would reach the client as the full
    // deflection of all six axes.
    std::string noise = "raw";
    for (int i = 0; i < 25; ++i)
        noise += " 64";
    noise += " 0d";
    for (int i = 0; i < 20; ++i) {
        sim.writeLine(noise);
        sim.writeLine("sleep 100");
    }
    // Then the cap pushed along x alone, repeated: the daemon paces the
    // motion of these devices and may hold a line back.
    for (int i = 0; i < 50; ++i) {
        sim.writeLine("motion 1000 0 0 0 0 0");
        sim.writeLine("sleep 100");
    }
    const std::vector<std::string> first = words(monitor.readLineStartingWith("dev 0 axes"));
    ASSERT_EQ(first.size(), 9u);
    EXPECT_GT(std::stoi(first[3]), 0);
    EXPECT_EQ(std::vector<std::string>(first.begin() + 4, first.end()),
              std::vector<std::string>(5, "0"));
    sim.kill();
}

}  // namespace
