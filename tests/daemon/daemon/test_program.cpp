// The real zv_daemon in a private profile (settings, registry, bus and
// desktop folders, a free port), driven from this process through the
// desktop: it comes up with its files and its hidden window, and ends as the
// stop command or a WM_CLOSE from another program tells it. Every service is
// started with "-i" unless the test is about the running-daemon check, since
// other daemons may run on the machine.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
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
#include "windows.h"
#include "zvplat/desktop_control.h"

namespace {

// Whether text names the process of another driver by its id.
bool namesADriverProcess(const std::string &text) {
    // The id counts only when digits follow the fixed text and a full stop ends them. With "... as
    // process 4711." the rest is "4711.", digits is 4, rest[4] is '.', and 4711 is above 0. An id
    // of 0 is refused.
    const std::string line = "Another driver of this user runs already as process ";
    const size_t at = text.find(line);
    if (at == std::string::npos)
        return false;
    const std::string rest = text.substr(at + line.size());
    // The result is 0 when no digit comes first and npos when the text ends without a stop. Both
    // are refused before rest is indexed, so stol gets at least one digit.
    const size_t digits = rest.find_first_not_of("0123456789");
    return digits > 0 && digits != std::string::npos && rest[digits] == '.' &&
           std::stol(rest.substr(0, digits)) > 0;
}

// Shared ground of the tests. The constructor body runs after the members are made and the
// destructor body before they go, so both desktop resets happen while the profile exists. A
// process held in a test's local variable is gone before the second reset.
class ProgramTest : public ::testing::Test {
protected:
    ProgramTest() { zvplat::resetDesktop(); }
    ~ProgramTest() override { zvplat::resetDesktop(); }

    // The service, up when its checking thread and its accept thread run.
    std::unique_ptr<zvtest::ProgramProcess> startService(const std::vector<std::string> &args) {
        // A failed wait is reported with EXPECT because ASSERT needs a function returning void.
        // The process is handed back even then, so a test has to check the window or the exit code
        // itself.
        auto program = std::make_unique<zvtest::ProgramProcess>(ZV_DAEMON_EXE, args, mOut.path());
        EXPECT_TRUE(waitForLogOrExit(*program, "Accepting TCP/IP clients on socket"))
            << program->stderrText();
        return program;
    }
    // The wait also ends when the process does, so a daemon that dies at start fails the test at
    // once and not after 20 seconds. The second search of the log then tells the two endings
    // apart.
    bool waitForLogOrExit(zvtest::ProgramProcess &program, const std::string &text) {
        return zvtest::waitFor(
                   [&] {
                       return mProfile.logText().find(text) != std::string::npos ||
                              !program.isRunning();
                   },
                   std::chrono::seconds(20)) &&
               mProfile.logText().find(text) != std::string::npos;
    }
    HWND daemonWindow() { return FindWindowA("MAGELLAN_3D_CONTROLLER", nullptr); }
    // Counts over the whole desktop, where FindWindowA would give just one match, so a leftover or
    // second window shows up.
    int daemonWindowCount() {
        int n = 0;
        for (const zvplat::DesktopWindow &w : zvplat::desktopWindows())
            n += w.className == "MAGELLAN_3D_CONTROLLER" ? 1 : 0;
        return n;
    }

    // Members are made in this order and destroyed in reverse, so this setting is in place before
    // the profile is made and outlasts it.
    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    zvtest::DaemonProfile mProfile{"zv_program"};
    zvtest::TempDir mOut{"zv_program_out"};
};

TEST_F(ProgramTest, ServiceComesUpAndEndsOnTheStopCommand) {
    auto daemon = startService({"-i"});

    EXPECT_TRUE(zvtest::readFile(mProfile.iniPath()).find("[PROGRAM]") != std::string::npos);
    HWND window = daemonWindow();
    ASSERT_NE(window, nullptr);
    // The checks in the loop run only for the window found above. Without this flag, a list that
    // lacks the window would pass unnoticed.
    bool isSeen = false;
    for (const zvplat::DesktopWindow &w : zvplat::desktopWindows()) {
        if (w.hwnd == window) {
            isSeen = true;
            EXPECT_EQ(w.title, "Magellan 3D Controller");
            EXPECT_FALSE(w.isVisible);
            // The class name alone could belong to some other daemon; the process id ties the
            // window to the one started here.
            EXPECT_EQ(static_cast<pid_t>(w.processId), daemon->mPid);
        }
    }
    EXPECT_TRUE(isSeen);

    // Posting only queues the message and returns, so it is waitForExit below that waits for the
    // command to take effect. The log is read after that, when it is complete.
    ASSERT_TRUE(PostMessageA(window, WM_COMMAND, 27704, 0));

    EXPECT_EQ(daemon->waitForExit(), 0);
    std::string log = mProfile.logText();
    // The start-up lines before the settings are read go to no file.
    const char *inOrder[] = {"Constructed from user '",
                             "Thread of WinMsgHandler started.",
                             "About to stop daemon ...",
                             "Thread of WinMsgHandler ended.",
                             "ZV_Daemon ended.",
                             "Destructing ...",
                             "Accept thread ended.",
                             "Checking thread stopped.",
                             "Destructed.",
                             "Main thread ended."};
    // Each search starts at the previous hit, so a line that stands only earlier in the log is not
    // found. If "Destructing ..." is at 900, "Accept thread ended." must come at 900 or later.
    size_t at = 0;
    for (const char *text : inOrder) {
        SCOPED_TRACE(text);
        size_t next = log.find(text, at);
        // This has to stop the test: npos carried into at would make each later search fail as
        // well and hide which line was missing.
        ASSERT_NE(next, std::string::npos);
        at = next;
    }
    // Looked up apart from the list because the test fixes no place for this line among the
    // others.
    EXPECT_NE(log.find("Device and transceiver checking thread ended."), std::string::npos);
    EXPECT_EQ(log.find("Checking thread could not be stopped!"), std::string::npos);
    EXPECT_EQ(daemonWindowCount(), 0);
    EXPECT_NE(daemon->stdoutText().find("Destructing ..."), std::string::npos);
}

TEST_F(ProgramTest, RegisteredMessagesOfAnotherProcessReachTheDaemonAsItsOwn) {
    auto daemon = startService({"-i"});
    HWND window = daemonWindow();
    ASSERT_NE(window, nullptr);
    const char *names[] = {"MotionEvent", "ButtonPressEvent", "ButtonReleaseEvent", "CommandEvent",
                           "TaskBarEvent"};
    std::vector<UINT> ids;
    for (const char *name : names) {
        // RegisterWindowMessageA gives the same id for the same name throughout a desktop session,
        // so this process can post ids that the daemon knows by name, without being told their
        // values.
        ids.push_back(RegisterWindowMessageA(name));
        ASSERT_TRUE(PostMessageA(window, ids.back(), 512, 0));
    }
    // The stop goes last into the same queue, so the five messages before it are taken out first.
    // Posted earlier, it could end the daemon with some of them unread.
    ASSERT_TRUE(PostMessageA(window, WM_COMMAND, 27704, 0));

    EXPECT_EQ(daemon->waitForExit(), 0);
    for (UINT id : ids) {
        SCOPED_TRACE(id);
        std::string idText = std::to_string(id);
        // Exactly one line for each id shows that the message arrived once with its parameters
        // unchanged. The next check shows that the daemon did not treat it as unknown.
        EXPECT_EQ(mProfile.countInLog("msgId: " + idText + ", wParam: 512, lParam: 0"), 1);
        EXPECT_EQ(mProfile.countInLog("Unknown message ID " + idText + "!"), 0);
    }
}

TEST_F(ProgramTest, CloseFromAnotherProgramEndsTheService) {
    auto daemon = startService({"-i"});
    HWND window = daemonWindow();
    ASSERT_NE(window, nullptr);

    ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));

    EXPECT_EQ(daemon->waitForExit(), 0);
    std::string log = mProfile.logText();
    // WM_CLOSE has the value 16, so this line is the close itself, which the daemon has no case of
    // its own for. Default handling of WM_CLOSE destroys the window, which brings the WM_DESTROY
    // looked for next.
    EXPECT_NE(log.find("Unknown message ID 16!"), std::string::npos);
    EXPECT_NE(log.find("Message WM_DESTROY received."), std::string::npos);
    EXPECT_NE(log.find("ZV_Daemon ended."), std::string::npos);
    // Error 1400 is the invalid window handle: the window is already gone when the daemon comes to
    // destroy it. That failure is expected here and must not change the exit code of 0.
    EXPECT_NE(log.find("Magellan could not be destroyed! Error code: 1400"), std::string::npos);
    EXPECT_NE(log.find("Main thread ended."), std::string::npos);
}

TEST_F(ProgramTest, SecondInstanceShowsItsBoxNamesTheFirstAndEndsWithOne) {
    // Neither daemon gets "-i", and both use the fixture's profile, so the second one meets the
    // first in its running check.
    auto first = startService({});

    // A folder of its own keeps the second daemon's output apart from the first one's in mOut.
    zvtest::TempDir out("zv_program_second");
    zvtest::ProgramProcess second(ZV_DAEMON_EXE, {}, out.path());

    EXPECT_EQ(second.waitForExit(), 1);
    std::string err = second.stderrText();
    EXPECT_NE(err.find("A driver is running already.\nStop that driver first and start me again."),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Zelvane Error"), std::string::npos);
    EXPECT_TRUE(namesADriverProcess(err)) << err;
    // The full stop belongs to the search: without it, process 123 would also match a message that
    // names 1234.
    EXPECT_NE(err.find("as process " + std::to_string(first->mPid) + "."), std::string::npos)
        << err;
    EXPECT_TRUE(first->isRunning());
    // One window means that the first daemon kept its own and the second left none behind.
    EXPECT_EQ(daemonWindowCount(), 1);
}

TEST_F(ProgramTest, SilentSecondInstanceEndsWithOneWithoutABox) {
    auto first = startService({});

    zvtest::TempDir out("zv_program_silent");
    // "-sm" takes away the box text only; the exit code and the line naming the running process
    // stay as they are without it.
    zvtest::ProgramProcess second(ZV_DAEMON_EXE, {"-sm"}, out.path());

    EXPECT_EQ(second.waitForExit(), 1);
    EXPECT_EQ(second.stderrText().find("A driver is running already."), std::string::npos);
    EXPECT_TRUE(namesADriverProcess(second.stderrText())) << second.stderrText();
    EXPECT_TRUE(first->isRunning());
}

// Any user may run a program named as ours: no zv_daemon (a copy of sleep),
// another user's or the user's own, keeps the daemon from starting; only the
// lock of its settings folder does. Each daemon starts in a process
// namespace of its own beside just that program.
TEST_F(ProgramTest, NoProgramOfTheSameNameBlocksTheStart) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the right to act as another user";
    if (::access("/usr/bin/unshare", X_OK) != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs unshare and setpriv";
    zvtest::TempDir bin("zv_program_namesake");
    // User 65534 has to get into this folder and execute the copy, so both need rights for others.
    ASSERT_EQ(::chmod(bin.path().c_str(), 0755), 0);
    // The kernel takes a process's name in /proc from the file it executes, so the copy must be
    // called zv_daemon for the script's grep to find it.
    const std::string copy = bin.path() + "/zv_daemon";
    zvtest::writeFile(copy, zvtest::readFile("/bin/sleep"));
    ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
    // The namesake runs (as its name shows in the process list) before the
    // daemon starts.
    const std::string script =
        "setpriv --reuid=\"$2\" --regid=\"$2\" --clear-groups \"$0\" 600 &\n"
        "while ! grep -qx zv_daemon /proc/[0-9]*/comm 2>/dev/null; do sleep 0.01; done\n"
        "exec \"$1\"\n";
    for (const uid_t uid : {::getuid(), (uid_t)65534}) {
        SCOPED_TRACE(uid);
        zvtest::DaemonProfile profile("zv_program_namesake");
        zvtest::TempDir out("zv_program_namesake_out");
        // After "-c", the shell takes copy as $0, the daemon as $1 and the uid as $2. With its own
        // /proc, the script sees only processes of the new namespace, so a daemon elsewhere cannot
        // end its loop early. The exec turns the shell into the daemon, the namespace's first
        // process, so the namesake dies with it.
        zvtest::ProgramProcess run("/usr/bin/unshare",
                                   {"--pid", "--fork", "--kill-child", "--mount-proc", "/bin/sh",
                                    "-c", script, copy, ZV_DAEMON_EXE, std::to_string(uid)},
                                   out.path());
        EXPECT_TRUE(zvtest::waitFor(
            [&] {
                return profile.logText().find("Accepting TCP/IP clients on socket") !=
                           std::string::npos ||
                       !run.isRunning();
            },
            std::chrono::seconds(20)));
        // The wait above also succeeds when the run has ended, so this check and the next tell a
        // served start from a refused one. unshare stays as long as its child, so its state stands
        // for the daemon's.
        EXPECT_TRUE(run.isRunning()) << run.stderrText();
        EXPECT_NE(profile.logText().find("Accepting TCP/IP clients on socket"), std::string::npos);
        EXPECT_EQ(run.stderrText().find("A driver is running already."), std::string::npos);
    }
}

TEST_F(ProgramTest, InstallFlagStartsBesideARunningDaemon) {
    auto first = startService({"-i"});
    ASSERT_NE(daemonWindow(), nullptr);

    // The second one in a profile of its own, so that it has its own port.
    auto second = std::make_unique<zvtest::DaemonProfile>("zv_program_beside");
    zvtest::TempDir out("zv_program_beside_out");
    zvtest::ProgramProcess beside(ZV_DAEMON_EXE, {"-sm", "-i"}, out.path());
    // True for a daemon that came up and for one that ended, which is why isRunning is asked again
    // below.
    bool isUp = zvtest::waitFor([&] {
        return second->logText().find("Accepting TCP/IP clients on socket") != std::string::npos ||
               !beside.isRunning();
    });
    EXPECT_TRUE(isUp && beside.isRunning()) << beside.stderrText();
    EXPECT_EQ(beside.stderrText().find("A driver is running already."), std::string::npos);
    EXPECT_TRUE(first->isRunning());
}

// The port taken by a listener of the user's own or of another user: the
// daemon shows its box, says whose the port is and ends with 1.
TEST_F(ProgramTest, TakenPortShowsTheBoxNamesTheHolderAndEndsWithOne) {
    for (const uid_t uid : {::getuid(), (uid_t)65534}) {
        SCOPED_TRACE(uid);
        // The round for the user's own listener needs no special right and has run by now. The
        // skip leaves the whole test, not just this round.
        if (uid != ::getuid() && ::geteuid() != 0)
            GTEST_SKIP() << "needs the right to act as another user";
        // Made before the profile, which needs its port, and therefore destroyed after the daemon,
        // so the port stays taken for the daemon's whole run.
        zvtest::UserListener holder(uid);
        ASSERT_GT(holder.port(), 0);
        zvtest::DaemonProfile profile("zv_program_taken", holder.port());
        zvtest::TempDir out("zv_program_taken_out");

        // "-i" leaves out the running-daemon check, so another daemon on the machine cannot cause
        // the exit code of 1 expected here.
        zvtest::ProgramProcess daemon(ZV_DAEMON_EXE, {"-i"}, out.path());

        EXPECT_EQ(daemon.waitForExit(), 1);
        std::string log = profile.logText();
        EXPECT_NE(log.find("ComError caught!"), std::string::npos);
        EXPECT_NE(log.find("Destructed."), std::string::npos);
        EXPECT_NE(log.find("Main thread ended."), std::string::npos);
        // The failed start still cleans up and ends its main thread, but the line of a normal
        // service end must be absent.
        EXPECT_EQ(log.find("ZV_Daemon ended."), std::string::npos);
        const std::string err = daemon.stderrText();
        EXPECT_NE(err.find("Zelvane - Driver Start Error"), std::string::npos) << err;
        const std::string holderLine = "Port " + std::to_string(holder.port()) +
                                       " of 127.0.0.1 is held by a listening socket of user " +
                                       std::to_string(uid) + ".";
        EXPECT_NE(err.find(holderLine), std::string::npos) << err;
        EXPECT_NE(log.find(holderLine), std::string::npos);
    }
}

}  // namespace
