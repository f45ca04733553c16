// The local peer's uid from the kernel: a socket-diagnostics (inet_diag)
// query over netlink for the peer's exact socket, and the /proc tables on
// kernels without that interface.
//
// The diagnostics socket is opened once and kept for every look-up: a server
// that a stranger has driven out of descriptors must still be able to tell
// who its next peer is (and refuses the peer when it cannot).
//
// A peer socket that no process holds any more (closed by its owner, or the
// remains of a closed connection) has no user: the kernel reports such a
// socket without a file, and the uid it gives then is not the owner's.
#include "zvplat/net_control.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "netlink_query.h"

namespace zvplat {

namespace {

std::atomic<bool> gIsSockDiagOff{false};
// Set once a query has found a socket: from then on the interface is known
// to be there, and a peer that it does not find is gone. Scanning the /proc
// tables would only find the same, at the price of reading every socket of
// the machine (milliseconds on a busy one).
std::atomic<bool> gIsSockDiagKnown{false};
std::atomic<long> gTableScans{0};
std::atomic<bool> gIsLookupFailing{false};
std::atomic<long> gDiagSocketsOpened{0};

// The kernel answers a diagnostics query while the request is being sent;
// an answer that has not come within this wait is not coming.
constexpr suseconds_t SOCK_DIAG_WAIT_US = 100 * 1000;
// Queries tried before the peer counts as not found: a lost answer or a
// broken diagnostics socket (reopened) costs one try each.
constexpr int SOCK_DIAG_TRIES = 3;

// The diagnostics socket kept for all look-ups, and the sequence number of
// the last query on it; both under gDiagMutex, which also keeps one query at
// a time on the socket.
std::mutex gDiagMutex;
int gDiagSd = -1;
uint32_t gDiagSeq = 0;

// Both ends of a connected socket; false when sd has no peer.
bool connectionEnds(int sd, sockaddr_storage &own, sockaddr_storage &peer) {
    socklen_t l1 = sizeof own, l2 = sizeof peer;
    return sd >= 0 && ::getsockname(sd, reinterpret_cast<sockaddr *>(&own), &l1) == 0 &&
           ::getpeername(sd, reinterpret_cast<sockaddr *>(&peer), &l2) == 0;
}

// --- socket diagnostics ----------------------------------------------------

// The 128-bit address field of a socket-diagnostics request, from an address
// of either family. A v4-mapped IPv6 address is asked for as IPv4: the kernel
// keeps such connections with their IPv4 addresses.
bool diagAddr(const sockaddr_storage &a, uint8_t &family, __be32 out[4], __be16 &port) {
    std::memset(out, 0, 4 * sizeof(__be32));
    if (a.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(a);
        family = AF_INET;
        out[0] = v4.sin_addr.s_addr;
        port = v4.sin_port;
        return true;
    }
    if (a.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(a);
        port = v6.sin6_port;
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            family = AF_INET;
            std::memcpy(&out[0], &v6.sin6_addr.s6_addr[12], 4);
        } else {
            family = AF_INET6;
            std::memcpy(out, &v6.sin6_addr, 16);
        }
        return true;
    }
    return false;
}

// Whether h, a message of the kernel's with the query's sequence number, is
// the answer; *uid is what it says: the owner, -1 when the kernel has no
// such socket or the socket has no owner any more.
bool readAnswer(const nlmsghdr &h, int *uid) {
    if (h.nlmsg_type == NLMSG_ERROR) {
        *uid = -1;
        return true;
    }
    if (h.nlmsg_type != SOCK_DIAG_BY_FAMILY || h.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return false;
    const auto *msg = static_cast<const inet_diag_msg *>(NLMSG_DATA(&h));
    // Without a file the socket belongs to no process: its uid is a
    // placeholder, not a user.
    *uid = msg->idiag_inode != 0 ? (int)msg->idiag_uid : -1;
    return true;
}

// A diagnostics socket whose reads wait at most SOCK_DIAG_WAIT_US; -1 when
// the kernel refuses one.
int openDiagSocket() {
    const int nl = openNetlinkSocket(NETLINK_SOCK_DIAG, SOCK_DIAG_WAIT_US);
    if (nl >= 0)
        ++gDiagSocketsOpened;
    return nl;
}

// The kept socket, opened when there is none. Under gDiagMutex.
int diagSocket() {
    if (gDiagSd < 0)
        gDiagSd = openDiagSocket();
    return gDiagSd;
}

void closeDiagSocket() {
    if (gDiagSd >= 0)
        ::close(gDiagSd);
    gDiagSd = -1;
}

// One exact query (sequence number seq) on the diagnostics socket nl; when
// ANSWERED, *uid holds the answer.
NetlinkExchange queryOnce(int nl, uint32_t seq, uint8_t family, const __be32 src[4], __be16 sport,
                          const __be32 dst[4], __be16 dport, int *uid) {
    struct {
        nlmsghdr nlh;
        inet_diag_req_v2 req;
    } rq{};
    rq.nlh.nlmsg_len = sizeof rq;
    rq.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    rq.nlh.nlmsg_flags = NLM_F_REQUEST;
    rq.nlh.nlmsg_seq = seq;
    rq.req.sdiag_family = family;
    rq.req.sdiag_protocol = IPPROTO_TCP;
    rq.req.idiag_states = ~0u;
    rq.req.id.idiag_sport = sport;
    rq.req.id.idiag_dport = dport;
    std::memcpy(rq.req.id.idiag_src, src, sizeof rq.req.id.idiag_src);
    std::memcpy(rq.req.id.idiag_dst, dst, sizeof rq.req.id.idiag_dst);
    rq.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    rq.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return exchangeWithKernel(nl, rq.nlh, sizeof rq,
                              [uid](const nlmsghdr &h) { return readAnswer(h, uid); });
}

// One exact query: the socket whose local end is src and remote end is dst,
// on the kept socket. The uid, -1 when the kernel has no such socket, the
// socket has no owner, or no answer came within the tries.
int sockDiagUid(uint8_t family, const __be32 src[4], __be16 sport, const __be32 dst[4],
                __be16 dport) {
    std::lock_guard<std::mutex> lock(gDiagMutex);
    for (int attempt = 0; attempt < SOCK_DIAG_TRIES; ++attempt) {
        const int nl = diagSocket();
        if (nl < 0)
            continue;
        int uid = -1;
        switch (queryOnce(nl, ++gDiagSeq, family, src, sport, dst, dport, &uid)) {
            case NetlinkExchange::ANSWERED: return uid;
            case NetlinkExchange::NO_ANSWER: break;
            case NetlinkExchange::BROKEN: closeDiagSocket(); break;
        }
    }
    return -1;
}

// The same on a socket of its own, closed before it returns: for a client,
// which asks once per connection and must not keep a descriptor of its
// host's for it.
int sockDiagUidOnce(uint8_t family, const __be32 src[4], __be16 sport, const __be32 dst[4],
                    __be16 dport) {
    int nl = -1;
    int uid = -1;
    for (uint32_t attempt = 1; attempt <= SOCK_DIAG_TRIES; ++attempt) {
        if (nl < 0 && (nl = openDiagSocket()) < 0)
            continue;
        const NetlinkExchange r = queryOnce(nl, attempt, family, src, sport, dst, dport, &uid);
        if (r == NetlinkExchange::ANSWERED)
            break;
        uid = -1;
        if (r == NetlinkExchange::BROKEN) {
            ::close(nl);
            nl = -1;
        }
    }
    if (nl >= 0)
        ::close(nl);
    return uid;
}

// --- /proc tables ----------------------------------------------------------

// One entry of /proc/net/tcp*, its ends and state as the table writes them.
struct TableEntry {
    std::string mLocal, mRemote, mState;
    int mUid = -1;
    unsigned long mInode = 0;  // 0: no process holds the socket any more
};

// Hands the entries of the table at path to take, in order, until take says
// it has found what it looks for.
void readTable(const char *path, const std::function<bool(const TableEntry &)> &take) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // column titles
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string sl, queues, tr, retr, timeout;
        TableEntry e;
        if (!(ls >> sl >> e.mLocal >> e.mRemote >> e.mState >> queues >> tr >> retr >> e.mUid >>
              timeout >> e.mInode))
            continue;
        if (take(e))
            return;
    }
}

// Finds the uid column of the entry of /proc/net/tcp* whose local end is
// `local` and remote end is `remote` (both as the table writes them).
int uidFromTable(const char *path, const std::string &local, const std::string &remote) {
    int uid = -1;
    readTable(path, [&](const TableEntry &e) {
        if (strcasecmp(e.mLocal.c_str(), local.c_str()) != 0 ||
            strcasecmp(e.mRemote.c_str(), remote.c_str()) != 0)
            return false;
        // Inode 0: no process holds the socket any more, so it has no user.
        uid = e.mInode != 0 ? e.mUid : -1;
        return true;
    });
    return uid;
}

std::string v4Entry(const sockaddr_in &a) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08X:%04X", (unsigned)a.sin_addr.s_addr,
                  (unsigned)ntohs(a.sin_port));
    return buf;
}

// The same end as an IPv6 socket of the peer would show it (a v4-mapped
// address), for a client that connected from an IPv6 socket.
std::string v4MappedEntry(const sockaddr_in &a) {
    in6_addr m{};
    m.s6_addr[10] = 0xff;
    m.s6_addr[11] = 0xff;
    std::memcpy(&m.s6_addr[12], &a.sin_addr.s_addr, 4);
    uint32_t w[4];
    std::memcpy(w, m.s6_addr, 16);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%08X%08X%08X%08X:%04X", w[0], w[1], w[2], w[3],
                  (unsigned)ntohs(a.sin_port));
    return buf;
}

// The listening sockets of /proc/net/tcp* on port (host order) with the
// local address `addr` as the table writes it: the uid of each found one.
// Entries with inode 0 have no owner and give -1.
std::vector<int> listenerUidsFromTable(const char *path, const std::string &addr, int port) {
    constexpr const char *LISTEN_STATE = "0A";
    std::vector<int> uids;
    char portText[8];
    std::snprintf(portText, sizeof portText, ":%04X", (unsigned)port);
    const std::string local = addr + portText;
    readTable(path, [&](const TableEntry &e) {
        if (strcasecmp(e.mState.c_str(), LISTEN_STATE) == 0 &&
            strcasecmp(e.mLocal.c_str(), local.c_str()) == 0)
            uids.push_back(e.mInode != 0 ? e.mUid : -1);
        return false;
    });
    return uids;
}

// The one uid that all of uids name; -1 when there is none or they differ.
int agreedUid(const std::vector<int> &uids) {
    if (uids.empty())
        return -1;
    for (int uid : uids)
        if (uid != uids.front())
            return -1;
    return uids.front();
}

}  // namespace

int listenerUidBySockDiag(const sockaddr_in &at) {
    // An exact query with no remote end: the kernel looks the address up as
    // it does for an arriving connection, and finds the listening socket
    // that would take it (bound to the address or to every address, IPv4
    // or an IPv6 socket that takes IPv4 too).
    __be32 local[4] = {at.sin_addr.s_addr, 0, 0, 0};
    const __be32 none[4] = {0, 0, 0, 0};
    const int uid = sockDiagUidOnce(AF_INET, local, at.sin_port, none, 0);
    if (uid >= 0)
        gIsSockDiagKnown = true;
    return uid;
}

int listenerUidByProcTables(const sockaddr_in &at) {
    ++gTableScans;
    const int port = ntohs(at.sin_port);
    sockaddr_in any = at;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // As the kernel chooses: a socket on the address itself before one on
    // every address, IPv4 before IPv6. A table cannot tell an IPv6 socket
    // that takes IPv4 from one that does not, so IPv6 sockets count only
    // when no IPv4 one is there, and then only when they all agree.
    std::vector<int> uids = listenerUidsFromTable("/proc/net/tcp", v4Entry(at).substr(0, 8), port);
    if (uids.empty())
        uids = listenerUidsFromTable("/proc/net/tcp", v4Entry(any).substr(0, 8), port);
    if (uids.empty()) {
        uids = listenerUidsFromTable("/proc/net/tcp6", v4MappedEntry(at).substr(0, 32), port);
        const std::vector<int> anyUids =
            listenerUidsFromTable("/proc/net/tcp6", std::string(32, '0'), port);
        uids.insert(uids.end(), anyUids.begin(), anyUids.end());
    }
    return agreedUid(uids);
}

// A uid found by the kernel's socket diagnostics, or from the /proc tables
// where those are off, or where they have not answered yet (a kernel
// without them).
template <typename Key> int uidByDiagOrTables(int (*byDiag)(Key), int (*byTables)(Key), Key key) {
    if (gIsLookupFailing.load())
        return -1;
    if (gIsSockDiagOff.load())
        return byTables(key);
    const int uid = byDiag(key);
    if (uid >= 0 || gIsSockDiagKnown.load())
        return uid;
    return byTables(key);
}

int localListenerUid(const sockaddr_in &at) {
    return uidByDiagOrTables<const sockaddr_in &>(listenerUidBySockDiag, listenerUidByProcTables,
                                                  at);
}

int peerUidBySockDiag(int sd) {
    sockaddr_storage own{}, peer{};
    if (!connectionEnds(sd, own, peer))
        return -1;
    uint8_t fOwn = 0, fPeer = 0;
    __be32 aOwn[4], aPeer[4];
    __be16 pOwn = 0, pPeer = 0;
    if (!diagAddr(own, fOwn, aOwn, pOwn) || !diagAddr(peer, fPeer, aPeer, pPeer) || fOwn != fPeer)
        return -1;
    // The peer's socket has the peer's end as its local one.
    const int uid = sockDiagUid(fPeer, aPeer, pPeer, aOwn, pOwn);
    if (uid >= 0)
        gIsSockDiagKnown = true;
    return uid;
}

int peerUidByProcTables(int sd) {
    ++gTableScans;
    sockaddr_storage own{}, peer{};
    if (!connectionEnds(sd, own, peer) || own.ss_family != AF_INET || peer.ss_family != AF_INET)
        return -1;
    const auto &ownV4 = reinterpret_cast<const sockaddr_in &>(own);
    const auto &peerV4 = reinterpret_cast<const sockaddr_in &>(peer);
    // The peer's socket lists the peer's end as its local address.
    int uid = uidFromTable("/proc/net/tcp", v4Entry(peerV4), v4Entry(ownV4));
    if (uid < 0)
        uid = uidFromTable("/proc/net/tcp6", v4MappedEntry(peerV4), v4MappedEntry(ownV4));
    return uid;
}

int localPeerUid(int sd) {
    return uidByDiagOrTables<int>(peerUidBySockDiag, peerUidByProcTables, sd);
}

bool openPeerLookup() {
    std::lock_guard<std::mutex> lock(gDiagMutex);
    return diagSocket() >= 0;
}

void setPeerLookupFailing(bool isFailing) {
    gIsLookupFailing = isFailing;
}

long peerLookupSocketsOpened() {
    return gDiagSocketsOpened.load();
}

void setSockDiagOff(bool isOff) {
    gIsSockDiagOff = isOff;
}

long peerUidTableScans() {
    return gTableScans.load();
}

}  // namespace zvplat
