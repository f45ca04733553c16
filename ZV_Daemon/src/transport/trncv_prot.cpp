#include "trncv_prot.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "exceptions.h"
#include "log_limit.h"
#include "logging.h"
#include "message.h"
#include "message_factory.h"
#include "message_types.h"
#include "message_wire.h"
#include "trncv_com.h"
#include "util.h"

namespace {

std::string prefix(int line, const char *cls, const char *fn) {
    return Util::makeLogPrefix(__FILE__, line, cls, fn);
}

int64_t transportNowMs() {
    return TrncvCom::nowMs();
}

std::string lockName(int id) {
    return "TrncvProt_" + std::to_string(id == -1 ? (int)::getpid() : id);
}

[[noreturn]] void throwTerm(int line, const char *fn) {
    throw TermSignal(INF, prefix(line, "TrncvZvProt", fn), "Connection terminated by client.");
}

// Malformed and timed-out messages: a peer can send them as fast as it
// likes, over as many connections as it likes.
// Counted per peer, so that one peer's flood hides no other's.
PeerLogLimit gMalformedLines;
PeerLogLimit gComErrorLines;
PeerLogLimit gParseErrorLines;

// The peer at the other end of com's socket, as the lines count it.
LogPeer peerOfCom(const TrncvCom *com) {
    const int sd = com->getSd();
    const bool isRemote = TcpIpCom::isPeerRemote(sd);
    return LogPeer::ofSocket(sd, isRemote, isRemote ? -1 : TcpIpCom::findLocalPeerUid(sd));
}

[[noreturn]] void throwMalformed(const LogPeer &peer, int line, const char *fn,
                                 const std::string &text) {
    const PeerCount n = gMalformedLines.note(peer);
    throw ParseError(limitedType(ERR, n), prefix(line, "TrncvZvProt", fn),
                     text + countText(n, peer));
}

}  // namespace

// ---------------------------------------------------------------- TrncvProt

TrncvProt::TrncvProt(TrncvCom *com, int id)
    : mTrncvComP(com), mReadMutex(lockName(id).c_str()), mClock(transportNowMs) {
    ZV_LOG(CRT, "TrncvProt", "TrncvProt")
        << "Constructing " << Util::toString(this) << " ..." << LOG_END;
    ZV_LOG(CRT, "TrncvProt", "TrncvProt") << "Constructed." << LOG_END;
}

TrncvProt::~TrncvProt() {
    ZV_LOG(CRT, "TrncvProt", "~TrncvProt")
        << "Destructing " << Util::toString(this) << " ..." << LOG_END;
    for (auto &p : mMsgBuf)
        delete p.mMsg;
    mMsgBuf.clear();
    mPendingBytes = 0;
    ZV_LOG(CRT, "TrncvProt", "~TrncvProt") << "Destructed." << LOG_END;
}

void TrncvProt::dropBuffer() {
    for (auto &p : mMsgBuf)
        delete p.mMsg;
    mMsgBuf.clear();
    mPendingBytes = 0;
}

int TrncvProt::read(char *, int, int) {
    return 0;
}

void TrncvProt::setClock(Clock clock) {
    mClock = clock ? std::move(clock) : Clock(transportNowMs);
}

bool TrncvProt::isWanted(const Message &msg, int wantedMt, int devIdx) {
    return (wantedMt == msg.mType || wantedMt == MSG_TYPE_DONT_CARE) &&
           (devIdx == msg.mDevIdx || devIdx == -1);
}

TrncvProt::DeadlineScope::DeadlineScope(TrncvProt &prot, int64_t deadlineMs)
    : mProt(prot), mOuterMs(prot.mDeadlineMs) {
    mProt.mDeadlineMs = std::min(mOuterMs, deadlineMs);
}

TrncvProt::DeadlineScope::~DeadlineScope() {
    mProt.mDeadlineMs = mOuterMs;
}

int TrncvProt::capToDeadline(int timeoutMs) const {
    if (mDeadlineMs == NO_DEADLINE)
        return timeoutMs;
    const int64_t left = mDeadlineMs - TrncvCom::nowMs();
    return left <= 0 ? 0 : (int)std::min<int64_t>(left, timeoutMs < 0 ? 0 : timeoutMs);
}

size_t TrncvProt::heldBytes(const Message &msg) {
    return (size_t)std::max(0, msg.size());
}

Message *TrncvProt::readMsg(int wantedMt, int devIdx, int timeoutMs) {
    ZV_LOG(ICM, "TrncvProt", "readMsg")
        << Util::toString(this) << " invoked for reading message " << msgTypeToStr(wantedMt)
        << " from device " << devIdx << ". &mTrncvComP: " << Util::toString(&mTrncvComP) << ", "
        << Util::toString(mTrncvComP) << ", " << (mTrncvComP ? mTrncvComP->getSd() : -1) << LOG_END;
    cleanBuffer();
    Message *msg = readMsgFromBuffer(wantedMt, devIdx);
    if (!msg)
        msg = readMsgFromPartner(wantedMt, devIdx, timeoutMs);
    if (msg) {
        ZV_LOG(ICM, "TrncvProt", "readMsg") << msg->toString("") << LOG_END;
    }
    ZV_LOG(ICM, "TrncvProt", "readMsg")
        << "Finished reading message stored at address "
        << (msg ? Util::toString(msg) : std::string("0")) << "." << LOG_END;
    return msg;
}

Message *TrncvProt::readReply(int wantedMt, int devIdx, int timeoutMs) {
    ZV_LOG(ICM, "TrncvProt", "readReply")
        << Util::toString(this) << " invoked for reading reply " << msgTypeToStr(wantedMt)
        << " from device " << devIdx << "." << LOG_END;
    cleanBuffer();
    Message *msg = readMsgFromPartner(wantedMt, devIdx, timeoutMs);
    if (msg) {
        ZV_LOG(ICM, "TrncvProt", "readReply") << msg->toString("") << LOG_END;
    }
    return msg;
}

void TrncvProt::bufferArrived(int timeoutMs) {
    DeadlineScope scope(*this, TrncvCom::nowMs() + std::max(0, timeoutMs));
    // At most one buffer's worth: a partner that keeps sending cannot hold
    // the request back for ever.
    for (size_t n = 0; n < PENDING_MAX_COUNT && mTrncvComP->bytesWaiting() > 0; ++n) {
        Message *msg = readMsgFromPartner(capToDeadline(timeoutMs) * 4);
        if (msg) {
            ZV_LOG(ICM, "TrncvProt", "bufferArrived")
                << "Message " << msgTypeToStr(msg->mType) << " from device " << msg->mDevIdx
                << " arrived before the request." << LOG_END;
            keepPending(msg);
        }
        if (capToDeadline(timeoutMs) == 0)
            break;
    }
}

void TrncvProt::dropFront() {
    mPendingBytes -= std::min(mPendingBytes, heldBytes(*mMsgBuf.front().mMsg));
    delete mMsgBuf.front().mMsg;
    mMsgBuf.pop_front();
}

void TrncvProt::keepPending(Message *msg) {
    const size_t bytes = heldBytes(*msg);
    mMsgBuf.push_back(Pending{msg, mClock(), ++mArrivals});
    mPendingBytes += bytes;
    size_t dropped = 0;
    while (mMsgBuf.size() > 1 &&
           (mMsgBuf.size() > PENDING_MAX_COUNT || mPendingBytes > PENDING_MAX_BYTES)) {
        dropFront();
        ++dropped;
    }
    if (dropped > 0 && !mIsDropping) {
        ZV_LOG(WRN, "TrncvProt", "keepPending")
            << "Message buffer full (" << (int)mMsgBuf.size() << " messages, " << mPendingBytes
            << " bytes)! Dropping the oldest messages." << LOG_END;
    }
    mIsDropping = dropped > 0;
    // Aged while a wait goes on, not only before it.
    cleanBuffer();
}

void TrncvProt::cleanBuffer() {
    const int64_t now = mClock();
    while (!mMsgBuf.empty()) {
        const Pending &p = mMsgBuf.front();
        // Aged by when it arrived here, not by the sender's time stamp: the
        // two clocks need not agree, and a wrong one must neither keep
        // messages for ever nor drop them at once.
        const int64_t age = now - p.mArrivedMs;
        ZV_LOG(ICM, "TrncvProt", "cleanBuffer")
            << "Checking message " << Util::toString(p.mMsg) << ", " << msgTypeToStr(p.mMsg->mType)
            << " size: " << (int)mMsgBuf.size() << ", timeDif: " << age / 1000 << LOG_END;
        if (age < PENDING_MAX_AGE_MS)
            break;
        dropFront();
    }
}

Message *TrncvProt::readMsgFromBuffer(int wantedMt, int devIdx) {
    return readMsgFromBuffer(wantedMt, devIdx, 0);
}

Message *TrncvProt::readMsgFromBuffer(int wantedMt, int devIdx, uint64_t sinceMark) {
    ZV_LOG(ICM, "TrncvProt", "readMsgFromBuffer")
        << "Size of mMsgBuf: " << (int)mMsgBuf.size() << LOG_END;
    for (auto it = mMsgBuf.begin(); it != mMsgBuf.end(); ++it) {
        Message *m = it->mMsg;
        const Message &h = *m;
        ZV_LOG(ICM, "TrncvProt", "readMsgFromBuffer")
            << "Message from " << Util::timeToStr(h.mTimeval.tv_sec, h.mTimeval.tv_usec)
            << " from device " << h.mDevIdx << " to transceiver " << h.mTrnIdx
            << " in mMsgBuf: " << msgTypeToStr(h.mType) << LOG_END;
        if (it->mMark > sinceMark && isWanted(*m, wantedMt, devIdx)) {
            ZV_LOG(ICM, "TrncvProt", "readMsgFromBuffer")
                << "repulled message: " << msgTypeToStr(h.mType) << " from device " << h.mDevIdx
                << LOG_END;
            mPendingBytes -= std::min(mPendingBytes, heldBytes(*m));
            mMsgBuf.erase(it);
            return m;
        }
    }
    return nullptr;
}

void TrncvProt::oweAnswer(int lastType, int devIdx, int firstType, uint64_t sinceMark) {
    bool isFirstSeen = firstType == MSG_TYPE_NONE;
    if (!isFirstSeen) {
        Message *first = readMsgFromBuffer(firstType, devIdx, sinceMark);
        isFirstSeen = first != nullptr;
        delete first;
    }
    mOwed.push_back(Owed{lastType, firstType, devIdx, isFirstSeen, mClock()});
    ZV_LOG(DBG, "TrncvProt", "oweAnswer")
        << "Answer " << msgTypeToStr(lastType) << " from device " << devIdx
        << " still owed: it is dropped when it comes (" << mOwed.size() << " owed)." << LOG_END;
}

bool TrncvProt::isOwedAndCome(const Message &msg) {
    for (auto it = mOwed.begin(); it != mOwed.end(); ++it) {
        // An answer names the device its request named (-1: the daemon).
        const bool isPart =
            msg.mDevIdx == it->mDevIdx &&
            (msg.mType == it->mLastType || (!it->mIsFirstSeen && msg.mType == it->mFirstType));
        if (!isPart)
            continue;
        ZV_LOG(DBG, "TrncvProt", "isOwedAndCome")
            << "Owed message " << msgTypeToStr(msg.mType) << " from device " << msg.mDevIdx
            << " dropped." << LOG_END;
        if (msg.mType == it->mLastType)
            mOwed.erase(it);
        else
            it->mIsFirstSeen = true;
        return true;
    }
    return false;
}

bool TrncvProt::isLike(const Owed &owed, int wantedMt, int devIdx) {
    // A wait for any device (-1) would take an answer of every device.
    const bool isSameDevice = devIdx == -1 || owed.mDevIdx == devIdx;
    return isSameDevice &&
           (owed.mLastType == wantedMt || (!owed.mIsFirstSeen && owed.mFirstType == wantedMt));
}

bool TrncvProt::isAnswerOwed(int wantedMt, int devIdx) const {
    return std::any_of(mOwed.begin(), mOwed.end(),
                       [&](const Owed &owed) { return isLike(owed, wantedMt, devIdx); });
}

bool TrncvProt::awaitOwedAnswers(int wantedMt, int devIdx, int timeoutMs) {
    const int64_t deadlineMs = TrncvCom::nowMs() + std::max(0, timeoutMs);
    DeadlineScope scope(*this, deadlineMs);
    while (isAnswerOwed(wantedMt, devIdx)) {
        const int leftMs = (int)std::max<int64_t>(0, deadlineMs - TrncvCom::nowMs());
        // The daemon answers every request within its bound: an answer still
        // owed comes, and is never guessed lost while the connection lives.
        if (leftMs == 0)
            return false;
        Message *msg = readMsgFromPartner(leftMs);
        if (msg)
            keepPending(msg);
    }
    return true;
}

Message *TrncvProt::readMsgFromPartner(int wantedMt, int devIdx, int timeoutMs) {
    const int64_t deadlineMs = TrncvCom::nowMs() + std::max(0, timeoutMs);
    DeadlineScope scope(*this, deadlineMs);
    return readFromPartnerUntil(wantedMt, devIdx, deadlineMs);
}

Message *TrncvProt::readFromPartnerUntil(int wantedMt, int devIdx, int64_t deadlineMs) {
    const int64_t start = TrncvCom::nowMs();
    const int timeoutMs = (int)std::max<int64_t>(0, deadlineMs - start);
    ZV_LOG(ICM, "TrncvProt", "readMsgFromPartner") << "Invoked." << LOG_END;
    int tries = 0;
    int lastDev = -1;
    for (;;) {
        // Each read waits for a quarter of the whole at most, and never
        // beyond its end.
        Message *msg = readMsgFromPartner(timeoutMs);
        if (msg) {
            const Message &h = *msg;
            lastDev = h.mDevIdx;
            ZV_LOG(ICM, "TrncvProt", "readMsgFromPartner")
                << "Wanted message: " << msgTypeToStr(wantedMt) << " from device " << devIdx
                << ", received message: " << msgTypeToStr(h.mType) << " from device " << h.mDevIdx
                << LOG_END;
            if (isWanted(*msg, wantedMt, devIdx)) {
                ZV_LOG(ICM, "TrncvProt", "readMsgFromPartner")
                    << "Success reading message from partner." << LOG_END;
                return msg;
            }
            ZV_LOG(ICM, "TrncvProt", "readMsgFromPartner")
                << "Message " << msgTypeToStr(h.mType) << " at address " << Util::toString(msg)
                << " buffered while waiting for " << msgTypeToStr(wantedMt) << "." << LOG_END;
            keepPending(msg);
            if (mMsgBuf.size() > PENDING_WARN_SIZE) {
                ZV_LOG(WRN, "TrncvProt", "readMsgFromPartner")
                    << "Message buffer is growing more than expected! Size is "
                    << (int)mMsgBuf.size() << "." << LOG_END;
            }
        }
        const int64_t now = TrncvCom::nowMs();
        ++tries;
        ZV_LOG(INF, "TrncvProt", "readMsgFromPartner")
            << tries << ". unsuccessful try done reading " << msgTypeToStr(wantedMt)
            << " from device " << lastDev << ", startTime: " << start << ", actTime: " << now
            << ", timeDif: " << now - start << ", timeout: " << timeoutMs << LOG_END;
        if (now >= deadlineMs)
            return nullptr;
    }
}

Message *TrncvProt::readMsgFromPartner(int timeoutMs) {
    ZV_LOG(ICM, "TrncvProt", "readMsgFromPartner") << "Invoked." << LOG_END;
    // A quarter of the wait for a head to begin; once it has begun, the
    // message has the whole wait in hand, so that a reply that comes late or
    // in pieces within it is still read whole.
    if (mTrncvComP->waitForData(capToDeadline(timeoutMs / 4)) == 0)
        return nullptr;
    mReadMutex.lock();
    Message *msg = nullptr;
    try {
        msg = readMsg(capToDeadline(timeoutMs));
    } catch (const TermSignal &) {
        mReadMutex.unlock();
        throw TermSignal(INF, prefix(__LINE__, "TrncvProt", "readMsgFromPartner"),
                         "Connection terminated by client.");
    }
    mReadMutex.unlock();
    // The late answer of a request given up on is nobody's.
    if (msg != nullptr && !mOwed.empty() && isOwedAndCome(*msg)) {
        delete msg;
        return nullptr;
    }
    return msg;
}

// ---------------------------------------------------------------- TrncvZvProt

TrncvZvProt::TrncvZvProt(TrncvCom *com, int id) : TrncvProt(com, id) {
    ZV_LOG(CRT, "TrncvZvProt", "TrncvZvProt")
        << "Constructing " << Util::toString(this) << " ..." << LOG_END;
    ZV_LOG(CRT, "TrncvZvProt", "TrncvZvProt") << "Constructed." << LOG_END;
}

TrncvZvProt::~TrncvZvProt() {
    ZV_LOG(CRT, "TrncvZvProt", "~TrncvZvProt") << "Destructed." << LOG_END;
}

int TrncvZvProt::maxBodyLen() {
    static const int max = [] {
        int m = 0;
        for (int id = MSG_TYPE_MIN; id <= MSG_TYPE_MAX; ++id)
            m = std::max(m, msgBodySize(id));
        return m;
    }();
    return max;
}

int TrncvZvProt::read(char *buf, int len, int timeoutMs) {
    int sd = mTrncvComP->getSd();
    if (mBodyDeadlineMs != NO_DEADLINE) {
        const int64_t left = mBodyDeadlineMs - TrncvCom::nowMs();
        timeoutMs = left <= 0 ? 0 : (int)std::min<int64_t>(left, timeoutMs);
    }
    int n = mTrncvComP->read(buf, len, &sd, timeoutMs);
    if (n == len)
        return len;
    if (n == -1)
        throwTerm(__LINE__, "read");
    std::ostringstream t;
    t << "Parse error reading " << len << " bytes! readBytes: " << n;
    throwMalformed(peerOfCom(mTrncvComP), __LINE__, "read", t.str());
}

void TrncvZvProt::dropBytes(int len) {
    char scratch[4096];
    while (len > 0) {
        int n = std::min(len, (int)sizeof scratch);
        read(scratch, n, BODY_WAIT_MS);
        len -= n;
    }
}

Message *TrncvZvProt::readMsg(int timeoutMs) {
    ZV_LOG(ICM, "TrncvZvProt", "readMsg")
        << Util::toString(this) << " invoked. comId: " << mTrncvComP->getSd()
        << ", &mTrncvComP: " << Util::toString(mTrncvComP) << LOG_END;
    Message *msg = nullptr;
    // False from the moment a head has been taken until its body is read
    // too: a failure in between leaves the stream in the middle of a message.
    bool isInStep = true;
    struct BodyDeadlineReset {
        int64_t &mMs;
        ~BodyDeadlineReset() { mMs = NO_DEADLINE; }
    } bodyReset{mBodyDeadlineMs};
    try {
        unsigned char raw[MsgHead::SIZE];
        int sd = mTrncvComP->getSd();
        // An idle wait ends with the message's first byte, and from there the
        // message has a wait of its own: a head that comes in pieces near the
        // end of an idle wait is read whole. A wait of a caller's own (a
        // request's) keeps its one deadline.
        const int restWaitMs = mDeadlineMs == NO_DEADLINE ? BODY_WAIT_MS : -1;
        int n = mTrncvComP->read(reinterpret_cast<char *>(raw), MsgHead::SIZE, &sd,
                                 capToDeadline(timeoutMs), restWaitMs);
        if (n == -2)
            return nullptr;
        if (n == -1) {
            ZV_LOG(CRT, "TrncvZvProt", "readMsg") << "Connection terminated by client." << LOG_END;
            throwTerm(__LINE__, "readMsg");
        }
        if (n != MsgHead::SIZE) {
            ZV_LOG(ICM, "TrncvZvProt", "readMsg")
                << "Error reading message head! Expected bytes: " << MsgHead::SIZE
                << ", received bytes: " << n << LOG_END;
            return nullptr;
        }
        const MsgHead head = MsgHead::fromBytes(reinterpret_cast<const char *>(raw), MsgHead::SIZE);
        ZV_LOG(ICM, "TrncvZvProt", "readMsg") << "Received message head:\n"
                                              << head.toString("") << LOG_END;

        // A length that no message of ours has cannot be skipped safely: the
        // stream has lost its place, or the peer is not one of our clients.
        if (head.mBodyLen < 0 || head.mBodyLen > maxBodyLen()) {
            const LogPeer peer = peerOfCom(mTrncvComP);
            const PeerCount n = gMalformedLines.note(peer);
            ZV_LOG(limitedType(ERR, n), "TrncvZvProt", "readMsg")
                << "Invalid body length " << head.mBodyLen << " of message "
                << msgTypeToStr(head.mType) << " (" << head.mType
                << ") received! Closing connection." << peerText(n, peer) << LOG_END;
            mTrncvComP->shutdownConnection();
            throwTerm(__LINE__, "readMsg");
        }

        isInStep = false;
        // One wait for the whole body, within the wait in hand.
        mBodyDeadlineMs = std::min(TrncvCom::nowMs() + BODY_WAIT_MS, mDeadlineMs);
        msg = createMessage(head.mType);
        if (!msg) {
            std::string t =
                "Unknown message header type '" + std::to_string(head.mType) + "' received.";
            // Its body is read and dropped so that the next head is read
            // from where it starts.
            dropBytes(head.mBodyLen);
            isInStep = true;
            throwMalformed(peerOfCom(mTrncvComP), __LINE__, "readMsg", t);
        }
        if (head.mBodyLen > msg->bodySize()) {
            // More than the class holds: the object is never filled beyond its
            // body; the surplus is read and dropped, and the message refused.
            dropBytes(head.mBodyLen);
            isInStep = true;
            std::ostringstream t;
            t << "Error reading message tail! Expected bytes: " << msg->bodySize()
              << ", received bytes: " << head.mBodyLen;
            throwMalformed(peerOfCom(mTrncvComP), __LINE__, "readMsg", t.str());
        }
        msg->setHead(head);
        int r = msg->read(*this, false, BODY_WAIT_MS);
        isInStep = r == head.mBodyLen;
        if (r == head.mBodyLen) {
            ZV_LOG(ICM, "TrncvZvProt", "readMsg") << "\n" << msg->toString("") << LOG_END;
            return msg;
        }
        if (r == -1)
            throwTerm(__LINE__, "readMsg");
        std::ostringstream t;
        t << "Error reading message tail! Expected bytes: " << head.mBodyLen
          << ", received bytes: " << r;
        throwMalformed(peerOfCom(mTrncvComP), __LINE__, "readMsg", t.str());
    } catch (const ComError &) {
        const LogPeer peer = peerOfCom(mTrncvComP);
        const PeerCount n = gComErrorLines.note(peer);
        ZV_LOG(limitedType(WRN, n), "TrncvZvProt", "readMsg")
            << "ComError occured!" << peerText(n, peer) << LOG_END;
    } catch (const ParseError &) {
        const LogPeer peer = peerOfCom(mTrncvComP);
        const PeerCount n = gParseErrorLines.note(peer);
        ZV_LOG(limitedType(WRN, n), "TrncvZvProt", "readMsg")
            << "ParseError occured!" << peerText(n, peer) << LOG_END;
    } catch (const TermSignal &) {
        delete msg;
        throw;
    }
    if (!isInStep) {
        // The rest of the body may still come and would be read as the next
        // head: end the connection instead of misreading it. The next read
        // reports the end.
        ZV_LOG(CRT, "TrncvZvProt", "readMsg")
            << "Message incomplete, closing connection." << LOG_END;
        mTrncvComP->shutdownConnection();
    }
    delete msg;
    return nullptr;
}

[[gnu::hot]] int TrncvZvProt::writeMsg(Message &msg) {
    ZV_LOG(ICM, "TrncvZvProt", "writeMsg") << "msg.size(): " << msg.size() << "\n"
                                           << msg.toString("") << LOG_END;
    // One block, one try: a push that the client does not take in time ends
    // that client rather than stalling the device that pushes.
    msg.sendImage([this](const char *image, int n) { return mTrncvComP->write(image, n, 1); });
    return 0;
}

int TrncvZvProt::writeBuf(const char *buf, int len, int retries) {
    ZV_LOG(ICM, "TrncvZvProt", "writeBuf") << "Writing " << len << " bytes ..." << LOG_END;
    return mTrncvComP->write(buf, len, retries);
}

// ---------------------------------------------------------------- TrncvCatiaProt

TrncvCatiaProt::TrncvCatiaProt(TrncvCom *com, int id) : TrncvProt(com, id) {
    ZV_LOG(CRT, "TrncvCatiaProt", "TrncvCatiaProt") << "Constructed." << LOG_END;
}

TrncvCatiaProt::~TrncvCatiaProt() {
    ZV_LOG(CRT, "TrncvCatiaProt", "~TrncvCatiaProt") << "Destructed." << LOG_END;
}
