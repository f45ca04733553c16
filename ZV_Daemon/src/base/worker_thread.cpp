#include "worker_thread.h"

#include <cxxabi.h>
#include <pthread.h>

#include <chrono>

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

// Marks the body's end as the thread leaves run(): when the body returns,
// and also when the thread is ended where it stands (pthread_exit or a
// cancellation inside the body, whose unwinding passes this frame).
class WorkerThread::EndMark {
public:
    explicit EndMark(WorkerThread &self) : mSelf(self) {}
    EndMark(const EndMark &) = delete;
    EndMark &operator=(const EndMark &) = delete;
    ~EndMark() {
        // A thread let go of by a stop from its own body only says that it
        // has ended: nobody waits for it on the condition, and an owner that
        // has seen it end may destroy the object at once.
        if (mSelf.mIsAbandoned) {
            mSelf.mIsRunning = false;
            return;
        }
        std::lock_guard<std::mutex> lock(mSelf.mEndMutex);
        mSelf.mIsRunning = false;
        mSelf.mEnded.notify_all();
    }

private:
    WorkerThread &mSelf;
};

// The C library's forced unwinding (pthread_exit, cancellation) is caught by
// its type but carries no C++ object, so the handler's reference is bound to
// nothing: the undefined-behaviour checker is not to judge that binding.
__attribute__((no_sanitize("null"))) void *WorkerThread::run(void *selfP) {
    auto *self = static_cast<WorkerThread *>(selfP);
    self->mThreadId = std::this_thread::get_id();
    // The system's tools (top -H, /proc/<pid>/task) show the name.
    pthread_setname_np(pthread_self(), self->mName.substr(0, THREAD_NAME_MAX).c_str());
    EndMark endMark(*self);
    try {
        self->mBody(*self);
    } catch (abi::__forced_unwind &) {
        // The thread is being ended (pthread_exit, cancellation): that must go on.
        throw;
    } catch (...) {
        ZV_LOG(ERR, "WorkerThread", "start")
            << "Thread '" << self->mName << "' ended by an exception!" << LOG_END;
    }
    return nullptr;
}

bool WorkerThread::start(Body body) {
    if (mIsJoinable || mIsAbandoned) {
        return false;
    }
    mBody = std::move(body);
    mIsToRun = true;
    mIsRunning = true;
    // Set before the thread exists: its body may stop it at once.
    mIsJoinable = true;
    if (pthread_create(&mThread, nullptr, &WorkerThread::run, this) != 0) {
        mIsJoinable = false;
        mIsToRun = false;
        mIsRunning = false;
        mBody = nullptr;
        ZV_LOG(ERR, "WorkerThread", "start")
            << "Error creating thread '" << mName << "'!" << LOG_END;
        return false;
    }
    return true;
}

void WorkerThread::requestStop() {
    mIsToRun = false;
}

void WorkerThread::joinOrLetGo() {
    if (isCurrentThread()) {
        // Waiting for itself would never end: the thread ends on its own
        // once its body returns.
        abandon();
        return;
    }
    pthread_join(mThread, nullptr);
    forgetJoined();
}

void WorkerThread::forgetJoined() {
    mIsJoinable = false;
    mThreadId = std::thread::id();
    mIsRunning = false;
}

bool WorkerThread::hasEnded() {
    if (!mIsRunning || !mIsJoinable)
        return !mIsRunning;
    // A thread can end without passing its start again: one ended inside a
    // frame without unwind data below its body (a callback run through a
    // copy of code, or on a context of its own) never marks its end. The
    // system knows it has ended: it can be joined.
    if (pthread_tryjoin_np(mThread, nullptr) != 0)
        return false;
    forgetJoined();
    return true;
}

void WorkerThread::stop(const std::function<void()> &wake) {
    requestStop();
    if (!mIsJoinable) {
        return;
    }
    if (wake && !isCurrentThread()) {
        // The body may be waiting for something that only wake ends.
        while (!hasEnded()) {
            wake();
            std::this_thread::sleep_for(WAKE_STEP);
        }
    }
    if (mIsJoinable)
        joinOrLetGo();
}

bool WorkerThread::stopWithin(int waitCount, std::chrono::milliseconds waitStep,
                              const std::function<void()> &wake) {
    requestStop();
    if (!mIsJoinable) {
        return true;
    }
    if (isCurrentThread()) {
        abandon();
        return true;
    }
    for (int i = 0; i < waitCount && !hasEnded(); ++i) {
        if (wake) {
            wake();
        }
        std::unique_lock<std::mutex> lock(mEndMutex);
        mEnded.wait_for(lock, waitStep, [this] { return !mIsRunning; });
    }
    if (!hasEnded()) {
        return false;
    }
    if (mIsJoinable)
        joinOrLetGo();
    return true;
}

void WorkerThread::abandon() {
    requestStop();
    if (mIsJoinable) {
        mIsAbandoned = true;
        mIsJoinable = false;
        pthread_detach(mThread);
    }
}

[[gnu::hot]] bool WorkerThread::isCurrentThread() const {
    return mIsRunning && mThreadId.load() == std::this_thread::get_id();
}

unsigned long WorkerThread::nativeHandle() {
    return mIsJoinable ? static_cast<unsigned long>(mThread) : 0UL;
}
