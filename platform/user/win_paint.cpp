// Painting: invalid windows get WM_PAINT, and what is drawn is recorded.
#include "desk_state.h"
#include "zvplat/win_system.h"

#include <cstring>

using namespace zvplat::desk;

namespace {

// Keeps text output as data instead of pixels. A device context is the window handle under another
// type, so a draw call finds its window by casting back. InvalidateRect sets a flag, BeginPaint
// clears it and empties the painting list, the draw calls append to that list, and EndPaint moves
// it to painted. The window state is shared and is touched only under its mutex.
HWND windowOfDc(HDC hdc) {
    return reinterpret_cast<HWND>(hdc);
}

// Under the lock: records a drawn text on the window of the device context.
bool recordText(HDC hdc, const char *text, int count) {
    if (text == nullptr)
        return false;
    State &st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    Window *w = findWindow(st, windowOfDc(hdc));
    if (w == nullptr)
        return false;
    // A negative count means the text ends at its NUL; otherwise exactly count bytes are taken, so
    // "hello" with 2 records "he".
    size_t n = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
    w->painting.emplace_back(text, n);
    return true;
}

}  // namespace

BOOL InvalidateRect(HWND hWnd, const RECT *, BOOL) {
    State &st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    Window *w = findWindow(st, hWnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    w->isInvalid = true;
    if (auto q = queueOf(st, w->threadId))
        q->cv.notify_all();
    return TRUE;
}

BOOL UpdateWindow(HWND hWnd) {
    bool isToPaint = false;
    {
        State &st = state();
        std::lock_guard<std::mutex> lock(st.mutex);
        Window *w = findWindow(st, hWnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        isToPaint = w->isInvalid && w->isVisible;
    }
    // Sent after the lock is released, because the window procedure will call BeginPaint, which
    // takes the same mutex.
    if (isToPaint)
        SendMessageA(hWnd, WM_PAINT, 0, 0);
    return TRUE;
}

HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT paint) {
    State &st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    Window *w = findWindow(st, hWnd);
    if (w == nullptr || paint == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Cleared at the start, so an InvalidateRect made during painting survives EndPaint and asks
    // for another round.
    w->isInvalid = false;
    w->painting.clear();
    std::memset(paint, 0, sizeof *paint);
    paint->hdc = reinterpret_cast<HDC>(hWnd);
    paint->rcPaint = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return paint->hdc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT *) {
    State &st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    Window *w = findWindow(st, hWnd);
    if (w == nullptr)
        return FALSE;
    w->painted = std::move(w->painting);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    w->painting.clear();
    ++w->paintCount;
    return TRUE;
}

int DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT, UINT) {
    return recordText(hdc, text, count) ? 16 : 0;
}

BOOL TextOutA(HDC hdc, int, int, LPCSTR text, int count) {
    return recordText(hdc, text, count) ? TRUE : FALSE;
}
