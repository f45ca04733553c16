// Message framing over the byte transport: one message is a 28-byte head and
// its body. TrncvProt also lets a caller wait for one particular reply while
// other messages (pushed motion data, events) wait in a buffer of pending
// messages for later readers.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "message_io.h"
#include "mutex.h"

class Message;
class TrncvCom;

// A message reads its body and writes its image through the framing's byte
// operations (read, writeBuf), which are those of the message's byte source
// and sink.
class TrncvProt : public MsgByteSource, public MsgByteSink {
public:
    // Milliseconds of a monotonic clock (by default the transport's); the
    // pending buffer ages its messages by it. Tests inject their own.
    using Clock = std::function<int64_t()>;

    // A pending message expires when it has waited this long.
    static constexpr int64_t PENDING_MAX_AGE_MS = 2000;
    // More pending messages than this bring a warning.
    static constexpr size_t PENDING_WARN_SIZE = 20;
    // The buffer never holds more messages, or more bytes of memory in its
    // message objects, than these: beyond them the oldest messages go first.
    static constexpr size_t PENDING_MAX_COUNT = 512;
    static constexpr size_t PENDING_MAX_BYTES = 256 * 1024;
    // The wait for a body once its head has come.
    static constexpr int BODY_WAIT_MS = 1000;

    TrncvProt(TrncvCom *com, int id);
    ~TrncvProt() override;

    TrncvProt(const TrncvProt &) = delete;
    TrncvProt &operator=(const TrncvProt &) = delete;

    int read(char *buf, int len, int timeoutMs) override;
    virtual Message *readMsg(int timeoutMs) = 0;
    virtual int writeMsg(Message &msg) = 0;
    int writeBuf(const char *buf, int len, int retries) override = 0;

    // Waits for a message of type wantedMt (MSG_TYPE_DONT_CARE: any) from
    // device devIdx (-1: any); none after the time-out. Throws TermSignal when
    // the partner closed the connection. Callers serialise themselves. The
    // time-out is one deadline for everything the wait reads: heads, bodies
    // and bytes dropped.
    Message *readMsg(int wantedMt, int devIdx, int timeoutMs);
    // Reads into the buffer the messages whose bytes have already arrived,
    // within timeoutMs; called before a request is written, so that nothing
    // the partner sent before it is taken for its answer.
    void bufferArrived(int timeoutMs);
    // The wait for the answer to a request just written: as readMsg, but
    // only a message that arrives now can be the answer; what waits in the
    // buffer came before the request.
    Message *readReply(int wantedMt, int devIdx, int timeoutMs);
    Message *readMsgFromBuffer(int wantedMt, int devIdx);
    // The same, among the messages kept after arrivalMark() gave sinceMark.
    Message *readMsgFromBuffer(int wantedMt, int devIdx, uint64_t sinceMark);
    // Counts every message the buffer has kept: a caller notes it before a
    // request, so that its answer is never one that arrived before.
    uint64_t arrivalMark() const { return mArrivals; }
    void cleanBuffer();

    // The answer to a request whose caller gave up waiting: the partner
    // still sends it, and it must never be taken for the answer of a later
    // request. It ends with a message of lastType that names devIdx, the
    // device the request named (-1: the daemon); a message of firstType
    // (MSG_TYPE_NONE: none) may come before that one. One of firstType kept after sinceMark has come already and
    // is dropped now. Whatever is read of an owed answer is dropped.
    void oweAnswer(int lastType, int devIdx, int firstType, uint64_t sinceMark);
    // Whether a message still to come of an owed answer could be taken for
    // one of wantedMt from devIdx: a request that waits for such a one must
    // not go out before the owed answer has come.
    bool isAnswerOwed(int wantedMt, int devIdx) const;
    // Reads (keeping what else comes) until no answer that isAnswerOwed
    // names is owed any more, within timeoutMs: true when none is. An owed
    // answer stays owed for the connection's life (the daemon answers every
    // request, late or with an error); a new connection owes nothing.
    bool awaitOwedAnswers(int wantedMt, int devIdx, int timeoutMs);
    // A new connection owes nothing.
    void forgetOwedAnswers() { mOwed.clear(); }
    size_t getOwedCount() const { return mOwed.size(); }

    // Drops every message kept: they came on a connection that has ended.
    void dropBuffer();
    Message *readMsgFromPartner(int wantedMt, int devIdx, int timeoutMs);
    Message *readMsgFromPartner(int timeoutMs);

    void setClock(Clock clock);
    size_t getBufferSize() const { return mMsgBuf.size(); }
    size_t getBufferBytes() const { return mPendingBytes; }
    TrncvCom *getTrncvCom() const { return mTrncvComP; }

protected:
    struct Pending {
        Message *mMsg;
        int64_t mArrivedMs;  // local arrival time, by mClock
        uint64_t mMark;      // arrivalMark() once it was kept
    };

    static bool isWanted(const Message &msg, int wantedMt, int devIdx);
    // An answer still owed to a request given up on.
    struct Owed {
        int mLastType;
        int mFirstType;
        int mDevIdx;
        bool mIsFirstSeen;
        int64_t mSinceMs;  // when it was given up, by mClock
    };
    // Whether msg belongs to an owed answer; it then counts as come.
    bool isOwedAndCome(const Message &msg);
    // Whether a message of wantedMt from devIdx could belong to owed, still
    // to come.
    static bool isLike(const Owed &owed, int wantedMt, int devIdx);
    // The memory a kept message holds: its whole object, whatever body
    // length its head announced.
    static size_t heldBytes(const Message &msg);

    // Keeps msg for a later wait within the buffer's bounds, and ages the
    // buffer.
    void keepPending(Message *msg);
    void dropFront();
    Message *readFromPartnerUntil(int wantedMt, int devIdx, int64_t deadlineMs);
    // The time left of the wait in hand, capped at timeoutMs; timeoutMs when
    // no wait is in hand.
    int capToDeadline(int timeoutMs) const;

    // The wait in hand sets the deadline of every read it makes.
    class DeadlineScope {
    public:
        DeadlineScope(TrncvProt &prot, int64_t deadlineMs);
        ~DeadlineScope();
        DeadlineScope(const DeadlineScope &) = delete;
        DeadlineScope &operator=(const DeadlineScope &) = delete;

    private:
        TrncvProt &mProt;
        int64_t mOuterMs;
    };
    static constexpr int64_t NO_DEADLINE = INT64_MAX;

    TrncvCom *mTrncvComP;
    std::list<Pending> mMsgBuf;
    size_t mPendingBytes = 0;
    uint64_t mArrivals = 0;
    // Oldest first.
    std::list<Owed> mOwed;
    // Whether messages have been dropped since the buffer last had room, so
    // that one spell of dropping is logged once.
    bool mIsDropping = false;
    int64_t mDeadlineMs = NO_DEADLINE;
    Mutex mReadMutex;
    Clock mClock;
};

class TrncvZvProt : public TrncvProt {
public:
    TrncvZvProt(TrncvCom *com, int id);
    ~TrncvZvProt() override;

    using TrncvProt::readMsg;
    int read(char *buf, int len, int timeoutMs) override;
    Message *readMsg(int timeoutMs) override;
    int writeMsg(Message &msg) override;
    int writeBuf(const char *buf, int len, int retries) override;

    // The largest body of any message class: a head that announces more
    // cannot be one of ours, and the connection is ended.
    static int maxBodyLen();

private:
    // Reads and throws away len body bytes, so that the next head is read
    // from where it starts.
    void dropBytes(int len);

    // The deadline of the body being read (NO_DEADLINE between messages):
    // its bytes, however they come, and those dropped wait no longer.
    int64_t mBodyDeadlineMs = NO_DEADLINE;
};

// Framing of a second protocol type that was never made: reads and writes nothing.
class TrncvCatiaProt : public TrncvProt {
public:
    TrncvCatiaProt(TrncvCom *com, int id);
    ~TrncvCatiaProt() override;

    using TrncvProt::readMsg;
    Message *readMsg(int) override { return nullptr; }
    int writeMsg(Message &) override { return 0; }
    int writeBuf(const char *, int, int) override { return 0; }
};
