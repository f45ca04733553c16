// The signals of the daemon's program in this process: each stop signal is
// handed to the watch's thread, which runs the service's stop once (after
// the stop's first step, which comes before the signal's lines); SIGHUP runs
// its reload; a stop that comes before the service can take it is kept for
// it; a second stop signal while the first stop is under way ends the
// process at once with 128 + the signal's number. The watch's thread alone
// takes the signals while the watch lasts.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "daemon_core_signals.h"
#include "syscall_fence.h"
#include "wait.h"

namespace {

// As a terminal's Ctrl-C or kill sends it: to the process, not to a thread.
int toProcess(int signo) {
    return ::kill(::getpid(), signo);
}

// Waits until the watch's thread waits in its poll, before a test sends its
// first signal. Under ThreadSanitizer a signal that reaches a new thread
// before its first blocking call is at times lost: the runtime sets up its
// own signal state for a thread there, and a small program of nothing but a
// handler, a pipe and a polling thread loses it too.
bool isWatchPolling() {
    return zvtest::waitFor(
        [] {
            const pid_t tid = zvtest::threadNamed("signals");
            return tid > 0 && zvtest::isThreadInPoll(tid);
        },
        std::chrono::milliseconds(zvtest::ARRIVAL_LIMIT_MS));
}

// A signal's effect, which is to come.
bool arrives(const std::function<bool()> &cond) {
    return zvtest::waitFor(cond, std::chrono::milliseconds(zvtest::ARRIVAL_LIMIT_MS));
}

struct Counts {
    std::atomic<int> mStops{0};
    std::atomic<int> mReloads{0};
    std::atomic<int> mStopBegins{0};
    // How many first steps the last stop found run.
    std::atomic<int> mBeginsAtStop{-1};
    SignalWatch::Actions actions() {
        return {[this] {
                    mBeginsAtStop = mStopBegins.load();
                    ++mStops;
                },
                [this] { ++mReloads; }, [this] { ++mStopBegins; }};
    }
};

TEST(SignalWatchTest, StopAndReloadReachTheServiceOnTheWatchThread) {
    Counts counts;
    SignalWatch watch;
    ASSERT_TRUE(watch.isWatching());
    watch.serve(counts.actions());
    ASSERT_TRUE(isWatchPolling());

    ASSERT_EQ(toProcess(SIGHUP), 0);
    ASSERT_TRUE(arrives([&] { return counts.mReloads.load() == 1; }));
    EXPECT_EQ(counts.mStops.load(), 0);

    ASSERT_EQ(toProcess(SIGINT), 0);
    ASSERT_TRUE(arrives([&] { return counts.mStops.load() == 1; }));
    EXPECT_EQ(counts.mReloads.load(), 1);
    EXPECT_EQ(counts.mBeginsAtStop.load(), 1) << "the stop's first step did not come first";
    EXPECT_EQ(counts.mStopBegins.load(), 1);
}

TEST(SignalWatchTest, StopBeforeTheServiceIsKeptForIt) {
    Counts counts;
    SignalWatch watch;
    ASSERT_TRUE(watch.isWatching());
    ASSERT_TRUE(isWatchPolling());
    ASSERT_EQ(toProcess(SIGTERM), 0);

    watch.serve(counts.actions());

    ASSERT_TRUE(arrives([&] { return counts.mStops.load() == 1; }));
    EXPECT_EQ(counts.mReloads.load(), 0);
}

TEST(SignalWatchDeathTest, SecondStopSignalWhileStoppingEndsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        int mFirst;
        int mSecond;
    } cases[] = {{SIGTERM, SIGTERM}, {SIGINT, SIGINT}, {SIGINT, SIGTERM},
                 // 0: the stop came another way ("-ss", a client's request).
                 {0, SIGTERM}, {0, SIGINT}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.mFirst) + " then " + std::to_string(c.mSecond));
        EXPECT_EXIT(
            {
                Counts counts;
                SignalWatch watch;
                watch.serve(counts.actions());
                // A child whose watch never polls ends unlike any signal would.
                if (!isWatchPolling())
                    std::_Exit(98);
                if (c.mFirst == 0) {
                    watch.unserve();
                    watch.noteStopUnderWay();
                } else {
                    toProcess(c.mFirst);
                    // The second signal must find the first one's stop under
                    // way; a first signal never handled ends the child unlike
                    // any signal would.
                    if (!arrives([&] { return counts.mStops.load() == 1; }))
                        std::_Exit(99);
                }
                // The stop never ends here: the second signal must end it.
                toProcess(c.mSecond);
                for (;;)
                    ::pause();
            },
            ::testing::ExitedWithCode(SignalWatch::exitCodeOf(c.mSecond)), "again: ending at once");
    }
}

// Once the service has gone (its stop is under way), a first stop signal
// starts nothing; the process is not ended by it.
TEST(SignalWatchTest, StopSignalAfterTheServiceWentRunsNothing) {
    Counts counts;
    {
        SignalWatch watch;
        watch.serve(counts.actions());
        watch.unserve();
        ASSERT_TRUE(isWatchPolling());
        ASSERT_EQ(toProcess(SIGTERM), 0);
        ASSERT_EQ(toProcess(SIGHUP), 0);
        // Taken by the watch's thread, not waiting for the watch's end.
        ASSERT_TRUE(arrives([] {
            sigset_t pending;
            sigpending(&pending);
            return sigismember(&pending, SIGTERM) == 0 && sigismember(&pending, SIGHUP) == 0;
        }));
    }
    // The watch's end waits for its thread, which has read both signals.
    EXPECT_EQ(counts.mStops.load(), 0);
    EXPECT_EQ(counts.mReloads.load(), 0);
}

// Only the watch's thread takes the three signals while the watch lasts: the
// thread that made it blocks them, as do the threads it starts meanwhile;
// afterwards that thread takes back what it blocked before, no more.
TEST(SignalWatchTest, TheWatchThreadAloneTakesTheSignalsWhileTheWatchLasts) {
    const auto isBlocked = [](int signo) {
        sigset_t now;
        pthread_sigmask(SIG_BLOCK, nullptr, &now);
        return sigismember(&now, signo) == 1;
    };
    for (const bool isSighupBlockedBefore : {false, true}) {
        SCOPED_TRACE(isSighupBlockedBefore ? "SIGHUP blocked before" : "nothing blocked before");
        sigset_t sighup, before;
        sigemptyset(&sighup);
        sigaddset(&sighup, SIGHUP);
        pthread_sigmask(isSighupBlockedBefore ? SIG_BLOCK : SIG_UNBLOCK, &sighup, &before);
        Counts counts;
        {
            SignalWatch watch;
            ASSERT_TRUE(watch.isWatching());
            watch.serve(counts.actions());
            for (int signo : {SIGTERM, SIGINT, SIGHUP})
                EXPECT_TRUE(isBlocked(signo)) << signo;
            bool isBlockedInStarted = false;
            std::thread([&] { isBlockedInStarted = isBlocked(SIGTERM); }).join();
            EXPECT_TRUE(isBlockedInStarted);
            // Taken all the same, by the watch's thread.
            ASSERT_TRUE(isWatchPolling());
            ASSERT_EQ(toProcess(SIGHUP), 0);
            ASSERT_TRUE(arrives([&] { return counts.mReloads.load() == 1; }));
        }
        EXPECT_FALSE(isBlocked(SIGTERM));
        EXPECT_FALSE(isBlocked(SIGINT));
        EXPECT_EQ(isBlocked(SIGHUP), isSighupBlockedBefore);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
}

}  // namespace
