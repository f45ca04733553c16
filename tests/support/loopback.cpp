/*
 * Builds loopback TCP endpoints from plain system calls, and child processes that connect or
 * listen under a chosen uid. The two forking classes steer their child through pipes:
 * OtherUserClient only closes its end to let the child go, while UserListener sends one-byte
 * commands and reads fixed-size binary answers. The children leave through _exit, so no destructor
 * or exit handler copied from the parent runs in them. FullListener builds on loopbackListener and
 * on connectsUnderWay, which reads the kernel's socket table.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace zvtest {

int rawConnect(int port) {
    int c = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed socket() ends here too, as connect on descriptor -1 fails.
    if (::connect(c, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(c);
        return -1;
    }
    // Without Nagle's delay, small writes go out at once instead of waiting for earlier data to be
    // acknowledged.
    int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return c;
}

int loopbackListener(int backlog, int *port) {
    const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (l < 0)
        return -1;
    // The port stays 0, so bind picks a free one; getsockname then overwrites sa with the port
    // chosen.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (::bind(l, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(l, backlog) != 0 ||
        ::getsockname(l, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
        ::close(l);
        return -1;
    }
    *port = ntohs(sa.sin_port);
    return l;
}

std::pair<int, int> tcpPair() {
    int l = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(l, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    ::listen(l, 1);
    socklen_t len = sizeof sa;
    ::getsockname(l, reinterpret_cast<sockaddr *>(&sa), &len);
    // One thread can do both ends: the kernel completes the handshake for a listening socket, so
    // connect returns before accept is called.
    int a = rawConnect(ntohs(sa.sin_port));
    int b = ::accept(l, nullptr, nullptr);
    ::close(l);
    int one = 1;
    ::setsockopt(b, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return {a, b};
}

// Goes through the process's open descriptors, whose numbers are the entry names in /proc/self/fd,
// and returns the first that fits in directory order. A directory error ends the loop and gives
// -1.
int socketConnectedTo(int port) {
    std::error_code err;
    for (std::filesystem::directory_iterator it("/proc/self/fd", err), end; !err && it != end;
         it.increment(err)) {
        int fd = -1;
        try {
            fd = std::stoi(it->path().filename().string());
        } catch (const std::exception &) {
            continue;
        }
        int type = 0;
        socklen_t typeLen = sizeof type;
        sockaddr_in peer{};
        socklen_t peerLen = sizeof peer;
        // Descriptors that are not sockets, among them the one this directory walk uses, fail at
        // getsockopt. The accepted end of the same connection is not mistaken for the client's,
        // because its peer port is the client's own port.
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLen) == 0 && type == SOCK_STREAM &&
            ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLen) == 0 &&
            peer.sin_family == AF_INET && peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK) &&
            ntohs(peer.sin_port) == port)
            return fd;
    }
    return -1;
}

bool sendAll(int sd, const void *data, size_t len) {
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        // MSG_NOSIGNAL turns a broken connection into an error return; a SIGPIPE would by default
        // end the whole test process. A send may take only part of the data, hence the loop.
        ssize_t n = ::send(sd, p, len, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Seven values of four bytes each, lowest byte first: a bodyLen of 300 (0x12C) becomes 2C 01 00
// 00, and a devIdx of -1 becomes FF FF FF FF. The shifts work on the unsigned value, so negative
// numbers keep their two's complement bytes.
std::string rawHead(int type, int bodyLen, int devIdx, int trnIdx, int errCode, int sec, int usec) {
    std::string s;
    for (int v : {type, bodyLen, devIdx, trnIdx, errCode, sec, usec})
        for (int i = 0; i < 4; ++i)
            s.push_back(static_cast<char>((static_cast<unsigned>(v) >> (8 * i)) & 0xff));
    return s;
}

FullListener::FullListener() {
    int port = -1;
    mListenSd = loopbackListener(0, &port);
    if (mListenSd < 0)
        return;
    mPort = port;
    // Fill the queue: connections that are made, never accepted.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On Linux a backlog of 0 still admits one connection. The first filler takes that place; the
    // second finds the queue full and can itself stay in SYN_SENT, which is why othersUnderWay()
    // has to leave fillers out.
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, because a connect that gets no answer would otherwise hold up the
        // constructor.
        int sd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(sd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        mFillers.push_back(sd);
    }
}

// The kernel chose the fillers' local ports at connect, so they are read back from the sockets and
// passed on as exceptions.
int FullListener::othersUnderWay() const {
    std::vector<int> fillerPorts;
    for (int sd : mFillers) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        if (::getsockname(sd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
            fillerPorts.push_back(ntohs(sa.sin_port));
    }
    return connectsUnderWay(mPort, fillerPorts);
}

FullListener::~FullListener() {
    for (int sd : mFillers)
        ::close(sd);
    if (mListenSd >= 0)
        ::close(mListenSd);
}

}  // namespace zvtest

namespace zvtest {

// Returns without waiting for the child, so the connection may still be under way afterwards; a
// failure to change user or connect shows only in the exit code from release().
OtherUserClient::OtherUserClient(int port, uid_t uid) {
    // Nothing is ever written to this pipe. The child's read ends when the last write end closes,
    // so the child must close its own copy first.
    int hold[2];
    if (::pipe(hold) != 0)
        return;
    mPid = ::fork();
    if (mPid == 0) {
        // Only calls that are safe after fork in a threaded process.
        ::close(hold[1]);
        // The group goes first: once the uid is given up, the process may no longer have the right
        // to change its gid. The uid's number serves as the gid too.
        if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(2);
        int c = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(c, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
            ::_exit(3);
        char b;
        (void)::read(hold[0], &b, 1);  // until the parent has looked
        ::_exit(0);
    }
    ::close(hold[0]);
    if (mPid < 0) {
        ::close(hold[1]);
        return;
    }
    mHold = hold[1];
}

int OtherUserClient::release() {
    if (mPid <= 0)
        return -1;
    ::close(mHold);
    int st = 0;
    ::waitpid(mPid, &st, 0);
    // Marks the child as collected, so that the destructor after an explicit release() neither
    // closes the pipe nor waits again.
    mPid = -1;
    // A child ended by a signal has no exit code and gives -1 as well.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace zvtest

namespace zvtest {

namespace {

// The rest of this file runs in the child of UserListener: only calls that
// are safe after fork in a threaded process.

// Moves len bytes through io (::read or ::write) until all went, the other
// end closed or the call failed.
template <typename Io> bool moveAllRaw(Io io, int fd, char *p, size_t len) {
    while (len > 0) {
        const ssize_t n = io(fd, p, len);
        // A signal came before any byte moved, so the same call is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool writeAllRaw(int fd, const void *data, size_t len) {
    // The cast only fits the shared signature; ::write does not change the bytes.
    return moveAllRaw(::write, fd, const_cast<char *>(static_cast<const char *>(data)), len);
}

bool readAllRaw(int fd, void *data, size_t len) {
    return moveAllRaw(::read, fd, static_cast<char *>(data), len);
}

int listenAs(UserListener::At at) {
    const bool isV6 = at == UserListener::At::ANY_V6;
    const int l = ::socket(isV6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (l < 0)
        return -1;
    int rc;
    if (isV6) {
        // Set explicitly, since the system's default may restrict IPv6 sockets to IPv6 clients.
        int off = 0;
        ::setsockopt(l, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_addr = in6addr_any;
        rc = ::bind(l, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    } else {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(at == UserListener::At::LOOPBACK ? INADDR_LOOPBACK : INADDR_ANY);
        rc = ::bind(l, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    }
    return rc == 0 && ::listen(l, 16) == 0 ? l : -1;
}

int portOf(int l) {
    // Large enough for either family; the family that getsockname fills in tells which port field
    // to read.
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(l, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return -1;
    return sa.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 &>(sa).sin6_port)
                                    : ntohs(reinterpret_cast<sockaddr_in &>(sa).sin_port);
}

// Reads from a taken connection until its client sends something or
// closes; the bytes of that first read (0 on a close).
long hearOne(int c) {
    // At most 4096 bytes are counted per connection, even when the client sends more. A read error
    // counts as 0.
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        ::close(c);
        return n > 0 ? n : 0;
    }
}

// Takes every connection waiting in the queue (l is non-blocking).
void takeWaiting(int l, long &connections, long &bytes) {
    for (;;) {
        const int c = ::accept(l, nullptr, nullptr);
        // With the queue empty, the non-blocking accept fails and the loop ends.
        if (c < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The connection itself blocks: its client must send or close.
        const int fl = ::fcntl(c, F_GETFL, 0);
        ::fcntl(c, F_SETFL, fl & ~O_NONBLOCK);
        ++connections;
        bytes += hearOne(c);
    }
}

// Reports the port once, then serves until the control pipe closes. The port goes out only after
// listen succeeded, so clients can connect as soon as the parent has it; -1 reports a failure.
[[noreturn]] void runListenerChild(uid_t uid, UserListener::At at, bool isAccepting, int control,
                                   int results) {
    int32_t port = -1;
    if (uid != ::getuid() && (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)) {
        writeAllRaw(results, &port, sizeof port);
        ::_exit(2);
    }
    const int l = listenAs(at);
    port = l >= 0 ? portOf(l) : -1;
    writeAllRaw(results, &port, sizeof port);
    if (l < 0)
        ::_exit(3);
    ::fcntl(l, F_SETFL, ::fcntl(l, F_GETFL, 0) | O_NONBLOCK);
    long connections = 0, bytes = 0;
    for (;;) {
        pollfd fds[2] = {{control, POLLIN, 0}, {l, POLLIN, 0}};
        // When not accepting, only the control pipe is polled. Polling the listener as well would
        // return at once, over and over, while a connection waits; its revents then stays 0 from
        // the initializer.
        if (::poll(fds, isAccepting ? 2 : 1, -1) < 0)
            continue;
        if (fds[1].revents != 0)
            takeWaiting(l, connections, bytes);
        if (fds[0].revents != 0) {
            char command = 0;
            // End of file means that no process holds the write end any more.
            if (::read(control, &command, 1) != 1)
                ::_exit(0);
            takeWaiting(l, connections, bytes);
            const int64_t answer[2] = {connections, bytes};
            writeAllRaw(results, answer, sizeof answer);
        }
    }
}

}  // namespace

UserListener::UserListener(uid_t uid, At at, bool isAccepting) {
    int control[2], results[2];
    if (::pipe(control) != 0)
        return;
    if (::pipe(results) != 0) {
        ::close(control[0]);
        ::close(control[1]);
        return;
    }
    mPid = ::fork();
    if (mPid == 0) {
        ::close(control[1]);
        ::close(results[0]);
        runListenerChild(uid, at, isAccepting, control[0], results[1]);
    }
    ::close(control[0]);
    ::close(results[1]);
    mControl = control[1];
    mResults = results[0];
    int32_t port = -1;
    // Blocks until the child reports. The parent closed its copy of the write end above, so a
    // child that dies early ends this read instead of hanging it, and mPort stays -1.
    if (mPid > 0 && readAllRaw(mResults, &port, sizeof port))
        mPort = port;
}

UserListener::Heard UserListener::heard() {
    Heard h;
    const char command = 'h';
    int64_t answer[2];
    // The port check comes first because a child that failed has exited, and writing to a pipe
    // without a reader raises SIGPIPE. Any failure leaves both counts at -1.
    if (mPort > 0 && writeAllRaw(mControl, &command, 1) &&
        readAllRaw(mResults, answer, sizeof answer)) {
        h.mConnections = static_cast<long>(answer[0]);
        h.mBytes = static_cast<long>(answer[1]);
    }
    return h;
}

// Closing the control pipe may not end the child by itself: a process forked during this object's
// life can hold a copy of the write end. The kill keeps waitpid from waiting forever.
UserListener::~UserListener() {
    if (mControl >= 0)
        ::close(mControl);
    if (mPid > 0) {
        // A child held by a connection whose client neither sends nor closes.
        ::kill(mPid, SIGKILL);
        int st = 0;
        while (::waitpid(mPid, &st, 0) < 0 && errno == EINTR) {
        }
    }
    if (mResults >= 0)
        ::close(mResults);
}

}  // namespace zvtest

namespace zvtest {

int connectsUnderWay(int port, const std::vector<int> &exceptFromPorts) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // the heading
    int count = 0;
    char portText[8];
    // The table prints ports as four uppercase hex digits: port 8080 is looked for as
    // "0100007F:1F90".
    std::snprintf(portText, sizeof portText, "%04X", port & 0xFFFF);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // 02: SYN_SENT; the addresses as "0100007F:PORT".
        if (state != "02" || remote != std::string("0100007F:") + portText)
            continue;
        // The local port is the hex text after the colon: "0100007F:C350" gives 50000.
        const size_t colon = local.find(':');
        const int from = colon == std::string::npos
                             ? -1
                             : static_cast<int>(std::strtol(local.c_str() + colon + 1, nullptr, 16));
        if (std::find(exceptFromPorts.begin(), exceptFromPorts.end(), from) ==
            exceptFromPorts.end())
            ++count;
    }
    return count;
}

}  // namespace zvtest
