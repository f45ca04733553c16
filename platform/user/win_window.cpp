// Classes, creation and destruction of windows, window data, showing and
// moving.
#include "box_wait.h"
#include "desk_link.h"
#include "desk_state.h"
#include "desk_store.h"
#include "desk_view.h"
#include "zvplat/win_system.h"

#include <algorithm>

using namespace zvplat::desk;

namespace {

// Runs the life of a window from class registration through creation, showing and moving to
// destruction. A window held in this process lives in State and is changed under its mutex; the
// change is then made visible to the desktop with publishWindows. Showing or moving a window found
// only in the DesktopView is sent to its owner as a Wire. Window procedures are called with the
// mutex released, since they may call back into these functions and the mutex is not recursive.
constexpr DWORD kErrorCannotFindClass = 1407;
constexpr uint32_t kHandleBlock = 32;

// Handles come from the desktop's counter a block at a time.
HWND newHandle() {
    // Allocated and never freed, so threads still running during process exit cannot meet a
    // destroyed mutex.
    static std::mutex *mutex = new std::mutex;
    static uint32_t next = 0;
    static uint32_t end = 0;
    static std::string dir;
    std::lock_guard<std::mutex> lock(*mutex);
    std::string now = storeDir();
    // A fresh block is also taken when the store directory changes, because the remaining handles
    // belong to the counter of the old one.
    if (next == end || now != dir) {
        next = allocHandles(kHandleBlock);
        // Handles advance by 2, so 32 of them span 64 values: a block starting at 100 runs from
        // 100 to 162 and ends at 164.
        end = next + kHandleBlock * 2;
        dir = now;
    }
    HWND h = toHwnd(next);
    next += 2;
    return h;
}

ATOM registerClass(const std::string &name, UINT style, WNDPROC proc, HINSTANCE instance,
                   HICON icon) {
    if (name.empty() || proc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Shared by all registrations and changed only while the state lock is held.
    static ATOM nextAtom = 0xC000;
    State &st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    // The lower-case key makes lookups ignore case, while ClassInfo keeps the spelling given by
    // the caller.
    std::string key = lowerCase(name);
    if (st.classes.count(key) != 0) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    ClassInfo c;
    c.name = name;
    c.style = style;
    c.proc = proc;
    c.instance = instance;
    c.icon = icon;
    st.classes.emplace(key, c);
    // Stays at 0xFFFF once it gets there; wrapping round would yield 0, which callers read as
    // failure.
    return nextAtom == 0xFFFF ? nextAtom : nextAtom++;
}

// The window's place on the screen (children are kept relative to their parent).
RECT makeRect(int x, int y, int width, int height) {
    // A default x discards y too, and a default width discards height: x = CW_USEDEFAULT with y =
    // 50 gives 0, 0. This also keeps the marker value out of the sums below.
    if (x == CW_USEDEFAULT)
        x = y = 0;
    if (width == CW_USEDEFAULT)
        width = height = 0;
    // Negative sizes count as zero, so right is never left of left, nor bottom above top.
    return RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
}

// True for a window held in this process's State. threadId is written only on success, and the
// lock is gone on return.
bool isLocal(HWND h, DWORD *threadId = nullptr) {
    State &st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    Window *w = findWindow(st, h);
    if (w && threadId)
        *threadId = w->threadId;
    return w != nullptr;
}

// A window of another process: the owner's id, else 0.
DWORD remoteOwner(HWND h) {
    const std::optional<WinInfo> w = findWindowInfo(handleValue(h));
    return w ? w->processId : 0;
}

// Sends WM_DESTROY to the parent before its children, and WM_NCDESTROY after they are gone. For a
// parent P with child C the order is P destroy, C destroy, C ncdestroy, P ncdestroy. A window
// already removed is skipped. Callers publish afterwards, once for the whole tree.
void destroyTree(HWND h) {
    State &st = state();
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        Window *w = findWindow(st, h);
        if (w == nullptr)
            return;
        // Set before any message goes out, so that a DestroyWindow call from inside a handler is
        // refused instead of starting the teardown again.
        w->isDestroying = true;
        // Copied because the recursion and the handlers run without the lock and may change the
        // original list.
        children = w->children;
    }
    callWindowProc(h, WM_DESTROY, 0, 0);
    for (HWND c : children)
        destroyTree(c);
    callWindowProc(h, WM_NCDESTROY, 0, 0);
    std::vector<HWND> dropped;
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        dropWindow(st, h, dropped);
    }
    // dropWindow lists what it removed, and the same handles then leave the stacking order.
    std::vector<uint32_t> values;
    for (HWND d : dropped)
        values.push_back(handleValue(d));
    removeFromOrder(values);
}

}  // namespace

ATOM RegisterClassA(const WNDCLASSA *wc) {
    if (wc == nullptr || wc->lpszClassName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return registerClass(wc->lpszClassName, wc->style, wc->lpfnWndProc, wc->hInstance, wc->hIcon);
}

ATOM RegisterClassExA(const WNDCLASSEXA *wc) {
    // cbSize must match exactly, as it is what tells the caller passed this structure.
    if (wc == nullptr || wc->lpszClassName == nullptr || wc->cbSize != sizeof(WNDCLASSEXA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return registerClass(wc->lpszClassName, wc->style, wc->lpfnWndProc, wc->hInstance, wc->hIcon);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    if (className == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    State &st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    auto it = st.classes.find(lowerCase(className));
    if (it == st.classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A class stays registered as long as windows of it are counted.
    if (it->second.windowCount > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    st.classes.erase(it);
    return TRUE;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    // Nothing is loaded: the name pointer itself serves as the handle, with the standard arrow for
    // null. LoadIconA works the same way.
    return reinterpret_cast<HCURSOR>(const_cast<char *>(name ? name : IDC_ARROW));
}

HICON LoadIconA(HINSTANCE, LPCSTR name) {
    return reinterpret_cast<HICON>(const_cast<char *>(name ? name : IDI_APPLICATION));
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE hInstance,
                     LPVOID param) {
    zvplat::installBoxWaitHooks();  // boxes of a window thread serve its messages
    if (className == nullptr) {
        SetLastError(kErrorCannotFindClass);
        return nullptr;
    }
    const bool isChild = (style & WS_CHILD) != 0;
    // Taken before the class and parent are checked, so a failed creation still uses up a handle
    // value.
    HWND h = newHandle();
    State &st = state();
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        auto cls = st.classes.find(lowerCase(className));
        if (cls == st.classes.end()) {
            SetLastError(kErrorCannotFindClass);
            return nullptr;
        }
        // The parent is looked up in the local State only. A child cannot be made without it; for
        // other windows the parent argument is stored as owner without this check.
        Window *p = parent ? findWindow(st, parent) : nullptr;
        if (isChild && p == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        Window w;
        w.hwnd = h;
        w.threadId = GetCurrentThreadId();
        // Copied from the class, so replacing the procedure of one window later does not affect
        // others of its class.
        w.proc = cls->second.proc;
        w.classKey = cls->first;
        w.className = cls->second.name;
        w.title = windowName ? windowName : "";
        // Visibility is held in isVisible, not in the style bits; the window starts hidden and is
        // shown at the end if WS_VISIBLE was asked for.
        w.style = style & ~static_cast<DWORD>(WS_VISIBLE);
        w.exStyle = exStyle;
        w.instance = hInstance;
        w.rect = makeRect(x, y, width, height);
        if (isChild) {
            w.parent = parent;
            // For a child window the menu argument carries its numeric id.
            w.id = reinterpret_cast<LONG_PTR>(menu);
            // Children keep their creation order, the first on top.
            p->children.push_back(h);
        } else {
            w.owner = parent;
        }
        ++cls->second.windowCount;
        st.windows.emplace(h, std::move(w));
        ownQueue(st);
    }
    if (!isChild)
        raiseInOrder(handleValue(h));
    linkOpen();
    // The initializers follow the field order of the structure, which has height before width and
    // y before x. It lives on this stack frame, so handlers may use it only during the creation
    // messages.
    CREATESTRUCTA cs{
        param,      hInstance, menu,   parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    LPARAM csParam = reinterpret_cast<LPARAM>(&cs);
    // A zero answer cancels the creation. The window is already registered by then, so it goes
    // through the full teardown and its handlers see WM_DESTROY and WM_NCDESTROY.
    if (callWindowProc(h, WM_NCCREATE, 0, csParam) == 0) {
        destroyTree(h);
        publishWindows();
        return nullptr;
    }
    // A scratch rectangle: what the handler writes into it is not stored.
    RECT calc = makeRect(x, y, width, height);
    callWindowProc(h, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&calc));
    // Only -1 refuses here, unlike WM_NCCREATE where zero does.
    if (callWindowProc(h, WM_CREATE, 0, csParam) == -1) {
        destroyTree(h);
        publishWindows();
        return nullptr;
    }
    // Shown only after WM_CREATE has succeeded, so the handler runs while the window is still
    // hidden.
    if (style & WS_VISIBLE)
        applyShowWindow(h, (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : SW_SHOW);
    publishWindows();
    return h;
}

BOOL DestroyWindow(HWND hWnd) {
    DWORD owner = 0;
    if (!isLocal(hWnd, &owner)) {
        // A window that exists in another process gives access denied, and one that exists nowhere
        // gives an invalid handle. Below, a window of another thread in this process is denied as
        // well.
        SetLastError(remoteOwner(hWnd) != 0 ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (owner != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    {
        State &st = state();
        std::lock_guard<std::mutex> lock(st.mutex);
        if (findWindow(st, hWnd)->isDestroying) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
    }
    destroyTree(hWnd);
    publishWindows();
    return TRUE;
}

LRESULT DefWindowProcA(HWND hWnd, UINT msg, WPARAM, LPARAM) {
    switch (msg) {
        // Non-zero lets creation go on; a procedure that passes this message here needs no
        // handling of its own.
        case WM_NCCREATE: return TRUE;
        case WM_CLOSE: DestroyWindow(hWnd); return 0;
        // A window that does not object lets the session end.
        case WM_QUERYENDSESSION: return TRUE;
        // An empty paint cycle clears the invalid flag; without it the window would stay invalid.
        // It also counts as a paint and leaves the recorded text empty.
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hWnd, &ps);
            EndPaint(hWnd, &ps);
            return 0;
        }
        default: return 0;
    }
}

LRESULT DefWindowProcW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hWnd, msg, wParam, lParam);
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hWnd, msg, wParam, lParam) : 0;
}

BOOL IsWindow(HWND hWnd) {
    if (hWnd == nullptr)
        return FALSE;
    return isLocal(hWnd) || remoteOwner(hWnd) != 0;
}

LONG_PTR GetWindowLongPtrA(HWND hWnd, int index) {
    State &st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    Window *w = findWindow(st, hWnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
        case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
        case GWLP_ID: return w->id;
        case GWL_STYLE:
            // Visible and minimized are kept as separate flags and are merged into the style on
            // reading.
            return static_cast<LONG_PTR>(w->style | (w->isVisible ? WS_VISIBLE : 0) |
                                         (w->isIconic ? WS_MINIMIZE : 0));
        case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
        case GWLP_USERDATA: return w->userData;
        default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
}

LONG_PTR SetWindowLongPtrA(HWND hWnd, int index, LONG_PTR value) {
    State &st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    Window *w = findWindow(st, hWnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = 0;
    switch (index) {
        case GWLP_WNDPROC:
            old = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            return old;
        case GWLP_ID:
            old = w->id;
            w->id = value;
            return old;
        case GWL_STYLE:
            old = static_cast<LONG_PTR>(w->style);
            // These two bits are dropped because the flags hold that state. Writing back a style
            // read earlier, with WS_VISIBLE in it, therefore neither shows nor hides the window.
            // The old value returned lacks the merged bits too.
            w->style = static_cast<DWORD>(value) & ~static_cast<DWORD>(WS_VISIBLE | WS_MINIMIZE);
            return old;
        case GWL_EXSTYLE:
            old = static_cast<LONG_PTR>(w->exStyle);
            w->exStyle = static_cast<DWORD>(value);
            return old;
        case GWLP_USERDATA:
            old = w->userData;
            w->userData = value;
            return old;
        default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
}

namespace zvplat::desk {

// Returns whether the window was visible before the call, not whether the call succeeded.
BOOL applyShowWindow(HWND h, int cmdShow) {
    State &st = state();
    bool wasVisible = false;
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        Window *w = findWindow(st, h);
        if (w == nullptr)
            return FALSE;
        wasVisible = w->isVisible;
        switch (cmdShow) {
            case SW_HIDE: w->isVisible = false; break;
            case SW_SHOWMINIMIZED:
            case SW_MINIMIZE:
            case SW_SHOWMINNOACTIVE:
                w->isVisible = true;
                w->isIconic = true;
                break;
            case SW_SHOWNORMAL:
            case SW_SHOWMAXIMIZED:
            case SW_RESTORE:
            case SW_SHOWDEFAULT:
                w->isVisible = true;
                w->isIconic = false;
                break;
            // Other commands such as SW_SHOW and SW_SHOWNA make the window visible but leave
            // isIconic alone, so a minimized window stays minimized.
            default: w->isVisible = true; break;
        }
        // Only the change from hidden to visible asks for a repaint and wakes the waiters on the
        // owner's queue; showing a visible window again does not.
        if (w->isVisible && !wasVisible) {
            w->isInvalid = true;
            if (auto q = queueOf(st, w->threadId))
                q->cv.notify_all();
        }
    }
    publishWindows();
    return wasVisible ? TRUE : FALSE;
}

// The rectangle is stored as given, so for a child it must be relative to the parent.
void applyMoveWindow(HWND h, const RECT &rect) {
    State &st = state();
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        Window *w = findWindow(st, h);
        if (w == nullptr)
            return;
        w->rect = rect;
    }
    publishWindows();
}

}  // namespace zvplat::desk

BOOL ShowWindow(HWND hWnd, int cmdShow) {
    if (isLocal(hWnd))
        return applyShowWindow(hWnd, cmdShow);
    DesktopView view;
    const WinInfo *w = view.find(handleValue(hWnd));
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Wire wire;
    wire.kind = static_cast<uint32_t>(WireKind::Show);
    wire.hwnd = w->hwnd;
    wire.wParam = static_cast<uint64_t>(cmdShow);
    linkSend(endpointOf(*w), wire);
    // The answer is the visibility found in the view, as the owner handles the request on its own.
    return w->isVisible ? TRUE : FALSE;
}

// Minimizes the window; destroying it is the work of DestroyWindow.
BOOL CloseWindow(HWND hWnd) {
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    ShowWindow(hWnd, SW_MINIMIZE);
    return TRUE;
}

BOOL MoveWindow(HWND hWnd, int x, int y, int width, int height, BOOL) {
    RECT r{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    if (isLocal(hWnd)) {
        applyMoveWindow(hWnd, r);
        return TRUE;
    }
    DesktopView view;
    const WinInfo *w = view.find(handleValue(hWnd));
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Wire wire;
    wire.kind = static_cast<uint32_t>(WireKind::Move);
    wire.hwnd = handleValue(hWnd);
    // Two 32-bit coordinates share each 64-bit field, left and right in the low halves, top and
    // bottom in the high ones: left 10 and top 20 give 10 + 20 * 2^32. Casting to uint32_t first
    // keeps the sign bits of a negative left from overwriting the top.
    wire.wParam = static_cast<uint32_t>(r.left) | (uint64_t(static_cast<uint32_t>(r.top)) << 32);
    wire.lParam = static_cast<int64_t>(static_cast<uint32_t>(r.right) |
                                       (uint64_t(static_cast<uint32_t>(r.bottom)) << 32));
    return linkSend(endpointOf(*w), wire) ? TRUE : FALSE;
}

BOOL BringWindowToTop(HWND hWnd) {
    State &st = state();
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        Window *w = findWindow(st, hWnd);
        // A local child moves to the front of its parent's list, where the first is on top:
        // raising C in A, B, C gives C, A, B. The desktop order is not involved.
        if (w != nullptr && w->parent != nullptr) {
            Window *p = findWindow(st, w->parent);
            auto &kids = p->children;
            kids.erase(std::remove(kids.begin(), kids.end(), hWnd), kids.end());
            kids.insert(kids.begin(), hWnd);
            return TRUE;
        }
    }
    DesktopView view;
    const WinInfo *w = view.find(handleValue(hWnd));
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The desktop order is raised by the window itself, or by its parent if it has one.
    raiseInOrder(w->parent == 0 ? w->hwnd : w->parent);
    return TRUE;
}

BOOL SetWindowPos(HWND hWnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    DesktopView view;
    const WinInfo *w = view.find(handleValue(hWnd));
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Skipped only when both flags are set; with one of them, the other half of the rectangle is
    // filled in from the present one.
    if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
        RECT r = w->rect;
        if (w->parent != 0) {
            // Published rectangles are on the screen; a child moves within its parent.
            const WinInfo *p = view.find(w->parent);
            // A child published at 110, 70 in a parent at 100, 50 becomes 10, 20, the form
            // MoveWindow expects. Without this, a pure resize would shift the child by its
            // parent's position.
            r.left -= p->rect.left;
            r.right -= p->rect.left;
            r.top -= p->rect.top;
            r.bottom -= p->rect.top;
        }
        int nx = (flags & SWP_NOMOVE) ? r.left : x;
        int ny = (flags & SWP_NOMOVE) ? r.top : y;
        int ncx = (flags & SWP_NOSIZE) ? r.right - r.left : cx;
        int ncy = (flags & SWP_NOSIZE) ? r.bottom - r.top : cy;
        MoveWindow(hWnd, nx, ny, ncx, ncy, TRUE);
    }
    if (!(flags & SWP_NOZORDER) && w->parent == 0) {
        if (insertAfter == HWND_BOTTOM)
            lowerInOrder(w->hwnd);
        else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST)
            raiseInOrder(w->hwnd);
    }
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hWnd, SW_SHOWNA);
    // Comes last, so hiding wins if both flags are given.
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(hWnd, SW_HIDE);
    return TRUE;
}

BOOL SetWindowTextA(HWND hWnd, LPCSTR text) {
    {
        State &st = state();
        std::lock_guard<std::mutex> lock(st.mutex);
        Window *w = findWindow(st, hWnd);
        if (w == nullptr) {
            // Only windows held in this process can be renamed; any other handle ends here. Null
            // text, by contrast, is accepted and empties the title.
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        w->title = text ? text : "";
    }
    publishWindows();
    return TRUE;
}
