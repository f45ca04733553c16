// Who is at the other end of a local TCP connection, by the kernel's account
// of the sockets: a server refuses a client of another user by this, not by
// the name the client claims.
#pragma once

namespace zvplat {

// The uid that owns the other end of the connected TCP socket sd when that
// end is a socket of this machine; -1 when it is not found (a peer on another
// machine, a connection that is gone, a socket that is not connected).
// One socket-diagnostics query for the connection's exact addresses; the
// /proc tables only where that interface is missing. Either family, with
// v4-mapped IPv6 peers found as the IPv4 connections they are.
int localPeerUid(int sd);

}  // namespace zvplat
