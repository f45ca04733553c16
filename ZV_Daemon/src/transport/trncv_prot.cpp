#include "trncv_prot.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "exceptions.h"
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

int64_t steadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string lockName(int id) {
    return "TrncvProt_" + std::to_string(id == -1 ? (int)::getpid() : id);
}

[[noreturn]] void throwTerm(int line, const char *fn) {
    throw TermSignal(INF, prefix(line, "TrncvZvProt", fn), "Connection terminated by client.");
}

}  // namespace

// ---------------------------------------------------------------- TrncvProt

TrncvProt::TrncvProt(TrncvCom *com, int id)
    : mTrncvComP(com), mReadMutex(lockName(id).c_str()), mClock(steadyNowMs) {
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
    ZV_LOG(CRT, "TrncvProt", "~TrncvProt") << "Destructed." << LOG_END;
}

int TrncvProt::read(char *, int, int) {
    return 0;
}

void TrncvProt::setClock(Clock clock) {
    mClock = clock ? std::move(clock) : Clock(steadyNowMs);
}

bool TrncvProt::isWanted(const Message &msg, int wantedMt, int devIdx) {
    return (wantedMt == msg.mType || wantedMt == MSG_TYPE_DONT_CARE) &&
           (devIdx == msg.mDevIdx || devIdx == -1);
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
        delete p.mMsg;
        mMsgBuf.pop_front();
    }
}

Message *TrncvProt::readMsgFromBuffer(int wantedMt, int devIdx) {
    ZV_LOG(ICM, "TrncvProt", "readMsgFromBuffer")
        << "Size of mMsgBuf: " << (int)mMsgBuf.size() << LOG_END;
    for (auto it = mMsgBuf.begin(); it != mMsgBuf.end(); ++it) {
        Message *m = it->mMsg;
        const Message &h = *m;
        ZV_LOG(ICM, "TrncvProt", "readMsgFromBuffer")
            << "Message from " << Util::timeToStr(h.mTimeval.tv_sec, h.mTimeval.tv_usec)
            << " from device " << h.mDevIdx << " to transceiver " << h.mTrnIdx
            << " in mMsgBuf: " << msgTypeToStr(h.mType) << LOG_END;
        if (isWanted(*m, wantedMt, devIdx)) {
            ZV_LOG(ICM, "TrncvProt", "readMsgFromBuffer")
                << "repulled message: " << msgTypeToStr(h.mType) << " from device " << h.mDevIdx
                << LOG_END;
            mMsgBuf.erase(it);
            return m;
        }
    }
    return nullptr;
}

Message *TrncvProt::readMsgFromPartner(int wantedMt, int devIdx, int timeoutMs) {
    const int32_t start = Util::getTimeMs();
    ZV_LOG(ICM, "TrncvProt", "readMsgFromPartner") << "Invoked." << LOG_END;
    int tries = 0;
    int lastDev = -1;
    for (;;) {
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
            mMsgBuf.push_back(Pending{msg, mClock()});
            ZV_LOG(ICM, "TrncvProt", "readMsgFromPartner")
                << "Message " << msgTypeToStr(h.mType) << " at address " << Util::toString(msg)
                << " buffered while waiting for " << msgTypeToStr(wantedMt) << "." << LOG_END;
            if (mMsgBuf.size() > PENDING_WARN_SIZE) {
                ZV_LOG(WRN, "TrncvProt", "readMsgFromPartner")
                    << "Message buffer is growing more than expected! Size is "
                    << (int)mMsgBuf.size() << "." << LOG_END;
            }
        }
        const int32_t now = Util::getTimeMs();
        // Differences of the wrapping millisecond clock, compared unsigned.
        const uint32_t elapsed = (uint32_t)now - (uint32_t)start;
        ++tries;
        ZV_LOG(INF, "TrncvProt", "readMsgFromPartner")
            << tries << ". unsuccessful try done reading " << msgTypeToStr(wantedMt)
            << " from device " << lastDev << ", startTime: " << start << ", actTime: " << now
            << ", timeDif: " << elapsed << ", timeout: " << timeoutMs << LOG_END;
        if (!(elapsed < (uint32_t)timeoutMs))
            return nullptr;
    }
}

Message *TrncvProt::readMsgFromPartner(int timeoutMs) {
    ZV_LOG(ICM, "TrncvProt", "readMsgFromPartner") << "Invoked." << LOG_END;
    mReadMutex.lock();
    Message *msg = nullptr;
    try {
        msg = readMsg(timeoutMs / 4);
    } catch (const TermSignal &) {
        mReadMutex.unlock();
        throw TermSignal(INF, prefix(__LINE__, "TrncvProt", "readMsgFromPartner"),
                         "Connection terminated by client.");
    }
    mReadMutex.unlock();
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
    int n = mTrncvComP->read(buf, len, &sd, timeoutMs);
    if (n == len)
        return len;
    if (n == -1)
        throwTerm(__LINE__, "read");
    std::ostringstream t;
    t << "Parse error reading " << len << " bytes! readBytes: " << n;
    throw ParseError(ERR, prefix(__LINE__, "TrncvZvProt", "read"), t.str());
}

void TrncvZvProt::dropBytes(int len) {
    char scratch[4096];
    while (len > 0) {
        int n = std::min(len, (int)sizeof scratch);
        read(scratch, n, 1000);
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
    try {
        unsigned char raw[MsgHead::SIZE];
        int sd = mTrncvComP->getSd();
        int n = mTrncvComP->read(reinterpret_cast<char *>(raw), MsgHead::SIZE, &sd, timeoutMs);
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
            ZV_LOG(ERR, "TrncvZvProt", "readMsg")
                << "Invalid body length " << head.mBodyLen << " of message "
                << msgTypeToStr(head.mType) << " (" << head.mType
                << ") received! Closing connection." << LOG_END;
            mTrncvComP->shutdownConnection();
            throwTerm(__LINE__, "readMsg");
        }

        isInStep = false;
        msg = createMessage(head.mType);
        if (!msg) {
            std::string t =
                "Unknown message header type '" + std::to_string(head.mType) + "' received.";
            ZV_LOG(ERR, "TrncvZvProt", "readMsg") << t << LOG_END;
            // Its body is read and dropped so that the next head is read
            // from where it starts.
            dropBytes(head.mBodyLen);
            isInStep = true;
            throw ParseError(ERR, prefix(__LINE__, "TrncvZvProt", "readMsg"), t);
        }
        if (head.mBodyLen > msg->bodySize()) {
            // More than the class holds: the object is never filled beyond its
            // body; the surplus is read and dropped, and the message refused.
            dropBytes(head.mBodyLen);
            isInStep = true;
            std::ostringstream t;
            t << "Error reading message tail! Expected bytes: " << msg->bodySize()
              << ", received bytes: " << head.mBodyLen;
            throw ParseError(ERR, prefix(__LINE__, "TrncvZvProt", "readMsg"), t.str());
        }
        msg->setHead(head);
        int r = msg->read(*this, false, 1000);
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
        throw ParseError(ERR, prefix(__LINE__, "TrncvZvProt", "readMsg"), t.str());
    } catch (const ComError &) {
        ZV_LOG(WRN, "TrncvZvProt", "readMsg") << "ComError occured!" << LOG_END;
    } catch (const ParseError &) {
        ZV_LOG(WRN, "TrncvZvProt", "readMsg") << "ParseError occured!" << LOG_END;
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

int TrncvZvProt::writeMsg(Message &msg) {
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
