// The client library's state: the globals built when the library is loaded,
// and the one request routine through which every export talks to the daemon.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "settings.h"
#include "trncv_com.h"
#include "trncv_prot.h"

class Message;
class DeviceProxy;

#define ZV_DLL_EXPORT extern "C" __attribute__((visibility("default")))
// An internal function that other layers of the library call by its plain
// name; the version script keeps it out of the library's exports.
#define ZV_DLL_INTERNAL extern "C" __attribute__((visibility("default")))

// The wait for the reply to a request, and for a pushed message without one.
constexpr int ZV_DLL_REPLY_WAIT_MS = 2000;
constexpr int ZV_DLL_PUSH_WAIT_MS = 50;
// The devices a daemon can have: a count from the wire is clamped to this
// (and an index to 0 .. this - 1) before it bounds anything.
constexpr int ZV_DLL_MAX_DEVICES = 16;
int clampDevCount(int count);
// -1 (no device) .. ZV_DLL_MAX_DEVICES - 1.
int clampDevIdx(int idx);

// One time budget for an exported call as its caller sees it, however many
// requests the call makes: while one stands on this thread, every request
// waits no longer than the budget has left (a connect too), and a request
// made once it is spent is not sent at all. Budgets nest; the inner one never
// outlasts the outer.
class CallBudget {
public:
    explicit CallBudget(int budgetMs = ZV_DLL_REPLY_WAIT_MS);
    ~CallBudget();
    CallBudget(const CallBudget &) = delete;
    CallBudget &operator=(const CallBudget &) = delete;

    // waitMs, cut to what the budget in hand has left.
    static int cut(int waitMs);
    static bool isSpent();
    int64_t deadlineMs() const { return mDeadlineMs; }

private:
    // The budget's deadline on the transport's clock, and the budget it is
    // nested in (null for the outermost).
    int64_t mDeadlineMs;
    const CallBudget *mOuterP;
};

// A lock whose wait has a deadline on the transport's clock, so that the wait
// for a turn is part of a call's budget, not added to it; turns go in the
// order the callers came. The request lock (one exchange with the daemon at
// a time) is one.
class RequestLock {
public:
    RequestLock() = default;
    RequestLock(const RequestLock &) = delete;
    RequestLock &operator=(const RequestLock &) = delete;

    // Takes the lock unless deadlineMs passes first: true when taken. Turns
    // go in the order the callers came.
    bool lockUntil(int64_t deadlineMs);
    void lock();
    void unlock();
    // Every wait for the lock ends at once without it, and no later one
    // takes it: the library is going.
    void close();
    // The callers that wait for a turn now.
    int waiting();

private:
    std::mutex mMutex;
    std::condition_variable mFreed;
    bool mIsHeld = false;
    bool mIsClosed = false;
    uint64_t mNextTicket = 0;
    // The tickets of the callers that wait, oldest first.
    std::set<uint64_t> mQueue;
    int mWaiting = 0;
};

// A call inside the library: a host's call of an export, or a request of a
// library thread. An unload (or the process's exit) first wakes every wait
// of the library, then waits until no call is inside, then ends the callback
// threads, and only then destroys the library's objects. A call that comes
// once the unload has begun is refused: it touches none of the objects and
// its export fails at once.
class InsideCall {
public:
    InsideCall();
    ~InsideCall();
    InsideCall(const InsideCall &) = delete;
    InsideCall &operator=(const InsideCall &) = delete;
    bool isRefused() const { return mIsRefused; }

private:
    bool mIsRefused;
};

// Ends what runs inside the library, as the unload does before the objects
// go: wakes every wait, waits for the calls inside to leave, joins the
// callback threads. Once only; later calls are refused.
void endCallsInside();
// Wakes the waits for the connection lock of connect and disconnect, and
// refuses them from now on (zv_dll_connect.cpp).
void closeConnectionLock();
// In a forked child: the connection lock made anew, since a thread that does
// not exist there may have held it (zv_dll_connect.cpp).
void renewConnectionLock();

// The request lock held for one scope; isHeld() tells whether the turn came
// within its deadline.
class RequestTurn {
public:
    RequestTurn(RequestLock &lock, int64_t deadlineMs)
        : mLock(lock), mIsHeld(lock.lockUntil(deadlineMs)) {}
    ~RequestTurn() {
        if (mIsHeld)
            mLock.unlock();
    }
    RequestTurn(const RequestTurn &) = delete;
    RequestTurn &operator=(const RequestTurn &) = delete;
    bool isHeld() const { return mIsHeld; }

private:
    RequestLock &mLock;
    bool mIsHeld;
};

// The globals in the order in which they are built; torn down in reverse.
// The log writer (gLogging) is built before them by the base services.
struct DllGlobals {
    DllGlobals();

    std::string mApplName;
    Settings mSettings;
    TcpIpCom mCom;
    TrncvZvProt mProt;
    RequestLock mRequestLock;
    std::vector<DeviceProxy *> mDeviceProxies;
    // Guards mApplName, which callback threads read for the foreground
    // report: never the request lock, whose holder may be waiting.
    std::mutex mApplNameMutex;
    // In a forked child: the parent's globals, kept as the fork left them and
    // never used or destroyed (their connection is the parent's, their
    // threads and lock holders do not exist here).
    DllGlobals *mLeftByParentP = nullptr;
};

// Built by the library's start-up step before any export can run. In a
// forked child the first use builds the child's own (its own settings read,
// no connection, no callbacks): the parent's connection is never used there.
DllGlobals &dllGlobals();

// The socket of the connection to the daemon; 0 when not connected. The
// library owns the socket once: when the transport closes it because the
// daemon went away, the request that saw it sets this to 0 at once, so that
// the number (which the host may get again for a file of its own) is never
// closed a second time.
extern std::atomic<int> gComId;
// The caller's process id, taken when connecting; read by the callback
// threads' foreground check.
extern std::atomic<int> gOwnPid;
// The foreground state of the last foreground check.
extern bool gIsInForegroundOld;

// Writes request (when given) with its device index set to devIdx and waits
// for the first message of wantedType from devIdx (-1: any device): 2000 ms
// after a request, 50 ms without one. MSG_TYPE_NONE reads nothing. The
// caller owns the reply; null when none came. A request's answer is only a
// message that arrives after it: what came before waits in the buffer. A
// request given up on leaves its answer owed to the connection: what comes
// of it later is dropped, and a request whose answer could be taken for it
// goes out only once it has come (within the wait; else nothing is sent).
// The wait for the request lock is part of the wait (and of the call's
// budget): a request that gets no turn in time is not sent.
Message *doTheRequest(Message *request, int wantedType, int devIdx);
// A message of wantedType from devIdx that already waits in the buffer of
// pending messages, without reading; null when there is none.
Message *takeBuffered(int wantedType, int devIdx);
// The same with a wait of the caller's choosing.
Message *doTheRequest(Message *request, int wantedType, int devIdx, int waitMs);
// The same for an answer that may begin with a message of firstType before
// its last one, of wantedType: *firstP receives that message when it came
// (the caller owns it), taken in the same turn as the reply.
Message *doTheRequest(Message *request, int wantedType, int devIdx, int waitMs, int firstType,
                      Message **firstP);
// Whether reply answers request, for an answer that names what it answers
// (the LED index of DTA_LED): one that does not is dropped, and the wait
// goes on for the request's own.
using AnswerCheck = bool (*)(const Message &request, const Message &reply);
// The same as the form with waitMs, with such a check.
Message *doTheRequest(Message *request, int wantedType, int devIdx, int waitMs,
                      AnswerCheck isAnswerOf);
// Both: the check applies to the last message.
Message *doTheRequest(Message *request, int wantedType, int devIdx, int waitMs, int firstType,
                      Message **firstP, AnswerCheck isAnswerOf);
// Opens the connection to the daemon under the request lock, so that no
// request or callback thread sees the transport half changed: the socket,
// or a negative value when none could be made or it was refused (also left
// in gComId).
int openConnection(const std::string &host, int port);
// Ends the connection without waiting for the request lock: a request that
// waits for its reply wakes at once and fails, and lets go of the lock. The
// socket itself stays open (its number cannot be taken by another file)
// until closeConnection closes it.
void endConnection();
// Closes the connection's socket unless the transport closed it already:
// 0, also when there was nothing left to close; -1 when closing failed. A
// negative gComId (a failed connect) is tried and fails, as before. Waits for
// the request lock, so that no request is between reading the socket's
// number and using it.
int closeConnection();

// The application id this client registered, and its update; both under the
// request lock, since callback threads read it for the foreground report.
std::string applName();
void setApplName(const std::string &name);

// A text argument of an export; a null pointer reads as empty.
inline std::string textOf(const char *text) {
    return text == nullptr ? std::string() : std::string(text);
}
