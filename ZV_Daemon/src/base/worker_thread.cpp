#include "worker_thread.h"

#include <chrono>
#include <system_error>

#include "logging.h"

namespace {

// Step of the wait for a body that is to be woken by the stopping thread.
constexpr auto WAKE_STEP = std::chrono::milliseconds(2);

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
            try {
                body(*this);
            } catch (...) {
                ZV_LOG(ERR, "WorkerThread", "start")
                    << "Thread '" << mName << "' ended by an exception!" << LOG_END;
            }
            mIsRunning = false;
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

bool WorkerThread::stopWithin(int steps, int stepMs, const std::function<void()> &wake) {
    requestStop();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(
                                                              static_cast<int64_t>(steps) * stepMs);
    while (mIsRunning && std::chrono::steady_clock::now() < limit) {
        if (wake)
            wake();
        std::this_thread::sleep_for(WAKE_STEP);
    }
    if (mIsRunning) {
        abandon();
        return false;
    }
    if (mThread.joinable())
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
