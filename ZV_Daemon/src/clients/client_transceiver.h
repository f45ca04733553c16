// The daemon's endpoint of one connected client: a socket client with its own
// reading thread (FullMsgTransceiver), or a legacy application that gets its
// motion data as window messages (WinMsgTransceiver).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "log_limit.h"
#include "mutex.h"
#include "windows.h"
#include "worker_thread.h"

class DaemonIface;
class WinMsgHandlerIface;
class Message;
class TrncvCom;
class TrncvProt;

class Transceiver {
public:
    // Connection types.
    static constexpr int COM_TCP = 0;
    static constexpr int COM_SHMEM = 1;
    static constexpr int COM_WINMSG = 2;
    // Framing types.
    static constexpr int PROT_ZV = 0;
    static constexpr int PROT_CATIA = 1;
    static constexpr int PROT_WINMSG = 3;

    Transceiver(DaemonIface *owner, int idx, int comType, int protType, std::string applId);
    virtual ~Transceiver();

    Transceiver(const Transceiver &) = delete;
    Transceiver &operator=(const Transceiver &) = delete;

    virtual HWND getComHdl();
    virtual TrncvProt *getTrncvProt();
    virtual bool isDestructing();
    virtual bool isReading();
    virtual void handleMsg(Message *msg);
    virtual void stopReadingThread();
    virtual int writeMsg(Message *msg);
    virtual std::string toString();
    // The uid that owns the client's socket when the client runs on this
    // machine, -1 when unknown (another machine, or no socket at all). The
    // daemon core compares it with its own uid to refuse other users.
    virtual int getPeerUid() const { return -1; }
    // Ends the client's connection from any thread, also from a request
    // handler on the endpoint's own reading thread: the thread then ends and
    // the endpoint is removed like one whose client went away.
    virtual void dropClient() {}

    DaemonIface *mOwner;
    int mIdx;
    int mComType;
    int mProtType;
    std::string mApplId;
    int mPid = 0;
    Mutex mMutex;
    bool mIsRemote = false;
    // Set once the daemon has removed the client, or marked it for removal:
    // from then on none of its requests is handled and nothing is pushed to
    // it, whichever client holds its slot meanwhile. Never cleared.
    std::atomic<bool> mIsRemoved{false};
    // Told apart from every other client this daemon has had: a later client
    // in the same slot has another. Answers awaited for a client name it.
    const uint64_t mSerial;
};

class FullMsgTransceiver : public Transceiver {
public:
    // peerUid: the user of a local peer when the caller knows it already
    // (the daemon decides it before it makes the client); -1: the reading
    // thread asks the kernel before the first request.
    FullMsgTransceiver(DaemonIface *owner, int idx, int comType, int sd, bool isRemote,
                       int protType, std::string applId, int peerUid = -1);
    ~FullMsgTransceiver() override;

    HWND getComHdl() override;
    TrncvProt *getTrncvProt() override { return mTrncvProtP; }
    bool isDestructing() override { return mIsDestructing.load(); }
    bool isReading() override { return mIsReading.load(); }
    void handleMsg(Message *msg) override;
    void stopReadingThread() override;
    int writeMsg(Message *msg) override;
    std::string toString() override;
    // Known before the first request of the client is handled.
    [[gnu::hot]] int getPeerUid() const override { return mPeerUid.load(); }
    void dropClient() override;
    // Once the reading thread has made its last call (onClientEnded): joins
    // it, stops the writer thread and closes the socket, so that an ended
    // client holds no thread and no descriptor while it waits to be freed.
    // Never on the reading thread itself.
    void releaseConnection();

    // Whether the calling thread is this client's reading thread.
    bool isOwnReadingThread() const { return mReadPt.isCurrentThread(); }

    TrncvCom *mTrncvComP = nullptr;
    TrncvProt *mTrncvProtP = nullptr;
    // The reading thread; its run flag is the client's mKeepReading.
    WorkerThread mReadPt{"reading"};
    std::atomic<bool> mKeepReading{false};
    std::atomic<bool> mIsReading{false};
    std::atomic<bool> mIsDestructing{false};
    int mReadTimeout = 1000;

    // A peer on another machine that has sent nothing for this long is
    // closed, so that live but silent peers cannot hold the remote slots for
    // good (dead ones the kernel's keepalive finds much sooner).
    static constexpr int64_t REMOTE_IDLE_MS = 30 * 60 * 1000;

private:
    static void readMessages(FullMsgTransceiver *self);
    // Whether the reading loop ends for a remote peer last heard at heardMs
    // (transport clock); said in the log when it does.
    bool isIdleTooLong(int64_t heardMs) const;

    std::atomic<int> mPeerUid{-1};
};

class WinMsgTransceiver : public Transceiver {
public:
    WinMsgTransceiver(DaemonIface *owner, int idx, WinMsgHandlerIface *handler, HWND comHdl,
                      std::string applId, int pid);

    HWND getComHdl() override { return mComHdl; }
    int writeMsg(Message *msg) override;
    std::string toString() override;

    WinMsgHandlerIface *mWinMsgHandlerP;
    HWND mComHdl;
    // The window's queue was full at the last post: its messages are dropped
    // (logged once) until a post succeeds again.
    std::atomic<bool> mIsQueueFull{false};
    // The spells of a full queue: a program that reads slower than the
    // samples come fills its queue again and again, and each spell's lines
    // are written at their level only at the first and at each power of two.
    LogLimit mQueueFullSpells;
    std::atomic<int64_t> mQueueFullCount{0};
    // A post failed for another cause (no such window on the desktop, its
    // program's socket out of reach): named once, at the first.
    std::atomic<bool> mIsUnservedNamed{false};
};
