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
    stop();
}

bool WorkerThread::start(Body body) {
    if (mThread.joinable()) {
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

bool WorkerThread::isCurrentThread() const {
    return mIsRunning && mThreadId.load() == std::this_thread::get_id();
}
