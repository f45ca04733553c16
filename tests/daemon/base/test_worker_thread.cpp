// The worker-thread helper's bounded stop: a body that returns within the
// waits is joined; one that does not is left running, still owned, and a
// later stop joins it. A stop from the thread itself never waits for itself.
// A thread ended inside its body is known as ended, however it ended.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "worker_thread.h"

namespace {

using std::chrono::milliseconds;

// A gate the test opens; the body waits at it.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mMutex);
        mIsOpen = true;
        mOpened.notify_all();
    }
    void pass() {
        std::unique_lock<std::mutex> lock(mMutex);
        mOpened.wait(lock, [this] { return mIsOpen; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mOpened;
    bool mIsOpen = false;
};

// Waits until the system no longer lists the thread: a thread that was let
// go has then left everything of its object behind.
void waitUntilGone(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid);
    while (::access(path.c_str(), F_OK) == 0)
        std::this_thread::sleep_for(milliseconds(1));
}

TEST(WorkerThread, ABoundedStopOfNothingRunningSucceeds) {
    WorkerThread thread("idle");
    EXPECT_TRUE(thread.stopWithin(1, milliseconds(1)));
    EXPECT_FALSE(thread.isRunning());
}

TEST(WorkerThread, ABodyThatSeesTheStopIsJoinedWithinTheWaits) {
    WorkerThread thread("looping");
    ASSERT_TRUE(thread.start([](const WorkerThread &self) {
        while (self.isToRun())
            std::this_thread::yield();
    }));
    EXPECT_TRUE(thread.stopWithin(100, milliseconds(100)));
    EXPECT_FALSE(thread.isRunning());
    // A joined thread can be started again.
    EXPECT_TRUE(thread.start([](const WorkerThread &) {}));
    thread.stop();
}

TEST(WorkerThread, TheWakeActionRunsBeforeEachWaitUntilTheBodyReturns) {
    WorkerThread thread("waiting");
    Gate gate;
    std::atomic<int> wakes{0};
    ASSERT_TRUE(thread.start([&](const WorkerThread &) { gate.pass(); }));
    EXPECT_TRUE(thread.stopWithin(100, milliseconds(100), [&] {
        ++wakes;
        gate.open();
    }));
    EXPECT_GE(wakes.load(), 1);
    EXPECT_FALSE(thread.isRunning());
}

TEST(WorkerThread, ABodyThatDoesNotReturnIsLeftRunningAndALaterStopJoinsIt) {
    WorkerThread thread("stuck");
    Gate gate;
    std::atomic<bool> isDone{false};
    ASSERT_TRUE(thread.start([&](const WorkerThread &) {
        gate.pass();
        isDone = true;
    }));
    EXPECT_FALSE(thread.stopWithin(3, milliseconds(1)));
    EXPECT_TRUE(thread.isRunning());
    EXPECT_FALSE(thread.isToRun());
    // Still owned: a second start is refused while it runs.
    EXPECT_FALSE(thread.start([](const WorkerThread &) {}));
    gate.open();
    thread.stop();
    EXPECT_TRUE(isDone.load());
    EXPECT_FALSE(thread.isRunning());
}

// A body that stops its own thread (as a callback thread does when the
// library is unloaded from the callback): both stops return at once, the
// thread is let go and ends on its own when the body returns.
TEST(WorkerThread, AStopFromTheThreadItselfLetsItGoInsteadOfWaitingForItself) {
    for (const bool isBounded : {false, true}) {
        SCOPED_TRACE(isBounded ? "stopWithin" : "stop");
        auto thread = std::make_unique<WorkerThread>("self-stopping");
        Gate stopped;
        Gate released;
        std::atomic<bool> isReturned{false};
        std::atomic<pid_t> tid{0};
        ASSERT_TRUE(thread->start([&](const WorkerThread &self) {
            tid = static_cast<pid_t>(::syscall(SYS_gettid));
            auto &own = const_cast<WorkerThread &>(self);
            if (isBounded)
                isReturned = own.stopWithin(1000, milliseconds(1000));
            else
                own.stop();
            stopped.open();
            released.pass();
        }));
        stopped.pass();
        EXPECT_TRUE(thread->isAbandoned());
        EXPECT_FALSE(thread->isToRun());
        EXPECT_EQ(isReturned.load(), isBounded);
        // Let go: nothing is left to join, and a new start is refused.
        EXPECT_EQ(thread->nativeHandle(), 0UL);
        EXPECT_FALSE(thread->start([](const WorkerThread &) {}));
        released.open();
        // The thread ends on its own; its object stays until it has.
        waitUntilGone(tid.load());
        EXPECT_FALSE(thread->isRunning());
    }
}

// How a body ends its thread where it stands.
enum class ThreadEnd {
    Exit,
    ExitOnOwnContext,
    Cancel
};

// pthread_exit on a context of its own (as a callback run on a stack of its
// own does): the unwinding stops at the context's start, so no frame of the
// thread's own stack is unwound, its start included.
ucontext_t gOwnContext;
ucontext_t gBackContext;

void exitThread() {
    pthread_exit(nullptr);
}

void endThreadOnOwnContext() {
    static char stack[256 * 1024];
#if defined(__SANITIZE_ADDRESS__)
    // The frames of the thread's own stack are never returned to: the
    // address checker forgets their marks now (it cannot when the end comes
    // on another stack).
    __asan_handle_no_return();
#endif
    getcontext(&gOwnContext);
    gOwnContext.uc_stack.ss_sp = stack;
    gOwnContext.uc_stack.ss_size = sizeof(stack);
    gOwnContext.uc_link = &gBackContext;
    makecontext(&gOwnContext, &exitThread, 0);
    swapcontext(&gBackContext, &gOwnContext);
}

// A thread that a body ends by pthread_exit (on the thread's stack or on a
// context of its own) or that is cancelled has ended: both stops return at
// once, its object says so, and it can be started again.
TEST(WorkerThread, AThreadEndedInsideItsBodyIsKnownAsEndedAndJoined) {
    const struct {
        const char *mName;
        ThreadEnd mEnd;
    } cases[] = {
        {"pthread_exit in the body", ThreadEnd::Exit},
        {"pthread_exit on a context of its own", ThreadEnd::ExitOnOwnContext},
        {"cancelled", ThreadEnd::Cancel},
    };
    for (const auto &c : cases) {
        for (const bool isBounded : {false, true}) {
            SCOPED_TRACE(std::string(c.mName) + (isBounded ? ", stopWithin" : ", stop"));
            WorkerThread thread("ending");
            Gate started;
            std::atomic<pid_t> tid{0};
            ASSERT_TRUE(thread.start([&](const WorkerThread &) {
                tid = static_cast<pid_t>(::syscall(SYS_gettid));
                started.open();
                if (c.mEnd == ThreadEnd::Exit)
                    pthread_exit(nullptr);
                if (c.mEnd == ThreadEnd::ExitOnOwnContext)
                    endThreadOnOwnContext();
                while (true)
                    pthread_testcancel();
            }));
            started.pass();
            if (c.mEnd == ThreadEnd::Cancel) {
                ASSERT_EQ(pthread_cancel(static_cast<pthread_t>(thread.nativeHandle())), 0);
            }
            waitUntilGone(tid.load());
            // The body never returned; the thread has ended all the same.
            int wakes = 0;
            if (isBounded)
                EXPECT_TRUE(thread.stopWithin(3, milliseconds(1), [&] { ++wakes; }));
            else
                thread.stop([&] { ++wakes; });
            EXPECT_FALSE(thread.isRunning());
            EXPECT_EQ(thread.nativeHandle(), 0UL);
            EXPECT_FALSE(thread.isAbandoned());
            EXPECT_TRUE(thread.start([](const WorkerThread &) {}));
            thread.stop();
        }
    }
}

TEST(WorkerThread, TheThreadCarriesItsNameCutToTheSystemsLength) {
    WorkerThread thread("a-name-longer-than-fifteen");
    std::string seen;
    ASSERT_TRUE(thread.start([&](const WorkerThread &) {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        seen = name;
    }));
    thread.stop();
    EXPECT_EQ(seen, "a-name-longer-t");
}

}  // namespace
