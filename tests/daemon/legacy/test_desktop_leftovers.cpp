// Window programs that are killed leave their files in the desktop folder
// (their window list, their message socket, a temporary file of a write cut
// off): the real daemon's checking pass clears them, for programs killed
// while they register as for programs it refused because every client slot
// was taken, so that the folder comes back to the entries it had. A program
// in a process namespace of its own (as sandboxes run programs), with or
// without a /proc of its own, is served as any other, and neither it nor
// the daemon takes the other's files for an ended program's.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_profile.h"
#include "desk_leftovers.h"
#include "file_util.h"
#include "program_run.h"
#include "server_process.h"
#include "temp_dir.h"
#include "trncv_iface.h"
#include "wait.h"
#include "wire_client.h"

namespace {

using zvtest::ProgramProcess;

class DesktopLeftoversTest : public ::testing::Test {
protected:
    void SetUp() override {
        mDaemon = std::make_unique<ProgramProcess>(ZV_DAEMON_EXE, std::vector<std::string>{"-i"},
                                                   mOut.path());
        ASSERT_TRUE(mProfile.waitUntilServing(*mDaemon)) << mDaemon->stderrText();
        // The daemon's own entries, its window list among them.
        ASSERT_TRUE(
            zvtest::waitFor([&] { return !zvtest::entriesOf(mProfile.desktopDir()).empty(); }));
        mBefore = zvtest::entriesOf(mProfile.desktopDir());
    }

    std::unique_ptr<ProgramProcess> startClient() {
        mClientOuts.push_back(std::make_unique<zvtest::TempDir>("zv_leftovers_client"));
        return std::make_unique<ProgramProcess>(ZV_LEGACY_CLIENT_EXE,
                                                std::vector<std::string>{"--wait", "600000"},
                                                mClientOuts.back()->path());
    }

    // Waits until the folder holds what it held before the programs came;
    // false with what it holds then when the generous limit passed first.
    ::testing::AssertionResult isFolderBack() {
        const bool isBack =
            zvtest::waitFor([&] { return zvtest::entriesOf(mProfile.desktopDir()) == mBefore; },
                            std::chrono::seconds(120));
        if (isBack)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "before: " << ::testing::PrintToString(mBefore)
               << "\nnow: " << ::testing::PrintToString(zvtest::entriesOf(mProfile.desktopDir()));
    }

    zvtest::DaemonProfile mProfile{"zv_desktop_leftovers"};
    zvtest::TempDir mOut{"zv_desktop_leftovers_out"};
    std::unique_ptr<ProgramProcess> mDaemon;
    std::vector<std::unique_ptr<zvtest::TempDir>> mClientOuts;
    std::set<std::string> mBefore;
};

// Killed at once after their start, at whatever step of their start or
// registration they are then; the last ones once their window is up and
// registered, so that no later program's start clears what they leave.
TEST_F(DesktopLeftoversTest, ProgramsKilledWhileTheyRegisterLeaveNothingBehind) {
    constexpr int AT_ONCE = 8;
    constexpr int REGISTERED = 3;
    std::vector<std::unique_ptr<ProgramProcess>> clients;
    for (int i = 0; i < AT_ONCE; ++i) {
        clients.push_back(startClient());
        ::kill(clients.back()->mPid, SIGKILL);
    }
    std::vector<std::unique_ptr<ProgramProcess>> registered;
    for (int i = 0; i < REGISTERED; ++i)
        registered.push_back(startClient());
    for (auto &client : registered) {
        ASSERT_TRUE(zvtest::waitFor([&] {
            return client->stdoutText().find("registered") != std::string::npos;
        })) << client->stderrText();
    }
    for (auto &client : registered)
        ::kill(client->mPid, SIGKILL);
    for (auto &client : clients)
        client->waitForExit();
    for (auto &client : registered)
        client->waitForExit();
    // What a program killed between the steps of its start leaves when no
    // later program comes: its socket before its window list, and the
    // temporary file of a table it was writing.
    const pid_t ended = zvtest::endedPid();
    const std::string dir = mProfile.desktopDir();
    ::close(zvtest::bindDatagramAt(dir + "/sock." + std::to_string(ended) + ".77"));
    zvtest::writeFile(dir + "/zorder.zvtmp." + std::to_string(ended) + ".5", "1\n");
    EXPECT_TRUE(isFolderBack());
    EXPECT_TRUE(mDaemon->isRunning());
}

// Every client slot held by a socket program: the window programs that come
// then are refused (each named once as one that cannot be served), and once
// they are killed, nothing of theirs stays.
TEST_F(DesktopLeftoversTest, RefusedProgramsKilledLeaveNothingBehind) {
    constexpr int REFUSED = 6;
    std::vector<std::unique_ptr<zvtest::WireClient>> holders;
    for (int i = 0; i < MAX_CLIENT_SLOTS; ++i) {
        holders.push_back(std::make_unique<zvtest::WireClient>(mProfile.port()));
        ASSERT_TRUE(holders.back()->sync()) << "holder " << i;
    }
    std::vector<std::unique_ptr<ProgramProcess>> clients;
    for (int i = 0; i < REFUSED; ++i)
        clients.push_back(startClient());
    ASSERT_TRUE(zvtest::waitFor([&] { return mProfile.countInLog("cannot be served") == REFUSED; }))
        << mProfile.logText();
    // Up and on the desktop, each with its files there.
    EXPECT_GE(zvtest::entriesOf(mProfile.desktopDir()).size(), mBefore.size() + 2 * REFUSED);
    for (auto &client : clients) {
        EXPECT_TRUE(client->isRunning());
        ::kill(client->mPid, SIGKILL);
        client->waitForExit();
    }
    EXPECT_TRUE(isFolderBack());
    EXPECT_TRUE(mDaemon->isRunning());
}

// A window program started as it is in a sandbox: the unshare options put
// before it (none: started as usual).
struct WindowProgramCase {
    const char *name;
    std::vector<std::string> unshareOptions;
};

class WindowProgramsTest : public DesktopLeftoversTest,
                           public ::testing::WithParamInterface<WindowProgramCase> {};

// The program in its case, then an ordinary one after it: both are served
// and stay served through the daemon's sweeps, the daemon's files and
// theirs all stay; once both are killed, nothing of theirs is left.
TEST_P(WindowProgramsTest, IsServedRemovesNothingOfOthersAndIsSweptOnceKilled) {
    const std::vector<std::string> &options = GetParam().unshareOptions;
    const std::string unshare = "/usr/bin/unshare";
    if (!options.empty()) {
        // A system that refuses the namespace fails the case with its reason.
        std::vector<std::string> probe = options;
        probe.push_back("true");
        const zvtest::RunResult r = zvtest::runProgram(unshare, probe);
        ASSERT_EQ(r.exitCode, 0) << "unshare refused: " << r.err;
    }
    const std::string dir = mProfile.desktopDir();
    const int addedBefore = mProfile.countInLog("Transceiver added");
    const int removedBefore = mProfile.countInLog("Transceiver removed.");
    mClientOuts.push_back(std::make_unique<zvtest::TempDir>("zv_leftovers_client"));
    // In a namespace the program is not its first process (as in a sandbox,
    // where a launcher and its helpers come first): its id there is one that
    // names some other process outside, or none, not the first process that
    // every namespace has.
    std::vector<std::string> args = options;
    args.insert(args.end(), {"/bin/sh", "-c",
                             "n=0; while [ $n -lt 300 ]; do /bin/true; n=$((n + 1)); done; "
                             "\"$0\" \"$@\" & wait $!",
                             ZV_LEGACY_CLIENT_EXE, "--wait", "600000"});
    auto inCase = options.empty()
                      ? startClient()
                      : std::make_unique<ProgramProcess>(unshare, args, mClientOuts.back()->path());
    // Behind the 300 process starts before it, which a loaded machine
    // takes seconds over.
    ASSERT_TRUE(zvtest::waitFor(
        [&] { return inCase->stdoutText().find("registered") != std::string::npos; },
        std::chrono::seconds(120)))
        << inCase->stderrText();
    ASSERT_TRUE(zvtest::waitFor([&] {
        return mProfile.countInLog("Transceiver added") > addedBefore;
    })) << mProfile.logText();
    // A later program still finds the daemon's window.
    auto ordinary = startClient();
    ASSERT_TRUE(zvtest::waitFor([&] {
        return ordinary->stdoutText().find("registered") != std::string::npos;
    })) << ordinary->stderrText();
    ASSERT_TRUE(zvtest::waitFor([&] {
        return mProfile.countInLog("Transceiver added") > addedBefore + 1;
    })) << mProfile.logText();

    // The daemon has swept the folder since: an ended program's socket,
    // left now, is gone.
    const std::string ended = "sock." + std::to_string(zvtest::endedPid()) + ".78";
    ::close(zvtest::bindDatagramAt(dir + "/" + ended));
    ASSERT_TRUE(zvtest::waitFor([&] { return zvtest::entriesOf(dir).count(ended) == 0; },
                                std::chrono::seconds(120)))
        << ::testing::PrintToString(zvtest::entriesOf(dir));
    // Everything of the daemon, and a list and a socket of each program.
    const std::set<std::string> now = zvtest::entriesOf(dir);
    for (const std::string &name : mBefore)
        EXPECT_EQ(now.count(name), 1u) << name;
    int lists = 0, sockets = 0;
    for (const std::string &name : now) {
        if (mBefore.count(name) != 0)
            continue;
        lists += name.rfind("windows.", 0) == 0 ? 1 : 0;
        sockets += name.rfind("sock.", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(lists, 2) << ::testing::PrintToString(now);
    EXPECT_EQ(sockets, 2) << ::testing::PrintToString(now);
    EXPECT_EQ(mProfile.countInLog("Transceiver removed."), removedBefore) << mProfile.logText();
    EXPECT_TRUE(inCase->isRunning()) << inCase->stderrText();
    EXPECT_TRUE(ordinary->isRunning()) << ordinary->stderrText();

    // Killed (a namespace's first process ends with the unshare that
    // started it): their files go.
    for (ProgramProcess *program : {inCase.get(), ordinary.get()}) {
        ::kill(program->mPid, SIGKILL);
        program->waitForExit();
    }
    EXPECT_TRUE(isFolderBack());
    EXPECT_TRUE(mDaemon->isRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Namespaces, WindowProgramsTest,
    ::testing::Values(
        WindowProgramCase{"Ordinary", {}},
        WindowProgramCase{"OwnPidNamespace", {"--pid", "--fork", "--kill-child"}},
        WindowProgramCase{"OwnPidNamespaceAndProc",
                          {"--pid", "--fork", "--kill-child", "--mount-proc"}}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
