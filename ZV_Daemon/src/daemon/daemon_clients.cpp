// The client list: every program connected to the daemon is a Transceiver
// in a slot of mTrncvPList, whose index is the client index of the wire.
//
// Slots are read and changed only under mRemTrnscvMutex, so that no thread
// ever reads the list while it grows. A client is taken out of its slot under
// the lock and destroyed after the lock has been released: its destruction
// waits for its reading thread, which may itself be waiting for that lock in
// the routing. Removal happens on the checking thread (or in the daemon's
// destructor); a request that wants its own client gone only marks it, and a
// client whose reading thread ends leaves its slot at once but is destroyed
// by the checking thread too.
#include <algorithm>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "daemon.h"
#include "logging.h"
#include "client_transceiver.h"
#include "util.h"

namespace {

// mRemTrnscvMutex held for one scope.
using ListLock = std::lock_guard<Mutex>;

bool isOwnReadingThread(Transceiver *trncv) {
    auto *full = dynamic_cast<FullMsgTransceiver *>(trncv);
    return full != nullptr && full->isOwnReadingThread();
}

// Whether the client's reading thread still runs (a window client has none).
bool isReadingThreadBusy(Transceiver *trncv) {
    auto *full = dynamic_cast<FullMsgTransceiver *>(trncv);
    return full != nullptr && full->isReading();
}

// What a checking pass needs of one client, taken under the list's lock.
struct ClientState {
    int mIdx;
    Transceiver *mTrncv;
    int mComType;
    bool mIsReading;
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
    int idx = -1;
    std::string dump;
    {
        ListLock lock(mRemTrnscvMutex);
        idx = getFreeTrncvIdx();
        if (idx < 0) {
            ZV_LOG(ERR, "Daemon", "addFullMsgTransceiver")
                << "No free transceiver slot for comId " << sd << "!" << LOG_END;
            return -1;
        }
        mIsTrncvToRemove[idx] = false;
        auto *trncv = new FullMsgTransceiver(this, idx, mComType, sd, isRemote,
                                             Transceiver::PROT_ZV, UNNAMED_TRNCV_ID);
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

int Daemon::addWinMsgTransceiver(HWND comHdl, const std::string &applId, int pid) {
    const bool isSinglePerAppl = mClientValues.get()->mIsSingleComPerAppl;
    ZV_LOG(CRT, "Daemon", "addWinMsgTransceiver")
        << "Adding transceiver '" << applId << "': comHdl: " << (intptr_t)comHdl << ", pid: " << pid
        << " ..." << LOG_END;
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
        ZV_LOG(ERR, "Daemon", "addWinMsgTransceiver")
            << "No free transceiver slot for '" << applId << "'!" << LOG_END;
        return -1;
    }
    mIsTrncvToRemove[idx] = false;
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

void Daemon::markTransceiverForRemoval(int idx) {
    if (idx >= 0 && idx < MAX_CLIENT_SLOTS)
        mIsTrncvToRemove[idx] = true;
}

bool Daemon::isMarkedForRemoval(int idx) const {
    return idx >= 0 && idx < MAX_CLIENT_SLOTS && mIsTrncvToRemove[idx].load();
}

void Daemon::setTrncvIdentity(Transceiver *trncv, const std::string &applId, int pid) {
    ListLock lock(mRemTrnscvMutex);
    trncv->mApplId = applId;
    trncv->mPid = pid;
}

bool Daemon::isOtherUsersClient(Transceiver *trncv) const {
    if (trncv->mIsRemote)
        return false;
    // -1: the kernel did not tell (no socket); only a known other owner is
    // refused.
    int uid = trncv->getPeerUid();
    return uid >= 0 && uid != mOwnUid.load();
}

void Daemon::remTransceiver(int idx) {
    remTransceiver(idx, nullptr);
}

void Daemon::remTransceiver(int idx, Transceiver *expected) {
    Transceiver *trncv = nullptr;
    {
        ListLock lock(mRemTrnscvMutex);
        if (idx < 0 || idx >= static_cast<int>(mTrncvPList.size()))
            return;
        trncv = mTrncvPList[idx];
        // The slot may have been freed and taken by a new client since the
        // caller looked: that one is not meant.
        if (trncv == nullptr || (expected != nullptr && trncv != expected))
            return;
        if (isOwnReadingThread(trncv)) {
            // Its destruction would wait for this very thread, and the
            // request's reply and lock still need the client.
            markTransceiverForRemoval(idx);
            return;
        }
        ZV_LOG(CRT, "Daemon", "remTransceiver")
            << "Removing transceiver  mTrncvPList[" << idx
            << "]: " << Util::toString(static_cast<const void *>(trncv)) << " ..." << LOG_END;
        mTrncvPList[idx] = nullptr;
        if (idx < MAX_CLIENT_SLOTS)
            mIsTrncvToRemove[idx] = false;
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
    {
        ListLock lock(mRemTrnscvMutex);
        auto refused = std::find_if(mRefusedTrncvs.begin(), mRefusedTrncvs.end(),
                                    [](Transceiver *t) { return isOwnReadingThread(t); });
        if (refused != mRefusedTrncvs.end()) {
            mEndedTrncvs.push_back(*refused);
            mRefusedTrncvs.erase(refused);
        } else {
            if (idx < 0 || idx >= static_cast<int>(mTrncvPList.size()))
                return;
            Transceiver *trncv = mTrncvPList[idx];
            // Only the ending thread's own client: the checking thread may
            // have removed it already and the slot may hold a new one.
            if (trncv == nullptr || !isOwnReadingThread(trncv))
                return;
            mTrncvPList[idx] = nullptr;
            if (idx < MAX_CLIENT_SLOTS)
                mIsTrncvToRemove[idx] = false;
            mEndedTrncvs.push_back(trncv);
        }
    }
    requestClientCheck();
}

bool Daemon::admitPeer(Transceiver *trncv) {
    if (!isOtherUsersClient(trncv))
        return true;
    ListLock lock(mRemTrnscvMutex);
    const int idx = trncv->mIdx;
    if (idx >= 0 && idx < static_cast<int>(mTrncvPList.size()) && mTrncvPList[idx] == trncv) {
        ZV_LOG(WRN, "Daemon", "admitPeer")
            << "Transceiver " << idx << " of user " << trncv->getPeerUid()
            << " leaves its slot: it is refused." << LOG_END;
        mTrncvPList[idx] = nullptr;
        if (idx < MAX_CLIENT_SLOTS)
            mIsTrncvToRemove[idx] = false;
        mRefusedTrncvs.push_back(trncv);
    }
    return false;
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
                               isMarkedForRemoval(static_cast<int>(i)), trncv->getComHdl()});
        }
    }
    // Only this thread removes clients, so each slot still holds the client
    // seen above; the window lookups run without the lock.
    for (const ClientState &client : clients) {
        bool isGone = false;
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
            remTransceiver(client.mIdx, client.mTrncv);
    }
    ZV_LOG(DBG, "Daemon", "checkTransceivers")
        << "trncvNum: " << static_cast<int>(clients.size()) << LOG_END;
}
