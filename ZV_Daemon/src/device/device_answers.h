// The requests of clients forwarded to one device, and the answers they are
// owed.
//
// A device is a half-duplex partner that answers one request after the
// other, and the daemon speaks to it as a serial master does: one request
// in flight at a time, with its answer time counted from its write; the
// others wait here, in the order they came. The answer that comes belongs
// to the request in flight, so nothing has to be guessed from transceiver
// bytes and types among many. A request whose time passes without an answer
// is answered by the daemon with an error, and an answer that comes after
// that belongs to nobody. A request the queue cannot take is refused at once
// and never goes to the device. A device that goes (its port lost, removed,
// its reading stopped) leaves the request in flight and those queued to the
// daemon, which answers them as it answers a request to a device that is
// not there.
//
// The device's request thread is the writer: it takes the next request when
// nothing is in flight, and ends the one in flight when its time is up. Every
// call is short and takes only this object's lock.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "message.h"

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
    // The daemon has answered the request already: it goes to the device in
    // its turn, but neither the device's answer nor an error reaches anyone.
    bool mIsAnswered = false;
    // The LED the request is about (its answer names it), else NO_LED.
    static constexpr int NO_LED = -1;
    int mLed = NO_LED;
};

class DeviceRequests {
public:
    // The queue takes this many requests in all, one connection's at most
    // MAX_QUEUED_PER_ASKER, so that however much one client has queued a
    // request of every other client slot (126) still finds room.
    static constexpr size_t MAX_QUEUED = 256;
    static constexpr size_t MAX_QUEUED_PER_ASKER = 128;
    // The deadline of a request being written: it starts when the write ends.
    static constexpr int64_t NO_DEADLINE = INT64_MAX;
    // The longest wait of the writer between two looks at the clock while a
    // request is in flight: a clock that tests step by hand is seen soon.
    static constexpr int64_t CLOCK_LOOK_MS = 50;

    enum class Taken {
        Queued,  // it goes to the device in its turn and is answered once
        Busy,    // the queue is full: refused, never sent
        Closed,  // the device is gone: nothing goes to it any more
    };

    // What the writer is to do next.
    struct Step {
        enum class Kind {
            None,     // nothing (the thread is to end, or the device is gone)
            Send,     // write mMsg: it is in flight now, without a deadline
            TimedOut  // the request in flight has had its time: answer it
        };
        Kind mKind = Kind::None;
        AwaitedAnswer mAwaited;
        std::unique_ptr<Message> mMsg;
    };

    // A request of requestType for asker, answered by a message of
    // answerType; msg is what goes to the device.
    Taken submit(const AnswerAsker &asker, int requestType, int answerType,
                 std::unique_ptr<Message> msg, bool isAnswered = false,
                 int led = AwaitedAnswer::NO_LED) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mIsClosed)
            return Taken::Closed;
        const auto ofAsker = std::count_if(mQueue.begin(), mQueue.end(), [&](const Queued &q) {
            return q.mAwaited.mAsker.mTrn == asker.mTrn &&
                   q.mAwaited.mAsker.mSerial == asker.mSerial;
        });
        if (mQueue.size() >= MAX_QUEUED || static_cast<size_t>(ofAsker) >= MAX_QUEUED_PER_ASKER)
            return Taken::Busy;
        mQueue.push_back(
            Queued{AwaitedAnswer{mNextTicket++, asker, requestType, answerType, isAnswered, led},
                   std::move(msg)});
        mChanged.notify_all();
        return Taken::Queued;
    }

    // The writer's wait for its next step: a request to send when none is in
    // flight, or the end of the one in flight when nowMs() has reached its
    // deadline. None when isToRun() turns false or the device is gone.
    Step waitForStep(const std::function<bool()> &isToRun, int64_t (*nowMs)()) {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            Step step;
            if (!isToRun() || mIsClosed)
                return step;
            if (mInFlight) {
                const int64_t now = nowMs();
                if (mDeadlineMs != NO_DEADLINE && now >= mDeadlineMs) {
                    step.mKind = Step::Kind::TimedOut;
                    step.mAwaited = *mInFlight;
                    mInFlight.reset();
                    return step;
                }
                const int64_t left = mDeadlineMs == NO_DEADLINE ? CLOCK_LOOK_MS : mDeadlineMs - now;
                mChanged.wait_for(lock, std::chrono::milliseconds(std::min(left, CLOCK_LOOK_MS)));
                continue;
            }
            if (!mQueue.empty()) {
                step.mKind = Step::Kind::Send;
                step.mAwaited = mQueue.front().mAwaited;
                step.mMsg = std::move(mQueue.front().mMsg);
                mQueue.pop_front();
                mInFlight = step.mAwaited;
                mDeadlineMs = NO_DEADLINE;
                return step;
            }
            mChanged.wait(lock);
        }
    }

    // The request of ticket has gone out: its time runs from deadlineMs -
    // the answer time, that is from now. Nothing when it was answered
    // meanwhile.
    void sent(uint64_t ticket, int64_t deadlineMs) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mInFlight && mInFlight->mTicket == ticket)
            mDeadlineMs = deadlineMs;
        mChanged.notify_all();
    }

    // The request of ticket awaits nothing any more (nothing went out that
    // the device answers): true when it was still in flight, unanswered.
    bool finish(uint64_t ticket) {
        std::lock_guard<std::mutex> lock(mMutex);
        mChanged.notify_all();
        if (!mInFlight || mInFlight->mTicket != ticket)
            return false;
        mInFlight.reset();
        return true;
    }

    // A message of type came from the device: it answers the request in
    // flight when that awaits this type and isFrom says the message is its
    // answer (the asker's transceiver byte, or made for it). Its asker, or
    // none when it answers no request.
    std::optional<AwaitedAnswer> answer(int type,
                                        const std::function<bool(const AwaitedAnswer &)> &isFrom) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mInFlight || mInFlight->mAnswerType != type || !isFrom(*mInFlight))
            return std::nullopt;
        std::optional<AwaitedAnswer> answered = mInFlight;
        mInFlight.reset();
        mChanged.notify_all();
        return answered;
    }

    // Wakes the writer, so that it looks at its clock and run flag now.
    void wake() {
        std::lock_guard<std::mutex> lock(mMutex);
        mChanged.notify_all();
    }

    // The device is gone: the requests still unanswered, the one in flight
    // first, for the caller to answer; from now on nothing is taken.
    std::vector<AwaitedAnswer> close() {
        std::lock_guard<std::mutex> lock(mMutex);
        mIsClosed = true;
        std::vector<AwaitedAnswer> owed;
        if (mInFlight && !mInFlight->mIsAnswered)
            owed.push_back(*mInFlight);
        mInFlight.reset();
        for (const Queued &q : mQueue)
            if (!q.mAwaited.mIsAnswered)
                owed.push_back(q.mAwaited);
        mQueue.clear();
        mChanged.notify_all();
        return owed;
    }

    // For tests and logs: the request in flight (none), its deadline (none
    // while it is being written), and how many wait.
    std::optional<AwaitedAnswer> inFlight() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mInFlight;
    }
    std::optional<int64_t> inFlightDeadline() {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mInFlight || mDeadlineMs == NO_DEADLINE)
            return std::nullopt;
        return mDeadlineMs;
    }
    size_t queuedCount() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mQueue.size();
    }

private:
    struct Queued {
        AwaitedAnswer mAwaited;
        std::unique_ptr<Message> mMsg;
    };

    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<Queued> mQueue;
    std::optional<AwaitedAnswer> mInFlight;
    int64_t mDeadlineMs = NO_DEADLINE;
    uint64_t mNextTicket = 1;
    bool mIsClosed = false;
};
