// The client list under load: clients connecting and leaving while events
// flow to them, with the checking thread removing the ended ones; devices
// removed under clients' requests and while a request's box is open; and a
// daemon destroyed with clients connected. Run under ThreadSanitizer too.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "clients_support.h"
#include "message_classes.h"
#include "util.h"
#include "zvplat/system_control.h"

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

// Each request that finds its device pauses there, between the look-up and
// the use, so that removals fall into that gap.
std::atomic<int> gLookUpPauseMs{0};
void pauseAfterLookUp(int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(gLookUpPauseMs.load()));
}

// A device is removed again and again (each time the next pass makes it
// anew) while new clients connect and ask for it in a loop, each request
// held between finding the device and using it. A removal takes the device
// out of its slot at once and destroys it only after the requests that hold
// it: nothing is used after it was freed (AddressSanitizer) and nothing is
// read while it is written (ThreadSanitizer); every request is answered
// either from the device or as one for a missing device; every removed device
// is destroyed in the end.
TEST_F(ClientThreadsTest, DevicesRemovedWhileNewClientsAskForThemAreFreedOnlyAfterTheirRequests) {
    zvsim::DevSimConfig cfg;
    cfg.serialNumber = "ZV400001";
    cfg.lineSpeed = 0;
    mSims.push_back(std::make_unique<zvsim::DevSim>(cfg));
    Daemon &daemon = makeDaemon();  // with its checking thread, which makes the device
    daemon.startAcceptingClients();
    ASSERT_TRUE(mProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1"));
    auto isServing = [&] {
        DeviceHold device = daemon.getDevice(0);
        return device != nullptr && device->mIsInitialized.load();
    };
    ASSERT_TRUE(waitFor(isServing));
    gLookUpPauseMs = 20;
    daemon.mOnDeviceLookedUp = pauseAfterLookUp;

    constexpr int REMOVALS = 4;
    std::atomic<bool> isDone{false};
    std::atomic<int> asked{0};
    std::atomic<int> answered{0};
    std::atomic<int> answeredByDevice{0};
    std::vector<std::thread> askers;
    for (int t = 0; t < 4; ++t) {
        askers.emplace_back([&] {
            while (!isDone.load()) {
                WireClient client(mProfile.port());
                if (!client.isConnected())
                    continue;
                // One answered by a handler, one forwarded to the device.
                client.send(MsgGetSens(0));
                client.send(MsgGetLeds(0));
                ++asked;
                std::vector<SeenMsg> before;
                if (!client.sync(&before, 10000))
                    continue;
                for (const SeenMsg &msg : before) {
                    if (msg.mType != DTA_SENS)
                        continue;
                    ++answered;
                    answeredByDevice += msg.mErrCode == 0 ? 1 : 0;
                }
            }
        });
    }
    for (int i = 0; i < REMOVALS; ++i) {
        ASSERT_TRUE(waitFor(isServing, std::chrono::seconds(20)));
        const int removed = mProfile.countInLog("Device removed.");
        const int askedBefore = asked.load();
        // Some requests meet the device first.
        waitFor([&] { return asked.load() > askedBefore + 4; });
        daemon.setPendingRemovalDevIdx(0);
        ASSERT_TRUE(waitFor([&] { return mProfile.countInLog("Device removed.") > removed; },
                            std::chrono::seconds(20)));
    }
    isDone = true;
    for (std::thread &t : askers)
        t.join();
    daemon.mOnDeviceLookedUp = nullptr;

    EXPECT_GT(asked.load(), REMOVALS);
    EXPECT_EQ(answered.load(), asked.load());
    EXPECT_GT(answeredByDevice.load(), 0);
    EXPECT_TRUE(waitFor([&] { return mProfile.countInLog("Destroying device 0: ") == REMOVALS; },
                        std::chrono::seconds(20)));
    EXPECT_TRUE(waitFor(isServing, std::chrono::seconds(20)));
}

// A box shown for a client's request (an unknown command, named with the
// device's index) stays open while that device is unplugged and another one
// plugged: the box holds nothing the checking thread needs, so the device
// list follows the hardware meanwhile, and the box's answer still reaches
// the client afterwards.
TEST_F(ClientThreadsTest, ABoxHeldOpenForARequestDoesNotStopTheDeviceList) {
    zvsim::DevSimConfig first;
    first.serialNumber = "ZV410001";
    first.lineSpeed = 0;
    mSims.push_back(std::make_unique<zvsim::DevSim>(first));
    zvsim::DevSim &unplugged = *mSims.back();
    Daemon &daemon = makeDaemon();
    daemon.startAcceptingClients();
    ASSERT_TRUE(mProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1"));
    ASSERT_TRUE(waitFor([&] {
        DeviceHold device = daemon.getDevice(0);
        return device != nullptr && device->mIsInitialized.load();
    }));
    struct BoxHold {
        BoxHold() { zvplat::holdMsgBoxes(zvplat::INFINITE_WAIT); }
        ~BoxHold() {
            zvplat::resetMsgBoxHold();
            zvplat::clearDesktopBoxAnswers();
        }
    } boxHold;
    WireClient asker = connectAt(0);
    MsgExecCmd command(0);
    Util::strncpy0(command.mBuf, "7", MsgCharBuf::BUF_LEN);
    ASSERT_TRUE(asker.send(command));
    ASSERT_TRUE(waitFor([] { return !zvplat::openMsgBoxes().empty(); }));

    unplugged.unplug();
    // Seen gone before the next one comes: an unplug and a plug within one
    // pass leave the count, and so the list, as it was.
    EXPECT_TRUE(mProfile.waitForLog("Removing Device mDevPList[0]"));
    zvsim::DevSimConfig second;
    second.serialNumber = "ZV410002";
    second.lineSpeed = 0;
    mSims.push_back(std::make_unique<zvsim::DevSim>(second));
    auto isSecondServed = [&] {
        for (int i = 0; i < Daemon::MAX_DEV_SLOTS; ++i) {
            DeviceHold device = daemon.getDevice(i);
            if (device != nullptr && device->mInfoNode.mSerialNumber == "ZV410002")
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitFor(isSecondServed, std::chrono::seconds(20)));
    EXPECT_EQ(zvplat::openMsgBoxes().size(), 1u);

    ASSERT_TRUE(zvplat::queueDesktopBoxAnswer(IDOK));
    std::optional<SeenMsg> reply;
    for (int i = 0; i < 20 && !(reply && reply->mType == DTA_OK); ++i)
        reply = asker.next(1000);
    ASSERT_TRUE(reply && reply->mType == DTA_OK);
    EXPECT_EQ(reply->mErrCode, WRONG_COMMAND);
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
