// The answers a device owes to the requests of clients forwarded to it.
//
// A client's request goes to the device and returns at once; the device's
// answer carries the client's transceiver byte and reaches the clients on
// the device's reading thread. A device that goes (its port lost, removed,
// its reading stopped) before it answers leaves such a request without an
// answer: the daemon answers it then, with the request's reply type and
// WRONG_DEVICE_IDX, as it answers a request to a device that is not there.
//
// Every call is short and takes only this object's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

class AwaitedAnswers {
public:
    // More requests than this awaited at once: the oldest is given up (a
    // device that answers nothing while it stays).
    static constexpr size_t MAX_AWAITED = 64;

    // A request of requestType went out with transceiver byte trn; the
    // device answers it with a message of answerType and the same byte. Its
    // ticket, or none when the device is gone already (the caller answers).
    std::optional<uint64_t> await(int trn, int requestType, int answerType) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mIsClosed)
            return std::nullopt;
        if (mAwaited.size() >= MAX_AWAITED)
            mAwaited.pop_front();
        mAwaited.push_back(Awaited{mNextTicket, trn, requestType, answerType});
        return mNextTicket++;
    }

    // A message of type with transceiver byte trn came from the device: it
    // answers the oldest request that waits for it. True when one did.
    bool answer(int trn, int type) {
        std::lock_guard<std::mutex> lock(mMutex);
        for (auto it = mAwaited.begin(); it != mAwaited.end(); ++it) {
            if (it->mTrn == trn && it->mAnswerType == type) {
                mAwaited.erase(it);
                return true;
            }
        }
        return false;
    }

    // The request of ticket awaits nothing any more (nothing went out that
    // the device answers). True when it still awaited its answer; false when
    // it was answered meanwhile, by the device or by close.
    bool forget(uint64_t ticket) {
        std::lock_guard<std::mutex> lock(mMutex);
        for (auto it = mAwaited.begin(); it != mAwaited.end(); ++it) {
            if (it->mTicket == ticket) {
                mAwaited.erase(it);
                return true;
            }
        }
        return false;
    }

    // The device is gone: the types of the requests still unanswered, oldest
    // first, for the caller to answer; from now on nothing is awaited.
    std::vector<int> close() {
        std::lock_guard<std::mutex> lock(mMutex);
        mIsClosed = true;
        std::vector<int> types;
        for (const Awaited &awaited : mAwaited)
            types.push_back(awaited.mRequestType);
        mAwaited.clear();
        return types;
    }

private:
    struct Awaited {
        uint64_t mTicket;
        int mTrn;
        int mRequestType;
        int mAnswerType;
    };
    std::mutex mMutex;
    std::deque<Awaited> mAwaited;
    uint64_t mNextTicket = 1;
    bool mIsClosed = false;
};
