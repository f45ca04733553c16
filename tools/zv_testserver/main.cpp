// zv_testserver: a small server on the client transport, for end-to-end tests
// of the client side without a daemon and without devices.
//
// It listens like the daemon (loopback by default), gives every client an
// endpoint with its own reading thread (at most as many clients as the
// daemon has client slots; one more is closed at once), answers GET_DMN_VRSN with
// DTA_DMN_VRSN (device -1, client 127, the version text and the program path),
// and pushes DTA_STD_DATA motion messages to every client at a fixed pace.
// Other requests are left unanswered unless --answer-all is given.
//
// The options are those of USAGE below; --answer-all answers every other
// request that awaits a reply with a message of its reply type: body all
// zero, the request's device index, the client's index, result code E.
//
// Once listening it writes "PORT <n>" and a line end to standard output, so
// that a test that asked for a free port learns which one it got.
//
// Push number i (counting from 0) carries x = i mod 32768, y = -(i mod 32768),
// z = 3, a = 4, b = 5, c = 6, both level words 0 and the event -1, so that a
// client test can check order and content.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "arg_parse.h"
#include "trncv_iface.h"
#include "exceptions.h"
#include "message_classes.h"
#include "message_factory.h"
#include "client_transceiver.h"
#include "trncv_com.h"
#include "trncv_prot.h"

namespace {

struct Options {
    int mPort = 0;
    std::string mAddr = "127.0.0.1";
    int mIntervalMs = 10;
    long mCount = -1;
    int mDev = 0;
    std::string mVersion = "2.8.7";
    long mLifetimeMs = -1;
    bool mIsAnswerAll = false;
    int mErrCode = 0;
};

class TestServer : public DaemonIface {
public:
    TestServer(const Options &opt, std::string progPath)
        : mOpt(opt), mProgPath(std::move(progPath)) {}

    ~TestServer() override {
        std::lock_guard<std::mutex> lk(mListMutex);
        for (Transceiver *t : mList)
            delete t;
    }

    int getListenPort() const override { return mOpt.mPort; }
    std::string getListenAddr() const override { return mOpt.mAddr; }
    bool isLegacyCom1() const override { return false; }

    // The daemon's slot list and its limit: a client beyond it is turned away.
    int addFullMsgTransceiver(int sd, bool isRemote) override {
        std::lock_guard<std::mutex> lk(mListMutex);
        const int i = takeFreeSlot(mList);
        if (i < 0)
            return -1;
        mList[(size_t)i] = new FullMsgTransceiver(this, i, Transceiver::COM_TCP, sd, isRemote,
                                                  Transceiver::PROT_ZV, "unnamedTrncvr");
        return i;
    }

    // A client has gone: its slot is freed by the next wake of the main loop.
    void onClientEnded(int) override {
        {
            std::lock_guard<std::mutex> lk(mWakeMutex);
            mIsClientEnded = true;
        }
        mWakeCv.notify_one();
    }

    // Sleeps until the deadline or until a client has gone; true in the latter case.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> lk(mWakeMutex);
        mWakeCv.wait_until(lk, deadline, [&] { return mIsClientEnded; });
        const bool isEnded = mIsClientEnded;
        mIsClientEnded = false;
        return isEnded;
    }

    void handleMsgFromFullMsgTransceiver(Message *msg, Transceiver *trncv) override {
        if (msg->mType != GET_DMN_VRSN) {
            if (mOpt.mIsAnswerAll)
                answer(msg, trncv);
            return;
        }
        ZvVersion v;
        v.setVrsn(mOpt.mVersion);
        v.setPath(mProgPath);
        MsgDtaDmnVrsn reply(-1, NO_TRN_IDX, 0, v);
        reply.write(*trncv->getTrncvProt());
    }

    void answer(Message *msg, Transceiver *trncv) {
        std::unique_ptr<Message> reply(createMessage(msgReplyType(msg->mType)));
        if (!reply)
            return;
        reply->mDevIdx = msg->mDevIdx;
        reply->mTrnIdx = msg->mTrnIdx;
        reply->mErrCode = mOpt.mErrCode;
        reply->write(*trncv->getTrncvProt());
    }

    // What the daemon's checking thread does for socket clients. The ended
    // endpoints leave the list under its lock and are destroyed after it:
    // destroying one joins its threads, and the accept thread, which needs
    // the lock for every new client, must not wait for that.
    void removeEndedClients() {
        std::vector<Transceiver *> ended;
        {
            std::lock_guard<std::mutex> lk(mListMutex);
            for (auto &t : mList)
                if (t && !t->isReading()) {
                    ended.push_back(t);
                    t = nullptr;
                }
        }
        destroyAll(ended);
    }

    // Most of an endpoint's destruction is waiting for its threads to wake
    // up and end; a burst of ended clients is destroyed by a few threads at
    // once, so that the waits overlap and the slots come free in time.
    static void destroyAll(const std::vector<Transceiver *> &ended) {
        std::atomic<size_t> next{0};
        auto destroyNext = [&] {
            for (size_t i; (i = next.fetch_add(1)) < ended.size();)
                delete ended[i];
        };
        std::vector<std::thread> reapers;
        const size_t helpers = std::min(MAX_REAPERS, ended.size() / ENDPOINTS_PER_REAPER);
        try {
            while (reapers.size() < helpers)
                reapers.emplace_back(destroyNext);
        } catch (const std::system_error &) {
            // Fewer helpers: this thread takes what they would have done.
        }
        destroyNext();
        for (auto &r : reapers)
            r.join();
    }

    void pushToAll(long i) {
        MsgDtaStdData m(mOpt.mDev, NO_TRN_IDX, 0);
        const int16_t v = (int16_t)(i % 32768);
        m.mX = v;
        m.mY = (int16_t)-v;
        m.mZ = 3;
        m.mA = 4;
        m.mB = 5;
        m.mC = 6;
        std::lock_guard<std::mutex> lk(mListMutex);
        for (Transceiver *t : mList)
            if (t && t->isReading()) {
                m.mTrnIdx = t->mIdx;
                t->writeMsg(&m);
            }
    }

private:
    static constexpr size_t MAX_REAPERS = 3;
    static constexpr size_t ENDPOINTS_PER_REAPER = 8;

    Options mOpt;
    std::string mProgPath;
    std::mutex mListMutex;
    std::vector<Transceiver *> mList;
    std::mutex mWakeMutex;
    std::condition_variable mWakeCv;
    bool mIsClientEnded = false;
};

const char *const USAGE =
    "usage: zv_testserver [--port N] [--addr A] [--interval-ms M] [--count K]\n"
    "                     [--dev D] [--version TEXT] [--lifetime-ms T]\n"
    "                     [--answer-all] [--err-code E]\n"
    "  --port         TCP port, 1 to 65535; 0 (the default) takes a free one\n"
    "  --addr         address to listen on (default 127.0.0.1)\n"
    "  --interval-ms  pause between two pushes (default 10; 0: no pushes)\n"
    "  --count        number of pushes, then none (default: no limit)\n"
    "  --dev          device index of the pushed messages (default 0)\n"
    "  --version      version text of the reply (default \"2.8.7\")\n"
    "  --lifetime-ms  end after this time (default: run until SIGINT/SIGTERM)\n"
    "  --answer-all   answer every other request that awaits a reply\n"
    "  --err-code     the result code of those answers (default 0)\n"
    "Once listening it prints \"PORT <n>\". Exit code 0, 1 when it cannot listen,\n"
    "2 for wrong arguments.\n";

// Nothing when the options are good, else the exit code.
std::optional<int> parseArgs(int argc, char **argv, Options &opt) {
    ArgParse::ArgReader args("zv_testserver", argc, argv);
    while (args.next()) {
        if (args.isHelp()) {
            std::cout << USAGE;
            return 0;
        }
        bool isGood = true;
        if (args.is("--port"))
            isGood = args.whole(opt.mPort, 0, 65535);
        else if (args.is("--addr"))
            isGood = args.value(opt.mAddr);
        else if (args.is("--interval-ms"))
            isGood = args.whole(opt.mIntervalMs, 0, INT_MAX);
        else if (args.is("--count"))
            isGood = args.whole(opt.mCount, 0, LONG_MAX);
        else if (args.is("--dev"))
            isGood = args.whole(opt.mDev, INT32_MIN, INT32_MAX);
        else if (args.is("--version"))
            isGood = args.value(opt.mVersion);
        else if (args.is("--lifetime-ms"))
            isGood = args.whole(opt.mLifetimeMs, 0, LONG_MAX);
        else if (args.is("--answer-all"))
            opt.mIsAnswerAll = true;
        else if (args.is("--err-code"))
            isGood = args.whole(opt.mErrCode, INT32_MIN, INT32_MAX);
        else
            isGood = args.unknown();
        if (!isGood)
            return args.report(std::cerr);
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char **argv) {
    Options opt;
    if (std::optional<int> exitCode = parseArgs(argc, argv, opt))
        return *exitCode;

    // The stop signals are taken by a waiting thread, not by a handler.
    sigset_t stopSigs;
    sigemptyset(&stopSigs);
    sigaddset(&stopSigs, SIGINT);
    sigaddset(&stopSigs, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSigs, nullptr);

    TestServer server(opt, argv[0]);
    TcpIpCom listener(&server, -1);
    listener.setPollInterval(100);
    try {
        listener.acceptClients(true);
    } catch (const ComError &) {
        std::cerr << "zv_testserver: cannot listen on " << opt.mAddr << ":" << opt.mPort << "\n";
        return 1;
    }
    std::printf("PORT %d\n", listener.getListenPort());
    std::fflush(stdout);

    std::atomic<bool> run{true};
    std::thread stopper([&] {
        if (opt.mLifetimeMs >= 0) {
            timespec ts{opt.mLifetimeMs / 1000, (opt.mLifetimeMs % 1000) * 1000000};
            sigtimedwait(&stopSigs, nullptr, &ts);
        } else {
            int sig = 0;
            sigwait(&stopSigs, &sig);
        }
        run = false;
    });

    using clock = std::chrono::steady_clock;
    auto nextPush = clock::now();
    auto nextCheck = clock::now();
    long pushed = 0;
    while (run) {
        auto now = clock::now();
        if (now >= nextCheck) {
            server.removeEndedClients();
            nextCheck = now + std::chrono::milliseconds(200);
        }
        bool isPushing = opt.mIntervalMs > 0 && (opt.mCount < 0 || pushed < opt.mCount);
        if (isPushing && now >= nextPush) {
            server.pushToAll(pushed++);
            nextPush += std::chrono::milliseconds(opt.mIntervalMs);
        }
        auto wake = isPushing ? std::min(nextPush, nextCheck) : nextCheck;
        if (server.waitUntil(std::min(wake, clock::now() + std::chrono::milliseconds(50))))
            server.removeEndedClients();
    }
    stopper.join();
    listener.stopAcceptThread();
    return 0;
}
