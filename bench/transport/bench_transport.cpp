// Cost of the client transport over loopback, each case beside a raw-socket
// baseline that moves the same bytes in the same run:
//   RoundTrip: a 28-byte GET_SENS request and its 36-byte DTA_SENS reply, the
//              client waiting for the typed reply, the daemon side answering
//              on the endpoint's reading thread.
//   Push:      52-byte DTA_STD_DATA messages pushed through the endpoint and
//              read by the client's typed wait, counted as items per second.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "trncv_iface.h"
#include "message_classes.h"
#include "client_transceiver.h"
#include "client_slots.h"
#include "loopback.h"
#include "trncv_com.h"
#include "trncv_prot.h"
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

bool recvAll(int sd, char *buf, size_t len) {
    return ::recv(sd, buf, len, MSG_WAITALL) == (ssize_t)len;
}

// ------------------------------------------------------------ round trips

void BM_RoundTrip_Transport(benchmark::State &state) {
    TransportSetup s;
    MsgGetSens req(0);
    for (auto _ : state) {
        req.write(*s.clientProt);
        std::unique_ptr<Message> reply(s.clientProt->readMsg(DTA_SENS, 0, 2000));
        if (!reply)
            state.SkipWithError("no reply");
    }
}
BENCHMARK(BM_RoundTrip_Transport)->UseRealTime();

void BM_RoundTrip_RawSocket(benchmark::State &state) {
    auto [c, s] = tcpPair();
    const std::vector<char> reqImg = MsgGetSens(0).toBytes();
    const std::vector<char> repImg = MsgDtaSens(0, 0, 0, 1, 2).toBytes();
    std::thread server([s = s, &reqImg, &repImg] {
        std::vector<char> in(reqImg.size());
        while (recvAll(s, in.data(), in.size()))
            ::send(s, repImg.data(), repImg.size(), MSG_NOSIGNAL);
    });
    std::vector<char> in(repImg.size());
    for (auto _ : state) {
        ::send(c, reqImg.data(), reqImg.size(), MSG_NOSIGNAL);
        // Head, then body, as any reader of this framing must.
        if (!recvAll(c, in.data(), 28) || !recvAll(c, in.data() + 28, in.size() - 28))
            state.SkipWithError("short");
    }
    ::shutdown(c, SHUT_RDWR);
    server.join();
    ::close(c);
    ::close(s);
}
BENCHMARK(BM_RoundTrip_RawSocket)->UseRealTime();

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
    char in[52];
    for (auto _ : state) {
        pusher.requestBatch();
        for (int i = 0; i < PUSH_BATCH; ++i)
            if (!recvAll(c, in, 28) || !recvAll(c, in + 28, 24)) {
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
