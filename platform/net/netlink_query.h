// One request to the kernel over a netlink socket and the wait for its
// answer, shared by the look-ups of the network family (the owner of a peer
// or listening socket, the route to an address). Used inside the platform
// layer only.
#pragma once

#include <linux/netlink.h>
#include <sys/time.h>

#include <cstddef>
#include <functional>

namespace zvplat {

// A netlink socket of the given protocol whose reads wait at most waitUs;
// -1 when the kernel refuses one.
int openNetlinkSocket(int protocol, suseconds_t waitUs);

// How one request on a netlink socket went.
enum class NetlinkExchange {
    ANSWERED,   // takeAnswer took the answer
    NO_ANSWER,  // none in time: the socket may be used again
    BROKEN      // the socket is no longer of use (sending failed, answers lost)
};

// Sends the request (len bytes, starting with its nlmsghdr) on nl and reads
// the kernel's messages, a few reads at most, until takeAnswer takes one.
// takeAnswer sees only the messages with the request's sequence number
// (answers to earlier requests whose wait ran out are passed over) and says
// whether the message was the answer.
NetlinkExchange exchangeWithKernel(int nl, const nlmsghdr &request, size_t len,
                                   const std::function<bool(const nlmsghdr &)> &takeAnswer);

}  // namespace zvplat
