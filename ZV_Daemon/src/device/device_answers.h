// The answers a device owes to the requests of clients forwarded to it.
//
// A client's request goes to the device and returns at once; the device's
// answer carries the client's transceiver byte and comes back on the
// device's reading thread, where this record pairs it with its request, so
// that it reaches the client that asked and no other. A device that goes
// (its port lost, removed, its reading stopped) before it answers leaves
// such a request without an answer: the daemon answers it then, with the
// request's reply type and WRONG_DEVICE_IDX, as it answers a request to a
// device that is not there. So is a request given up because more than
// MAX_AWAITED wait at once.
//
// Every call is short and takes only this object's lock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

// The client that asked: its slot (the transceiver byte of the wire) and
// the serial of the connection in that slot, so that a later client in the
// same slot is never taken for it.
struct AnswerAsker {
    int mTrn = 0;
    uint64_t mSerial = 0;
};

// A request that awaits its answer.
struct AwaitedAnswer {
    uint64_t mTicket = 0;
    AnswerAsker mAsker;
    int mRequestType = 0;
    int mAnswerType = 0;
};

class AwaitedAnswers {
public:
    // More requests than this awaited at once: the oldest is given up (a
    // device that answers nothing while it stays), and answered at once.
    static constexpr size_t MAX_AWAITED = 64;

    struct Awaiting {
        // The request's ticket; none when the device is gone already (the
        // caller answers it).
        std::optional<uint64_t> mTicket;
        // The oldest request, given up to make room: the caller answers it.
        std::optional<AwaitedAnswer> mGivenUp;
    };

    // A request of requestType went out for asker; the device answers it
    // with a message of answerType and the asker's transceiver byte.
    Awaiting await(const AnswerAsker &asker, int requestType, int answerType) {
        std::lock_guard<std::mutex> lock(mMutex);
        Awaiting result;
        if (mIsClosed)
            return result;
        if (mAwaited.size() >= MAX_AWAITED) {
            result.mGivenUp = mAwaited.front();
            mAwaited.pop_front();
        }
        mAwaited.push_back(AwaitedAnswer{mNextTicket, asker, requestType, answerType});
        result.mTicket = mNextTicket++;
        return result;
    }

    // A message of type with transceiver byte trn came from the device: it
    // answers the oldest request of that client that waits for it, as the
    // device answers in turn. An answer the protocol made itself answers the
    // newest (isNewest): the request in hand, not one still at the device.
    // Its asker, or none when no request waits for it.
    std::optional<AnswerAsker> answer(int trn, int type, bool isNewest = false) {
        std::lock_guard<std::mutex> lock(mMutex);
        const auto isIt = [trn, type](const AwaitedAnswer &awaited) {
            return awaited.mAsker.mTrn == trn && awaited.mAnswerType == type;
        };
        auto it = mAwaited.end();
        if (isNewest) {
            auto back = std::find_if(mAwaited.rbegin(), mAwaited.rend(), isIt);
            if (back != mAwaited.rend())
                it = std::prev(back.base());
        } else {
            it = std::find_if(mAwaited.begin(), mAwaited.end(), isIt);
        }
        if (it == mAwaited.end())
            return std::nullopt;
        const AnswerAsker asker = it->mAsker;
        mAwaited.erase(it);
        return asker;
    }

    // The request of ticket awaits nothing any more (nothing went out that
    // the device answers). True when it still awaited its answer; false when
    // it was answered meanwhile, by the device, by close or by being given up.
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

    // The device is gone: the requests still unanswered, oldest first, for
    // the caller to answer; from now on nothing is awaited.
    std::vector<AwaitedAnswer> close() {
        std::lock_guard<std::mutex> lock(mMutex);
        mIsClosed = true;
        std::vector<AwaitedAnswer> owed(mAwaited.begin(), mAwaited.end());
        mAwaited.clear();
        return owed;
    }

private:
    std::mutex mMutex;
    std::deque<AwaitedAnswer> mAwaited;
    uint64_t mNextTicket = 1;
    bool mIsClosed = false;
};
