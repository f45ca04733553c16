// Clients that connect, ask and leave in a tight loop: each gives its slot back
// as it ends, so no connection is refused for want of a slot while fewer
// clients than there are slots are connected at once. Counts, not times.
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "clients_support.h"
#include "process_counts.h"

namespace clients_test {
namespace {

using ClientChurnTest = ClientsTest;

// Runs `clients` threads that each connect, ask for the version and leave,
// `rounds` times; the number of answered requests. A refused connection is
// closed at once, without a reply. onThreadEnd runs as each thread ends.
int churn(int port, int clients, int rounds, const std::function<void()> &onThreadEnd = {}) {
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < rounds; ++round) {
                WireClient client(port);
                if (client.isConnected() && client.sync(nullptr, 10000))
                    ++answered;
            }
            if (onThreadEnd)
                onThreadEnd();
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    return answered.load();
}

TEST_F(ClientChurnTest, ClientsThatAskAndLeaveAreNeverRefusedBelowTheSlotLimit) {
    Daemon &daemon = makeQuietDaemon();
    // A pass only every ten minutes: the ended clients' slots must come back
    // through their own end, not through the periodic pass.
    daemon.mCheckDelay = 600000;
    ASSERT_EQ(daemon.createCheckingThread(), 0);
    daemon.startAcceptingClients();
    constexpr int CLIENTS = 8;
    constexpr int ROUNDS = 60;
    const int answered = churn(mProfile.port(), CLIENTS, ROUNDS);
    const int unanswered = CLIENTS * ROUNDS - answered;

    EXPECT_EQ(answered, CLIENTS * ROUNDS);
    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(mProfile.countInLog("No free client slot"), 0);
    // Every ended client is destroyed by the checking thread, woken by its end.
    EXPECT_TRUE(waitFor([&] { return takenSlots() == 0; }));
    EXPECT_TRUE(waitFor([&] {
        return mProfile.countInLog("Transceiver removed.") == CLIENTS * ROUNDS;
    }));
}

// Slots freed by the clients' ends are found by the next connections even
// when the checking thread does not run at all; the endpoints wait for it.
TEST_F(ClientChurnTest, EndedClientsFreeTheirSlotsWithoutAnyCheckingPass) {
    Daemon &daemon = makeServer();
    for (int round = 0; round < 3 * MAX_CLIENT_SLOTS; ++round) {
        WireClient client(mProfile.port());
        ASSERT_TRUE(client.isConnected());
        ASSERT_TRUE(client.sync()) << "round " << round;
        client.close();
        ASSERT_TRUE(waitFor([&] { return takenSlots() == 0; })) << "round " << round;
    }
    EXPECT_EQ(mProfile.countInLog("No free client slot"), 0);
    EXPECT_EQ(mProfile.countInLog("Transceiver removed."), 0);
    daemon.checkTransceivers();
    EXPECT_EQ(mProfile.countInLog("Transceiver removed."), 3 * MAX_CLIENT_SLOTS);
}

// An ended client's threads and socket are given back before its slot is
// free again, without any checking pass: its slot never holds the threads
// of two clients.
TEST_F(ClientChurnTest, EndedClientGivesItsThreadsAndSocketBackBeforeItsSlotIsFree) {
    makeServer();
    // The first client also starts the daemon's thread that ends clients.
    {
        WireClient first = connectAt(0);
        ASSERT_TRUE(first.sync());
    }
    ASSERT_TRUE(waitFor([&] { return takenSlots() == 0; }));
    const int threads = zvtest::threadCount();
    const int fds = zvtest::openFdCount();
    {
        WireClient client = connectAt(0);
        ASSERT_TRUE(client.sync());
        // Its reading and its sending thread; its socket and ours.
        EXPECT_EQ(zvtest::threadCount(), threads + 2);
        EXPECT_EQ(zvtest::openFdCount(), fds + 2);
    }
    ASSERT_TRUE(waitFor([&] { return takenSlots() == 0; }));
    EXPECT_EQ(zvtest::threadCount(), threads);
    EXPECT_EQ(zvtest::openFdCount(), fds);
    // What is left of the two, their memory, waits for the checking pass.
    EXPECT_EQ(mProfile.countInLog("Transceiver removed."), 0);
}

// 64 clients connecting, asking and leaving as fast as they can: every one is
// answered, and the daemon never runs more than two threads per client slot
// beside its own fixed ones.
TEST_F(ClientChurnTest, SixtyFourChurningClientsAreAllAnsweredWithinTwoThreadsPerSlot) {
    Daemon &daemon = makeDaemon();  // with its checking thread
    daemon.startAcceptingClients();
    constexpr int CLIENTS = 64;
    constexpr int ROUNDS = 20;
    // This process's threads beside the clients' (the test's own, the
    // daemon's fixed ones); the daemon's thread that ends clients comes with
    // the first one.
    const int fixedThreads = zvtest::threadCount() + 1;
    std::atomic<int> clientsLeft{CLIENTS};
    std::atomic<int> worstExcess{-1000000};
    std::atomic<int> samples{0};

    // The test's own threads: the clients and this sampler.
    std::thread sampler([&] {
        while (clientsLeft.load() > 0) {
            const int threads = zvtest::threadCount();
            daemon.mRemTrnscvMutex.lock();
            const int slots = static_cast<int>(daemon.mTrncvPList.size());
            daemon.mRemTrnscvMutex.unlock();
            const int excess = threads - (fixedThreads + CLIENTS + 1) - 2 * slots;
            int worst = worstExcess.load();
            while (excess > worst && !worstExcess.compare_exchange_weak(worst, excess)) {
            }
            ++samples;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    const int answered = churn(mProfile.port(), CLIENTS, ROUNDS, [&] { --clientsLeft; });
    sampler.join();

    EXPECT_EQ(answered, CLIENTS * ROUNDS);
    EXPECT_EQ(mProfile.countInLog("No free client slot"), 0);
    EXPECT_GT(samples.load(), 0);
    EXPECT_LE(worstExcess.load(), 0) << "threads beyond two per slot";
    EXPECT_TRUE(waitFor([&] { return takenSlots() == 0; }));
}

}  // namespace
}  // namespace clients_test
