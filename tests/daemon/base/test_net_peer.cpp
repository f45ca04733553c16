// The user behind a local TCP connection, from the kernel: the
// socket-diagnostics query, the /proc tables, and localPeerUid falling back
// to the tables where the query is not available.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "loopback.h"
#include "zvplat/net_control.h"

using namespace zvtest;

namespace {

struct UidSource {
    const char *mName;
    std::function<int(int)> mFind;
};

// Each way of finding the uid, the fallback reached as a server reaches it.
const std::vector<UidSource> &uidSources() {
    static const std::vector<UidSource> sources{
        {"socket diagnostics", zvplat::peerUidBySockDiag},
        {"proc tables", zvplat::peerUidByProcTables},
        {"lookup", zvplat::localPeerUid},
        {"lookup without socket diagnostics",
         [](int sd) {
             zvplat::setSockDiagOff(true);
             const int uid = zvplat::localPeerUid(sd);
             zvplat::setSockDiagOff(false);
             return uid;
         }},
    };
    return sources;
}

// No way of finding the uid finds a user for sd.
void expectNoUser(int sd) {
    for (const auto &src : uidSources()) {
        SCOPED_TRACE(src.mName);
        EXPECT_EQ(src.mFind(sd), -1);
    }
}

// A listening loopback socket of the given family and the accepted end of
// each connection. mSd is -1 when this machine has no such sockets.
struct Listener {
    int mSd = -1;
    int mPort = 0;
    explicit Listener(int family = AF_INET) {
        mSd = ::socket(family, SOCK_STREAM, 0);
        if (mSd < 0)
            return;
        sockaddr_storage ss{};
        socklen_t l = 0;
        if (family == AF_INET6) {
            auto &sa = reinterpret_cast<sockaddr_in6 &>(ss);
            sa.sin6_family = AF_INET6;
            sa.sin6_addr = in6addr_loopback;
            l = sizeof sa;
        } else {
            auto &sa = reinterpret_cast<sockaddr_in &>(ss);
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            l = sizeof sa;
        }
        if (::bind(mSd, reinterpret_cast<sockaddr *>(&ss), l) != 0 || ::listen(mSd, 8) != 0 ||
            ::getsockname(mSd, reinterpret_cast<sockaddr *>(&ss), &l) != 0) {
            ::close(mSd);
            mSd = -1;
            return;
        }
        mPort = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6 &>(ss).sin6_port
                                         : reinterpret_cast<sockaddr_in &>(ss).sin_port);
    }
    ~Listener() {
        if (mSd >= 0)
            ::close(mSd);
    }
    int accept() { return ::accept(mSd, nullptr, nullptr); }
};

// A connection from an IPv6 socket to the given address; -1 when this
// machine has no such sockets.
int connectV6(const char *addr, int port) {
    int c6 = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (c6 < 0)
        return -1;
    sockaddr_in6 sa6{};
    sa6.sin6_family = AF_INET6;
    sa6.sin6_port = htons((uint16_t)port);
    inet_pton(AF_INET6, addr, &sa6.sin6_addr);
    if (::connect(c6, reinterpret_cast<sockaddr *>(&sa6), sizeof sa6) != 0) {
        ::close(c6);
        return -1;
    }
    return c6;
}

void closeAll(std::initializer_list<int> sds) {
    for (int sd : sds)
        if (sd >= 0)
            ::close(sd);
}

}  // namespace

TEST(PeerUid, OwnUserFromEverySourceForIpv4AndMappedIpv6Clients) {
    Listener l;
    ASSERT_GE(l.mSd, 0);
    const int v4 = rawConnect(l.mPort);
    ASSERT_GE(v4, 0);
    const int sd4 = l.accept();
    // An IPv6 client of the IPv4 listener (a v4-mapped address).
    const int v6 = connectV6("::ffff:127.0.0.1", l.mPort);
    const int sd6 = v6 >= 0 ? l.accept() : -1;
    for (const auto &src : uidSources()) {
        SCOPED_TRACE(src.mName);
        EXPECT_EQ(src.mFind(sd4), (int)::getuid());
        if (sd6 >= 0) {
            EXPECT_EQ(src.mFind(sd6), (int)::getuid()) << "client on a mapped IPv6 socket";
        }
        EXPECT_EQ(src.mFind(-1), -1);
    }
    // A socket that is not connected has no peer at all.
    const int loose = ::socket(AF_INET, SOCK_STREAM, 0);
    expectNoUser(loose);
    closeAll({loose, v4, sd4, v6, sd6});
}

TEST(PeerUid, SockDiagFindsNativeIpv6Client) {
    Listener l(AF_INET6);
    if (l.mSd < 0)
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    const int c = connectV6("::1", l.mPort);
    ASSERT_GE(c, 0);
    const int sd = l.accept();
    ASSERT_GE(sd, 0);
    EXPECT_EQ(zvplat::peerUidBySockDiag(sd), (int)::getuid());
    EXPECT_EQ(zvplat::localPeerUid(sd), (int)::getuid());
    closeAll({c, sd});
}

TEST(PeerUid, GoneClientIsNotFound) {
    Listener l;
    ASSERT_GE(l.mSd, 0);
    const int c = rawConnect(l.mPort);
    const int sd = l.accept();
    ASSERT_GE(sd, 0);
    // With the client's socket closed and reset, the kernel no longer lists it.
    linger lg{1, 0};
    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(c);
    expectNoUser(sd);
    ::close(sd);
}

TEST(PeerUid, GoneClientCostsNoTableScanOnceSockDiagIsKnownToWork) {
    Listener l;
    ASSERT_GE(l.mSd, 0);
    const int live = rawConnect(l.mPort);
    const int liveSd = l.accept();
    ASSERT_EQ(zvplat::localPeerUid(liveSd), (int)::getuid());
    const int c = rawConnect(l.mPort);
    const int sd = l.accept();
    ASSERT_GE(sd, 0);
    linger lg{1, 0};
    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(c);
    const long scans = zvplat::peerUidTableScans();
    EXPECT_EQ(zvplat::localPeerUid(sd), -1);
    EXPECT_EQ(zvplat::peerUidTableScans(), scans);
    // Without the interface the tables are the only source, and are read.
    zvplat::setSockDiagOff(true);
    EXPECT_EQ(zvplat::localPeerUid(liveSd), (int)::getuid());
    zvplat::setSockDiagOff(false);
    EXPECT_EQ(zvplat::peerUidTableScans(), scans + 1);
    closeAll({live, liveSd, sd});
}

TEST(PeerUid, AnotherUsersSocketIsThatUsers) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the right to act as another user";
    Listener l;
    ASSERT_GE(l.mSd, 0);
    const uid_t other = 65534;
    zvtest::OtherUserClient client(l.mPort, other);
    const int sd = l.accept();
    std::vector<int> found;
    for (const auto &src : uidSources())
        found.push_back(src.mFind(sd));
    ASSERT_EQ(client.release(), 0);
    ::close(sd);
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i], (int)other) << uidSources()[i].mName;
}

// A peer that has closed its socket (the connection waits, half closed, for
// the server to take it) is held by no process any more: it has no user,
// whatever uid the kernel keeps on the remains of the socket.
TEST(PeerUid, PeerThatClosedItsSocketHasNoUser) {
    Listener l;
    ASSERT_GE(l.mSd, 0);
    const int c = rawConnect(l.mPort);
    ASSERT_GE(c, 0);
    const char request[28] = {};
    ASSERT_EQ(::send(c, request, sizeof request, 0), (ssize_t)sizeof request);
    ::close(c);
    const int sd = l.accept();
    ASSERT_GE(sd, 0);
    expectNoUser(sd);
    ::close(sd);
}

// A look-up costs no descriptor: with every descriptor of the process taken,
// the peer's user is still found, on the one diagnostics socket kept open.
TEST(PeerUid, LookupAnswersWithEveryDescriptorTaken) {
    Listener l;
    ASSERT_GE(l.mSd, 0);
    const int c = rawConnect(l.mPort);
    const int sd = l.accept();
    ASSERT_GE(sd, 0);
    ASSERT_TRUE(zvplat::openPeerLookup());
    const long opened = zvplat::peerLookupSocketsOpened();

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit narrow = saved;
    narrow.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &narrow), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::dup(0)) >= 0;)
        fillers.push_back(fd);
    const int err = errno;
    std::vector<int> found;
    for (int i = 0; i < 20; ++i)
        found.push_back(zvplat::localPeerUid(sd));
    for (int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(err, EMFILE);
    for (int uid : found)
        EXPECT_EQ(uid, (int)::getuid());
    EXPECT_EQ(zvplat::peerLookupSocketsOpened(), opened);
    closeAll({c, sd});
}

TEST(PeerUid, FailingLookupFindsNobody) {
    Listener l;
    ASSERT_GE(l.mSd, 0);
    const int c = rawConnect(l.mPort);
    const int sd = l.accept();
    zvplat::setPeerLookupFailing(true);
    EXPECT_EQ(zvplat::localPeerUid(sd), -1);
    zvplat::setPeerLookupFailing(false);
    EXPECT_EQ(zvplat::localPeerUid(sd), (int)::getuid());
    closeAll({c, sd});
}

// --- the listening socket behind a server's port ----------------------------

namespace {

// Each way of finding a listener's uid, as for the peers.
const std::vector<std::pair<const char *, std::function<int(const sockaddr_in &)>>> &
listenerSources() {
    static const std::vector<std::pair<const char *, std::function<int(const sockaddr_in &)>>>
        sources{
            {"socket diagnostics", zvplat::listenerUidBySockDiag},
            {"proc tables", zvplat::listenerUidByProcTables},
            {"lookup", zvplat::localListenerUid},
            {"lookup without socket diagnostics",
             [](const sockaddr_in &at) {
                 zvplat::setSockDiagOff(true);
                 const int uid = zvplat::localListenerUid(at);
                 zvplat::setSockDiagOff(false);
                 return uid;
             }},
        };
    return sources;
}

sockaddr_in loopbackAt(int port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons((uint16_t)port);
    return at;
}

struct ListenerCase {
    const char *mName;
    bool mIsOtherUser;
    UserListener::At mAt;
};

void PrintTo(const ListenerCase &c, std::ostream *os) {
    *os << c.mName;
}

const ListenerCase LISTENER_CASES[] = {
    {"OwnOnLoopback", false, UserListener::At::LOOPBACK},
    {"OwnOnEveryAddress", false, UserListener::At::ANY_V4},
    {"OwnOnEveryIpv6AndIpv4Address", false, UserListener::At::ANY_V6},
    {"OtherOnLoopback", true, UserListener::At::LOOPBACK},
    {"OtherOnEveryAddress", true, UserListener::At::ANY_V4},
    {"OtherOnEveryIpv6AndIpv4Address", true, UserListener::At::ANY_V6},
};

class ListenerUid : public ::testing::TestWithParam<ListenerCase> {};

// The listener that takes connections to 127.0.0.1:port is found whatever
// address it was bound to, with its owner's uid. A connection waits in its
// queue untaken: the server's end of it has no owner yet (the kernel would
// give a placeholder), the listener has.
TEST_P(ListenerUid, TheListenerOfTheAddressIsFoundWithItsOwner) {
    const ListenerCase &c = GetParam();
    const uid_t uid = c.mIsOtherUser ? 65534 : ::getuid();
    if (c.mIsOtherUser && ::geteuid() != 0)
        GTEST_SKIP() << "needs the right to act as another user";
    UserListener listener(uid, c.mAt, false);
    if (listener.port() < 0 && c.mAt == UserListener::At::ANY_V6)
        GTEST_SKIP() << "this machine has no IPv6 sockets";
    ASSERT_GT(listener.port(), 0);
    const int client = rawConnect(listener.port());
    ASSERT_GE(client, 0);
    for (const auto &[name, find] : listenerSources())
        EXPECT_EQ(find(loopbackAt(listener.port())), (int)uid) << name;
    EXPECT_EQ(zvplat::localPeerUid(client), -1) << "the waiting connection has no owner yet";
    ::close(client);
    EXPECT_EQ(listener.heard().mConnections, 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ListenerUid, ::testing::ValuesIn(LISTENER_CASES),
                         [](const auto &info) { return std::string(info.param.mName); });

// A port nobody listens on, and one whose listener is gone, have no owner.
TEST(ListenerUidNone, NoListenerNoOwner) {
    int port = 0;
    {
        Listener l;
        ASSERT_GE(l.mSd, 0);
        port = l.mPort;
        ASSERT_EQ(zvplat::localListenerUid(loopbackAt(port)), (int)::getuid());
    }
    for (const auto &[name, find] : listenerSources())
        EXPECT_EQ(find(loopbackAt(port)), -1) << name;
    // The port of a listener on 127.0.0.1 asked for on another address.
    Listener l;
    ASSERT_GE(l.mSd, 0);
    sockaddr_in other = loopbackAt(l.mPort);
    other.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    for (const auto &[name, find] : listenerSources())
        EXPECT_EQ(find(other), -1) << name;
}

}  // namespace
