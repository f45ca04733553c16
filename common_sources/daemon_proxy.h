// The plug-in's client side of the daemon: connects as "acad", reads device
// 0's pushed motion samples and events on its own thread, leaves them in the
// owner, reports the host's mode name and reads the device's move mode.
//
// Calls into the client library are serialised here: the watcher's
// disconnect and connect wait for the reading thread's current fetch, since
// the client library does not allow the connection to change under a fetch.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "client_api.h"
#include "worker_thread.h"

class ZvAutoCad;

class DaemonProxy {
public:
    // Event codes of a pushed sample that the reading loop acts on.
    static constexpr int32_t ADV_SETTINGS_CHANGED = 0x20001;
    static constexpr int32_t DEV_PARS_CHANGED = 0x20002;
    static constexpr int32_t EVT_APPL_IN_FRGRND = 0x20013;
    static constexpr int32_t APPL_FUNC_START = 0x20020;
    // After a fetch that failed at once: the pause before the next one.
    static constexpr int FAILED_FETCH_PAUSE_MS = 50;

    // Starts the reading thread only: connecting is the watcher's, never the
    // caller's (the host's) thread, so that a slow daemon does not hold the
    // host.
    explicit DaemonProxy(ZvAutoCad *ownerP);
    ~DaemonProxy();
    DaemonProxy(const DaemonProxy &) = delete;
    DaemonProxy &operator=(const DaemonProxy &) = delete;

    // false at once when stopping. Each request takes the client library
    // for itself, so that the reading loop fetches between them, and a stop
    // is looked at before each.
    bool connect();
    bool checkConnection();
    // Ends what the client library waits for now, without the lock: a request
    // of a connect under way fails at once. Only once stopping.
    void abandonCalls();
    // The reading thread's body.
    void readMouseEvents(const WorkerThread &self);
    // Passes the device's move mode and auto-fit switch to the AutoCadProxy;
    // returns the auto-fit switch.
    bool retrieveRotMode();
    // Clears the reading loop's run flag (the destructor joins it) and cuts
    // a connect short between two of its requests.
    void requestStop() {
        mIsStopping = true;
        mReadThread.requestStop();
    }

    // Whether the code is one of the seven view events.
    static bool isViewEvent(int32_t code);

    ZvAutoCad *mOwnerP;
    WorkerThread mReadThread;
    std::atomic<bool> mIsConnected;
    std::atomic<bool> mIsToSendState;
    std::atomic<bool> mIsStopping{false};
    // Raised once a fetch has left motion in the owner.
    std::atomic<bool> mHasFetchedMotion{false};

private:
    // Acts on the event code of one sample.
    void handleEvent(int32_t code, std::string &lastModeName);
    // Reports the mode name when it changed or a report is due.
    void reportMode(std::string &lastModeName);
    // The six device values the host's navigation reads.
    void storeMotion(const int16_t (&v)[6]);
    // Stores a fetched sample unless the connection was found lost since
    // lossesBefore was read: a sample that a fetch brought back from before
    // the loss moves nothing after it. True when stored.
    bool storeFetchedMotion(const int16_t (&v)[6], uint64_t lossesBefore);
    // The count of forgetMotion calls, read before a fetch.
    uint64_t lossCount();
    // Sets the device values to rest when the connection is lost.
    void forgetMotion();
    // One fetch of device 0's next sample under the lock; 0 when one came.
    int fetch(int16_t (&values)[6], int32_t &event);

    bool retrieveRotModeLocked();

    // Holds the client library for one call or one sequence of calls. A
    // caller other than the reading loop announces itself first, so that the
    // loop lets it in between two fetches.
    class ApiLock {
    public:
        explicit ApiLock(DaemonProxy &proxy);
        ~ApiLock() { mLock.unlock(); }
        ApiLock(const ApiLock &) = delete;
        ApiLock &operator=(const ApiLock &) = delete;

    private:
        std::unique_lock<std::mutex> mLock;
    };

    ClientApi mApi;
    std::mutex mApiMutex;
    // Orders the stores of fetched samples against the loss of the
    // connection; with the count of losses seen.
    std::mutex mMotionMutex;
    uint64_t mLossCount = 0;
    std::atomic<int> mWaitingCalls{0};
};
