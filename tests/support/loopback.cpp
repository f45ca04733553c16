#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace zvtest {

int rawConnect(int port) {
    int c = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(c, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(c);
        return -1;
    }
    int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return c;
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
    int a = rawConnect(ntohs(sa.sin_port));
    int b = ::accept(l, nullptr, nullptr);
    ::close(l);
    int one = 1;
    ::setsockopt(b, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return {a, b};
}

bool sendAll(int sd, const void *data, size_t len) {
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        ssize_t n = ::send(sd, p, len, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

std::string rawHead(int type, int bodyLen, int devIdx, int trnIdx, int errCode, int sec, int usec) {
    std::string s;
    for (int v : {type, bodyLen, devIdx, trnIdx, errCode, sec, usec})
        for (int i = 0; i < 4; ++i)
            s.push_back(static_cast<char>((static_cast<unsigned>(v) >> (8 * i)) & 0xff));
    return s;
}

}  // namespace zvtest

namespace zvtest {

OtherUserClient::OtherUserClient(int port, uid_t uid) {
    int hold[2];
    if (::pipe(hold) != 0)
        return;
    mPid = ::fork();
    if (mPid == 0) {
        // Only calls that are safe after fork in a threaded process.
        ::close(hold[1]);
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
    mPid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace zvtest
