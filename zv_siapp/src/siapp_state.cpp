#include "siapp_state.h"

#include <pthread.h>

#include <chrono>

#include "zv_dll_state.h"

extern "C" {
__attribute__((visibility("default"))) int32_t SpwErrorVal = 0;
}

std::atomic<UINT> gSpaceWareMsg{0};
std::atomic<bool> gIsConnected{false};
std::atomic<bool> gIsInvokedByMyself{false};
std::atomic<bool> gIsMastercam{false};
std::atomic<bool> gIsReading{false};
std::atomic<bool> gIsEventAvailable{false};
std::atomic<bool> gIsLastMsgHandled{true};
std::atomic<int32_t> gLastEventTime{0};

namespace {

SiAppGlobals *gSiAppGlobalsP = nullptr;

// Before a fork the reading thread is held outside the host's window system
// (see mPostingMutex). In the forked child, where only the forking thread
// lives on, the child starts unconnected with globals of its own (the client
// code's fork handler has let go of the parent's connection), so that its
// SiInitialize connects anew; its windows are opened anew too. Only memory is
// touched here.
void holdPostingForFork() {
    if (gSiAppGlobalsP != nullptr)
        gSiAppGlobalsP->mPostingMutex.lock();
}

void releasePostingInParent() {
    if (gSiAppGlobalsP != nullptr)
        gSiAppGlobalsP->mPostingMutex.unlock();
}

void takeOverInForkedChild() {
    SiAppGlobals *parentP = gSiAppGlobalsP;
    if (parentP == nullptr)
        return;
    parentP->mPostingMutex.unlock();
    gSiAppGlobalsP = new SiAppGlobals();
    gSiAppGlobalsP->mLeftByParentP = parentP;
    gIsConnected = false;
    gIsReading = false;
    gIsEventAvailable = false;
    gIsLastMsgHandled = true;
}

// The start-up order: the logger (priority 101), the client code's globals
// with the settings of siapp_dll.ini, which configure the logger (102), then
// the library's own (103). Nothing connects at load. The fork handler goes
// with the library when it is unloaded.
__attribute__((constructor(103))) void startUpSiApp() {
    gSiAppGlobalsP = new SiAppGlobals();
    // Registered after the client code's handlers, so its lock is taken
    // before theirs (the log lock, which the reading thread may need while it
    // posts).
    pthread_atfork(&holdPostingForFork, &releasePostingInParent, &takeOverInForkedChild);
}

// A host that unloads the library without SiTerminate leaves a reading
// thread behind: it is stopped before the objects it uses go.
__attribute__((destructor(103))) void tearDownSiApp() {
    gSiAppGlobalsP->mReadingThread.stop();
    delete gSiAppGlobalsP;
    gSiAppGlobalsP = nullptr;
}

// The end of the reading thread at an unload. The static objects of the
// library are destroyed before its destructor functions run (tearDownSiApp
// comes too late for a thread that still logs and posts), in the reverse
// order of their making; this one is made when the thread first starts,
// after every object made at load, so it goes first. The calls under way
// inside the client code are ended first, so that the thread's wait in a
// fetch ends at once.
struct ReadingStopAtUnload {
    ~ReadingStopAtUnload() {
        endCallsInside();
        if (gSiAppGlobalsP != nullptr)
            gSiAppGlobalsP->mReadingThread.stop();
    }
};

}  // namespace

SiAppGlobals &siAppGlobals() {
    return *gSiAppGlobalsP;
}

void stopReadingAtUnload() {
    static ReadingStopAtUnload stopAtUnload;
}

void setReading(bool isReading) {
    SiAppGlobals &g = siAppGlobals();
    {
        std::lock_guard<std::mutex> lock(g.mReadingMutex);
        gIsReading.store(isReading);
    }
    g.mReadingChanged.notify_all();
}

bool waitForReading(bool wanted, int waitMs) {
    SiAppGlobals &g = siAppGlobals();
    std::unique_lock<std::mutex> lock(g.mReadingMutex);
    g.mReadingChanged.wait_for(lock, std::chrono::milliseconds(waitMs),
                               [wanted] { return gIsReading.load() == wanted; });
    return gIsReading.load();
}

void logInvoked(const char *function) {
    SIAPP_LOG(INF, function) << "Invoked." << LOG_END;
}

int answerZero(const char *function) {
    logInvoked(function);
    setSpwError(SPW_NO_ERROR);
    return SPW_NO_ERROR;
}
