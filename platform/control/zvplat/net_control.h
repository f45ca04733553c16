// Test control of the network family: each source of a local peer's (and a
// listener's) uid on its own, and the socket-diagnostics interface taken
// away so that the look-ups have to reach the /proc tables; the routing
// look-up of isPeerOnThisMachine made to fail. Never used by product code.
#pragma once
#include "zvplat/net_local.h"
#include "zvplat/net_peer.h"

namespace zvplat {

// The two sources of localPeerUid on their own (-1: not found or not available).
int peerUidBySockDiag(int sd);
int peerUidByProcTables(int sd);
// The two sources of localListenerUid on their own, likewise.
int listenerUidBySockDiag(const sockaddr_in &at);
int listenerUidByProcTables(const sockaddr_in &at);
// While off, localPeerUid behaves as on a kernel without socket diagnostics.
void setSockDiagOff(bool isOff);
// How often the /proc tables have been read for a peer in this process. Once
// socket diagnostics has found a peer, localPeerUid takes its "not found" as
// final and reads no tables.
long peerUidTableScans();
// While set, localPeerUid finds nobody, as when the kernel cannot answer.
void setPeerLookupFailing(bool isFailing);
// How many diagnostics sockets this process has opened for look-ups.
long peerLookupSocketsOpened();
// While set, isPeerOnThisMachine gets no answer from the kernel's routing.
void setLocalityLookupFailing(bool isFailing);

}  // namespace zvplat
