// A window of the test's own thread whose procedure records what it gets,
// for the shell tests.
#pragma once
#include <windows.h>

#include <functional>
#include <mutex>
#include <vector>

namespace shelltest {

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class RecordingWindow {
public:
    RecordingWindow();
    ~RecordingWindow();
    RecordingWindow(const RecordingWindow &) = delete;
    RecordingWindow &operator=(const RecordingWindow &) = delete;

    HWND handle() const { return mWindow; }
    std::vector<Seen> seen() const;
    // Dispatches what is queued for the thread now.
    void pump();
    // What the procedure does with a message besides recording it; 0 when unset.
    std::function<LRESULT(UINT, WPARAM, LPARAM)> mAnswer;

private:
    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND mWindow = nullptr;
    mutable std::mutex mMutex;
    std::vector<Seen> mSeen;
};

}  // namespace shelltest
