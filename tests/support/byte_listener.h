// A small TCP server on a free loopback port that records, for every
// connection in the order accepted, all bytes its client sent until it
// closed. It answers nothing. For tests of programs that send one request and
// hang up.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvtest {

class ByteListener {
public:
    ByteListener();
    // Stops accepting and joins; open connections are cut.
    ~ByteListener();
    ByteListener(const ByteListener &) = delete;
    ByteListener &operator=(const ByteListener &) = delete;

    int port() const { return mPort; }
    // The bytes of each connection that has been closed by its client.
    std::vector<std::string> closedConnections() const;
    // Waits until count connections have been closed by their clients; false
    // when the generous limit passed first.
    bool waitForClosed(size_t count) const;
    // Connections accepted so far, closed or not.
    size_t acceptedCount() const;

private:
    void serve();

    int mListenSd = -1;
    int mWakeFds[2] = {-1, -1};
    int mPort = -1;
    mutable std::mutex mMutex;
    mutable std::condition_variable mCv;
    std::vector<std::string> mClosed;
    size_t mAccepted = 0;
    std::thread mThread;
};

}  // namespace zvtest
