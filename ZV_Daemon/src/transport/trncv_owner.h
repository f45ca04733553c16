// A client's check of whose daemon it has reached, before it sends anything:
// any user of this machine may listen on the daemon's port while the
// daemon is not running, and would then hear the client's requests and could
// answer them in the daemon's name.
#pragma once

// Whether the client may talk on its freshly connected socket sd. A server
// of this machine (a loopback address, or an address of one of its
// interfaces) must listen on a socket of this process's user, by the
// kernel's account of the listening socket; a server on another machine is
// not checked this way. On false the reason is logged, nothing has been
// sent, and the caller closes sd and fails as when no daemon is there.
bool isServerOfOwnUser(int sd);
