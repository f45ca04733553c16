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
#include "netlink_query.h"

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
    gRouteSd = openNetlinkSocket(NETLINK_ROUTE, ROUTE_WAIT_US);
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

// Whether h, a message of the kernel's with the query's sequence number, is
// the answer; *route is what it says.
bool readAnswer(const nlmsghdr &h, Route *route) {
    if (h.nlmsg_type == NLMSG_ERROR) {
        *route = Route::OTHER;
        return true;
    }
    if (h.nlmsg_type != RTM_NEWROUTE || h.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return false;
    const auto *rt = static_cast<const rtmsg *>(NLMSG_DATA(&h));
    *route = rt->rtm_type == RTN_LOCAL     ? Route::LOCAL
             : rt->rtm_type == RTN_UNICAST ? Route::AWAY
                                           : Route::OTHER;
    return true;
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
    Route route = Route::NONE;
    switch (exchangeWithKernel(nl, rq.nlh, rq.nlh.nlmsg_len,
                               [&route](const nlmsghdr &h) { return readAnswer(h, &route); })) {
        case NetlinkExchange::ANSWERED: return route;
        case NetlinkExchange::NO_ANSWER: return Route::NONE;
        case NetlinkExchange::BROKEN: break;
    }
    // Start afresh with an empty socket.
    closeRouteSocket();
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
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (sd < 0 || ::getpeername(sd, reinterpret_cast<sockaddr *>(&peer), &len) != 0)
        return true;
    return isPeerOnThisMachine(sd, reinterpret_cast<const sockaddr *>(&peer), len);
}

bool isPeerOnThisMachine(int sd, const sockaddr *peer, socklen_t peerLen) {
    sockaddr_storage own{}, given{};
    socklen_t ownLen = sizeof own;
    Addr ownAddr, peerAddr;
    if (peer == nullptr || peerLen <= 0 || peerLen > static_cast<socklen_t>(sizeof given))
        return true;
    std::memcpy(&given, peer, static_cast<size_t>(peerLen));
    // The own end keeps its address after a reset.
    if (sd < 0 || ::getsockname(sd, reinterpret_cast<sockaddr *>(&own), &ownLen) != 0 ||
        !toAddr(own, ownAddr) || !toAddr(given, peerAddr))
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
