// Each sample of the reading thread becomes the pending event, and a host
// window chosen from the foreground and the registered windows is told with
// the library's registered message. One message at most is outstanding: the
// next goes out when the host has fetched the event (SiGetEvent) or when the
// skip time-out has run out.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "siapp_state.h"
#include "zv_dll_state.h"

// The counters of the posted message; they only grow, across connections.
SIAPP_INTERNAL int64_t gWParam;
SIAPP_INTERNAL int64_t gLParam;
// Time of the first sample skipped while a message waits; 0 for none.
SIAPP_INTERNAL int32_t lastUnhandledMsgTime;
// The window that the previous sample was meant for.
SIAPP_INTERNAL HWND gLastTargetHwnd;

int64_t gWParam = 0;
int64_t gLParam = 0x20000;
int32_t lastUnhandledMsgTime = 0;
HWND gLastTargetHwnd = nullptr;

namespace {

constexpr int32_t MOTION_EVENT_CODE = -1;
constexpr int64_t WPARAM_STEP = 256;
// GetGUIThreadInfo's record size on 64-bit systems.
constexpr DWORD GUI_THREAD_INFO_SIZE = 72;

// a - b of two 32-bit times that wrap.
int32_t msBetween(int32_t later, int32_t earlier) {
    return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

bool isIn(const std::vector<HWND> &list, HWND hWnd) {
    return std::find(list.begin(), list.end(), hWnd) != list.end();
}

std::vector<HWND> openedWindows() {
    SiAppGlobals &g = siAppGlobals();
    std::lock_guard<std::mutex> lock(g.mWindowMutex);
    return g.mOpenedHwndList;
}

// "<handle> ('<title>', '<class>')", the form of the window lines.
std::string windowText(HWND hWnd) {
    std::string title;
    std::string className;
    getWindowTitleAndClass(hWnd, title, className);
    return Util::toString(hWnd) + " ('" + title + "', '" + className + "')";
}

bool isDebugOn() {
    return gLogging.isLogTypeOn(DBG);
}

HWND searchChildren(const std::vector<HWND> &list, HWND parent, int depth) {
    HWND child = GetTopWindow(parent);
    HWND last = nullptr;
    bool isLastAnEnd = false;
    for (; child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (isDebugOn()) {
            SIAPP_LOG(DBG, "getTopWindow")
                << std::string(3 * depth, ' ') << windowText(child) << LOG_END;
        }
        const bool isListed = isIn(list, child);
        if (isListed && IsWindowVisible(child))
            return child;
        const bool hasChildren = GetTopWindow(child) != nullptr;
        if (hasChildren) {
            if (HWND found = searchChildren(list, child, depth + 1))
                return found;
        }
        last = child;
        isLastAnEnd = isListed && !hasChildren;
    }
    // A listed but hidden window without children ends the row of siblings.
    return isLastAnEnd ? last : nullptr;
}

struct Foreground {
    HWND mFg = nullptr;
    HWND mActive = nullptr;
    HWND mFocus = nullptr;
};

Foreground readForeground() {
    Foreground f;
    f.mFg = GetForegroundWindow();
    DWORD procId = 0;
    const DWORD threadId = GetWindowThreadProcessId(f.mFg, &procId);
    GUITHREADINFO info{};
    info.cbSize = GUI_THREAD_INFO_SIZE;
    const bool isOk = GetGUIThreadInfo(threadId, &info) != FALSE;
    if (isOk) {
        f.mActive = info.hwndActive;
        f.mFocus = info.hwndFocus;
    }
    if (isDebugOn()) {
        const char *fn = "getTopWindowOfForegroundApplsOpenWindows";
        SIAPP_LOG(DBG, fn) << " fgWndHdl: " << windowText(f.mFg) << LOG_END;
        SIAPP_LOG(DBG, fn) << "isOk: " << (isOk ? 1 : 0) << ", threadId: " << threadId
                           << ", procId: " << procId << LOG_END;
        SIAPP_LOG(DBG, fn) << "actWndHdl: " << windowText(f.mActive) << LOG_END;
        SIAPP_LOG(DBG, fn) << "fcsWndHdl: " << windowText(f.mFocus) << LOG_END;
    }
    return f;
}

HWND chooseBySearch(const std::vector<HWND> &list, const Foreground &f) {
    const char *fn = "getTopWindowOfForegroundApplsOpenWindows";
    if (gIsMastercam.load() && f.mFg != nullptr && isIn(list, f.mFg))
        return f.mFg;
    if (f.mFocus != nullptr && isIn(list, f.mFocus))
        return f.mFocus;
    if (HWND top = searchChildren(list, f.mFg, 0)) {
        if (isDebugOn()) {
            SIAPP_LOG(DBG, fn) << "topWindow: " << windowText(top) << LOG_END;
        }
        return top;
    }
    HWND fallback = gLastTargetHwnd;
    if (fallback == nullptr && !list.empty())
        fallback = list.front();
    SIAPP_LOG(DBG, fn) << "No fitting top window found. Send data to HWND "
                       << Util::toString(fallback) << LOG_END;
    return fallback;
}

// What handleMsg decided under the lock.
struct PostPlan {
    bool mIsToPost = false;
    WPARAM mWParam = 0;
    LPARAM mLParam = 0;
};

// Free: the sample goes out when there is a target; the counters advance
// and the flags change before the post, so that the host's fetch, which can
// come as soon as the message is queued, finds the event. Caller holds the
// lock.
PostPlan planPost(HWND target) {
    PostPlan plan;
    lastUnhandledMsgTime = 0;
    if (target == nullptr)
        return plan;
    SIAPP_LOG(TRC, "handleMsg") << "About to send message " << gSpaceWareMsg.load() << " to window "
                                << Util::toString(target) << LOG_END;
    gWParam += WPARAM_STEP;
    gLParam += 1;
    plan = {true, static_cast<WPARAM>(gWParam), static_cast<LPARAM>(gLParam)};
    gIsEventAvailable.store(true);
    gIsLastMsgHandled.store(false);
    return plan;
}

// Waiting: the sample is not posted; the first one skipped starts the clock,
// a later one past the skip time-out frees posting for the next sample.
// Caller holds the lock.
void skipSample(int32_t now) {
    SIAPP_LOG(WRN, "handleMsg") << "Last message not handled - new message skipped." << LOG_END;
    if (lastUnhandledMsgTime == 0) {
        lastUnhandledMsgTime = now;
        SIAPP_LOG(TRC, "handleMsg")
            << "lastUnhandledMsgTime: " << static_cast<uint32_t>(lastUnhandledMsgTime) << LOG_END;
        return;
    }
    const int32_t elapsed = msBetween(now, lastUnhandledMsgTime);
    SIAPP_LOG(TRC, "handleMsg") << "Messages skipped since " << elapsed << "ms. " << LOG_END;
    if (elapsed > dllGlobals().mSettings.mSkipTimeout) {
        gIsLastMsgHandled.store(true);
        lastUnhandledMsgTime = 0;
        SIAPP_LOG(TRC, "handleMsg")
            << "Timeout reached. Posting of messages started again ..." << LOG_END;
    }
}

void postFailed(HWND target) {
    const DWORD error = GetLastError();
    {
        SiAppGlobals &g = siAppGlobals();
        std::lock_guard<std::mutex> lock(g.mEventMutex);
        gIsEventAvailable.store(false);
        gIsLastMsgHandled.store(true);
    }
    if (error == ERROR_INVALID_WINDOW_HANDLE)
        eraseHwndFromOpenedWindowList(target);
    SIAPP_LOG(ERR, "handleMsg") << "PostMessage() failed! GetLastError: " << error << LOG_END;
}

}  // namespace

// Takes the list lock for a copy of the list only: the search asks the
// window system and must not hold up the host's own calls.
HWND getTopWindow(HWND parent, int depth) {
    return searchChildren(openedWindows(), parent, depth);
}

HWND getTopWindowOfForegroundApplsOpenWindows() {
    const std::vector<HWND> list = openedWindows();
    const Foreground f = readForeground();
    HWND result = nullptr;
    if (!dllGlobals().mSettings.mIsTopWndSearch) {
        result = list.empty() ? nullptr : list.front();
        SIAPP_LOG(TRC, "getTopWindowOfForegroundApplsOpenWindows")
            << "Sending data to HWND " << Util::toString(result) << LOG_END;
    } else {
        result = chooseBySearch(list, f);
    }
    gLastTargetHwnd = result;
    return result;
}

void fillPendingEvent(int16_t x, int16_t y, int16_t z, int16_t a, int16_t b, int16_t c,
                      int32_t event, int32_t, int32_t, SiSpwEvent *record) {
    const int32_t now = Util::getTimeMs();
    record->period = msBetween(now, gLastEventTime.load());
    gLastEventTime.store(now);
    if (event == MOTION_EVENT_CODE) {
        record->bData = SiButtonData{};
        const bool isZero = x == 0 && y == 0 && z == 0 && a == 0 && b == 0 && c == 0;
        record->type = isZero ? SI_ZERO_EVENT : SI_MOTION_EVENT;
    } else {
        record->type = 0;
    }
    // Widened before the sign changes, so -32768 becomes 32768.
    const int32_t values[6] = {x, y, -static_cast<int32_t>(z), a, b, -static_cast<int32_t>(c)};
    std::copy(std::begin(values), std::end(values), record->mData);
}

void handleMsg(int16_t x, int16_t y, int16_t z, int16_t a, int16_t b, int16_t c, int32_t event,
               int32_t tvSec, int32_t tvUsec) {
    const int32_t now = Util::getTimeMs();
    SIAPP_LOG(INF, "handleMsg") << "Invoked. " << LOG_END;
    const HWND target = getTopWindowOfForegroundApplsOpenWindows();
    PostPlan plan;
    {
        SiAppGlobals &g = siAppGlobals();
        std::lock_guard<std::mutex> lock(g.mEventMutex);
        fillPendingEvent(x, y, z, a, b, c, event, tvSec, tvUsec, &g.mPendingEvent);
        if (gIsLastMsgHandled.load())
            plan = planPost(target);
        else
            skipSample(now);
    }
    if (plan.mIsToPost &&
        PostMessageA(target, gSpaceWareMsg.load(), plan.mWParam, plan.mLParam) == FALSE)
        postFailed(target);
}

void siAppSetClock(Util::NowMsFn source) {
    Util::setTimeSource(source, nullptr);
}
