// The checking thread: one pass every mCheckDelay ms over the clients, the
// devices and the foreground application (daemon_foreground.cpp), then the
// device removals that a device or a client asked for.
#include <atomic>
#include <chrono>

#include "daemon.h"
#include "daemon_core_exit.h"
#include "daemon_lock.h"
#include "logging.h"
#include "process_end.h"
#include "util.h"
#include "zvplat/desk_sweep.h"

namespace {

void runCheckingLoop(Daemon &daemon, int maxPasses);

// Every this many passes (five seconds at the usual pause) the desktop
// folder is cleared of what ended programs left there: window programs
// that were killed, the registered ones as those refused for want of a
// slot, whose files nothing else would ever remove.
constexpr int DESKTOP_SWEEP_PASSES = 25;
std::atomic<int> gPassesToSweep{0};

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
    try {
        for (int pass = 0; daemon.mIsToCheck.load(); ++pass) {
            if (maxPasses > 0 && pass >= maxPasses)
                break;
            daemon.runCheckingPass();
        }
    } catch (const ProcessEnd &end) {
        // The device pass ends the daemon: the main thread ends it as it ends
        // it for its own reports.
        daemon.mIsToCheck = false;
        daemon.reportProcessEnd(end.exitCode());
    }
    daemon.mIsChecking = false;
    ZV_LOG(CRT, "Daemon", "checkDevicesAndTransceivers")
        << "Device and transceiver checking thread ended." << LOG_END;
}

}  // namespace

void Daemon::runCheckingPass() {
    // This pass looks at every client and every device: earlier asks are
    // served by it.
    mIsClientCheckAsked = false;
    mIsDevCheckAsked = false;
    checkPrivateFolders();
    // A lock file deleted or replaced while held is made again.
    DaemonLock::keep();
    checkTransceivers();
    if (gPassesToSweep.fetch_sub(1) <= 0) {
        gPassesToSweep = DESKTOP_SWEEP_PASSES;
        zvplat::sweepDesktopFolder();
    }
    checkDevices();
    checkForegroundWindow();
    pauseBetweenPasses();
    int devIdx = mDevIdxToRemove.load();
    if (devIdx >= 0) {
        remDevice(devIdx);
        mDevIdxToRemove = -1;
    }
    removeRequestedDevices();
    // Removed devices that were still held when they were removed.
    destroyRemovedDevices();
}

void Daemon::pauseBetweenPasses() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(mCheckDelay);
    int left = mCheckDelay;
    for (;;) {
        mCheckPause(left);
        // A device whose start-up has ended is published by the next pass,
        // now: it has waited for its own answers, and waits for nothing else.
        if (mIsDevCheckAsked.load())
            return;
        // A client that ended, or a check asked for by another thread, is
        // served now rather than after the rest of the pause.
        if (!mIsToCheck.load() || !mIsClientCheckAsked.exchange(false))
            return;
        checkTransceivers();
        auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        left = static_cast<int>(rest.count());
        if (left <= 0)
            return;
    }
}

void Daemon::pauseChecking(int ms) {
    std::unique_lock<std::mutex> lock(mPauseMutex);
    mPauseCv.wait_for(lock, std::chrono::milliseconds(ms), [this] {
        return !mIsToCheck.load() || mIsClientCheckAsked.load() || mIsDevCheckAsked.load();
    });
}

void Daemon::noteDeviceStartUpEnded() {
    {
        // Under the pause's lock, as requestClientCheck.
        std::lock_guard<std::mutex> lock(mPauseMutex);
        mIsDevCheckAsked = true;
    }
    mPauseCv.notify_all();
}

void Daemon::requestClientCheck() {
    {
        // Under the pause's lock, so that a pause that is just beginning sees
        // the ask or gets the wake-up.
        std::lock_guard<std::mutex> lock(mPauseMutex);
        mIsClientCheckAsked = true;
    }
    mPauseCv.notify_all();
}

void Daemon::reportProcessEnd(int exitCode) {
    mProcessEndCode = exitCode;
    mIsProcessEndReported = true;
    // The main loop ends on the stop command, and the main thread then ends
    // the process with the code (runMainLoop). Without a main window nobody
    // runs that loop: the process ends here.
    if (mWinMsgHandler.mComWindowHdl != nullptr)
        mWinMsgHandler.postStopDriverCommand();
    else
        endProcessOn([exitCode] { throw ProcessEnd(exitCode); });
}

void Daemon::runMainLoop() {
    mWinMsgHandler.readMessages();
    if (mIsProcessEndReported.load())
        throw ProcessEnd(mProcessEndCode.load());
}

bool Daemon::stopCheckingThread() {
    ZV_LOG(CRT, "Daemon", "stopCheckingThread") << "Stopping checking thread ..." << LOG_END;
    {
        // Under the pause's lock, so that a pause that is just beginning
        // sees the flag or gets the wake-up.
        std::lock_guard<std::mutex> lock(mPauseMutex);
        mIsToCheck = false;
    }
    mPauseCv.notify_all();
    if (mCheckingThread.isCurrentThread()) {
        ZV_LOG(CRT, "Daemon", "stopCheckingThread") << "Checking thread stopped." << LOG_END;
        return true;
    }
    // Steps of STOP_STEP_MS, each looking at the thread often, so that the
    // usual stop takes only as long as the pass that is running. A pass that
    // outlasts them (held on a lock through an open box, say) is left behind:
    // the owner must then end the process without freeing what it reaches.
    bool isStopped =
        !mCheckingThread.isAbandoned() &&
        mCheckingThread.stopWithin(STOP_STEPS, std::chrono::milliseconds(STOP_STEP_MS));
    if (!isStopped) {
        mCheckingThread.abandon();
        ZV_LOG(ERR, "Daemon", "stopCheckingThread")
            << "Checking thread could not be stopped!" << LOG_END;
        return false;
    }
    ZV_LOG(CRT, "Daemon", "stopCheckingThread") << "Checking thread stopped." << LOG_END;
    return true;
}
