// The checking thread: the number of passes, the pause and the pending device
// removal, and its stop.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_test_support.h"
#include "wait.h"

namespace {

using daemon_test::ServiceDaemonTest;

using CheckingLoopTest = ServiceDaemonTest;

// ThreadSanitizer allows no new thread after a fork of a threaded process:
// there the death test's child is a fresh run of the test program, whose
// profile and log this process cannot see, and only the exit code is checked.
#if defined(__SANITIZE_THREAD__)
constexpr bool IS_CHILD_LOG_SEEN = false;
constexpr const char *DEATH_TEST_STYLE = "threadsafe";
#else
constexpr bool IS_CHILD_LOG_SEEN = true;
constexpr const char *DEATH_TEST_STYLE = "fast";
#endif

TEST_F(CheckingLoopTest, MaxPassesThreeRunsThreePassesWithTheirPauseAndEnds) {
    Daemon &daemon = makeQuietDaemon();
    std::vector<int> pauses;
    daemon.mCheckPause = [&](int ms) { pauses.push_back(ms); };

    daemon.checkDevicesAndTransceivers(3);

    EXPECT_EQ(pauses, (std::vector<int>{200, 200, 200}));
    EXPECT_FALSE(daemon.mIsChecking.load());
    EXPECT_EQ(mProfile.countInLog("Device and transceiver checking thread ended."), 2);
}

TEST_F(CheckingLoopTest, PendingRemovalIsTakenAfterThePauseOfItsPass) {
    Daemon &daemon = makeQuietDaemon();
    std::vector<int> pendingAtPause;
    daemon.mCheckPause = [&](int) {
        pendingAtPause.push_back(daemon.mDevIdxToRemove.load());
        // A device asks for its removal while the pass sleeps.
        if (pendingAtPause.size() == 1)
            daemon.setPendingRemovalDevIdx(4);
    };

    daemon.checkDevicesAndTransceivers(2);

    // Nothing pending at the first pause; at the second, the request of the
    // first has been acted on and reset.
    EXPECT_EQ(pendingAtPause, (std::vector<int>{-1, -1}));
    EXPECT_EQ(daemon.mDevIdxToRemove.load(), -1);
}

TEST_F(CheckingLoopTest, PendingRemovalOfTheLastPassIsStillTaken) {
    Daemon &daemon = makeQuietDaemon();
    daemon.mCheckPause = [&](int) { daemon.setPendingRemovalDevIdx(2); };

    daemon.checkDevicesAndTransceivers(1);

    EXPECT_EQ(daemon.mDevIdxToRemove.load(), -1);
}

TEST_F(CheckingLoopTest, StopDuringALongPauseEndsTheThreadAtOnce) {
    Daemon &daemon = makeQuietDaemon();
    // A pause far longer than the stop's patience of ten steps of 500 ms.
    daemon.mCheckDelay = 600000;
    std::atomic<bool> isPausing{false};
    auto pause = daemon.mCheckPause;
    daemon.mCheckPause = [&](int ms) {
        isPausing = true;
        pause(ms);
    };
    ASSERT_EQ(daemon.createCheckingThread(), 0);
    ASSERT_TRUE(zvtest::waitFor([&] { return isPausing.load(); }));
    int stoppedBefore = mProfile.countInLog("Checking thread stopped.");

    daemon.stopCheckingThread();

    EXPECT_FALSE(daemon.mIsChecking.load());
    EXPECT_EQ(mProfile.countInLog("Checking thread stopped."), stoppedBefore + 1);
    EXPECT_EQ(mProfile.countInLog("Checking thread could not be stopped!"), 0);
}

TEST_F(CheckingLoopTest, StopWithoutARunningThreadSaysStoppedAtOnce) {
    Daemon &daemon = makeQuietDaemon();
    int stoppedBefore = mProfile.countInLog("Checking thread stopped.");

    daemon.stopCheckingThread();

    EXPECT_EQ(mProfile.countInLog("Checking thread stopped."), stoppedBefore + 1);
}

TEST_F(CheckingLoopTest, StopRightAfterTheStartIsNotLost) {
    Daemon &daemon = makeQuietDaemon();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(daemon.createCheckingThread(), 0);
        daemon.stopCheckingThread();
        EXPECT_FALSE(daemon.mIsChecking.load());
    }
    EXPECT_EQ(mProfile.countInLog("Checking thread could not be stopped!"), 0);
}

// A pass held on a lock (a busy client's, say) outlasts the stop's ten steps:
// the stop gives up, says so, and the daemon's end does not wait for the
// pass either: it ends the process without freeing what the pass still
// reaches. Run in a child process, which that end ends.
TEST_F(CheckingLoopTest, StopOfAPassHeldOnALockGivesUpAndTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, DEATH_TEST_STYLE);
    EXPECT_EXIT(
        {
            Daemon &daemon = makeQuietDaemon();
            std::mutex busy;
            busy.lock();
            std::atomic<bool> isPausing{false};
            daemon.mCheckPause = [&](int) {
                isPausing = true;
                std::lock_guard<std::mutex> held(busy);
            };
            if (daemon.createCheckingThread() != 0 ||
                !zvtest::waitFor([&] { return isPausing.load(); }))
                std::_Exit(3);
            mDaemon.reset();
            std::_Exit(5);  // not reached: the destruction ends the process
        },
        ::testing::ExitedWithCode(0), "");
    if (!IS_CHILD_LOG_SEEN)
        return;
    EXPECT_EQ(mProfile.countInLog("Checking thread could not be stopped!"), 1);
    EXPECT_EQ(mProfile.countInLog("Ending the process with the checking thread still running."),
              1);
    // Only the first thread, which the quiet daemon stopped, ended.
    EXPECT_EQ(mProfile.countInLog("Device and transceiver checking thread ended."), 1);
    EXPECT_EQ(mProfile.countInLog("Destructed."), 0);
}

// The pass ends within the stop's steps: the thread is joined and the daemon
// goes on to its end as usual.
TEST_F(CheckingLoopTest, StopWaitsForAPassThatEndsWithinItsSteps) {
    Daemon &daemon = makeQuietDaemon();
    std::atomic<bool> isPausing{false};
    std::atomic<bool> isReleased{false};
    daemon.mCheckPause = [&](int) {
        isPausing = true;
        while (!isReleased.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    ASSERT_EQ(daemon.createCheckingThread(), 0);
    ASSERT_TRUE(zvtest::waitFor([&] { return isPausing.load(); }));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        isReleased = true;
    });

    EXPECT_TRUE(daemon.stopCheckingThread());

    releaser.join();
    EXPECT_FALSE(daemon.mIsChecking.load());
    EXPECT_EQ(mProfile.countInLog("Checking thread could not be stopped!"), 0);
    EXPECT_TRUE(mProfile.waitForLog("Device and transceiver checking thread ended."));
}

TEST_F(CheckingLoopTest, ServiceRunsItsCheckingThreadFromConstruction) {
    Daemon &daemon = makeDaemon();

    EXPECT_TRUE(mProfile.waitForLog("Thread for checking devices and transceivers started."));
    EXPECT_TRUE(mProfile.waitForLog("Device and transceiver checking thread started."));
    EXPECT_TRUE(daemon.mIsToCheck.load());
    mDaemon.reset();
    std::string log = mProfile.logText();
    EXPECT_NE(log.find("Checking thread stopped."), std::string::npos);
    EXPECT_NE(log.find("Device and transceiver checking thread ended."), std::string::npos);
}

}  // namespace
