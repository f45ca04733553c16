// The one idiom for a thread of the daemon: an owner object that starts the
// thread, asks it to stop and joins it.
//
//     WorkerThread mThread{"reading"};
//     mThread.start([this](const WorkerThread &self) {
//         while (self.isToRun()) { ... }
//     });
//     ...
//     mThread.stop();   // clears the run flag, waits until the body has
//                       // returned, joins
//
// The run flag is raised before the thread exists, so a stop that comes
// before the body's first instruction is never overwritten by the body, and
// isRunning() is true from start() until the body has returned, so a stop
// right after start() waits for the thread. A thread ended inside its body
// (pthread_exit, a cancellation) has ended too: the stops find that out and
// join it, whether or not its end passed its start again. A body that must
// be woken from a wait of its own gets a wake-up action passed to stop().
//
// The thread holds nothing of its own on the heap: the body is kept by this
// object, so a thread that never returns to its start (it ends where it
// stands, as a callback thread does when the host unloads the library from
// the callback) leaves nothing behind.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class WorkerThread {
public:
    using Body = std::function<void(const WorkerThread &self)>;

    explicit WorkerThread(std::string name);
    // Stops and joins a thread that is still there.
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // Starts the body on a new thread; false (and nothing runs) when a thread
    // of this object is still there or none could be created.
    bool start(Body body);
    // Clears the run flag only; the body ends at its next check.
    void requestStop();
    // requestStop, then wake (when given) until the body has returned, then
    // joins. Safe to call when nothing runs, and more than once. Called from
    // the thread itself it never waits for itself: the thread is let go
    // (abandon) and ends when its body returns.
    void stop(const std::function<void()> &wake = {});
    // A stop with a bound: requestStop, then up to waitCount waits of
    // waitStep each (wake, when given, before each) for the body to return.
    // True when it did (the thread is joined), or nothing ran; from the
    // thread itself, true once the thread is let go as stop() does. False when it
    // still runs: the thread stays joinable and keeps using what it uses, so
    // its owner must keep that alive until a later stop succeeds.
    bool stopWithin(int waitCount, std::chrono::milliseconds waitStep,
                    const std::function<void()> &wake = {});
    // Lets a thread that would not stop (stopWithin gave false) run on,
    // detached: it must reach nothing that goes away before the process ends,
    // this object included, so the owner ends the process without
    // destroying them.
    void abandon();
    // Whether abandon() has let the thread go.
    bool isAbandoned() const { return mIsAbandoned.load(); }

    // Whether the body is to go on (read by the body).
    bool isToRun() const { return mIsToRun.load(); }
    // From start() until the body has returned or the thread has ended
    // (one ended where no unwinding reaches its start is known so once a
    // stop has joined it).
    bool isRunning() const { return mIsRunning.load(); }
    // Whether the calling thread is this object's thread.
    bool isCurrentThread() const;
    const std::string &name() const { return mName; }
    // The system's handle of the thread, for log lines; 0 when none runs.
    unsigned long nativeHandle();

private:
    class EndMark;
    static void *run(void *selfP);
    // Joins the thread, or lets it go when the caller is the thread itself.
    void joinOrLetGo();
    // Whether the thread has ended, however it ended (its body returned, or
    // it was ended inside the body); a thread found ended by the system is
    // joined here.
    bool hasEnded();
    // After a join: no thread of this object is left.
    void forgetJoined();

    std::string mName;
    Body mBody;
    std::atomic<bool> mIsToRun{false};
    std::atomic<bool> mIsRunning{false};
    std::atomic<bool> mIsAbandoned{false};
    std::atomic<std::thread::id> mThreadId{};
    // Told when the body has returned (for stopWithin).
    std::mutex mEndMutex;
    std::condition_variable mEnded;
    pthread_t mThread{};
    // Whether mThread names a thread that is neither joined nor let go.
    bool mIsJoinable = false;
};
