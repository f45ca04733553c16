#include "netlink_query.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>

namespace zvplat {

int openNetlinkSocket(int protocol, suseconds_t waitUs) {
    const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    if (nl < 0)
        return -1;
    timeval tv{0, waitUs};
    ::setsockopt(nl, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return nl;
}

NetlinkExchange exchangeWithKernel(int nl, const nlmsghdr &request, size_t len,
                                   const std::function<bool(const nlmsghdr &)> &takeAnswer) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(nl, &request, len, 0, reinterpret_cast<const sockaddr *>(&kernel),
                        sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != (ssize_t)len)
        return NetlinkExchange::BROKEN;
    // Answers to earlier requests may come first; a few reads at most.
    for (int reads = 0; reads < 4; ++reads) {
        alignas(nlmsghdr) char buf[8192];
        ssize_t n;
        do {
            n = ::recv(nl, buf, sizeof buf, 0);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            // No answer in time, or answers lost for want of room: the
            // caller starts afresh with an empty socket.
            return errno == EAGAIN || errno == EWOULDBLOCK ? NetlinkExchange::NO_ANSWER
                                                           : NetlinkExchange::BROKEN;
        }
        for (auto *h = reinterpret_cast<const nlmsghdr *>(buf); n > 0 && NLMSG_OK(h, (unsigned)n);
             h = NLMSG_NEXT(h, n)) {
            // An answer to an earlier request whose wait ran out.
            if (h->nlmsg_seq != request.nlmsg_seq)
                continue;
            if (takeAnswer(*h))
                return NetlinkExchange::ANSWERED;
        }
    }
    return NetlinkExchange::NO_ANSWER;
}

}  // namespace zvplat
