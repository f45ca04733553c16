// The client list: every program connected to the daemon is a Transceiver
// in a slot of mTrncvPList, whose index is the client index of the wire.
//
// Slots are read and changed only under mRemTrnscvMutex, so that no thread
// ever reads the list while it grows. A client is taken out of its slot under
// the lock and destroyed after the lock has been released: its destruction
// waits for its reading thread, which may itself be waiting for that lock in
// the routing. Removal happens on the checking thread (or in the daemon's
// destructor); a request that wants its own client gone only marks it.
//
// Who is a client at all is decided on the accept thread, before anything
// else: a local peer (any peer of this machine, from whatever address it
// connects; the transport asks the kernel) is one when the kernel names the
// daemon's own user as the owner of its socket; any other local peer, and
// one whose user cannot be found, goes to the refusal desk and never sees a
// slot. A client whose
// reading thread ends keeps its slot until the ending thread has joined its
// threads and closed its socket, so that the clients' threads never exceed
// two per slot however fast connections come and go; what is left of it is
// destroyed by the checking thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "daemon.h"
#include "logging.h"
#include "process_end.h"
#include "client_transceiver.h"
#include "trncv_com.h"
#include "util.h"
#include "zvplat/desk_keep.h"
#include "zvplat/private_folders.h"

namespace {

bool isOwnReadingThread(Transceiver *trncv) {
    auto *full = dynamic_cast<FullMsgTransceiver *>(trncv);
    return full != nullptr && full->isOwnReadingThread();
}

// Whether the client's reading thread still runs (a window client has none).
bool isReadingThreadBusy(Transceiver *trncv) {
    auto *full = dynamic_cast<FullMsgTransceiver *>(trncv);
    return full != nullptr && full->isReading();
}

// Whether the client's reading thread has stopped reading but not yet made
// its last call (onClientEnded), which hands the client on itself.
bool isReadingThreadLeaving(Transceiver *trncv) {
    auto *full = dynamic_cast<FullMsgTransceiver *>(trncv);
    return full != nullptr && !full->isReading() && full->mReadPt.isRunning();
}

// Joins the threads of a socket client whose reading thread has returned, so
// that its slot is never free while they still run. The thread has made its
// last call, so the join waits for no lock; safe under the list's lock.
void releaseEndedClient(Transceiver *trncv) {
    auto *full = dynamic_cast<FullMsgTransceiver *>(trncv);
    if (full != nullptr && !full->isReading() && !full->mReadPt.isRunning())
        full->releaseConnection();
}

// Whether the peer of the connected socket sd has already closed or reset
// the connection.
bool isConnectionGone(int sd) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(sd, reinterpret_cast<sockaddr *>(&peer), &len) != 0)
        return true;
    pollfd pfd{sd, POLLRDHUP, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// What a checking pass needs of one client, taken under the list's lock.
struct ClientState {
    int mIdx;
    Transceiver *mTrncv;
    int mComType;
    bool mIsReading;
    bool mIsLeaving;
    bool mIsMarked;
    HWND mComHdl;
};

}  // namespace

int Daemon::getFreeTrncvIdx() {
    return takeFreeSlot(mTrncvPList);
}

int Daemon::addFullMsgTransceiver(int sd, bool isRemote) {
    ZV_LOG(TRC, "Daemon", "addFullMsgTransceiver")
        << "Adding FullMsgTransceiver '" << UNNAMED_TRNCV_ID << "' with comId " << sd << " ..."
        << LOG_END;
    // A peer on another computer has no user here; the dispatch table says
    // what it may ask.
    const int peerUid = isRemote ? -1 : TcpIpCom::findLocalPeerUid(sd);
    if (!isRemote && (peerUid < 0 || peerUid != mOwnUid.load())) {
        logRefusedPeer(sd, peerUid);
        mRefusedPeers.take(sd);
        return NOT_ADMITTED;
    }
    int idx = -1;
    std::string dump;
    {
        std::unique_lock<Mutex> lock(mRemTrnscvMutex);
        // Not worth a wait: the accept thread would keep this machine's
        // clients waiting behind a flood from the network.
        if (isRemote && countRemoteClients() >= MAX_REMOTE_SLOTS) {
            logNoFreeSlot(sd, isRemote);
            return NO_FREE_SLOT;
        }
        idx = getFreeTrncvIdx();
        // A slot whose client has ended is free as soon as the ending thread
        // has that client's threads back: worth a short wait, unlike a slot
        // of a live client.
        auto isAnyEnding = [this] {
            return std::any_of(mIsTrncvEnding.begin(), mIsTrncvEnding.end(),
                               [](const std::atomic<bool> &f) { return f.load(); });
        };
        if (idx < 0 && isAnyEnding()) {
            mSlotFreedCv.wait_for(lock, std::chrono::milliseconds(SLOT_WAIT_MS),
                                  [&] { return (idx = getFreeTrncvIdx()) >= 0 || !isAnyEnding(); });
        }
        if (idx < 0) {
            logNoFreeSlot(sd, isRemote);
            return NO_FREE_SLOT;
        }
        // Before the first client can end.
        if (!mEndingThread.isRunning())
            mEndingThread.start([this](const WorkerThread &self) { runEndingThread(self); });
        mIsTrncvEnding[idx] = false;
        auto *trncv = new FullMsgTransceiver(this, idx, mComType, sd, isRemote,
                                             Transceiver::PROT_ZV, UNNAMED_TRNCV_ID, peerUid);
        mTrncvPList[idx] = trncv;
        // Under the lock: the client may end and be removed at once.
        dump = trncv->toString();
        // The new client learns the foreground application from the next
        // foreground check, which sees a change; set before anyone can see
        // the client.
        mIsFgRecheckForced = true;
        mFgApplPid = -1;
    }
    ZV_LOG(TRC, "Daemon", "addFullMsgTransceiver")
        << "FullMsgTransceiver at position " << idx << " added:\n"
        << dump << LOG_END;
    return idx;
}

void Daemon::logRefusedPeer(int sd, int peerUid) {
    const LogPeer peer = LogPeer::local(peerUid);
    if (peerUid >= 0) {
        const PeerCount n = mPeerLines.mOtherUser.note(peer);
        ZV_LOG(limitedType(ERR, n), "Daemon", "addFullMsgTransceiver")
            << "Connection on socket " << sd << " refused: its socket belongs to user " << peerUid
            << "!" << countText(n, peer) << LOG_END;
        return;
    }
    // A peer that has left before its user could be looked up is no fault
    // of anyone's: connections come and go.
    const bool isGone = isConnectionGone(sd);
    PeerLogLimit &lines = isGone ? mPeerLines.mGoneUser : mPeerLines.mUnknownUser;
    const PeerCount n = lines.note(peer);
    ZV_LOG(limitedType(isGone ? WRN : ERR, n), "Daemon", "addFullMsgTransceiver")
        << "Connection on socket " << sd
        << " refused: the user of its socket could not be determined!" << countText(n, peer)
        << LOG_END;
}

void Daemon::logNoFreeSlot(int sd, bool isRemote) {
    const LogPeer peer =
        LogPeer::ofSocket(sd, isRemote, isRemote ? -1 : TcpIpCom::findLocalPeerUid(sd));
    const PeerCount n = mPeerLines.mNoSlot.note(peer);
    // The one line of the refusal, with where the connection came from.
    sockaddr_in from{};
    socklen_t len = sizeof from;
    std::string where = "an unknown address";
    if (::getpeername(sd, reinterpret_cast<sockaddr *>(&from), &len) == 0 &&
        from.sin_family == AF_INET) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        where = std::string(text) + ", port " + std::to_string(ntohs(from.sin_port));
    }
    ZV_LOG(limitedType(WRN, n), "Daemon", "addFullMsgTransceiver")
        << "No free client slot: connection from " << where << " on socket " << sd << " closed."
        << peerText(n, peer) << LOG_END;
}

int Daemon::countRemoteClients() const {
    return static_cast<int>(
        std::count_if(mTrncvPList.begin(), mTrncvPList.end(), [](const Transceiver *trncv) {
            return trncv != nullptr && trncv->mIsRemote;
        }));
}

int Daemon::addWinMsgTransceiver(HWND comHdl, const std::string &applId, int pid) {
    const bool isSinglePerAppl = mClientValues.get()->mIsSingleComPerAppl;
    ZV_LOG(CRT, "Daemon", "addWinMsgTransceiver")
        << "Adding transceiver '" << applId << "': comHdl: " << (intptr_t)comHdl << ", pid: " << pid
        << " ..." << LOG_END;
    // The registration is the daemon's, not the desktop folder's: the window
    // stays reachable if the folder is removed and made anew while its
    // process goes on without taking the new folder up.
    zvplat::keepWindowReachable(comHdl);
    // The search and the adding under one lock: the list cannot change in
    // between, and no other thread reads it while it grows.
    ListLock lock(mRemTrnscvMutex);
    for (size_t i = 0; i < mTrncvPList.size(); ++i) {
        Transceiver *trncv = mTrncvPList[i];
        if (trncv == nullptr)
            continue;
        ZV_LOG(DBG, "Daemon", "addWinMsgTransceiver")
            << "applIdInList: " << trncv->mApplId << ", pidInList: " << trncv->mPid
            << ", comHdlInList: " << (intptr_t)trncv->getComHdl() << LOG_END;
        bool isSameWindow = trncv->getComHdl() == comHdl;
        bool isSameProcess = isSinglePerAppl && trncv->mPid == pid && applId != "ugraf";
        if (isSameWindow || isSameProcess) {
            ZV_LOG(CRT, "Daemon", "addWinMsgTransceiver")
                << "Transceiver already there - do nothing." << LOG_END;
            return static_cast<int>(i);
        }
    }
    int idx = getFreeTrncvIdx();
    if (idx < 0) {
        ZV_LOG(WRN, "Daemon", "addWinMsgTransceiver")
            << "'" << applId << "' (pid " << pid
            << ") cannot be served: no free client slot for its window " << (intptr_t)comHdl << "."
            << LOG_END;
        zvplat::forgetKeptWindow(comHdl);
        return -1;
    }
    mIsTrncvEnding[idx] = false;
    auto *trncv = new WinMsgTransceiver(this, idx, &mWinMsgHandler, comHdl, applId, pid);
    mTrncvPList[idx] = trncv;
    ZV_LOG(CRT, "Daemon", "addWinMsgTransceiver") << "Transceiver added:\n"
                                                  << trncv->toString() << LOG_END;
    return idx;
}

bool Daemon::checkIfComHdlAlreadyThere(HWND comHdl) {
    ListLock lock(mRemTrnscvMutex);
    for (Transceiver *trncv : mTrncvPList) {
        if (trncv != nullptr && trncv->getComHdl() == comHdl) {
            ZV_LOG(TRC, "Daemon", "checkIfComHdlAlreadyThere")
                << "ComHdl already there." << LOG_END;
            return true;
        }
    }
    return false;
}

void Daemon::markTransceiverForRemoval(Transceiver *trncv) {
    if (trncv != nullptr)
        trncv->mIsRemoved = true;
}

bool Daemon::isMarkedForRemoval(const Transceiver *trncv) {
    return trncv != nullptr && trncv->mIsRemoved.load();
}

void Daemon::setTrncvIdentity(Transceiver *trncv, const std::string &applId, int pid) {
    ListLock lock(mRemTrnscvMutex);
    trncv->mApplId = applId;
    trncv->mPid = pid;
}

[[gnu::hot]] bool Daemon::isOtherUsersClient(Transceiver *trncv) const {
    // Window clients are the desktop's; remote peers have no user here.
    if (trncv->mIsRemote || trncv->mComType != Transceiver::COM_TCP)
        return false;
    // A user that is not known is not the daemon's user.
    const int uid = trncv->getPeerUid();
    return uid < 0 || uid != mOwnUid.load();
}

void Daemon::remTransceiver(Transceiver *trncv) {
    if (trncv == nullptr)
        return;
    const int idx = trncv->mIdx;
    {
        ListLock lock(mRemTrnscvMutex);
        // Only while the client still holds its own slot: once it has left
        // it, the slot may hold a new client, which is not meant. A client
        // with the ending thread is that thread's.
        if (idx < 0 || idx >= static_cast<int>(mTrncvPList.size()) || mTrncvPList[idx] != trncv ||
            (idx < MAX_CLIENT_SLOTS && mIsTrncvEnding[idx].load()))
            return;
        // Whatever it still has buffered is not handled any more.
        markTransceiverForRemoval(trncv);
        if (isOwnReadingThread(trncv)) {
            // Its destruction would wait for this very thread, and the
            // request's reply and lock still need the client.
            return;
        }
        ZV_LOG(CRT, "Daemon", "remTransceiver")
            << "Removing transceiver  mTrncvPList[" << idx
            << "]: " << Util::toString(static_cast<const void *>(trncv)) << " ..." << LOG_END;
        releaseEndedClient(trncv);
        mTrncvPList[idx] = nullptr;
        if (trncv->mComType == Transceiver::COM_WINMSG || trncv->mComType == Transceiver::COM_SHMEM)
            zvplat::forgetKeptWindow(trncv->getComHdl());
        if (isReadingThreadBusy(trncv)) {
            // Its reading thread is inside a request (a box, an update): its
            // connection ends now, and the client is destroyed once the
            // thread has let go of it, without anyone waiting for it.
            trncv->dropClient();
            mLeavingTrncvs.push_back(trncv);
            trncv = nullptr;
        }
    }
    if (trncv == nullptr) {
        ZV_LOG(CRT, "Daemon", "remTransceiver")
            << "Transceiver " << idx << " removed from the list; destroyed when its request ends."
            << LOG_END;
        return;
    }
    delete trncv;
    ZV_LOG(CRT, "Daemon", "remTransceiver") << "Transceiver removed." << LOG_END;
}

void Daemon::onClientEnded(int idx) {
    Transceiver *ended = nullptr;
    {
        ListLock lock(mRemTrnscvMutex);
        if (idx < 0 || idx >= static_cast<int>(mTrncvPList.size()))
            return;
        Transceiver *trncv = mTrncvPList[idx];
        // Only the ending thread's own client: the checking thread may
        // have removed it already and the slot may hold a new one.
        if (trncv == nullptr || !isOwnReadingThread(trncv))
            return;
        if (mEndingThread.isRunning() && idx < MAX_CLIENT_SLOTS) {
            // The slot stays taken until the client's threads are back.
            mIsTrncvEnding[idx] = true;
            ended = trncv;
        } else {
            mTrncvPList[idx] = nullptr;
            mEndedTrncvs.push_back(trncv);
        }
    }
    if (ended == nullptr) {
        requestClientCheck();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mEndingMutex);
        mEndingTrncvs.push_back(ended);
    }
    mEndingCv.notify_one();
}

void Daemon::runEndingThread(const WorkerThread &self) {
    while (self.isToRun()) {
        std::vector<Transceiver *> batch;
        {
            std::unique_lock<std::mutex> lock(mEndingMutex);
            mEndingCv.wait(lock, [&] { return !self.isToRun() || !mEndingTrncvs.empty(); });
            batch.swap(mEndingTrncvs);
        }
        if (batch.empty())
            continue;
        // Without the list's lock: the joins wait for reading threads that
        // may still be leaving the routing.
        for (Transceiver *trncv : batch) {
            if (auto *full = dynamic_cast<FullMsgTransceiver *>(trncv))
                full->releaseConnection();
        }
        {
            ListLock lock(mRemTrnscvMutex);
            for (Transceiver *trncv : batch) {
                const int idx = trncv->mIdx;
                if (idx < 0 || idx >= static_cast<int>(mTrncvPList.size()) ||
                    mTrncvPList[idx] != trncv)
                    continue;
                mTrncvPList[idx] = nullptr;
                mIsTrncvEnding[idx] = false;
                mEndedTrncvs.push_back(trncv);
            }
        }
        mSlotFreedCv.notify_all();
        requestClientCheck();
    }
}

void Daemon::stopEndingThread() {
    mEndingThread.stop([this] {
        std::lock_guard<std::mutex> lock(mEndingMutex);
        mEndingCv.notify_all();
    });
    // Clients handed over too late are still in their slots, where the
    // daemon's destructor finds them.
    std::lock_guard<std::mutex> lock(mEndingMutex);
    mEndingTrncvs.clear();
}

void Daemon::destroyEndedTransceivers() {
    std::vector<Transceiver *> ended;
    {
        ListLock lock(mRemTrnscvMutex);
        ended.swap(mEndedTrncvs);
        // Removed clients whose request has ended meanwhile.
        auto isEnded = [](Transceiver *trncv) { return !isReadingThreadBusy(trncv); };
        std::copy_if(mLeavingTrncvs.begin(), mLeavingTrncvs.end(), std::back_inserter(ended),
                     isEnded);
        mLeavingTrncvs.erase(std::remove_if(mLeavingTrncvs.begin(), mLeavingTrncvs.end(), isEnded),
                             mLeavingTrncvs.end());
    }
    for (Transceiver *trncv : ended) {
        ZV_LOG(CRT, "Daemon", "remTransceiver")
            << "Removing transceiver  mTrncvPList[" << trncv->mIdx
            << "]: " << Util::toString(static_cast<const void *>(trncv)) << " ..." << LOG_END;
        // Joins the reading thread, which has made its last call.
        delete trncv;
        ZV_LOG(CRT, "Daemon", "remTransceiver") << "Transceiver removed." << LOG_END;
    }
}

void Daemon::checkPrivateFolders() {
    // Window clients find the daemon in the desktop folder, and devices
    // come through the bus folder: one removed under the daemon is taken up
    // again, and one that cannot be ends the daemon rather than leave it
    // running where nobody finds it.
    std::vector<std::string> takenUp;
    const std::string lost = zvplat::keepPrivateFolders(&takenUp);
    for (const std::string &folder : takenUp)
        ZV_LOG(WRN, "Daemon", "checkPrivateFolders")
            << folder << " was removed and has been taken up again." << LOG_END;
    if (lost.empty())
        return;
    ZV_LOG(ERR, "Daemon", "checkPrivateFolders")
        << lost << " The daemon cannot go on without it and stops." << LOG_END;
    throw ProcessEnd(PRIVATE_FOLDER_LOST_EXIT_CODE);
}

void Daemon::checkTransceivers() {
    destroyEndedTransceivers();
    std::vector<ClientState> clients;
    {
        ListLock lock(mRemTrnscvMutex);
        for (size_t i = 0; i < mTrncvPList.size(); ++i) {
            Transceiver *trncv = mTrncvPList[i];
            if (trncv == nullptr)
                continue;
            clients.push_back({static_cast<int>(i), trncv, trncv->mComType, trncv->isReading(),
                               isReadingThreadLeaving(trncv), isMarkedForRemoval(trncv),
                               trncv->getComHdl()});
        }
    }
    // Only this thread removes clients, so each slot still holds the client
    // seen above; the window lookups run without the lock.
    for (const ClientState &client : clients) {
        bool isGone = false;
        // Its own thread's last call hands it on (to the ending thread, or
        // frees its slot); removed here, its slot could be taken again while
        // that thread still runs.
        if (client.mIsLeaving)
            continue;
        switch (client.mComType) {
            case Transceiver::COM_TCP: isGone = !client.mIsReading; break;
            case Transceiver::COM_SHMEM:
            case Transceiver::COM_WINMSG:
                isGone = !WinMsgHandler::isWindowThere(client.mComHdl);
                break;
            default:
                ZV_LOG(ERR, "Daemon", "checkTransceivers")
                    << "Unknown comType '" << client.mComType << "'!" << LOG_END;
                break;
        }
        if (isGone || client.mIsMarked)
            remTransceiver(client.mTrncv);
    }
    ZV_LOG(DBG, "Daemon", "checkTransceivers")
        << "trncvNum: " << static_cast<int>(clients.size()) << LOG_END;
}
