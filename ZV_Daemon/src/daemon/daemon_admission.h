// Connections that the daemon does not serve: a local peer whose socket
// belongs to another user, or whose user cannot be determined. The accept
// thread decides it before the peer gets anything (Daemon::
// addFullMsgTransceiver); such a connection then takes no client slot and
// no thread of its own. One thread of the daemon, the refusal desk's, reads
// the first request of each, answers it with error 9 and an all-zero body
// and closes the connection; a connection that sends no whole request
// within one read time-out is closed without an answer. While the desk holds
// MAX_WAITING connections, a further one is closed at once.
//
// An answer leaves no sooner than a set delay after its connection came:
// a peer that connects, asks and connects again at once would otherwise be
// answered as fast as the machine allows, and the connections of the user's
// own clients would wait behind its flood for the accept thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "log_limit.h"
#include "message.h"
#include "worker_thread.h"

class RefusedPeerDesk {
public:
    // Connections waiting for their answer at one time.
    static constexpr int MAX_WAITING = 128;
    // A body longer than this is not waited for: the answer goes out at once.
    static constexpr int MAX_BODY_READ = 64 * 1024;

    // The answer to a request with this head: the reply's whole image;
    // empty: the connection is closed without one.
    using Answer = std::function<std::vector<char>(const MsgHead &request)>;

    // answerDelayMs: the earliest time after its arrival at which a
    // connection is answered.
    RefusedPeerDesk(Answer answer, int readTimeoutMs, int answerDelayMs = 0);
    // Stops the thread; connections still waiting are closed.
    ~RefusedPeerDesk();
    RefusedPeerDesk(const RefusedPeerDesk &) = delete;
    RefusedPeerDesk &operator=(const RefusedPeerDesk &) = delete;

    // Takes the connected socket over (the desk's thread is started with the
    // first one). False when it was closed at once: the desk is full, stopped,
    // or its thread could not start.
    bool take(int sd);
    // Ends the thread and closes every connection it holds; later takes
    // close their socket at once.
    void stop();
    // Connections handed in and not yet closed.
    int waitingCount() const { return mWaitingCount.load(); }

private:
    struct Waiting;
    void run(const WorkerThread &self);
    // One step of a connection whose socket is ready; false when it is done.
    bool readRequest(Waiting &conn);
    bool sendAnswer(Waiting &conn);
    void wake();

    Answer mAnswer;
    int mReadTimeoutMs;
    int mAnswerDelayMs;
    std::atomic<int> mWaitingCount{0};
    // Guards the sockets handed in, the wake-up pipe's creation and mIsStopped.
    std::mutex mMutex;
    std::vector<int> mHandedIn;
    bool mIsStopped = false;
    int mWakeRead = -1;
    int mWakeWrite = -1;
    // A flood of refused peers writes a line now and then, with its count.
    LogLimit mClosedAtOnceLines;
    WorkerThread mThread{"refusing"};
};

// The refusal of a request of a peer that is not served: the reply type of
// its row of the dispatch table with error 9 (ERR_CODE_OTHER_USER), the
// request's device index, no client index (127) and an all-zero body of the
// reply's size; empty for a type the dispatcher does not know.
std::vector<char> refusalImage(const MsgHead &request);
