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
    // Milliseconds of a steady clock; the pending buffer ages its messages
    // by it. Tests inject their own.
    using Clock = std::function<int64_t()>;

    // A pending message expires when it has waited this long.
    static constexpr int64_t PENDING_MAX_AGE_MS = 2000;
    // More pending messages than this bring a warning.
    static constexpr size_t PENDING_WARN_SIZE = 20;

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
    // the partner closed the connection. Callers serialise themselves.
    Message *readMsg(int wantedMt, int devIdx, int timeoutMs);
    Message *readMsgFromBuffer(int wantedMt, int devIdx);
    void cleanBuffer();
    Message *readMsgFromPartner(int wantedMt, int devIdx, int timeoutMs);
    Message *readMsgFromPartner(int timeoutMs);

    void setClock(Clock clock);
    size_t getBufferSize() const { return mMsgBuf.size(); }
    TrncvCom *getTrncvCom() const { return mTrncvComP; }

protected:
    struct Pending {
        Message *mMsg;
        int64_t mArrivedMs;  // local arrival time, by mClock
    };

    static bool isWanted(const Message &msg, int wantedMt, int devIdx);

    TrncvCom *mTrncvComP;
    std::list<Pending> mMsgBuf;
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
