// A stand-in for the control panel: opens one visible top-level window titled
// "Zelvane Panel" on the desktop and serves it until it is closed, so that
// the daemon can start it, find it and show, hide or raise it.
//
// ZV_GUI_DELAY_MS, when set, is a wait in milliseconds before the window
// appears (a panel that is slow to come up).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "arg_parse.h"
#include "windows.h"

namespace {

constexpr const char *PANEL_CLASS = "ZvPanelWindow";
constexpr const char *PANEL_TITLE = "Zelvane Panel";
constexpr int PANEL_X = 200;
constexpr int PANEL_Y = 150;
constexpr int PANEL_WIDTH = 480;
constexpr int PANEL_HEIGHT = 360;

LRESULT CALLBACK panelProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, msg, wParam, lParam);
}

DWORD startDelayMs() {
    const char *text = std::getenv("ZV_GUI_DELAY_MS");
    if (text == nullptr || *text == '\0')
        return 0;
    char *end = nullptr;
    unsigned long ms = std::strtoul(text, &end, 10);
    return end != nullptr && *end == '\0' ? static_cast<DWORD>(ms) : 0;
}

const char *const USAGE =
    "usage: zv_gui\n"
    "Stands in for the control panel: shows a window titled \"Zelvane Panel\" on the\n"
    "desktop until it is closed. It takes no arguments; ZV_GUI_DELAY_MS, when set,\n"
    "is a wait in milliseconds before the window appears.\n";

}  // namespace

int main(int argc, char **argv) {
    ArgParse::ArgReader args("zv_gui", argc, argv);
    if (std::optional<int> exitCode = args.takeNone(USAGE, std::cout, std::cerr))
        return *exitCode;
    if (DWORD delay = startDelayMs())
        Sleep(delay);
    WNDCLASSA wndClass{};
    wndClass.lpfnWndProc = panelProc;
    wndClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wndClass.lpszClassName = PANEL_CLASS;
    if (RegisterClassA(&wndClass) == 0) {
        std::fprintf(stderr, "zv_gui: the window class cannot be registered\n");
        return 1;
    }
    HWND window =
        CreateWindowExA(0, PANEL_CLASS, PANEL_TITLE, WS_OVERLAPPEDWINDOW, PANEL_X, PANEL_Y,
                        PANEL_WIDTH, PANEL_HEIGHT, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "zv_gui: the window cannot be created\n");
        return 1;
    }
    ShowWindow(window, SW_SHOW);
    MSG msg{};
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}
