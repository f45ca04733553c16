// Pushes to many clients while one of them stops reading: the others go on
// undisturbed, the slow one is dropped, and what one client receives keeps
// its order.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

// The largest gap a reading client may see. A sanitizer's run-time slows
// every thread many times over; the fault this guards against (a push that
// waits on the slow client) makes gaps of a whole write pause in any build.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr auto GAP_LIMIT = 150ms;
#else
constexpr auto GAP_LIMIT = 50ms;
#endif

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

TEST(SendQueue, ClientThatStopsReadingHoldsUpNoOtherAndIsDropped) {
    WritePause pause(400);
    Daemon d;
    constexpr int READERS = 5;
    std::vector<int> readers;
    for (int i = 0; i < READERS; ++i) {
        readers.push_back(rawConnect(d.port()));
        ASSERT_GE(readers.back(), 0);
        ASSERT_TRUE(waitFor([&] { return d.core.mAdded == i + 1; }));
    }
    const int slow = connectSmallBuffer(d.port());
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(waitFor([&] { return d.core.mAdded == READERS + 1; }));
    Transceiver *slowEndpoint = d.core.at(READERS);
    ASSERT_NE(slowEndpoint, nullptr);

    std::atomic<bool> isRunning{true};
    std::vector<std::chrono::nanoseconds> largestGap(READERS, 0ns);
    std::vector<long> received(READERS, 0);
    std::vector<std::thread> readerThreads;
    for (int i = 0; i < READERS; ++i)
        readerThreads.emplace_back([&, i] {
            char image[STD_DATA_LEN];
            Clock::time_point last{};
            while (::recv(readers[(size_t)i], image, sizeof image, MSG_WAITALL) ==
                   (ssize_t)sizeof image) {
                const auto now = Clock::now();
                if (received[(size_t)i]++ > 0)
                    largestGap[(size_t)i] = std::max(largestGap[(size_t)i], now - last);
                last = now;
                if (!isRunning)
                    break;
            }
        });

    // Motion at 1 kHz until the slow client has gone, and a little beyond.
    MsgDtaStdData m(0, NO_TRN_IDX, 0);
    auto next = Clock::now();
    const auto limit = next + 20s;
    Clock::time_point droppedAt{};
    long pushes = 0;
    while (Clock::now() < limit) {
        m.mX = (int16_t)(pushes++ % 32768);
        d.core.pushToAll(m);
        if (droppedAt == Clock::time_point{} && !slowEndpoint->isReading())
            droppedAt = Clock::now();
        if (droppedAt != Clock::time_point{} && Clock::now() - droppedAt > 300ms)
            break;
        next += 1ms;
        std::this_thread::sleep_until(next);
    }
    isRunning = false;
    // One more push wakes readers that wait for it.
    d.core.pushToAll(m);
    for (int sd : readers)
        ::shutdown(sd, SHUT_RD);
    for (auto &t : readerThreads)
        t.join();

    EXPECT_NE(droppedAt, Clock::time_point{}) << "the client that stopped reading is dropped";
    EXPECT_EQ(d.core.removeEnded(), 1);
    for (int i = 0; i < READERS; ++i) {
        SCOPED_TRACE("reader " + std::to_string(i));
        EXPECT_GT(received[(size_t)i], pushes / 2);
        EXPECT_LT(largestGap[(size_t)i], GAP_LIMIT);
    }
    for (int sd : readers)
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
