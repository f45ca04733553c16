// The control panel, a program of its own: the daemon starts it, finds its
// window by title and shows, hides or brings that window to the front.
//
// The start waits up to 11 s for the panel's window. A device's key, the
// wheel or a client's macro may ask for the panel on a reading thread, which
// must not stop reading for that long: such a request is handed to the main
// thread, which serves it on its next message. A dialog of the panel goes
// with its event: the main thread sends the event after the start's wait, so
// that the panel is there to open the dialog.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "daemon.h"
#include "logging.h"
#include "foreground_finder.h"
#include "translation.h"
#include "util.h"
#include "win_msg_handler.h"

std::function<void(int ms)> gWindowWaitPause = [](int ms) { Util::sleepMs(ms); };

namespace {

// Attempts to find the wheel function launcher's window, and the wait after
// each unsuccessful one.
constexpr int WHEEL_LAUNCHER_ATTEMPTS = 101;
constexpr int WHEEL_LAUNCHER_WAIT_MS = 100;

// Whether the calling thread is the one that owns the main window and runs
// the message loop.
bool isMainThread(const WinMsgHandler &handler) {
    return GetWindowThreadProcessId(handler.mComWindowHdl, nullptr) == GetCurrentThreadId();
}

// A dialog's event and device index in the request's lParam: the event in
// the low 32 bits, the device index in the high ones; 0 carries no dialog
// (no event is 0).
LPARAM packDialog(int event, int devIdx) {
    const uint64_t high = static_cast<uint32_t>(devIdx);
    return static_cast<LPARAM>((high << 32) | static_cast<uint32_t>(event));
}
int dialogEvent(LPARAM dialog) {
    return static_cast<int32_t>(static_cast<uint64_t>(dialog) & 0xffffffffU);
}
int dialogDevIdx(LPARAM dialog) {
    return static_cast<int32_t>(static_cast<uint64_t>(dialog) >> 32);
}

// Hands the request to the main thread; false when there is none to take it
// (no main window, or it is gone).
bool handToMainThread(bool isStartOnly, LPARAM dialog = 0) {
    WinMsgHandler *handler = gWinMsgHandler;
    if (handler == nullptr || handler->mComWindowHdl == nullptr || isMainThread(*handler))
        return false;
    return PostMessageA(handler->mComWindowHdl, WinMsgHandler::MSG_CONTROL_PANEL_REQUEST,
                        isStartOnly ? 1 : 0, dialog) != FALSE;
}

HWND findControlPanel() {
    return FindWindowA(nullptr, ProcessIdFinder::controlPanelTitle);
}

// Shows or hides the panel: minimised or restored while it, or one of the
// own windows that work with it, is in front; else brought to the front.
void toggleControlPanel(HWND panel) {
    if (panel == GetForegroundWindow() || ProcessIdFinder::isWheelFuncLauncherInForeground() ||
        ProcessIdFinder::isKeyboardInForeground()) {
        if (IsIconic(panel))
            ShowWindow(panel, SW_RESTORE);
        else
            CloseWindow(panel);
        return;
    }
    // Attached to the input of the window in front, this thread may take the
    // foreground from it.
    DWORD fgThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    DWORD self = GetCurrentThreadId();
    AttachThreadInput(fgThread, self, TRUE);
    SetForegroundWindow(panel);
    BringWindowToTop(panel);
    ShowWindow(panel, SW_RESTORE);
    AttachThreadInput(fgThread, self, FALSE);
}

}  // namespace

void WinMsgHandler::openControlPanel(bool isStartOnly) {
    if (handToMainThread(isStartOnly))
        return;
    ZV_LOG(TRC, "WinMsgHandler", "openControlPanel")
        << "Opening/closing control panel ..." << LOG_END;
    HWND oldFg = GetForegroundWindow();
    HWND panel = findControlPanel();
    ZV_LOG(TRC, "WinMsgHandler", "openControlPanel")
        << "oldFgWnd: " << oldFg << ", panelHwnd: " << panel << LOG_END;
    if (!Util::isProcessRunning(CONTROL_PANEL_EXE) && !startControlPanel()) {
        Util::showMessage(nullptr, translate("Zelvane Panel could not be started!", 0),
                          translate("Zelvane Error", 0), MB_OK);
    }
    if (isStartOnly)
        return;
    // Always the window found before the start: a panel started just now is
    // left as it comes up.
    toggleControlPanel(panel);
}

void WinMsgHandler::openPanelDialog(Daemon *daemon, int event, int devIdx) {
    if (handToMainThread(true, packDialog(event, devIdx)))
        return;
    openControlPanel(true);
    if (daemon != nullptr)
        daemon->sendEvtToTransceivers(event, devIdx, false, nullptr);
}

void WinMsgHandler::serveControlPanelRequest(WPARAM wParam, LPARAM lParam) {
    if (lParam == 0)
        openControlPanel(wParam != 0);
    else
        openPanelDialog(gDaemon, dialogEvent(lParam), dialogDevIdx(lParam));
}

bool WinMsgHandler::startControlPanel() {
    STARTUPINFOA startupInfo{};
    PROCESS_INFORMATION processInfo{};
    BOOL isStarted = CreateProcessA(CONTROL_PANEL_EXE, nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                                    nullptr, &startupInfo, &processInfo);
    int startErrno = errno;
    ZV_LOG(TRC, "WinMsgHandler", "startControlPanel") << "Starting Zelvane Panel ..." << LOG_END;
    if (!isStarted) {
        ZV_LOG(ERR, "WinMsgHandler", "startControlPanel")
            << "Executing '" << CONTROL_PANEL_EXE << "' failed with errno " << startErrno << " ("
            << std::strerror(startErrno) << ")!" << LOG_END;
        return false;
    }
    CloseHandle(processInfo.hProcess);
    CloseHandle(processInfo.hThread);
    for (int round = 0; round < CONTROL_PANEL_WAIT_ROUNDS; ++round) {
        if (findControlPanel() != nullptr)
            return true;
        ZV_LOG(TRC, "WinMsgHandler", "startControlPanel")
            << "Wait for Control Panel ..." << LOG_END;
        gWindowWaitPause(CONTROL_PANEL_WAIT_MS);
    }
    ZV_LOG(ERR, "WinMsgHandler", "startControlPanel")
        << "'" << CONTROL_PANEL_EXE << "' could not be started!" << LOG_END;
    return false;
}

void WinMsgHandler::showWheelFuncLauncher(HWND previous) {
    HWND launcher = nullptr;
    for (int attempt = 0; attempt < WHEEL_LAUNCHER_ATTEMPTS; ++attempt) {
        launcher = FindWindowA(nullptr, ProcessIdFinder::wheelFuncLauncherTitle);
        if (launcher != nullptr)
            break;
        ZV_LOG(TRC, "WinMsgHandler", "showWheelFuncLauncher")
            << attempt << ": Waiting for Wheel Function Launcher ..." << LOG_END;
        gWindowWaitPause(WHEEL_LAUNCHER_WAIT_MS);
    }
    if (launcher == GetForegroundWindow())
        SetForegroundWindow(previous);
}
