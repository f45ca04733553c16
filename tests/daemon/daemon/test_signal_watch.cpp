// The signals of the daemon's program in this process: each stop signal is
// handed to the watch's thread, which runs the service's stop once; SIGHUP
// runs its reload; a stop that comes before the service can take it is kept
// for it; a second stop signal while the first stop is under way ends the
// process at once with 128 + the signal's number.
#include <csignal>
#include <atomic>

#include <gtest/gtest.h>

#include "daemon_core_signals.h"
#include "wait.h"

namespace {

struct Counts {
    std::atomic<int> mStops{0};
    std::atomic<int> mReloads{0};
    SignalWatch::Actions actions() {
        return {[this] { ++mStops; }, [this] { ++mReloads; }};
    }
};

TEST(SignalWatchTest, StopAndReloadReachTheServiceOnTheWatchThread) {
    Counts counts;
    SignalWatch watch;
    ASSERT_TRUE(watch.isWatching());
    watch.serve(counts.actions());

    ASSERT_EQ(std::raise(SIGHUP), 0);
    ASSERT_TRUE(zvtest::waitFor([&] { return counts.mReloads.load() == 1; }));
    EXPECT_EQ(counts.mStops.load(), 0);

    ASSERT_EQ(std::raise(SIGINT), 0);
    ASSERT_TRUE(zvtest::waitFor([&] { return counts.mStops.load() == 1; }));
    EXPECT_EQ(counts.mReloads.load(), 1);
}

TEST(SignalWatchTest, StopBeforeTheServiceIsKeptForIt) {
    Counts counts;
    SignalWatch watch;
    ASSERT_TRUE(watch.isWatching());
    ASSERT_EQ(std::raise(SIGTERM), 0);

    watch.serve(counts.actions());

    ASSERT_TRUE(zvtest::waitFor([&] { return counts.mStops.load() == 1; }));
    EXPECT_EQ(counts.mReloads.load(), 0);
}

TEST(SignalWatchDeathTest, SecondStopSignalWhileStoppingEndsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        int mFirst;
        int mSecond;
    } cases[] = {{SIGTERM, SIGTERM}, {SIGINT, SIGINT}, {SIGINT, SIGTERM}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mSecond);
        EXPECT_EXIT(
            {
                Counts counts;
                SignalWatch watch;
                watch.serve(counts.actions());
                std::raise(c.mFirst);
                zvtest::waitFor([&] { return counts.mStops.load() == 1; });
                // The stop never ends here: the second signal must end it.
                std::raise(c.mSecond);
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
        ASSERT_EQ(std::raise(SIGTERM), 0);
        ASSERT_EQ(std::raise(SIGHUP), 0);
    }
    // The watch's end waits for its thread, which has read both signals.
    EXPECT_EQ(counts.mStops.load(), 0);
    EXPECT_EQ(counts.mReloads.load(), 0);
}

}  // namespace
