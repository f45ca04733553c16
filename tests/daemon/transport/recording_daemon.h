// A stand-in for the daemon core: it keeps a client list like the daemon's,
// builds a FullMsgTransceiver for every accepted socket, records every request
// handed to it, answers GET_SENS with DTA_SENS, and removes ended clients
// when a test runs its checking pass.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "message.h"
#include "message_classes.h"
#include "transceiver.h"
#include "transport_test_util.h"
#include "trncv_prot.h"

struct HandledMsg {
    int mType;
    int mDevIdx;
    int mTrnIdx;
    int mIdxOfEndpoint;
    bool mWasLocked;
};

class RecordingDaemon : public OwnerBase {
public:
    ~RecordingDaemon() override {
        for (Transceiver *t : mList)
            delete t;
    }

    int addFullMsgTransceiver(int sd, bool isRemote) override {
        std::lock_guard<std::mutex> lk(mListMutex);
        size_t i = 0;
        while (i < mList.size() && mList[i])
            ++i;
        if (i == mList.size())
            mList.push_back(nullptr);
        mList[i] = new FullMsgTransceiver(this, (int)i, Transceiver::COM_TCP, sd, isRemote,
                                          Transceiver::PROT_ZV, "unnamedTrncvr");
        ++mAdded;
        return (int)i;
    }

    void handleMsgFromFullMsgTransceiver(Message *msg, Transceiver *trncv) override {
        {
            std::lock_guard<std::mutex> lk(mRecMutex);
            mHandled.push_back({msg->mType, msg->mDevIdx, msg->mTrnIdx, trncv->mIdx,
                                trncv->mMutex.mIsLocked.load()});
        }
        if (mOnRequest)
            mOnRequest(msg, trncv);
        if (msg->mType == GET_SENS) {
            MsgDtaSens reply(msg->mDevIdx, msg->mTrnIdx, 0, 100 + msg->mDevIdx, 200);
            reply.write(*trncv->getTrncvProt());
        }
    }

    // The checking thread's pass: endpoints whose reading thread ended go.
    int removeEnded() {
        std::lock_guard<std::mutex> lk(mListMutex);
        int n = 0;
        for (auto &t : mList)
            if (t && !t->isReading()) {
                delete t;
                t = nullptr;
                ++n;
            }
        return n;
    }

    Transceiver *at(size_t i) {
        std::lock_guard<std::mutex> lk(mListMutex);
        return i < mList.size() ? mList[i] : nullptr;
    }

    // Pushes a message to every client, as the routing of device data does.
    void pushToAll(Message &msg) {
        std::lock_guard<std::mutex> lk(mListMutex);
        for (Transceiver *t : mList)
            if (t) {
                msg.mTrnIdx = t->mIdx;
                t->writeMsg(&msg);
            }
    }

    std::vector<HandledMsg> handled() {
        std::lock_guard<std::mutex> lk(mRecMutex);
        return mHandled;
    }

    std::function<void(Message *, Transceiver *)> mOnRequest;
    std::atomic<int> mAdded{0};

private:
    std::mutex mListMutex;
    std::vector<Transceiver *> mList;
    std::mutex mRecMutex;
    std::vector<HandledMsg> mHandled;
};
