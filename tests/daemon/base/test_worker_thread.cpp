// The worker-thread helper's bounded stop: a body that returns within the
// waits is joined; one that does not is left running, still owned, and a
// later stop joins it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>

#include <gtest/gtest.h>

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
