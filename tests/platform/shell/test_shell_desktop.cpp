// zv_desktop and the shell against a real second process (shell_peer): its
// window and tray icon are seen from here, tray clicks, a menu choice, power
// and session events and a sent registered message reach its window
// procedure; and zv_desktop answers a box held open in this process. A
// zv_desktop in a process namespace of its own sees the icon and removes
// nothing of a living process; the icon of a killed one goes.
#include "file_util.h"
#include "peer_process.h"
#include "program_run.h"
#include "shell_window.h"
#include "temp_profile.h"
#include "wait.h"
#include "zvplat/desktop_control.h"
#include "zvplat/shell_control.h"
#include "zvplat/system_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

namespace {

const std::string kIconProgram = std::string(ZV_FIXTURES_DIR) + "/shell/zv_daemon.exe";

// Blocks the calling thread until the tool exits. A test that owns a window the tool sends to must
// use deskServing instead.
zvtest::RunResult desk(const std::vector<std::string> &args) {
    return zvtest::runProgram(ZV_DESKTOP_PATH, args);
}

class PeerTest : public ::testing::Test {
protected:
    // The desktop is cleared before the peer starts, or the peer's own window and icon would be
    // wiped. The peer notes its ready line after adding both, so tests may use them as soon as
    // that line is there.
    void SetUp() override {
        zvplat::resetDesktop();
        mPeer.emplace(ZV_SHELL_PEER_PATH, std::vector<std::string>{mEvents, kIconProgram});
        ASSERT_TRUE(waitForEvent("ready "));
        std::string ready = events().front();
        // Skips the six characters of "ready ", leaving the window handle in decimal: "ready 4096"
        // would give "4096".
        mWindowText = ready.substr(6);
    }
    void TearDown() override {
        mPeer.reset();
        zvplat::resetDesktop();
    }
    std::vector<std::string> events() const { return zvtest::readLines(mEvents); }
    // Matches the start of any line in the whole file, read again at each poll. An event noted
    // earlier in the same test therefore satisfies the wait at once, so callers should wait for
    // text that is new.
    bool waitForEvent(const std::string &line) const {
        return zvtest::waitFor([&]() {
            auto lines = events();
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string &l) { return l.rfind(line, 0) == 0; });
        });
    }
    // The events after the ready line.
    std::vector<std::string> laterEvents() const {
        // Before the peer has written anything there is no ready line to skip, and begin() + 1
        // would lie past the end.
        auto lines = events();
        return std::vector<std::string>(lines.begin() + (lines.empty() ? 0 : 1), lines.end());
    }

    zvtest::TempProfile mProfile{"zv_shell_peer"};
    // Built from mProfile, so it must stay declared after it.
    std::string mEvents = mProfile.dir() + "/events.txt";
    // Members are constructed before SetUp runs, so this variable is in place by the time the peer
    // is started.
    zvtest::ScopedEnv mMenuWait{"ZV_MENU_WAIT_MS", "inf"};
    // Optional so that SetUp can start the peer after the reset, and TearDown can end it before
    // the next one.
    std::optional<zvtest::PeerProcess> mPeer;
    std::string mWindowText;
};

TEST_F(PeerTest, ItsWindowAndTrayIconAreSeenFromAnotherProcess) {
    auto icons = zvplat::trayIcons();
    ASSERT_EQ(1u, icons.size());
    EXPECT_EQ(mWindowText, std::to_string(icons[0].window));
    EXPECT_EQ(7u, icons[0].id);
    // Registering the same name gives the same number in both processes, so this compares with the
    // value the peer registered for itself.
    EXPECT_EQ(RegisterWindowMessageA("TaskBarEvent"), icons[0].callbackMessage);
    EXPECT_EQ("zv_daemon.2.ico 16x16", icons[0].icon);
    EXPECT_EQ("Peer is running", icons[0].tip);

    auto tray = desk({"tray"});
    EXPECT_EQ(0, tray.exitCode) << tray.err;
    // The columns are separated by tabs: the window handle, then 7, the id the peer gave its icon.
    EXPECT_NE(std::string::npos, tray.out.find(mWindowText + "\t7\t"));
    EXPECT_NE(std::string::npos, tray.out.find("Peer is running"));
    auto windows = desk({"windows"});
    EXPECT_EQ(0, windows.exitCode) << windows.err;
    EXPECT_NE(std::string::npos,
              windows.out.find(mWindowText + "\t" + std::to_string(mPeer->pid())));
    EXPECT_NE(std::string::npos, windows.out.find("ZV_SHELL_PEER\tShell peer"));
}

struct ClickCase {
    const char *click;
    std::vector<std::string> events;
};

// zv_desktop started as a sandbox starts a program: the unshare options put
// before it (none: as usual).
struct ListingCase {
    const char *name;
    std::vector<std::string> unshareOptions;
};

// Inherits the peer fixture, so each listing case gets a fresh peer and may kill it.
class TrayListingTest : public PeerTest, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(TrayListingTest, ALivingProcesssIconIsListedAndKeptAKilledOnesGoes) {
    const std::vector<std::string> &options = GetParam().unshareOptions;
    // unshare takes its own options first and then the command to run, here the tool's path and
    // "tray".
    std::vector<std::string> args = options;
    args.insert(args.end(), {ZV_DESKTOP_PATH, "tray"});
    if (!options.empty()) {
        // A system that refuses the namespace fails the case with its reason.
        std::vector<std::string> probe = options;
        // The program true does nothing and succeeds, so a failure here comes from unshare and not
        // from zv_desktop.
        probe.push_back("true");
        const zvtest::RunResult r = zvtest::runProgram("/usr/bin/unshare", probe);
        ASSERT_EQ(r.exitCode, 0) << "unshare refused: " << r.err;
    }
    const zvtest::RunResult listed = options.empty()
                                         ? desk({"tray"})
                                         : zvtest::runProgram("/usr/bin/unshare", args);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find(mWindowText + "\t7\t"), std::string::npos) << listed.out;
    // Inside its own process namespace the tool cannot see the peer under the usual process id.
    // This checks that listing from there did not drop the icon as if its owner were dead.
    ASSERT_EQ(zvplat::trayIcons().size(), 1u);

    // A killed peer does not reach its own NIM_DELETE, so the icon has to vanish because its owner
    // is gone.
    mPeer->kill();
    EXPECT_TRUE(zvplat::trayIcons().empty());
}

// The case names become part of the test names, for which gtest accepts only letters, digits and
// underscores. The last two cases differ in /proc: without --mount-proc the tool still sees the
// outer one, with it only the processes of its new namespace.
INSTANTIATE_TEST_SUITE_P(
    Namespaces, TrayListingTest,
    ::testing::Values(ListingCase{"Ordinary", {}},
                      ListingCase{"OwnPidNamespace", {"--pid", "--fork", "--kill-child"}},
                      ListingCase{"OwnPidNamespaceAndProc",
                                  {"--pid", "--fork", "--kill-child", "--mount-proc"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PeerTest, TrayClicksReachTheOwnersWindowProcedure) {
    // Each expected line is what peerProc notes: the icon id 7 as wParam, then the mouse message
    // as lParam. A double click arrives as four messages.
    const ClickCase cases[] = {
        {"left", {"tray 7 513", "tray 7 514"}},
        {"double", {"tray 7 513", "tray 7 514", "tray 7 515", "tray 7 514"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.click);
        // The events file grows across the cases, so each one looks only past this mark: "left"
        // starts at 0 and waits for 2 lines, "double" starts at 2 and waits for 6.
        size_t before = laterEvents().size();
        auto run = desk({"click", c.click});
        EXPECT_EQ(0, run.exitCode) << run.err;
        ASSERT_TRUE(
            zvtest::waitFor([&]() { return laterEvents().size() >= before + c.events.size(); }));
        auto seen = laterEvents();
        EXPECT_EQ(c.events,
                  std::vector<std::string>(seen.begin() + static_cast<long>(before), seen.end()));
    }
}

// A right click opens the peer's menu; zv_desktop lists it and chooses.
TEST_F(PeerTest, ARightClickMenuTakesTheChoiceOfZvDesktop) {
    ASSERT_EQ(0, desk({"click", "right", mWindowText, "7"}).exitCode);
    zvtest::RunResult menus;
    // The menu is opened by the peer when it handles the click, which may be after the click
    // command has returned, so the listing is repeated until the item appears.
    ASSERT_TRUE(zvtest::waitFor([&]() {
        menus = desk({"menus"});
        return menus.out.find("Stop peer") != std::string::npos;
    }));
    EXPECT_NE(std::string::npos, menus.out.find("100\t&Open peer"));
    EXPECT_NE(std::string::npos, menus.out.find("102\tGrey item\t(disabled)"));
    // The text is given without the ampersand that marks the shortcut key in "&Open peer".
    EXPECT_EQ(0, desk({"choose", "text", "Open peer"}).exitCode);
    ASSERT_TRUE(waitForEvent("command 100"));
    // The next menu takes a choice queued before it opens, by id.
    EXPECT_EQ(0, desk({"choose", "101"}).exitCode);
    // No window or id is named this time; the peer's icon is the only one there.
    ASSERT_EQ(0, desk({"click", "right"}).exitCode);
    // The peer notes "ended" after deleting its icon and destroying its window, so the checks
    // below need no further waiting.
    ASSERT_TRUE(waitForEvent("ended"));
    EXPECT_EQ(0, mPeer->finish());
    EXPECT_TRUE(zvplat::trayIcons().empty());
    EXPECT_EQ(1, desk({"click", "right"}).exitCode);
}

// Runs zv_desktop while this thread serves its own window, which the tool's
// sends to every top-level window reach as well.
zvtest::RunResult deskServing(shelltest::RecordingWindow &own,
                              const std::vector<std::string> &args) {
    zvtest::RunResult run;
    // Tells the serving loop when to stop. The result itself is read only after the join, so it
    // needs no lock.
    std::atomic<bool> isDone{false};
    std::thread tool([&]() {
        run = desk(args);
        isDone = true;
    });
    // Waits up to 20 ms for the tool, then serves this thread's messages, and repeats. Without the
    // pump a message sent to the window here would stay unanswered and the tool could not finish.
    while (!zvtest::waitFor([&]() { return isDone.load(); }, std::chrono::milliseconds(20)))
        own.pump();
    tool.join();
    return run;
}

TEST_F(PeerTest, PowerAndSessionEventsReachEveryTopLevelWindow) {
    shelltest::RecordingWindow own;  // a top-level window of this process as well
    const std::pair<const char *, const char *> cases[] = {{"suspend", "power 4"},
                                                           {"resume", "power 7"},
                                                           {"resume-critical", "power 6"},
                                                           {"18", "power 18"}};
    for (const auto &[name, line] : cases) {
        SCOPED_TRACE(name);
        auto run = deskServing(own, {"power", name});
        EXPECT_EQ(0, run.exitCode) << run.err;
        // The tool prints how many windows it reached: this test's own and the peer's.
        EXPECT_EQ("2\n", run.out);
        EXPECT_TRUE(waitForEvent(line));
    }
    auto seen = own.seen();
    EXPECT_EQ(4, std::count_if(seen.begin(), seen.end(), [](const shelltest::Seen &s) {
                  return s.message == WM_POWERBROADCAST;
              }));
    // One window that refuses the end of the session makes every window hear
    // that the session goes on; when all agree, every window hears it ends.
    for (LRESULT isAgreed : {FALSE, TRUE}) {
        SCOPED_TRACE(isAgreed);
        // The peer always agrees to the query, so this window's answer decides the outcome. FALSE
        // leads to "endsession 0" in the peer's file, TRUE to "endsession 1".
        own.mAnswer = [isAgreed](UINT message, WPARAM, LPARAM) -> LRESULT {
            return message == WM_QUERYENDSESSION ? isAgreed : 0;
        };
        auto end = deskServing(own, {"endsession"});
        EXPECT_EQ(0, end.exitCode) << end.err;
        EXPECT_EQ("2\n", end.out);
        EXPECT_TRUE(waitForEvent("endsession " + std::to_string(isAgreed)));
        // The record also holds the messages of earlier rounds, so only the last one is compared.
        auto ownSeen = own.seen();
        ASSERT_FALSE(ownSeen.empty());
        EXPECT_EQ(static_cast<UINT>(WM_ENDSESSION), ownSeen.back().message);
        EXPECT_EQ(static_cast<WPARAM>(isAgreed), ownSeen.back().wParam);
    }
    auto lines = laterEvents();
    // One query for each round: the peer is asked even in the round that this window refuses.
    EXPECT_EQ(2, std::count(lines.begin(), lines.end(), std::string("query")));
}

TEST_F(PeerTest, ZvDesktopSendsARegisteredMessageAndPrintsTheResult) {
    // The target can be given by class, as here, or by its handle, as in the post below. The peer
    // returns 4242 for this message whatever the two parameters are.
    auto sent = desk({"send", "class=ZV_SHELL_PEER", "PeerPing", "1", "2"});
    EXPECT_EQ(0, sent.exitCode) << sent.err;
    EXPECT_EQ("4242\n", sent.out);
    // A posted message brings no result back, so its arrival is checked in the events file
    // instead.
    auto posted = desk({"post", mWindowText, "273", "100"});  // WM_COMMAND 100
    EXPECT_EQ(0, posted.exitCode) << posted.err;
    EXPECT_TRUE(waitForEvent("command 100"));
}

struct UsageCase {
    std::vector<std::string> args;
    int exitCode;
    const char *errPart;
};

TEST(ZvDesktopUsage, ExitCodesAndMessages) {
    zvtest::TempProfile profile{"zv_shell_usage"};
    // Code 2 stands for a command line the tool cannot accept, code 1 for an acceptable one that
    // could not be carried out. No peer runs in this test, so "click left" finds no icon.
    const UsageCase cases[] = {
        {{}, 2, "usage: zv_desktop"},
        {{"dance"}, 2, "unknown command 'dance'"},
        {{"foreground"}, 2, "wrong arguments for foreground"},
        {{"foreground", "123456"}, 1, "the foreground did not change"},
        {{"click", "middle"}, 2, "unknown click 'middle'"},
        {{"click", "left"}, 1, "no tray icon to click"},
        {{"answer", "perhaps"}, 2, "unknown answer 'perhaps'"},
        {{"power", "nap"}, 2, "unknown power event 'nap'"},
        {{"send", "class=NO_SUCH_CLASS", "1"}, 1, "no window 'class=NO_SUCH_CLASS'"},
        {{"choose", "0"}, 2, "choose takes an item id"},
    };
    for (const auto &c : cases) {
        // The first case has no arguments, and reading its element 0 would be out of bounds.
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
        auto run = desk(c.args);
        EXPECT_EQ(c.exitCode, run.exitCode);
        EXPECT_NE(std::string::npos, run.err.find(c.errPart)) << run.err;
    }
    auto help = desk({"--help"});
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(std::string::npos, help.out.find("Exit codes"));
}

// A box held open on this window thread is listed and answered by zv_desktop.
TEST(ZvDesktopBox, AnswersABoxHeldOpenInAnotherProcess) {
    zvtest::TempProfile profile{"zv_shell_deskbox"};
    zvplat::resetDesktop();
    zvplat::resetSystemRecords();
    // Must come before the box opens. The hold has no time limit, so the box stays open until the
    // tool's answer arrives.
    zvplat::holdMsgBoxes(zvplat::INFINITE_WAIT);
    shelltest::RecordingWindow window;
    zvtest::RunResult listed;
    zvtest::RunResult answered;
    // MessageBoxA blocks this thread until it is answered, so listing and answering have to run on
    // another one.
    std::thread tool([&]() {
        zvtest::waitFor([&]() { return !zvplat::openMsgBoxes().empty(); });
        listed = desk({"boxes"});
        // The box is still open after the listing because nothing has answered it yet, so its id
        // can be read here.
        answered = desk({"answer", "yes", zvplat::openMsgBoxes().at(0).id});
    });
    int answer = MessageBoxA(nullptr, "Proceed?", "Zelvane", MB_YESNO);
    tool.join();
    // The hold applies to the whole process and there is no fixture to undo it, so it is lifted
    // here before later tests open boxes.
    zvplat::resetMsgBoxHold();
    EXPECT_EQ(IDYES, answer);
    EXPECT_NE(std::string::npos, listed.out.find("Zelvane\tProceed?")) << listed.out;
    EXPECT_EQ(0, answered.exitCode) << answered.err;
    EXPECT_EQ("desktop", zvplat::shownMsgBoxes().at(0).source);
    zvplat::resetSystemRecords();
    zvplat::resetDesktop();
}

}  // namespace
