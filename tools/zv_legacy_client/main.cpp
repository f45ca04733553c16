// zv_legacy_client: a small program of the older window-message interface,
// for end-to-end tests and for trying the daemon by hand.
//
//   zv_legacy_client [--count N] [--wait MS]
//
// It finds the window of class "MAGELLAN_3D_CONTROLLER", makes a window of
// its own, posts "CommandEvent" with the set-window command (27695) and its
// window as the value, and then prints every "MotionEvent" it receives, one
// line each, unpacked from the two parameters:
//   registered <own window>
//   motion <wParam hex> <lParam hex> <x> <y> <z> <a> <b> <c>
// It ends after N motions (default: never) or when MS milliseconds (default
// 30000) pass without one. Exit code 0; 1 when the daemon's window is not
// there or the command cannot be posted to it (it then prints no
// "registered"); 2 for bad usage.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "arg_parse.h"
#include "windows.h"

namespace {

constexpr const char *DAEMON_CLASS = "MAGELLAN_3D_CONTROLLER";
constexpr const char *OWN_CLASS = "ZvLegacyClientClass";
constexpr WPARAM SET_WINDOW_COMMAND = 27695;
constexpr DWORD POLL_MS = 5;

// A field of bits taken from a packed parameter, as a signed number.
int signedField(uint32_t packed, int shift, int bits) {
    uint32_t raw = (packed >> shift) & ((1u << bits) - 1u);
    uint32_t signBit = 1u << (bits - 1);
    return raw & signBit ? static_cast<int>(raw) - (1 << bits) : static_cast<int>(raw);
}

// Two fields of 11 bits, then one of 10.
void unpack(uint32_t packed, int out[3]) {
    out[0] = signedField(packed, 0, 11);
    out[1] = signedField(packed, 11, 11);
    out[2] = signedField(packed, 22, 10);
}

LRESULT CALLBACK ownWindowProc(HWND window, UINT msgId, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, msgId, wParam, lParam);
}

struct Options {
    long count = -1;
    long waitMs = 30000;
};

const char *const USAGE =
    "usage: zv_legacy_client [--count N] [--wait MS]\n"
    "Registers a window with the daemon's window-message interface and prints the\n"
    "motion it receives: N motions (1 or more; default: no limit), ending earlier\n"
    "when MS milliseconds (default 30000) pass without one. Exit code 0, 1 when the\n"
    "daemon's window is not there or does not take the registration, 2 for wrong\n"
    "arguments.\n";

// Nothing when the options are good, else the exit code.
std::optional<int> parseOptions(int argc, char **argv, Options &options) {
    ArgParse::ArgReader args("zv_legacy_client", argc, argv);
    while (args.next()) {
        if (args.isHelp()) {
            std::printf("%s", USAGE);
            return 0;
        }
        bool isGood = args.is("--count")  ? args.whole(options.count, 1, INT_MAX)
                      : args.is("--wait") ? args.whole(options.waitMs, 0, INT_MAX)
                                          : args.unknown();
        if (!isGood)
            return args.report(std::cerr);
    }
    return std::nullopt;
}

HWND createOwnWindow() {
    WNDCLASSA wndClass{};
    wndClass.lpfnWndProc = ownWindowProc;
    wndClass.lpszClassName = OWN_CLASS;
    RegisterClassA(&wndClass);
    return CreateWindowExA(0, OWN_CLASS, "Zv Legacy Client", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                           nullptr, nullptr, nullptr, nullptr);
}

void printMotion(WPARAM wParam, LPARAM lParam) {
    const auto first = static_cast<uint32_t>(wParam);
    const auto second = static_cast<uint32_t>(lParam);
    int tra[3];
    int rot[3];
    unpack(first, tra);
    unpack(second, rot);
    std::printf("motion 0x%08x 0x%08x %d %d %d %d %d %d\n", first, second, tra[0], tra[1], tra[2],
                rot[0], rot[1], rot[2]);
    std::fflush(stdout);
}

// Posts the set-window command; a queue that is full for a moment (a daemon
// busy with many programs starting at once) is tried again for a while.
bool postRegistration(HWND daemonWindow, UINT commandEventId, HWND own) {
    constexpr int TRIES = 200;
    constexpr DWORD RETRY_MS = 10;
    for (int i = 0; i < TRIES; ++i) {
        if (PostMessageA(daemonWindow, commandEventId, SET_WINDOW_COMMAND,
                         reinterpret_cast<LPARAM>(own)))
            return true;
        if (GetLastError() != ERROR_NOT_ENOUGH_QUOTA)
            return false;
        Sleep(RETRY_MS);
    }
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    if (std::optional<int> exitCode = parseOptions(argc, argv, options))
        return *exitCode;
    HWND daemonWindow = FindWindowA(DAEMON_CLASS, nullptr);
    if (daemonWindow == nullptr) {
        std::fprintf(stderr, "no window of class %s\n", DAEMON_CLASS);
        return 1;
    }
    const UINT motionEventId = RegisterWindowMessageA("MotionEvent");
    const UINT commandEventId = RegisterWindowMessageA("CommandEvent");
    HWND own = createOwnWindow();
    if (own == nullptr) {
        std::fprintf(stderr, "own window not created\n");
        return 1;
    }
    if (!postRegistration(daemonWindow, commandEventId, own)) {
        std::fprintf(stderr, "registration not posted to the window of class %s (error %lu)\n",
                     DAEMON_CLASS, static_cast<unsigned long>(GetLastError()));
        DestroyWindow(own);
        return 1;
    }
    std::printf("registered %lld\n", static_cast<long long>(reinterpret_cast<intptr_t>(own)));
    std::fflush(stdout);

    long received = 0;
    DWORD lastTime = GetTickCount();
    while (options.count < 0 || received < options.count) {
        MSG msg{};
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == motionEventId) {
                printMotion(msg.wParam, msg.lParam);
                ++received;
                lastTime = GetTickCount();
            } else {
                DispatchMessageA(&msg);
            }
            continue;
        }
        if (static_cast<long>(GetTickCount() - lastTime) > options.waitMs)
            break;
        Sleep(POLL_MS);
    }
    DestroyWindow(own);
    return 0;
}
