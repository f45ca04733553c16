// Helpers shared by the transport tests: raw loopback sockets, waiting for a
// condition, and an owner that stands in for the daemon core.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "daemon_iface.h"

inline int rawConnect(int port) {
    int c = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(c, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(c);
        return -1;
    }
    int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return c;
}

inline bool waitFor(const std::function<bool()> &pred,
                    std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

// Listens on a free loopback port unless a test sets mPort / mAddr.
class OwnerBase : public DaemonIface {
public:
    int getListenPort() const override { return mPort; }
    std::string getListenAddr() const override { return mAddr; }
    bool isLegacyCom1() const override { return mIsLegacyCom1; }
    int addFullMsgTransceiver(int, bool) override { return 0; }
    void handleMsgFromFullMsgTransceiver(Message *, Transceiver *) override {}

    int mPort = 0;
    std::string mAddr = "127.0.0.1";
    bool mIsLegacyCom1 = true;
};

// A connected pair of loopback TCP sockets: {one end, the other end}.
inline std::pair<int, int> tcpPair() {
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

// Sends all bytes; false when the connection broke.
inline bool sendAll(int sd, const void *data, size_t len) {
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        ssize_t n = ::send(sd, p, len, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        len -= (size_t)n;
    }
    return true;
}

// A 28-byte head written field by field, little-endian, as the wire has it.
inline std::string rawHead(int type, int bodyLen, int devIdx = -1, int trnIdx = 127,
                           int errCode = 0, int sec = 0, int usec = 0) {
    std::string s;
    for (int v : {type, bodyLen, devIdx, trnIdx, errCode, sec, usec})
        for (int i = 0; i < 4; ++i)
            s.push_back((char)(((unsigned)v >> (8 * i)) & 0xff));
    return s;
}
