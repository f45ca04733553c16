// Whether the other end of a TCP connection is on this machine, by the
// kernel's own account of which addresses are this machine's: a server
// judges such a peer by its user (net_peer.h), whatever local address the
// peer chose to connect from.
#pragma once

#include <sys/socket.h>

namespace zvplat {

// True when the other end of the connected socket sd is a socket of this
// machine: the connection was made to a loopback address or comes from one
// (127.0.0.0/8, ::1, and their v4-mapped forms), or it comes from an address
// that the kernel, asked at this moment, routes to this machine itself (every
// address one of its interfaces holds, and any other local route). Fails
// closed: true as well when sd has no peer or the kernel gives no answer
// within a few tries, so that no peer is ever taken for one on another
// machine by mistake. One routing query on one netlink socket kept open for
// every look-up (a look-up costs no descriptor). Any thread.
bool isPeerOnThisMachine(int sd);
// The same for the peer address that accept() gave for sd: a peer that has
// reset the connection since still has that address, where asking the
// socket for it would find no peer and take it for a local one.
bool isPeerOnThisMachine(int sd, const sockaddr *peer, socklen_t peerLen);

// Opens the kept routing socket now (a server does so before it accepts
// anybody, while descriptors are plenty); false when the kernel refuses it.
// isPeerOnThisMachine opens it itself when this was not called or failed.
bool openLocalityLookup();

}  // namespace zvplat
