// Who is at the other end of a local TCP connection, by the kernel's account
// of the sockets: a server refuses a client of another user by this, not by
// the name the client claims.
#pragma once

#include <netinet/in.h>

namespace zvplat {

// The uid that owns the other end of the connected TCP socket sd when that
// end is a socket of this machine; -1 when it is not found (a peer on another
// machine, a connection that is gone, a socket that is not connected, a
// peer socket that its process has closed, or no answer from the kernel
// within a few tries). One socket-diagnostics query for the connection's
// exact addresses, on one diagnostics socket kept open for every look-up
// (a look-up costs no descriptor); the /proc tables only where that
// interface is missing. Either family, with v4-mapped IPv6 peers found as
// the IPv4 connections they are. Any thread.
int localPeerUid(int sd);

// The uid that owns the listening TCP socket of this machine that takes
// connections to the IPv4 address and port `at` (network order): one bound
// to that address or to every address, IPv4 or IPv6 (one that also takes
// IPv4), as the kernel itself would choose it for a new connection; -1 when
// there is none, it has no owner, or the kernel does not answer. A client
// asks this for its server rather than for the other end of its connection:
// a connection still waiting in the listener's queue has no owner yet. Same
// sources as localPeerUid, but on a diagnostics socket of its own that is
// closed again: a client keeps no descriptor for it. Any thread.
int localListenerUid(const sockaddr_in &at);

// Opens the kept diagnostics socket now (a server does so before it accepts
// anybody, while descriptors are plenty); false when the kernel refuses it.
// localPeerUid opens it itself when this was not called or failed.
bool openPeerLookup();

}  // namespace zvplat
