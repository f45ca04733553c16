// A second process on the test's desktop: it owns a window of class
// "ZV_SHELL_PEER" with a tray icon, opens a popup menu on a right click of
// the icon, and writes every tray click, menu command, power and session
// event it receives as a line to the events file named by its argument.
// The menu item 101 ("&Stop peer") ends it, and so does the end of its
// standard input.
#include <windows.h>

#include "zvplat/win_shell.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

std::string gEventsPath;
UINT gTrayMessage = 0;
UINT gPingMessage = 0;
UINT gEndMessage = 0;

void note(const std::string &line) {
    std::ofstream out(gEventsPath, std::ios::app);
    out << line << std::endl;
}

void showMenu(HWND window) {
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 100, "&Open peer");
    AppendMenuA(menu, MF_STRING, 101, "&Stop peer");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING | MF_GRAYED, 102, "Grey item");
    SetMenuDefaultItem(menu, 100, FALSE);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, 5, 6, 0, window, nullptr);
    DestroyMenu(menu);
}

LRESULT CALLBACK peerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == gTrayMessage) {
        note("tray " + std::to_string(wParam) + " " + std::to_string(lParam));
        if (lParam == WM_RBUTTONUP)
            showMenu(window);
        return 0;
    }
    if (message == gPingMessage)
        return 4242;
    if (message == gEndMessage) {
        PostQuitMessage(0);
        return 0;
    }
    switch (message) {
        case WM_COMMAND:
            note("command " + std::to_string(wParam));
            if (wParam == 101)
                PostQuitMessage(0);
            return 0;
        case WM_POWERBROADCAST: note("power " + std::to_string(wParam)); return TRUE;
        case WM_QUERYENDSESSION: note("query"); return TRUE;
        case WM_ENDSESSION: note("endsession " + std::to_string(wParam)); return 0;
        default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3)
        return 2;
    gEventsPath = argv[1];
    std::string iconProgram = argv[2];
    gTrayMessage = RegisterWindowMessageA("TaskBarEvent");
    gPingMessage = RegisterWindowMessageA("PeerPing");
    gEndMessage = RegisterWindowMessageA("PeerEnd");
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = peerProc;
    windowClass.lpszClassName = "ZV_SHELL_PEER";
    if (!RegisterClassA(&windowClass))
        return 1;
    HWND window = CreateWindowExA(0, "ZV_SHELL_PEER", "Shell peer", 0, 0, 0, 10, 10, nullptr,
                                  nullptr, nullptr, nullptr);
    if (window == nullptr)
        return 1;
    HICON icon = nullptr;
    ExtractIconExA(iconProgram.c_str(), 1, nullptr, &icon, 1);
    NOTIFYICONDATAA tray{};
    tray.cbSize = 504;
    tray.hWnd = window;
    tray.uID = 7;
    tray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    tray.uCallbackMessage = gTrayMessage;
    tray.hIcon = icon;
    std::strncpy(tray.szTip, "Peer is running", sizeof tray.szTip - 1);
    if (!Shell_NotifyIconA(NIM_ADD, &tray))
        return 1;
    note("ready " + std::to_string(reinterpret_cast<uintptr_t>(window)));
    std::thread inputWatch([window]() {
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        PostMessageA(window, gEndMessage, 0, 0);
    });
    inputWatch.detach();  // blocked in its read when the menu ends the program
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    Shell_NotifyIconA(NIM_DELETE, &tray);
    DestroyIcon(icon);
    DestroyWindow(window);
    note("ended");
    return 0;
}
