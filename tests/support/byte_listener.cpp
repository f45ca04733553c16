#include "byte_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

#include "loopback.h"

namespace zvtest {

ByteListener::ByteListener() {
    int port = -1;
    mListenSd = loopbackListener(16, &port);
    if (mListenSd < 0 || ::pipe2(mWakeFds, O_CLOEXEC) != 0)
        return;
    mPort = port;
    mThread = std::thread([this] { serve(); });
}

ByteListener::~ByteListener() {
    if (mWakeFds[1] >= 0) {
        char c = 0;
        (void)::write(mWakeFds[1], &c, 1);
    }
    if (mThread.joinable())
        mThread.join();
    for (int fd : {mListenSd, mWakeFds[0], mWakeFds[1]})
        if (fd >= 0)
            ::close(fd);
}

// One thread serves everything: the listening socket, the open connections
// and the wake-up of the destructor, in one poll.
void ByteListener::serve() {
    struct Conn {
        int sd;
        std::string bytes;
    };
    std::vector<Conn> conns;
    for (;;) {
        std::vector<pollfd> fds = {{mWakeFds[0], POLLIN, 0}, {mListenSd, POLLIN, 0}};
        for (const Conn &c : conns)
            fds.push_back({c.sd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents != 0)
            break;
        if (fds[1].revents & POLLIN) {
            int sd = ::accept4(mListenSd, nullptr, nullptr, SOCK_CLOEXEC);
            if (sd >= 0) {
                conns.push_back({sd, ""});
                std::lock_guard<std::mutex> lock(mMutex);
                ++mAccepted;
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            Conn &c = conns[i - 2];
            char buf[4096];
            ssize_t n = ::recv(c.sd, buf, sizeof buf, 0);
            if (n > 0) {
                c.bytes.append(buf, static_cast<size_t>(n));
                continue;
            }
            ::close(c.sd);
            c.sd = -1;
            std::lock_guard<std::mutex> lock(mMutex);
            mClosed.push_back(c.bytes);
            mCv.notify_all();
        }
        std::erase_if(conns, [](const Conn &c) { return c.sd < 0; });
    }
    for (const Conn &c : conns)
        ::close(c.sd);
}

std::vector<std::string> ByteListener::closedConnections() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mClosed;
}

bool ByteListener::waitForClosed(size_t count) const {
    std::unique_lock<std::mutex> lock(mMutex);
    return mCv.wait_for(lock, std::chrono::seconds(20), [&] { return mClosed.size() >= count; });
}

size_t ByteListener::acceptedCount() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mAccepted;
}

}  // namespace zvtest
