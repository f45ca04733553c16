// The window side in this process: the registered messages, the hidden main
// window, the message loop and how it ends, the window procedure's rows, the
// status line and the check for another driver's window.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "daemon_test_support.h"
#include "process_end.h"
#include "server_process.h"
#include "temp_dir.h"
#include "translation.h"
#include "wait.h"
#include "zvplat/desktop_control.h"
#include "zvplat/system_control.h"

namespace {

using daemon_test::ServiceDaemonTest;

// Builds on the service fixture with a clean desktop before and after each test. Most tests make a
// daemon, post messages to its hidden window and run the loop on the test's thread, with a stop
// command behind the messages so that the loop returns; the log and the recorded desktop then show
// what happened. Others call the window procedure directly.
class WinMsgHandlerTest : public ServiceDaemonTest {
protected:
    WinMsgHandlerTest() { zvplat::resetDesktop(); }
    ~WinMsgHandlerTest() override {
        // The daemon goes first, while the desktop still has its window and class. The base class
        // would release it only after this destructor, and so after the reset.
        mDaemon.reset();
        zvplat::resetDesktop();
    }

    // This and mainWindow() go through mDaemon, so they may be used only between makeDaemon() and
    // mDaemon.reset().
    WinMsgHandler &handler() { return mDaemon->mWinMsgHandler; }
    HWND mainWindow() { return mDaemon->mWinMsgHandler.mComWindowHdl; }
    // Runs the loop on this thread, the windows' owner, with the stop posted
    // after the given messages.
    void runLoopAfter(const std::vector<std::pair<UINT, WPARAM>> &posts) {
        for (const auto &[msg, wParam] : posts)
            PostMessageA(mainWindow(), msg, wParam, 0);
        // Posted messages are taken in order; posted any earlier, the stop would leave the
        // messages behind it unread.
        handler().postStopDriverCommand();
        handler().readMessages();
    }
};

struct RegisteredName {
    const char *mName;
    // A pointer to member lets one loop read each id from the handler, as handler().*name.mId.
    UINT WinMsgHandler::*mId;
};

const RegisteredName REGISTERED_NAMES[] = {
    {"MotionEvent", &WinMsgHandler::mMotionEventId},
    {"ButtonPressEvent", &WinMsgHandler::mButtonPressEventId},
    {"ButtonReleaseEvent", &WinMsgHandler::mButtonReleaseEventId},
    {"CommandEvent", &WinMsgHandler::mCommandEventId},
    {"TaskBarEvent", &WinMsgHandler::mTaskBarEventId},
};

TEST_F(WinMsgHandlerTest, RegisteredIdsAreThoseOfTheNamesOnTheDesktop) {
    // A name registered before the daemon keeps its id.
    UINT commandId = RegisterWindowMessageA("CommandEvent");
    makeDaemon();

    EXPECT_EQ(handler().mCommandEventId, commandId);
    for (const RegisteredName &name : REGISTERED_NAMES) {
        SCOPED_TRACE(name.mName);
        // Registered messages get ids from 0xC000 up, and a failed registration returns 0, so this
        // also catches a failure.
        EXPECT_GE(handler().*name.mId, 0xC000u);
        EXPECT_EQ(handler().*name.mId, RegisterWindowMessageA(name.mName));
    }
}

TEST_F(WinMsgHandlerTest, MainWindowIsHiddenWithItsClassTitleAndPlace) {
    Daemon &daemon = makeDaemon();

    EXPECT_EQ(gDaemon, &daemon);
    EXPECT_EQ(gWinMsgHandler, &handler());
    EXPECT_EQ(FindWindowA("MAGELLAN_3D_CONTROLLER", nullptr), mainWindow());
    // Without this count the test would pass when the list does not hold the main window at all,
    // since the checks in the loop would never run.
    int found = 0;
    for (const zvplat::DesktopWindow &w : zvplat::desktopWindows()) {
        if (w.hwnd != mainWindow())
            continue;
        ++found;
        EXPECT_EQ(w.className, "MAGELLAN_3D_CONTROLLER");
        EXPECT_EQ(w.title, "Magellan 3D Controller");
        EXPECT_FALSE(w.isVisible);
        EXPECT_EQ(w.rect.left, 10);
        EXPECT_EQ(w.rect.top, 10);
        // The rectangle holds edges, not sizes: left 10 and right 260 make the width of 250, top
        // 10 and bottom 110 the height of 100.
        EXPECT_EQ(w.rect.right - w.rect.left, 250);
        EXPECT_EQ(w.rect.bottom - w.rect.top, 100);
    }
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(WinMsgHandler::isWindowThere(mainWindow()));

    mDaemon.reset();
    EXPECT_EQ(gDaemon, nullptr);
    EXPECT_EQ(gWinMsgHandler, nullptr);
    EXPECT_EQ(FindWindowA("MAGELLAN_3D_CONTROLLER", nullptr), nullptr);
}

TEST_F(WinMsgHandlerTest, StopCommandFromAnotherThreadEndsTheLoop) {
    makeDaemon();
    // The command may be posted before the loop starts or while it waits; it stays queued until it
    // is fetched, so both orders end the loop.
    std::thread client([this] { handler().postStopDriverCommand(); });

    handler().readMessages();
    client.join();

    EXPECT_FALSE(handler().mIsToRead.load());
    std::string log = mProfile.logText();
    size_t started = log.find("Thread of WinMsgHandler started.");
    // Each search starts where the one before ended, which checks the order as well as the
    // presence. A line that is not found gives npos, and the searches that start there fail too.
    size_t stopping = log.find("About to stop daemon ...", started);
    size_t ended = log.find("Thread of WinMsgHandler ended.", stopping);
    EXPECT_NE(started, std::string::npos);
    EXPECT_NE(stopping, std::string::npos);
    EXPECT_NE(ended, std::string::npos);
    EXPECT_NE(log.find("message: 273", stopping), std::string::npos);
    EXPECT_NE(log.find(" wParam: 27704", stopping), std::string::npos);
}

TEST_F(WinMsgHandlerTest, MessagesQueuedBehindTheStopAreNeverFetched) {
    makeDaemon();
    handler().postStopDriverCommand();
    // 4711 is no known command and would leave a log line if it were fetched, so the missing line
    // shows that the loop ended at the stop.
    PostMessageA(mainWindow(), WM_COMMAND, 4711, 0);

    handler().readMessages();

    EXPECT_EQ(mProfile.countInLog("Unknown message wParam '4711' received!"), 0);
}

TEST_F(WinMsgHandlerTest, UnknownCommandIsLoggedAndTheLoopGoesOn) {
    makeDaemon();

    runLoopAfter({{WM_COMMAND, 4711}});

    EXPECT_EQ(mProfile.countInLog("Unknown message wParam '4711' received!"), 1);
    EXPECT_EQ(mProfile.countInLog("Thread of WinMsgHandler ended."), 1);
}

TEST_F(WinMsgHandlerTest, CloseFromOutsideDestroysTheWindowAndEndsTheLoop) {
    makeDaemon();
    HWND window = mainWindow();
    // No stop command is posted here. WM_CLOSE (16) is reported as unknown and passed on, the
    // default procedure destroys the window, and WM_DESTROY ends the loop.
    PostMessageA(window, WM_CLOSE, 0, 0);

    handler().readMessages();

    EXPECT_FALSE(WinMsgHandler::isWindowThere(window));
    EXPECT_EQ(mProfile.countInLog("Unknown message ID 16!"), 1);
    EXPECT_EQ(mProfile.countInLog("Message WM_DESTROY received."), 1);
    mDaemon.reset();
    // The daemon's end tries to destroy a window that is already gone, which fails with 1400, an
    // invalid window handle. The class is still unregistered, as the next check shows.
    EXPECT_EQ(mProfile.countInLog("Magellan could not be destroyed! Error code: 1400"), 1);
    EXPECT_EQ(mProfile.countInLog("Magellan could not be unregistered!"), 0);
}

// Messages that the window procedure passes on to the default procedure,
// with or without a warning.
struct PassedMessage {
    UINT mId;
    bool mIsWarned;
};

TEST_F(WinMsgHandlerTest, OtherMessagesArePassedOnQuietOrWithAWarning) {
    makeDaemon();
    const PassedMessage cases[] = {
        {6, false},   {7, false},   {13, false},  {28, false},  {32, false},    {70, false},
        {134, false}, {278, false}, {279, false}, {287, false}, {289, false},   {529, false},
        {530, false}, {533, false}, {132, true},  {1, true},    {0x0400, true},
    };
    for (const PassedMessage &c : cases) {
        SCOPED_TRACE(c.mId);
        // The "!" right after the number keeps the line for 132 from counting as one for 1.
        std::string warning = "Unknown message ID " + std::to_string(c.mId) + "! wParam: 5";
        int before = mProfile.countInLog(warning);
        // The window procedure is called directly, so no loop is needed. Every message leaves its
        // msgId line, but only a row marked true adds a warning: 132 adds one, 6 adds none.
        WinMsgHandler::handleMsg(mainWindow(), c.mId, 5, 6);
        EXPECT_EQ(mProfile.countInLog(warning), before + (c.mIsWarned ? 1 : 0));
        EXPECT_EQ(mProfile.countInLog("msgId: " + std::to_string(c.mId) + ", wParam: 5, lParam: 6"),
                  1);
    }
}

TEST_F(WinMsgHandlerTest, PowerEventsAreAnsweredWithZeroAndLogged) {
    makeDaemon();
    for (WPARAM event : {4, 6, 7, 8, 10, 18}) {
        SCOPED_TRACE(event);
        EXPECT_EQ(WinMsgHandler::handleMsg(mainWindow(), WM_POWERBROADCAST, event, 0), 0);
        // None of the six numbers begins another, so each line is counted for its own event only.
        EXPECT_EQ(
            mProfile.countInLog("WM_POWERBROADCAST received. wParam: " + std::to_string(event)), 1);
    }
    // FALSE says that the session is not ending after all.
    EXPECT_EQ(WinMsgHandler::handleMsg(mainWindow(), WM_ENDSESSION, FALSE, 0), 0);
    // 536 is WM_POWERBROADCAST and 22 is WM_ENDSESSION; neither may reach the branch for unknown
    // messages.
    EXPECT_EQ(mProfile.countInLog("Unknown message ID 536"), 0);
    EXPECT_EQ(mProfile.countInLog("Unknown message ID 22"), 0);
}

TEST_F(WinMsgHandlerTest, StatusLineIsPaintedCentredAndFollowsAnUpdate) {
    Daemon &daemon = makeDaemon();
    gStatusText.set("---");
    // Sent from the window's own thread, the message runs the window procedure at once, without
    // the loop.
    SendMessageA(mainWindow(), WM_PAINT, 0, 0);
    EXPECT_EQ(zvplat::paintedTexts(mainWindow()), std::vector<std::string>{"---"});

    // A device's update on its own thread: shows the window, writes its
    // progress with a blocking repaint served by the loop, hides it again.
    std::thread device([&] {
        daemon.showMainWindow(true);
        daemon.setStatusText("Record 3/9 written to RAM.");
        daemon.showMainWindow(false);
        handler().postStopDriverCommand();
    });
    handler().readMessages();
    device.join();

    // Only the new line is left: a repaint replaces the text painted before it.
    EXPECT_EQ(zvplat::paintedTexts(mainWindow()),
              std::vector<std::string>{"Record 3/9 written to RAM."});
    EXPECT_FALSE(IsWindowVisible(mainWindow()));
    // The status text is a global, so it is put back for the tests that follow.
    gStatusText.set("---");
}

TEST_F(WinMsgHandlerTest, StatusLineWritesAndPaintsDoNotRace) {
    Daemon &daemon = makeDaemon();
    std::atomic<bool> isDone{false};
    std::thread device([&] {
        for (int i = 0; i < 200; ++i)
            daemon.setStatusText("Record " + std::to_string(i) + "/200 written to x.");
        // Set before the stop, this ends the painting thread's loop; otherwise the join of that
        // thread would wait forever.
        isDone = true;
        handler().postStopDriverCommand();
    });
    // The system's own paints in between.
    std::thread system([&] {
        while (!isDone.load())
            InvalidateRect(mainWindow(), nullptr, FALSE);
    });
    // The loop must run before the joins, since each status update waits for a repaint that only
    // this thread can serve.
    handler().readMessages();
    device.join();
    system.join();

    // The counter runs from 0 to 199, so the last text written names 199.
    EXPECT_EQ(gStatusText.get(), "Record 199/200 written to x.");
    gStatusText.set("---");
}

TEST_F(WinMsgHandlerTest, OneShotClientHasNoWindows) {
    zvtest::ScopedEnv noAnswers("ZV_MSGBOX_ANSWERS", nullptr);
    // Built directly and not through makeDaemon(), so mDaemon stays empty and the checks use
    // client instead of handler().
    Daemon client("-unknown");

    EXPECT_EQ(client.mWinMsgHandler.mComWindowHdl, nullptr);
    EXPECT_EQ(gDaemon, nullptr);
    EXPECT_EQ(gWinMsgHandler, nullptr);
    EXPECT_EQ(FindWindowA("MAGELLAN_3D_CONTROLLER", nullptr), nullptr);
}

// Another program owns a window of the daemon's class: the box asks what to
// do, and each answer has its effect.
class OtherDriverTest : public WinMsgHandlerTest {
protected:
    OtherDriverTest() {
        zvplat::resetSystemRecords();
        zvplat::setTerminalOverride(0);
    }
    ~OtherDriverTest() override {
        // An answer that no box used up would otherwise be given to a box of a later test.
        zvplat::clearMsgBoxAnswers();
        zvplat::setTerminalOverride(-1);
    }

    // The other driver's program, with its window on the desktop.
    void startOtherDriver() {
        mOther = std::make_unique<zvtest::ProgramProcess>(
            ZV_FOREIGN_WINDOW_EXE, std::vector<std::string>{"MAGELLAN_3D_CONTROLLER"}, mOut.path());
        // The program starts on its own time, and the handler looks for its window while it is
        // being built; without this wait it could find none and ask nothing. A failed ASSERT here
        // leaves this method, not the test that called it.
        ASSERT_TRUE(zvtest::waitFor(
            [] { return FindWindowA("MAGELLAN_3D_CONTROLLER", nullptr) != nullptr; }));
    }
    // A handler built as the service builds it, with the check for other
    // drivers on, for the daemon of a one-shot client (which has none).
    std::unique_ptr<WinMsgHandler> makeCheckingHandler(Daemon &client) {
        gCheckForOtherDrivers = true;
        // The handler gets a plain pointer to the client, so the client has to outlive it.
        return std::make_unique<WinMsgHandler>(&client, nullptr);
    }
    // Counts the other driver's window and ours alike: 2 means both are there, 1 that only one of
    // them is.
    int windowsOfOurClass() {
        int n = 0;
        for (const zvplat::DesktopWindow &w : zvplat::desktopWindows())
            n += w.className == "MAGELLAN_3D_CONTROLLER" ? 1 : 0;
        return n;
    }
    std::string otherDriverBoxText() {
        return "A driver is running already.\nDo you want me to kill that driver?\n\n'Yes' will "
               "terminate the other driver and proceed,\n'No' will proceed without terminating "
               "the other driver and\n'Cancel' will terminate myself.";
    }

    // Declared before mOther and so destroyed after it, which keeps the directory for the
    // program's output until the process object is gone.
    zvtest::TempDir mOut{"zv_other_driver"};
    std::unique_ptr<zvtest::ProgramProcess> mOther;
    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
};

TEST_F(OtherDriverTest, NoLeavesBothWindows) {
    startOtherDriver();
    Daemon client("-unknown");
    // The answer is queued beforehand because the box opens inside the handler's constructor,
    // which does not return until it has one.
    zvplat::pushMsgBoxAnswer(IDNO);

    auto checked = makeCheckingHandler(client);

    std::vector<zvplat::MsgBoxRecord> boxes = zvplat::shownMsgBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Zelvane");
    EXPECT_EQ(boxes[0].text, otherDriverBoxText());
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_TOPMOST | MB_YESNOCANCEL));
    EXPECT_EQ(zvplat::recordedBeeps().size(), 1u);
    EXPECT_EQ(windowsOfOurClass(), 2);
    EXPECT_TRUE(mOther->isRunning());
    EXPECT_EQ(mProfile.countInLog("Proceeding ..."), 1);
    checked.reset();
}

TEST_F(OtherDriverTest, CancelEndsBeforeAnyWindowOfOurs) {
    startOtherDriver();
    Daemon client("-unknown");
    zvplat::pushMsgBoxAnswer(IDCANCEL);

    try {
        // Cancel leaves the constructor by a thrown ProcessEnd with exit code 0, before a window
        // is made, so the single window counted below is the other driver's.
        makeCheckingHandler(client);
        FAIL() << "the handler was built after Cancel";
    } catch (const ProcessEnd &end) {
        EXPECT_EQ(end.exitCode(), 0);
    }
    EXPECT_EQ(windowsOfOurClass(), 1);
    EXPECT_TRUE(mOther->isRunning());
    // A constructor that throws gets no destructor call, so nothing else clears this global, and
    // it could go on pointing to the client after the test.
    gDaemon = nullptr;
}

TEST_F(OtherDriverTest, YesEndsTheOtherDriver) {
    startOtherDriver();
    DWORD otherPid = 0;
    GetWindowThreadProcessId(FindWindowA("MAGELLAN_3D_CONTROLLER", nullptr), &otherPid);
    // Makes sure that the window found belongs to the program started here, since its process is
    // the one that Yes will end.
    ASSERT_EQ(static_cast<pid_t>(otherPid), mOther->mPid);
    Daemon client("-unknown");
    zvplat::pushMsgBoxAnswer(IDYES);

    auto checked = makeCheckingHandler(client);

    // Ended by the daemon, not by its window's close: the program's own end
    // would be a normal exit with 0.
    EXPECT_TRUE(zvtest::waitFor([&] { return !mOther->isRunning(); }));
    EXPECT_NE(mOther->waitForExit(), 0);
    EXPECT_EQ(windowsOfOurClass(), 1);
    EXPECT_EQ(FindWindowA("MAGELLAN_3D_CONTROLLER", nullptr), checked->mComWindowHdl);
    // This line belongs to the answer No, where it is counted once.
    EXPECT_EQ(mProfile.countInLog("Proceeding ..."), 0);
    checked.reset();
}

TEST_F(OtherDriverTest, InstallFlagAsksNothing) {
    startOtherDriver();
    Daemon &daemon = makeDaemon();

    // No box opens although the other window was there first; the daemon simply adds its own,
    // which makes two.
    EXPECT_TRUE(zvplat::shownMsgBoxes().empty());
    EXPECT_NE(daemon.mWinMsgHandler.mComWindowHdl, nullptr);
    EXPECT_EQ(windowsOfOurClass(), 2);
}

}  // namespace
