// Device proxies: one per callback that a client program hands over, with a
// reading thread that keeps fetching the device's samples and a writing
// thread that hands each new sample to the callback.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "worker_thread.h"
#include "zv_dll_call_gate.h"

class DeviceProxy {
public:
    int32_t mDevIdx = 0;
    // The last sample stored by the reading thread.
    int16_t mX = 0, mY = 0, mZ = 0, mA = 0, mB = 0, mC = 0;
    int32_t mTraLmh = 0, mRotLmh = 0, mEvent = 0, mTvSec = 0, mTvUsec = 0;
    // The time stamp of the sample last handed to the callback.
    int32_t mLastTvSec = 0, mLastTvUsec = 0;
    // Each thread's run flags are its WorkerThread's: raised before the
    // thread exists, the running one cleared when its body has returned.
    WorkerThread mReadingThread{"reading"};
    WorkerThread mWritingThread{"writing"};
    ZvCbFunction mCbFunction = nullptr;
    // Without the callback gate: the mapping that holds the stack of the
    // writing thread's callbacks. The thread gives it back as its body ends,
    // or as it ends after an unload from a callback; one that was ended
    // inside a callback (pthread_exit) leaves it to the proxy, which is
    // destroyed only once that thread has been joined.
    void *mCallStackP = nullptr;
    size_t mCallStackSize = 0;

    DeviceProxy() = default;
    ~DeviceProxy();
    DeviceProxy(const DeviceProxy &) = delete;
    DeviceProxy &operator=(const DeviceProxy &) = delete;

    // Guards the sample and both time-stamp pairs: a sample is handed over
    // whole.
    std::mutex mSampleMutex;
    // Told by the reading thread when it stored a sample, so that the
    // writing thread hands it on at once instead of at its next poll.
    std::condition_variable mSampleStored;
};

// Whether devIdx is the index of a device that the daemon publishes.
bool checkDevIndex(int devIdx);
// Starts both threads of a new proxy and lists it: 0, or -1 when a thread
// could not be made.
int createDeviceProxyThreads(int devIdx, ZvCbFunction function);
// The thread bodies; self is the thread's own WorkerThread.
void readDataFromDevice(DeviceProxy *proxyP, const WorkerThread &self);
void writeDataToCbFunction(DeviceProxy *proxyP, const WorkerThread &self);
// 0 when the thread ended within the wait (ten waits of 100 ms), else -1.
int stopReadingThread(DeviceProxy *proxyP);
int stopWritingThread(DeviceProxy *proxyP);
// Stops both threads and frees the proxy: 0; -1 when a thread did not end
// (the proxy then stays allocated, for a later attempt). Called from the
// proxy's own callback, it stops the reading thread and asks its own thread
// to end once the callback returns, without waiting for it: PROXY_ENDING,
// and the proxy stays allocated for a later free.
constexpr int PROXY_ENDING = 1;
int freeDeviceProxy(DeviceProxy *proxyP);
// freeDeviceProxy for every listed proxy: 0, or -1 when one could not be freed
// (or, from a callback, the list could not be had within the call's budget).
int freeAllDeviceProxies();
// Whether the calling thread is one that runs a callback: what the library
// does on it must never wait for that thread.
bool isCallbackThread();
// On unloading: ends every remaining proxy's threads however long they take.
// Called on a callback's own thread (the host unloads the library from its
// callback), that thread is let go instead: it ends as soon as the callback
// returns (in the callback gate, or in the C library's code when the
// callback runs on a context of its own), without running the library's code
// again.
void joinAllDeviceProxies();
// In a child forked during a callback, on unloading: from inside that
// callback, the thread is made to end when the callback returns; from any
// other thread, the callback's thread is waited for until it has left the
// library. Nothing elsewhere; once only.
void settleForkedCallback();
// Whether the unload left a callback thread that is still to come back
// through the gate: its page must then stay.
bool isCallGateInUse();
// Gives the gate's page back (the unload, when no thread can still need it;
// else that thread gives it back as it ends).
void releaseCallGate();
// In a forked child (only the forking thread lives on): the parent's
// callback threads do not exist there, and their proxies stay with the
// parent's globals, never stopped, joined or freed. The list's lock is made
// anew; a callback during which the child was forked ends its thread when it
// returns (see settleForkedCallback).
void forgetParentProxies();
