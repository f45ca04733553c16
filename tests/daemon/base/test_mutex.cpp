/*
 * Checks two locks: Mutex, built on a POSIX semaphore, and SleepMutex, which polls and takes the
 * lock by force after a number of tries. Mutex reaches the semaphore through the function table
 * gMutexSemOps, so tests swap single entries to bring about interruptions and errors that real
 * calls rarely give. The table is global, so such tests hold a SemOpsGuard that restores it. Error
 * messages are compared with captured stdout or stderr, depending on the call.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>
#include "mutex.h"
#include "util.h"
#include "wait.h"

using namespace std::chrono_literals;

namespace {
// Puts the real semaphore calls back whatever a test did.
class SemOpsGuard {
public:
    // Declare the guard before any Mutex in a test. Locals are destroyed in reverse order, so the
    // Mutex then goes first and still uses the table the test has set.
    SemOpsGuard() : mSaved(gMutexSemOps) {}
    ~SemOpsGuard() { gMutexSemOps = mSaved; }

private:
    // A copy by value, so swapping entries in the global table leaves it unchanged.
    MutexSemOps mSaved;
};

// How many waits are still to be interrupted. A plain int is enough, as only the test's own thread
// uses it.
int gEintrLeft = 0;
// Fails as often as gEintrLeft says, then passes the call on: with 2, the third call is the first
// to reach the real semaphore.
int waitInterruptedOnce(sem_t *sem) {
    if (gEintrLeft > 0) {
        --gEintrLeft;
        errno = EINTR;
        return -1;
    }
    return sem_wait(sem);
}
int failWithEinval(sem_t *) {
    errno = EINVAL;
    return -1;
}
// Leaves the semaphore uninitialised, as a real failure would, so the Mutex must not use it
// afterwards.
int failInit(sem_t *, int, unsigned) {
    errno = ENOSYS;
    return -1;
}
}  // namespace

TEST(Mutex, NameCarriesTheProcessId) {
    Mutex m("remTrnscvMutex");
    EXPECT_EQ(std::string(m.mName), "remTrnscvMutex_" + std::to_string(getpid()));
    EXPECT_FALSE(m.mIsLocked);
    Mutex longName("a_name_that_is_far_longer_than_the_thirty_two_places");
    // The name has room for 32 characters with the closing zero, so 31 remain and the rest is cut.
    EXPECT_EQ(std::string(longName.mName).size(), 31u);
}

// The lock has no owner: the test's thread takes it, C releases it, and B gets through. Code that
// hands a lock from one thread to another depends on this.
TEST(Mutex, AnotherThreadReleases) {
    Mutex m("handOver");
    ASSERT_EQ(m.lock(), 0);
    std::atomic<bool> bPassed{false};
    std::atomic<bool> bStarted{false};
    std::thread b([&] {
        bStarted = true;
        m.lock();
        bPassed = true;
    });
    ASSERT_TRUE(zvtest::waitFor([&] { return bStarted.load(); }));
    // bStarted is set before B calls lock(), so this pause gives B time to arrive there. On a slow
    // machine the checks below hold all the same, since the first lock is still in place.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(bPassed);
    EXPECT_TRUE(m.mIsLocked);  // set by B while it still waits
    std::thread c([&] { m.unlock(); });
    c.join();
    EXPECT_TRUE(zvtest::waitFor([&] { return bPassed.load(); }));
    b.join();
    // B ended while holding the lock, so this thread gives it back.
    m.unlock();
}

// Each unlock adds one to the count even when nobody holds the lock: 1 at the start plus 2 lets
// three locks through without a wait.
TEST(Mutex, TwoUnlocksLetTwoLocksPass) {
    Mutex m("counting");
    m.unlock();
    m.unlock();
    std::atomic<int> passed{0};
    std::thread t([&] {
        m.lock();
        ++passed;
        m.lock();
        ++passed;
        m.lock();  // the original count of 1 lets a third one through
        ++passed;
    });
    // If the count were lower, a lock in the thread would block and the test would hang here
    // rather than report a wrong number.
    t.join();
    EXPECT_EQ(passed, 3);
}

TEST(Mutex, ContendingThreadsExcludeEachOther) {
    Mutex m("contended");
    int counter = 0;  // guarded by m only: a lost update would show here (and to TSan)
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            m.lock();
            if (inside.fetch_add(1) != 0)
                overlap = true;
            ++counter;
            // Must come before the unlock, or the other thread could enter, still see 1 and report
            // an overlap that never happened.
            inside.fetch_sub(1);
            m.unlock();
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_FALSE(overlap);
    EXPECT_EQ(counter, 40000);
}

TEST(Mutex, InterruptedWaitIsRetried) {
    SemOpsGuard guard;
    gMutexSemOps.wait = waitInterruptedOnce;
    // Two waits fail with EINTR and the third succeeds. lock() has to hide that from its caller:
    // it returns 0 and prints nothing.
    gEintrLeft = 2;
    Mutex m("eintr");
    testing::internal::CaptureStdout();
    EXPECT_EQ(m.lock(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(m.mIsLocked);
    m.unlock();
}

TEST(Mutex, FailureLines) {
    SemOpsGuard guard;
    const std::string tid = std::to_string(Util::getThreadId());
    const std::string name = "broken_" + std::to_string(getpid());
    const std::string einval = "errno = " + std::to_string(EINVAL) + ", error: " + strerror(EINVAL);
    {
        // Built while the real init is in place, so only the calls swapped below fail.
        Mutex m("broken");
        gMutexSemOps.wait = failWithEinval;
        gMutexSemOps.post = failWithEinval;
        gMutexSemOps.destroy = failWithEinval;

        testing::internal::CaptureStdout();
        EXPECT_NE(m.lock(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Mutex::lock(): **** Error locking semaphore '" + name + "' by thread " + tid +
                      "! **** " + einval + "\n");
        // A failed lock is not reported as held.
        EXPECT_FALSE(m.mIsLocked);

        // A failed unlock reports on stderr, while a failed lock and the constructor and
        // destructor report on stdout.
        testing::internal::CaptureStderr();
        EXPECT_NE(m.unlock(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Mutex::unlock(): **** Error unlocking semaphore '" + name + "' by thread " +
                      tid + "'! **** " + einval + "\n");
        EXPECT_FALSE(m.mIsLocked);
        // Started inside the block because the destructor prints at its closing brace; the text is
        // fetched after it.
        testing::internal::CaptureStdout();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Mutex::~Mutex(): Semaphore '" + name + "' (OS X ID not available) of thread " + tid +
                  " could not be destroyed!" + einval + "\n");
    // The real calls return before the second half, so there only the failed init can be the
    // reason for an error.
    gMutexSemOps.wait = sem_wait;
    gMutexSemOps.post = sem_post;
    gMutexSemOps.destroy = sem_destroy;

    gMutexSemOps.init = failInit;
    testing::internal::CaptureStdout();
    {
        Mutex m("noSem");
        // Only the constructor above was meant to fail.
        gMutexSemOps.init = sem_init;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "Mutex::Mutex(): **** Error initializing semaphore by thread " + tid +
                           "! **** errno = " + std::to_string(ENOSYS) +
                           ", error: " + strerror(ENOSYS) + "\n");
        // Lock and unlock of such an object fail with their own lines instead of
        // touching an uninitialised semaphore.
        testing::internal::CaptureStdout();
        EXPECT_NE(m.lock(), 0);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Error locking semaphore"),
                  std::string::npos);
        testing::internal::CaptureStderr();
        EXPECT_NE(m.unlock(), 0);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Error unlocking semaphore"),
                  std::string::npos);
    }
}

TEST(SleepMutex, LockUnlockAndTimeout) {
    const std::string tid = std::to_string(Util::getThreadId());
    testing::internal::CaptureStdout();
    {
        SleepMutex m("sleepy");
        EXPECT_EQ(m.mSleepMs, 50);
        EXPECT_EQ(m.mTimeoutMs, 10000);
        // 200 tries of 50 ms make up the 10000 ms of the timeout.
        EXPECT_EQ(m.mMaxTries, 200);
        // Short polls keep the test fast; the behaviour is the same.
        m.mSleepMs = 2;
        // With a pause of 2 ms, five tries take at least 10 ms, the lower bound checked for the
        // forced lock below. mTimeoutMs keeps its 10000, so it is the number of tries that ends
        // the wait.
        m.mMaxTries = 5;
        EXPECT_EQ(m.lock(), 0);  // free: at once and silent
        EXPECT_TRUE(m.mIsLocked);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(m.lock(), 0);  // nobody releases: taken by force
        EXPECT_GE(std::chrono::steady_clock::now() - start, 10ms);
        start = std::chrono::steady_clock::now();
        m.unlock();
        // unlock() takes at least one pause of mSleepMs before it returns, which gives waiting
        // threads a chance to poll.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 2ms);
        EXPECT_FALSE(m.mIsLocked);
    }
    // The whole output is compared, so the lock that was free and the unlock must both have been
    // silent.
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "SleepMutex::SleepMutex(): 'sleepy' constructed by thread " + tid + ".\n" +
            "SleepMutex::lock(): 'sleepy' forced to unlock due to timeout, called by thread " +
            tid + "!\n" + "SleepMutex::~SleepMutex(): 'sleepy' destructed by thread " + tid +
            ".\n");
}
