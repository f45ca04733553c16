// Whether a peer is on this machine, by the kernel's account: from every
// loopback address and every address of the machine's interfaces it is,
// from another network namespace it is not, and when the kernel cannot be
// asked it is taken for one (so that it is judged by its user).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "other_machine.h"
#include "zvplat/net_control.h"

using namespace zvtest;

namespace {

// A listening socket on addr (IPv4 dotted, IPv6, or "dual" for an IPv6
// socket on every address that takes IPv4 peers as v4-mapped ones).
class PlaceListener {
public:
    explicit PlaceListener(const std::string &addr) {
        const bool isV6 = addr == "dual" || addr.find(':') != std::string::npos;
        mSd = ::socket(isV6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (mSd < 0)
            return;
        sockaddr_storage ss{};
        socklen_t len = 0;
        if (isV6) {
            auto &sa = reinterpret_cast<sockaddr_in6 &>(ss);
            sa.sin6_family = AF_INET6;
            int off = 0;
            ::setsockopt(mSd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
            if (addr != "dual")
                inet_pton(AF_INET6, addr.c_str(), &sa.sin6_addr);
            len = sizeof sa;
        } else {
            auto &sa = reinterpret_cast<sockaddr_in &>(ss);
            sa.sin_family = AF_INET;
            inet_pton(AF_INET, addr.c_str(), &sa.sin_addr);
            len = sizeof sa;
        }
        if (::bind(mSd, reinterpret_cast<sockaddr *>(&ss), len) != 0 || ::listen(mSd, 8) != 0 ||
            ::getsockname(mSd, reinterpret_cast<sockaddr *>(&ss), &len) != 0) {
            ::close(mSd);
            mSd = -1;
            return;
        }
        mPort = ntohs(isV6 ? reinterpret_cast<sockaddr_in6 &>(ss).sin6_port
                           : reinterpret_cast<sockaddr_in &>(ss).sin_port);
    }
    ~PlaceListener() {
        if (mSd >= 0)
            ::close(mSd);
    }
    bool isListening() const { return mSd >= 0; }
    int port() const { return mPort; }
    int accept() { return ::accept(mSd, nullptr, nullptr); }

private:
    int mSd = -1;
    int mPort = 0;
};

// A connection from one address to another as the accepting side sees it.
struct Connection {
    int mClient = -1;
    int mServer = -1;
    ~Connection() {
        for (int sd : {mClient, mServer})
            if (sd >= 0)
                ::close(sd);
    }
};

// The accepted end of a connection from source to dest, each an IPv4
// address; dest "dual" is a v4-mapped connection to an IPv6 socket.
void connectOver(PlaceListener &l, const std::string &source, const std::string &dest,
                 Connection &c) {
    c.mClient = connectFrom(source, dest == "dual" ? "127.0.0.1" : dest, l.port());
    ASSERT_GE(c.mClient, 0) << "from " << source << " to " << dest;
    c.mServer = l.accept();
    ASSERT_GE(c.mServer, 0);
}

// While set, the routing look-up gets no answer.
class FailingLocality {
public:
    FailingLocality() { zvplat::setLocalityLookupFailing(true); }
    ~FailingLocality() { zvplat::setLocalityLookupFailing(false); }
};

// The machine's own addresses, or the near end of a link to another
// namespace added for the test; empty with the reason in whyNone.
std::vector<std::string> ownAddresses(const OtherMachine &other, std::string &whyNone) {
    std::vector<std::string> found = machineAddresses();
    if (found.empty() && other.isReady())
        found.push_back(other.hereAddress());
    if (found.empty())
        whyNone =
            "this machine has no address but loopback, and none could be added: " + other.whyNot();
    return found;
}

}  // namespace

TEST(PeerPlace, EveryLoopbackPeerIsOnThisMachine) {
    struct Case {
        const char *mSource;
        const char *mListen;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1"}, {"127.0.0.2", "127.0.0.1"}, {"127.3.4.5", "127.0.0.1"},
        {"127.0.0.2", "127.0.0.9"}, {"127.0.0.2", "dual"},  // seen as ::ffff:127.0.0.2
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mSource) + " to " + c.mListen);
        PlaceListener l(c.mListen);
        if (!l.isListening() && std::string(c.mListen) == "dual")
            continue;  // no IPv6 sockets here
        ASSERT_TRUE(l.isListening());
        Connection conn;
        connectOver(l, c.mSource, c.mListen, conn);
        EXPECT_TRUE(zvplat::isPeerOnThisMachine(conn.mServer));
        // Loopback needs no question to the kernel.
        FailingLocality failing;
        EXPECT_TRUE(zvplat::isPeerOnThisMachine(conn.mServer));
    }
    // IPv6 loopback, where this machine has it.
    PlaceListener v6("::1");
    if (v6.isListening()) {
        const int c = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_addr = in6addr_loopback;
        to.sin6_port = htons(static_cast<uint16_t>(v6.port()));
        ASSERT_EQ(::connect(c, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
        const int sd = v6.accept();
        EXPECT_TRUE(zvplat::isPeerOnThisMachine(sd));
        ::close(sd);
        ::close(c);
    }
}

// Each address of this machine's interfaces, to itself and to loopback, is
// the machine's: the first by the kernel's routing, asked now.
TEST(PeerPlace, PeerFromAnAddressOfThisMachineIsOnIt) {
    OtherMachine other;
    std::string whyNone;
    const std::vector<std::string> addrs = ownAddresses(other, whyNone);
    if (addrs.empty())
        GTEST_SKIP() << whyNone;
    for (const std::string &a : addrs) {
        for (const std::string &listen : {a, std::string("127.0.0.1"), std::string("dual")}) {
            SCOPED_TRACE(a + " to " + listen);
            PlaceListener l(listen);
            if (!l.isListening() && listen == "dual")
                continue;
            ASSERT_TRUE(l.isListening());
            Connection conn;
            connectOver(l, a, listen == "dual" ? a : listen, conn);
            EXPECT_TRUE(zvplat::isPeerOnThisMachine(conn.mServer));
        }
    }
}

// A peer in another network namespace is on another machine, whether it
// comes to an IPv4 socket or as a v4-mapped peer to an IPv6 one; when the
// kernel gives no answer it is taken for a local peer.
TEST(PeerPlace, PeerInAnotherNamespaceIsElsewhereUnlessTheKernelCannotBeAsked) {
    OtherMachine other;
    if (!other.isReady())
        GTEST_SKIP() << other.whyNot();
    ASSERT_TRUE(zvplat::openLocalityLookup());
    for (const std::string &listen : {other.hereAddress(), std::string("dual")}) {
        SCOPED_TRACE(listen);
        PlaceListener l(listen);
        if (!l.isListening() && listen == "dual")
            continue;
        ASSERT_TRUE(l.isListening());
        Connection conn;
        conn.mClient = other.connectFromThere(other.hereAddress(), l.port());
        ASSERT_GE(conn.mClient, 0);
        conn.mServer = l.accept();
        ASSERT_GE(conn.mServer, 0);
        EXPECT_FALSE(zvplat::isPeerOnThisMachine(conn.mServer));
        FailingLocality failing;
        EXPECT_TRUE(zvplat::isPeerOnThisMachine(conn.mServer));
    }
    // A socket without a peer cannot be placed either.
    const int loose = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_TRUE(zvplat::isPeerOnThisMachine(loose));
    EXPECT_TRUE(zvplat::isPeerOnThisMachine(-1));
    ::close(loose);
}
