// Byte transport between the daemon and its clients: TCP/IPv4 sockets, the
// daemon's listening socket with its accept thread, reading with time-outs and
// writing one block at a time. Knows nothing of messages.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log_limit.h"
#include "worker_thread.h"

class DaemonIface;

class TrncvCom {
public:
    TrncvCom();
    TrncvCom(DaemonIface *owner, int sd);
    virtual ~TrncvCom();

    TrncvCom(const TrncvCom &) = delete;
    TrncvCom &operator=(const TrncvCom &) = delete;

    // The one clock of every wait of the transport and of the framing above
    // it: monotonic milliseconds. Tests install their own; null restores the
    // steady clock.
    using ClockFn = int64_t (*)();
    static int64_t nowMs();
    static void setClock(ClockFn fn);

    virtual int acceptClients(bool ownThread);
    // Reads len bytes. timeoutMs bounds the wait for the first of them; the
    // rest come within the same wait, or, when restWaitMs is given (not -1),
    // within restWaitMs of the moment the first part was taken.
    virtual int read(char *buf, int len, int *sd, int timeoutMs, int restWaitMs = -1);
    // Bytes that have arrived on the connection and wait to be read.
    virtual int bytesWaiting() { return 0; }
    // Waits at most timeoutMs until the connection has something to read
    // (or has ended): 1, or 0 after the time-out.
    virtual int waitForData(int) { return 1; }
    virtual int write(const char *buf, int len, int retries);
    virtual void init();

    // Ends the connection so that a reader blocked on it wakes up at once
    // and sees the partner gone; the socket itself is closed by that reader
    // or by the destructor. Used to drop a client.
    virtual void shutdownConnection();

    void stopAcceptThread();

    int getSd() const { return mSd.load(); }
    bool isAcceptRunning() const { return mIsAcceptRunning.load(); }
    int getPollInterval() const { return mPollInterval; }
    // Tests shorten the accept poll; the daemon keeps the 1000 ms default.
    void setPollInterval(int ms) { mPollInterval = ms > 0 ? ms : 1; }

protected:
    DaemonIface *mOwner = nullptr;
    std::atomic<bool> mIsAcceptRunning{false};
    std::atomic<bool> mIsToAccept{true};
    int mPollInterval = 1000;
    // The connection's socket; -1 once it has been closed, so that a later
    // write can never reach another connection that got the same number.
    std::atomic<int> mSd{-1};
    // Runs connectToClients; stopped by mIsToAccept, which it polls.
    WorkerThread mAcceptThread{"accept"};
};

// The daemon's listening port, bound before the daemon looks at its settings
// folder and kept until its transport listens on it (or the daemon ends). A
// second start of the folder's daemon that the folder's lock cannot keep out
// (the folder seen through a FUSE view without lock forwarding, whose lock
// file is another file to the kernel) reads the same port in daemon.ini and
// meets it in use before it reads or changes the folder, an upgrade above all.
class HeldPort {
public:
    HeldPort() = default;
    ~HeldPort();
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;

    // Binds the port at address as the only socket there: no other socket
    // can bind it then, and a connection to it is refused as to a port that
    // nobody listens on. Where the connections of an earlier daemon still
    // wait out their end on the port (which keeps such a bind out), the port
    // is bound beside them and listens at once, so that it is in use all the
    // same; a connection then waits until the daemon takes clients. A
    // refused bind is told as the transport tells it (its box, the line on
    // the port's holder) and throws ComError.
    void hold(const std::string &address, int port);
    // The socket held for address and port, from now on the caller's; -1
    // when there is none (one held for another place is closed).
    int take(const std::string &address, int port);
    bool isHeld() const { return mSd >= 0; }

private:
    int mSd = -1;
    std::string mAddress;
    int mPort = 0;
};

// An inert transport for a shared-memory connection type that was never made.
class ShMemCom : public TrncvCom {
public:
    ShMemCom(DaemonIface *owner, int sd) : TrncvCom(owner, sd) {}
    void init() override {}
};

class TcpIpCom : public TrncvCom {
public:
    // The platform's socket set size: connectToServer keeps at most this many.
    static constexpr int FD_SET_MAX = 64;
    // A write that makes no progress for this many 1-second pauses gives up,
    // whatever retry budget the caller allows: a client that stops reading
    // must not hold the daemon for a year.
    static constexpr int MAX_WRITE_PAUSES = 3;
    static constexpr int WRITE_PAUSE_MS = 1000;
    // Length of one write pause; tests shorten it instead of waiting seconds.
    static void setWritePauseMs(int ms);
    static int getWritePauseMs();
    // Bytes that the send queue of a daemon-side connection holds beyond the
    // kernel's own buffer: more than a second of motion at 1 kHz.
    static constexpr int SEND_QUEUE_BYTES = 64 * 1024;
    // The kernel's send buffer of such a connection (the kernel doubles it).
    static constexpr int SEND_BUFFER_BYTES = 32 * 1024;

    TcpIpCom(DaemonIface *owner, int sd);
    TcpIpCom();
    ~TcpIpCom() override;

    void init() override;
    int acceptClients(bool ownThread) override;
    int read(char *buf, int len, int *sd, int timeoutMs, int restWaitMs = -1) override;
    int bytesWaiting() override;
    int waitForData(int timeoutMs) override;
    int write(const char *buf, int len, int retries) override;
    // The latest moment (transport clock) by which a write on this
    // connection gives up, whatever pauses its caller allows; NO_WRITE_DEADLINE
    // for none. A client sets the deadline of its request.
    static constexpr int64_t NO_WRITE_DEADLINE = INT64_MAX;
    void setWriteDeadline(int64_t deadlineMs) { mWriteDeadlineMs = deadlineMs; }
    void shutdownConnection() override;

    // Daemon side of a client connection: from now on every write is queued
    // (after what the kernel takes at once) and sent by a writer thread of
    // this connection, so that no writer ever waits on a slow partner.
    // Writes keep their order and are never split up between other writes.
    // A push (one retry) is refused when the queue is full and drops the
    // connection when the queue has stayed full for a write pause; any other
    // write waits for room up to its pauses and then drops the connection.
    void startSendQueue(int capacityBytes = SEND_QUEUE_BYTES);
    // Bytes queued and not yet taken by the kernel.
    int getQueuedBytes();
    // Gives the connection's resources back now rather than with the
    // transport: stops the writer thread and closes the connection's socket.
    // Later writes fail at once. Any thread but the writer's.
    void endConnection();

    // The longest wait for a connection to the daemon: that of a request.
    static constexpr int CONNECT_WAIT_MS = 2000;

    // Connects to the daemon, waiting at most waitMs for the connection to be
    // made: the socket, -2 when none could be made in time, or a negative
    // value when no socket could be opened.
    int connectToServer(const std::string &host, int port, int waitMs = CONNECT_WAIT_MS);
    int closeSocket(int sd);

    // Reads exactly len bytes within one wait of timeoutMs, however the
    // bytes come; *gotP (when given) receives the bytes that did arrive, so
    // that a caller can tell a quiet line from a broken message.
    static int readSocket(int sd, char *buf, int len, int timeoutMs, int *gotP = nullptr);
    static int writeSocket(int sd, const char *buf, int len, int retries);
    // writeSocket that also gives up (-2) when deadlineMs has passed.
    static int writeSocketUntil(int sd, const char *buf, int len, int retries, int64_t deadlineMs);
    static int winLinClose(int sd);
    static void retrieveOwnIpAddresses(std::vector<std::string> &list);
    // The uid that owns the other end of a TCP connection when that end is a
    // socket of this machine; -1 when the peer is not found (another machine,
    // or the connection is gone). The platform's lookup (zvplat/net_peer.h).
    static int findLocalPeerUid(int sd);
    // Whether the peer of a connected socket is on another machine: never
    // while the connection was made to a loopback address; otherwise when
    // the kernel, asked now, routes the peer's address out of this machine.
    // A peer that cannot be placed is taken for a local one, and so judged
    // by its user. The platform's lookup (zvplat/net_local.h).
    static bool isPeerRemote(int sd);
    // The same for the address that accept() gave for sd, which a peer that
    // resets at once still has.
    static bool isPeerRemote(int sd, const sockaddr_in &peer);
    // A peer on another machine can vanish without a word (its link goes
    // down): the kernel probes a connection that has been quiet for
    // KEEPALIVE_IDLE_S every KEEPALIVE_INTERVAL_S, and ends it once nothing
    // has come back for UNACKED_LIMIT_MS, probes or data alike (the limit
    // takes the place of the probe count where both are set): a vanished
    // peer is found within about two minutes. False when the kernel refused
    // one of the settings.
    static constexpr int KEEPALIVE_IDLE_S = 60;
    static constexpr int KEEPALIVE_INTERVAL_S = 10;
    static constexpr int KEEPALIVE_PROBES = 6;
    static constexpr int UNACKED_LIMIT_MS = 120000;
    static bool keepPeerAlive(int sd);
    // The backlog of the listening socket: the system's maximum.
    static int listenBacklog();

    // The next createListeningSocket() listens on the socket that held holds
    // for the transport's address and port, when it holds one.
    void listenOnHeldPort(HeldPort &held) { mHeldPortP = &held; }
    int createListeningSocket();
    static std::string hostnameToAddr(const std::string &host);
    // Where the daemon listens for the address daemon.ini names (loopback
    // when none), a host name resolved.
    static sockaddr_in listenSockAddr(const std::string &address, int port);
    bool isIpAddressThere(const std::string &addr);
    void signalNewClient(const sockaddr_in &peer, int sd);
    static int connectToClients(TcpIpCom *com);

    int getListenSd() const { return mListenSd.load(); }
    int getListenPort() const { return mListenPort; }
    int getMaxSd() const { return mMaxSd; }
    const std::vector<int> &getFdSet() const { return mFdSet; }
    const std::vector<std::string> &getIpAddrList() const { return mIpAddrList; }

private:
    void acceptLoopBody();
    static int receive(int sd, char *buf, int len, int timeoutMs, int *gotP, bool isFirstReady);
    std::string fdSetToStr() const;
    int queueWrite(const char *buf, int len, int retries);
    // Sends what the queue holds; the writer thread of a daemon-side connection.
    void sendQueued();
    // Ends the connection because the partner does not take its data; called
    // with mWriteMutex held.
    void dropSlowPartner(int sd);
    void stopSendQueue();
    // Closes sd; when it is this connection's socket, under the write lock
    // and with mSd cleared, so that no writer is between reading mSd and
    // sending on it.
    int closeOwnOrSetSocket(int sd);
    void removeFromSet(int sd);
    static in_addr_t listenAddrToBind(const std::string &addr, const std::string &resolved);

    std::atomic<int> mListenSd{-1};
    HeldPort *mHeldPortP = nullptr;
    int mListenPort = 31415;
    std::string mListenAddr = "127.0.0.1";
    int mMaxSd = -1;
    std::vector<int> mFdSet;
    std::vector<std::string> mIpAddrList;
    // One writer at a time per connection: replies and pushes never interleave.
    // It also guards the send queue below.
    std::mutex mWriteMutex;
    std::atomic<int64_t> mWriteDeadlineMs{NO_WRITE_DEADLINE};

    // The send queue of a daemon-side connection (startSendQueue).
    bool mIsQueued = false;
    bool mIsSenderToStop = false;
    int mQueueCapacity = 0;
    int mQueuedBytes = 0;
    // Bytes of the oldest block already sent.
    int mFrontSent = 0;
    std::deque<std::string> mQueue;
    // Since when pushes have found no room without the writer getting on.
    std::chrono::steady_clock::time_point mFullSince{};
    bool mIsFull = false;
    std::condition_variable mQueueCv;
    // The accept thread's lines about peers it closes, which a flood of
    // peers repeats at will; counted per peer.
    PeerLogLimit mTakeOverLines;
    // Runs sendQueued; stopped by mIsSenderToStop and a wake of mQueueCv.
    WorkerThread mSender{"sending"};
};
