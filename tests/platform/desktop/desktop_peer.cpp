// A second process on the desktop for the cross-process tests. It prints
// "READY <control window>" and then serves one command per input line on its
// window thread:
//   window <class> <title>    makes a visible window, answers "HWND <n>"
//   register <name>           answers "ID <n>"
//   foreground <hwnd>         SetForegroundWindow, answers "OK"
//   fg                        answers "FG <foreground window>"
//   find <class>              answers "FOUND <n>"
//   destroy <hwnd>...         DestroyWindow of each (the control window among
//                             them last), answers "DESTROYED" or "FAILED"
// Its windows answer the message registered as "CommandEvent" by wParam:
//   27695   post "CommandEvent" (1, own window) back to the window in lParam
//   2       send "CommandEvent" (3, 0) to the window in lParam, answer its result + 1
//   9       print "HANGING" and never answer
//   other   answer wParam * 10 + 7
// and print "GOT <wParam> <lParam>" for each. The input's end ends the program.
#include <windows.h>

#include "zvplat/desktop_internal.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

UINT gCommandEvent = 0;
HWND gControl = nullptr;

void say(const std::string &line) {
    std::cout << line << std::endl;
}

unsigned long handleOf(HWND h) {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h));
}

HWND toHwnd(unsigned long v) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
}

LRESULT CALLBACK peerProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != gCommandEvent || gCommandEvent == 0)
        return DefWindowProcA(hWnd, msg, wParam, lParam);
    say("GOT " + std::to_string(wParam) + " " + std::to_string(lParam));
    HWND client = toHwnd(static_cast<unsigned long>(lParam));
    switch (wParam) {
        case 27695:
            PostMessageA(client, gCommandEvent, 1, static_cast<LPARAM>(handleOf(hWnd)));
            return 0;
        case 2: return SendMessageA(client, gCommandEvent, 3, 0) + 1;
        case 9:
            say("HANGING");
            for (;;)
                ::pause();
        default: return static_cast<LRESULT>(wParam * 10 + 7);
    }
}

void runCommand(const std::string &line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "window") {
        std::string cls, title;
        in >> cls;
        std::getline(in >> std::ws, title);
        WNDCLASSA wc{};
        wc.lpfnWndProc = peerProc;
        wc.lpszClassName = cls.c_str();
        RegisterClassA(&wc);
        HWND h = CreateWindowExA(0, cls.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        say("HWND " + std::to_string(handleOf(h)));
    } else if (cmd == "register") {
        std::string name;
        in >> name;
        UINT id = RegisterWindowMessageA(name.c_str());
        if (name == "CommandEvent")
            gCommandEvent = id;
        say("ID " + std::to_string(id));
    } else if (cmd == "foreground") {
        unsigned long h = 0;
        in >> h;
        say(SetForegroundWindow(toHwnd(h)) ? "OK" : "FAILED");
    } else if (cmd == "fg") {
        say("FG " + std::to_string(handleOf(GetForegroundWindow())));
    } else if (cmd == "destroy") {
        bool isDone = true;
        bool isControlToo = false;
        unsigned long h = 0;
        while (in >> h) {
            if (toHwnd(h) == gControl)
                isControlToo = true;
            else
                isDone = DestroyWindow(toHwnd(h)) && isDone;
        }
        // Commands come through the control window: it goes after the answer.
        say(isDone ? "DESTROYED" : "FAILED");
        if (isControlToo)
            DestroyWindow(gControl);
    } else if (cmd == "fork") {
        // A child that stays without its parent's window system, as a
        // program's worker started with fork and no exec.
        const pid_t child = ::fork();
        if (child == 0) {
            for (;;)
                ::pause();
        }
        say("FORKED " + std::to_string(child));
    } else if (cmd == "find") {
        std::string cls;
        in >> cls;
        say("FOUND " + std::to_string(handleOf(FindWindowA(cls.c_str(), nullptr))));
    }
}

LRESULT CALLBACK controlProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_APP) {
        auto *line = reinterpret_cast<std::string *>(lParam);
        runCommand(*line);
        delete line;
        return 0;
    }
    if (msg == WM_APP + 1) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hWnd, msg, wParam, lParam);
}

}  // namespace

int main() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = controlProc;
    wc.lpszClassName = "PeerControl";
    RegisterClassA(&wc);
    gControl = CreateWindowExA(0, "PeerControl", "peer control", 0, 0, 0, 0, 0, nullptr, nullptr,
                               nullptr, nullptr);
    // Commands reach the window thread as posted messages.
    const DWORD mainThread = GetCurrentThreadId();
    std::thread reader([mainThread] {
        std::string line;
        while (std::getline(std::cin, line))
            PostMessageA(gControl, WM_APP, 0, reinterpret_cast<LPARAM>(new std::string(line)));
        // Without its control window the program still ends with its input.
        if (!PostMessageA(gControl, WM_APP + 1, 0, 0))
            PostThreadMessageA(mainThread, WM_QUIT, 0, 0);
    });
    say("READY " + std::to_string(handleOf(gControl)));
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    reader.join();
    DestroyWindow(gControl);
    return 0;
}
