/*
 * Keeps the in-process side of the desktop: windows, per-thread message queues and classes, all in
 * one shared State. Functions that receive a State do not lock it: the caller must already hold
 * its mutex, while endThread, callWindowProc and publishWindows take it themselves and so must be
 * called without it. Messages enter through queuePosted or queueSent, and a sent one ends in
 * answerSent, which completes a local waiter or sends a Reply datagram. Dropping windows changes
 * only this state; the shared list follows when publishWindows runs.
 */
#include "desk_state.h"

#include "desk_link.h"
#include "desk_store.h"
#include "desk_view.h"
#include "zvplat/thread_slot.h"
#include "zvplat/win_system.h"

#include <algorithm>
#include <cctype>

namespace zvplat::desk {

namespace {

// Ends a thread's part of the desktop when the thread ends: its windows go
// (without messages), and whoever waits for an answer from it gets 0.
void endThread(DWORD threadId) {
    State &st = state();
    std::vector<HWND> dropped;
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        // Windows go before the queue, because dropWindow finds the queue through queueOf to
        // answer the messages sent to each window.
        dropped = dropWindowsOfThread(st, threadId);
        auto it = st.queues.find(threadId);
        if (it != st.queues.end()) {
            std::shared_ptr<ThreadQueue> q = it->second;
            // Code that still holds the shared pointer can see the end here, since erasing the map
            // entry does not destroy the queue for it.
            q->isAlive = false;
            for (SentMsg &sent : q->sent)
                answerSent(st, sent, 0);
            q->sent.clear();
            st.queues.erase(it);
        }
    }
    // Runs after the lock is released, as publishWindows locks the same mutex again.
    if (!dropped.empty()) {
        std::vector<uint32_t> values;
        for (HWND h : dropped)
            values.push_back(handleValue(h));
        removeFromOrder(values);
        publishWindows();
    }
}

// The id of a thread that has a queue, whose end then ends its part.
void endThreadOf(void *keyValue);
ThreadSlot<DWORD> tQueueThreadId(endThreadOf);
void endThreadOf(void *keyValue) {
    endThread(ThreadSlot<DWORD>::valueOf(keyValue));
}

}  // namespace

std::string lowerCase(const std::string &s) {
    std::string out = s;
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which a plain char above 127 may be.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

State &state() {
    // Never deleted, so threads still running during process exit can use it.
    static State *s = new State;
    return *s;
}

Window *findWindow(State &st, HWND h) {
    auto it = st.windows.find(h);
    return it == st.windows.end() ? nullptr : &it->second;
}

std::shared_ptr<ThreadQueue> ownQueue(State &st) {
    const DWORD tid = GetCurrentThreadId();
    auto &q = st.queues[tid];
    if (!q) {
        q = std::make_shared<ThreadQueue>();
        q->threadId = tid;
        // Storing the id arms the slot's end-of-thread call, so a thread that never asked for a
        // queue has nothing to clean up.
        tQueueThreadId = tid;
    }
    return q;
}

std::shared_ptr<ThreadQueue> queueOf(State &st, DWORD threadId) {
    auto it = st.queues.find(threadId);
    return it == st.queues.end() ? nullptr : it->second;
}

void answerSent(State &st, SentMsg &sent, LRESULT result) {
    (void)st;
    if (sent.local) {
        sent.local->result = result;
        sent.local->isDone = true;
        if (sent.local->waiter)
            sent.local->waiter->cv.notify_all();
        return;
    }
    Wire w;
    w.kind = static_cast<uint32_t>(WireKind::Reply);
    w.hwnd = handleValue(sent.hwnd);
    w.msg = sent.msg;
    w.result = static_cast<int64_t>(result);
    w.seq = sent.seq;
    linkSend(Endpoint{sent.replyPid, sent.replyInstance}, w);
}

// The lock covers only the lookup. The procedure runs unlocked because it may call back into
// functions that take the same mutex. A missing window or procedure gives 0.
LRESULT callWindowProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        State &st = state();
        std::lock_guard<std::mutex> lock(st.mutex);
        Window *w = findWindow(st, h);
        if (w != nullptr)
            proc = w->proc;
    }
    return proc ? proc(h, msg, wParam, lParam) : 0;
}

PostResult queuePosted(State &st, HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window *w = findWindow(st, h);
    if (w == nullptr)
        return PostResult::NoWindow;
    std::shared_ptr<ThreadQueue> q = queueOf(st, w->threadId);
    if (!q)
        return PostResult::NoWindow;
    if (q->posted.size() >= kPostedQueueLimit)
        return PostResult::QueueFull;
    MSG m{};
    m.hwnd = h;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    q->posted.push_back(m);
    q->cv.notify_all();
    return PostResult::Queued;
}

void queueSent(State &st, SentMsg sent) {
    Window *w = findWindow(st, sent.hwnd);
    std::shared_ptr<ThreadQueue> q = w ? queueOf(st, w->threadId) : nullptr;
    if (!q) {
        // Answered at once with 0, or the sender would wait for a thread that cannot reply.
        answerSent(st, sent, 0);
        return;
    }
    q->sent.push_back(std::move(sent));
    q->cv.notify_all();
}

void dropWindow(State &st, HWND h, std::vector<HWND> &dropped) {
    Window *w = findWindow(st, h);
    if (w == nullptr)
        return;
    // A copy, since each dropped child erases itself from this window's own list.
    std::vector<HWND> children = w->children;
    for (HWND c : children)
        dropWindow(st, c, dropped);
    // Looked up again after the recursion, which has erased entries from the same map.
    w = findWindow(st, h);
    if (w->parent != nullptr) {
        if (Window *p = findWindow(st, w->parent))
            p->children.erase(std::remove(p->children.begin(), p->children.end(), h),
                              p->children.end());
    }
    auto cls = st.classes.find(w->classKey);
    if (cls != st.classes.end())
        --cls->second.windowCount;
    if (std::shared_ptr<ThreadQueue> q = queueOf(st, w->threadId)) {
        auto &timers = q->timers;
        timers.erase(std::remove_if(timers.begin(), timers.end(),
                                    [h](const Timer &t) { return t.hwnd == h; }),
                     timers.end());
        for (SentMsg &sent : q->sent)
            if (sent.hwnd == h) {
                answerSent(st, sent, 0);
                // A null handle marks the entry as answered, for the erase below.
                sent.hwnd = nullptr;
            }
        auto &sent = q->sent;
        sent.erase(std::remove_if(sent.begin(), sent.end(),
                                  [](const SentMsg &m) { return m.hwnd == nullptr; }),
                   sent.end());
        q->cv.notify_all();
    }
    st.windows.erase(h);
    dropped.push_back(h);
}

std::vector<HWND> dropWindowsOfThread(State &st, DWORD threadId) {
    // Handles are collected first because dropWindow erases from the map being walked. Thread id 0
    // selects the windows of all threads.
    std::vector<HWND> roots;
    for (auto &[h, w] : st.windows)
        if ((threadId == 0 || w.threadId == threadId) && w.parent == nullptr)
            roots.push_back(h);
    std::vector<HWND> dropped;
    for (HWND h : roots)
        dropWindow(st, h, dropped);
    // Children of another thread's parent.
    std::vector<HWND> rest;
    for (auto &[h, w] : st.windows)
        if (threadId == 0 || w.threadId == threadId)
            rest.push_back(h);
    // If this list holds both a parent and its child, dropping the parent takes the child too; the
    // child's later turn finds no window and returns, so no handle is reported twice.
    for (HWND h : rest)
        dropWindow(st, h, dropped);
    return dropped;
}

void publishWindows() {
    // One publisher at a time, so that an older list never overwrites a newer one.
    static std::mutex *publishMutex = new std::mutex;
    std::lock_guard<std::mutex> publishLock(*publishMutex);
    std::vector<WinInfo> infos;
    {
        State &st = state();
        // Taken inside the publish lock and released before the write, so the snapshot and its
        // writing stay in order without blocking message handling during file work.
        std::lock_guard<std::mutex> lock(st.mutex);
        infos = localInfos(st);
    }
    // An empty list is published too: it says that this copy, still here,
    // has no windows, so that a window of it that another process keeps is
    // gone (zvplat/desk_keep.h), as it would be from the copy's full list.
    writeOwnWindows(infos);
}

}  // namespace zvplat::desk
