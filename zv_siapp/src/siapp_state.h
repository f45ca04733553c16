// The SiApp library's state: its globals, the log statement of its own code,
// and the way its exports are made. The globals are built by the library's
// start-up step, after the logger and the compiled-in client code (whose
// settings object reads siapp_dll.ini), and torn down before them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "worker_thread.h"
#include <vector>

#include "logging.h"
#include "siapp_types.h"
#include "util.h"

#define SIAPP_EXPORT extern "C" __attribute__((visibility("default")))
// An internal name that the library's open build (without the version
// script) shows, so that its tests can reach it by its plain name; the
// version script keeps it out of the library's exports.
#define SIAPP_INTERNAL extern "C" __attribute__((visibility("default")))

// Every log line of the library's own code names this source and the class
// ZvSiApp, whichever file it comes from.
#define SIAPP_LOG_FILE "src/zv_siapp"
#define SIAPP_LOG_AS(type, className, function)                                                    \
    if (gLoggingMagic.load(std::memory_order_acquire) != ZV_LOGGING_MAGIC ||                       \
        !gLogging.passes(static_cast<LogType>(type), SIAPP_LOG_FILE) ||                            \
        !gLogging.isToLog(                                                                         \
            static_cast<LogType>(type), SIAPP_LOG_FILE,                                            \
            Util::makeLogPrefix(SIAPP_LOG_FILE, __LINE__, (className), (function)))) {             \
    } else                                                                                         \
        gLogging
#define SIAPP_LOG(type, function) SIAPP_LOG_AS(type, "ZvSiApp", function)

// The error variable of the interface: a plain int that host programs read.
SIAPP_EXPORT int32_t SpwErrorVal;

// SpwErrorVal is written by every host thread without a lock (the last
// writer wins); the stores are atomic so that no reader sees a torn value.
inline void setSpwError(int32_t code) {
    std::atomic_ref<int32_t>(SpwErrorVal).store(code, std::memory_order_relaxed);
}
inline int32_t spwError() {
    return std::atomic_ref<int32_t>(SpwErrorVal).load(std::memory_order_relaxed);
}

// Flags that the reading thread and the host's threads share.
extern std::atomic<UINT> gSpaceWareMsg;
extern std::atomic<bool> gIsConnected;
extern std::atomic<bool> gIsInvokedByMyself;
SIAPP_INTERNAL std::atomic<bool> gIsMastercam;
extern std::atomic<bool> gIsReading;
extern std::atomic<bool> gIsEventAvailable;
extern std::atomic<bool> gIsLastMsgHandled;
extern std::atomic<int32_t> gLastEventTime;

// The globals that are objects, built in one step at load.
struct SiAppGlobals {
    // Serialises SiInitialize and SiTerminate: two host threads that start
    // and stop the library at once must not interleave a connection with a
    // disconnection.
    std::mutex mLifecycleMutex;
    // Its run flag is raised before the thread exists, so that a stop that
    // comes before the thread runs is not lost.
    WorkerThread mReadingThread{"reading"};
    // Signalled when the reading thread sets or clears gIsReading.
    std::mutex mReadingMutex;
    std::condition_variable mReadingChanged;

    // Written by connectToDaemon (under the lifecycle lock), read by the
    // file-name exports.
    std::mutex mFileNameMutex;
    std::string mDevPicFileName;
    std::string mLogoFileName;

    // The host windows, newest first; the list lock guards every walk.
    std::mutex mWindowMutex;
    std::vector<HWND> mOpenedHwndList;
    SiOpenData mOpenData{};

    // The event that the reading thread converted last. One lock guards it,
    // the two hand-over flags and the window list, so that a host never
    // gets a record mixed from two samples.
    std::mutex &mEventMutex = mWindowMutex;
    SiSpwEvent mPendingEvent{};

    // Held by the reading thread while it hands a sample to the host's window
    // system, and before a fork by the forking thread: the child never
    // inherits a lock of the window system held by the reading thread, which
    // does not exist there.
    std::mutex mPostingMutex;

    // In a forked child: the parent's globals, kept as the fork left them and
    // never used or destroyed (the reading thread and the lock holders of the
    // parent do not exist there).
    SiAppGlobals *mLeftByParentP = nullptr;
};

SiAppGlobals &siAppGlobals();

// Called before the reading thread starts: a host that unloads the library
// without SiTerminate then has the thread stopped before any of the
// library's static objects (the logger among them) is destroyed.
void stopReadingAtUnload();

// The flag gIsReading, set or cleared by the reading thread, with a wake-up
// for the waits of connectToDaemon and stopReadingThread.
void setReading(bool isReading);
// Waits until gIsReading equals wanted or waitMs passed; gIsReading then.
bool waitForReading(bool wanted, int waitMs);

// The INF entry "Invoked." of a call; answerZero also sets SpwErrorVal to
// 0 and gives 0, the answer of the calls that only accept their arguments.
void logInvoked(const char *function);
int answerZero(const char *function);

// Connects when not yet connected; also called by SiOpenWinInit.
SIAPP_EXPORT int SiInitialize();

// Host windows (siapp_windows.cpp).
void eraseHwndFromOpenedWindowList(HWND hWnd);
void getWindowTitleAndClass(HWND hWnd, std::string &title, std::string &className);

// The reading thread (siapp_reading.cpp).
void readMessages(const WorkerThread &self);

// A sample's conversion and its post to a host window (siapp_posting.cpp).
SIAPP_INTERNAL void handleMsg(int16_t x, int16_t y, int16_t z, int16_t a, int16_t b, int16_t c,
                              int32_t event, int32_t tvSec, int32_t tvUsec);
SIAPP_INTERNAL void fillPendingEvent(int16_t x, int16_t y, int16_t z, int16_t a, int16_t b,
                                     int16_t c, int32_t event, int32_t tvSec, int32_t tvUsec,
                                     SiSpwEvent *record);
SIAPP_INTERNAL HWND getTopWindowOfForegroundApplsOpenWindows();
SIAPP_INTERNAL HWND getTopWindow(HWND parent, int depth);
// The clock of the library's times (Util::getTimeMs); null: the system's.
SIAPP_INTERNAL void siAppSetClock(Util::NowMsFn source);

// Name tables (siapp_info.cpp).
std::string spwRetValToStr(int32_t code);
std::string siEventTypeToStr(int32_t type);
