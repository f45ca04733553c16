// The client list under load: clients connecting and leaving while events
// flow to them, with the checking thread removing the ended ones, and a
// daemon destroyed with clients connected. Run under ThreadSanitizer too.
#include <atomic>
#include <chrono>
#include <thread>

#include "clients_support.h"
#include "message_classes.h"

namespace clients_test {
namespace {

using ClientThreadsTest = ClientsTest;

// Pushes events to every client until stopped.
class EventPusher {
public:
    explicit EventPusher(Daemon &daemon)
        : mThread([this, &daemon] {
              while (!mIsToStop.load()) {
                  daemon.sendEvtToTransceivers(BSC_SETTINGS_CHANGED, 0, true, nullptr);
                  MsgDtaStdData motion(0, NO_TRN_IDX, 0);
                  daemon.sendMsgToTransceivers(&motion, false, nullptr);
                  ++mSent;
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          }) {}
    ~EventPusher() { stop(); }
    void stop() {
        mIsToStop = true;
        if (mThread.joinable())
            mThread.join();
    }
    std::atomic<int> mSent{0};

private:
    std::atomic<bool> mIsToStop{false};
    std::thread mThread;
};

TEST_F(ClientThreadsTest, ClientsComeAndGoWhileEventsFlowAndEndedOnesAreRemoved) {
    Daemon &daemon = makeDaemon();  // with its checking thread
    daemon.startAcceptingClients();
    EventPusher pusher(daemon);
    std::atomic<int> answered{0};
    std::atomic<int> eventsSeen{0};

    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t) {
        clients.emplace_back([&] {
            for (int round = 0; round < 10; ++round) {
                WireClient client(mProfile.port());
                if (!client.isConnected())
                    continue;
                std::vector<SeenMsg> before;
                if (client.sync(&before, 10000))
                    ++answered;
                eventsSeen += static_cast<int>(before.size());
                if (round % 2 == 0)
                    client.next(5);  // leave with unread data
            }
        });
    }
    for (std::thread &t : clients)
        t.join();
    pusher.stop();

    EXPECT_EQ(answered.load(), 40);
    EXPECT_GT(pusher.mSent.load(), 0);
    EXPECT_TRUE(waitFor([&] { return takenSlots() == 0; }, std::chrono::seconds(20)))
        << takenSlots() << " clients left";
}

TEST_F(ClientThreadsTest, DaemonWithClientsConnectedEndsWithinSeconds) {
    Daemon &daemon = makeDaemon();
    daemon.startAcceptingClients();
    std::vector<WireClient> clients;
    for (size_t i = 0; i < 8; ++i) {
        clients.push_back(connectAt(i));
        ASSERT_TRUE(clients.back().sync());
    }
    EventPusher pusher(daemon);
    ASSERT_TRUE(waitFor([&] { return pusher.mSent.load() > 10; }));
    pusher.stop();

    std::atomic<bool> isDone{false};
    std::thread destroyer([&] {
        mDaemon.reset();
        isDone = true;
    });
    // Seconds, not the minutes of clients' reading threads waited for one
    // after the other.
    bool isEnded = waitFor([&] { return isDone.load(); }, std::chrono::seconds(10));
    if (!isEnded) {
        destroyer.detach();
        FAIL() << "the daemon does not end with clients connected";
    }
    destroyer.join();
    for (WireClient &client : clients)
        EXPECT_TRUE(client.waitForClose());
}

}  // namespace
}  // namespace clients_test
