// Window queries across the desktop, the foreground and scroll state.
#include "desk_state.h"
#include "desk_store.h"
#include "desk_view.h"
#include "zvplat/win_system.h"

#include <algorithm>
#include <cstring>

using namespace zvplat::desk;

namespace {

// Answers questions about windows, the foreground and scroll bars. Functions that look up a window
// build a DesktopView on the stack, find the WinInfo by handle value and copy out what was asked,
// setting the last error through findOrFail where a bad handle counts as a failure. Foreground and
// focus live in a separate record, which is checked against the view because its window may be
// gone. SetScrollInfo differs: it changes the State under its lock and then publishes, which is
// how GetScrollInfo comes to see the new values.
constexpr uint32_t kDesktopWindow = 0x00010008;

// Characters below 0x100 keep their value as one byte and others turn into '?': U+00E9 becomes
// byte 0xE9, U+20AC becomes '?'. Null gives an empty string, so a caller that must tell null from
// empty has to test its own pointer.
std::string narrow(LPCWSTR text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x100 ? static_cast<char>(*text) : '?';
    return out;
}

// Cuts the text to fit and always ends it with NUL when there is room for at least one character.
// "Window" with maxCount 5 copies min(6, 4) = 4 bytes, stores "Wind" and returns 4; the terminator
// is not counted.
int copyText(const std::string &text, LPSTR buffer, int maxCount) {
    if (buffer == nullptr || maxCount <= 0)
        return 0;
    size_t n = std::min(text.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

int copyTextW(const std::string &text, LPWSTR buffer, int maxCount) {
    if (buffer == nullptr || maxCount <= 0)
        return 0;
    size_t n = std::min(text.size(), static_cast<size_t>(maxCount - 1));
    // Widens byte by byte, the reverse of narrow. The step through unsigned char keeps byte 0xE9
    // at U+00E9; a signed char would be sign-extended to a wrong character.
    for (size_t i = 0; i < n; ++i)
        buffer[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    buffer[n] = L'\0';
    return static_cast<int>(n);
}

// The result points into the view, so callers keep the view alive for as long as they read from
// it.
const WinInfo *findOrFail(const DesktopView &view, HWND h) {
    const WinInfo *w = view.find(handleValue(h));
    if (w == nullptr)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// Left and top edges are inside, right and bottom are outside: with left 0 and right 10, x = 9
// hits and x = 10 does not. Windows that share an edge therefore never both claim a point.
bool contains(const RECT &r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Climbs parent links, not owner links. Gives 0 when the window or one of its ancestors is not in
// the view.
uint32_t rootOf(const DesktopView &view, uint32_t h) {
    const WinInfo *w = view.find(h);
    while (w != nullptr && w->parent != 0)
        w = view.find(w->parent);
    return w ? w->hwnd : 0;
}

// A null argument matches everything, while an empty one matches only an empty name. Both
// comparisons ignore case, and the first match in the view's top-level order wins.
HWND findWindow(const char *className, const char *title) {
    DesktopView view;
    const std::string cls = className ? lowerCase(className) : "";
    const std::string name = title ? lowerCase(title) : "";
    for (uint32_t h : view.topLevel()) {
        const WinInfo *w = view.find(h);
        if (className && lowerCase(w->className) != cls)
            continue;
        if (title && lowerCase(w->title) != name)
            continue;
        return toHwnd(h);
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

}  // namespace

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    return findWindow(className, windowName);
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    std::string cls = narrow(className);
    std::string name = narrow(windowName);
    // Nullness is taken from the original pointers: narrow turns null into "", which would
    // restrict the search to windows with an empty name instead of matching all.
    return findWindow(className ? cls.c_str() : nullptr, windowName ? name.c_str() : nullptr);
}

HWND GetWindow(HWND hWnd, UINT cmd) {
    DesktopView view;
    const WinInfo *w = findOrFail(view, hWnd);
    if (w == nullptr)
        return nullptr;
    if (cmd == GW_OWNER)
        return toHwnd(w->owner);
    if (cmd == GW_CHILD) {
        std::vector<uint32_t> kids = view.children(w->hwnd);
        return kids.empty() ? nullptr : toHwnd(kids.front());
    }
    // The neighbours come from the position in the sibling list. With siblings A, B, C, the window
    // after B is C and the one before it is A; C has no next and A no previous. The end checks
    // come first because stepping past either end of the vector is undefined.
    std::vector<uint32_t> sibs = view.siblings(w->hwnd);
    auto at = std::find(sibs.begin(), sibs.end(), w->hwnd);
    switch (cmd) {
        case GW_HWNDFIRST: return sibs.empty() ? nullptr : toHwnd(sibs.front());
        case GW_HWNDLAST: return sibs.empty() ? nullptr : toHwnd(sibs.back());
        case GW_HWNDNEXT:
            return at == sibs.end() || at + 1 == sibs.end() ? nullptr : toHwnd(*(at + 1));
        case GW_HWNDPREV:
            return at == sibs.begin() || at == sibs.end() ? nullptr : toHwnd(*(at - 1));
        default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}

HWND GetTopWindow(HWND hWnd) {
    DesktopView view;
    // Null and the desktop handle both mean the top level. The desktop is handled before the
    // lookup, so it needs no entry in the view.
    if (hWnd == nullptr || handleValue(hWnd) == kDesktopWindow)
        return view.topLevel().empty() ? nullptr : toHwnd(view.topLevel().front());
    const WinInfo *w = findOrFail(view, hWnd);
    if (w == nullptr)
        return nullptr;
    std::vector<uint32_t> kids = view.children(w->hwnd);
    return kids.empty() ? nullptr : toHwnd(kids.front());
}

HWND GetParent(HWND hWnd) {
    DesktopView view;
    const WinInfo *w = findOrFail(view, hWnd);
    if (w == nullptr)
        return nullptr;
    if (w->parent != 0)
        return toHwnd(w->parent);
    // Without a parent, only a WS_POPUP window reports its owner; an overlapped window gives null
    // here even if it has one, and GW_OWNER must be used to learn it.
    return (w->style & WS_POPUP) ? toHwnd(w->owner) : nullptr;
}

HWND GetAncestor(HWND hWnd, UINT flags) {
    DesktopView view;
    const WinInfo *w = findOrFail(view, hWnd);
    if (w == nullptr)
        return nullptr;
    switch (flags) {
        case GA_PARENT: return toHwnd(w->parent != 0 ? w->parent : kDesktopWindow);
        case GA_ROOT: return toHwnd(rootOf(view, w->hwnd));
        // Alternates between climbing to the root and stepping to that root's owner. For a button
        // in a dialog owned by a main window, it goes from button to dialog to main window. An
        // owner that is no longer in the view ends the climb at the last window found.
        case GA_ROOTOWNER: {
            const WinInfo *r = view.find(rootOf(view, w->hwnd));
            while (r != nullptr && r->owner != 0 && view.find(r->owner) != nullptr)
                r = view.find(rootOf(view, r->owner));
            return r ? toHwnd(r->hwnd) : nullptr;
        }
        default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}

HWND GetDesktopWindow() {
    return toHwnd(kDesktopWindow);
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD processId) {
    DesktopView view;
    const WinInfo *w = findOrFail(view, hWnd);
    // The output is written on failure too, as 0. A non-zero reportedProcessId takes precedence
    // over the actual processId.
    if (processId != nullptr)
        *processId = w == nullptr                ? 0
                     : w->reportedProcessId != 0 ? w->reportedProcessId
                                                 : w->processId;
    return w ? w->threadId : 0;
}

int GetWindowTextA(HWND hWnd, LPSTR text, int maxCount) {
    DesktopView view;
    const WinInfo *w = findOrFail(view, hWnd);
    if (w == nullptr) {
        // Empties the buffer so that a caller who ignores the return value does not read stale
        // text.
        if (text != nullptr && maxCount > 0)
            text[0] = '\0';
        return 0;
    }
    return copyText(w->title, text, maxCount);
}

int GetWindowTextW(HWND hWnd, LPWSTR text, int maxCount) {
    DesktopView view;
    const WinInfo *w = findOrFail(view, hWnd);
    if (w == nullptr) {
        if (text != nullptr && maxCount > 0)
            text[0] = L'\0';
        return 0;
    }
    return copyTextW(w->title, text, maxCount);
}

int GetWindowTextLengthA(HWND hWnd) {
    DesktopView view;
    const WinInfo *w = findOrFail(view, hWnd);
    // Counts the bytes without the terminator, so a buffer for the whole title needs one more.
    return w ? static_cast<int>(w->title.size()) : 0;
}

int GetClassNameA(HWND hWnd, LPSTR className, int maxCount) {
    DesktopView view;
    const WinInfo *w = findOrFail(view, hWnd);
    return w ? copyText(w->className, className, maxCount) : 0;
}

int GetClassNameW(HWND hWnd, LPWSTR className, int maxCount) {
    DesktopView view;
    const WinInfo *w = findOrFail(view, hWnd);
    return w ? copyTextW(w->className, className, maxCount) : 0;
}

BOOL GetWindowRect(HWND hWnd, LPRECT rect) {
    DesktopView view;
    const WinInfo *w = findOrFail(view, hWnd);
    if (w == nullptr || rect == nullptr)
        return FALSE;
    *rect = w->rect;
    return TRUE;
}

// No frame is subtracted: the client area is the full window size moved to the origin. A window at
// {100, 50, 400, 250} gives {0, 0, 300, 200}.
BOOL GetClientRect(HWND hWnd, LPRECT rect) {
    DesktopView view;
    const WinInfo *w = findOrFail(view, hWnd);
    if (w == nullptr || rect == nullptr)
        return FALSE;
    *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL PtInRect(const RECT *rect, POINT pt) {
    return rect != nullptr && contains(*rect, pt) ? TRUE : FALSE;
}

HWND WindowFromPoint(POINT point) {
    DesktopView view;
    // Dereferences the lookup directly, so it may only be given handles listed by this same view.
    auto isHit = [&view, point](uint32_t h) {
        const WinInfo *w = view.find(h);
        return w->isVisible && !w->isIconic && contains(w->rect, point);
    };
    const auto &tops = view.topLevel();
    auto top = std::find_if(tops.begin(), tops.end(), isHit);
    if (top == tops.end())
        return nullptr;
    uint32_t found = *top;
    // Goes down one level per round, taking the first child hit, until no child contains the
    // point. Rectangles in the view are in screen coordinates, so the point needs no conversion on
    // the way. Hidden and minimized children are skipped and leave the hit to their parent.
    for (;;) {
        std::vector<uint32_t> kids = view.children(found);
        auto kid = std::find_if(kids.begin(), kids.end(), isHit);
        if (kid == kids.end())
            return toHwnd(found);
        found = *kid;
    }
}

BOOL EnumWindows(WNDENUMPROC enumFunc, LPARAM lParam) {
    if (enumFunc == nullptr)
        return FALSE;
    // Copies the list and lets the view go before any callback runs. The callback may create or
    // destroy windows without disturbing the loop, but it can also receive a handle that has since
    // been destroyed.
    std::vector<uint32_t> tops = DesktopView().topLevel();
    for (uint32_t h : tops)
        if (!enumFunc(toHwnd(h), lParam))
            break;
    return TRUE;
}

BOOL IsWindowVisible(HWND hWnd) {
    DesktopView view;
    return view.isShown(handleValue(hWnd)) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hWnd) {
    DesktopView view;
    const WinInfo *w = view.find(handleValue(hWnd));
    return w && w->isIconic ? TRUE : FALSE;
}

HWND GetForegroundWindow() {
    Foreground fg = readForeground();
    if (fg.window == 0)
        return nullptr;
    DesktopView view;
    return view.find(fg.window) ? toHwnd(fg.window) : nullptr;
}

BOOL SetForegroundWindow(HWND hWnd) {
    DesktopView view;
    const WinInfo *w = findOrFail(view, hWnd);
    if (w == nullptr)
        return FALSE;
    // The top-level ancestor becomes the foreground window and is raised, while the window passed
    // in, possibly a child, gets the focus.
    uint32_t root = rootOf(view, w->hwnd);
    writeForeground(Foreground{root, w->hwnd});
    raiseInOrder(root);
    return TRUE;
}

BOOL AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL) {
    // The desktop never refuses the foreground, so attaching input changes
    // nothing; the call fails as the system's does for the same thread or none.
    if (idAttach == 0 || idAttachTo == 0 || idAttach == idAttachTo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

HWND SetFocus(HWND hWnd) {
    DesktopView view;
    // Read before the write below, so that the return value is the previous focus. With a null
    // handle nothing is written.
    Foreground fg = readForeground();
    if (hWnd != nullptr) {
        const WinInfo *w = findOrFail(view, hWnd);
        if (w == nullptr)
            return nullptr;
        uint32_t root = rootOf(view, w->hwnd);
        writeForeground(Foreground{root, w->hwnd});
    }
    return view.find(fg.focus) ? toHwnd(fg.focus) : nullptr;
}

HWND GetFocus() {
    DesktopView view;
    Foreground fg = readForeground();
    const WinInfo *w = view.find(fg.focus);
    // Focus is reported only to the thread that owns the window; other threads get null.
    // GetActiveWindow filters the foreground window in the same way.
    return w && w->threadId == GetCurrentThreadId() ? toHwnd(fg.focus) : nullptr;
}

HWND GetActiveWindow() {
    DesktopView view;
    Foreground fg = readForeground();
    const WinInfo *w = view.find(fg.window);
    return w && w->threadId == GetCurrentThreadId() ? toHwnd(fg.window) : nullptr;
}

BOOL GetGUIThreadInfo(DWORD idThread, PGUITHREADINFO gui) {
    if (gui == nullptr || gui->cbSize != sizeof(GUITHREADINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DesktopView view;
    Foreground fg = readForeground();
    const WinInfo *fgWin = view.find(fg.window);
    const WinInfo *focus = view.find(fg.focus);
    // Zero stands for the thread of the foreground window.
    if (idThread == 0)
        idThread = fgWin ? fgWin->threadId : 0;
    // A thread counts as known only if it owns a top-level window.
    bool isKnown = false;
    for (uint32_t h : view.topLevel())
        isKnown = isKnown || view.find(h)->threadId == idThread;
    if (!isKnown) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The memset wipes cbSize as well, so it is saved and put back.
    DWORD size = gui->cbSize;
    std::memset(gui, 0, sizeof *gui);
    gui->cbSize = size;
    if (fgWin && fgWin->threadId == idThread)
        gui->hwndActive = toHwnd(fgWin->hwnd);
    if (focus && focus->threadId == idThread)
        gui->hwndFocus = toHwnd(focus->hwnd);
    return TRUE;
}

BOOL GetScrollInfo(HWND hWnd, int bar, LPSCROLLINFO info) {
    // This check also guards the array index below, since bar is used directly as the subscript.
    if (info == nullptr || (bar != SB_HORZ && bar != SB_VERT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DesktopView view;
    const WinInfo *w = findOrFail(view, hWnd);
    if (w == nullptr || !w->isScrollSet[bar])
        return FALSE;
    const SCROLLINFO &s = w->scroll[bar];
    // Only the fields named in the caller's mask are written; the rest of the structure stays as
    // it was.
    if (info->fMask & SIF_RANGE) {
        info->nMin = s.nMin;
        info->nMax = s.nMax;
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = s.nPage;
    if (info->fMask & SIF_POS)
        info->nPos = s.nPos;
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = s.nTrackPos;
    return TRUE;
}

int SetScrollInfo(HWND hWnd, int bar, LPCSCROLLINFO info, BOOL) {
    if (info == nullptr || (bar != SB_HORZ && bar != SB_VERT))
        return 0;
    int pos = 0;
    {
        State &st = state();
        std::lock_guard<std::mutex> lock(st.mutex);
        Window *w = findWindow(st, hWnd);
        if (w == nullptr)
            return 0;
        ScrollState &s = w->scroll[bar];
        s.isSet = true;
        // Fields outside the mask keep their stored values: setting only SIF_POS to 40 leaves
        // range and page alone.
        if (info->fMask & SIF_RANGE) {
            s.info.nMin = info->nMin;
            s.info.nMax = info->nMax;
        }
        if (info->fMask & SIF_PAGE)
            s.info.nPage = info->nPage;
        if (info->fMask & SIF_POS)
            s.info.nPos = info->nPos;
        if (info->fMask & SIF_TRACKPOS)
            s.info.nTrackPos = info->nTrackPos;
        s.info.cbSize = sizeof(SCROLLINFO);
        s.info.fMask = SIF_ALL;
        // Returns the position after the update, even when the mask did not include it.
        pos = s.info.nPos;
    }
    publishWindows();
    return pos;
}
