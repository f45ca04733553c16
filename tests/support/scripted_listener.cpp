/*
 * One thread accepts loopback clients in turn, reads each request, records it and sends the
 * replies scripted for its type. The test fills the script and reads the records under mMutex; the
 * stop flag and the counters it polls are atomic. Socket waits and pauses are cut into short steps
 * that look at the stop flag, so the destructor can join the thread while a client is still
 * connected.
 */
#include "scripted_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "loopback.h"

namespace zvtest {

namespace {

constexpr int SCRIPT_HEAD_SIZE = 28;
constexpr int SCRIPT_POLL_MS = 50;
constexpr int SCRIPT_DTA_DEV_NUM = 96;

// Reads four little-endian bytes from the highest down, whatever the host's byte order: 2c 01 00
// 00 gives 0x012c, which is 300. The unsigned char cast keeps a byte of 0x80 or more from
// spreading its sign over the upper bits.
int32_t headField(const char *p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return static_cast<int32_t>(v);
}

// Reads len bytes; false when the client closed or the listener stops.
bool readUnlessStopped(int sd, char *buf, int len, const std::atomic<bool> &isToStop) {
    int got = 0;
    while (got < len) {
        pollfd pfd{sd, POLLIN, 0};
        int n = ::poll(&pfd, 1, SCRIPT_POLL_MS);
        if (isToStop.load())
            return false;
        if (n <= 0)
            continue;
        // May return fewer bytes than asked, so the loop goes on from got. A result of 0 is the
        // client's close.
        ssize_t r = ::recv(sd, buf + got, static_cast<size_t>(len - got), 0);
        if (r <= 0)
            return false;
        got += static_cast<int>(r);
    }
    return true;
}

// Waits ms in steps; false when the listener stops meanwhile.
bool pauseUnlessStopped(int ms, const std::atomic<bool> &isToStop) {
    // A pause of 120 ms sleeps 50, 50 and 20, with the flag checked before each step; 0 ms only
    // checks the flag.
    for (int left = ms; left > 0; left -= SCRIPT_POLL_MS) {
        if (isToStop.load())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, SCRIPT_POLL_MS)));
    }
    return !isToStop.load();
}

// Sends len bytes, waiting for room in steps; false when the client has gone
// or the listener stops (a client that no longer reads never holds it).
bool sendUnlessStopped(int sd, const char *p, size_t len, const std::atomic<bool> &isToStop) {
    while (len > 0) {
        pollfd pfd{sd, POLLOUT, 0};
        int n = ::poll(&pfd, 1, SCRIPT_POLL_MS);
        if (isToStop.load())
            return false;
        if (n <= 0)
            continue;
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test. MSG_DONTWAIT takes just what fits now; a blocking send of a
        // large message could wait without looking at the stop flag.
        ssize_t sent = ::send(sd, p, len, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (sent <= 0)
            return false;
        p += sent;
        len -= static_cast<size_t>(sent);
    }
    return true;
}

}  // namespace

std::string le32(int32_t v) {
    std::string out(4, '\0');
    // Lowest byte first: 300 becomes 2c 01 00 00, and -1 becomes four ff bytes.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
    return out;
}

ScriptedReply devNum(int32_t present, int32_t published, int32_t maxIdx) {
    return ScriptedReply{
        SCRIPT_DTA_DEV_NUM, 0, 0, 0, 0, le32(present) + le32(published) + le32(maxIdx)};
}

ScriptedListener::ScriptedListener(int receiveBufferBytes) {
    mListenSd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(mListenSd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Before listening: accepted connections take it over, and the window
    // they announce is scaled for it.
    if (receiveBufferBytes > 0)
        ::setsockopt(mListenSd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes,
                     sizeof receiveBufferBytes);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(mListenSd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        ::listen(mListenSd, 8) != 0)
        throw std::runtime_error("ScriptedListener: no listening socket");
    // The zeroed address asked for port 0, so the kernel picked a free one; it is read back here
    // for port().
    socklen_t len = sizeof sa;
    ::getsockname(mListenSd, reinterpret_cast<sockaddr *>(&sa), &len);
    mPort = ntohs(sa.sin_port);
    // Started last, since serve() polls the listening socket at once.
    mThread = std::thread([this] { serve(); });
}

ScriptedListener::~ScriptedListener() {
    // The flag must be set before the join, or serve() would not end; the socket is closed after
    // it, because the thread polls it until then.
    mIsToStop = true;
    mThread.join();
    ::close(mListenSd);
}

void ScriptedListener::script(int requestType, std::vector<std::vector<ScriptedReply>> replies) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Appends, so several calls for one type extend its queue.
    for (auto &r : replies)
        mScript[requestType].push_back(std::move(r));
}

void ScriptedListener::scriptAlways(int requestType, std::vector<ScriptedReply> reply) {
    std::lock_guard<std::mutex> lock(mMutex);
    mAlways[requestType] = std::move(reply);
}

void ScriptedListener::releaseHeld() {
    // A count, not a flag, so a release made before its held reply comes up is not lost.
    ++mReleased;
}

void ScriptedListener::setByteHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(mMutex);
    mByteHook = std::move(hook);
}

void ScriptedListener::clearScript() {
    std::lock_guard<std::mutex> lock(mMutex);
    mScript.clear();
    mAlways.clear();
    mByteHook = nullptr;
    mHeard.clear();
    mHeardBytes.clear();
    mSent = 0;
    mEnded = 0;
    // Reset together with mHeldSent: held replies compare the two, and one left over would release
    // too early or too late.
    mReleased = 0;
    mHeldSent = 0;
}

std::vector<HeardMsg> ScriptedListener::heard() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mHeard;
}

std::string ScriptedListener::heardBytes() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mHeardBytes;
}

void ScriptedListener::serve() {
    while (!mIsToStop.load()) {
        pollfd pfd{mListenSd, POLLIN, 0};
        if (::poll(&pfd, 1, SCRIPT_POLL_MS) <= 0)
            continue;
        int sd = ::accept4(mListenSd, nullptr, nullptr, SOCK_CLOEXEC);
        if (sd < 0)
            continue;
        serveClient(sd);
        ::close(sd);
        ++mEnded;
    }
}

void ScriptedListener::serveClient(int sd) {
    char head[SCRIPT_HEAD_SIZE];
    while (readUnlessStopped(sd, head, SCRIPT_HEAD_SIZE, mIsToStop)) {
        // The fields used here are 32-bit numbers: type at offset 0, body length at 4, device
        // index at 8.
        int type = headField(head);
        int bodyLen = headField(head + 4);
        int devIdx = headField(head + 8);
        std::string body(static_cast<size_t>(bodyLen > 0 ? bodyLen : 0), '\0');
        if (!body.empty() && !readUnlessStopped(sd, body.data(), bodyLen, mIsToStop))
            return;
        std::vector<ScriptedReply> replies;
        {
            // The reply is copied out under the lock and sent without it, so the test can still
            // call heard() or script() during a long or held reply.
            std::lock_guard<std::mutex> lock(mMutex);
            std::string image(head, SCRIPT_HEAD_SIZE);
            std::memset(image.data() + 20, 0, 8);
            mHeardBytes += image + body;
            mHeard.push_back({type, devIdx, body});
            auto it = mScript.find(type);
            if (it != mScript.end() && !it->second.empty()) {
                // Each queued reply serves one request; when the queue is used up, the type falls
                // back to mAlways, and without an entry there it gets no answer.
                replies = it->second.front();
                it->second.pop_front();
            } else if (auto always = mAlways.find(type); always != mAlways.end()) {
                replies = always->second;
            }
        }
        for (const ScriptedReply &r : replies) {
            const std::string body = !r.mBody.empty()
                                         ? r.mBody
                                         : std::string(static_cast<size_t>(r.mBodyLen), r.mFill);
            if (r.mIsHeld) {
                // mReleased counts all releases, mHeldSent the held replies already let through.
                // With one through, the next waits until a second release makes it 2 against 1.
                while (mReleased.load() <= mHeldSent) {
                    // A client that has gone is not waited for.
                    pollfd pfd{sd, POLLRDHUP, 0};
                    // Asks without waiting. POLLRDHUP shows the client's close even while unread
                    // requests lie in the receive buffer, where a recv would return those first.
                    if (::poll(&pfd, 1, 0) > 0 &&
                        (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
                        return;
                    if (!pauseUnlessStopped(SCRIPT_POLL_MS / 10, mIsToStop))
                        return;
                }
                ++mHeldSent;
            }
            // The delay comes before each repetition, and the head is built anew, so a clock time
            // stamp moves on during a flood. A failed send ends the client, and with it a very
            // large repeat count.
            for (int i = 0; i < r.mRepeat; ++i) {
                if (!pauseUnlessStopped(r.mDelayMs, mIsToStop))
                    return;
                std::string out =
                    rawHead(r.mType, static_cast<int>(body.size()),
                            r.mDevIdx == ScriptedReply::OF_REQUEST ? devIdx : r.mDevIdx, 127,
                            r.mErrCode,
                            r.mTvSec >= 0 ? r.mTvSec : static_cast<int>(::time(nullptr)),
                            r.mTvUsec) +
                    body;
                if (!sendMessage(sd, out, r.mByteStepMs))
                    return;
                ++mSent;
            }
            if (r.mIsResetAfter) {
                // A linger of zero: the close that follows sends a reset.
                const linger noLinger{1, 0};
                ::setsockopt(sd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
                return;
            }
        }
    }
}

bool ScriptedListener::sendMessage(int sd, const std::string &out, int byteStepMs) {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Copied so that it runs without the lock: a hook may then call script() or heard()
        // without a deadlock.
        hook = mByteHook;
    }
    if (byteStepMs <= 0)
        return sendUnlessStopped(sd, out.data(), out.size(), mIsToStop);
    for (char c : out) {
        if (!pauseUnlessStopped(byteStepMs, mIsToStop))
            return false;
        // A client that gave up and closed gets no more bytes (nor waits
        // of the hook).
        pollfd pfd{sd, POLLRDHUP, 0};
        if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
            return false;
        if (hook)
            hook();
        if (!sendUnlessStopped(sd, &c, 1, mIsToStop))
            return false;
    }
    return true;
}

}  // namespace zvtest
