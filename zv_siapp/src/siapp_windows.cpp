// The host's windows that want the device's events: registration, opening,
// closing, and the list that the reading thread picks its targets from.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "siapp_state.h"

namespace {

// Window titles and class names are read into buffers of this size.
constexpr int WINDOW_TEXT_SIZE = 50;
constexpr const char *DASHES = "---------------------";

// Caller holds the list lock.
void logOpenedHwndList(const char *function) {
    // The list is used by reference, not copied, so it must not change during the loop. The lock
    // cannot be taken here, as the callers already hold this std::mutex and it is not recursive.
    // Index 0 is the window registered last.
    const std::vector<HWND> &list = siAppGlobals().mOpenedHwndList;
    for (size_t i = 0; i < list.size(); ++i) {
        SIAPP_LOG(CRT, function) << "gOpenedHwndList[" << static_cast<int>(i)
                                 << "]: " << Util::toString(list[i]) << LOG_END;
    }
}

// The owner of the window: its process id and image file name in the form
// the kernel gives ("" when it cannot be read).
void fillOpenData(SiOpenData &data, HWND hWnd) {
    // Starts at 0 so that the log entry and the record have a defined value even if the call below
    // stores no process id.
    DWORD pid = 0;
    const DWORD tid = GetWindowThreadProcessId(hWnd, &pid);
    char exeFile[SI_MAXPATH] = {};
    DWORD byteNum = 0;
    // Opening the process can fail, for instance for lack of rights. The function then goes on
    // with an empty exeFile and byteNum 0, and the rest of the record is filled as usual.
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process != nullptr) {
        byteNum = GetProcessImageFileNameA(process, exeFile, sizeof(exeFile));
        CloseHandle(process);
    }
    SIAPP_LOG(CRT, "SiOpenWinInit")
        << "PID: " << pid << ", TID: " << tid << ", byteNum: " << byteNum << LOG_END;
    // data is the shared mOpenData, so the caller must hold mWindowMutex. The reset clears what
    // the previously registered window left there; the record describes one window at a time.
    data = SiOpenData{};
    data.hWnd = hWnd;
    data.transCtl = nullptr;
    data.processID = pid;
    strncpy(data.exeFile, exeFile, sizeof(data.exeFile));
    data.libFlag = 1;
}

void logOpenData(const SiOpenData &data) {
    SIAPP_LOG(CRT, "SiOpenWinInit")
        << "gOpenData.hWnd     : " << Util::toString(data.hWnd) << LOG_END;
    SIAPP_LOG(CRT, "SiOpenWinInit")
        << "gOpenData.transCtl : " << Util::toString(data.transCtl) << LOG_END;
    SIAPP_LOG(CRT, "SiOpenWinInit") << "gOpenData.processID: " << data.processID << LOG_END;
    // strnlen stops at SI_MAXPATH, so the read stays inside the array even when the text fills all
    // 260 bytes and has no NUL.
    SIAPP_LOG(CRT, "SiOpenWinInit")
        << "gOpenData.exeFile  : " << std::string(data.exeFile, strnlen(data.exeFile, SI_MAXPATH))
        << LOG_END;
    SIAPP_LOG(CRT, "SiOpenWinInit") << "gOpenData.libFlag  : " << data.libFlag << LOG_END;
}

std::string typeMaskText(const SiTypeMask *tMaskP) {
    std::ostringstream text;
    if (tMaskP != nullptr) {
        // The cast is needed because a stream prints a uint8_t as a character. A mask starting
        // with 255, 1, 0 reads "255, 1, 0" and so on; a null mask gives an empty text.
        for (size_t i = 0; i < sizeof(tMaskP->mask); ++i)
            text << (i > 0 ? ", " : "") << static_cast<unsigned>(tMaskP->mask[i]);
    }
    return text.str();
}

// Takes the lock itself, so it must not be called with mWindowMutex held. The answer can be out of
// date once the lock is released.
bool isListed(HWND hWnd) {
    SiAppGlobals &g = siAppGlobals();
    std::lock_guard<std::mutex> lock(g.mWindowMutex);
    return std::find(g.mOpenedHwndList.begin(), g.mOpenedHwndList.end(), hWnd) !=
           g.mOpenedHwndList.end();
}

}  // namespace

// At most 49 characters and the NUL fit, so longer names are cut. A return of 0 gives an empty
// string, whether the text is empty or the call failed.
void getWindowTitleAndClass(HWND hWnd, std::string &title, std::string &className) {
    char text[WINDOW_TEXT_SIZE] = {};
    title = GetWindowTextA(hWnd, text, WINDOW_TEXT_SIZE) == 0 ? std::string() : std::string(text);
    char cls[WINDOW_TEXT_SIZE] = {};
    className = GetClassNameA(hWnd, cls, WINDOW_TEXT_SIZE) == 0 ? std::string() : std::string(cls);
}

void eraseHwndFromOpenedWindowList(HWND hWnd) {
    SiAppGlobals &g = siAppGlobals();
    std::lock_guard<std::mutex> lock(g.mWindowMutex);
    if (g.mOpenedHwndList.empty())
        return;
    // A window that is not listed changes nothing, but the list is still logged. One erase is
    // enough because SiOpenWinInit never inserts a window twice.
    auto it = std::find(g.mOpenedHwndList.begin(), g.mOpenedHwndList.end(), hWnd);
    if (it != g.mOpenedHwndList.end())
        g.mOpenedHwndList.erase(it);
    logOpenedHwndList("eraseHwndFromOpenedWindowList");
}

SIAPP_EXPORT void SiOpenWinInit(SiOpenData *dataP, HWND hWnd) {
    // Asked before SiInitialize can run, so it tells how the list stood when the call came in.
    const bool isKnown = isListed(hWnd);
    SIAPP_LOG(CRT, "SiOpenWinInit") << "Invoked. dataP: " << Util::toString(dataP)
                                    << ", hWnd: " << Util::toString(hWnd) << LOG_END;
    // This comes before the check for a known window, so registering the same window again also
    // brings back a lost connection. The flag is stored first so that it is already set while
    // SiInitialize runs.
    if (!gIsConnected.load()) {
        gIsInvokedByMyself.store(true);
        SiInitialize();
    }
    if (isKnown) {
        SIAPP_LOG(TRC, "SiOpenWinInit")
            << "hWnd " << Util::toString(hWnd) << "is already known." << LOG_END;
        return;
    }
    SiAppGlobals &g = siAppGlobals();
    {
        std::lock_guard<std::mutex> lock(g.mWindowMutex);
        // The search is repeated under the lock because another thread may have added the window
        // since isListed. New windows go to the front: registering A and then B gives [B, A], and
        // SiOpen, which takes the back, returns A until A is closed.
        if (std::find(g.mOpenedHwndList.begin(), g.mOpenedHwndList.end(), hWnd) ==
            g.mOpenedHwndList.end())
            g.mOpenedHwndList.insert(g.mOpenedHwndList.begin(), hWnd);
        fillOpenData(g.mOpenData, hWnd);
        logOpenData(g.mOpenData);
        logOpenedHwndList("SiOpenWinInit");
    }
    setSpwError(SPW_NO_ERROR);
    SIAPP_LOG(CRT, "SiOpenWinInit") << "Leaving ..." << LOG_END;
}

SIAPP_EXPORT SiHdl SiOpen(const char *appNameP, int devID, SiTypeMask *tMaskP, int mode,
                          SiOpenData *dataP) {
    SIAPP_LOG(CRT, "SiOpen") << "Invoked." << LOG_END;
    SIAPP_LOG(DBG, "SiOpen") << DASHES << LOG_END;
    SIAPP_LOG(DBG, "SiOpen") << "Input parameters:" << LOG_END;
    // A null name is replaced because streaming a null char pointer is undefined.
    SIAPP_LOG(DBG, "SiOpen") << "appNameP      : " << (appNameP != nullptr ? appNameP : "")
                             << LOG_END;
    SIAPP_LOG(DBG, "SiOpen") << "devID         : " << devID << LOG_END;
    SIAPP_LOG(DBG, "SiOpen") << "tMaskP        : " << Util::toString(tMaskP) << LOG_END;
    SIAPP_LOG(DBG, "SiOpen") << "tMaskP->mask[]: " << typeMaskText(tMaskP) << LOG_END;
    SIAPP_LOG(DBG, "SiOpen") << "mode          : " << mode << LOG_END;
    SIAPP_LOG(DBG, "SiOpen") << "dataP (unused): " << Util::toString(dataP) << LOG_END;
    SIAPP_LOG(DBG, "SiOpen") << DASHES << LOG_END;
    setSpwError(SPW_NO_ERROR);

    SiAppGlobals &g = siAppGlobals();
    // Stays null when no window is registered, as back() must not be called on an empty vector.
    HWND result = nullptr;
    {
        // One lock covers both the logging and the choice, so the logged list is the one the
        // result comes from. Titles and class names serve the log only.
        std::lock_guard<std::mutex> lock(g.mWindowMutex);
        for (size_t i = 0; i < g.mOpenedHwndList.size(); ++i) {
            std::string title;
            std::string className;
            getWindowTitleAndClass(g.mOpenedHwndList[i], title, className);
            SIAPP_LOG(CRT, "SiOpen") << "gOpenedHwndList[" << static_cast<int>(i)
                                     << "]: " << Util::toString(g.mOpenedHwndList[i]) << " ('"
                                     << title << "', '" << className << "')" << LOG_END;
        }
        // The earliest registered window that is still listed.
        if (!g.mOpenedHwndList.empty())
            result = g.mOpenedHwndList.back();
    }
    SIAPP_LOG(DBG, "SiOpen") << "siHdlP: " << Util::toString(result) << LOG_END;
    SIAPP_LOG(CRT, "SiOpen") << "Leaving ..." << LOG_END;
    return result;
}

SIAPP_EXPORT int SiClose(SiHdl hdl) {
    SIAPP_LOG(CRT, "SiClose") << "Invoked. hdl: " << Util::toString(hdl) << LOG_END;
    // The handle is the window value that SiOpen returned, so the cast back is enough to find its
    // entry. Only the list entry goes, not the window itself, and a handle that is not listed also
    // ends in SPW_NO_ERROR.
    eraseHwndFromOpenedWindowList(static_cast<HWND>(hdl));
    setSpwError(SPW_NO_ERROR);
    return SPW_NO_ERROR;
}
