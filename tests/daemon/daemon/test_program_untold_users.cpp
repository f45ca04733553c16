// The real zv_daemon inside a user namespace without a map for any user
// (`unshare -U`): there the kernel reports every user it cannot map, this
// one's too, as the overflow uid, and no other party can be shown to be of
// the daemon's user. The daemon still starts (another user's process of its
// name is no reason to stand back), refuses every local peer with error 9 and
// says once why; its one-shot client speaks to no local daemon and says why.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "../base/fake_process.h"
#include "daemon_profile.h"
#include "loopback.h"
#include "scoped_env.h"
#include "server_process.h"
#include "temp_dir.h"
#include "wire_client.h"
#include "zvplat/desktop_control.h"

namespace {

constexpr const char *UNSHARE = "/usr/bin/unshare";
constexpr uid_t STRANGER = 1234;
constexpr int GET_DMN_VRSN_TYPE = 99;
constexpr int DTA_DMN_VRSN_TYPE = 100;
constexpr int REFUSED = 9;
constexpr const char *WHY = "users cannot be told apart";

// Empty when this process may start programs in a user namespace without a
// map and act as another user; else why not.
std::string whyNotHere(const std::string &outDir) {
    if (::geteuid() != 0)
        return "needs the right to act as another user";
    if (::access(UNSHARE, X_OK) != 0)
        return std::string(UNSHARE) + " is missing";
    zvtest::ProgramProcess probe(UNSHARE, {"-U", "true"}, outDir);
    if (probe.waitForExit() != 0)
        return "the kernel refuses a user namespace here: " + probe.stderrText();
    return "";
}

int count(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class UntoldUsersTest : public ::testing::Test {
protected:
    UntoldUsersTest() { zvplat::resetDesktop(); }
    ~UntoldUsersTest() override { zvplat::resetDesktop(); }

    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    zvtest::TempDir mOut{"zv_untold_users_out"};
};

// A stranger's process under the daemon's name runs; the daemon starts all
// the same, and then every local peer gets error 9 for its first request,
// the stranger's and one of the daemon's own user from outside the
// namespace alike.
TEST_F(UntoldUsersTest, DaemonStartsAndRefusesEveryLocalPeer) {
    const std::string why = whyNotHere(mOut.path());
    if (!why.empty())
        GTEST_SKIP() << why;
    zvtest::DaemonProfile profile("zv_untold_users");
    zvtest::TempDir strangersDir("zv_untold_users_stranger");
    basetest::FakeProcess strangersDaemon(strangersDir, "zv_daemon", STRANGER);
    ASSERT_GT(strangersDaemon.pid(), 0);

    // Started as a user would, looking for other drivers of the user first.
    zvtest::ProgramProcess daemon(UNSHARE, {"-U", ZV_DAEMON_EXE}, mOut.path());
    ASSERT_TRUE(profile.waitUntilServing(daemon)) << daemon.stderrText();

    const struct {
        const char *mName;
        bool mIsStranger;
    } peers[] = {{"a stranger", true}, {"the daemon's user outside the namespace", false}};
    for (const auto &p : peers) {
        SCOPED_TRACE(p.mName);
        zvtest::WireClient peer = p.mIsStranger ? zvtest::WireClient::adopt(zvtest::connectAsUid(
                                                      profile.port(), STRANGER))
                                                : zvtest::WireClient(profile.port());
        ASSERT_TRUE(peer.isConnected());
        ASSERT_TRUE(peer.sendRaw(zvtest::rawHead(GET_DMN_VRSN_TYPE, 0)));
        std::optional<zvtest::SeenMsg> reply = peer.next(10000);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->mType, DTA_DMN_VRSN_TYPE);
        EXPECT_EQ(reply->mErrCode, REFUSED);
        EXPECT_TRUE(peer.waitForClose());
    }
    EXPECT_TRUE(daemon.isRunning());
    // Said once, on standard error and in the log; the private folders of
    // the user's own are still taken (the kernel tells their owner).
    EXPECT_EQ(count(daemon.stderrText(), WHY), 1) << daemon.stderrText();
    EXPECT_EQ(count(profile.logText(), WHY), 1);
    EXPECT_EQ(count(daemon.stderrText(), "is not a folder of this user"), 0)
        << daemon.stderrText();
    EXPECT_EQ(count(profile.logText(), "Another driver"), 0);
}

// The one-shot client inside the namespace: a listener on the daemon's port,
// a stranger's or one of its own user's from outside, hears no byte from it,
// its log says why, and it ends with the exit code of an undelivered command.
TEST_F(UntoldUsersTest, ClientSpeaksToNoLocalDaemon) {
    const std::string why = whyNotHere(mOut.path());
    if (!why.empty())
        GTEST_SKIP() << why;
    for (const uid_t uid : {STRANGER, ::getuid()}) {
        SCOPED_TRACE(uid);
        zvtest::UserListener listener(uid);
        ASSERT_GT(listener.port(), 0);
        zvtest::DaemonProfile profile("zv_untold_users_client", listener.port());
        zvtest::TempDir out("zv_untold_users_client_out");
        zvtest::ProgramProcess client(UNSHARE, {"-U", ZV_DAEMON_EXE, "-s"}, out.path());

        ASSERT_EQ(client.waitForExit(), 1) << client.stderrText();
        const zvtest::UserListener::Heard heard = listener.heard();
        EXPECT_EQ(heard.mBytes, 0);
        EXPECT_NE(client.stderrText().find("Stopping Daemon failed."), std::string::npos)
            << client.stderrText();
        EXPECT_GE(count(profile.logText(), WHY), 1) << profile.logText();
    }
}

}  // namespace
