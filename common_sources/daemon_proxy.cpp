#include "daemon_proxy.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "auto_cad_proxy.h"
#include "logging.h"
#include "zv_auto_cad.h"

namespace {

// A fetch that returned sooner than this found no connection to wait on.
constexpr auto FETCH_FAILED_AT_ONCE = std::chrono::milliseconds(10);
// The devices a daemon can have: the device list is asked for no more.
constexpr int MAX_DEVICES = 16;

}  // namespace

DaemonProxy::ApiLock::ApiLock(DaemonProxy &proxy) : mLock(proxy.mApiMutex, std::defer_lock) {
    proxy.mWaitingCalls.fetch_add(1);
    mLock.lock();
    proxy.mWaitingCalls.fetch_sub(1);
}

DaemonProxy::DaemonProxy(ZvAutoCad *ownerP)
    : mOwnerP(ownerP), mReadThread("acad reading"), mIsConnected(false), mIsToSendState(false) {
    ZV_LOG(CRT, "DaemonProxy", "DaemonProxy") << "Constructing ..." << LOG_END;
    mOwnerP->mApplFuncIdx = -1;
    mReadThread.start([this](const WorkerThread &self) { readMouseEvents(self); });
    ZV_LOG(CRT, "DaemonProxy", "DaemonProxy") << "Constructed." << LOG_END;
}

DaemonProxy::~DaemonProxy() {
    ZV_LOG(CRT, "DaemonProxy", "~DaemonProxy") << "Destructing ..." << LOG_END;
    requestStop();
    int rc = 0;
    {
        ApiLock lock(*this);
        rc = mApi.zvDisconnect();
    }
    if (rc != 0) {
        ZV_LOG(ERR, "DaemonProxy", "~DaemonProxy") << "Error in zvDisConnect()!" << LOG_END;
    }
    mReadThread.stop();
    ZV_LOG(CRT, "DaemonProxy", "~DaemonProxy") << "Destructed." << LOG_END;
}

bool DaemonProxy::connect() {
    ZV_LOG(TRC, "DaemonProxy", "connect") << "Checking connection ..." << LOG_END;
    mIsConnected = false;
    // An unload does not wait for the rest of a connect: every step looks at
    // the stop flag first.
    if (mIsStopping.load())
        return false;
    {
        ApiLock lock(*this);
        if (mIsStopping.load() || mApi.zvConnect2(false, "acad") != 0) {
            ZV_LOG(ERR, "DaemonProxy", "connect") << "Error in zvConnect()!" << LOG_END;
            return false;
        }
    }
    int devNum = 0, published = 0, maxIdx = 0;
    int rc = ZV_COMMUNICATION_ERROR;
    {
        ApiLock lock(*this);
        if (!mIsStopping.load())
            rc = mApi.zvGetDevNum(&devNum, &published, &maxIdx);
    }
    if (rc != 0) {
        ZV_LOG(ERR, "DaemonProxy", "connect") << "Error in zvGetDevNum()!" << LOG_END;
        return false;
    }
    // Bounded by what a daemon can have, whatever the count said.
    const int listed = std::clamp(devNum, 0, MAX_DEVICES);
    for (int i = 0; i < listed; ++i) {
        ZvDevInfo info{};
        rc = ZV_COMMUNICATION_ERROR;
        {
            ApiLock lock(*this);
            if (!mIsStopping.load())
                rc = mApi.zvGetDevInfo(i, &info);
        }
        if (rc != 0) {
            ZV_LOG(ERR, "DaemonProxy", "connect") << "Error in zvGetDevInfo()!" << LOG_END;
            return false;
        }
        info.mDescrptn[sizeof(info.mDescrptn) - 1] = '\0';
        ZV_LOG(INF, "DaemonProxy", "connect")
            << "devIdx: " << i << ":" << std::string(info.mDescrptn) << LOG_END;
    }
    retrieveRotMode();
    if (mIsStopping.load())
        return false;
    mIsConnected = true;
    mIsToSendState = true;
    return true;
}

void DaemonProxy::abandonCalls() {
    // The library ends a request that waits when the connection is ended
    // from another thread; a connection made after this is closed by the
    // destructor, under the lock.
    if (mIsStopping.load())
        mApi.zvDisconnect();
}

bool DaemonProxy::checkConnection() {
    // Stopping: nothing to check, and nothing to connect again.
    if (mIsStopping.load())
        return true;
    ApiLock lock(*this);
    int devNum = 0, published = 0, maxIdx = 0;
    if (mApi.zvGetDevNum(&devNum, &published, &maxIdx) == 0) {
        mIsConnected = true;
        return true;
    }
    mIsConnected = false;
    forgetMotion();
    ZV_LOG(ERR, "DaemonProxy", "checkConnection") << "Error in zvGetDevNum()!" << LOG_END;
    if (mApi.zvDisconnect() != 0) {
        ZV_LOG(ERR, "DaemonProxy", "checkConnection") << "Error in zvDisconnect()!" << LOG_END;
    }
    return false;
}

bool DaemonProxy::retrieveRotMode() {
    ApiLock lock(*this);
    if (mIsStopping.load())
        return mOwnerP->mAutoCadProxyP->mIsAutoFit;
    return retrieveRotModeLocked();
}

bool DaemonProxy::retrieveRotModeLocked() {
    ZvAdvancedSettings as;
    std::memset(&as, 0, sizeof(as));
    if (mApi.zvGetAdvancedSettings(0, &as) != 0) {
        ZV_LOG(ERR, "DaemonProxy", "retrieveRotMode")
            << "Error in zvGetAdvancedSettings()!" << LOG_END;
    }
    const bool isAutoFit = as.mIsAutoFit != 0;
    ZV_LOG(DBG, "DaemonProxy", "retrieveRotMode")
        << "mMoveMode: " << as.mMoveMode << ", mIsAutoFit: " << (isAutoFit ? 1 : 0) << LOG_END;
    mOwnerP->mAutoCadProxyP->setRotMode(as.mMoveMode);
    mOwnerP->mAutoCadProxyP->mIsAutoFit = isAutoFit;
    return isAutoFit;
}

bool DaemonProxy::isViewEvent(int32_t code) {
    // DEV_FRONT, DEV_RIGHT, DEV_TOP, DEV_FIT; DEV_BACK, DEV_LEFT, DEV_BOTTOM.
    return (code >= 0x20009 && code <= 0x2000C) || (code >= 0x20016 && code <= 0x20018);
}

int DaemonProxy::fetch(int16_t (&v)[6], int32_t &event) {
    int32_t traLmh = 0, rotLmh = 0, tvSec = 0, tvUsec = 0;
    ApiLock lock(*this);
    return mApi.zvFetchStdData(0, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &traLmh, &rotLmh,
                               &event, &tvSec, &tvUsec);
}

void DaemonProxy::readMouseEvents(const WorkerThread &self) {
    ZV_LOG(CRT, "DaemonProxy", "readMouseEvents") << "Creating reading thread ..." << LOG_END;
    std::string lastModeName;
    ZV_LOG(CRT, "DaemonProxy", "readMouseEvents")
        << "Invoking reading loop ... mIsToRead: " << (self.isToRun() ? 1 : 0) << LOG_END;
    while (self.isToRun()) {
        // A call of the watcher waits for the lock: let it in first.
        while (mWaitingCalls.load() > 0 && self.isToRun())
            std::this_thread::yield();
        int16_t v[6] = {0, 0, 0, 0, 0, 0};
        int32_t event = -1;
        const uint64_t lossesBefore = lossCount();
        const auto start = std::chrono::steady_clock::now();
        const int rc = fetch(v, event);
        const bool isFailedAtOnce =
            rc != 0 && std::chrono::steady_clock::now() - start < FETCH_FAILED_AT_ONCE;
        if (rc == 0 && event >= 0)
            handleEvent(event, lastModeName);
        if (rc == 0) {
            storeFetchedMotion(v, lossesBefore);
        } else if (isFailedAtOnce || !mIsConnected.load()) {
            // A fetch that only found no new sample in its wait keeps the
            // last one (a device sends while its cap is held, but not
            // necessarily within every wait); a failed one means no
            // connection.
            forgetMotion();
        }
        // The mode goes to a connection that its connect has completed
        // (which asks for a report), not to one still being set up.
        if (self.isToRun() && mIsConnected.load())
            reportMode(lastModeName);
        if (isFailedAtOnce)
            std::this_thread::sleep_for(std::chrono::milliseconds(FAILED_FETCH_PAUSE_MS));
    }
    ZV_LOG(CRT, "DaemonProxy", "readMouseEvents") << "Reading loop left." << LOG_END;
    ZV_LOG(CRT, "DaemonProxy", "readMouseEvents") << "Reading thread ended." << LOG_END;
}

void DaemonProxy::forgetMotion() {
    // Nobody is at the cap any more, as far as this host can tell. Only
    // motion that fetches left is taken back (on every failed fetch, so that
    // a sample stored just after a loss does not stay): values that no fetch
    // ever gave are not touched.
    std::lock_guard<std::mutex> guard(mMotionMutex);
    ++mLossCount;
    if (!mHasFetchedMotion.load())
        return;
    const int16_t rest[6] = {0, 0, 0, 0, 0, 0};
    storeMotion(rest);
}

uint64_t DaemonProxy::lossCount() {
    std::lock_guard<std::mutex> guard(mMotionMutex);
    return mLossCount;
}

bool DaemonProxy::storeFetchedMotion(const int16_t (&v)[6], uint64_t lossesBefore) {
    std::lock_guard<std::mutex> guard(mMotionMutex);
    if (mLossCount != lossesBefore)
        return false;
    storeMotion(v);
    mHasFetchedMotion = true;
    return true;
}

void DaemonProxy::storeMotion(const int16_t (&v)[6]) {
    mOwnerP->mX = v[0];
    mOwnerP->mY = v[1];
    mOwnerP->mZ = v[2];
    mOwnerP->mA = v[3];
    mOwnerP->mB = v[4];
    mOwnerP->mC = v[5];
}

void DaemonProxy::handleEvent(int32_t code, std::string &lastModeName) {
    ZV_LOG(DBG, "DaemonProxy", "readMouseEvents")
        << "event: " << code << ", APPL_FUNC_START: " << APPL_FUNC_START << LOG_END;
    if (code == ADV_SETTINGS_CHANGED || code == DEV_PARS_CHANGED) {
        retrieveRotMode();
    } else if (isViewEvent(code)) {
        mOwnerP->mViewEvent = code;
        ZV_LOG(DBG, "DaemonProxy", "readMouseEvents") << "mViewEvent: " << code << LOG_END;
    } else if (code >= APPL_FUNC_START) {
        mOwnerP->mApplFuncIdx = code - APPL_FUNC_START;
        ZV_LOG(DBG, "DaemonProxy", "readMouseEvents")
            << "mApplFuncIdx: " << code - APPL_FUNC_START << LOG_END;
    } else if (code == EVT_APPL_IN_FRGRND) {
        lastModeName.clear();
    }
}

void DaemonProxy::reportMode(std::string &lastModeName) {
    const std::string name = mOwnerP->getCurrentModeName();
    const bool isDue = mIsToSendState.exchange(false);
    if (name == lastModeName && !isDue)
        return;
    int rc = 0;
    {
        ApiLock lock(*this);
        rc = mApi.zvSetState("AutoCAD", name.c_str());
    }
    // A report that failed is made again on the next pass, even when it was
    // only due to a new connection.
    lastModeName = rc == 0 ? name : std::string();
}
