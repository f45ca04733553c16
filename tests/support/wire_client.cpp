/*
 * Cuts a socket's byte stream into messages: next() takes a fixed-size head, then as many body
 * bytes as the head names, both through readAll(). sync() sends its request and calls next() until
 * the reply's type turns up. Once a read meets the end of the stream or an error, mIsEnded stays
 * set, and next() and waitForClose() then return without touching the socket.
 */
#include "wire_client.h"

#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "loopback.h"
#include "message.h"

namespace zvtest {

namespace {

constexpr int HEAD_SIZE = 28;
constexpr int GET_DMN_VRSN_TYPE = 99;
constexpr int DTA_DMN_VRSN_TYPE = 100;
// More than any message of ours holds: a head that says more is not one.
constexpr int MAX_BODY = 64 * 1024;

// Goes from the highest byte down, so the host's byte order plays no part: 1C 00 00 00 gives 28.
// Without the unsigned char cast, a byte of 0x80 or more would sign-extend over the others.
int32_t le32(const char *p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return static_cast<int32_t>(v);
}

}  // namespace

WireClient::WireClient(int port) : mSd(rawConnect(port)) {}

WireClient WireClient::adopt(int sd) {
    WireClient client;
    client.mSd = sd;
    return client;
}

WireClient::~WireClient() {
    close();
}

// The source gives up the descriptor, so that just one destructor closes it.
WireClient::WireClient(WireClient &&other) noexcept : mSd(other.mSd), mIsEnded(other.mIsEnded) {
    other.mSd = -1;
}

void WireClient::close() {
    if (mSd >= 0)
        ::close(mSd);
    mSd = -1;
}

bool WireClient::send(const Message &msg) {
    std::vector<char> image = msg.toBytes();
    return mSd >= 0 && sendAll(mSd, image.data(), image.size());
}

bool WireClient::sendRaw(const std::string &bytes) {
    return mSd >= 0 && sendAll(mSd, bytes.data(), bytes.size());
}

bool WireClient::readAll(char *buf, size_t len, int waitMs) {
    // Fixed once, so waitMs bounds the whole read and not each piece of it.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    size_t got = 0;
    while (got < len) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left < 0)
            return false;
        pollfd pfd{mSd, POLLIN, 0};
        int r = ::poll(&pfd, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        // A timeout leaves mIsEnded alone: silence is not the end of the connection.
        if (r <= 0)
            return false;
        ssize_t n = ::recv(mSd, buf + got, len - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            mIsEnded = true;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

std::optional<SeenMsg> WireClient::next(int waitMs) {
    if (mSd < 0 || mIsEnded)
        return std::nullopt;
    char head[HEAD_SIZE];
    if (!readAll(head, HEAD_SIZE, waitMs))
        return std::nullopt;
    SeenMsg msg;
    msg.mType = le32(head);
    int bodyLen = le32(head + 4);
    msg.mDevIdx = le32(head + 8);
    msg.mTrnIdx = le32(head + 12);
    msg.mErrCode = le32(head + 16);
    // Checked before the resize below, where a negative length cast to size_t would become a huge
    // one.
    if (bodyLen < 0 || bodyLen > MAX_BODY)
        return std::nullopt;
    msg.mImage.assign(head, head + HEAD_SIZE);
    msg.mImage.resize(HEAD_SIZE + static_cast<size_t>(bodyLen));
    // The body follows its head at once.
    if (bodyLen > 0 && !readAll(msg.mImage.data() + HEAD_SIZE, static_cast<size_t>(bodyLen), 5000))
        return std::nullopt;
    return msg;
}

bool WireClient::sync(std::vector<SeenMsg> *before, int waitMs) {
    if (!sendRaw(rawHead(GET_DMN_VRSN_TYPE, 0)))
        return false;
    std::vector<SeenMsg> seen;
    for (;;) {
        // The wait starts afresh for each message, so sync() can take longer than waitMs in all.
        std::optional<SeenMsg> msg = next(waitMs);
        if (!msg)
            return false;
        if (msg->mType == DTA_DMN_VRSN_TYPE)
            break;
        seen.push_back(std::move(*msg));
    }
    if (before != nullptr)
        *before = std::move(seen);
    return true;
}

bool WireClient::waitForClose(int waitMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    char buf[4096];
    while (mSd >= 0 && !mIsEnded && std::chrono::steady_clock::now() < end) {
        pollfd pfd{mSd, POLLIN, 0};
        // Short slices bring the loop back to its deadline at least every 20 ms or so while
        // nothing arrives.
        int r = ::poll(&pfd, 1, 20);
        if (r <= 0)
            continue;
        ssize_t n = ::recv(mSd, buf, sizeof buf, 0);
        if (n <= 0 && !(n < 0 && errno == EINTR))
            mIsEnded = true;
    }
    return mIsEnded;
}

int connectAsUid(int port, uid_t uid) {
    int sd = -1;
    // The file-system uid belongs to one thread: the socket is made on a
    // thread of its own, which gives the uid back before it ends.
    std::thread maker([&] {
        uid_t old = static_cast<uid_t>(::setfsuid(uid));
        // setfsuid reports no error, just the previous uid, so a second call shows whether the
        // first one took.
        bool isTaken = static_cast<uid_t>(::setfsuid(uid)) == uid;
        if (isTaken)
            sd = rawConnect(port);
        ::setfsuid(old);
    });
    // The thread writes sd by reference, so it must have ended before sd is read.
    maker.join();
    return sd;
}

}  // namespace zvtest
