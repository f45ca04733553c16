// Initialisation, the connection to the daemon with the announcement of the
// host, and the shutdown with the end of the reading thread.
#include <chrono>
#include <cstring>
#include <string>

#include "foreground_finder.h"
#include "siapp_state.h"
#include "zv_api.h"
#include "zv_dll_state.h"

namespace {

constexpr const char *SPACEWARE_MSG_NAME = "SpaceWareMessage00";
constexpr const char *DEFAULT_HOST_ID = "unknown";
constexpr const char *DEVICE_PICTURE = "device.png";
constexpr const char *LOGO_PICTURE = "footer_logo.png";
// The thread's start is tested this often, with a pause between tests.
constexpr int READING_START_TESTS = 20;
constexpr int READING_START_PAUSE_MS = 50;
// The thread's end is awaited in at most this many pauses.
constexpr int READING_STOP_COUNT = 5;
constexpr int READING_STOP_PAUSE_MS = 1000;
// A thread that has cleared gIsReading is about to return: the wait for that.
constexpr int READING_END_WAIT_MS = 100;

bool isRefusedHost(const std::string &id) {
    bool isRefused = false;
    for (const SuppAppl &appl : dllGlobals().mSettings.mSuppApplsList)
        if (appl.mId == id)
            isRefused = true;
    return isRefused;
}

// The folder of the daemon's program (its path up to the last separator)
// holds the two picture files.
void takePictureNames() {
    char version[16] = {};
    char path[256] = {};
    if (zvGetDmnVrsn(version, path) != 0) {
        SIAPP_LOG(ERR, "connectToDaemon") << "zvGetDmnVrsn() failed!" << LOG_END;
        return;
    }
    // The daemon's path may be written with either separator; the names are
    // joined with the platform's.
    std::string folder(path, strnlen(path, sizeof(path)));
    const size_t last = folder.find_last_of("\\/");
    if (last != std::string::npos)
        folder.resize(last);
    const std::string sep(1, Util::PATH_SEP);
    SiAppGlobals &g = siAppGlobals();
    std::lock_guard<std::mutex> lock(g.mFileNameMutex);
    g.mDevPicFileName = folder + sep + DEVICE_PICTURE;
    g.mLogoFileName = folder + sep + LOGO_PICTURE;
    SIAPP_LOG(DBG, "connectToDaemon") << "gDevPicFileName: " << g.mDevPicFileName << LOG_END;
    SIAPP_LOG(DBG, "connectToDaemon") << "gLogoFileName  : " << g.mLogoFileName << LOG_END;
}

// A thread of an earlier connection is ended and joined before a new one
// starts; the run flag stands before the thread exists.
bool startReadingThread() {
    SiAppGlobals &g = siAppGlobals();
    g.mReadingThread.stop();
    stopReadingAtUnload();
    return g.mReadingThread.start(readMessages);
}

void awaitReadingStart() {
    for (int cnt = 0;;) {
        if (gIsReading.load()) {
            SIAPP_LOG(CRT, "connectToDaemon") << "Reading thread successfully created." << LOG_END;
            return;
        }
        if (++cnt == READING_START_TESTS) {
            SIAPP_LOG(ERR, "connectToDaemon")
                << "Error creating reading thread!, gIsReading: " << (gIsReading.load() ? 1 : 0)
                << LOG_END;
            return;
        }
        waitForReading(true, READING_START_PAUSE_MS);
        SIAPP_LOG(CRT, "connectToDaemon") << "cnt: " << cnt << LOG_END;
    }
}

bool connectToDaemon() {
    // Connecting, the announcement and the version share one wait.
    CallBudget budget;
    bool ret = false;
    int pid = 0;
    std::string exePath;
    bool isInFront = false;
    const std::string id = ProcessIdFinder::getForeignProcessIdStr(
        nullptr, DEFAULT_HOST_ID, pid, exePath, dllGlobals().mSettings.mXtopApplId, "", isInFront);
    SIAPP_LOG(CRT, "connectToDaemon") << "procId: " << id << LOG_END;

    if (isRefusedHost(id)) {
        SIAPP_LOG(CRT, "connectToDaemon")
            << "Application '" << id << "' is not allowed to communicate." << LOG_END;
        SIAPP_LOG(CRT, "connectToDaemon")
            << "Delete it from zv_siapp.ini to overcome this." << LOG_END;
    } else {
        // A connection of an earlier initialisation is not left open.
        if (gComId > 0)
            zvDisconnect();
        bool isConnected = zvConnect() == 0;
        if (!isConnected) {
            SIAPP_LOG(ERR, "connectToDaemon") << "zvConnect() failed!" << LOG_END;
            setSpwError(SPW_ERROR);
        } else {
            const std::string appl = id + ";" + std::to_string(static_cast<uint32_t>(pid));
            if (zvSetState(appl.c_str(), "initializing") != 0) {
                SIAPP_LOG(ERR, "connectToDaemon") << "zvSetState() failed!" << LOG_END;
                // A connection that ended during the announcement does not
                // stand: the host is told it is not initialised, and a later
                // call connects again.
                isConnected = gComId.load() > 0;
                if (!isConnected) {
                    SIAPP_LOG(ERR, "connectToDaemon") << "Connection lost!" << LOG_END;
                }
            }
        }
        if (isConnected) {
            if (id == "Mastercam.exe" || id == "Mastercam")
                gIsMastercam.store(true);
            takePictureNames();
            SIAPP_LOG(CRT, "connectToDaemon") << "Creating reading thread ..." << LOG_END;
            if (!startReadingThread()) {
                SIAPP_LOG(ERR, "connectToDaemon") << "Error creating reading thread!" << LOG_END;
            } else {
                awaitReadingStart();
            }
            ret = true;
        }
    }
    SIAPP_LOG(CRT, "connectToDaemon") << "ret: " << (ret ? 1 : 0) << LOG_END;
    return ret;
}

// Waits for the thread's own end, then joins it, so that no reading thread
// uses the connection after SiTerminate.
void stopReadingThread() {
    SiAppGlobals &g = siAppGlobals();
    g.mReadingThread.requestStop();
    for (int cnt = 0; gIsReading.load();) {
        if (++cnt == READING_STOP_COUNT)
            break;
        waitForReading(false, READING_STOP_PAUSE_MS);
        SIAPP_LOG(CRT, "stopReadingThread")
            << "Waiting for stopping the reading thread: cnt: " << cnt << LOG_END;
    }
    // Bounded as the waits above: a thread that has ended is joined; one that
    // still runs is left to the next start or to the unload, which join it.
    g.mReadingThread.stopWithin(1, std::chrono::milliseconds(READING_END_WAIT_MS));
}

}  // namespace

SIAPP_EXPORT int SiInitialize() {
    // Its waits (the connect, the reading thread's start) are waited for by
    // an unload before the library's objects go.
    InsideCall inside;
    if (inside.isRefused())
        return SI_UNINITIALIZED;
    SiAppGlobals &g = siAppGlobals();
    std::lock_guard<std::mutex> lock(g.mLifecycleMutex);
    SIAPP_LOG(CRT, "SiInitialize")
        << (gIsInvokedByMyself.load() ? "Invoked by myself." : "Invoked by application.")
        << LOG_END;
    gIsInvokedByMyself.store(false);
    if (gIsConnected.load() && gIsReading.load())
        return SPW_NO_ERROR;

    const UINT msg = RegisterWindowMessageA(SPACEWARE_MSG_NAME);
    gSpaceWareMsg.store(msg);
    if (msg == 0) {
        SIAPP_LOG(ERR, "SiInitialize")
            << "RegisterWindowMessage() failed with GetLastError() = " << GetLastError() << LOG_END;
    } else {
        SIAPP_LOG(CRT, "SiInitialize")
            << "Message successfully registered: gSpaceWareMsg: " << msg << LOG_END;
    }
    gLastEventTime.store(Util::getTimeMs());
    gIsConnected.store(connectToDaemon());
    const int32_t ret = gIsConnected.load() ? SPW_NO_ERROR : SI_UNINITIALIZED;
    setSpwError(ret);
    return ret;
}

SIAPP_EXPORT void SiTerminate() {
    // The unload ends the reading thread itself.
    InsideCall inside;
    if (inside.isRefused())
        return;
    SiAppGlobals &g = siAppGlobals();
    std::lock_guard<std::mutex> lifecycle(g.mLifecycleMutex);
    SIAPP_LOG(CRT, "SiTerminate") << "Invoked." << LOG_END;
    {
        std::lock_guard<std::mutex> lock(g.mWindowMutex);
        g.mOpenedHwndList.clear();
    }
    stopReadingThread();
    const int status = zvDisconnect();
    SIAPP_LOG(CRT, "SiTerminate") << "status: " << status << LOG_END;
    setSpwError(SPW_NO_ERROR);
}
