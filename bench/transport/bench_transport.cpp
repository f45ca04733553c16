// Cost of the client transport and of the daemon over loopback, each case
// beside a raw-socket floor that moves the same bytes in the same run:
//   RoundTrip: a 28-byte GET_SENS request and its 36-byte DTA_SENS reply.
//              Transport: the client library's framing and typed wait against
//              an endpoint in this process; Daemon: the real daemon (a private
//              profile, a simulated device) asked over a plain socket;
//              RawEcho: a plain thread that answers the same bytes. Every
//              plain socket, on either end, reads a message as the transport
//              does (see readAsTransport), so the cases differ only in what
//              stands between the two reads. Each reports p50_us and p99_us of
//              its round trips beside the mean.
//   Push:      52-byte DTA_STD_DATA messages pushed through the endpoint and
//              read by the client's typed wait, counted as items per second.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "trncv_iface.h"
#include "message_classes.h"
#include "client_transceiver.h"
#include "client_slots.h"
#include "loopback.h"
#include "real_daemon.h"
#include "trncv_com.h"
#include "trncv_prot.h"
#include "util.h"
#include "zvplat/net_control.h"

namespace {

using zvtest::tcpPair;

constexpr int PUSH_BATCH = 1000;

// The daemon side: one endpoint per client; GET_SENS is answered at once.
class BenchDaemon : public DaemonIface {
public:
    ~BenchDaemon() override { mClients.clear(); }
    int getListenPort() const override { return 0; }
    std::string getListenAddr() const override { return "127.0.0.1"; }
    bool isLegacyCom1() const override { return false; }
    int addFullMsgTransceiver(int sd, bool isRemote) override {
        return mClients.add(this, sd, isRemote);
    }
    void handleMsgFromFullMsgTransceiver(Message *msg, Transceiver *trncv) override {
        if (msg->mType != GET_SENS)
            return;
        MsgDtaSens reply(msg->mDevIdx, msg->mTrnIdx, 0, 1, 2);
        reply.write(*trncv->getTrncvProt());
    }
    Transceiver *waitFirst() { return mClients.waitAt(0, std::chrono::seconds(30)); }

private:
    zvtest::ClientSlots mClients;
};

struct TransportSetup {
    BenchDaemon daemon;
    TcpIpCom server{&daemon, -1};
    TcpIpCom clientCom;
    std::unique_ptr<TrncvZvProt> clientProt;
    Transceiver *endpoint = nullptr;

    TransportSetup() {
        server.setPollInterval(10);
        server.acceptClients(true);
        clientCom.connectToServer("127.0.0.1", server.getListenPort());
        clientProt = std::make_unique<TrncvZvProt>(&clientCom, -1);
        endpoint = daemon.waitFirst();
    }
    ~TransportSetup() { server.stopAcceptThread(); }
};

// ------------------------------------------------------------ round trips

constexpr size_t HEAD_LEN = 28;

// One block as the transport's socket reader takes it: what is already
// waiting is taken without a readiness wait, the rest after poll().
bool readBlockAsTransport(int sd, char *buf, size_t len) {
    size_t got = 0;
    while (got < len) {
        ssize_t n = ::recv(sd, buf + got, len - got, MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return false;
        pollfd p{sd, POLLIN, 0};
        const int rc = ::poll(&p, 1, 5000);
        if (rc == 0 || (rc < 0 && errno != EINTR))
            return false;
    }
    return true;
}

// One message: its head, then the body whose length the head gives.
bool readAsTransport(int sd, std::vector<char> &msg) {
    msg.resize(HEAD_LEN);
    if (!readBlockAsTransport(sd, msg.data(), HEAD_LEN))
        return false;
    int32_t bodyLen = 0;
    std::memcpy(&bodyLen, msg.data() + 4, sizeof bodyLen);  // little-endian, as the host
    if (bodyLen < 0 || bodyLen > (1 << 20))
        return false;
    msg.resize(HEAD_LEN + static_cast<size_t>(bodyLen));
    return bodyLen == 0 || readBlockAsTransport(sd, msg.data() + HEAD_LEN, static_cast<size_t>(bodyLen));
}

int32_t typeOf(const std::vector<char> &msg) {
    int32_t type = 0;
    std::memcpy(&type, msg.data(), sizeof type);
    return type;
}

// The round trips of one case, reported as p50 and p99 beside the mean.
class RoundTrips {
public:
    explicit RoundTrips(benchmark::State &state) : mState(state) {}
    ~RoundTrips() {
        if (mUs.empty())
            return;
        mState.counters["p50_us"] = at(0.50);
        mState.counters["p99_us"] = at(0.99);
    }
    // Times one round trip; false when it failed (the case is then skipped).
    template <class Fn>
    bool time(Fn &&roundTrip) {
        const auto start = std::chrono::steady_clock::now();
        const bool isOk = roundTrip();
        mUs.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() -
                                                                start)
                          .count());
        if (!isOk)
            mState.SkipWithError("round trip failed");
        return isOk;
    }

private:
    double at(double p) {
        const size_t k = static_cast<size_t>(p * static_cast<double>(mUs.size() - 1));
        std::nth_element(mUs.begin(), mUs.begin() + static_cast<long>(k), mUs.end());
        return mUs[k];
    }
    benchmark::State &mState;
    std::vector<double> mUs;
};

void BM_RoundTrip_Transport(benchmark::State &state) {
    TransportSetup s;
    MsgGetSens req(0);
    RoundTrips trips(state);
    for (auto _ : state) {
        const bool isOk = trips.time([&] {
            req.write(*s.clientProt);
            std::unique_ptr<Message> reply(s.clientProt->readMsg(DTA_SENS, 0, 2000));
            return reply != nullptr;
        });
        if (!isOk)
            break;
    }
}
BENCHMARK(BM_RoundTrip_Transport)->UseRealTime();

// The plain client of the Daemon and RawEcho cases: the request's image out,
// messages read until the reply's type came.
bool askPlain(int sd, const std::vector<char> &request, std::vector<char> &in) {
    if (!zvtest::sendAll(sd, request.data(), request.size()))
        return false;
    do {
        if (!readAsTransport(sd, in))
            return false;
    } while (typeOf(in) != DTA_SENS);
    return true;
}

// One daemon for every case that asks it, started when first needed.
RealDaemon *sharedDaemon(std::string &why) {
    static std::unique_ptr<RealDaemon> daemon;
    static std::string startError;
    if (!daemon && startError.empty()) {
        auto started = std::make_unique<RealDaemon>(ZV_DAEMON_EXE, ZV_DEVSIM_EXE);
        if (started->start(startError))
            daemon = std::move(started);
    }
    why = startError;
    return daemon.get();
}

void BM_RoundTrip_Daemon(benchmark::State &state) {
    std::string why;
    RealDaemon *daemon = sharedDaemon(why);
    if (daemon == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    const int sd = zvtest::rawConnect(daemon->port());
    const std::vector<char> request = MsgGetSens(0).toBytes();
    std::vector<char> in;
    {
        RoundTrips trips(state);
        for (auto _ : state)
            if (!trips.time([&] { return askPlain(sd, request, in); }))
                break;
    }
    ::close(sd);
}
BENCHMARK(BM_RoundTrip_Daemon)->UseRealTime();

void BM_RoundTrip_RawEcho(benchmark::State &state) {
    auto [c, s] = tcpPair();
    const std::vector<char> request = MsgGetSens(0).toBytes();
    const std::vector<char> reply = MsgDtaSens(0, 0, 0, 1, 2).toBytes();
    std::thread echo([s = s, &reply] {
        // The priority an endpoint's reading thread takes (where the process may).
        Util::raisePriority();
        std::vector<char> in;
        while (readAsTransport(s, in))
            if (!zvtest::sendAll(s, reply.data(), reply.size()))
                break;
    });
    std::vector<char> in;
    {
        RoundTrips trips(state);
        for (auto _ : state)
            if (!trips.time([&, c = c] { return askPlain(c, request, in); }))
                break;
    }
    ::shutdown(c, SHUT_RDWR);
    echo.join();
    ::close(c);
    ::close(s);
}
BENCHMARK(BM_RoundTrip_RawEcho)->UseRealTime();

// ------------------------------------------------------------ pushes

// A thread that pushes a batch whenever asked, as device reading threads do.
class Pusher {
public:
    explicit Pusher(std::function<void()> pushOne)
        : mPushOne(std::move(pushOne)), mThread([this] { run(); }) {}
    ~Pusher() {
        {
            std::lock_guard<std::mutex> lk(mMutex);
            mIsEnd = true;
        }
        mCv.notify_all();
        mThread.join();
    }
    void requestBatch() {
        {
            std::lock_guard<std::mutex> lk(mMutex);
            ++mBatches;
        }
        mCv.notify_all();
    }

private:
    void run() {
        for (;;) {
            std::unique_lock<std::mutex> lk(mMutex);
            mCv.wait(lk, [&] { return mIsEnd || mBatches > 0; });
            if (mIsEnd)
                return;
            --mBatches;
            lk.unlock();
            for (int i = 0; i < PUSH_BATCH; ++i)
                mPushOne();
        }
    }
    std::function<void()> mPushOne;
    std::mutex mMutex;
    std::condition_variable mCv;
    int mBatches = 0;
    bool mIsEnd = false;
    std::thread mThread;
};

void BM_Push_Transport(benchmark::State &state) {
    TransportSetup s;
    MsgDtaStdData m(0, 0, 0);
    Pusher pusher([&] { s.endpoint->writeMsg(&m); });
    for (auto _ : state) {
        pusher.requestBatch();
        for (int i = 0; i < PUSH_BATCH; ++i) {
            std::unique_ptr<Message> got(s.clientProt->readMsg(DTA_STD_DATA, -1, 2000));
            if (!got) {
                state.SkipWithError("push lost");
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * PUSH_BATCH);
    state.SetBytesProcessed(state.iterations() * PUSH_BATCH * 52);
}
BENCHMARK(BM_Push_Transport)->UseRealTime();

void BM_Push_RawSocket(benchmark::State &state) {
    auto [c, s] = tcpPair();
    const std::vector<char> img = MsgDtaStdData(0, 0, 0).toBytes();
    Pusher pusher([&, s = s] { ::send(s, img.data(), img.size(), MSG_NOSIGNAL); });
    std::vector<char> in;
    for (auto _ : state) {
        pusher.requestBatch();
        for (int i = 0; i < PUSH_BATCH; ++i)
            if (!readAsTransport(c, in)) {
                state.SkipWithError("short");
                break;
            }
    }
    state.SetItemsProcessed(state.iterations() * PUSH_BATCH);
    state.SetBytesProcessed(state.iterations() * PUSH_BATCH * 52);
    ::close(c);
    ::close(s);
}
BENCHMARK(BM_Push_RawSocket)->UseRealTime();

// What each new local client costs its endpoint before the first request:
// the peer's uid from each source, beside a thread started and joined (the
// endpoint starts two per client).
void peerUidCase(benchmark::State &state, int (*find)(int)) {
    auto [c, s] = tcpPair();
    for (auto _ : state)
        if (find(s) < 0) {
            state.SkipWithError("peer not found");
            break;
        }
    ::close(c);
    ::close(s);
}

void BM_PeerUid_SockDiag(benchmark::State &state) {
    peerUidCase(state, zvplat::peerUidBySockDiag);
}
BENCHMARK(BM_PeerUid_SockDiag);

void BM_PeerUid_ProcTables(benchmark::State &state) {
    peerUidCase(state, zvplat::peerUidByProcTables);
}
BENCHMARK(BM_PeerUid_ProcTables);

void BM_ThreadStartJoin(benchmark::State &state) {
    for (auto _ : state) {
        std::thread t([] {});
        t.join();
    }
}
BENCHMARK(BM_ThreadStartJoin)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
