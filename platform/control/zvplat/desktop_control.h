// Test control of the window family: the foreground, simulated process ids
// and scroll state of windows, what windows painted, the list of the
// desktop's windows and a message to every top-level window. Never used by
// product code.
#pragma once
#include "zvplat/win_user.h"
#include <string>
#include <vector>

namespace zvplat {

// The desktop folder ($ZV_DESKTOP_DIR, else $XDG_RUNTIME_DIR/zv_desktop, else
// /tmp/zv_desktop-<uid>): one user's windows, foreground, cursor, tray icon
// and input journal. Empty when not usable. Held open from its check on: the
// path leads to it through its descriptor (/proc/self/fd/<n>), for this
// process only.
std::string desktopDir();
// Tests and tools: use dir instead of the environment; empty goes back.
void setDesktopDir(const std::string &dir);

// One window of the desktop as the control sees it.
struct DesktopWindow {
    HWND hwnd = nullptr;
    HWND parent = nullptr;
    DWORD processId = 0;  // the real owner process
    DWORD threadId = 0;
    DWORD reportedProcessId = 0;  // what GetWindowThreadProcessId reports
    std::string className;
    std::string title;
    RECT rect{};
    bool isVisible = false;
    bool isIconic = false;
};

// Makes hWnd the foreground window (null: none) and focus its focus window
// (null: hWnd itself), as another program would.
bool setForegroundWindow(HWND hWnd, HWND focus = nullptr);
// GetWindowThreadProcessId reports processId for hWnd from now on (0: the
// real one again). For windows of this process.
bool setReportedProcessId(HWND hWnd, DWORD processId);
// The scroll state that GetScrollInfo reports for the bar (SB_HORZ, SB_VERT).
bool setScrollState(HWND hWnd, int bar, const SCROLLINFO &info);
// The texts drawn by the last completed paint of a window of this process,
// in drawing order, and how many paints have completed.
std::vector<std::string> paintedTexts(HWND hWnd);
int paintCount(HWND hWnd);
// Every window of the desktop: top-level ones top first, each followed by its
// children (depth first, top first).
std::vector<DesktopWindow> desktopWindows();
// Posts the message to every top-level window of the desktop; how many took it.
int postToTopLevelWindows(UINT msg, WPARAM wParam, LPARAM lParam);
// Sends it to every top-level window, one after the other, waiting for each;
// how many answered.
int sendToTopLevelWindows(UINT msg, WPARAM wParam, LPARAM lParam);
// Forgets this process's windows (without messages), classes, queues,
// timers and registered names, closes its socket and removes its entries
// from the desktop folder; the next call finds the folder anew. Call it after
// the folder changes (a new temporary profile).
void resetDesktop();

}  // namespace zvplat
