// Clients that connect, ask and leave in a tight loop: each gives its slot back
// as it ends, so no connection is refused for want of a slot while fewer
// clients than there are slots are connected at once. Counts, not times.
#include <atomic>
#include <thread>
#include <vector>

#include "clients_support.h"

namespace clients_test {
namespace {

using ClientChurnTest = ClientsTest;

TEST_F(ClientChurnTest, ClientsThatAskAndLeaveAreNeverRefusedBelowTheSlotLimit) {
    Daemon &daemon = makeQuietDaemon();
    // A pass only every ten minutes: the ended clients' slots must come back
    // through their own end, not through the periodic pass.
    daemon.mCheckDelay = 600000;
    ASSERT_EQ(daemon.createCheckingThread(), 0);
    daemon.startAcceptingClients();
    constexpr int CLIENTS = 8;
    constexpr int ROUNDS = 60;
    std::atomic<int> answered{0};
    std::atomic<int> unanswered{0};

    std::vector<std::thread> clients;
    for (int t = 0; t < CLIENTS; ++t) {
        clients.emplace_back([&] {
            for (int round = 0; round < ROUNDS; ++round) {
                WireClient client(mProfile.port());
                // A refused connection is closed at once, without a reply.
                if (client.isConnected() && client.sync(nullptr, 10000))
                    ++answered;
                else
                    ++unanswered;
            }
        });
    }
    for (std::thread &client : clients)
        client.join();

    EXPECT_EQ(answered.load(), CLIENTS * ROUNDS);
    EXPECT_EQ(unanswered.load(), 0);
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

}  // namespace
}  // namespace clients_test
