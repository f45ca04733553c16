// The requests of clients forwarded to one device, and the answers they are
// owed.
//
// A device is a half-duplex partner that answers one request after the
// other, and the daemon speaks to it as a serial master does: one request
// in flight at a time, with its answer time counted from its write. The
// others wait here, in one queue per connection, and the connections take
// turns: each turn takes the first request of the next connection that has
// one, so that a request waits for at most one request of every other
// connection, however much they have queued.
//
// The answer that comes belongs to the request in flight when it can be its
// answer: the type it awaits, and what the answer names of the request (its
// asker's transceiver byte, a LED, the value a setter set) agrees. A request
// whose time passes without an answer is answered by the daemon with an
// error, and is still owed its answer by the device until the quiet time has
// passed: an answer that could be that one and is not the answer of the
// request in flight is the late answer, and goes to nobody.
// A kind of request (the same answer type and, for a LED, the same LED)
// that the device left unanswered is held, from whichever connection, while
// the others go past it: after a single loss for one answer time (the late
// answer of a slow device comes meanwhile, and a call of that kind is still
// answered within the client library's budget), or until the device
// answers a request sent after the lost one; after a second loss in a row
// for the quiet time, which another kind's answer does not end. Only an
// answer of the kind itself (in time or late) ends that. And until the
// device answers the kind again, its requests go after those of the kinds
// it answers. So a kind the device never answers costs the other kinds at
// most two answer times, then one each quiet time, however many
// connections flood it.
// A motion sample answers any request for one: such a request owes nothing,
// though it is held like any kind the device leaves unanswered.
//
// A request the queue cannot take is refused at once and never goes to the
// device. A device that goes (its port lost, removed, its reading stopped)
// leaves the request in flight and those queued to the daemon, which
// answers them as it answers a request to a device that is not there.
//
// The device's request thread is the writer: it takes the next request when
// nothing is in flight, and ends the one in flight when its time is up. Every
// call is short and takes only this object's lock.
#pragma once

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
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
    // The order in which the requests went to the device (0: not yet).
    uint64_t mSendSeq = 0;
    AnswerAsker mAsker;
    int mRequestType = 0;
    int mAnswerType = 0;
    // The daemon has answered the request already: it goes to the device in
    // its turn, but neither the device's answer nor an error reaches anyone.
    bool mIsAnswered = false;
    // The LED the request is about (its answer names it), else NO_LED.
    static constexpr int NO_LED = -1;
    int mLed = NO_LED;
    // The transceiver byte that the device's answer carries (its asker's),
    // or ANY_TRN when the protocol's answers name nobody.
    static constexpr int ANY_TRN = -1;
    int mAnswerTrn = ANY_TRN;
    // The value that the answer repeats (a LED's value set), else NO_VALUE.
    static constexpr int NO_VALUE = INT_MIN;
    int mValue = NO_VALUE;
    // Any motion sample answers it: it is never owed (a later sample is
    // no late answer), though held like any kind the device leaves
    // unanswered.
    bool mIsAnySample = false;
};

// Whether the two requests are of one kind, whose hold is the device's:
// the same answer type and, where the answer names a LED, the same LED. The
// asker's transceiver byte would tell their answers apart, but it does not
// part the kinds: the device that leaves one connection's request of a kind
// unanswered leaves the others' too.
inline bool isSameKind(const AwaitedAnswer &a, const AwaitedAnswer &b) {
    const auto isSame = [](int x, int y, int any) { return x == any || y == any || x == y; };
    return a.mAnswerType == b.mAnswerType && isSame(a.mLed, b.mLed, AwaitedAnswer::NO_LED);
}

class DeviceRequests {
public:
    // The queue takes this many requests in all, one connection's at most
    // MAX_QUEUED_PER_ASKER. A full queue refuses only a connection that
    // holds its share of it (MAX_QUEUED over the connections with requests
    // waiting) or more: a connection with less is always taken.
    static constexpr size_t MAX_QUEUED = 256;
    static constexpr size_t MAX_QUEUED_PER_ASKER = 128;
    // The deadline of a request being written: it starts when the write ends.
    static constexpr int64_t NO_DEADLINE = INT64_MAX;
    // The longest wait of the writer between two looks at the clock while a
    // request is in flight or held: a clock that tests step by hand is seen
    // soon.
    static constexpr int64_t CLOCK_LOOK_MS = 50;
    // How long after its deadline an owed answer is still awaited: the
    // quiet time, QUIET_FACTOR answer times and at least MIN_QUIET_MS.
    static constexpr int64_t QUIET_FACTOR = 5;
    static constexpr int64_t MIN_QUIET_MS = 5000;
    static int64_t quietMs(int64_t answerTimeMs) {
        return std::max(QUIET_FACTOR * answerTimeMs, MIN_QUIET_MS);
    }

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

    // What a message of the device is to the requests.
    struct Match {
        enum class Kind {
            None,      // no request's answer
            Answered,  // the answer of the request in flight, mAwaited
            Late       // the late answer of mAwaited, a request that had its time
        };
        Kind mKind = Kind::None;
        AwaitedAnswer mAwaited;
    };

    // A request for awaited.mAsker (its ticket is given here); msg is what
    // goes to the device.
    Taken submit(AwaitedAnswer awaited, std::unique_ptr<Message> msg) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mIsClosed)
            return Taken::Closed;
        const AskerKey key{awaited.mAsker.mTrn, awaited.mAsker.mSerial};
        auto it = mQueues.find(key);
        const size_t ofAsker = it == mQueues.end() ? 0 : it->second.size();
        const size_t waiting = mQueues.size() + (it == mQueues.end() ? 1 : 0);
        const bool isFull = mQueuedNum >= MAX_QUEUED && ofAsker >= MAX_QUEUED / waiting;
        if (isFull || ofAsker >= MAX_QUEUED_PER_ASKER)
            return Taken::Busy;
        if (it == mQueues.end()) {
            it = mQueues.emplace(key, std::deque<Queued>{}).first;
            mTurns.push_back(key);
        }
        awaited.mTicket = mNextTicket++;
        it->second.push_back(Queued{awaited, std::move(msg)});
        ++mQueuedNum;
        mChanged.notify_all();
        return Taken::Queued;
    }

    // The writer's wait for its next step: a request to send when none is in
    // flight, or the end of the one in flight when nowMs() has reached its
    // deadline. None when isToRun() turns false or the device is gone.
    // answerTimeMs: the device's answer time, of which the quiet time of an
    // owed answer is made.
    Step waitForStep(const std::function<bool()> &isToRun, const std::function<int64_t()> &nowMs,
                     int64_t answerTimeMs) {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            Step step;
            if (!isToRun() || mIsClosed)
                return step;
            // The clock is read only while something depends on it.
            const bool isTimed = mInFlight || !mOwed.empty() || !mUnanswered.empty();
            const int64_t now = isTimed ? nowMs() : 0;
            forgetQuietOwed(now);
            if (mInFlight) {
                if (mDeadlineMs != NO_DEADLINE && now >= mDeadlineMs) {
                    step.mKind = Step::Kind::TimedOut;
                    step.mAwaited = *mInFlight;
                    const int64_t quietEndMs = mDeadlineMs + quietMs(answerTimeMs);
                    if (!mInFlight->mIsAnySample)
                        mOwed.push_back(Owed{*mInFlight, quietEndMs});
                    noteUnanswered(*mInFlight, mDeadlineMs, answerTimeMs);
                    mInFlight.reset();
                    return step;
                }
                const int64_t left = mDeadlineMs == NO_DEADLINE ? CLOCK_LOOK_MS : mDeadlineMs - now;
                mChanged.wait_for(lock, std::chrono::milliseconds(std::min(left, CLOCK_LOOK_MS)));
                continue;
            }
            if (takeNextTurn(step, now)) {
                step.mAwaited.mSendSeq = ++mSentNum;
                mInFlight = step.mAwaited;
                mDeadlineMs = NO_DEADLINE;
                return step;
            }
            if (mUnanswered.empty() || mQueuedNum == 0) {
                mChanged.wait(lock);
                continue;
            }
            // Requests may be held: the first hold to end frees some.
            int64_t left = CLOCK_LOOK_MS;
            for (const Unanswered &kind : mUnanswered)
                if (kind.mHeldUntilMs > now)
                    left = std::min(left, kind.mHeldUntilMs - now);
            mChanged.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(left, 1)));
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

    // A message of type came: the answer of the request in flight when that
    // awaits this type and isFrom says the message can be its answer; else
    // the late answer of an owed request when isFrom says it can be that
    // one's. isFromDevice: the device sent it (not the protocol on the
    // daemon's side), so it shows that the device has moved past every
    // request before the one it answers. isFrom is any callable: every
    // frame a device sends comes here, and a std::function of the caller's
    // test would take heap memory for each.
    template <class IsFrom>
    Match answer(int type, const IsFrom &isFrom, bool isFromDevice = true) {
        std::lock_guard<std::mutex> lock(mMutex);
        Match match;
        if (mInFlight && mInFlight->mAnswerType == type && isFrom(*mInFlight)) {
            match.mKind = Match::Kind::Answered;
            match.mAwaited = *mInFlight;
            if (isFromDevice) {
                // The device answers this kind. A sample may have come on
                // its own: it shows nothing of the requests before it.
                forgetUnanswered(*mInFlight);
                if (!mInFlight->mIsAnySample)
                    endSingleLosses(mInFlight->mSendSeq);
            }
            mInFlight.reset();
            mChanged.notify_all();
            return match;
        }
        if (!isFromDevice)
            return match;
        for (auto it = mOwed.begin(); it != mOwed.end(); ++it) {
            if (it->mAwaited.mAnswerType != type || !isFrom(it->mAwaited))
                continue;
            match.mKind = Match::Kind::Late;
            match.mAwaited = it->mAwaited;
            // The device answers this kind, only late. The others owed are
            // still awaited until their quiet time: a device may answer out
            // of order.
            forgetUnanswered(it->mAwaited);
            endSingleLosses(it->mAwaited.mSendSeq);
            mOwed.erase(it);
            mChanged.notify_all();
            return match;
        }
        return match;
    }

    // Wakes the writer, so that it looks at its clock and run flag now.
    void wake() {
        std::lock_guard<std::mutex> lock(mMutex);
        mChanged.notify_all();
    }

    // The device is gone: the requests still unanswered, the one in flight
    // first, then the queued ones in the order they came, for the caller to
    // answer; from now on nothing is taken.
    std::vector<AwaitedAnswer> close() {
        std::lock_guard<std::mutex> lock(mMutex);
        mIsClosed = true;
        std::vector<AwaitedAnswer> owed;
        if (mInFlight && !mInFlight->mIsAnswered)
            owed.push_back(*mInFlight);
        mInFlight.reset();
        std::vector<AwaitedAnswer> queued;
        for (const auto &[key, queue] : mQueues)
            for (const Queued &q : queue)
                if (!q.mAwaited.mIsAnswered)
                    queued.push_back(q.mAwaited);
        std::sort(queued.begin(), queued.end(), [](const AwaitedAnswer &a, const AwaitedAnswer &b) {
            return a.mTicket < b.mTicket;
        });
        owed.insert(owed.end(), queued.begin(), queued.end());
        mQueues.clear();
        mTurns.clear();
        mQueuedNum = 0;
        mOwed.clear();
        mUnanswered.clear();
        mChanged.notify_all();
        return owed;
    }

    // For tests and logs: the request in flight (none), its deadline (none
    // while it is being written), how many wait, and the requests that had
    // their time and are still owed an answer, oldest first.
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
        return mQueuedNum;
    }
    std::vector<AwaitedAnswer> owedAnswers() {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<AwaitedAnswer> owed;
        for (const Owed &o : mOwed)
            owed.push_back(o.mAwaited);
        return owed;
    }

private:
    using AskerKey = std::pair<int, uint64_t>;
    struct Queued {
        AwaitedAnswer mAwaited;
        std::unique_ptr<Message> mMsg;
    };
    struct Owed {
        AwaitedAnswer mAwaited;
        int64_t mUntilMs;  // the end of its quiet time
    };

    // A kind of request the device left unanswered, since it last answered
    // one of that kind.
    struct Unanswered {
        AwaitedAnswer mKind;
        int mNum = 0;               // requests in a row
        int64_t mHeldUntilMs = 0;   // its requests wait until then
        uint64_t mLastSendSeq = 0;  // the last of them
    };

    const Unanswered *findUnanswered(const AwaitedAnswer &awaited) const {
        for (const Unanswered &u : mUnanswered)
            if (isSameKind(u.mKind, awaited))
                return &u;
        return nullptr;
    }

    // A request of the kind had its time (at deadlineMs): the kind's
    // requests are held, after a single loss for one answer time (the late
    // answer of a device that is only slow comes meanwhile, and a call of
    // the kind still gets its answer within the client library's budget),
    // after a second loss in a row for the quiet time. An answer of the kind
    // ends the hold, and after a single loss an answer of a later request
    // does too.
    void noteUnanswered(const AwaitedAnswer &awaited, int64_t deadlineMs, int64_t answerTimeMs) {
        Unanswered *kind = nullptr;
        for (Unanswered &u : mUnanswered)
            if (isSameKind(u.mKind, awaited))
                kind = &u;
        if (kind == nullptr) {
            mUnanswered.push_back(Unanswered{awaited, 0, 0, 0});
            kind = &mUnanswered.back();
        }
        ++kind->mNum;
        kind->mHeldUntilMs = deadlineMs + (kind->mNum == 1 ? answerTimeMs : quietMs(answerTimeMs));
        kind->mLastSendSeq = awaited.mSendSeq;
    }

    // The device answered a request of the kind: it answers that kind.
    void forgetUnanswered(const AwaitedAnswer &awaited) {
        mUnanswered.erase(
            std::remove_if(mUnanswered.begin(), mUnanswered.end(),
                           [&](const Unanswered &u) { return isSameKind(u.mKind, awaited); }),
            mUnanswered.end());
    }

    // The device answered the request sent as sendSeq: it has moved past
    // every request sent before it, so a kind that lost a single answer before it is
    // held no longer. A kind that lost more in a row stays held for its
    // quiet time: another kind's answer alone does not free it, so that a
    // kind the device never answers costs the kinds it answers nothing.
    void endSingleLosses(uint64_t sendSeq) {
        for (Unanswered &u : mUnanswered)
            if (u.mNum == 1 && u.mLastSendSeq < sendSeq)
                u.mHeldUntilMs = 0;
    }

    bool isHeld(const AwaitedAnswer &awaited, int64_t now) const {
        const Unanswered *u = findUnanswered(awaited);
        return u != nullptr && now < u->mHeldUntilMs;
    }
    // Whether its kind has lost more than one answer in a row (held or not):
    // it goes after the requests of kinds the device answers. A kind that
    // lost a single answer takes its turns once its short hold has ended:
    // pushed back, it might never be sent again under load, and so never
    // be answered again.
    bool isOfUnansweredKind(const AwaitedAnswer &awaited) const {
        const Unanswered *u = findUnanswered(awaited);
        return u != nullptr && u->mNum >= 2;
    }

    void forgetQuietOwed(int64_t now) {
        mOwed.erase(std::remove_if(mOwed.begin(), mOwed.end(),
                                   [now](const Owed &o) { return now >= o.mUntilMs; }),
                    mOwed.end());
    }

    // The first request of the first connection in turn whose request is
    // not held, of a kind the device answers first; that connection goes to
    // the end of the turns. A connection keeps the order of its own
    // requests: one held holds those behind it.
    bool takeNextTurn(Step &step, int64_t now) {
        return takeNextTurn(step, now, false) || takeNextTurn(step, now, true);
    }
    bool takeNextTurn(Step &step, int64_t now, bool isUnansweredKindTaken) {
        for (auto turn = mTurns.begin(); turn != mTurns.end(); ++turn) {
            auto queue = mQueues.find(*turn);
            if (queue == mQueues.end() || queue->second.empty())
                continue;
            Queued &first = queue->second.front();
            if (isHeld(first.mAwaited, now))
                continue;
            if (!isUnansweredKindTaken && isOfUnansweredKind(first.mAwaited))
                continue;
            step.mKind = Step::Kind::Send;
            step.mAwaited = first.mAwaited;
            step.mMsg = std::move(first.mMsg);
            queue->second.pop_front();
            --mQueuedNum;
            const AskerKey key = *turn;
            mTurns.erase(turn);
            if (queue->second.empty())
                mQueues.erase(queue);
            else
                mTurns.push_back(key);
            return true;
        }
        return false;
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    std::map<AskerKey, std::deque<Queued>> mQueues;
    // The connections with requests waiting, the next to take its turn first.
    std::deque<AskerKey> mTurns;
    size_t mQueuedNum = 0;
    std::optional<AwaitedAnswer> mInFlight;
    int64_t mDeadlineMs = NO_DEADLINE;
    // The requests that had their time without an answer, oldest first.
    std::vector<Owed> mOwed;
    // The kinds the device left unanswered.
    std::vector<Unanswered> mUnanswered;
    uint64_t mNextTicket = 1;
    uint64_t mSentNum = 0;
    bool mIsClosed = false;
};
