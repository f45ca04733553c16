// A SiApp host on the replacement desktop with the real zv_daemon and a
// zv_devsim device: its window procedure gets the library's message for the
// cap's motion and fetches the events, and a key reaches it as an event to
// skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "daemon_profile.h"
#include "file_util.h"
#include "peer_process.h"
#include "server_process.h"
#include "temp_dir.h"

namespace {

struct FetchedEvent {
    int ret = 0;
    int type = 0;
    int values[6] = {};
};

// "events 5:2:1,2,3,4,5,6 6:0:..." as the host writes it.
std::vector<FetchedEvent> eventsOf(const std::string &line) {
    std::vector<FetchedEvent> events;
    std::istringstream in(line);
    for (std::string item; in >> item;) {
        FetchedEvent e;
        char sep = 0;
        std::istringstream fields(item);
        fields >> e.ret >> sep >> e.type >> sep;
        for (int i = 0; i < 6; ++i)
            fields >> e.values[i] >> sep;
        events.push_back(e);
    }
    return events;
}

class SiAppHostEventsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sProfileP = new zvtest::DaemonProfile("zv_siapp_host_events");
        std::string ini = zvtest::readFile(sProfileP->iniPath());
        const std::string daemonLog = "zv_daemon_log.txt";
        ini.replace(ini.find(daemonLog), daemonLog.size(), "siapp_dll_log.txt");
        zvtest::writeFile(sProfileP->settingsDir() + "/siapp_dll.ini", ini);
        sOutP = new zvtest::TempDir("zv_siapp_host_events_out");
        sDaemonP = new zvtest::ProgramProcess(ZV_DAEMON_EXE, {"-i"}, sOutP->path());
        ASSERT_TRUE(sProfileP->waitUntilServing(*sDaemonP)) << sDaemonP->stderrText();
        sSimP = new zvtest::PeerProcess(
            ZV_DEVSIM_EXE, {"--serial", "ZV810002", "--line-speed", "0", "--script", "-"});
        sSimP->writeLine("wait-open 30000");
        ASSERT_TRUE(sProfileP->waitForLog("mDevNum: 1, mPublishedDevNum: 1"))
            << sProfileP->logText();
    }
    static void TearDownTestSuite() {
        delete sSimP;
        delete sDaemonP;
        delete sOutP;
        delete sProfileP;
    }

    static std::vector<FetchedEvent> fetch(zvtest::PeerProcess &host, int count) {
        host.writeLine("events " + std::to_string(count) + " 5000");
        return eventsOf(host.readLineStartingWith("events", std::chrono::seconds(20)).substr(6));
    }

    static inline zvtest::DaemonProfile *sProfileP = nullptr;
    static inline zvtest::TempDir *sOutP = nullptr;
    static inline zvtest::ProgramProcess *sDaemonP = nullptr;
    static inline zvtest::PeerProcess *sSimP = nullptr;
};

TEST_F(SiAppHostEventsTest, TheHostsWindowFetchesMotionAndSkipsKeys) {
    zvtest::PeerProcess host(SIAPP_HOST_EXE, {ZV_SIAPP_LIB});
    const std::string pid = std::to_string(host.pid());
    ASSERT_EQ(host.ask("window A", "window "), "made");
    ASSERT_EQ(host.ask("init", "init "), "0 0");
    ASSERT_EQ(host.ask("wininit A", "wininit "), "0");
    ASSERT_TRUE(sProfileP->waitForLog("New foreground application: 'siapp_host' with pid " + pid))
        << sProfileP->logText();

    // The cap pushed: the window procedure fetches motion events (the
    // first fetches may still see the zero events from before).
    sSimP->writeLine("repeat 10 20 motion 8192 8192 8192 8192 8192 8192");
    sSimP->writeLine("repeat 100 20 motion 8192 8192 12000 8192 8192 8192");
    bool isMoved = false;
    std::vector<FetchedEvent> seen;
    for (int i = 0; i < 5 && !isMoved; ++i) {
        for (const FetchedEvent &e : fetch(host, 1)) {
            seen.push_back(e);
            isMoved =
                e.ret == 5 && e.type == 2 &&
                std::any_of(std::begin(e.values), std::end(e.values), [](int v) { return v != 0; });
        }
    }
    EXPECT_TRUE(isMoved);
    for (const FetchedEvent &e : seen) {
        const bool isZero =
            std::all_of(std::begin(e.values), std::end(e.values), [](int v) { return v == 0; });
        EXPECT_TRUE(e.ret != 5 || e.type == (isZero ? 4 : 2));
    }
    // While the cap moves, every fetch is a motion event.
    for (const FetchedEvent &e : fetch(host, 5)) {
        EXPECT_EQ(e.ret, 5);
        EXPECT_EQ(e.type, 2);
    }

    // A key: fetched as an event to skip, with type 0. Key 2 has no function
    // in the default set (key 1 would start the control panel, a program that
    // outlives the daemon).
    sSimP->writeLine("keys 2");
    sSimP->writeLine("sleep 200");
    sSimP->writeLine("keys 0");
    // The motion goes on for a while before the key comes.
    bool isKeySkipped = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!isKeySkipped && std::chrono::steady_clock::now() < end)
        for (const FetchedEvent &e : fetch(host, 1))
            isKeySkipped = e.ret == 6 && e.type == 0;
    EXPECT_TRUE(isKeySkipped);
    host.ask("terminate", "terminate ");
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace
