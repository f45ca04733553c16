// Pushes to many clients while one of them stops reading: the others go on
// undisturbed, the slow one is dropped, and what one client receives keeps
// its order.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "message_classes.h"
#include "recording_daemon.h"
#include "client_transceiver.h"
#include "loopback.h"
#include "wait.h"
#include "trncv_com.h"

using namespace zvtest;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int STD_DATA_LEN = 28 + 24;

using Daemon = ListeningDaemon;

// A client socket whose receive buffer is kept small, so that a client that
// does not read fills the daemon's side soon.
int connectSmallBuffer(int port) {
    int c = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    ::setsockopt(c, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(c, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(c);
        return -1;
    }
    return c;
}

int32_t le32(const char *p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= (uint32_t)(uint8_t)p[i] << (8 * i);
    return (int32_t)v;
}

// The x value of a pushed DTA_STD_DATA image (the first body field).
int16_t pushedX(const char *image) {
    return (int16_t)((uint8_t)image[28] | ((uint8_t)image[29] << 8));
}

class WritePause {
public:
    explicit WritePause(int ms) : mOld(TcpIpCom::getWritePauseMs()) {
        TcpIpCom::setWritePauseMs(ms);
    }
    ~WritePause() { TcpIpCom::setWritePauseMs(mOld); }

private:
    int mOld;
};

}  // namespace

// Reading clients, each on a thread of its own, that check what arrives: the
// x values of the pushed motion one after the other.
class InOrderReaders {
public:
    static constexpr int COUNT = 5;

    explicit InOrderReaders(const std::vector<int> &sockets) : mSockets(sockets) {
        for (int i = 0; i < COUNT; ++i)
            mThreads.emplace_back([this, i] { read(i); });
    }
    ~InOrderReaders() {
        for (int sd : mSockets)
            ::shutdown(sd, SHUT_RD);
        for (auto &t : mThreads)
            t.join();
    }
    // Whether every reader has received all pushes, in order so far.
    bool haveAll(long pushes) const {
        for (int i = 0; i < COUNT; ++i)
            if (mReceived[(size_t)i] < pushes)
                return false;
        return true;
    }
    long received(int i) const { return mReceived[(size_t)i]; }
    bool isInOrder(int i) const { return mIsInOrder[(size_t)i]; }

private:
    void read(int i) {
        char image[STD_DATA_LEN];
        while (::recv(mSockets[(size_t)i], image, sizeof image, MSG_WAITALL) ==
               (ssize_t)sizeof image) {
            if (pushedX(image) != (int16_t)(mReceived[(size_t)i] % 32768))
                mIsInOrder[(size_t)i] = false;
            ++mReceived[(size_t)i];
        }
    }

    std::vector<int> mSockets;
    std::array<std::atomic<long>, COUNT> mReceived{};
    std::array<std::atomic<bool>, COUNT> mIsInOrder{true, true, true, true, true};
    std::vector<std::thread> mThreads;
};

TEST(SendQueue, ClientThatStopsReadingHoldsUpNoOtherAndIsDropped) {
    // Nobody is dropped until the test shortens the pause: the checks below
    // look at what arrives, whatever the machine's speed.
    WritePause pause(10 * 60 * 1000);
    Daemon d;
    std::vector<int> readerSockets;
    for (int i = 0; i < InOrderReaders::COUNT; ++i) {
        readerSockets.push_back(rawConnect(d.port()));
        ASSERT_GE(readerSockets.back(), 0);
        ASSERT_TRUE(waitFor([&] { return d.core.mAdded == i + 1; }));
    }
    const int slow = connectSmallBuffer(d.port());
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(waitFor([&] { return d.core.mAdded == InOrderReaders::COUNT + 1; }));
    auto *slowEndpoint = static_cast<FullMsgTransceiver *>(d.core.at(InOrderReaders::COUNT));
    ASSERT_NE(slowEndpoint, nullptr);
    auto *slowCom = dynamic_cast<TcpIpCom *>(slowEndpoint->mTrncvComP);
    ASSERT_NE(slowCom, nullptr);

    long pushes = 0;
    {
        InOrderReaders readers(readerSockets);
        // Pushes in batches that the readers' queues hold, each taken by
        // every reader before the next: a reader's own queue never fills.
        // A batch is pushed by a thread of its own: a push that waits on the
        // stalled client shows as a batch that does not end, and the
        // client's end then frees it.
        MsgDtaStdData m(0, NO_TRN_IDX, 0);
        bool isPushHeldUp = false;
        auto pushBatch = [&] {
            std::atomic<bool> isPushed{false};
            std::thread pusher([&] {
                for (int i = 0; i < 100; ++i) {
                    m.mX = (int16_t)(pushes++ % 32768);
                    d.core.pushToAll(m);
                }
                isPushed = true;
            });
            if (!waitFor([&] { return isPushed.load(); })) {
                isPushHeldUp = true;
                ::shutdown(slow, SHUT_RDWR);
            }
            pusher.join();
            return !isPushHeldUp && waitFor([&] { return readers.haveAll(pushes); });
        };
        auto isSlowQueueFull = [&] {
            return slowCom->getQueuedBytes() + STD_DATA_LEN > TcpIpCom::SEND_QUEUE_BYTES;
        };

        while (!isSlowQueueFull() && pushes < 1000000) {
            ASSERT_TRUE(pushBatch()) << "after " << pushes << " pushes: "
                                     << (isPushHeldUp ? "a push waited on the stalled client"
                                                      : "the readers stopped receiving");
        }
        ASSERT_TRUE(isSlowQueueFull());

        // The stalled client's queue stays (about) full, its pushes are
        // refused, and the readers get every push in order. (The kernel may
        // still grow the socket's send buffer and take a little more of the
        // queue now and then.)
        for (int batch = 0; batch < 20; ++batch) {
            ASSERT_TRUE(pushBatch()) << (isPushHeldUp ? "a push waited on the stalled client"
                                                      : "the readers stopped receiving");
        }
        EXPECT_TRUE(slowEndpoint->isReading()) << "dropped before its pause ended";

        // Its pause over, a push that finds its queue full drops it; the
        // readers go on.
        TcpIpCom::setWritePauseMs(1);
        auto isDropped = [&] { return !slowEndpoint->isReading(); };
        for (int round = 0; round < 100 && !isDropped(); ++round) {
            while (!isSlowQueueFull() && pushes < 2000000)
                ASSERT_TRUE(pushBatch());
            ASSERT_TRUE(pushBatch());
            waitFor(isDropped, std::chrono::milliseconds(200));
        }
        EXPECT_TRUE(isDropped()) << "the client that stopped reading is dropped";
        ASSERT_TRUE(pushBatch());

        for (int i = 0; i < InOrderReaders::COUNT; ++i) {
            SCOPED_TRACE("reader " + std::to_string(i));
            EXPECT_EQ(readers.received(i), pushes);
            EXPECT_TRUE(readers.isInOrder(i));
        }
    }
    EXPECT_EQ(d.core.removeEnded(), 1);
    for (int sd : readerSockets)
        ::close(sd);
    ::close(slow);
}

TEST(SendQueue, QueuedPushesAndRepliesKeepTheirOrder) {
    Daemon d;
    const int c = connectSmallBuffer(d.port());
    ASSERT_GE(c, 0);
    ASSERT_TRUE(waitFor([&] { return d.core.at(0) != nullptr; }));
    auto *endpoint = static_cast<FullMsgTransceiver *>(d.core.at(0));
    auto *com = dynamic_cast<TcpIpCom *>(endpoint->mTrncvComP);
    ASSERT_NE(com, nullptr);

    // More than the kernel's buffers take, less than they and the queue hold;
    // a request is answered in the middle of the pushes.
    constexpr int PUSHES = 2000;
    MsgDtaStdData m(0, NO_TRN_IDX, 0);
    bool wasQueued = false;
    for (int i = 0; i < PUSHES; ++i) {
        if (i == PUSHES / 2) {
            const std::string head = rawHead(GET_SENS, 0, 7);
            ASSERT_TRUE(sendAll(c, head.data(), head.size()));
            ASSERT_TRUE(waitFor([&] { return d.core.handled().size() == 1; }));
        }
        m.mX = (int16_t)i;
        d.core.pushToAll(m);
        wasQueued = wasQueued || com->getQueuedBytes() > 0;
    }
    EXPECT_TRUE(wasQueued) << "the partner did not read: the queue took the rest";

    int nextX = 0;
    int replies = 0;
    int pushesBeforeReply = -1;
    while (nextX < PUSHES || replies < 1) {
        char head[28];
        ASSERT_EQ(::recv(c, head, sizeof head, MSG_WAITALL), (ssize_t)sizeof head);
        const int bodyLen = le32(head + 4);
        std::vector<char> image(head, head + 28);
        image.resize((size_t)(28 + bodyLen));
        if (bodyLen > 0) {
            ASSERT_EQ(::recv(c, image.data() + 28, (size_t)bodyLen, MSG_WAITALL), bodyLen);
        }
        if (le32(head) == DTA_SENS) {
            ++replies;
            pushesBeforeReply = nextX;
            EXPECT_EQ(le32(head + 8), 7);
            continue;
        }
        ASSERT_EQ(le32(head), DTA_STD_DATA);
        ASSERT_EQ(pushedX(image.data()), nextX) << "pushes arrive whole and in order";
        ++nextX;
    }
    EXPECT_EQ(replies, 1);
    // The reply was queued after the pushes that were queued before it.
    EXPECT_GE(pushesBeforeReply, PUSHES / 2);
    EXPECT_TRUE(endpoint->isReading()) << "a client that reads late is not dropped";
    ::close(c);
}
