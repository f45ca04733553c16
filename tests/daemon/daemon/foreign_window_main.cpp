// Test equipment: another program that owns a top-level window of the class
// named by its first argument, as another driver would, and serves it until
// the window is closed or the program is ended.
#include <cstdio>

#include "windows.h"

namespace {

LRESULT CALLBACK windowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return 2;
    WNDCLASSA wndClass{};
    wndClass.lpfnWndProc = windowProc;
    wndClass.lpszClassName = argv[1];
    if (RegisterClassA(&wndClass) == 0)
        return 3;
    HWND window = CreateWindowExA(0, argv[1], "Other Driver", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                  nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr)
        return 4;
    std::printf("READY\n");
    std::fflush(stdout);
    MSG msg{};
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}
