#include "zv_dll_state.h"

#include "exceptions.h"
#include "logging.h"
#include "message.h"
#include "message_types.h"
#include "zv_dll_proxy.h"

int gComId = 0;
int gOwnPid = 0;
bool gIsInForegroundOld = false;

namespace {

DllGlobals *gGlobalsP = nullptr;

// The start-up step: after the log writer (init priority 101), before any
// export can be called.
__attribute__((constructor(102))) void startUpLibrary() {
    gGlobalsP = new DllGlobals();
}

// Teardown in reverse order, after the callback threads that a client left
// running (no zvDisconnect, or one whose threads did not stop in time) have
// been ended: they use the globals.
__attribute__((destructor(102))) void tearDownLibrary() {
    if (gGlobalsP != nullptr)
        joinAllDeviceProxies();
    delete gGlobalsP;
    gGlobalsP = nullptr;
}

Message *readWanted(int wantedType, int devIdx, int waitMs) {
    TrncvZvProt &prot = dllGlobals().mProt;
    ZV_LOG(DBG, "ZvDll", "doTheRequest") << "Reading '" << msgTypeToStr(wantedType)
                                         << "' from device " << devIdx << " ..." << LOG_END;
    Message *reply = prot.readMsg(wantedType, devIdx, waitMs);
    ZV_LOG(DBG, "ZvDll", "doTheRequest") << "Read of '" << msgTypeToStr(wantedType)
                                         << "' from device " << devIdx << " done." << LOG_END;
    return reply;
}

Message *exchange(Message *request, int wantedType, int devIdx, int waitMs) {
    if (request == nullptr)
        return wantedType == MSG_TYPE_NONE ? nullptr
                                           : readWanted(wantedType, devIdx, ZV_DLL_PUSH_WAIT_MS);
    ZV_LOG(DBG, "ZvDll", "doTheRequest") << "Sending message\n" << request->toString() << LOG_END;
    request->mDevIdx = devIdx;
    ZV_LOG(DBG, "ZvDll", "doTheRequest")
        << "Writing, then waiting for '" << msgTypeToStr(wantedType) << "' from device " << devIdx
        << " ..." << LOG_END;
    if (request->write(dllGlobals().mProt) < 1) {
        ZV_LOG(WRN, "ZvDll", "doTheRequest")
            << "Message '" << msgTypeToStr(request->mType) << "' could not be written!" << LOG_END;
        return nullptr;
    }
    ZV_LOG(DBG, "ZvDll", "doTheRequest") << "Written." << LOG_END;
    if (wantedType == MSG_TYPE_NONE)
        return nullptr;
    return readWanted(wantedType, devIdx, waitMs);
}

// Releases the request lock on every way out, exceptions included.
class RequestLock {
public:
    explicit RequestLock(Mutex &mutex) : mMutex(mutex) { mMutex.lock(); }
    ~RequestLock() { mMutex.unlock(); }
    RequestLock(const RequestLock &) = delete;
    RequestLock &operator=(const RequestLock &) = delete;

private:
    Mutex &mMutex;
};

}  // namespace

DllGlobals::DllGlobals() : mSettings("", false), mProt(&mCom, -1), mRequestMutex("ZvDll") {}

DllGlobals &dllGlobals() {
    return *gGlobalsP;
}

Message *doTheRequest(Message *request, int wantedType, int devIdx) {
    return doTheRequest(request, wantedType, devIdx, ZV_DLL_REPLY_WAIT_MS);
}

Message *doTheRequest(Message *request, int wantedType, int devIdx, int waitMs) {
    RequestLock lock(dllGlobals().mRequestMutex);
    Message *reply = nullptr;
    try {
        reply = exchange(request, wantedType, devIdx, waitMs);
    } catch (const TermSignal &) {
        ZV_LOG(ICM, "ZvDll", "doTheRequest") << "TermSignal caught." << LOG_END;
    } catch (const ParseError &) {
        ZV_LOG(ICM, "ZvDll", "doTheRequest") << "ParseError caught." << LOG_END;
    } catch (const ComError &) {
        ZV_LOG(ICM, "ZvDll", "doTheRequest") << "ComError caught." << LOG_END;
    }
    // A missing motion sample is normal for the polling motion functions.
    if (reply == nullptr && wantedType != DTA_STD_DATA) {
        ZV_LOG(DBG, "ZvDll", "doTheRequest")
            << "Wanted message '" << msgTypeToStr(wantedType) << "' from device with index '"
            << devIdx << "' could not be read!" << LOG_END;
    }
    if (reply != nullptr && reply->mType == DTA_DEV_PARS) {
        ZV_LOG(DBG, "ZvDll", "doTheRequest") << "Response message:\n"
                                             << reply->toString() << LOG_END;
    }
    return reply;
}

Message *takeBuffered(int wantedType, int devIdx) {
    RequestLock lock(dllGlobals().mRequestMutex);
    return dllGlobals().mProt.readMsgFromBuffer(wantedType, devIdx);
}
