// The socket transport over loopback: listening, accepting, reading with
// time-outs, closing, writing to a partner that stops reading.
#include <arpa/inet.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "exceptions.h"
#include "log_capture.h"
#include "loopback.h"
#include "recording_daemon.h"
#include "scoped_env.h"
#include "trncv_com.h"
#include "wait.h"

using namespace std::chrono_literals;
using namespace zvtest;

namespace {

// An owner that only records the sockets handed to it and keeps them open.
class SocketOwner : public OwnerBase {
public:
    int addFullMsgTransceiver(int sd, bool isRemote) override {
        std::lock_guard<std::mutex> lk(mMutex);
        mAccepted.push_back({sd, isRemote});
        return (int)mAccepted.size() - 1;
    }
    ~SocketOwner() override {
        for (auto &a : mAccepted)
            if (a.first >= 0)
                ::close(a.first);
    }
    // The socket now belongs to a transport under test, which closes it.
    void forget(int sd) {
        std::lock_guard<std::mutex> lk(mMutex);
        for (auto &a : mAccepted)
            if (a.first == sd)
                a.first = -1;
    }
    std::vector<std::pair<int, bool>> accepted() {
        std::lock_guard<std::mutex> lk(mMutex);
        return mAccepted;
    }

private:
    std::mutex mMutex;
    std::vector<std::pair<int, bool>> mAccepted;
};

struct Server {
    SocketOwner owner;
    TcpIpCom com{&owner, -1};
    Server() {
        com.setPollInterval(50);
        com.acceptClients(true);
    }
    // Connects a raw client and returns it with the server's socket for it.
    std::pair<int, int> connectPair() {
        size_t before = owner.accepted().size();
        int c = rawConnect(com.getListenPort());
        EXPECT_GE(c, 0);
        EXPECT_TRUE(waitFor([&] { return owner.accepted().size() > before; }));
        return {c, owner.accepted().back().first};
    }
};

}  // namespace

TEST(TcpIpCom, AcceptedConnectionReachesOwnerAsLocal) {
    Server s;
    EXPECT_TRUE(s.com.isAcceptRunning());
    int c = rawConnect(s.com.getListenPort());
    ASSERT_GE(c, 0);
    ASSERT_TRUE(waitFor([&] { return s.owner.accepted().size() == 1; }));
    EXPECT_FALSE(s.owner.accepted()[0].second) << "a loopback client is local";
    // A second client is accepted on the same thread without pause.
    int c2 = rawConnect(s.com.getListenPort());
    ASSERT_TRUE(waitFor([&] { return s.owner.accepted().size() == 2; }));
    ::close(c);
    ::close(c2);
    s.com.stopAcceptThread();
    EXPECT_FALSE(s.com.isAcceptRunning());
    EXPECT_EQ(s.com.getListenSd(), -1)
        << "the accept thread closes the listening socket as it ends";
}

TEST(TcpIpCom, ListensOnConfiguredAddressOnly) {
    for (const char *addr : {"127.0.0.1", "localhost", ""}) {
        SocketOwner owner;
        owner.mAddr = addr;
        TcpIpCom com(&owner, -1);
        com.setPollInterval(20);
        com.acceptClients(true);
        sockaddr_in sa{};
        socklen_t l = sizeof sa;
        ASSERT_EQ(::getsockname(com.getListenSd(), reinterpret_cast<sockaddr *>(&sa), &l), 0);
        EXPECT_EQ(ntohl(sa.sin_addr.s_addr), INADDR_LOOPBACK) << "configured: '" << addr << "'";
        EXPECT_EQ(ntohs(sa.sin_port), com.getListenPort());
    }
}

TEST(TcpIpCom, BindFailureThrowsAndClosesSocket) {
    zvtest::ScopedEnv answers("ZV_MSGBOX_ANSWERS", "IDOK,IDOK,IDOK");
    Server first;
    SocketOwner owner;
    owner.mPort = first.com.getListenPort();
    TcpIpCom com(&owner, -1);
    EXPECT_THROW(com.acceptClients(true), ComError);
    EXPECT_FALSE(com.isAcceptRunning());
    EXPECT_EQ(com.getListenSd(), -1);
}

TEST(TcpIpCom, ReadResults) {
    Server s;
    auto [c, sd] = s.connectPair();
    TcpIpCom per(&s.owner, sd);
    char buf[64];
    int arg = sd;

    EXPECT_EQ(per.read(buf, 0, &arg, 5000), 0) << "len 0 returns at once";

    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(per.read(buf, 8, &arg, 100), -2) << "nothing arrives: time-out";
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 90ms);

    ASSERT_EQ(::send(c, "abcdefgh", 8, 0), 8);
    EXPECT_EQ(per.read(buf, 8, &arg, 10000), 8);
    EXPECT_EQ(std::memcmp(buf, "abcdefgh", 8), 0);
    EXPECT_EQ(arg, sd);

    // A block written in two parts with a short gap is still read whole.
    std::thread w([c = c] {
        ::send(c, "1234", 4, 0);
        std::this_thread::sleep_for(50ms);
        ::send(c, "5678", 4, 0);
    });
    EXPECT_EQ(per.read(buf, 8, &arg, 10000), 8);
    w.join();
    EXPECT_EQ(std::memcmp(buf, "12345678", 8), 0);

    ::close(c);
    EXPECT_EQ(per.read(buf, 8, &arg, 10000), -1) << "partner closed";
    EXPECT_EQ(per.getSd(), -1) << "the closed socket is forgotten";
    EXPECT_EQ(per.read(buf, 8, &arg, 10), -1) << "later reads see the closed connection";
    EXPECT_LT(per.write("x", 1, 1), 0)
        << "writing to a closed connection fails and does not raise SIGPIPE";
    s.owner.forget(sd);
}

TEST(TcpIpCom, InterruptedWaitsAreResumed) {
    // A handler without SA_RESTART makes every blocking call return EINTR.
    struct sigaction sa {};
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);

    Server s;
    auto [c, sd] = s.connectPair();
    TcpIpCom per(&s.owner, sd);
    s.owner.forget(sd);
    int r = 0;
    std::atomic<bool> isDone{false};
    char buf[8];
    std::thread reader([&] {
        int arg = sd;
        r = per.read(buf, 8, &arg, 10000);
        isDone = true;
    });
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(20ms);
        ::pthread_kill(reader.native_handle(), SIGUSR1);
    }
    EXPECT_FALSE(isDone) << "a signal does not end the wait";
    ::send(c, "abcd", 4, 0);
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(20ms);
        ::pthread_kill(reader.native_handle(), SIGUSR1);
    }
    ::send(c, "efgh", 4, 0);
    reader.join();
    EXPECT_EQ(r, 8);
    EXPECT_EQ(std::memcmp(buf, "abcdefgh", 8), 0);
    ::close(c);
    ::sigaction(SIGUSR1, &old, nullptr);
}

TEST(TcpIpCom, ConnectionResetCountsAsClose) {
    Server s;
    auto [c, sd] = s.connectPair();
    TcpIpCom per(&s.owner, sd);
    s.owner.forget(sd);
    linger lg{1, 0};
    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    // Unread data at the server side makes a later send there draw a reset.
    ::close(c);
    char buf[8];
    int arg = sd;
    EXPECT_EQ(per.read(buf, 8, &arg, 1000), -1);
}

TEST(TcpIpCom, PartialBlockThenSilenceEndsConnection) {
    Server s;
    auto [c, sd] = s.connectPair();
    TcpIpCom per(&s.owner, sd);
    s.owner.forget(sd);
    char buf[28];
    int arg = sd;
    ASSERT_EQ(::send(c, "0123456789", 10, 0), 10);
    EXPECT_EQ(per.read(buf, 28, &arg, 100), -2) << "the part is not delivered";
    EXPECT_EQ(per.getSd(), -1) << "the stream lost its place: the connection is ended";
    // The partner sees the end of the connection.
    char b;
    EXPECT_EQ(::recv(c, &b, 1, 0), 0);
    ::close(c);
}

TEST(TcpIpCom, WriteToPartnerThatStopsReadingGivesUpAndDropsIt) {
    const int oldPause = TcpIpCom::getWritePauseMs();
    TcpIpCom::setWritePauseMs(30);
    Server s;
    auto [c, sd] = s.connectPair();
    TcpIpCom per(&s.owner, sd);
    s.owner.forget(sd);
    int small = 4096;
    ::setsockopt(sd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(c, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::vector<char> block(1 << 20, 'z');
    // The budget of a year of retries is capped: the write gives up (an
    // uncapped one would hold the test until the run's time-out).
    int r = per.write(block.data(), (int)block.size(), 31536000);
    EXPECT_EQ(r, -2);
    // The connection is shut down, so the partner reads the part and then its end.
    std::vector<char> sink(1 << 16);
    ssize_t n;
    size_t total = 0;
    while ((n = ::recv(c, sink.data(), sink.size(), 0)) > 0)
        total += (size_t)n;
    EXPECT_EQ(n, 0);
    EXPECT_LT(total, block.size());
    ::close(c);
    TcpIpCom::setWritePauseMs(oldPause);
}

TEST(TcpIpCom, ClientConnectReadWriteAndCloseSocket) {
    Server s;
    TcpIpCom client;
    int a = client.connectToServer("127.0.0.1", s.com.getListenPort());
    ASSERT_GE(a, 0);
    int b = client.connectToServer("no-such-host.invalid", s.com.getListenPort());
    ASSERT_GE(b, 0) << "an unresolvable host name falls back to 127.0.0.1";
    ASSERT_TRUE(waitFor([&] { return s.owner.accepted().size() == 2; }));
    EXPECT_EQ(client.getMaxSd(), std::max(a, b));
    EXPECT_EQ(client.getFdSet().size(), 2u);
    EXPECT_EQ(client.getSd(), b);

    int srvB = s.owner.accepted()[1].first;
    EXPECT_EQ(client.write("hello", 5, 1), 5);
    char buf[8];
    ASSERT_EQ(::recv(srvB, buf, 5, MSG_WAITALL), 5);
    EXPECT_EQ(std::memcmp(buf, "hello", 5), 0);

    // A read over the whole set finds the socket that has data.
    ::send(s.owner.accepted()[0].first, "AB", 2, 0);
    int any = -1;
    EXPECT_EQ(client.read(buf, 2, &any, 1000), 2);
    EXPECT_EQ(any, a);

    int hi = std::max(a, b), lo = std::min(a, b);
    EXPECT_EQ(client.closeSocket(hi), 0);
    EXPECT_EQ(client.getMaxSd(), lo);
    // A read over a set of one socket reads that socket, whether its data
    // is there already or comes during the wait.
    int srvLo = s.owner.accepted()[lo == a ? 0 : 1].first;
    ::send(srvLo, "CD", 2, 0);
    ASSERT_TRUE(waitFor([&] {
        int queued = 0;
        return ::ioctl(lo, FIONREAD, &queued) == 0 && queued == 2;
    }));
    any = -1;
    EXPECT_EQ(client.read(buf, 2, &any, 1000), 2);
    EXPECT_EQ(any, lo);
    EXPECT_EQ(std::memcmp(buf, "CD", 2), 0);
    EXPECT_EQ(client.closeSocket(lo), 0);
    EXPECT_EQ(client.getMaxSd(), -1);
    EXPECT_TRUE(client.getFdSet().empty());

    EXPECT_EQ(client.connectToServer("127.0.0.1", 1), -2) << "refused connection";
}

// The host a client connects to: an address or a name as given; an empty
// one (a settings file that names only the port) is this machine, without
// an error line; one that does not resolve is 127.0.0.1 after its error line.
TEST(TcpIpCom, ConnectsToTheHostAsNamedAndWithoutOneToThisMachine) {
    struct Case {
        const char *mHost;
        bool mIsErrorLogged;
    };
    const Case cases[] = {
        {"127.0.0.1", false}, {"localhost", false}, {"", false}, {"no-such-host.invalid", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("host '") + c.mHost + "'");
        Server s;
        zvtest::LogCapture capture("zv_tcp_host", "host_log.txt", {INF});
        TcpIpCom client;
        ASSERT_GE(client.connectToServer(c.mHost, s.com.getListenPort()), 0);
        ASSERT_TRUE(waitFor([&] { return s.owner.accepted().size() == 1; }));
        const std::string log = capture.stop();
        EXPECT_EQ(log.find("gethostbyname() failed!") != std::string::npos, c.mIsErrorLogged)
            << log;
    }
}

TEST(TcpIpCom, LocalPeerUidIsTheConnectingUser) {
    Server s;
    auto [c, sd] = s.connectPair();
    EXPECT_EQ(TcpIpCom::findLocalPeerUid(sd), (int)::getuid());
    EXPECT_EQ(TcpIpCom::findLocalPeerUid(-1), -1);
    ::close(c);

    // A client on an IPv6 socket reaches the IPv4 listener through a mapped
    // address; its socket is listed in the IPv6 table.
    const size_t before = s.owner.accepted().size();
    int c6 = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (c6 < 0)
        GTEST_SKIP() << "no IPv6 sockets here";
    sockaddr_in6 sa6{};
    sa6.sin6_family = AF_INET6;
    sa6.sin6_port = htons((uint16_t)s.com.getListenPort());
    ASSERT_EQ(inet_pton(AF_INET6, "::ffff:127.0.0.1", &sa6.sin6_addr), 1);
    if (::connect(c6, reinterpret_cast<sockaddr *>(&sa6), sizeof sa6) != 0) {
        ::close(c6);
        GTEST_SKIP() << "mapped IPv4 addresses are off here";
    }
    ASSERT_TRUE(waitFor([&] { return s.owner.accepted().size() > before; }));
    EXPECT_EQ(TcpIpCom::findLocalPeerUid(s.owner.accepted().back().first), (int)::getuid());
    ::close(c6);
}

TEST(TcpIpCom, LocalPeerUidOfAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the right to act as another user";
    Server s;
    const uid_t other = 65534;
    OtherUserClient client(s.com.getListenPort(), other);
    bool isAccepted = waitFor([&] { return s.owner.accepted().size() == 1; });
    int uid = isAccepted ? TcpIpCom::findLocalPeerUid(s.owner.accepted()[0].first) : -2;
    EXPECT_EQ(client.release(), 0);
    ASSERT_TRUE(isAccepted);
    EXPECT_EQ(uid, (int)other) << "the owner of the peer's socket, not our own uid";
}

TEST(TcpIpCom, StopWithoutAcceptLoopReturnsAtOnce) {
    SocketOwner owner;
    TcpIpCom com(&owner, -1);
    // No loop to wait for: it returns (a wait would hold the test).
    com.stopAcceptThread();
    EXPECT_FALSE(com.getIpAddrList().empty());
    EXPECT_EQ(com.getIpAddrList()[0], "127.0.0.1");
    EXPECT_TRUE(com.isIpAddressThere("127.0.0.1"));
    EXPECT_FALSE(com.isIpAddressThere("192.0.2.77"));
}

namespace {

// The transport's clock in the tests below: the steady clock plus the time
// that each trickled byte stands for.
std::atomic<int64_t> gStoodForMs{0};

int64_t trickleClock() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count() +
           gStoodForMs.load();
}

struct ClockSwap {
    ClockSwap() {
        gStoodForMs = 0;
        TrncvCom::setClock(&trickleClock);
    }
    ~ClockSwap() { TrncvCom::setClock(nullptr); }
};

}  // namespace

TEST(TcpIpCom, ABlockTrickledInEndsAtItsOneDeadline) {
    struct Case {
        const char *mName;
        bool mIsThroughRead;  // read() of a connection, else readSocket()
    };
    for (const Case &c : {Case{"readSocket", false}, Case{"read", true}}) {
        SCOPED_TRACE(c.mName);
        ClockSwap clock;
        auto [peer, sd] = tcpPair();
        std::atomic<bool> isToStop{false};
        std::atomic<int> bytesSent{0};
        // A byte every 0.3 s of the transport's clock: 40 bytes take 12 s.
        // The next one goes when the reader has taken the last, so that a
        // reader held up by a busy machine never finds them all at once.
        std::thread trickler([&, peer = peer, sd = sd] {
            for (int i = 0; i < 40 && !isToStop; ++i) {
                waitFor([&] {
                    int avail = 0;
                    return isToStop || ::ioctl(sd, FIONREAD, &avail) != 0 || avail == 0;
                });
                gStoodForMs += 300;
                if (::send(peer, "x", 1, MSG_NOSIGNAL) != 1)
                    break;
                ++bytesSent;
                std::this_thread::sleep_for(2ms);
            }
        });
        char buf[40];
        int got = 0;
        int r = 0;
        TcpIpCom com(nullptr, sd);
        if (c.mIsThroughRead) {
            int arg = sd;
            r = com.read(buf, 40, &arg, 2000);
        } else {
            r = TcpIpCom::readSocket(sd, buf, 40, 2000, &got);
        }
        isToStop = true;
        trickler.join();
        EXPECT_EQ(r, -2) << "the wait of 2000 ms is one for all parts";
        if (!c.mIsThroughRead) {
            EXPECT_GT(got, 0);
            EXPECT_LT(got, 40);
        } else {
            EXPECT_EQ(com.getSd(), -1) << "a block cut off at the deadline ends the connection";
        }
        ::close(peer);
    }
}

TEST(TcpIpCom, ConnectToAListenerThatNeverAcceptsEndsWithinItsWait) {
    // The queue of connections to accept is full: the kernel drops further
    // connection requests and a blocking connect would wait for its retries.
    zvtest::FullListener listener;
    ASSERT_GT(listener.port(), 0);
    TcpIpCom client;
    EXPECT_EQ(client.connectToServer("127.0.0.1", listener.port(), 100), -2);
    EXPECT_EQ(client.getSd(), -1);
    // A listener that accepts is reached as before, and the socket blocks.
    Server s;
    const int sd = client.connectToServer("127.0.0.1", s.com.getListenPort());
    ASSERT_GE(sd, 0);
    EXPECT_EQ(::fcntl(sd, F_GETFL) & O_NONBLOCK, 0);
    client.closeSocket(sd);
}
