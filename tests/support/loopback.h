// Raw loopback TCP sockets for transport tests and benchmarks: the bytes a
// client or a daemon would put on the wire, without the transport.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace zvtest {

// A client socket connected to the loopback port (TCP_NODELAY); -1 on failure.
int rawConnect(int port);
// A listening socket (close-on-exec) on a free port of 127.0.0.1 with the
// given queue length, its port in *port; -1 on failure.
int loopbackListener(int backlog, int *port);
// A connected pair of loopback TCP sockets: {one end, the other end}.
std::pair<int, int> tcpPair();
// This process's TCP socket connected to the loopback port (the end that
// code under test opened, so that a test can set its options); -1 if none.
int socketConnectedTo(int port);
// Sends all bytes; false when the connection broke.
bool sendAll(int sd, const void *data, size_t len);
// A 28-byte message head written field by field, little-endian, as the wire
// has it.
std::string rawHead(int type, int bodyLen, int devIdx = -1, int trnIdx = 127, int errCode = 0,
                    int sec = 0, int usec = 0);

// The connections to the loopback port that wait for the other end's
// answer (SYN_SENT), as the kernel lists them for this network namespace,
// but for those from the local ports given.
int connectsUnderWay(int port, const std::vector<int> &exceptFromPorts);

// A loopback listener that never accepts, whose queue of connections to
// accept is full: the kernel drops further connection requests, and a
// connect that waits for them would wait for the kernel's retries (minutes).
class FullListener {
public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener &) = delete;
    FullListener &operator=(const FullListener &) = delete;

    // -1 when no listening socket could be set up.
    int port() const { return mPort; }
    // The connects to it under way that are not its own fillers'. The
    // kernel's list is no snapshot: a count taken before a connect may miss
    // a filler that the next count sees, so the fillers are told apart by
    // their ports rather than by a count taken earlier.
    int othersUnderWay() const;

private:
    int mListenSd = -1;
    int mPort = -1;
    std::vector<int> mFillers;  // the connections that fill the queue
};

}  // namespace zvtest

namespace zvtest {

// A loopback client connected from a child process that runs as another user
// (needs root). The connection stays open until release(), so that the
// server side can look at its peer.
class OtherUserClient {
public:
    OtherUserClient(int port, uid_t uid);
    ~OtherUserClient() { release(); }
    OtherUserClient(const OtherUserClient &) = delete;
    OtherUserClient &operator=(const OtherUserClient &) = delete;

    // Lets the child close its connection and end; its exit code: 0 when it
    // connected, 2 when it could not become the user, 3 when connect failed,
    // -1 when it did not start or was already released.
    int release();

private:
    pid_t mPid = -1;
    int mHold = -1;  // the child waits until this end is closed
};

}  // namespace zvtest

namespace zvtest {

// A listening TCP socket held by a child process that runs as the given
// user (needs root for another user; this process's own uid keeps the
// user), on a free port of 127.0.0.1, of every IPv4 address, or of every
// address through an IPv6 socket that also takes IPv4. It takes each
// connection, reads until the client sends something or closes, and closes
// it; with isAccepting false connections wait in its queue until heard()
// asks for them.
class UserListener {
public:
    enum class At { LOOPBACK, ANY_V4, ANY_V6 };
    explicit UserListener(uid_t uid, At at = At::LOOPBACK, bool isAccepting = true);
    // Ends the child; connections it holds are cut.
    ~UserListener();
    UserListener(const UserListener &) = delete;
    UserListener &operator=(const UserListener &) = delete;

    // -1 when the child could not become the user or could not listen.
    int port() const { return mPort; }
    pid_t pid() const { return mPid; }

    struct Heard {
        long mConnections = -1;  // -1: the child did not answer
        long mBytes = -1;
    };
    // What the connections taken so far brought, after the child has taken
    // every connection still waiting in its queue (their clients must have
    // sent or closed by then).
    Heard heard();

private:
    pid_t mPid = -1;
    int mControl = -1;  // commands to the child; closing it ends the child
    int mResults = -1;  // the child's answers
    int mPort = -1;
};

}  // namespace zvtest
