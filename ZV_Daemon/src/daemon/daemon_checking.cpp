// The checking thread: one pass every mCheckDelay ms over the clients, the
// devices and the foreground application (daemon_foreground.cpp), then the
// device removals that a device or a client asked for.
#include <chrono>

#include "daemon.h"
#include "logging.h"
#include "util.h"

namespace {

// How often the stop looks at the loop's flag within one of its steps.
constexpr int STOP_POLL_MS = 5;

void runCheckingLoop(Daemon &daemon, int maxPasses);

}  // namespace

int Daemon::createCheckingThread() {
    ZV_LOG(CRT, "Daemon", "createCheckingThread") << "Creating checking thread ..." << LOG_END;
    // Raised before the thread exists, so that a stop that comes before the
    // thread's first pass is never overwritten by it.
    mIsToCheck = true;
    mIsChecking = true;
    bool isStarted =
        mCheckingThread.start([this](const WorkerThread &) { checkForDevsAndTrncvs(this); });
    if (!isStarted) {
        mIsChecking = false;
        ZV_LOG(ERR, "Daemon", "createCheckingThread")
            << "Error creating checking thread!" << LOG_END;
        return -1;
    }
    ZV_LOG(CRT, "Daemon", "createCheckingThread") << "Checking thread created." << LOG_END;
    return 0;
}

void *checkForDevsAndTrncvs(void *daemon) {
    ZV_LOG(CRT, "", "checkForDevsAndTrncvs")
        << "Thread for checking devices and transceivers started." << LOG_END;
    runCheckingLoop(*static_cast<Daemon *>(daemon), 0);
    return nullptr;
}

void Daemon::checkDevicesAndTransceivers(int maxPasses) {
    mIsChecking = true;
    mIsToCheck = true;
    runCheckingLoop(*this, maxPasses);
}

namespace {

void runCheckingLoop(Daemon &daemon, int maxPasses) {
    ZV_LOG(CRT, "Daemon", "checkDevicesAndTransceivers")
        << "Device and transceiver checking thread started." << LOG_END;
    daemon.mWinMsgHandler.initFor2ndThread();
    for (int pass = 0; daemon.mIsToCheck.load(); ++pass) {
        if (maxPasses > 0 && pass >= maxPasses)
            break;
        daemon.checkTransceivers();
        daemon.checkDevices();
        daemon.checkForegroundWindow();
        daemon.mCheckPause(daemon.mCheckDelay);
        int devIdx = daemon.mDevIdxToRemove.load();
        if (devIdx >= 0) {
            daemon.remDevice(devIdx);
            daemon.mDevIdxToRemove = -1;
        }
        daemon.removeRequestedDevices();
    }
    daemon.mIsChecking = false;
    ZV_LOG(CRT, "Daemon", "checkDevicesAndTransceivers")
        << "Device and transceiver checking thread ended." << LOG_END;
}

}  // namespace

void Daemon::pauseChecking(int ms) {
    std::unique_lock<std::mutex> lock(mPauseMutex);
    mPauseCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !mIsToCheck.load(); });
}

void Daemon::stopCheckingThread() {
    ZV_LOG(CRT, "Daemon", "stopCheckingThread") << "Stopping checking thread ..." << LOG_END;
    {
        // Under the pause's lock, so that a pause that is just beginning
        // sees the flag or gets the wake-up.
        std::lock_guard<std::mutex> lock(mPauseMutex);
        mIsToCheck = false;
    }
    mPauseCv.notify_all();
    bool isStopped = true;
    if (mIsChecking.load()) {
        // Steps of STOP_STEP_MS, each looking at the flag often, so that the
        // usual stop takes only as long as the pass that is running.
        for (int step = 0; step < STOP_STEPS && mIsChecking.load(); ++step)
            for (int waited = 0; waited < STOP_STEP_MS && mIsChecking.load();
                 waited += STOP_POLL_MS)
                Util::sleepMs(STOP_POLL_MS);
        isStopped = !mIsChecking.load();
    }
    if (!isStopped) {
        ZV_LOG(ERR, "Daemon", "stopCheckingThread")
            << "Checking thread could not be stopped!" << LOG_END;
    } else {
        ZV_LOG(CRT, "Daemon", "stopCheckingThread") << "Checking thread stopped." << LOG_END;
    }
    // The daemon is never destroyed under its running checking thread: a pass
    // that takes longer is waited for here.
    if (!mCheckingThread.isCurrentThread())
        mCheckingThread.stop();
}
