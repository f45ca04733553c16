/*
 * Answers connections that are turned away, all on one thread. take() puts a socket on mHandedIn
 * and writes a byte to a pipe; run() wakes from poll, moves the socket into its own list and from
 * then on is its only user, so the state of a connection needs no lock. readRequest() collects the
 * head and drops the body, the callback makes the answer, and sendAnswer() writes it in as many
 * pieces as the socket takes. mWaitingCount spans both lists: it rises in take() and falls when
 * the socket is closed.
 */
#include "daemon_admission.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

#include "daemon.h"
#include "daemon_dispatch_table.h"
#include "log_limit.h"
#include "logging.h"
#include "message_factory.h"
#include "trncv_com.h"

namespace {

// The transport's clock (monotonic milliseconds) as time points: the desk's
// waits are the transport's, and run on whatever clock it is given.
struct Clock {
    using duration = std::chrono::milliseconds;
    using time_point = std::chrono::time_point<std::chrono::steady_clock, duration>;
    static time_point now() { return time_point(duration(TrncvCom::nowMs())); }
};

void setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    // A failed read gives -1, which has every bit set and must not be written back as flags.
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

// One refused connection on its way: its request head, the body bytes still
// to be read and dropped, then its answer going out.
struct RefusedPeerDesk::Waiting {
    // -1 once closed; run() erases such entries at the end of its pass.
    int mSd = -1;
    // Closed when this passes: one read time-out for the request, then one
    // for the answer.
    Clock::time_point mDeadline;
    // The answer does not leave before this.
    Clock::time_point mAnswerAt;
    char mHead[MsgHead::SIZE] = {};
    int mHeadGot = 0;
    int mBodyLeft = 0;
    bool mIsAnswering = false;
    std::vector<char> mOut;
    // While this is 0, run() may try a first send in the pass that completed the request.
    size_t mOutSent = 0;
};

RefusedPeerDesk::RefusedPeerDesk(Answer answer, int readTimeoutMs, int answerDelayMs)
    : mAnswer(std::move(answer)), mReadTimeoutMs(readTimeoutMs > 0 ? readTimeoutMs : 1),
      mAnswerDelayMs(answerDelayMs > 0 ? answerDelayMs : 0) {}

RefusedPeerDesk::~RefusedPeerDesk() {
    stop();
}

// Owns sd from the call on, whatever the result: after false it is already closed, and the caller
// must not close it again.
bool RefusedPeerDesk::take(int sd) {
    std::lock_guard<std::mutex> lock(mMutex);
    // The count rises only here, under the lock, and the thread can only lower it meanwhile, so
    // the limit holds.
    bool isTaken = !mIsStopped && mWaitingCount.load() < MAX_WAITING;
    if (isTaken && mWakeRead < 0) {
        int fds[2];
        isTaken = ::pipe(fds) == 0;
        if (isTaken) {
            for (int fd : fds) {
                // The read end must not block or the draining loop in run() would never end; the
                // write end must not because wake() is called with mMutex held.
                setNonBlocking(fd);
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            }
            mWakeRead = fds[0];
            mWakeWrite = fds[1];
        }
    }
    // The pipe has to exist first, since run() polls it. The new thread needs mMutex for its first
    // step, so it finds this socket already listed.
    if (isTaken && !mThread.isRunning())
        isTaken = mThread.start([this](const WorkerThread &self) { run(self); });
    if (!isTaken) {
        const int64_t n = mClosedAtOnceLines.note();
        ZV_LOG(limitedType(WRN, n), "RefusedPeerDesk", "take")
            << "Refused connection on socket " << sd << " closed at once." << countText(n)
            << LOG_END;
        ::close(sd);
        return false;
    }
    setNonBlocking(sd);
    mHandedIn.push_back(sd);
    ++mWaitingCount;
    wake();
    return true;
}

// Callers hold mMutex, because stop() closes the pipe under it.
void RefusedPeerDesk::wake() {
    if (mWakeWrite >= 0) {
        const char c = 0;
        // A full pipe already wakes the thread.
        (void)!::write(mWakeWrite, &c, 1);
    }
}

void RefusedPeerDesk::stop() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mIsStopped = true;
    }
    // Called without mMutex: run() needs the lock to get on, and the callback takes it itself. The
    // wake-up is needed because an idle thread polls with no time limit.
    mThread.stop([this] {
        std::lock_guard<std::mutex> lock(mMutex);
        wake();
    });
    // With the thread ended, what is left here are sockets it never picked up, and the pipe has no
    // reader any more.
    std::lock_guard<std::mutex> lock(mMutex);
    for (int sd : mHandedIn)
        ::close(sd);
    mWaitingCount -= static_cast<int>(mHandedIn.size());
    mHandedIn.clear();
    for (int *fd : {&mWakeRead, &mWakeWrite}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

// Does one recv per call, so a slow peer never holds up the others. False tells run() to close the
// connection.
bool RefusedPeerDesk::readRequest(Waiting &conn) {
    char scratch[4096];
    const bool isHead = conn.mHeadGot < MsgHead::SIZE;
    char *into = isHead ? conn.mHead + conn.mHeadGot : scratch;
    // Never asks beyond the head or the body, and is at least 1 here, so a result of 0 can only
    // mean that the peer ended its side.
    const int want = isHead ? MsgHead::SIZE - conn.mHeadGot
                            : std::min(conn.mBodyLeft, static_cast<int>(sizeof scratch));
    const ssize_t n = ::recv(conn.mSd, into, static_cast<size_t>(want), MSG_DONTWAIT);
    if (n == 0)
        return false;
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (isHead) {
        conn.mHeadGot += static_cast<int>(n);
        if (conn.mHeadGot < MsgHead::SIZE)
            return true;
        const MsgHead head = MsgHead::fromBytes(conn.mHead, MsgHead::SIZE);
        // A negative length counts as no body, and 100000 is cut to 65536. A body of 10000 bytes
        // takes at least three reads: 4096, 4096 and 1808.
        conn.mBodyLeft = std::clamp(head.mBodyLen, 0, MAX_BODY_READ);
    } else {
        conn.mBodyLeft -= static_cast<int>(n);
    }
    if (conn.mBodyLeft > 0)
        return true;
    // The whole request is in (its body dropped): the answer, within one
    // more read time-out once it may leave.
    conn.mOut = mAnswer(MsgHead::fromBytes(conn.mHead, MsgHead::SIZE));
    if (conn.mOut.empty())
        return false;
    conn.mIsAnswering = true;
    // With a time-out of 1000 and a delay of 300, a request complete after 50 ms leaves at 300 and
    // has until 1300; counted from now alone it would have only until 1050.
    conn.mDeadline =
        std::max(Clock::now(), conn.mAnswerAt) + std::chrono::milliseconds(mReadTimeoutMs);
    return true;
}

// False both when everything is sent and on a real error, as either way the socket is closed.
// MSG_NOSIGNAL keeps a peer that has gone from raising SIGPIPE in the daemon.
bool RefusedPeerDesk::sendAnswer(Waiting &conn) {
    const ssize_t n = ::send(conn.mSd, conn.mOut.data() + conn.mOutSent,
                             conn.mOut.size() - conn.mOutSent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    conn.mOutSent += static_cast<size_t>(n);
    return conn.mOutSent < conn.mOut.size();
}

void RefusedPeerDesk::run(const WorkerThread &self) {
    std::vector<Waiting> conns;
    std::vector<pollfd> fds;
    auto close = [this](Waiting &conn) {
        ::close(conn.mSd);
        conn.mSd = -1;
        --mWaitingCount;
    };
    // An answer waiting for its time is not sent yet: its socket is only
    // watched for the peer's end.
    auto isHeldBack = [](const Waiting &conn, Clock::time_point now) {
        return conn.mIsAnswering && now < conn.mAnswerAt;
    };
    while (self.isToRun()) {
        int wakeFd = -1;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            wakeFd = mWakeRead;
            const auto now = Clock::now();
            for (int sd : mHandedIn) {
                Waiting conn;
                conn.mSd = sd;
                conn.mDeadline = now + std::chrono::milliseconds(mReadTimeoutMs);
                conn.mAnswerAt = now + std::chrono::milliseconds(mAnswerDelayMs);
                conns.push_back(std::move(conn));
            }
            mHandedIn.clear();
        }
        // The pipe has slot 0, so connection i is at i + 1. Entries are erased only after the loop
        // below to keep this pairing.
        fds.assign(1, pollfd{wakeFd, POLLIN, 0});
        auto now = Clock::now();
        auto next = Clock::time_point::max();
        for (const Waiting &conn : conns) {
            const bool isHeld = isHeldBack(conn, now);
            // With no events asked for, poll still reports POLLERR and POLLHUP.
            const short events = isHeld ? 0 : conn.mIsAnswering ? POLLOUT : POLLIN;
            fds.push_back(pollfd{conn.mSd, events, 0});
            next = std::min(next, isHeld ? conn.mAnswerAt : conn.mDeadline);
        }
        int waitMs = -1;
        if (!conns.empty()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
            // A time already past gives 0, so poll returns at once; 40 ms left gives 41, so that
            // the wake-up does not come just short of it.
            waitMs = static_cast<int>(
                std::clamp<long long>(left + 1, 0, std::max(mReadTimeoutMs, mAnswerDelayMs)));
        }
        if (::poll(fds.data(), fds.size(), waitMs) < 0 && errno != EINTR)
            break;
        // Undrained bytes would make every later poll return at once. mHandedIn is read again
        // after this, so a socket whose byte is dropped here is still found.
        if (fds[0].revents != 0) {
            char drain[64];
            while (::read(wakeFd, drain, sizeof drain) > 0) {
            }
        }
        now = Clock::now();
        for (size_t i = 0; i < conns.size(); ++i) {
            Waiting &conn = conns[i];
            const short revents = fds[i + 1].revents;
            bool isLeft = true;
            if (!conn.mIsAnswering) {
                if (revents != 0)
                    isLeft = readRequest(conn);
            } else if (!isHeldBack(conn, now)) {
                // Tried without looking at revents: a full send buffer only gives EAGAIN, and the
                // connection stays.
                isLeft = sendAnswer(conn);
            } else if ((revents & (POLLERR | POLLHUP)) != 0) {
                isLeft = false;
            }
            // A request that became whole just now may be answered at once.
            if (isLeft && conn.mIsAnswering && conn.mOutSent == 0 && !isHeldBack(conn, now))
                isLeft = sendAnswer(conn);
            // Partial progress does not move the deadline, so a peer sending byte by byte is still
            // cut off.
            if (isLeft && now >= conn.mDeadline)
                isLeft = false;
            if (!isLeft)
                close(conn);
        }
        conns.erase(std::remove_if(conns.begin(), conns.end(),
                                   [](const Waiting &conn) { return conn.mSd < 0; }),
                    conns.end());
    }
    for (Waiting &conn : conns)
        close(conn);
}

std::vector<char> refusalImage(const MsgHead &request) {
    const DispatchRow *row = findDispatchRow(request.mType);
    // The empty image makes readRequest() end the connection unanswered.
    if (row == nullptr)
        return {};
    // A fresh object of the type's class has an all-zero body; bytes beyond
    // its class go out as zeros.
    std::unique_ptr<Message> reply(createMessage(row->mReplyType));
    if (!reply)
        reply = std::make_unique<Message>(row->mReplyType, 0);
    reply->mBodyLen = msgBodySize(row->mReplyType);
    reply->mDevIdx = request.mDevIdx;
    reply->mTrnIdx = NO_TRN_IDX;
    reply->mErrCode = ERR_CODE_OTHER_USER;
    return reply->toBytes();
}
