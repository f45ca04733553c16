#include "client_transceiver.h"

#include <exception>
#include <memory>
#include <mutex>
#include <sstream>

#include "trncv_iface.h"
#include "exceptions.h"
#include "logging.h"
#include "message.h"
#include "trncv_com.h"
#include "trncv_prot.h"
#include "util.h"

namespace {

std::string ptrStr(const void *p) {
    std::ostringstream os;
    os << p;
    return os.str();
}

HWND noComHdl() {
    return reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
}

uint64_t nextSerial() {
    static std::atomic<uint64_t> serial{0};
    return ++serial;
}

}  // namespace

// ---------------------------------------------------------------- Transceiver

Transceiver::Transceiver(DaemonIface *owner, int idx, int comType, int protType, std::string applId)
    : mOwner(owner), mIdx(idx), mComType(comType), mProtType(protType), mApplId(std::move(applId)),
      mMutex(("Transceiver_" + std::to_string(idx)).c_str()), mSerial(nextSerial()) {
    ZV_LOG(CRT, "Transceiver", "Transceiver") << "Constructing ..." << LOG_END;
    ZV_LOG(CRT, "Transceiver", "Transceiver") << "Constructed." << LOG_END;
}

Transceiver::~Transceiver() = default;

HWND Transceiver::getComHdl() {
    return noComHdl();
}
TrncvProt *Transceiver::getTrncvProt() {
    return nullptr;
}
bool Transceiver::isDestructing() {
    return false;
}
bool Transceiver::isReading() {
    return true;
}
void Transceiver::handleMsg(Message *) {}
void Transceiver::stopReadingThread() {}
int Transceiver::writeMsg(Message *) {
    return 0;
}
std::string Transceiver::toString() {
    return "";
}

namespace {

std::string baseText(const Transceiver &t) {
    std::ostringstream os;
    os << "       mIdx: " << t.mIdx << "\n"
       << "   mComType: " << t.mComType << "\n"
       << "  mProtType: " << t.mProtType << "\n"
       << "    mApplId: " << t.mApplId << "\n"
       << "       mPid: " << t.mPid << "\n";
    return os.str();
}

}  // namespace

// ---------------------------------------------------------------- FullMsgTransceiver

FullMsgTransceiver::FullMsgTransceiver(DaemonIface *owner, int idx, int comType, int sd,
                                       bool isRemote, int protType, std::string applId, int peerUid)
    : Transceiver(owner, idx, comType, protType, std::move(applId)), mPeerUid(peerUid) {
    ZV_LOG(CRT, "FullMsgTransceiver", "FullMsgTransceiver")
        << "Constructing " << ptrStr(this) << " ..." << LOG_END;
    if (mComType == COM_TCP) {
        auto *com = new TcpIpCom(owner, sd);
        // Replies and pushes go through the connection's own send queue, so
        // that a client that stops reading holds up nobody but itself.
        try {
            com->startSendQueue();
        } catch (const std::system_error &) {
            ZV_LOG(WRN, "FullMsgTransceiver", "FullMsgTransceiver")
                << "Error creating writing thread! Writing directly." << LOG_END;
        }
        // A peer on another machine can vanish without closing (its link
        // goes down); the kernel finds it out, and its slot comes back.
        if (isRemote && !TcpIpCom::keepPeerAlive(sd)) {
            ZV_LOG(WRN, "FullMsgTransceiver", "FullMsgTransceiver")
                << "Keepalive could not be set on socket " << sd << "!" << LOG_END;
        }
        mTrncvComP = com;
    } else if (mComType == COM_SHMEM)
        mTrncvComP = new ShMemCom(owner, sd);
    else
        ZV_LOG(ERR, "FullMsgTransceiver", "FullMsgTransceiver")
            << "Unknown communication type!" << LOG_END;

    if (mTrncvComP && mProtType == PROT_ZV)
        mTrncvProtP = new TrncvZvProt(mTrncvComP, idx);
    else if (mTrncvComP && mProtType == PROT_CATIA)
        mTrncvProtP = new TrncvCatiaProt(mTrncvComP, idx);
    else
        ZV_LOG(ERR, "FullMsgTransceiver", "FullMsgTransceiver")
            << "Unknown protocol type!" << LOG_END;

    mIsRemote = isRemote;

    if (mTrncvProtP) {
        // Set before the thread runs, so that the checking thread never takes
        // a thread that has not yet begun for one that has ended.
        mKeepReading = true;
        mIsReading = true;
        if (!mReadPt.start([this](const WorkerThread &) { readMessages(this); })) {
            mIsReading = false;
            mKeepReading = false;
            ZV_LOG(ERR, "FullMsgTransceiver", "FullMsgTransceiver")
                << "Error creating reading thread!" << LOG_END;
        }
    }
    // An endpoint without transport, framing or thread reads nothing and is
    // removed by the checking thread as an ended client.
    ZV_LOG(CRT, "FullMsgTransceiver", "FullMsgTransceiver")
        << "Transceiver[" << mIdx << "] '" << mApplId << "' with comId " << sd << " constructed."
        << LOG_END;
}

FullMsgTransceiver::~FullMsgTransceiver() {
    mIsDestructing = true;
    ZV_LOG(CRT, "FullMsgTransceiver", "~FullMsgTransceiver")
        << "Destructing Transceiver[" << mIdx << "], mApplId: '" << mApplId
        << "', address: " << ptrStr(this) << "..." << LOG_END;
    stopReadingThread();
    if (mReadPt.isRunning()) {
        // The owners destroy no endpoint whose thread is still in a request;
        // should one do so, the thread must still not outlive what it uses.
        ZV_LOG(ERR, "FullMsgTransceiver", "~FullMsgTransceiver")
            << "Waiting for the busy reading thread of transceiver[" << mIdx << "] ..." << LOG_END;
        mReadPt.stop();
    }
    // The transport closes the connection's socket as it goes.
    delete mTrncvComP;
    mTrncvComP = nullptr;
    delete mTrncvProtP;
    mTrncvProtP = nullptr;
    ZV_LOG(CRT, "FullMsgTransceiver", "~FullMsgTransceiver") << "Destructed." << LOG_END;
}

HWND FullMsgTransceiver::getComHdl() {
    return noComHdl();
}

void FullMsgTransceiver::readMessages(FullMsgTransceiver *self) {
    self->mIsReading = true;
    Util::raisePriority();
    ZV_LOG(CRT, "FullMsgTransceiver", "readMessages")
        << "Thread of FullMsgTransceiver[" << self->mIdx << "] started." << LOG_END;
    // Known before the first request when the owner has not told it.
    if (self->mComType == COM_TCP && !self->mIsRemote && self->mPeerUid.load() < 0)
        self->mPeerUid = TcpIpCom::findLocalPeerUid(self->mTrncvComP->getSd());
    int64_t heardMs = TrncvCom::nowMs();
    try {
        while (self->mKeepReading.load()) {
            ZV_LOG(ICM, "FullMsgTransceiver", "readMessages")
                << "FullMsgTransceiver[" << self->mIdx << "]: About to read next message ..."
                << LOG_END;
            std::unique_ptr<Message> msg(self->mTrncvProtP->readMsg(self->mReadTimeout));
            ZV_LOG(ICM, "FullMsgTransceiver", "readMessages")
                << "Message " << ptrStr(msg.get()) << " read." << LOG_END;
            if (!msg) {
                if (self->isIdleTooLong(heardMs))
                    break;
                continue;
            }
            heardMs = TrncvCom::nowMs();
            try {
                self->handleMsg(msg.get());
            } catch (const ZvError &) {
                ZV_LOG(WRN, "FullMsgTransceiver", "readMessages")
                    << "ZvError exception while reading!" << LOG_END;
            }
        }
    } catch (const TermSignal &) {
        ZV_LOG(CRT, "FullMsgTransceiver", "readMessages") << "TermSignal received" << LOG_END;
    } catch (const std::exception &e) {
        // Not one of ours: this client ends, the daemon goes on.
        ZV_LOG(ERR, "FullMsgTransceiver", "readMessages")
            << "Unexpected exception while handling a request: " << std::string(e.what())
            << LOG_END;
        self->dropClient();
    }
    // The connection is over: its writer thread and its socket go now, on
    // this thread, rather than with the endpoint.
    if (auto *tcp = dynamic_cast<TcpIpCom *>(self->mTrncvComP))
        tcp->endConnection();
    ZV_LOG(INF, "FullMsgTransceiver", "readMessages")
        << "Thread of FullMsgTransceiver[" << self->mIdx << "] ended." << LOG_END;
    // The endpoint may be deleted as soon as the flag falls: take what the
    // call after it needs first.
    DaemonIface *owner = self->mOwner;
    const int idx = self->mIdx;
    self->mIsReading = false;
    if (owner)
        owner->onClientEnded(idx);
}

bool FullMsgTransceiver::isIdleTooLong(int64_t heardMs) const {
    // This machine's clients may stay idle as long as they like.
    if (!mIsRemote || mComType != COM_TCP || TrncvCom::nowMs() - heardMs < REMOTE_IDLE_MS)
        return false;
    ZV_LOG(WRN, "FullMsgTransceiver", "readMessages")
        << "Remote transceiver[" << mIdx << "] has sent nothing for " << REMOTE_IDLE_MS / 60000
        << " minutes: connection closed." << LOG_END;
    return true;
}

void FullMsgTransceiver::handleMsg(Message *msg) {
    msg->mTrnIdx = mIdx;
    ZV_LOG(ICM, "FullMsgTransceiver", "handleMsg") << "Locking transceiver ..." << LOG_END;
    {
        // Any exception but a ComError leaves with the lock released.
        std::lock_guard<Mutex> lock(mMutex);
        ZV_LOG(ICM, "FullMsgTransceiver", "handleMsg") << "Transceiver locked." << LOG_END;
        try {
            if (mOwner)
                mOwner->handleMsgFromFullMsgTransceiver(msg, this);
        } catch (const ComError &) {
            ZV_LOG(ERR, "FullMsgTransceiver", "handleMsg") << "ComError detected!" << LOG_END;
        }
        ZV_LOG(ICM, "FullMsgTransceiver", "handleMsg") << "Unlocking transceiver ..." << LOG_END;
    }
    ZV_LOG(ICM, "FullMsgTransceiver", "handleMsg") << "Transceiver unlocked." << LOG_END;
}

void FullMsgTransceiver::stopReadingThread() {
    ZV_LOG(CRT, "FullMsgTransceiver", "stopReadingThread")
        << "Waiting for reading thread of transceiver[" << mIdx << "] to be ended ..." << LOG_END;
    mKeepReading = false;
    // The endpoint is going away: end the connection too, so that a read in
    // progress returns at once instead of after its time-out.
    if (mIsDestructing.load() && mTrncvComP)
        mTrncvComP->shutdownConnection();
    const int step = mReadTimeout / 2 > 0 ? mReadTimeout / 2 : 1;
    int count = 0;
    while (mIsReading.load() && count < 10) {
        // Look at the flag often, so that a thread that ends early is joined early.
        for (int waited = 0; waited < step && mIsReading.load(); waited += 5)
            Util::sleepMs(5);
        ++count;
        ZV_LOG(CRT, "FullMsgTransceiver", "stopReadingThread")
            << "Waiting for reading thread of transceiver[" << mIdx << "] to be ended ... ("
            << count << ", " << count * step << "ms), mIsReading: " << (mIsReading.load() ? 1 : 0)
            << LOG_END;
    }
    if (mIsReading.load()) {
        // The thread is inside a request that has not returned (a box, a
        // long update). It still uses this endpoint: it is left running, and
        // the owner keeps the endpoint until isReading() turns false.
        ZV_LOG(CRT, "FullMsgTransceiver", "stopReadingThread")
            << "Reading thread of transceiver[" << mIdx << "] still busy, left running." << LOG_END;
        return;
    }
    if (mReadPt.isRunning() || mReadPt.nativeHandle() != 0) {
        ZV_LOG(CRT, "FullMsgTransceiver", "stopReadingThread")
            << "Joining reading thread " << mReadPt.nativeHandle() << " ..." << LOG_END;
        mReadPt.stop();
        ZV_LOG(CRT, "FullMsgTransceiver", "stopReadingThread")
            << "pthread_join() returned with rc = 0, readPtRetP = " << ptrStr(nullptr) << LOG_END;
    }
    ZV_LOG(CRT, "FullMsgTransceiver", "stopReadingThread")
        << "Transceiver " << mIdx << "'s reading thread ended." << LOG_END;
    ZV_LOG(CRT, "FullMsgTransceiver", "stopReadingThread") << "Reading thread ended." << LOG_END;
}

[[gnu::hot]] int FullMsgTransceiver::writeMsg(Message *msg) {
    if (mTrncvProtP && msg)
        mTrncvProtP->writeMsg(*msg);
    return 0;
}

void FullMsgTransceiver::releaseConnection() {
    mKeepReading = false;
    mReadPt.stop();
    if (auto *tcp = dynamic_cast<TcpIpCom *>(mTrncvComP))
        tcp->endConnection();
}

void FullMsgTransceiver::dropClient() {
    if (mTrncvComP)
        mTrncvComP->shutdownConnection();
}

std::string FullMsgTransceiver::toString() {
    return baseText(*this) + " mTrncvComP: " + ptrStr(mTrncvComP) + "\n" +
           "mTrncvProtP: " + ptrStr(mTrncvProtP) + "\n" + "   mReadPt*: " + ptrStr(&mReadPt);
}

// ---------------------------------------------------------------- WinMsgTransceiver

WinMsgTransceiver::WinMsgTransceiver(DaemonIface *owner, int idx, WinMsgHandlerIface *handler,
                                     HWND comHdl, std::string applId, int pid)
    : Transceiver(owner, idx, COM_WINMSG, PROT_WINMSG, std::move(applId)), mWinMsgHandlerP(handler),
      mComHdl(comHdl) {
    mPid = pid;
    ZV_LOG(CRT, "WinMsgTransceiver", "WinMsgTransceiver")
        << "Transceiver[" << mIdx << "] '" << mApplId << "' with comHdl " << (intptr_t)mComHdl
        << " constructed." << LOG_END;
}

int WinMsgTransceiver::writeMsg(Message *msg) {
    if (!mOwner || !mOwner->isLegacyCom1() || !mWinMsgHandlerP || !msg)
        return 0;
    // The post never waits: a program that does not read its queue misses
    // messages, as a socket client that stops reading does.
    if (mWinMsgHandlerP->writeMsg(mComHdl, msg) == 0) {
        if (mIsQueueFull.load() && mIsQueueFull.exchange(false)) {
            // The spell that ends here was counted when it began.
            const int64_t n = mQueueFullCount.load();
            ZV_LOG(limitedType(INF, n), "WinMsgTransceiver", "writeMsg")
                << "Transceiver[" << mIdx << "] takes messages again." << countText(n) << LOG_END;
        }
        return 0;
    }
    const DWORD err = GetLastError();
    if (err == ERROR_NOT_ENOUGH_QUOTA) {
        if (!mIsQueueFull.exchange(true)) {
            const int64_t n = mQueueFullSpells.note();
            mQueueFullCount = n;
            ZV_LOG(limitedType(WRN, n), "WinMsgTransceiver", "writeMsg")
                << "Transceiver[" << mIdx << "]: the queue of window " << (intptr_t)mComHdl
                << " is full; its messages are dropped until it reads again." << countText(n)
                << LOG_END;
        }
        return -1;
    }
    if (!mIsUnservedNamed.exchange(true)) {
        ZV_LOG(WRN, "WinMsgTransceiver", "writeMsg")
            << "Transceiver[" << mIdx << "] '" << mApplId << "' (pid " << mPid
            << ") cannot be served: "
            << (err == ERROR_INVALID_WINDOW_HANDLE
                    ? std::string("its window ") + std::to_string((intptr_t)mComHdl) +
                          " is not on the desktop"
                    : std::string("its window ") + std::to_string((intptr_t)mComHdl) +
                          " cannot be reached (error " + std::to_string(err) + ")")
            << "; its messages are dropped." << LOG_END;
    }
    return -1;
}

std::string WinMsgTransceiver::toString() {
    std::ostringstream os;
    os << "    mComHdl: " << (intptr_t)mComHdl << " (=0x" << std::hex << (uintptr_t)mComHdl << ")"
       << "\n";
    return baseText(*this) + os.str();
}
