// The fixture of the tray and control-panel tests: a service Daemon built in
// this process (see ServiceDaemonTest), with the program's icon files in its
// program folder, scripted boxes and menus, and the control panel's program
// copied there on request. It holds the machine's "zv_gui" lock: the daemon
// starts the panel only when no process of that name runs anywhere, so two
// tests that start it must not overlap.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "daemon_test_support.h"
#include "machine_lock.h"
#include "scoped_env.h"
#include "util.h"
#include "wait.h"
#include "win_msg_handler.h"
#include "windows.h"
#include "zvplat/desktop_control.h"
#include "zvplat/shell_control.h"
#include "zvplat/system_control.h"

namespace daemon_test {

inline HWND findPanel() {
    return FindWindowA(nullptr, "Zelvane Panel");
}

// Ends the process and waits until it has left the process list, where the
// daemon would still see it as a running panel.
inline bool endProcess(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr)
        return false;
    bool isEnded = TerminateProcess(process, 0) != FALSE &&
                   WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return isEnded && zvtest::waitFor([pid] {
               HANDLE gone = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
               CloseHandle(gone);
               return gone == nullptr;
           });
}

// Ends every panel on this desktop and every panel program this process
// started, whether its window came or not.
inline void endPanels() {
    for (HWND panel = findPanel(); panel != nullptr; panel = findPanel()) {
        DWORD pid = 0;
        GetWindowThreadProcessId(panel, &pid);
        if (!endProcess(pid))
            break;
    }
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry)) {
        if (entry.th32ParentProcessID == GetCurrentProcessId() &&
            std::string(entry.szExeFile) == WinMsgHandler::CONTROL_PANEL_EXE)
            endProcess(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
}

// No panel program runs on the machine (one left over by an earlier run
// would keep the daemon from starting its own).
inline bool isNoPanelRunning() {
    return zvtest::waitFor(
        [] { return !Util::isProcessRunning(WinMsgHandler::CONTROL_PANEL_EXE); });
}

class DesktopDaemonTest : public ServiceDaemonTest {
protected:
    DesktopDaemonTest() {
        zvplat::resetDesktop();
        zvplat::resetShellRecords();
        zvplat::resetSystemRecords();
        zvplat::setTerminalOverride(0);
        namespace fs = std::filesystem;
        for (const char *icon : {"zv_daemon.1.ico", "zv_daemon.2.ico"})
            fs::copy_file(fs::path(ZV_DAEMON_DIR) / icon, fs::path(binDir()) / icon);
        // The icons are looked for in the current folder when the window is made.
        fs::current_path(binDir());
        EXPECT_TRUE(isNoPanelRunning());
    }
    ~DesktopDaemonTest() override {
        mDaemon.reset();
        endPanels();
        gWindowWaitPause = mSavedPause;
        zvplat::resetMsgBoxHold();
        zvplat::clearMsgBoxAnswers();
        zvplat::setTerminalOverride(-1);
        zvplat::resetShellRecords();
        zvplat::resetDesktop();
    }

    WinMsgHandler &handler() { return mDaemon->mWinMsgHandler; }
    HWND mainWindow() { return mDaemon->mWinMsgHandler.mComWindowHdl; }
    std::string binDir() const { return mProfile.dir() + "/bin"; }

    // The control panel's program in the daemon's program folder.
    void installPanelProgram() {
        std::filesystem::copy_file(ZV_GUI_EXE, binDir() + "/" + WinMsgHandler::CONTROL_PANEL_EXE);
    }

    // Runs the main loop on this thread, the windows' owner, while user acts
    // on another thread; the daemon is told to stop when user returns.
    void runLoopWith(const std::function<void()> &user) {
        std::thread other([&] {
            user();
            handler().postStopDriverCommand();
        });
        handler().readMessages();
        other.join();
    }
    // Waits until the log holds text count times.
    bool waitForLogCount(const std::string &text, int count) {
        return zvtest::waitFor([&] { return mProfile.countInLog(text) >= count; });
    }

    zvtest::MachineLock mPanelLock{"zv_gui"};
    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    zvtest::ScopedEnv mNoHold{"ZV_MSGBOX_HOLD_MS", nullptr};
    zvtest::ScopedEnv mNoMenuWait{"ZV_MENU_WAIT_MS", nullptr};
    zvtest::ScopedEnv mNoPanelDelay{"ZV_GUI_DELAY_MS", nullptr};
    std::function<void(int)> mSavedPause = gWindowWaitPause;
};

}  // namespace daemon_test
