#include "worker_thread.h"

#include <pthread.h>

#include <chrono>
#include <system_error>

#include "logging.h"

namespace {

// Step of the wait for a body that is to be woken by the stopping thread.
constexpr auto WAKE_STEP = std::chrono::milliseconds(2);
// The longest thread name the system keeps (16 bytes with the NUL).
constexpr size_t THREAD_NAME_MAX = 15;

}  // namespace

WorkerThread::WorkerThread(std::string name) : mName(std::move(name)) {}

WorkerThread::~WorkerThread() {
    // An abandoned thread is detached; its owner ends the process instead.
    if (!mIsAbandoned)
        stop();
}

bool WorkerThread::start(Body body) {
    if (mThread.joinable() || mIsAbandoned) {
        return false;
    }
    mIsToRun = true;
    mIsRunning = true;
    try {
        mThread = std::thread([this, body = std::move(body)] {
            mThreadId = std::this_thread::get_id();
            // The system's tools (top -H, /proc/<pid>/task) show the name.
            pthread_setname_np(pthread_self(), mName.substr(0, THREAD_NAME_MAX).c_str());
            try {
                body(*this);
            } catch (...) {
                ZV_LOG(ERR, "WorkerThread", "start")
                    << "Thread '" << mName << "' ended by an exception!" << LOG_END;
            }
            std::lock_guard<std::mutex> lock(mEndMutex);
            mIsRunning = false;
            mEnded.notify_all();
        });
    } catch (const std::system_error &) {
        mIsToRun = false;
        mIsRunning = false;
        ZV_LOG(ERR, "WorkerThread", "start")
            << "Error creating thread '" << mName << "'!" << LOG_END;
        return false;
    }
    return true;
}

void WorkerThread::requestStop() {
    mIsToRun = false;
}

void WorkerThread::stop(const std::function<void()> &wake) {
    requestStop();
    if (!mThread.joinable()) {
        return;
    }
    if (wake) {
        // The body may be waiting for something that only wake ends.
        while (mIsRunning) {
            wake();
            std::this_thread::sleep_for(WAKE_STEP);
        }
    }
    mThread.join();
    mThreadId = std::thread::id();
}

bool WorkerThread::stopWithin(int waitCount, std::chrono::milliseconds waitStep,
                              const std::function<void()> &wake) {
    requestStop();
    if (!mThread.joinable()) {
        return true;
    }
    for (int i = 0; i < waitCount && mIsRunning; ++i) {
        if (wake) {
            wake();
        }
        std::unique_lock<std::mutex> lock(mEndMutex);
        mEnded.wait_for(lock, waitStep, [this] { return !mIsRunning; });
    }
    if (mIsRunning) {
        return false;
    }
    mThread.join();
    mThreadId = std::thread::id();
    return true;
}

void WorkerThread::abandon() {
    requestStop();
    if (mThread.joinable()) {
        mIsAbandoned = true;
        mThread.detach();
    }
}

bool WorkerThread::isCurrentThread() const {
    return mIsRunning && mThreadId.load() == std::this_thread::get_id();
}

unsigned long WorkerThread::nativeHandle() {
    return mThread.joinable() ? static_cast<unsigned long>(mThread.native_handle()) : 0UL;
}
