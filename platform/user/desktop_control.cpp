// Test control of the window family.
#include "zvplat/desktop_control.h"

#include "desk_link.h"
#include "desk_state.h"
#include "desk_store.h"
#include "desk_view.h"
#include "zvplat/desktop_internal.h"

using namespace zvplat::desk;

namespace zvplat {

namespace {

// Appends a window and then its whole subtree, so a parent stands before its children. The handle
// must come from the same view, because the result of the lookup is used directly.
void addTree(const DesktopView &view, uint32_t h, std::vector<DesktopWindow> &out) {
    const WinInfo *w = view.find(h);
    DesktopWindow d;
    d.hwnd = toHwnd(w->hwnd);
    d.parent = toHwnd(w->parent);
    d.processId = w->processId;
    d.threadId = w->threadId;
    // A reported id of 0 means that none was set, and the real process id stands in.
    d.reportedProcessId = w->reportedProcessId != 0 ? w->reportedProcessId : w->processId;
    d.className = w->className;
    d.title = w->title;
    d.rect = w->rect;
    d.isVisible = w->isVisible;
    d.isIconic = w->isIconic;
    out.push_back(d);
    for (uint32_t c : view.children(h))
        addTree(view, c, out);
}

}  // namespace

bool setForegroundWindow(HWND hWnd, HWND focus) {
    // A null window clears both the foreground and the focus, and leaves the window order as it
    // is.
    if (hWnd == nullptr) {
        writeForeground(Foreground{});
        return true;
    }
    DesktopView view;
    if (view.find(handleValue(hWnd)) == nullptr)
        return false;
    // Without a focus window of its own, the foreground window also takes the focus.
    writeForeground(Foreground{handleValue(hWnd), handleValue(focus ? focus : hWnd)});
    raiseInOrder(handleValue(hWnd));
    return true;
}

bool setReportedProcessId(HWND hWnd, DWORD processId) {
    {
        State &st = state();
        std::lock_guard<std::mutex> lock(st.mutex);
        Window *w = findWindow(st, hWnd);
        if (w == nullptr)
            return false;
        w->reportedProcessId = processId;
    }
    publishWindows();
    return true;
}

bool setScrollState(HWND hWnd, int bar, const SCROLLINFO &info) {
    // The bar number is also the index into the two scroll entries, so any other value must be
    // turned away here.
    if (bar != SB_HORZ && bar != SB_VERT)
        return false;
    {
        State &st = state();
        std::lock_guard<std::mutex> lock(st.mutex);
        Window *w = findWindow(st, hWnd);
        if (w == nullptr)
            return false;
        w->scroll[bar].isSet = true;
        w->scroll[bar].info = info;
        // The stored copy is marked as complete, whatever size and mask the caller filled in.
        w->scroll[bar].info.cbSize = sizeof(SCROLLINFO);
        w->scroll[bar].info.fMask = SIF_ALL;
    }
    publishWindows();
    return true;
}

std::vector<std::string> paintedTexts(HWND hWnd) {
    State &st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    Window *w = findWindow(st, hWnd);
    return w ? w->painted : std::vector<std::string>{};
}

int paintCount(HWND hWnd) {
    State &st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    Window *w = findWindow(st, hWnd);
    return w ? w->paintCount : 0;
}

std::vector<DesktopWindow> desktopWindows() {
    DesktopView view;
    std::vector<DesktopWindow> out;
    for (uint32_t h : view.topLevel())
        addTree(view, h, out);
    return out;
}

int postToTopLevelWindows(UINT msg, WPARAM wParam, LPARAM lParam) {
    int count = 0;
    // Counts the posts that were accepted; a full queue or a vanished window lowers the count
    // without ending the round.
    for (HWND h : desktopTopLevelWindows())
        count += PostMessageA(h, msg, wParam, lParam) ? 1 : 0;
    return count;
}

int sendToTopLevelWindows(UINT msg, WPARAM wParam, LPARAM lParam) {
    int count = 0;
    for (HWND h : desktopTopLevelWindows())
        if (IsWindow(h)) {
            // The list was taken before the first send, and a window procedure may destroy windows
            // further down it, hence the check just before each turn. The count is of windows sent
            // to, whatever they answered.
            SendMessageA(h, msg, wParam, lParam);
            ++count;
        }
    return count;
}

void resetDesktop() {
    linkClose();
    std::vector<HWND> dropped;
    {
        State &st = state();
        std::lock_guard<std::mutex> lock(st.mutex);
        dropped = dropWindowsOfThread(st, 0);
        for (auto &[tid, q] : st.queues) {
            // Each sent message not yet served is answered with 0 before its queue is emptied, so
            // its sender gets a result without having to find out that the window is gone.
            for (SentMsg &sent : q->sent)
                answerSent(st, sent, 0);
            q->sent.clear();
            q->posted.clear();
            q->timers.clear();
            q->isQuit = false;
            q->isWoken = false;
            q->cv.notify_all();
        }
        st.classes.clear();
    }
    std::vector<uint32_t> values;
    for (HWND h : dropped)
        values.push_back(handleValue(h));
    // The order and this process's window list are cleaned while the folder is still known;
    // resetStore forgets it and so must come last.
    removeFromOrder(values);
    removeOwnWindows();
    resetStore();
}

}  // namespace zvplat
