// The record of messages that a test double was handed: one entry per
// message with its head, the client it came through and its whole wire image,
// safe to fill from any thread and to wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "message.h"
#include "wait.h"

namespace zvtest {

struct SeenMsg {
    int mType = -1;
    int mDevIdx = -99;
    int mTrnIdx = -99;  // as the head carried it
    int mErrCode = -99;
    // The client endpoint the message came through or went to; -1: none.
    int mClientIdx = -1;
    // The flag that came with the message: handleMsgFromDevice's flag, or,
    // for the transport double, that the endpoint's lock was held.
    bool mIsFlagSet = false;
    std::vector<char> mImage;  // the wire image: head, then body

    std::vector<char> body() const;
    // A fresh message of the recorded type, filled from the image; null for a
    // type the factory does not know.
    std::unique_ptr<Message> message() const;
    // The same, as its class; null when the message is not a T.
    template <class T> std::unique_ptr<T> as() const {
        std::unique_ptr<Message> msg = message();
        T *typed = dynamic_cast<T *>(msg.get());
        if (typed != nullptr)
            msg.release();
        return std::unique_ptr<T>(typed);
    }
};

class SeenMsgs {
public:
    void add(const Message &msg, int clientIdx = -1, bool isFlagSet = false);
    std::vector<SeenMsg> all() const;
    std::vector<SeenMsg> ofType(int type) const;
    size_t size() const;
    void clear();
    // Blocks until at least count messages (of the type) are recorded, or the
    // limit has passed; whether they are.
    bool waitForCount(size_t count, std::chrono::milliseconds limit =
                                        std::chrono::milliseconds(ARRIVAL_LIMIT_MS)) const;
    bool waitForType(
        int type, size_t count = 1,
        std::chrono::milliseconds limit = std::chrono::milliseconds(ARRIVAL_LIMIT_MS)) const;

private:
    size_t countLocked(int type) const;

    mutable std::mutex mMutex;
    mutable std::condition_variable mAdded;
    std::vector<SeenMsg> mSeen;
};

}  // namespace zvtest
