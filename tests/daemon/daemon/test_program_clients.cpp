// The real zv_daemon and its clients: a client's STOP_DAEMON is echoed before
// the daemon ends, the one-shot client "-s" stops it, "-r" makes it read
// daemon.ini again while it keeps serving.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_profile.h"
#include "file_util.h"
#include "loopback.h"
#include "scoped_env.h"
#include "server_process.h"
#include "temp_dir.h"
#include "wait.h"
#include "wire_client.h"
#include "zvplat/desktop_control.h"

namespace {

// Both numbers serve twice: as the type put into the request's head and as the type expected in
// its echo.
constexpr int STOP_DAEMON_TYPE = 173;
constexpr int RELOAD_INI_FILE_TYPE = 174;

class ProgramClientsTest : public ::testing::Test {
protected:
    ProgramClientsTest() { zvplat::resetDesktop(); }
    ~ProgramClientsTest() override { zvplat::resetDesktop(); }

    std::unique_ptr<zvtest::ProgramProcess> startService() {
        // The argument list is spelled out as a vector because make_unique cannot deduce a type
        // from bare braces.
        auto program = std::make_unique<zvtest::ProgramProcess>(
            ZV_DAEMON_EXE, std::vector<std::string>{"-i"}, mOut.path());
        EXPECT_TRUE(mProfile.waitUntilServing(*program)) << program->stderrText();
        return program;
    }

    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    zvtest::DaemonProfile mProfile{"zv_program_clients"};
    zvtest::TempDir mOut{"zv_program_clients_out"};
};

TEST_F(ProgramClientsTest, StopFromAClientIsEchoedAndEndsTheDaemon) {
    auto daemon = startService();
    zvtest::WireClient client(mProfile.port());
    ASSERT_TRUE(client.isConnected());

    ASSERT_TRUE(client.sendRaw(zvtest::rawHead(STOP_DAEMON_TYPE, 0)));
    // The echo is read before the exit is waited for, and the ASSERT below guards the optional
    // that the next lines dereference.
    std::optional<zvtest::SeenMsg> echo = client.next(10000);

    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->mType, STOP_DAEMON_TYPE);
    EXPECT_EQ(echo->mErrCode, 0);
    EXPECT_EQ(daemon->waitForExit(), 0);
    EXPECT_TRUE(client.waitForClose());
    EXPECT_NE(mProfile.logText().find("Main thread ended."), std::string::npos);
}

TEST_F(ProgramClientsTest, OneShotStopEndsTheRunningDaemon) {
    auto daemon = startService();
    zvtest::WireClient watcher(mProfile.port());
    // A completed exchange proves the connection live before the stop, so the close seen at the
    // end is the daemon's doing and not a connection that never worked.
    ASSERT_TRUE(watcher.sync());

    zvtest::TempDir out("zv_program_clients_stop");
    zvtest::ProgramProcess stopper(ZV_DAEMON_EXE, {"-s"}, out.path());

    // Two exit codes are checked: the stopper's own, for a delivered request, and then the
    // daemon's, for a normal end.
    EXPECT_EQ(stopper.waitForExit(), 0);
    EXPECT_EQ(daemon->waitForExit(), 0);
    EXPECT_TRUE(watcher.waitForClose());
}

TEST_F(ProgramClientsTest, OneShotReloadMakesTheDaemonReadItsSettingsAgain) {
    auto daemon = startService();
    zvtest::WireClient client(mProfile.port());
    ASSERT_TRUE(client.sync());

    zvtest::TempDir out("zv_program_clients_reload");
    zvtest::ProgramProcess reloader(ZV_DAEMON_EXE, {"-r"}, out.path());

    EXPECT_EQ(reloader.waitForExit(), 0);
    // The reloader's exit does not prove that the daemon has finished reading, so the log line is
    // waited for and not just looked up.
    EXPECT_TRUE(mProfile.waitForLog("daemon.ini' read again."));
    // Still serving, the old client too.
    EXPECT_TRUE(client.sync());
    EXPECT_TRUE(daemon->isRunning());
    // The same request sent by a connected client is answered with an echo of its type, on the
    // connection that was open before the first reload.
    ASSERT_TRUE(client.sendRaw(zvtest::rawHead(RELOAD_INI_FILE_TYPE, 0)));
    std::optional<zvtest::SeenMsg> echo = client.next(10000);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->mType, RELOAD_INI_FILE_TYPE);
}

}  // namespace
