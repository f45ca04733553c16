#include "client_slots.h"

#include "message.h"
#include "client_transceiver.h"

namespace zvtest {

ClientSlots::~ClientSlots() {
    clear();
}

int ClientSlots::add(DaemonIface *owner, int sd, bool isRemote) {
    int idx = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        size_t i = 0;
        while (i < mList.size() && mList[i] != nullptr)
            ++i;
        if (i == mList.size())
            mList.push_back(nullptr);
        mList[i] = new FullMsgTransceiver(owner, static_cast<int>(i), Transceiver::COM_TCP, sd,
                                          isRemote, Transceiver::PROT_ZV, "unnamedTrncvr");
        idx = static_cast<int>(i);
    }
    mAdded.notify_all();
    return idx;
}

Transceiver *ClientSlots::at(size_t i) {
    std::lock_guard<std::mutex> lock(mMutex);
    return i < mList.size() ? mList[i] : nullptr;
}

Transceiver *ClientSlots::waitAt(size_t i, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mMutex);
    mAdded.wait_for(lock, limit, [&] { return i < mList.size() && mList[i] != nullptr; });
    return i < mList.size() ? mList[i] : nullptr;
}

int ClientSlots::removeEnded() {
    std::lock_guard<std::mutex> lock(mMutex);
    int n = 0;
    for (Transceiver *&t : mList) {
        if (t != nullptr && !t->isReading()) {
            delete t;
            t = nullptr;
            ++n;
        }
    }
    return n;
}

void ClientSlots::pushToAll(Message &msg, bool isOnlyReading) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (Transceiver *t : mList) {
        if (t == nullptr || (isOnlyReading && !t->isReading()))
            continue;
        msg.mTrnIdx = t->mIdx;
        t->writeMsg(&msg);
    }
}

void ClientSlots::clear() {
    std::vector<Transceiver *> list;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        list.swap(mList);
    }
    for (Transceiver *t : list)
        delete t;
}

}  // namespace zvtest
