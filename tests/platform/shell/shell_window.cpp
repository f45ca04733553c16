/*
 * Keeps a window whose procedure stores incoming messages and then answers through mAnswer or the
 * default procedure. The static procedure finds its object through gCurrent, so a second object
 * must not exist alongside the first. Queued messages arrive when the owning thread calls pump().
 */
#include "shell_window.h"

namespace shelltest {
namespace {
constexpr const char *kClassName = "ZV_SHELL_TEST";
constexpr UINT kPumpMarker = 0x8000 + 0x3FF;
RecordingWindow *gCurrent = nullptr;  // one window at a time, made on the test's thread
}  // namespace

RecordingWindow::RecordingWindow() {
    gCurrent = this;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = proc;
    windowClass.lpszClassName = kClassName;
    RegisterClassA(&windowClass);
    mWindow = CreateWindowExA(0, kClassName, "Shell test", 0, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr);
}

RecordingWindow::~RecordingWindow() {
    DestroyWindow(mWindow);
    UnregisterClassA(kClassName, nullptr);
    gCurrent = nullptr;
}

std::vector<Seen> RecordingWindow::seen() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSeen;
}

// Posts a marker behind what is queued and dispatches up to it.
void RecordingWindow::pump() {
    PostMessageA(mWindow, kPumpMarker, 0, 0);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0 && msg.message != kPumpMarker)
        DispatchMessageA(&msg);
}

LRESULT CALLBACK RecordingWindow::proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    RecordingWindow *self = gCurrent;
    // mWindow is still null while CreateWindowExA runs, so creation messages take this path and
    // are not recorded.
    if (self == nullptr || self->mWindow != window)
        return DefWindowProcA(window, message, wParam, lParam);
    {
        // The lock ends before mAnswer runs: an answer may open a message box that re-enters this
        // procedure, and the mutex is not recursive.
        std::lock_guard<std::mutex> lock(self->mMutex);
        self->mSeen.push_back({message, wParam, lParam});
    }
    if (self->mAnswer)
        return self->mAnswer(message, wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace shelltest
