// A SiApp host on the replacement desktop with the real zv_daemon and a
// zv_devsim device: its window procedure gets the library's message for the
// cap's motion and fetches the events, and a key reaches it as an event to
// skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <signal.h>
#include <sstream>
#include <string>
#include <vector>

#include "daemon_profile.h"
#include "file_util.h"
#include "peer_process.h"
#include "scoped_env.h"
#include "server_process.h"
#include "temp_dir.h"
#include "wait.h"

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

// The daemon with a simulated device on the bus of a private profile, the
// library's log in siapp_dll_log.txt there.
struct HostEventsServer {
    HostEventsServer() {
        std::string ini = zvtest::readFile(mProfile.iniPath());
        const std::string daemonLog = "zv_daemon_log.txt";
        ini.replace(ini.find(daemonLog), daemonLog.size(), "siapp_dll_log.txt");
        zvtest::writeFile(mProfile.settingsDir() + "/siapp_dll.ini", ini);
        mDaemon = std::make_unique<zvtest::ProgramProcess>(
            ZV_DAEMON_EXE, std::vector<std::string>{"-i"}, mOut.path());
        if (!mProfile.waitUntilServing(*mDaemon))
            return;
        mSim = std::make_unique<zvtest::PeerProcess>(
            ZV_DEVSIM_EXE, std::vector<std::string>{"--serial", "ZV810002", "--line-speed", "0",
                                                    "--script", "-"});
        mSim->writeLine("wait-open 30000");
        mIsServing = mProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1");
    }
    std::string libraryLog() const {
        return zvtest::readFile(mProfile.settingsDir() + "/siapp_dll_log.txt");
    }

    zvtest::DaemonProfile mProfile{"zv_siapp_host_events"};
    zvtest::TempDir mOut{"zv_siapp_host_events_out"};
    std::unique_ptr<zvtest::ProgramProcess> mDaemon;
    std::unique_ptr<zvtest::PeerProcess> mSim;
    bool mIsServing = false;
};

std::vector<FetchedEvent> fetch(zvtest::PeerProcess &host, int count, int waitMs = 5000) {
    host.writeLine("events " + std::to_string(count) + " " + std::to_string(waitMs));
    return eventsOf(host.readLineStartingWith("events", std::chrono::seconds(20)).substr(6));
}

bool isMoving(const FetchedEvent &e) {
    return e.ret == 5 && e.type == 2 &&
           std::any_of(std::begin(e.values), std::end(e.values), [](int v) { return v != 0; });
}

// A siapp_host with window A in front, connected.
void startHost(zvtest::PeerProcess &host, const HostEventsServer &server) {
    const std::string pid = std::to_string(host.pid());
    ASSERT_EQ(host.ask("window A", "window "), "made");
    ASSERT_EQ(host.ask("init", "init "), "0 0");
    ASSERT_EQ(host.ask("wininit A", "wininit "), "0");
    ASSERT_TRUE(
        server.mProfile.waitForLog("New foreground application: 'siapp_host' with pid " + pid))
        << server.mProfile.logText();
}

class SiAppHostEventsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sServerP = new HostEventsServer();
        ASSERT_TRUE(sServerP->mIsServing) << sServerP->mProfile.logText();
    }
    static void TearDownTestSuite() {
        delete sServerP;
        sServerP = nullptr;
    }

    static inline HostEventsServer *sServerP = nullptr;
};

TEST_F(SiAppHostEventsTest, TheHostsWindowFetchesMotionAndSkipsKeys) {
    zvtest::PeerProcess host(SIAPP_HOST_EXE, {ZV_SIAPP_LIB});
    startHost(host, *sServerP);
    zvtest::PeerProcess *simP = sServerP->mSim.get();

    // The cap pushed: the window procedure fetches motion events (the
    // first fetches may still see the zero events from before).
    simP->writeLine("repeat 10 20 motion 8192 8192 8192 8192 8192 8192");
    simP->writeLine("repeat 100 20 motion 8192 8192 12000 8192 8192 8192");
    bool isMoved = false;
    std::vector<FetchedEvent> seen;
    for (int i = 0; i < 5 && !isMoved; ++i) {
        for (const FetchedEvent &e : fetch(host, 1)) {
            seen.push_back(e);
            isMoved = isMoving(e);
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
    simP->writeLine("keys 2");
    simP->writeLine("sleep 200");
    simP->writeLine("keys 0");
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

// Fetches until a moving event comes (the first fetches may still see the
// zero events from before); false when none came in count fetches.
bool fetchUntilMoving(zvtest::PeerProcess &host, int count) {
    for (int i = 0; i < count; ++i)
        for (const FetchedEvent &e : fetch(host, 1))
            if (isMoving(e))
                return true;
    return false;
}

// The library unloaded by its host while it runs: from the window procedure
// as it fetches an event (the reading thread posting the next ones), and from
// the script's thread while the reading thread waits inside its fetch. The
// unload returns, the host goes on and ends normally; under AddressSanitizer
// a thread left running against the unmapped library shows as a report and
// a failed exit.
TEST_F(SiAppHostEventsTest, AnUnloadWhileTheLibraryReadsReturnsAndTheHostEndsNormally) {
    struct Case {
        const char *mName;
        bool mIsInEvent;
    };
    const Case cases[] = {{"from the window procedure as it fetches", true},
                          {"from the script's thread", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mName);
        zvtest::PeerProcess host(SIAPP_HOST_EXE, {ZV_SIAPP_LIB});
        startHost(host, *sServerP);
        sServerP->mSim->writeLine("repeat 10 20 motion 8192 8192 8192 8192 8192 8192");
        sServerP->mSim->writeLine("repeat 200 20 motion 8192 8192 12000 8192 8192 8192");
        ASSERT_TRUE(fetchUntilMoving(host, 20));
        if (c.mIsInEvent) {
            EXPECT_EQ(host.ask("unloadInEvent", "unloadInEvent"), "");
            host.writeLine("events 1 20000");
            const std::string line = host.readLineStartingWith("events", std::chrono::seconds(30));
            EXPECT_NE(line.find(" unloaded"), std::string::npos) << line;
        } else {
            EXPECT_EQ(host.ask("unload", "unload "), "0");
        }
        // The host goes on.
        EXPECT_EQ(host.ask("wait 10", "wait"), "");
        EXPECT_EQ(host.finish(), 0);
    }
}

// A connected host that fetches motion forks. The child never uses the
// parent's connection or reading thread: its SiInitialize connects anew, its
// calls are answered on its own connection. The parent keeps its connection
// and its events, before and after the child's calls.
TEST_F(SiAppHostEventsTest, AForkedChildConnectsAnewAndTheParentKeepsItsEvents) {
    // The child starts threads of its own after the fork, as a host's child
    // may; the thread checker's runtime refuses that unless it is told not to.
    const char *checkerOptions = std::getenv("TSAN_OPTIONS");
    zvtest::ScopedEnv childThreads(
        "TSAN_OPTIONS",
        std::string(checkerOptions != nullptr ? checkerOptions : "") + ":die_after_fork=0");
    zvtest::PeerProcess host(SIAPP_HOST_EXE, {ZV_SIAPP_LIB});
    startHost(host, *sServerP);
    sServerP->mSim->writeLine("repeat 10 20 motion 8192 8192 8192 8192 8192 8192");
    sServerP->mSim->writeLine("repeat 400 20 motion 8192 8192 12000 8192 8192 8192");
    ASSERT_TRUE(fetchUntilMoving(host, 20));
    const std::string devices = host.ask("devices", "devices ");

    host.writeLine("fork init;devices;terminate");
    EXPECT_EQ(host.readLineStartingWith("init"), "init 0 0");
    EXPECT_EQ(host.readLineStartingWith("devices"), "devices " + devices);
    EXPECT_EQ(host.readLineStartingWith("terminate"), "terminate 0");
    EXPECT_EQ(host.readLineStartingWith("fork"), "fork 0");

    EXPECT_EQ(host.ask("devices", "devices "), devices);
    EXPECT_TRUE(fetchUntilMoving(host, 20)) << "the parent's events ended";
    host.ask("terminate", "terminate ");
    EXPECT_EQ(host.finish(), 0);
}

// The daemon killed while the cap moves: once the library has seen its
// connection end (the mark: its log says so; every sample it had read is
// handled by then), at most the one message already posted is fetched, and
// nothing new is posted.
TEST(SiAppGoneDaemonTest, NothingIsPostedAfterTheLossOfTheDaemon) {
    const std::string lost = "closed by the transport.";
    HostEventsServer server;
    ASSERT_TRUE(server.mIsServing) << server.mProfile.logText();
    zvtest::PeerProcess host(SIAPP_HOST_EXE, {ZV_SIAPP_LIB});
    startHost(host, server);
    server.mSim->writeLine("repeat 10 20 motion 8192 8192 8192 8192 8192 8192");
    server.mSim->writeLine("repeat 100000 20 motion 8192 8192 12000 8192 8192 8192");
    bool isMoved = false;
    for (int i = 0; i < 20 && !isMoved; ++i)
        for (const FetchedEvent &e : fetch(host, 1))
            isMoved = isMoved || isMoving(e);
    ASSERT_TRUE(isMoved);

    ASSERT_EQ(::kill(server.mDaemon->mPid, SIGKILL), 0);
    server.mDaemon->waitForExit();
    ASSERT_TRUE(zvtest::waitFor([&] { return server.libraryLog().find(lost) != std::string::npos; }))
        << server.libraryLog();
    EXPECT_LE(fetch(host, 2, 1000).size(), 1u) << "more than the message already posted";
    EXPECT_TRUE(fetch(host, 3, 1000).empty()) << "posted after the loss";
    host.ask("terminate", "terminate ");
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace
