// Polling for motion samples, the one-sample request, and the foreground
// report of remote mode.
#include "zv_dll_motion.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "logging.h"
#include "message_classes.h"
#include "zv_dll_state.h"
#include "zv_dll_status.h"
#include "zvplat/win_user.h"

extern "C" int zvSetState(const char *appl, const char *state);

namespace {

// The pause before a program that came to the front tells the daemon, so
// that the daemon's own foreground view has settled.
constexpr int COMES_TO_FRONT_DELAY_MS = 100;
constexpr const char *UNKNOWN_REMOTE_APPL = "Unknown Remote Application";
constexpr const char *NEW_REMOTE_FG_APPL = "newRemoteFgAppl";
// sendMode 1: a program that is behind gets no motion.
constexpr int SEND_MODE_FRONT_ONLY = 1;

// Serialises the foreground check and its update of gIsInForegroundOld.
std::mutex gForegroundMutex;

ZvStdDataOut outputsOf(int16_t *x, int16_t *y, int16_t *z, int16_t *a, int16_t *b, int16_t *c,
                       int *traLmh, int *rotLmh, int *event, int *tvSec, int *tvUsec) {
    return ZvStdDataOut{x, y, z, a, b, c, traLmh, rotLmh, event, tvSec, tvUsec};
}

void setAxes(const ZvStdDataOut &out, int16_t x, int16_t y, int16_t z, int16_t a, int16_t b,
             int16_t c) {
    *out.mX = x;
    *out.mY = y;
    *out.mZ = z;
    *out.mA = a;
    *out.mB = b;
    *out.mC = c;
}

// The outputs for "no sample": axes 0, bands and event -1.
void setNoSample(const ZvStdDataOut &out) {
    setAxes(out, 0, 0, 0, 0, 0, 0);
    *out.mTraLmh = -1;
    *out.mRotLmh = -1;
    *out.mEvent = -1;
}

void copySample(const MsgDtaStdData &m, const ZvStdDataOut &out) {
    setAxes(out, m.mX, m.mY, m.mZ, m.mA, m.mB, m.mC);
    *out.mTraLmh = m.mTraLmh;
    *out.mRotLmh = m.mRotLmh;
    *out.mEvent = m.mEvent;
    *out.mTvSec = m.mTimeval.tv_sec;
    *out.mTvUsec = m.mTimeval.tv_usec;
}

// A sample reply to the outputs: none gives "no sample" and 1, a nonzero
// error code 2 with the outputs untouched, else the sample and 0.
int takeSample(const Message *msg, const ZvStdDataOut &out) {
    if (msg == nullptr) {
        setNoSample(out);
        return ZV_COMMUNICATION_ERROR;
    }
    if (msg->mErrCode != 0)
        return ZV_WRONG_DEVICE_INDEX;
    copySample(static_cast<const MsgDtaStdData &>(*msg), out);
    return ZV_OK;
}

bool isRemote() {
    return dllGlobals().mSettings.mIsRemoteDaemon;
}

// Whether the foreground window belongs to this process; true when there is
// no such window or its process is unknown. *hasWindow tells which.
bool isOwnWindowInFront(bool *hasWindow) {
    HWND fg = GetForegroundWindow();
    *hasWindow = fg != nullptr;
    if (fg == nullptr)
        return true;
    DWORD pid = 0;
    GetWindowThreadProcessId(fg, &pid);
    return pid == 0 || static_cast<int>(pid) == gOwnPid;
}

void reportForegroundChange(bool inFront) {
    if (inFront) {
        std::this_thread::sleep_for(std::chrono::milliseconds(COMES_TO_FRONT_DELAY_MS));
        const std::string appl = applName();
        zvSetState(appl.c_str(), NEW_REMOTE_FG_APPL);
    } else {
        zvSetState(UNKNOWN_REMOTE_APPL, NEW_REMOTE_FG_APPL);
    }
}

}  // namespace

bool checkIfWeAreInForeground() {
    std::lock_guard<std::mutex> lock(gForegroundMutex);
    bool inFront = true;
    ZV_LOG(CRT, "ZvDll", "checkIfWeAreInForeground")
        << "isInForeground: " << inFront << ", isInForegroundOld: " << gIsInForegroundOld
        << LOG_END;
    bool hasWindow = false;
    inFront = isOwnWindowInFront(&hasWindow);
    if (!hasWindow)
        return true;
    ZV_LOG(CRT, "ZvDll", "checkIfWeAreInForeground")
        << "isInForeground: " << inFront << ", isInForegroundOld: " << gIsInForegroundOld
        << LOG_END;
    if (inFront == gIsInForegroundOld)
        return inFront;
    reportForegroundChange(inFront);
    gIsInForegroundOld = inFront;
    return inFront;
}

ZV_DLL_EXPORT int zvFetchStdData(int devIdx, int16_t *x, int16_t *y, int16_t *z, int16_t *a,
                                 int16_t *b, int16_t *c, int *traLmh, int *rotLmh, int *event,
                                 int *tvSec, int *tvUsec) {
    InsideCall inside;
    if (inside.isRefused())
        return ZV_COMMUNICATION_ERROR;
    if (devIdx < -1)
        return ZV_WRONG_DEVICE_INDEX;
    ZvStdDataOut out = outputsOf(x, y, z, a, b, c, traLmh, rotLmh, event, tvSec, tvUsec);
    // The foreground report and the fetch share one wait.
    CallBudget budget;
    bool remote = isRemote();
    bool inFront = remote ? checkIfWeAreInForeground() : true;
    std::unique_ptr<Message> msg(doTheRequest(nullptr, DTA_STD_DATA, devIdx));
    const int rc = takeSample(msg.get(), out);
    if (rc == ZV_COMMUNICATION_ERROR) {
        // A poll that got nothing also clears the time stamp.
        *tvSec = 0;
        *tvUsec = 0;
    } else if (rc == ZV_OK && remote && !inFront &&
               dllGlobals().mSettings.mSendMode == SEND_MODE_FRONT_ONLY) {
        setAxes(out, 0, 0, 0, 0, 0, 0);
    }
    return rc;
}

ZV_DLL_INTERNAL int requestStdData(int devIdx, int16_t *x, int16_t *y, int16_t *z, int16_t *a,
                                   int16_t *b, int16_t *c, int *traLmh, int *rotLmh, int *event,
                                   int *tvSec, int *tvUsec) {
    ZvStdDataOut out = outputsOf(x, y, z, a, b, c, traLmh, rotLmh, event, tvSec, tvUsec);
    MsgGetStdData request(devIdx);
    std::unique_ptr<Message> msg(doTheRequest(&request, DTA_STD_DATA, devIdx));
    return takeSample(msg.get(), out);
}
