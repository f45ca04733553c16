// Message queues: posting, sending, fetching and dispatching, timers and
// registered messages.
#include "desk_link.h"
#include "desk_state.h"
#include "desk_store.h"
#include "desk_view.h"
#include "zvplat/desktop_internal.h"
#include "zvplat/win_system.h"

#include <algorithm>

using namespace zvplat::desk;

namespace {

// How often a waiting sender looks whether its target still exists.
constexpr auto kSendCheck = std::chrono::milliseconds(50);

// Outcome of one fetch. Message and Quit fill the caller's MSG, the other three leave it
// untouched. WM_QUIT comes back as Quit, not as Message.
enum class Fetched {
    Message,
    Quit,
    BadWindow,
    Nothing,
    Done
};

// A null window lets every window pass, and min and max both 0 mean no limit on the message
// number; otherwise both ends of the range are included.
struct Filter {
    HWND hwnd = nullptr;
    UINT min = 0;
    UINT max = 0;
};

// Climbs from h through its parents, h itself included. A handle no longer in the table gives
// false, so a message left over from a destroyed window does not pass a window filter.
bool isWindowOrChild(State &st, HWND h, HWND filter) {
    for (Window *w = findWindow(st, h); w != nullptr; w = findWindow(st, w->parent))
        if (w->hwnd == filter)
            return true;
    return false;
}

bool matches(State &st, const Filter &f, HWND h, UINT msg) {
    if (f.hwnd != nullptr && !isWindowOrChild(st, h, f.hwnd))
        return false;
    if (f.min == 0 && f.max == 0)
        return true;
    return msg >= f.min && msg <= f.max;
}

// Serves one message sent to this thread; the lock is released meanwhile.
void serveSent(State &st, std::unique_lock<std::mutex> &lock, ThreadQueue &q) {
    // Taken out of the queue before the unlock: the window procedure may itself fetch or send, and
    // a nested loop on this thread would otherwise serve the same message again. After the return,
    // callers must look afresh at windows and queues, as both may have changed.
    SentMsg sent = std::move(q.sent.front());
    q.sent.pop_front();
    lock.unlock();
    LRESULT result = callWindowProc(sent.hwnd, sent.msg, sent.wParam, sent.lParam);
    lock.lock();
    answerSent(st, sent, result);
}

bool takePosted(State &st, ThreadQueue &q, const Filter &f, bool isRemoving, bool isModal,
                MSG *out) {
    // Takes the oldest message that matches; those passed over stay in the queue in their order.
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        bool isInRange =
            (f.min == 0 && f.max == 0) || (it->message >= f.min && it->message <= f.max);
        // The quit passes every filter, but a modal loop leaves it for the
        // thread's own loop; messages to the thread (no window) pass only
        // when no window is asked for.
        bool isMatch = it->message == WM_QUIT ? !isModal
                       : it->hwnd == nullptr  ? f.hwnd == nullptr && isInRange
                                              : matches(st, f, it->hwnd, it->message);
        if (!isMatch)
            continue;
        *out = *it;
        if (isRemoving)
            q.posted.erase(it);
        return true;
    }
    return false;
}

// A paint is not queued but made up from the window's isInvalid flag, so several invalidations
// before a fetch give one WM_PAINT. A look that does not remove leaves the flag set and finds the
// same paint again. Hidden windows keep their flag until they are visible.
bool takePaint(State &st, const Filter &f, DWORD tid, bool isRemoving, MSG *out) {
    for (auto &[h, w] : st.windows) {
        if (w.threadId != tid || !w.isInvalid || !w.isVisible || !matches(st, f, h, WM_PAINT))
            continue;
        if (isRemoving)
            w.isInvalid = false;
        *out = MSG{h, WM_PAINT, 0, 0, GetTickCount(), {0, 0}};
        return true;
    }
    return false;
}

bool takeTimer(State &st, ThreadQueue &q, const Filter &f, bool isRemoving, MSG *out) {
    const auto now = Clock::now();
    for (Timer &t : q.timers) {
        if (t.due > now)
            continue;
        if (t.hwnd ? !matches(st, f, t.hwnd, WM_TIMER) : f.hwnd != nullptr)
            continue;
        // The next due time counts from now, so missed ticks do not pile up: a timer with a period
        // of 10 ms, due at 100 and fetched at 135, gives one message and is next due at 145.
        if (isRemoving)
            t.due = now + t.period;
        *out =
            MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), GetTickCount(), {0, 0}};
        return true;
    }
    return false;
}

// Gives time_point::max() for a queue without timers, which fetch takes as a wait without a time
// limit.
Clock::time_point nextTimerDue(const ThreadQueue &q) {
    Clock::time_point due = Clock::time_point::max();
    for (const Timer &t : q.timers)
        due = std::min(due, t.due);
    return due;
}

// The one fetch of GetMessageA, PeekMessageA and the modal loop: serves sent
// messages, then takes a posted message, the quit, a paint or a timer.
// isDone: a modal loop, which leaves the quit for the thread's own loop.
Fetched fetch(MSG *out, const Filter &f, bool isRemoving, bool isWaiting,
              const std::function<bool()> *isDone) {
    State &st = state();
    std::unique_lock<std::mutex> lock(st.mutex);
    std::shared_ptr<ThreadQueue> q = ownQueue(st);
    const DWORD tid = q->threadId;
    // Each turn starts again from the window check, because serving a sent message, asking isDone
    // and waiting all release the lock, and the filter's window may be gone afterwards.
    for (;;) {
        if (f.hwnd != nullptr) {
            // A window of another thread is refused like a missing one, since its messages lie in
            // that thread's queue.
            Window *w = findWindow(st, f.hwnd);
            if (w == nullptr || w->threadId != tid)
                return Fetched::BadWindow;
        }
        // Sent messages go first, one per turn until none is left, because their senders are
        // blocked until the answer. The filter does not apply to them.
        if (!q->sent.empty()) {
            serveSent(st, lock, *q);
            continue;
        }
        if (isDone != nullptr) {
            // The mutex is not recursive, so isDone runs unlocked and may call functions that take
            // it.
            lock.unlock();
            bool done = (*isDone)();
            lock.lock();
            if (done)
                return Fetched::Done;
            // Something may have been sent while the lock was open; it is served before any posted
            // message is taken.
            if (!q->sent.empty())
                continue;
        }
        if (takePosted(st, *q, f, isRemoving, isDone != nullptr, out))
            return out->message == WM_QUIT && isDone == nullptr ? Fetched::Quit : Fetched::Message;
        // The quit is a flag looked at after the posted queue, so matching posted messages come
        // out ahead of it. A look that does not remove leaves it set for the next fetch.
        if (q->isQuit && isDone == nullptr) {
            if (isRemoving)
                q->isQuit = false;
            *out =
                MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, GetTickCount(), {0, 0}};
            return Fetched::Quit;
        }
        if (takePaint(st, f, tid, isRemoving, out) || takeTimer(st, *q, f, isRemoving, out))
            return Fetched::Message;
        if (!isWaiting)
            return Fetched::Nothing;
        // A wake may arrive after isDone was asked but before this thread waits, when the
        // notification would reach nobody. The flag records it, and a modal loop goes round to ask
        // isDone again instead of falling asleep.
        if (q->isWoken) {
            q->isWoken = false;
            if (isDone != nullptr)
                continue;
        }
        Clock::time_point due = nextTimerDue(*q);
        if (due == Clock::time_point::max())
            q->cv.wait(lock);
        else
            q->cv.wait_until(lock, due);
        // The next turn asks isDone anyway, so the wake that ended this wait is used up.
        q->isWoken = false;
    }
}

// Waits for the answer to a sent message, serving what is sent to this thread.
LRESULT awaitAnswer(const std::shared_ptr<SendState> &pending,
                    const std::function<bool()> &isTargetGone) {
    State &st = state();
    std::unique_lock<std::mutex> lock(st.mutex);
    // Both senders set waiter to the calling thread's own queue beforehand; waiting on it lets one
    // condition variable announce the answer as well as new sent messages.
    std::shared_ptr<ThreadQueue> q = pending->waiter;
    while (!pending->isDone) {
        // Serving while waiting keeps two threads from blocking each other: when A sends to B and
        // B's window procedure sends back to A, A answers here, B finishes, and A gets its result.
        if (!q->sent.empty()) {
            serveSent(st, lock, *q);
            continue;
        }
        // The target is looked at only after a full interval without a notification, so a quick
        // answer costs no check.
        if (q->cv.wait_for(lock, kSendCheck) == std::cv_status::timeout && !pending->isDone) {
            lock.unlock();
            bool isGone = isTargetGone();
            lock.lock();
            // The answer may have come while the lock was open for the check; it then counts, even
            // if the target has gone since.
            if (isGone && !pending->isDone)
                return 0;
        }
    }
    return pending->result;
}

LRESULT sendLocal(HWND h, DWORD ownerTid, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A window of the calling thread is called directly, ahead of sent messages still waiting in
    // the queue.
    if (ownerTid == GetCurrentThreadId())
        return callWindowProc(h, msg, wParam, lParam);
    // Shared with the queued message, so an answer that comes after the sender has given up still
    // finds a live object.
    auto pending = std::make_shared<SendState>();
    {
        State &st = state();
        std::lock_guard<std::mutex> lock(st.mutex);
        pending->waiter = ownQueue(st);
        SentMsg sent;
        sent.hwnd = h;
        sent.msg = msg;
        sent.wParam = wParam;
        sent.lParam = lParam;
        sent.local = pending;
        queueSent(st, std::move(sent));
    }
    // The target counts as gone when its window was destroyed or its thread no longer has a queue.
    // The check takes the lock itself, which awaitAnswer has released before the call.
    return awaitAnswer(pending, [h]() {
        State &st = state();
        std::lock_guard<std::mutex> lock(st.mutex);
        Window *w = findWindow(st, h);
        return w == nullptr || queueOf(st, w->threadId) == nullptr;
    });
}

LRESULT sendRemote(const WinInfo &target, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto pending = std::make_shared<SendState>();
    {
        State &st = state();
        std::lock_guard<std::mutex> lock(st.mutex);
        pending->waiter = ownQueue(st);
    }
    // The wait is registered before the message leaves, since the answer may arrive before
    // linkSend returns. Each way out from here on must forget the number again.
    uint64_t seq = linkExpectAnswer(pending);
    Wire w;
    w.kind = static_cast<uint32_t>(WireKind::Send);
    w.hwnd = target.hwnd;
    w.msg = msg;
    w.wParam = static_cast<uint64_t>(wParam);
    w.lParam = static_cast<int64_t>(lParam);
    w.seq = seq;
    const Endpoint peer = endpointOf(target);
    if (!linkSend(peer, w)) {
        linkForgetAnswer(seq);
        return 0;
    }
    const uint32_t hwnd = target.hwnd;
    // A living process may still have destroyed the window, so both are checked; either one ends
    // the wait with the result 0.
    LRESULT result = awaitAnswer(pending, [peer, hwnd]() {
        if (!isPeerAlive(peer))
            return true;
        return !findWindowInfo(hwnd).has_value();
    });
    linkForgetAnswer(seq);
    return result;
}

// The owner thread of a window of this process (0 when not here).
DWORD localOwner(HWND h) {
    State &st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    Window *w = findWindow(st, h);
    return w ? w->threadId : 0;
}

}  // namespace

BOOL PostMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd == nullptr)
        return PostThreadMessageA(GetCurrentThreadId(), msg, wParam, lParam);
    {
        State &st = state();
        std::lock_guard<std::mutex> lock(st.mutex);
        // This process's table is tried first. The lock must be released before findWindowInfo
        // below, which takes the same mutex.
        switch (queuePosted(st, hWnd, msg, wParam, lParam)) {
            case PostResult::Queued: return TRUE;
            case PostResult::QueueFull: SetLastError(ERROR_NOT_ENOUGH_QUOTA); return FALSE;
            case PostResult::NoWindow: break;
        }
    }
    const std::optional<WinInfo> w = findWindowInfo(handleValue(hWnd));
    // A record naming this very copy does not help, as the local table has just said it has no
    // such window; the post fails instead of going out over the link to ourselves.
    if (!w || endpointOf(*w) == ownEndpoint()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Wire wire;
    wire.kind = static_cast<uint32_t>(WireKind::Post);
    wire.hwnd = w->hwnd;
    wire.msg = msg;
    wire.wParam = static_cast<uint64_t>(wParam);
    wire.lParam = static_cast<int64_t>(lParam);
    // A post never waits: a process that does not take its messages (one
    // stopped in a debugger) makes the post fail as a full queue does.
    switch (linkPost(endpointOf(*w), wire)) {
        case LinkPostResult::Sent: return TRUE;
        case LinkPostResult::Full: SetLastError(ERROR_NOT_ENOUGH_QUOTA); return FALSE;
        case LinkPostResult::Failed: break;
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
}

BOOL PostMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return PostMessageA(hWnd, msg, wParam, lParam);
}

BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    State &st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    std::shared_ptr<ThreadQueue> q =
        threadId == GetCurrentThreadId() ? ownQueue(st) : queueOf(st, threadId);
    // Another thread can be posted to only once it has a queue; the calling thread uses its own.
    if (!q) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // At the limit the new message is refused and those already queued are kept.
    if (q->posted.size() >= zvplat::kPostedQueueLimit) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    q->posted.push_back(MSG{nullptr, msg, wParam, lParam, GetTickCount(), {0, 0}});
    q->cv.notify_all();
    return TRUE;
}

LRESULT SendMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // An owner of 0 sends the search on to the other processes. A window destroyed between this
    // look and the queueing is noticed by the check in awaitAnswer.
    if (DWORD tid = localOwner(hWnd))
        return sendLocal(hWnd, tid, msg, wParam, lParam);
    const std::optional<WinInfo> w = findWindowInfo(handleValue(hWnd));
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return sendRemote(*w, msg, wParam, lParam);
}

LRESULT SendMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(hWnd, msg, wParam, lParam);
}

BOOL GetMessageA(LPMSG msg, HWND hWnd, UINT msgFilterMin, UINT msgFilterMax) {
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // With waiting on and no isDone, neither Nothing nor Done can come back, so the default case
    // stands for Message. The error result -1 is also nonzero, and a caller's loop must test for
    // it separately.
    switch (fetch(msg, Filter{hWnd, msgFilterMin, msgFilterMax}, true, true, nullptr)) {
        case Fetched::Quit: return 0;
        case Fetched::BadWindow: SetLastError(ERROR_INVALID_WINDOW_HANDLE); return -1;
        default: return TRUE;
    }
}

BOOL PeekMessageA(LPMSG msg, HWND hWnd, UINT msgFilterMin, UINT msgFilterMax, UINT removeMsg) {
    if (msg == nullptr)
        return FALSE;
    // Never waits, but still serves the messages sent to this thread, even when it then reports
    // nothing. A quit counts as a message here and gives TRUE.
    Fetched r = fetch(msg, Filter{hWnd, msgFilterMin, msgFilterMax}, (removeMsg & PM_REMOVE) != 0,
                      false, nullptr);
    return r == Fetched::Message || r == Fetched::Quit ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG *) {
    return FALSE;
}

LRESULT DispatchMessageA(const MSG *msg) {
    if (msg == nullptr)
        return 0;
    // takeTimer puts the timer's procedure into lParam; when there is one, it is called in place
    // of the window procedure. This stands before the window check because a timer without a
    // window can have a procedure too.
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (msg->hwnd == nullptr)
        return 0;
    return callWindowProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
    State &st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    std::shared_ptr<ThreadQueue> q = ownQueue(st);
    // Only a flag is set, so a second call before the quit is fetched replaces the exit code and
    // does not bring a second quit.
    q->isQuit = true;
    q->quitCode = exitCode;
    q->cv.notify_all();
}

UINT RegisterWindowMessageA(LPCSTR name) {
    if (name == nullptr || *name == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return registeredMessageId(name);
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR idEvent, UINT elapseMs, TIMERPROC timerFunc) {
    State &st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    if (hWnd != nullptr) {
        Window *w = findWindow(st, hWnd);
        // Only the window's own thread may set its timers, so they lie in the queue that this
        // thread's fetch looks through.
        if (w == nullptr || w->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    std::shared_ptr<ThreadQueue> q = ownQueue(st);
    Timer t;
    t.hwnd = hWnd;
    // Without a window the caller's id is ignored and a fresh one drawn, so each such call makes a
    // new timer.
    t.id = hWnd != nullptr ? idEvent : st.nextTimerId++;
    t.proc = timerFunc;
    // Periods below 10 ms are raised to 10: 3 becomes 10, while 25 stays.
    t.period = std::chrono::milliseconds(std::max<UINT>(elapseMs, 10));
    t.due = Clock::now() + t.period;
    auto same = [&t](const Timer &o) { return o.hwnd == t.hwnd && o.id == t.id; };
    // Setting a timer again with the same window and id replaces it, and its period starts anew.
    q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(), same), q->timers.end());
    q->timers.push_back(t);
    q->cv.notify_all();
    return hWnd != nullptr && idEvent == 0 ? 1 : t.id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR idEvent) {
    State &st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    // Looks through the queues of all threads and stops at the first that holds the timer. As
    // WM_TIMER is made up at fetch time, a killed timer leaves none behind in the posted queue.
    for (auto &[tid, q] : st.queues) {
        auto same = [&](const Timer &t) { return t.hwnd == hWnd && t.id == idEvent; };
        auto it = std::remove_if(q->timers.begin(), q->timers.end(), same);
        if (it != q->timers.end()) {
            q->timers.erase(it, q->timers.end());
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

namespace zvplat {

void runModalLoop(const std::function<bool()> &isDone) {
    MSG msg;
    // With an empty filter, waiting on and the quit left alone, only Done can end this loop. A
    // quit that arrives meanwhile stays for the thread's own loop.
    while (fetch(&msg, Filter{}, true, true, &isDone) == Fetched::Message)
        DispatchMessageA(&msg);
}

void wakeModalLoop(DWORD threadId) {
    State &st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    if (std::shared_ptr<ThreadQueue> q = queueOf(st, threadId)) {
        // The flag is set under the lock and before the notification, so the wake also counts when
        // the thread is not waiting yet. A thread without a queue is passed over.
        q->isWoken = true;
        q->cv.notify_all();
    }
}

bool threadHasWindows() {
    State &st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    const DWORD tid = GetCurrentThreadId();
    return std::any_of(st.windows.begin(), st.windows.end(),
                       [tid](const auto &entry) { return entry.second.threadId == tid; });
}

std::vector<HWND> desktopTopLevelWindows() {
    // The handles are those of one moment; a caller that works through them must expect some to be
    // gone by their turn.
    DesktopView view;
    std::vector<HWND> out;
    for (uint32_t h : view.topLevel())
        out.push_back(toHwnd(h));
    return out;
}

}  // namespace zvplat
