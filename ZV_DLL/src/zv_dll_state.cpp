#include "zv_dll_state.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "exceptions.h"
#include "logging.h"
#include "message.h"
#include "message_types.h"
#include "zv_dll_proxy.h"
#include "zvplat/thread_slot.h"

std::atomic<int> gComId{0};
std::atomic<int> gOwnPid{0};
bool gIsInForegroundOld = false;

namespace {

std::atomic<DllGlobals *> gGlobalsP{nullptr};
// In a forked child until its first use of the globals: the parent's, and
// the once-flag of the child's own (a new one for each generation).
DllGlobals *gParentGlobalsP = nullptr;
std::once_flag *gChildGlobalsOnceP = nullptr;

constexpr int64_t NO_CALL_DEADLINE = INT64_MAX;
// The longest wait for a turn between two looks at the transport's clock.
constexpr int64_t TURN_LOOK_MS = 100;
// The innermost budget of the call that runs on this thread (null when none
// runs): its deadline is the call's.
zvplat::ThreadSlot<const CallBudget *> tCallBudgetP;

int64_t callDeadlineMs() {
    const CallBudget *const budgetP = tCallBudgetP;
    return budgetP == nullptr ? NO_CALL_DEADLINE : budgetP->deadlineMs();
}

// The calls inside the library now, and whether the unload has begun. Plain
// atomics: they outlive every object of the library.
std::atomic<int> gCallsInside{0};
std::atomic<bool> gIsUnloading{false};
std::atomic<bool> gAreCallsEnded{false};

// Runs in a forked child, where only the forking thread lives on: nothing of
// the parent's connection or threads is used there. The child's copy of the
// socket is closed (closed only: the parent's connection stays as it is),
// the locks that a vanished thread may hold are made anew, and the child's
// first call builds globals of its own: until it connects, its calls fail
// at once as without a connection. Only memory is touched here (a child that
// goes on to run another program pays nothing more).
void takeOverInForkedChild() {
    gLogging.unlockAfterFork();
    DllGlobals *parentP = gGlobalsP.load();
    if (parentP == nullptr || gIsUnloading.load())
        return;
    const int sd = parentP->mCom.getSd();
    if (sd >= 0)
        ::close(sd);
    forgetParentProxies();
    renewConnectionLock();
    gComId = 0;
    gOwnPid = 0;
    gCallsInside = 0;
    gParentGlobalsP = parentP;
    gChildGlobalsOnceP = new std::once_flag();
    gGlobalsP = nullptr;
#if defined(__SANITIZE_ADDRESS__)
    // Kept by the child and never freed (their locks may be held by threads
    // that do not exist here): once the child unloads the library nothing
    // points at them, by design, not by a fault.
    __lsan_ignore_object(parentP);
    __lsan_ignore_object(gChildGlobalsOnceP);
#endif
}

// Before a fork: a log entry under way on another thread ends first, so that
// the child's log lock is free.
void lockLogForFork() {
    gLogging.lockForFork();
}

void unlockLogInParent() {
    gLogging.unlockAfterFork();
}

// The start-up step: after the log writer (init priority 101), before any
// export can be called. The fork handlers go with the library when it is
// unloaded.
__attribute__((constructor(102))) void startUpLibrary() {
    gGlobalsP = new DllGlobals();
    pthread_atfork(&lockLogForFork, &unlockLogInParent, &takeOverInForkedChild);
}
// How often the unload looks whether the woken calls have left.
constexpr int LEAVE_LOOK_MS = 1;

// Ends the calls inside when the library is unloaded (or the process exits)
// while a host thread waits in it (an update, a connect) or a callback
// thread runs: made at the first call, after the library's other globals,
// so that it is destroyed before any of them (the locks of the connection
// and of the callbacks' list).
struct EndCallsAtUnload {
    ~EndCallsAtUnload() { endCallsInside(); }
};

// Teardown in reverse order, once nothing runs inside the library any more:
// the calls that were inside have left, the callback threads that a client
// left running (no zvDisconnect, or one whose threads did not stop in time)
// have ended. They use the globals.
__attribute__((destructor(102))) void tearDownLibrary() {
    if (gGlobalsP.load() != nullptr)
        endCallsInside();
    // A forked child that never called (no globals of its own) may still
    // run the parent's callback in which it was forked.
    settleForkedCallback();
    releaseCallGate();
    delete gGlobalsP.load();
    gGlobalsP = nullptr;
}

Message *readWanted(int wantedType, int devIdx, int waitMs) {
    TrncvZvProt &prot = dllGlobals().mProt;
    ZV_LOG(DBG, "ZvDll", "doTheRequest") << "Reading '" << msgTypeToStr(wantedType)
                                         << "' from device " << devIdx << " ..." << LOG_END;
    Message *reply = prot.readMsg(wantedType, devIdx, waitMs);
    ZV_LOG(DBG, "ZvDll", "doTheRequest") << "Read of '" << msgTypeToStr(wantedType)
                                         << "' from device " << devIdx << " done." << LOG_END;
    return reply;
}

// Holds the request's deadline on the transport's writes, so that a write
// that cannot go out ends with the request.
class WriteDeadline {
public:
    explicit WriteDeadline(int64_t deadlineMs) { dllGlobals().mCom.setWriteDeadline(deadlineMs); }
    ~WriteDeadline() { dllGlobals().mCom.setWriteDeadline(TcpIpCom::NO_WRITE_DEADLINE); }
    WriteDeadline(const WriteDeadline &) = delete;
    WriteDeadline &operator=(const WriteDeadline &) = delete;
};

// A request that could not be written leaves a connection that is dead or
// holds half a message; a read that ended the connection (the daemon went
// away, or a head with a body length no message has: the stream has lost its
// place) leaves its socket shut down, but what had already arrived behind
// that point could still be read, out of step, as further messages (a motion
// sample cut from the middle of a body). Either way the socket is closed at
// once (under the request lock), and the connection counts as gone from then
// on. why: the log's words for the cause, after the descriptor.
void closeBrokenConnection(const char *why) {
    TcpIpCom &com = dllGlobals().mCom;
    const int sd = com.getSd();
    if (sd > 0 && sd == gComId.load()) {
        ZV_LOG(CRT, "ZvDll", "doTheRequest") << "Closing connection " << sd << why << LOG_END;
        com.closeSocket(sd);
    }
}

Message *exchange(Message *request, int wantedType, int devIdx, int waitMs, int firstType,
                  Message **firstP, AnswerCheck isAnswerOf) {
    if (request == nullptr)
        return wantedType == MSG_TYPE_NONE ? nullptr
                                           : readWanted(wantedType, devIdx,
                                                        std::min(ZV_DLL_PUSH_WAIT_MS, waitMs));
    TrncvZvProt &prot = dllGlobals().mProt;
    // One deadline for the whole exchange: what arrived before the request,
    // the writing and the wait for the answer.
    const int64_t deadlineMs = TrncvCom::nowMs() + waitMs;
    const auto leftMs = [deadlineMs] {
        return (int)std::max<int64_t>(0, deadlineMs - TrncvCom::nowMs());
    };
    // A motion sample is pushed as well as asked for: any sample answers a
    // request for one. Every other answer is the request's own.
    const bool isOwnAnswer = wantedType != MSG_TYPE_NONE && wantedType != DTA_STD_DATA;
    // An earlier call that gave up still has an answer of this kind to come:
    // this request goes out only once it has come, so that the two are
    // never told apart by guessing.
    if (isOwnAnswer && !prot.awaitOwedAnswers(wantedType, devIdx, leftMs())) {
        ZV_LOG(DBG, "ZvDll", "doTheRequest")
            << "The answer '" << msgTypeToStr(wantedType) << "' of an earlier request to device "
            << devIdx << " has not come; nothing sent." << LOG_END;
        return nullptr;
    }
    ZV_LOG(DBG, "ZvDll", "doTheRequest") << "Sending message\n" << request->toString() << LOG_END;
    request->mDevIdx = devIdx;
    // What the daemon sent before the request (pushed messages, a late
    // answer to an earlier request) goes to the buffer first: it can never
    // be this request's answer.
    prot.bufferArrived(leftMs());
    const uint64_t mark = prot.arrivalMark();
    ZV_LOG(DBG, "ZvDll", "doTheRequest")
        << "Writing, then waiting for '" << msgTypeToStr(wantedType) << "' from device " << devIdx
        << " ..." << LOG_END;
    int written = 0;
    {
        WriteDeadline writeDeadline(deadlineMs);
        written = request->write(prot);
    }
    if (written < 1) {
        ZV_LOG(WRN, "ZvDll", "doTheRequest")
            << "Message '" << msgTypeToStr(request->mType) << "' could not be written!" << LOG_END;
        closeBrokenConnection(" after a failed write.");
        return nullptr;
    }
    ZV_LOG(DBG, "ZvDll", "doTheRequest") << "Written." << LOG_END;
    if (wantedType == MSG_TYPE_NONE)
        return nullptr;
    ZV_LOG(DBG, "ZvDll", "doTheRequest") << "Reading '" << msgTypeToStr(wantedType)
                                         << "' from device " << devIdx << " ..." << LOG_END;
    // A motion sample that waits in the buffer answers a request for a
    // sample as before. Any other answer must come after its request.
    Message *reply = !isOwnAnswer ? prot.readMsg(wantedType, devIdx, leftMs())
                                  : prot.readReply(wantedType, devIdx, leftMs());
    // An answer that names another request (a LED answer about another LED:
    // one the device sent on its own, or a late answer that the daemon took
    // for this request's) is dropped, and the wait goes on for this
    // request's own. The daemon's own error answers (no answer of the
    // device, a full queue) name nothing and are taken as they are.
    bool isOtherDropped = false;
    while (reply != nullptr && reply->mErrCode == OK && isAnswerOf != nullptr &&
           !isAnswerOf(*request, *reply)) {
        ZV_LOG(DBG, "ZvDll", "doTheRequest")
            << "Answer '" << msgTypeToStr(reply->mType) << "' from device " << devIdx
            << " to another request dropped." << LOG_END;
        delete reply;
        isOtherDropped = true;
        reply = leftMs() > 0 ? prot.readReply(wantedType, devIdx, leftMs()) : nullptr;
    }
    ZV_LOG(DBG, "ZvDll", "doTheRequest") << "Read of '" << msgTypeToStr(wantedType)
                                         << "' from device " << devIdx << " done." << LOG_END;
    // Given up: the answer is still owed, and whatever of it comes later is
    // dropped, never taken by a later call. Not so when an answer that named
    // another request came: the daemon answers each request once, so that
    // one may have been this request's, and a later call must not wait for
    // an answer that never comes.
    if (reply == nullptr && isOwnAnswer && !isOtherDropped) {
        prot.oweAnswer(wantedType, devIdx, firstType, mark);
    } else if (reply != nullptr && firstType != MSG_TYPE_NONE && firstP != nullptr) {
        // What of the answer came before its last message waits in
        // the buffer; taken in the same turn, so that no other call's
        // exchange comes in between.
        *firstP = prot.readMsgFromBuffer(firstType, devIdx, mark);
    }
    return reply;
}

// Whether the transport has closed the socket that gComId names (the daemon
// went away); it closes only within a request, so a caller that holds the
// request lock sees a settled answer.
bool isClosedByTransport(int comId) {
    return comId > 0 && dllGlobals().mCom.getSd() != comId;
}

// What a connection left behind, under the request lock: its pending
// messages (motion samples, late answers) and the answers still owed to it
// answer nothing once it has ended, nor on the next connection.
void forgetConnectionMessages() {
    dllGlobals().mProt.dropBuffer();
    dllGlobals().mProt.forgetOwedAnswers();
}

// Called under the request lock after every exchange: a connection the
// transport closed is marked gone at once, and nothing it sent before is
// handed out after that.
void forgetClosedConnection() {
    int comId = gComId.load();
    if (!isClosedByTransport(comId))
        return;
    gComId.compare_exchange_strong(comId, 0);
    forgetConnectionMessages();
    ZV_LOG(CRT, "ZvDll", "doTheRequest")
        << "Connection " << comId << " closed by the transport." << LOG_END;
}

}  // namespace

InsideCall::InsideCall() {
    ++gCallsInside;
    mIsRefused = gIsUnloading.load();
    if (!mIsRefused)
        static EndCallsAtUnload endAtUnload;
}

InsideCall::~InsideCall() {
    --gCallsInside;
}

void endCallsInside() {
    if (gIsUnloading.exchange(true)) {
        // Ended by another path of the unload already (or under way there).
        while (!gAreCallsEnded.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(LEAVE_LOOK_MS));
        return;
    }
    // Every wait ends now: a reply that is waited for (an update waits for
    // minutes), the waits for a turn, the waits of connect and disconnect.
    // A connect under way ends within its own bounded wait.
    if (gGlobalsP.load() == nullptr) {
        // A forked child that never called: nothing of its own runs but the
        // copy of a callback thread in which it was forked. That thread still
        // logs as it ends, so it leaves the library here, before the
        // library's static objects (the logger among them) are destroyed.
        settleForkedCallback();
        gAreCallsEnded = true;
        return;
    }
    endConnection();
    dllGlobals().mRequestLock.close();
    closeConnectionLock();
    while (gCallsInside.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(LEAVE_LOOK_MS));
    // The callback threads are the library's own: a callback under way
    // returns to its thread, which then ends.
    joinAllDeviceProxies();
    gAreCallsEnded = true;
}

DllGlobals::DllGlobals() : mSettings("", false), mProt(&mCom, -1) {}

DllGlobals &dllGlobals() {
    DllGlobals *globalsP = gGlobalsP.load(std::memory_order_acquire);
    if (globalsP != nullptr || gChildGlobalsOnceP == nullptr)
        return *globalsP;
    std::call_once(*gChildGlobalsOnceP, [] {
        auto *ownP = new DllGlobals();
        ownP->mLeftByParentP = gParentGlobalsP;
        gGlobalsP.store(ownP, std::memory_order_release);
    });
    return *gGlobalsP.load(std::memory_order_acquire);
}

Message *doTheRequest(Message *request, int wantedType, int devIdx) {
    return doTheRequest(request, wantedType, devIdx, ZV_DLL_REPLY_WAIT_MS);
}

Message *doTheRequest(Message *request, int wantedType, int devIdx, int waitMs) {
    return doTheRequest(request, wantedType, devIdx, waitMs, MSG_TYPE_NONE, nullptr);
}

Message *doTheRequest(Message *request, int wantedType, int devIdx, int waitMs,
                      AnswerCheck isAnswerOf) {
    return doTheRequest(request, wantedType, devIdx, waitMs, MSG_TYPE_NONE, nullptr, isAnswerOf);
}

Message *doTheRequest(Message *request, int wantedType, int devIdx, int waitMs, int firstType,
                      Message **firstP) {
    return doTheRequest(request, wantedType, devIdx, waitMs, firstType, firstP, nullptr);
}

Message *doTheRequest(Message *request, int wantedType, int devIdx, int waitMs, int firstType,
                      Message **firstP, AnswerCheck isAnswerOf) {
    InsideCall inside;
    if (inside.isRefused())
        return nullptr;
    if (CallBudget::isSpent()) {
        // The call's time is up: a request now would only be answered after
        // the caller has given up on it.
        ZV_LOG(DBG, "ZvDll", "doTheRequest")
            << "No time left for '" << msgTypeToStr(wantedType) << "' from device " << devIdx
            << "." << LOG_END;
        return nullptr;
    }
    // The turn and the exchange share one deadline. A read without request
    // may wait for its turn as long as the call may; its read itself stays
    // short.
    const int turnWaitMs = request != nullptr ? waitMs : ZV_DLL_REPLY_WAIT_MS;
    const int64_t deadlineMs = TrncvCom::nowMs() + CallBudget::cut(turnWaitMs);
    RequestTurn turn(dllGlobals().mRequestLock, deadlineMs);
    if (!turn.isHeld()) {
        ZV_LOG(DBG, "ZvDll", "doTheRequest")
            << "No turn within the wait for '" << msgTypeToStr(wantedType) << "' from device "
            << devIdx << "; nothing sent." << LOG_END;
        return nullptr;
    }
    const int leftMs = (int)std::max<int64_t>(0, deadlineMs - TrncvCom::nowMs());
    if (request != nullptr && leftMs == 0)
        return nullptr;
    Message *reply = nullptr;
    try {
        reply = exchange(request, wantedType, devIdx, std::min(leftMs, CallBudget::cut(waitMs)),
                         firstType, firstP, isAnswerOf);
    } catch (const TermSignal &) {
        ZV_LOG(ICM, "ZvDll", "doTheRequest") << "TermSignal caught." << LOG_END;
        closeBrokenConnection(", which has ended.");
    } catch (const ParseError &) {
        ZV_LOG(ICM, "ZvDll", "doTheRequest") << "ParseError caught." << LOG_END;
    } catch (const ComError &) {
        ZV_LOG(ICM, "ZvDll", "doTheRequest") << "ComError caught." << LOG_END;
    }
    forgetClosedConnection();
    // A missing motion sample is normal for the polling motion functions.
    if (reply == nullptr && wantedType != DTA_STD_DATA) {
        ZV_LOG(DBG, "ZvDll", "doTheRequest")
            << "Wanted message '" << msgTypeToStr(wantedType) << "' from device with index '"
            << devIdx << "' could not be read!" << LOG_END;
    }
    if (reply != nullptr && reply->mType == DTA_DEV_PARS) {
        ZV_LOG(DBG, "ZvDll", "doTheRequest") << "Response message:\n"
                                             << reply->toString() << LOG_END;
    }
    return reply;
}

Message *takeBuffered(int wantedType, int devIdx) {
    InsideCall inside;
    if (inside.isRefused())
        return nullptr;
    RequestTurn turn(dllGlobals().mRequestLock,
                     TrncvCom::nowMs() + CallBudget::cut(ZV_DLL_REPLY_WAIT_MS));
    if (!turn.isHeld())
        return nullptr;
    return dllGlobals().mProt.readMsgFromBuffer(wantedType, devIdx);
}

bool RequestLock::lockUntil(int64_t deadlineMs) {
    std::unique_lock<std::mutex> lock(mMutex);
    // Turns in the order the callers came: a caller is held up only by
    // those ahead of it, each for one exchange at most.
    const uint64_t ticket = mNextTicket++;
    mQueue.insert(ticket);
    ++mWaiting;
    bool isTaken = false;
    for (;;) {
        // The deadline first: a turn that comes when nothing of the wait is
        // left is no use to the caller.
        const int64_t leftMs = deadlineMs - TrncvCom::nowMs();
        if (leftMs <= 0 || mIsClosed)
            break;
        if (!mIsHeld && *mQueue.begin() == ticket) {
            isTaken = true;
            break;
        }
        // The transport's clock need not be the steady one: look at it
        // again now and then rather than trusting one long wait.
        mFreed.wait_for(lock, std::chrono::milliseconds(std::min<int64_t>(leftMs, TURN_LOOK_MS)));
    }
    mQueue.erase(ticket);
    --mWaiting;
    if (isTaken) {
        mIsHeld = true;
    } else {
        // It may have been the first in the queue.
        mFreed.notify_all();
    }
    return isTaken;
}

void RequestLock::lock() {
    lockUntil(NO_CALL_DEADLINE);
}

void RequestLock::unlock() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mIsHeld = false;
    }
    // The next in the queue may be any of the waiters: every one looks.
    mFreed.notify_all();
}

void RequestLock::close() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mIsClosed = true;
    }
    mFreed.notify_all();
}

int RequestLock::waiting() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mWaiting;
}

CallBudget::CallBudget(int budgetMs)
    : mDeadlineMs(std::min(callDeadlineMs(), TrncvCom::nowMs() + std::max(0, budgetMs))),
      mOuterP(tCallBudgetP) {
    tCallBudgetP = this;
}

CallBudget::~CallBudget() {
    tCallBudgetP = mOuterP;
}

int CallBudget::cut(int waitMs) {
    const int64_t deadlineMs = callDeadlineMs();
    if (deadlineMs == NO_CALL_DEADLINE)
        return waitMs;
    const int64_t left = std::max<int64_t>(0, deadlineMs - TrncvCom::nowMs());
    return (int)std::min<int64_t>(left, std::max(0, waitMs));
}

bool CallBudget::isSpent() {
    const int64_t deadlineMs = callDeadlineMs();
    return deadlineMs != NO_CALL_DEADLINE && deadlineMs <= TrncvCom::nowMs();
}

int openConnection(const std::string &host, int port) {
    InsideCall inside;
    if (inside.isRefused())
        return gComId = -1;
    const int64_t deadlineMs = TrncvCom::nowMs() + CallBudget::cut(TcpIpCom::CONNECT_WAIT_MS);
    RequestTurn turn(dllGlobals().mRequestLock, deadlineMs);
    if (!turn.isHeld()) {
        gComId = -1;
        return -1;
    }
    forgetConnectionMessages();
    const int waitMs = (int)std::max<int64_t>(0, deadlineMs - TrncvCom::nowMs());
    const int comId = dllGlobals().mCom.connectToServer(host, port, waitMs);
    gComId = comId;
    return comId;
}

void endConnection() {
    // The transport shuts its socket down under its own write lock, which
    // it also holds when it closes the socket: never a number already
    // closed and maybe given to another file.
    dllGlobals().mCom.shutdownConnection();
}

int closeConnection() {
    InsideCall inside;
    if (inside.isRefused())
        return -1;
    RequestTurn turn(dllGlobals().mRequestLock, NO_CALL_DEADLINE);
    if (!turn.isHeld())
        return -1;
    const int comId = gComId.exchange(0);
    if (comId == 0)
        return 0;
    forgetConnectionMessages();
    if (isClosedByTransport(comId)) {
        ZV_LOG(CRT, "ZvDll", "zvDisconnect")
            << "Connection " << comId << " already closed by the transport." << LOG_END;
        return 0;
    }
    return dllGlobals().mCom.closeSocket(comId) == 0 ? 0 : -1;
}

std::string applName() {
    std::lock_guard<std::mutex> lock(dllGlobals().mApplNameMutex);
    return dllGlobals().mApplName;
}

void setApplName(const std::string &name) {
    std::lock_guard<std::mutex> lock(dllGlobals().mApplNameMutex);
    dllGlobals().mApplName = name;
}

int clampDevCount(int count) {
    return std::clamp(count, 0, ZV_DLL_MAX_DEVICES);
}

int clampDevIdx(int idx) {
    return std::clamp(idx, -1, ZV_DLL_MAX_DEVICES - 1);
}

ZV_DLL_INTERNAL void setTransportClock(int64_t (*nowMs)()) {
    TrncvCom::setClock(nowMs);
}

ZV_DLL_INTERNAL int pendingMessageCount() {
    InsideCall inside;
    RequestTurn turn(dllGlobals().mRequestLock, NO_CALL_DEADLINE);
    if (inside.isRefused() || !turn.isHeld())
        return 0;
    return (int)dllGlobals().mProt.getBufferSize();
}

ZV_DLL_INTERNAL int pendingMessageBytes() {
    InsideCall inside;
    RequestTurn turn(dllGlobals().mRequestLock, NO_CALL_DEADLINE);
    if (inside.isRefused() || !turn.isHeld())
        return 0;
    return (int)dllGlobals().mProt.getBufferBytes();
}

// The calls that wait for their turn at the request lock now.
ZV_DLL_INTERNAL int requestLockWaiting() {
    return dllGlobals().mRequestLock.waiting();
}
