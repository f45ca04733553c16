// The user behind a local client's socket, from the kernel: the
// socket-diagnostics query, the /proc tables where that is missing, and the
// endpoint that knows the user before its first request is handled.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "message_classes.h"
#include "recording_daemon.h"
#include "transceiver.h"
#include "loopback.h"
#include "wait.h"
#include "trncv_com.h"
#include "trncv_prot.h"

using namespace zvtest;

namespace {

struct UidSource {
    const char *mName;
    std::function<int(int)> mFind;
};

// Each way of finding the uid, the fallback reached as the daemon reaches it.
const std::vector<UidSource> &uidSources() {
    static const std::vector<UidSource> sources{
        {"socket diagnostics", TcpIpCom::peerUidBySockDiag},
        {"proc tables", TcpIpCom::peerUidByProcTables},
        {"fallback without socket diagnostics",
         [](int sd) {
             TcpIpCom::setSockDiagOff(true);
             const int uid = TcpIpCom::findLocalPeerUid(sd);
             TcpIpCom::setSockDiagOff(false);
             return uid;
         }},
    };
    return sources;
}

// A listening loopback socket and the accepted end of each connection.
struct Listener {
    int mSd = -1;
    int mPort = 0;
    Listener() {
        mSd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(mSd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        ::listen(mSd, 8);
        socklen_t l = sizeof sa;
        ::getsockname(mSd, reinterpret_cast<sockaddr *>(&sa), &l);
        mPort = ntohs(sa.sin_port);
    }
    ~Listener() { ::close(mSd); }
    int accept() { return ::accept(mSd, nullptr, nullptr); }
};

// A connection from an IPv6 socket to the IPv4 listener (a mapped address);
// -1 when this machine has no such sockets.
int connectMapped(int port) {
    int c6 = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (c6 < 0)
        return -1;
    sockaddr_in6 sa6{};
    sa6.sin6_family = AF_INET6;
    sa6.sin6_port = htons((uint16_t)port);
    inet_pton(AF_INET6, "::ffff:127.0.0.1", &sa6.sin6_addr);
    if (::connect(c6, reinterpret_cast<sockaddr *>(&sa6), sizeof sa6) != 0) {
        ::close(c6);
        return -1;
    }
    return c6;
}

}  // namespace

TEST(PeerUid, OwnUserFromEverySourceForIpv4AndMappedIpv6Clients) {
    Listener l;
    const int v4 = rawConnect(l.mPort);
    ASSERT_GE(v4, 0);
    const int sd4 = l.accept();
    const int v6 = connectMapped(l.mPort);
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
    for (const auto &src : uidSources()) {
        SCOPED_TRACE(src.mName);
        EXPECT_EQ(src.mFind(loose), -1);
    }
    ::close(loose);
    for (int sd : {v4, sd4, v6, sd6})
        if (sd >= 0)
            ::close(sd);
}

TEST(PeerUid, GoneClientIsNotFound) {
    Listener l;
    const int c = rawConnect(l.mPort);
    const int sd = l.accept();
    ASSERT_GE(sd, 0);
    // With the client's socket closed and reset, the kernel no longer lists it.
    linger lg{1, 0};
    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(c);
    for (const auto &src : uidSources()) {
        SCOPED_TRACE(src.mName);
        EXPECT_EQ(src.mFind(sd), -1);
    }
    ::close(sd);
}

TEST(PeerUid, AnotherUsersSocketIsThatUsers) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the right to act as another user";
    Listener l;
    const uid_t other = 65534;
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Only calls that are safe after fork in a threaded process.
        ::close(hold[1]);
        if (::setresgid(other, other, other) != 0 || ::setresuid(other, other, other) != 0)
            ::_exit(2);
        int c = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons((uint16_t)l.mPort);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(c, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
            ::_exit(3);
        char b;
        (void)::read(hold[0], &b, 1);  // until the parent has looked
        ::_exit(0);
    }
    ::close(hold[0]);
    const int sd = l.accept();
    std::vector<int> found;
    for (const auto &src : uidSources())
        found.push_back(src.mFind(sd));
    ::close(hold[1]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ::close(sd);
    ASSERT_TRUE(WIFEXITED(st));
    ASSERT_EQ(WEXITSTATUS(st), 0);
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i], (int)other) << uidSources()[i].mName;
}

TEST(PeerUid, EndpointKnowsItsUserWhenTheFirstRequestIsHandled) {
    RecordingDaemon core;
    TcpIpCom server(&core, -1);
    server.setPollInterval(20);
    server.acceptClients(true);
    std::atomic<int> uidSeen{-2};
    core.mOnRequest = [&](Message *, Transceiver *t) { uidSeen = t->getPeerUid(); };
    TcpIpCom client;
    ASSERT_GE(client.connectToServer("127.0.0.1", server.getListenPort()), 0);
    TrncvZvProt prot(&client, -1);
    MsgGetSens req(0);
    ASSERT_EQ(req.write(prot), 28);
    std::unique_ptr<Message> reply(prot.readMsg(DTA_SENS, 0, 2000));
    ASSERT_TRUE(reply);
    EXPECT_EQ(uidSeen.load(), (int)::getuid());
}

TEST(TcpIpCom, ListenQueueIsTheSystemMaximum) {
    const int backlog = TcpIpCom::listenBacklog();
    EXPECT_GE(backlog, SOMAXCONN);
    int fromSystem = 0;
    FILE *f = std::fopen("/proc/sys/net/core/somaxconn", "r");
    if (f) {
        if (std::fscanf(f, "%d", &fromSystem) == 1) {
            EXPECT_EQ(backlog, fromSystem);
        }
        std::fclose(f);
    }
}
