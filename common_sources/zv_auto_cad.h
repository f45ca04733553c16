// The plug-in's owner object: its settings (it is the Settings object), its
// log, its two workers (AutoCadProxy on the host's main thread, DaemonProxy
// with its reading thread) and the watcher thread that keeps the daemon
// connection alive.
//
// The reading thread leaves the latest device values and the pending key
// words here; the main thread takes them. Each pending word is one slot: a
// newer word replaces one not yet taken.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "acad_settings.h"
#include "worker_thread.h"

class AutoCadProxy;
class DaemonProxy;

class ZvAutoCad : public Settings {
public:
    // The watcher's pause between two checks, unless ZV_ACAD_WATCH_PERIOD_MS
    // (read at construction) names another, as tests do.
    static constexpr int WATCH_PERIOD_MS = 2000;

    ZvAutoCad();
    ~ZvAutoCad();

    void initLogging();
    // The watcher thread's body.
    void watchConnection(const WorkerThread &self);
    std::string getCurrentModeName() const;

    // The pending words, taken by one exchange: -1 / 0 when none is pending.
    int32_t takeApplFuncIdx() { return mApplFuncIdx.exchange(-1); }
    int32_t takeViewEvent() { return mViewEvent.exchange(0); }

    AutoCadProxy *mAutoCadProxyP;
    DaemonProxy *mDaemonProxyP;
    WorkerThread mWatchThread;
    std::atomic<int16_t> mX;
    std::atomic<int16_t> mY;
    std::atomic<int16_t> mZ;
    std::atomic<int16_t> mA;
    std::atomic<int16_t> mB;
    std::atomic<int16_t> mC;
    std::atomic<int32_t> mApplFuncIdx;
    std::atomic<int32_t> mViewEvent;

private:
    int mWatchPeriodMs;
    // The watcher sleeps on this, so that the destructor need not wait out a period.
    std::mutex mWatchMutex;
    std::condition_variable mWatchWake;
};
