#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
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
