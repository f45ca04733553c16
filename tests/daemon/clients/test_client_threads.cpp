// The client list under load: clients connecting and leaving while events
// flow to them, with the checking thread removing the ended ones, and a
// daemon destroyed with clients connected. Run under ThreadSanitizer too.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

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

// The checking thread removes a device while a client is busy: the removal
// waits for that client's lock, holding the other clients it took from the
// list. Meanwhile those clients leave, others come and go, and a program
// sends the legacy command with the daemon's own window, which has the
// clients checked. Nothing that the removal holds may be freed under it: the
// test passes clean under AddressSanitizer and ThreadSanitizer.
TEST_F(ClientThreadsTest, LegacyCommandWhileARemovalWaitsOnABusyClientFreesNothingItHolds) {
    zvsim::DevSimConfig cfg;
    cfg.serialNumber = "ZV400001";
    cfg.lineSpeed = 0;
    mSims.push_back(std::make_unique<zvsim::DevSim>(cfg));
    Daemon &daemon = makeDaemon();  // with its checking thread, which makes the device
    daemon.startAcceptingClients();
    // The slots are the checking thread's while it makes the device.
    ASSERT_TRUE(mProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1"));
    ASSERT_TRUE(waitFor([&] { return daemon.getDevice(0)->mIsInitialized.load(); }));
    WireClient busy = connectAt(0);
    std::vector<WireClient> leavers;
    for (size_t i = 1; i <= 3; ++i)
        leavers.push_back(connectAt(i));
    const int removedBefore = mProfile.countInLog("Device removed.");

    // Busy in a request: its lock is held.
    Transceiver *busyEndpoint = slot(0);
    busyEndpoint->mMutex.lock();
    daemon.setPendingRemovalDevIdx(0);
    ASSERT_TRUE(mProfile.waitForLog("Locking transceiver 0 ..."));

    for (WireClient &leaver : leavers)
        leaver.close();
    std::atomic<int> answered{0};
    std::vector<std::thread> churn;
    for (int t = 0; t < 4; ++t) {
        churn.emplace_back([&] {
            for (int round = 0; round < 10; ++round) {
                WireClient client(mProfile.port());
                if (client.isConnected() && client.sync(nullptr, 10000))
                    ++answered;
            }
        });
    }
    HWND own = daemon.mWinMsgHandler.mComWindowHdl;
    for (int i = 0; i < 50; ++i) {
        daemon.mWinMsgHandler.handleMagellanSetWindowCommand(own);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (std::thread &t : churn)
        t.join();
    EXPECT_EQ(mProfile.countInLog("Device removed."), removedBefore);
    busyEndpoint->mMutex.unlock();

    EXPECT_TRUE(waitFor([&] { return mProfile.countInLog("Device removed.") > removedBefore; }));
    EXPECT_EQ(answered.load(), 40);
    EXPECT_TRUE(waitFor([&] { return takenSlots() == 1; }));
    EXPECT_TRUE(waitFor([&] { return mProfile.countInLog("Transceiver removed.") == 3 + 40; }));
    EXPECT_TRUE(busy.sync());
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
