// A connection that the daemon refuses because every client slot is taken:
// the real daemon with all its slots held by connected programs closes the
// next connection at once. A connect never waits for that (a served
// connection sends nothing, so the wait would be every connect's): the
// refusal is an error of the connect when it has already come, else of the
// first request, which finds the connection ended; zvConnect2 makes that
// request itself. Either way the caller is left without a connection, as
// when no daemon is reached; the daemon names the refusal once, and the
// monitor program exits as when no daemon is reached. Once a slot is free
// again, the same connect is served.
#include <dlfcn.h>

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

// How a caller connects and learns the refusal: the code of its first call
// that failed.
struct RefusedConnect {
    const char *name;
    int (*connectAndAsk)(zvtest::OpenClientLibrary &lib, void *handle);
};

int connectThenAsk(zvtest::OpenClientLibrary &lib, void *) {
    const int rc = lib.connect();
    if (rc != ZV_OK)
        return rc;
    int devNum = -1, published = -1, maxIdx = -1;
    return lib.getDevNum(&devNum, &published, &maxIdx);
}

int connectAndRegister(zvtest::OpenClientLibrary &, void *handle) {
    auto connect2 = reinterpret_cast<int (*)(bool, const char *)>(dlsym(handle, "zvConnect2"));
    return connect2 != nullptr ? connect2(false, "zv_dll_refusal") : -1;
}

class ZvDllRefusal : public ::testing::TestWithParam<RefusedConnect> {};

TEST_P(ZvDllRefusal, AConnectWithEverySlotHeldFailsAsWithoutADaemonUntilASlotIsFree) {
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
    void *handle = dlopen(ZV_DLL_LIB64_OPEN, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    // The clock stands still: whatever fails, fails by the daemon's refusal,
    // never by a wait that ran out, however slowly the daemon gets to it.
    // Held where the library's clock stands now, so that it never runs back
    // when the library has its own clock again.
    zvtest::holdClockAt(zvtest::stoodForClock());
    lib.setClock(&zvtest::heldClock);
    EXPECT_EQ(GetParam().connectAndAsk(lib, handle), ZV_COMMUNICATION_ERROR);
    // No connection is left: the next request fails too. (The disconnect
    // then returns 1 when the connect itself saw the refusal, as without a
    // daemon, and 0 when a request did, as after any connection the daemon
    // ended.)
    int devNum = -1, published = -1, maxIdx = -1;
    EXPECT_EQ(lib.getDevNum(&devNum, &published, &maxIdx), ZV_COMMUNICATION_ERROR);
    lib.disconnect();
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
    EXPECT_EQ(GetParam().connectAndAsk(lib, handle), ZV_OK);
    EXPECT_EQ(lib.getDevNum(&devNum, &published, &maxIdx), ZV_OK);
    EXPECT_EQ(lib.disconnect(), ZV_OK);
    dlclose(handle);
}

INSTANTIATE_TEST_SUITE_P(Callers, ZvDllRefusal,
                         ::testing::Values(RefusedConnect{"ConnectThenRequest", connectThenAsk},
                                           RefusedConnect{"ConnectAndRegister",
                                                          connectAndRegister}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
