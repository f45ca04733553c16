// A connection that the daemon refuses because every client slot is taken:
// the real daemon with all its slots held by connected programs closes the
// next connection at once. The client library's connect then fails with
// the code it gives when no daemon is reached, the daemon names the refusal
// once, and the monitor program exits as when no daemon is reached. Once a
// slot is free again, the same connect is served.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_profile.h"
#include "open_client_library.h"
#include "server_process.h"
#include "stood_for_clock.h"
#include "temp_dir.h"
#include "trncv_iface.h"
#include "wait.h"
#include "wire_client.h"
#include "zv_api.h"

namespace {

using zvtest::WireClient;

TEST(ZvDllRefusal, AConnectWithEverySlotHeldFailsAsWithoutADaemonUntilASlotIsFree) {
    zvtest::DaemonProfile daemonProfile("zv_dll_refusal_daemon");
    zvtest::TempDir out("zv_dll_refusal_out");
    zvtest::ProgramProcess daemon(ZV_DAEMON_EXE, {"-i"}, out.path());
    ASSERT_TRUE(daemonProfile.waitUntilServing(daemon)) << daemon.stderrText();

    // Every slot held by a program that the daemon has answered.
    std::vector<std::unique_ptr<WireClient>> holders;
    for (int i = 0; i < MAX_CLIENT_SLOTS; ++i) {
        holders.push_back(std::make_unique<WireClient>(daemonProfile.port()));
        ASSERT_TRUE(holders.back()->sync()) << "holder " << i << "\n" << daemonProfile.logText();
    }

    zvtest::OpenClientLibrary lib(ZV_DLL_LIB64_OPEN, daemonProfile.port(), "zv_dll_refusal");
    // The clock stands still: the connect's watch ends by the daemon's
    // refusal, never by time, however slowly the daemon gets to it.
    // Held where the library's clock stands now, so that it never runs back
    // when the library has its own clock again.
    zvtest::holdClockAt(zvtest::stoodForClock());
    lib.setClock(&zvtest::heldClock);
    EXPECT_EQ(lib.connect(), ZV_COMMUNICATION_ERROR);
    int devNum = -1, published = -1, maxIdx = -1;
    EXPECT_EQ(lib.getDevNum(&devNum, &published, &maxIdx), ZV_COMMUNICATION_ERROR);
    // A failed connect, as without a daemon: the disconnect finds no socket.
    EXPECT_EQ(lib.disconnect(), ZV_COMMUNICATION_ERROR);
    lib.setClock(&zvtest::stoodForClock);
    ASSERT_TRUE(daemonProfile.waitForLog("No free client slot: connection from 127.0.0.1, port"))
        << daemonProfile.logText();
    // Named once: one line for the one refusal.
    EXPECT_EQ(daemonProfile.countInLog("No free client slot"), 1) << daemonProfile.logText();

    // The monitor reads the same settings: it gives up as without a daemon.
    zvtest::ProgramProcess monitor(ZV_MONITOR_EXE, {"--seconds", "1"}, out.path());
    EXPECT_EQ(monitor.waitForExit(), 1) << monitor.stdoutText() << monitor.stderrText();
    EXPECT_EQ(monitor.stdoutText().find("connected"), std::string::npos) << monitor.stdoutText();
    EXPECT_NE(monitor.stderrText().find("no daemon to connect to"), std::string::npos)
        << monitor.stderrText();

    // One slot given back, once the daemon has removed its program: the
    // next connect is served and answered.
    const int removedBefore = daemonProfile.countInLog("Transceiver removed.");
    holders.back()->close();
    holders.pop_back();
    ASSERT_TRUE(zvtest::waitFor([&] {
        return daemonProfile.countInLog("Transceiver removed.") > removedBefore;
    })) << daemonProfile.logText();
    EXPECT_EQ(lib.connect(), ZV_OK);
    EXPECT_EQ(lib.getDevNum(&devNum, &published, &maxIdx), ZV_OK);
    EXPECT_EQ(lib.disconnect(), ZV_OK);
}

}  // namespace
