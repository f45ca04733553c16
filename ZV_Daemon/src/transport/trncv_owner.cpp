/*
 * Decides from the two ends of a connected IPv4 socket whether the client may go on with the
 * server it reached. The address helpers first sort the server into this machine or another one,
 * and another machine is accepted at once. For a local server the user of the listening socket
 * must match this process's user, and each refusal logs its reason.
 */
#include "trncv_owner.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "logging.h"
#include "zvplat/net_peer.h"
#include "zvplat/win_process.h"

namespace {

bool isLoopback(in_addr_t addrNetOrder) {
    return (ntohl(addrNetOrder) >> 24) == 127;
}

// Whether addr is an address of one of this machine's interfaces now.
bool isOwnInterfaceAddress(in_addr_t addrNetOrder) {
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool isOwn = false;
    for (ifaddrs *i = list; i != nullptr && !isOwn; i = i->ifa_next) {
        // An entry may carry no address, so null is tested before the family, and the family
        // before the cast.
        isOwn = i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET &&
                reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr == addrNetOrder;
    }
    ::freeifaddrs(list);
    return isOwn;
}

bool isServerOfThisMachine(const sockaddr_in &own, const sockaddr_in &server) {
    const in_addr_t addr = server.sin_addr.s_addr;
    // A connection to an address of this machine leaves from that address.
    return isLoopback(addr) || addr == htonl(INADDR_ANY) || addr == own.sin_addr.s_addr ||
           isOwnInterfaceAddress(addr);
}

std::string dotted(const in_addr &a) {
    char buf[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

}  // namespace

bool isServerOfOwnUser(int sd) {
    sockaddr_in own{}, server{};
    socklen_t l1 = sizeof own, l2 = sizeof server;
    // getpeername fails on an unconnected socket, so this must run after the connect.
    if (::getsockname(sd, reinterpret_cast<sockaddr *>(&own), &l1) != 0 ||
        ::getpeername(sd, reinterpret_cast<sockaddr *>(&server), &l2) != 0 ||
        server.sin_family != AF_INET) {
        ZV_LOG(WRN, "TcpIpCom", "connectToServer")
            << "Socket " << sd << " has no server at its other end: nothing sent." << LOG_END;
        return false;
    }
    if (!isServerOfThisMachine(own, server))
        return true;
    const std::string where = dotted(server.sin_addr) + ":" + std::to_string(ntohs(server.sin_port));
    const int ownUid = zvplat::distinctOwnUid();
    if (ownUid < 0) {
        // Every user the kernel cannot map reads as the same overflow uid
        // here: a stranger's port would look like ours.
        ZV_LOG(ERR, "TcpIpCom", "connectToServer")
            << "Not connecting to the daemon's port " << where
            << ": running where users cannot be told apart, a local daemon is refused!"
            << LOG_END;
        return false;
    }
    const int uid = zvplat::localListenerUid(server);
    if (zvplat::isOwnUid(uid))
        return true;
    // The match has already failed, so the sign of uid only picks the message.
    if (uid < 0) {
        ZV_LOG(ERR, "TcpIpCom", "connectToServer")
            << "Not connecting: the user of the daemon's port " << where
            << " could not be determined!" << LOG_END;
    } else {
        ZV_LOG(ERR, "TcpIpCom", "connectToServer")
            << "Not connecting: the daemon's port " << where << " belongs to user " << uid
            << ", not to user " << ownUid << "!" << LOG_END;
    }
    return false;
}
