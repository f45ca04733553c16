// Where a peer is, from the kernel's routing: an address that the kernel
// routes to this machine itself (a route of type "local") belongs to this
// machine at this moment. Interfaces gain and lose addresses while a server
// runs (DHCP, VPNs, containers), so each peer is asked about when it comes.
//
// A process can bind its end of a connection to any address the kernel
// takes for its own, and only to those: a connection from any other address
// cannot be set up from this machine, since the kernel sends the answers to
// it elsewhere. So a peer whose address is not routed here is on another
// machine (or in another network namespace, which is one as far as this
// kernel's sockets go).
#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "zvplat/net_control.h"
#include "zvplat/net_local.h"

namespace zvplat {

namespace {

std::atomic<bool> gIsLocalityFailing{false};

// The kernel answers a routing query while the request is being sent; an
// answer that has not come within this wait is not coming.
constexpr suseconds_t ROUTE_WAIT_US = 100 * 1000;
// Queries tried before the peer counts as local for want of an answer.
constexpr int ROUTE_TRIES = 3;

// The routing socket kept for all look-ups and the sequence number of the
// last query on it; both under gRouteMutex, which also keeps one query at a
// time on the socket.
std::mutex gRouteMutex;
int gRouteSd = -1;
uint32_t gRouteSeq = 0;

// An address in the form a routing query takes it.
struct Addr {
    uint8_t mFamily = AF_UNSPEC;
    unsigned char mBytes[16] = {};
    int mLen = 0;
};

// The address of one end, with a v4-mapped IPv6 address as the IPv4 address
// it stands for; false for any other family.
bool toAddr(const sockaddr_storage &ss, Addr &a) {
    if (ss.ss_family == AF_INET) {
        a.mFamily = AF_INET;
        a.mLen = 4;
        std::memcpy(a.mBytes, &reinterpret_cast<const sockaddr_in &>(ss).sin_addr, 4);
        return true;
    }
    if (ss.ss_family == AF_INET6) {
        const in6_addr &v6 = reinterpret_cast<const sockaddr_in6 &>(ss).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            a.mFamily = AF_INET;
            a.mLen = 4;
            std::memcpy(a.mBytes, &v6.s6_addr[12], 4);
        } else {
            a.mFamily = AF_INET6;
            a.mLen = 16;
            std::memcpy(a.mBytes, &v6, 16);
        }
        return true;
    }
    return false;
}

// 127.0.0.0/8 and ::1: never anything but this machine.
bool isLoopback(const Addr &a) {
    if (a.mFamily == AF_INET)
        return a.mBytes[0] == 127;
    return a.mFamily == AF_INET6 && std::memcmp(a.mBytes, &in6addr_loopback, 16) == 0;
}

// The kept socket, opened when there is none. Under gRouteMutex.
int routeSocket() {
    if (gRouteSd >= 0)
        return gRouteSd;
    gRouteSd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (gRouteSd < 0)
        return -1;
    timeval tv{0, ROUTE_WAIT_US};
    ::setsockopt(gRouteSd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return gRouteSd;
}

void closeRouteSocket() {
    if (gRouteSd >= 0)
        ::close(gRouteSd);
    gRouteSd = -1;
}

// What the kernel says of an address.
enum class Route {
    LOCAL,  // routed to this machine itself
    AWAY,   // routed out to another machine
    OTHER,  // any other answer (no route, a route of another kind)
    NONE    // no answer to this query (lost, or another query's)
};

// Reads the answer to query seq from the kernel's messages in buf.
Route readAnswer(const char *buf, ssize_t n, uint32_t seq) {
    for (auto *h = reinterpret_cast<const nlmsghdr *>(buf); n > 0 && NLMSG_OK(h, (unsigned)n);
         h = NLMSG_NEXT(h, n)) {
        // An answer to an earlier query whose wait ran out.
        if (h->nlmsg_seq != seq)
            continue;
        if (h->nlmsg_type == NLMSG_ERROR)
            return Route::OTHER;
        if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
            continue;
        const auto *rt = static_cast<const rtmsg *>(NLMSG_DATA(h));
        return rt->rtm_type == RTN_LOCAL     ? Route::LOCAL
               : rt->rtm_type == RTN_UNICAST ? Route::AWAY
                                             : Route::OTHER;
    }
    return Route::NONE;
}

// One query on the kept socket: the route the kernel takes to a. NONE when
// it gave no answer (the caller tries again). Under gRouteMutex.
Route queryOnce(const Addr &a) {
    const int nl = routeSocket();
    if (nl < 0)
        return Route::NONE;
    struct {
        nlmsghdr nlh;
        rtmsg rtm;
        char attrs[RTA_SPACE(16)];
    } rq{};
    rq.nlh.nlmsg_type = RTM_GETROUTE;
    rq.nlh.nlmsg_flags = NLM_F_REQUEST;
    rq.nlh.nlmsg_seq = ++gRouteSeq;
    rq.rtm.rtm_family = a.mFamily;
    rq.rtm.rtm_dst_len = (unsigned char)(8 * a.mLen);
    auto *dst = reinterpret_cast<rtattr *>(rq.attrs);
    dst->rta_type = RTA_DST;
    dst->rta_len = (unsigned short)RTA_LENGTH(a.mLen);
    std::memcpy(RTA_DATA(dst), a.mBytes, (size_t)a.mLen);
    rq.nlh.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg)) + RTA_SPACE(a.mLen);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(nl, &rq, rq.nlh.nlmsg_len, 0, reinterpret_cast<const sockaddr *>(&kernel),
                        sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != (ssize_t)rq.nlh.nlmsg_len) {
        closeRouteSocket();
        return Route::NONE;
    }
    // Answers to earlier queries may come first; a few reads at most.
    for (int reads = 0; reads < 4; ++reads) {
        alignas(nlmsghdr) char buf[8192];
        ssize_t n;
        do {
            n = ::recv(nl, buf, sizeof buf, 0);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            // No answer in time, or answers lost for want of room: start
            // afresh with an empty socket.
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                closeRouteSocket();
            return Route::NONE;
        }
        const Route r = readAnswer(buf, n, rq.nlh.nlmsg_seq);
        if (r != Route::NONE)
            return r;
    }
    return Route::NONE;
}

Route routeTo(const Addr &a) {
    if (gIsLocalityFailing.load())
        return Route::NONE;
    std::lock_guard<std::mutex> lock(gRouteMutex);
    for (int attempt = 0; attempt < ROUTE_TRIES; ++attempt) {
        const Route r = queryOnce(a);
        if (r != Route::NONE)
            return r;
    }
    return Route::NONE;
}

}  // namespace

bool isPeerOnThisMachine(int sd) {
    sockaddr_storage own{}, peer{};
    socklen_t l1 = sizeof own, l2 = sizeof peer;
    Addr ownAddr, peerAddr;
    if (sd < 0 || ::getsockname(sd, reinterpret_cast<sockaddr *>(&own), &l1) != 0 ||
        ::getpeername(sd, reinterpret_cast<sockaddr *>(&peer), &l2) != 0 || !toAddr(own, ownAddr) ||
        !toAddr(peer, peerAddr))
        return true;
    // Nothing from elsewhere reaches a loopback address, and nothing from
    // elsewhere comes from one.
    if (isLoopback(ownAddr) || isLoopback(peerAddr))
        return true;
    // Only a route out of this machine makes the peer one of another.
    return routeTo(peerAddr) != Route::AWAY;
}

bool openLocalityLookup() {
    std::lock_guard<std::mutex> lock(gRouteMutex);
    return routeSocket() >= 0;
}

void setLocalityLookupFailing(bool isFailing) {
    gIsLocalityFailing = isFailing;
}

}  // namespace zvplat
