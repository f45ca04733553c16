// The control panel of a daemon built in this process: the panel's program
// (the stand-in zv_gui) started from the program folder and waited for,
// shown, hidden and brought to the front, and requests from other threads
// served by the main thread.
#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_daemon_test.h"
#include "foreground_finder.h"
#include "func_type.h"
#include "macro_handler.h"
#include "message_classes.h"
#include "wire_client.h"

namespace {

using daemon_test::DesktopDaemonTest;
using daemon_test::endPanels;
using daemon_test::findPanel;
using daemon_test::isNoPanelRunning;

class ControlPanelTest : public DesktopDaemonTest {
protected:
    ControlPanelTest() {
        // Each wait for a window is recorded, with its thread. By default it
        // lasts until the panel's window is there: a busy machine may take
        // longer than the waits of a real clock to start the panel.
        gWindowWaitPause = [this](int ms) {
            {
                std::lock_guard<std::mutex> lock(mPausesMutex);
                mPauses.push_back(Pause{ms, GetCurrentThreadId()});
            }
            if (mPauseSleepMs == UNTIL_PANEL || isPastFixedPauses())
                zvtest::waitFor([] { return findPanel() != nullptr; });
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(mPauseSleepMs));
        };
    }

    struct Pause {
        int mMs;
        DWORD mThreadId;
    };
    std::vector<Pause> pauses() {
        std::lock_guard<std::mutex> lock(mPausesMutex);
        return mPauses;
    }
    // A window of this process with the title, for the foreground tests.
    HWND makeWindow(const char *title) {
        WNDCLASSA wndClass{};
        wndClass.lpfnWndProc = DefWindowProcA;
        wndClass.lpszClassName = "ZvPanelTestWindow";
        RegisterClassA(&wndClass);
        HWND window = CreateWindowExA(0, "ZvPanelTestWindow", title, WS_OVERLAPPEDWINDOW, 0, 0, 50,
                                      50, nullptr, nullptr, nullptr, nullptr);
        ShowWindow(window, SW_SHOW);
        return window;
    }
    // The panel running and up, started as a device's function starts it.
    HWND startPanel() {
        installPanelProgram();
        WinMsgHandler::openControlPanel(true);
        return findPanel();
    }

    // The panel is another program's window: a change of its state reaches
    // that program as a message and shows a moment later.
    static bool becomesIconic(HWND panel, bool isIconic) {
        return zvtest::waitFor([&] { return (IsIconic(panel) != FALSE) == isIconic; });
    }

    // From the pause after the next count ones on, each lasts until the
    // panel's window is there: the daemon's rounds run out on a machine too
    // busy to start the panel within the fixed pauses.
    void waitForThePanelAfterPauses(size_t count) {
        std::lock_guard<std::mutex> lock(mPausesMutex);
        mFixedPausesEnd = mPauses.size() + count;
    }
    bool isPastFixedPauses() {
        std::lock_guard<std::mutex> lock(mPausesMutex);
        return mPauses.size() > mFixedPausesEnd;
    }

    static constexpr int UNTIL_PANEL = -1;
    std::mutex mPausesMutex;
    std::vector<Pause> mPauses;
    size_t mFixedPausesEnd = SIZE_MAX;
    int mPauseSleepMs = UNTIL_PANEL;  // or a fixed pause in ms
};

TEST_F(ControlPanelTest, MenuStartsThePanelAndWaitsForItsWindow) {
    // The panel's window comes late: the daemon waits for it.
    zvtest::ScopedEnv slowPanel("ZV_GUI_DELAY_MS", "300");
    installPanelProgram();
    makeQuietDaemon();
    zvplat::MenuChoice open;
    open.id = 27705;
    zvplat::chooseMenuItem(open);

    runLoopWith([&] {
        ASSERT_TRUE(zvplat::clickTrayIcon(zvplat::TrayClick::Right));
        ASSERT_TRUE(zvtest::waitFor([] { return findPanel() != nullptr; }));
        ASSERT_TRUE(waitForLogCount("oldFgWnd: ", 1));
    });

    EXPECT_NE(findPanel(), nullptr);
    EXPECT_EQ(mProfile.countInLog("Starting Zelvane Panel ..."), 1);
    EXPECT_GE(mProfile.countInLog("Wait for Control Panel ..."), 1);
    EXPECT_EQ(mProfile.countInLog("could not be started!"), 0);
    EXPECT_TRUE(zvplat::shownMsgBoxes().empty());
    for (const Pause &pause : pauses()) {
        EXPECT_EQ(pause.mMs, 1000);
        EXPECT_EQ(pause.mThreadId, GetCurrentThreadId());
    }
    EXPECT_EQ(static_cast<int>(pauses().size()), mProfile.countInLog("Wait for Control Panel ..."));
}

TEST_F(ControlPanelTest, RunningPanelIsNotStartedAgain) {
    makeQuietDaemon();
    HWND panel = startPanel();
    ASSERT_NE(panel, nullptr);

    WinMsgHandler::openControlPanel(true);

    EXPECT_EQ(mProfile.countInLog("Opening/closing control panel ..."), 2);
    EXPECT_EQ(mProfile.countInLog("Starting Zelvane Panel ..."), 1);
    EXPECT_EQ(findPanel(), panel);
}

TEST_F(ControlPanelTest, PanelInFrontIsMinimisedAndRestoredElsewhereBroughtToTheFront) {
    makeQuietDaemon();
    HWND panel = startPanel();
    ASSERT_NE(panel, nullptr);
    HWND other = makeWindow("Some Application");

    // The panel in front: minimised; called again: restored.
    ASSERT_TRUE(zvplat::setForegroundWindow(panel));
    WinMsgHandler::openControlPanel(false);
    ASSERT_TRUE(becomesIconic(panel, true));
    ASSERT_TRUE(zvplat::setForegroundWindow(panel));
    WinMsgHandler::openControlPanel(false);
    ASSERT_TRUE(becomesIconic(panel, false));

    // Another window in front: the minimised panel comes back to the front.
    CloseWindow(panel);
    ASSERT_TRUE(becomesIconic(panel, true));
    ASSERT_TRUE(zvplat::setForegroundWindow(other));
    WinMsgHandler::openControlPanel(false);
    EXPECT_TRUE(becomesIconic(panel, false));
    EXPECT_EQ(GetForegroundWindow(), panel);
    std::string log = mProfile.logText();
    EXPECT_NE(log.find("oldFgWnd: "), std::string::npos);
    EXPECT_EQ(mProfile.countInLog("Starting Zelvane Panel ..."), 1);
    DestroyWindow(other);
}

TEST_F(ControlPanelTest, OwnWindowsInFrontHideAndShowThePanelLikeThePanelItself) {
    makeQuietDaemon();
    HWND panel = startPanel();
    ASSERT_NE(panel, nullptr);
    for (const char *title : {"Wheel Function Launcher", "Zelvane Keyboard", "Some Application"}) {
        SCOPED_TRACE(title);
        HWND own = makeWindow(title);
        bool isOwn = std::string(title) != "Some Application";
        ShowWindow(panel, SW_RESTORE);
        ASSERT_TRUE(becomesIconic(panel, false));
        ASSERT_TRUE(zvplat::setForegroundWindow(own));

        WinMsgHandler::openControlPanel(false);

        // An own window in front: the panel is minimised where it is;
        // another program's: the panel comes to the front.
        if (isOwn) {
            EXPECT_TRUE(becomesIconic(panel, true));
        }
        EXPECT_EQ(GetForegroundWindow() == panel, !isOwn);
        DestroyWindow(own);
    }
}

TEST_F(ControlPanelTest, RequestFromAnotherThreadIsServedByTheMainThread) {
    zvtest::ScopedEnv slowPanel("ZV_GUI_DELAY_MS", "300");
    installPanelProgram();
    makeQuietDaemon();
    // Each wait on the panel holds until the requesting thread has returned:
    // a wait on that thread itself would never see it.
    std::mutex mutex;
    std::condition_variable returned;
    bool isReturned = false;
    std::atomic<int> waitsAfterReturn{0};
    gWindowWaitPause = [&](int ms) {
        {
            std::lock_guard<std::mutex> lock(mPausesMutex);
            mPauses.push_back(Pause{ms, GetCurrentThreadId()});
        }
        std::unique_lock<std::mutex> lock(mutex);
        if (returned.wait_for(lock, std::chrono::seconds(5), [&] { return isReturned; }))
            ++waitsAfterReturn;
        lock.unlock();
        zvtest::waitFor([] { return findPanel() != nullptr; });
    };
    DWORD readerId = 0;

    runLoopWith([&] {
        std::thread reader([&] {
            readerId = GetCurrentThreadId();
            WinMsgHandler::openControlPanel(true);
            std::lock_guard<std::mutex> lock(mutex);
            isReturned = true;
            returned.notify_all();
        });
        reader.join();
        ASSERT_TRUE(zvtest::waitFor([] { return findPanel() != nullptr; }));
        ASSERT_TRUE(waitForLogCount("Starting Zelvane Panel ...", 1));
    });

    std::vector<Pause> waits = pauses();
    ASSERT_GE(waits.size(), 1u);
    EXPECT_EQ(waitsAfterReturn.load(), static_cast<int>(waits.size()));
    for (const Pause &pause : waits) {
        EXPECT_EQ(pause.mThreadId, GetCurrentThreadId());
        EXPECT_NE(pause.mThreadId, readerId);
    }
    EXPECT_EQ(mProfile.countInLog("Starting Zelvane Panel ..."), 1);
    EXPECT_EQ(mProfile.countInLog("Opening/closing control panel ..."), 1);
    EXPECT_EQ(mProfile.countInLog("could not be started!"), 0);
    EXPECT_TRUE(zvplat::shownMsgBoxes().empty());
}

// Each dialog function played on a thread of its own (as a device's reading
// thread plays it) while the panel is closed: the panel is started by the
// main thread, and the dialog's event reaches the clients only once the
// panel's window is there to open that dialog.
TEST_F(ControlPanelTest, DialogFunctionStartsThePanelThenSendsItsOwnEvent) {
    zvtest::ScopedEnv slowPanel("ZV_GUI_DELAY_MS", "300");
    mPauseSleepMs = 100;
    installPanelProgram();
    Daemon &daemon = makeQuietDaemon();
    daemon.startAcceptingClients();
    zvtest::WireClient client(mProfile.port());
    ASSERT_TRUE(client.sync());
    MacroHandler player(&daemon, nullptr);
    const struct {
        int mFunc;
        int mEvent;
    } cases[] = {
        {HNDL_SENS_DLG, EVT_HNDL_SENS_DLG}, {HNDL_THRESH_DLG, EVT_HNDL_THRESH_DLG},
        {HNDL_LCD_DLG, EVT_HNDL_LCD_DLG},   {HNDL_LEDS_DLG, EVT_HNDL_LEDS_DLG},
        {HNDL_WFL_DLG, EVT_HNDL_WFL_DLG},   {HNDL_CALC_DLG, EVT_HNDL_CALC_DLG},
    };
    int starts = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mFunc);
        endPanels();
        ASSERT_TRUE(isNoPanelRunning());
        // A few rounds of the daemon's own wait, then the panel's start.
        waitForThePanelAfterPauses(4);
        char token[8];
        std::snprintf(token, sizeof token, "K%02x", c.mFunc);
        int event = NOTHING_CHANGED;
        bool isPanelThere = false;
        // The quit that ended the previous round's loop would end this one.
        MSG quit{};
        while (PeekMessageA(&quit, handler().mComWindowHdl, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE) {
        }

        runLoopWith([&] {
            std::thread device(
                [&] { EXPECT_TRUE(player.execSystemFunction(&daemon, nullptr, token, false)); });
            device.join();
            for (std::optional<zvtest::SeenMsg> msg = client.next(20000); msg;
                 msg = client.next(20000)) {
                auto record = msg->as<MsgDtaStdData>();
                if (record && record->mEvent != NOTHING_CHANGED) {
                    event = record->mEvent;
                    isPanelThere = findPanel() != nullptr;
                    break;
                }
            }
        });

        EXPECT_EQ(event, c.mEvent);
        EXPECT_TRUE(isPanelThere) << "the event came before the panel's window";
        EXPECT_EQ(mProfile.countInLog("Starting Zelvane Panel ..."), ++starts);
        EXPECT_EQ(mProfile.countInLog("could not be started!"), 0);
    }
    endPanels();
}

TEST_F(ControlPanelTest, RequestWithoutAMainLoopRunsOnTheCallingThread) {
    installPanelProgram();
    makeQuietDaemon();
    DWORD callerId = 0;

    // No handler with a main window to hand the request to, as in a program
    // without the daemon's windows.
    gWinMsgHandler = nullptr;
    std::thread caller([&] {
        callerId = GetCurrentThreadId();
        WinMsgHandler::openControlPanel(true);
    });
    caller.join();
    gWinMsgHandler = &handler();

    EXPECT_NE(findPanel(), nullptr);
    for (const Pause &pause : pauses())
        EXPECT_EQ(pause.mThreadId, callerId);
    EXPECT_EQ(mProfile.countInLog("Starting Zelvane Panel ..."), 1);
    EXPECT_EQ(mProfile.countInLog("could not be started!"), 0);
}

TEST_F(ControlPanelTest, MissingPanelProgramShowsTheBoxAtOnce) {
    makeQuietDaemon();

    WinMsgHandler::openControlPanel(false);

    EXPECT_EQ(mProfile.countInLog("Executing 'zv_gui' failed with errno 2 ("), 1);
    EXPECT_EQ(mProfile.countInLog("Starting Zelvane Panel ..."), 1);
    EXPECT_TRUE(pauses().empty());
    std::vector<zvplat::MsgBoxRecord> boxes = zvplat::shownMsgBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Zelvane Panel could not be started!");
    EXPECT_EQ(boxes[0].caption, "Zelvane Error");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(zvplat::recordedBeeps().size(), 1u);
}

TEST_F(ControlPanelTest, PanelWhoseWindowNeverComesIsGivenUpAfterElevenRounds) {
    zvtest::ScopedEnv slowPanel("ZV_GUI_DELAY_MS", "60000");
    installPanelProgram();
    makeQuietDaemon();
    mPauseSleepMs = 1;

    WinMsgHandler::openControlPanel(true);

    EXPECT_EQ(pauses().size(), 11u);
    EXPECT_EQ(mProfile.countInLog("Wait for Control Panel ..."), 11);
    EXPECT_EQ(mProfile.countInLog("'zv_gui' could not be started!"), 1);
    std::vector<zvplat::MsgBoxRecord> boxes = zvplat::shownMsgBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Zelvane Panel could not be started!");
}

TEST_F(ControlPanelTest, WheelFunctionLauncherIsWaitedForAndGivesTheFrontBack) {
    makeQuietDaemon();
    HWND previous = makeWindow("Some Application");
    HWND launcher = makeWindow("Wheel Function Launcher");
    ASSERT_TRUE(zvplat::setForegroundWindow(launcher));

    WinMsgHandler::showWheelFuncLauncher(previous);

    EXPECT_EQ(GetForegroundWindow(), previous);
    EXPECT_TRUE(pauses().empty());

    // Without the launcher: 101 attempts, and the front stays.
    DestroyWindow(launcher);
    mPauseSleepMs = 0;
    WinMsgHandler::showWheelFuncLauncher(nullptr);

    EXPECT_EQ(pauses().size(), 101u);
    EXPECT_EQ(mProfile.countInLog(": Waiting for Wheel Function Launcher ..."), 101);
    EXPECT_EQ(mProfile.countInLog("100: Waiting for Wheel Function Launcher ..."), 1);
    EXPECT_EQ(GetForegroundWindow(), previous);
    DestroyWindow(previous);
}

TEST_F(ControlPanelTest, TitleTestsLookAtTheForegroundWindow) {
    makeQuietDaemon();
    HWND keyboard = makeWindow("Zelvane Keyboard");
    HWND panel = makeWindow("Zelvane Panel - Settings");

    ASSERT_TRUE(zvplat::setForegroundWindow(keyboard));
    EXPECT_TRUE(ProcessIdFinder::isKeyboardInForeground());
    EXPECT_FALSE(ProcessIdFinder::isControlPanelInForeground());
    EXPECT_FALSE(ProcessIdFinder::isWheelFuncLauncherInForeground());
    ASSERT_TRUE(zvplat::setForegroundWindow(panel));
    EXPECT_TRUE(ProcessIdFinder::isControlPanelInForeground());
    EXPECT_FALSE(ProcessIdFinder::isKeyboardInForeground());
    ASSERT_TRUE(zvplat::setForegroundWindow(nullptr));
    EXPECT_FALSE(ProcessIdFinder::isWindowTitleInForeground(""));
    DestroyWindow(keyboard);
    DestroyWindow(panel);
}

}  // namespace
