/*
 * Turns a cap motion into scroll messages for the window under the cursor. scrollWindowAtCursor
 * finds that window with getSmallestWindowAt, sorts it by class name, reduces x, y and z to one
 * horizontal and one vertical amount, and hands them to the wheel path or the scroll bar path.
 * SendMessageW returns after the target has handled the message, and the caller's pause then sets
 * the pace of the steps. No state is kept between calls.
 */
#include "tree_list_scroll.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "util.h"

namespace treescroll {

namespace {

struct KindRow {
    const char *mPart;
    ScrollKind mKind;
};

// Matched as parts of the class name, in this order.
const KindRow KIND_ROWS[] = {
    {"SysTreeView32", ScrollKind::TREE}, {"TreeView", ScrollKind::TREE},
    {"SysListView32", ScrollKind::LIST}, {"ListBox", ScrollKind::LIST},
    {"Edit", ScrollKind::LIST},
};
const char *const WHEEL_CLASS = "QWidget";

constexpr int BASE_PAUSE_MS = 150;
constexpr int SHORT_LIST_MAX = 50;
constexpr int RANGE_PER_LINE = 100;
constexpr int MAX_LINES_PER_STEP = 10;
constexpr int CLASS_NAME_MAX = 256;

// The further the cap is pushed, the shorter the pause.
int stepPauseMs(int h, int v) {
    // Amounts of 100 and -40 give 150 - 50 = 100 ms; from 298 upwards the floor of 1 ms holds.
    return std::max(1, BASE_PAUSE_MS - std::max(std::abs(h), std::abs(v)) / 2);
}

std::string classNameOf(HWND w) {
    wchar_t name[CLASS_NAME_MAX] = {};
    const int n = GetClassNameW(w, name, CLASS_NAME_MAX);
    return Util::toString(std::wstring(name, n > 0 ? static_cast<size_t>(n) : 0));
}

void sendWheel(HWND w, int amount) {
    POINT cursor{};
    GetCursorPos(&cursor);
    // One notch is sent whatever the size of the amount, which acts through the pause instead. A
    // negative amount turns the wheel forward, matching SB_LINEUP in scrollLines.
    const short delta = amount < 0 ? WHEEL_DELTA : -WHEEL_DELTA;
    SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)),
                 MAKELPARAM(cursor.x, cursor.y));
    UpdateWindow(w);
}

bool scrollWheel(HWND w, int h, int v, const Pause &pause) {
    // Equal amounts send nothing, but the step still pauses and counts as handled.
    if (std::abs(h) < std::abs(v))
        sendWheel(w, v);
    else if (std::abs(v) < std::abs(h))
        sendWheel(w, h);
    pause(stepPauseMs(h, v));
    return true;
}

// Line scrolls along one bar; false when the window has no range to scroll.
bool scrollLines(HWND w, int bar, int amount, int h, int v, const Pause &pause) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(w, bar, &info))
        return false;
    if (info.nMin < 0 || info.nMax < 0 || info.nMin >= info.nMax || info.nPage == 0)
        return false;
    const UINT msg = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    // An nMax of 750 gives 7 lines, one below 200 gives 1, and 1000 or more gives 10.
    const int lines = std::clamp(info.nMax / RANGE_PER_LINE, 1, MAX_LINES_PER_STEP);
    // The position is read once, before the loop, so a step that reaches the end midway still
    // sends its remaining messages.
    const bool canGoBack = info.nPos > 0;
    const bool canGoOn = static_cast<long>(info.nPage) + info.nPos <= info.nMax;
    for (int i = 0; i < lines; ++i) {
        if (amount < 0 && canGoBack)
            SendMessageW(w, msg, SB_LINEUP, 0);
        else if (amount > 0 && canGoOn)
            SendMessageW(w, msg, SB_LINEDOWN, 0);
    }
    // Short ranges are slowed further: an nMax of 20 adds 30 ms, and from 50 on nothing is added.
    pause(stepPauseMs(h, v) + std::max(0, SHORT_LIST_MAX - info.nMax));
    return true;
}

}  // namespace

ScrollKind scrollKindOf(const std::string &className) {
    for (const KindRow &row : KIND_ROWS) {
        if (className.find(row.mPart) != std::string::npos)
            return row.mKind;
    }
    return className == WHEEL_CLASS ? ScrollKind::WHEEL : ScrollKind::NONE;
}

// With y = 30 and z = 10 the vertical amount is -30, which scrolls up; when y and z are equally
// large, z is taken.
bool scrollWindowAtCursor(int x, int y, int z, const Pause &pause) {
    try {
        POINT cursor{};
        if (!GetCursorPos(&cursor))
            return false;
        HWND w = getSmallestWindowAt(cursor);
        if (w == nullptr)
            return false;
        const ScrollKind kind = scrollKindOf(classNameOf(w));
        if (kind == ScrollKind::NONE)
            return false;
        // The vertical amount: whichever of y and z dominates.
        const int v = std::abs(y) > std::abs(z) ? -y : z;
        const int h = x;
        if (kind == ScrollKind::WHEEL)
            return scrollWheel(w, h, v, pause);
        if (std::abs(h) < std::abs(v))
            return scrollLines(w, SB_VERT, v, h, v, pause);
        if (std::abs(v) < std::abs(h))
            return scrollLines(w, SB_HORZ, h, h, v, pause);
        // No direction dominates, so the motion is swallowed without scrolling or pausing.
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace treescroll

namespace {

long windowArea(const RECT &r) {
    return static_cast<long>(r.right - r.left) * static_cast<long>(r.bottom - r.top);
}

}  // namespace

HWND getSmallestWindowAt(POINT pt) {
    HWND best = WindowFromPoint(pt);
    if (best == nullptr)
        return nullptr;
    RECT bestRect{};
    GetWindowRect(best, &bestRect);
    HWND parent = GetParent(best);
    if (parent == nullptr)
        return best;
    // GW_HWNDNEXT walks down the z-order, so the siblings looked at are those below the window
    // found.
    HWND candidate = GetWindow(best, GW_HWNDNEXT);
    for (;;) {
        const HWND before = best;
        for (; candidate != nullptr; candidate = GetWindow(candidate, GW_HWNDNEXT)) {
            RECT r{};
            GetWindowRect(candidate, &r);
            if (PtInRect(&r, pt) && GetParent(candidate) == parent && IsWindowVisible(candidate) &&
                windowArea(r) < windowArea(bestRect)) {
                best = candidate;
                bestRect = r;
            }
        }
        // A level that brought no smaller window ends the search. Otherwise the children of the
        // new best are tried, and they must be smaller still, since bestRect is kept.
        if (best == before)
            return best;
        parent = best;
        candidate = GetWindow(best, GW_CHILD);
        if (candidate == nullptr)
            return best;
    }
}
