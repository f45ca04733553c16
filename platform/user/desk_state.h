// The in-process part of the desktop: classes, this process's windows and
// the message queue of each thread, under one lock.
#pragma once
#include "zvplat/desktop_internal.h"
#include "zvplat/win_user.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zvplat::desk {

using Clock = std::chrono::steady_clock;

// Handles are 32-bit numbers unique on the desktop.
inline uint32_t handleValue(HWND h) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h));
}
inline HWND toHwnd(uint32_t v) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
}

std::string lowerCase(const std::string &s);

struct ClassInfo {
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    int windowCount = 0;
};

struct ScrollState {
    bool isSet = false;
    SCROLLINFO info{};
};

struct Window {
    HWND hwnd = nullptr;
    DWORD threadId = 0;
    WNDPROC proc = nullptr;
    std::string classKey;  // lower case
    std::string className;
    std::string title;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;  // children only
    HWND owner = nullptr;   // top-level windows with an owner
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    RECT rect{};  // screen coordinates
    bool isVisible = false;
    bool isIconic = false;
    bool isInvalid = false;
    bool isDestroying = false;
    std::vector<HWND> children;  // top first
    DWORD reportedProcessId = 0;
    ScrollState scroll[2];
    std::vector<std::string> painting;
    std::vector<std::string> painted;
    int paintCount = 0;
};

struct ThreadQueue;

// One SendMessageA waiting for its answer.
struct SendState {
    bool isDone = false;
    LRESULT result = 0;
    std::shared_ptr<ThreadQueue> waiter;
};

// A message sent to a thread and not yet served: answered either to a local
// SendState or, by datagram, to another process.
struct SentMsg {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::shared_ptr<SendState> local;
    uint32_t replyPid = 0;  // with replyInstance: the asking copy
    uint32_t replyInstance = 0;
    uint64_t seq = 0;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    TIMERPROC proc = nullptr;
    Clock::duration period{};
    Clock::time_point due{};
};

struct ThreadQueue {
    DWORD threadId = 0;
    std::condition_variable cv;
    std::deque<MSG> posted;
    std::deque<SentMsg> sent;
    std::vector<Timer> timers;
    bool isQuit = false;
    int quitCode = 0;
    bool isWoken = false;
    bool isAlive = true;
};

struct State {
    std::mutex mutex;
    std::map<std::string, ClassInfo> classes;  // by lower-case name
    std::unordered_map<HWND, Window> windows;  // this process's windows
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    UINT_PTR nextTimerId = 1;
};

// Never destroyed: threads may end after the statics of the process.
State &state();

// Under the lock: this process's window, or null.
Window *findWindow(State &st, HWND h);
// Under the lock: the calling thread's queue, made when missing.
std::shared_ptr<ThreadQueue> ownQueue(State &st);
// Under the lock: the queue of a thread of this process, or null.
std::shared_ptr<ThreadQueue> queueOf(State &st, DWORD threadId);

// Answers a served sent message (to the waiting thread or the other process).
void answerSent(State &st, SentMsg &sent, LRESULT result);
// Calls the window procedure of a window of this process (0 when gone).
LRESULT callWindowProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);

enum class PostResult {
    Queued,
    NoWindow,
    QueueFull
};

// Queue work for a message arriving for one of this process's windows.
PostResult queuePosted(State &st, HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
void queueSent(State &st, SentMsg sent);

// Removes this process's windows of the thread (all threads: threadId 0)
// without messages, and returns their handles.
std::vector<HWND> dropWindowsOfThread(State &st, DWORD threadId);
void dropWindow(State &st, HWND h, std::vector<HWND> &dropped);

// Publishes this process's windows in the desktop folder.
void publishWindows();

// Show and move state changes of this process's windows, whichever thread
// or process asks.
BOOL applyShowWindow(HWND h, int cmdShow);
void applyMoveWindow(HWND h, const RECT &rect);

}  // namespace zvplat::desk
