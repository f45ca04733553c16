// Device proxies and their two threads.
#include "zv_dll_proxy.h"

#include <chrono>
#include <cstring>
#include <system_error>

#include "logging.h"
#include "message_records.h"
#include "zv_dll_motion.h"
#include "zv_dll_state.h"
#include "zv_dll_status.h"

extern "C" int zvGetDevNum(int *devNum, int *publishedDevNum, int *maxDevIdx);
extern "C" int zvGetDevInfo(int devIdx, ZvDevInfo *info);

namespace {

// The pause after an event sample, so that the next one is not read at once.
constexpr int EVENT_PAUSE_MS = 30;
constexpr int WRITE_POLL_MS = 10;
constexpr int STOP_WAIT_MS = 100;
constexpr int STOP_WAIT_COUNT = 10;

// Guards the proxy list against callers on several threads.
std::mutex gProxyListMutex;

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void markEnded(DeviceProxy *proxyP, std::atomic<bool> &isRunning) {
    std::lock_guard<std::mutex> lock(proxyP->mEndMutex);
    isRunning = false;
    proxyP->mEnded.notify_all();
}

// Clears the keep-running flag and waits for the running flag to clear: ten
// waits of 100 ms; a thread that ends within the tenth counts as stopped.
int stopThread(DeviceProxy *proxyP, std::atomic<bool> &isToRun, std::atomic<bool> &isRunning,
               std::thread &thread) {
    isToRun = false;
    std::unique_lock<std::mutex> lock(proxyP->mEndMutex);
    bool isStopped =
        proxyP->mEnded.wait_for(lock, std::chrono::milliseconds(STOP_WAIT_MS * STOP_WAIT_COUNT),
                                [&] { return !isRunning; });
    lock.unlock();
    if (!isStopped)
        return -1;
    if (thread.joinable())
        thread.join();
    return 0;
}

void storeSample(DeviceProxy *proxyP, const int16_t axes[6], const int32_t rest[5]) {
    std::lock_guard<std::mutex> lock(proxyP->mSampleMutex);
    proxyP->mX = axes[0];
    proxyP->mY = axes[1];
    proxyP->mZ = axes[2];
    proxyP->mA = axes[3];
    proxyP->mB = axes[4];
    proxyP->mC = axes[5];
    proxyP->mTraLmh = rest[0];
    proxyP->mRotLmh = rest[1];
    proxyP->mEvent = rest[2];
    proxyP->mTvSec = rest[3];
    proxyP->mTvUsec = rest[4];
}

// A copy of the stored sample when its time stamp is new (the stamp then
// counts as handed over); false when it is the one last handed over.
bool takeNewSample(DeviceProxy *proxyP, int16_t axes[6], int32_t rest[5]) {
    std::lock_guard<std::mutex> lock(proxyP->mSampleMutex);
    if (proxyP->mTvSec == proxyP->mLastTvSec && proxyP->mTvUsec == proxyP->mLastTvUsec)
        return false;
    proxyP->mLastTvSec = proxyP->mTvSec;
    proxyP->mLastTvUsec = proxyP->mTvUsec;
    const int16_t a[6] = {proxyP->mX, proxyP->mY, proxyP->mZ, proxyP->mA, proxyP->mB, proxyP->mC};
    const int32_t r[5] = {proxyP->mTraLmh, proxyP->mRotLmh, proxyP->mEvent, proxyP->mTvSec,
                          proxyP->mTvUsec};
    std::memcpy(axes, a, sizeof(a));
    std::memcpy(rest, r, sizeof(r));
    return true;
}

// Starts one thread with its flags already set, so that a stop that comes
// at once still waits for it. 0, or the error number.
int startThread(DeviceProxy *proxyP, std::thread &thread, std::atomic<bool> &isToRun,
                std::atomic<bool> &isRunning, void (*body)(DeviceProxy *)) {
    isToRun = true;
    isRunning = true;
    try {
        thread = std::thread(body, proxyP);
    } catch (const std::system_error &e) {
        isToRun = false;
        isRunning = false;
        return e.code().value() != 0 ? e.code().value() : -1;
    }
    return 0;
}

void listProxy(DeviceProxy *proxyP) {
    std::lock_guard<std::mutex> lock(gProxyListMutex);
    dllGlobals().mDeviceProxies.push_back(proxyP);
}

}  // namespace

bool checkDevIndex(int devIdx) {
    int devNum = 0, publishedDevNum = 0, maxDevIdx = 0;
    int rc = zvGetDevNum(&devNum, &publishedDevNum, &maxDevIdx);
    if (rc != ZV_OK) {
        ZV_LOG(ERR, "ZvDll", "checkDevIndex") << "zvGetDevNum() failed! rc: " << rc << LOG_END;
        return false;
    }
    ZV_LOG(CRT, "ZvDll", "checkDevIndex") << "Devices found: " << devNum << LOG_END;
    for (int i = 0; i <= maxDevIdx; ++i) {
        ZvDevInfo info{};
        if (zvGetDevInfo(i, &info) != ZV_OK)
            continue;
        ZV_LOG(CRT, "ZvDll", "checkDevIndex")
            << "Device found: " << info.mSerialNo << ", idx: " << info.mId << LOG_END;
        if (info.mId == devIdx)
            return true;
    }
    return false;
}

int createDeviceProxyThreads(int devIdx, ZvCbFunction function) {
    auto *proxyP = new DeviceProxy();
    proxyP->mDevIdx = devIdx;
    proxyP->mCbFunction = function;
    ZV_LOG(CRT, "ZvDll", "createDeviceProxyThreads")
        << "DeviceProxy created; proxyP: " << std::hex << reinterpret_cast<uintptr_t>(proxyP)
        << std::dec << LOG_END;
    ZV_LOG(CRT, "ZvDll", "createDeviceProxyThreads") << "Creating reading thread ..." << LOG_END;
    int rc = startThread(proxyP, proxyP->mReadingThread, proxyP->mIsToRead, proxyP->mIsReading,
                         readDataFromDevice);
    if (rc != 0) {
        ZV_LOG(ERR, "ZvDll", "createDeviceProxyThreads")
            << "Error creating reading thread!" << LOG_END;
        freeDeviceProxy(proxyP);
        return rc;
    }
    ZV_LOG(CRT, "ZvDll", "createDeviceProxyThreads") << "Reading thread created." << LOG_END;
    rc = startThread(proxyP, proxyP->mWritingThread, proxyP->mIsToWrite, proxyP->mIsWriting,
                     writeDataToCbFunction);
    if (rc != 0) {
        ZV_LOG(ERR, "ZvDll", "createDeviceProxyThreads")
            << "Error creating writing thread!" << LOG_END;
        // A reading thread that does not end keeps its proxy, listed so that
        // a later disconnect or the unload ends it.
        if (freeDeviceProxy(proxyP) != 0)
            listProxy(proxyP);
        return rc;
    }
    ZV_LOG(CRT, "ZvDll", "createDeviceProxyThreads") << "Writing thread created." << LOG_END;
    listProxy(proxyP);
    return 0;
}

void readDataFromDevice(DeviceProxy *proxyP) {
    ZV_LOG(CRT, "ZvDll", "readDataFromDevice")
        << "Thread for reading device[" << proxyP->mDevIdx << "] started." << LOG_END;
    while (proxyP->mIsToRead) {
        int16_t axes[6];
        int32_t rest[5];
        int rc = zvFetchStdData(proxyP->mDevIdx, &axes[0], &axes[1], &axes[2], &axes[3], &axes[4],
                                &axes[5], &rest[0], &rest[1], &rest[2], &rest[3], &rest[4]);
        if (rc == ZV_OK) {
            storeSample(proxyP, axes, rest);
            if (rest[2] >= 0)
                sleepMs(EVENT_PAUSE_MS);
        } else if (rc != ZV_COMMUNICATION_ERROR) {
            ZV_LOG(ERR, "ZvDll", "readDataFromDevice")
                << "zvFetchStdData() failed! rc: " << rc << LOG_END;
        }
    }
    int devIdx = proxyP->mDevIdx;
    markEnded(proxyP, proxyP->mIsReading);
    ZV_LOG(CRT, "ZvDll", "readDataFromDevice")
        << "Thread for reading device[" << devIdx << "] ended." << LOG_END;
}

void writeDataToCbFunction(DeviceProxy *proxyP) {
    while (proxyP->mIsToWrite) {
        int16_t a[6];
        int32_t r[5];
        if (!takeNewSample(proxyP, a, r)) {
            sleepMs(WRITE_POLL_MS);
            continue;
        }
        int rc =
            proxyP->mCbFunction(a[0], a[1], a[2], a[3], a[4], a[5], r[0], r[1], r[2], r[3], r[4]);
        if (rc != 0) {
            ZV_LOG(ERR, "ZvDll", "writeDataToCbFunction")
                << "Calling callback function for device[" << proxyP->mDevIdx
                << " failed! rc: " << rc << LOG_END;
        }
    }
    int devIdx = proxyP->mDevIdx;
    markEnded(proxyP, proxyP->mIsWriting);
    ZV_LOG(CRT, "ZvDll", "writeDataToCbFunction")
        << "Thread for writing of device proxy " << devIdx << " ended." << LOG_END;
}

int stopReadingThread(DeviceProxy *proxyP) {
    if (stopThread(proxyP, proxyP->mIsToRead, proxyP->mIsReading, proxyP->mReadingThread) == 0)
        return 0;
    ZV_LOG(ERR, "ZvDll", "stopReadingThread")
        << "Stopping reading thread for device[" << proxyP->mDevIdx << "] failed!" << LOG_END;
    return -1;
}

int stopWritingThread(DeviceProxy *proxyP) {
    if (stopThread(proxyP, proxyP->mIsToWrite, proxyP->mIsWriting, proxyP->mWritingThread) == 0)
        return 0;
    ZV_LOG(ERR, "ZvDll", "stopWritingThread")
        << "Stopping writing thread for device[" << proxyP->mDevIdx << "] failed!" << LOG_END;
    return -1;
}

int freeDeviceProxy(DeviceProxy *proxyP) {
    int writingRc = stopWritingThread(proxyP);
    int readingRc = stopReadingThread(proxyP);
    if (writingRc != 0 || readingRc != 0)
        return -1;
    delete proxyP;
    return 0;
}

int freeAllDeviceProxies() {
    std::lock_guard<std::mutex> lock(gProxyListMutex);
    int rc = 0;
    for (DeviceProxy *&proxyP : dllGlobals().mDeviceProxies) {
        if (proxyP == nullptr)
            continue;
        if (freeDeviceProxy(proxyP) == 0)
            proxyP = nullptr;
        else
            rc = -1;
    }
    return rc;
}

void joinAllDeviceProxies() {
    std::lock_guard<std::mutex> lock(gProxyListMutex);
    for (DeviceProxy *&proxyP : dllGlobals().mDeviceProxies) {
        if (proxyP == nullptr)
            continue;
        proxyP->mIsToRead = false;
        proxyP->mIsToWrite = false;
        if (proxyP->mWritingThread.joinable())
            proxyP->mWritingThread.join();
        if (proxyP->mReadingThread.joinable())
            proxyP->mReadingThread.join();
        delete proxyP;
        proxyP = nullptr;
    }
}

ZV_DLL_EXPORT int zvTransferCallbackFunction(int devIdx, ZvCbFunction function) {
    if (!checkDevIndex(devIdx))
        return ZV_WRONG_DEVICE_INDEX;
    if (createDeviceProxyThreads(devIdx, function) == 0)
        return ZV_OK;
    ZV_LOG(ERR, "ZvDll", "zvTransferCallbackFunction")
        << "Error creating reading thread!" << LOG_END;
    return ZV_THREAD_ERROR;
}
