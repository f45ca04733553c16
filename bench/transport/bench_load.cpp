// bench_load: connection churn against the real daemon and the test server,
// side by side in one run, over loopback.
//
// The daemon runs in a private profile with one simulated device (see
// real_daemon.h), the test server without pushes. For each number of churning
// clients (1, 8 and 64 unless told), each server in turn: every client
// thread connects, asks for the daemon's version (GET_DMN_VRSN), reads the
// reply (DTA_DMN_VRSN) and closes, over and over for a fixed time. Then each
// server holds idle connections (126 unless told: as many as the daemon has
// client slots) while one normal client does the same cycle; when this
// process may take another user's id (root), the same again with the idle
// connections made as that user.
//
// Per case: answered connections per second, refused (connect failed, the
// server closed without a reply or answered with an error code), timed out, p50 / p99 / max of the time from
// connect() to the whole reply of the answered ones, the share answered
// within 10 ms, and for the idle cases how many idle connections the server
// still held at the end.
//
// Then, against the daemon alone, the owner's one churning client twice in
// the same run: alone, and beside churning threads of another user (64
// unless told; only when this process may take that user's id), each asking
// the version of its own connections over and over. Per row: the owner's
// answered connections per second with p50 / p99, the other user's
// connections per second (each answered with error 9 or closed), and the
// daemon's peak threads and open descriptors, sampled every millisecond.
//
// Usage: bench_load [--clients 1,8,64] [--seconds S] [--idle N] [--other-uid U]
//                   [--timeout-ms T] [--pause-ms P] [--only daemon|testserver]
//                   [--strangers N]
// Defaults: 1,8,64 clients, 5 s a case, 126 idle, other uid 65534, 5000 ms,
// 2000 ms pause between cases (the servers clean up, TIME_WAIT drains), 64
// churning threads of the other user.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "message_types.h"
#include "process_counts.h"
#include "real_daemon.h"
#include "server_process.h"
#include "wire_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// The design's goal: 99 % of the clients answered within this time.
constexpr double GOAL_MS = 10.0;
// A refused client waits this long before its next try, so that a server
// without a free slot is not hammered in a tight loop.
constexpr auto REFUSED_PAUSE = std::chrono::milliseconds(1);

struct Options {
    std::vector<int> mClients{1, 8, 64};
    int mSeconds = 5;
    int mIdle = 126;
    uid_t mOtherUid = 65534;
    int mTimeoutMs = 5000;
    int mPauseMs = 2000;
    std::string mOnly;
    int mStrangers = 64;
};

enum class Outcome {
    REPLIED,
    TIMED_OUT,
    REFUSED
};

struct Tally {
    std::vector<double> mReplyMs;
    long mTimedOut = 0;
    long mRefused = 0;
    double mSeconds = 0;
    int mIdleAsked = 0;
    int mIdleHeld = -1;  // -1: no idle connections in this case

    void add(const Tally &other) {
        mReplyMs.insert(mReplyMs.end(), other.mReplyMs.begin(), other.mReplyMs.end());
        mTimedOut += other.mTimedOut;
        mRefused += other.mRefused;
    }
};

struct Target {
    std::string mName;
    int mPort;
};

int msLeft(Clock::time_point end) {
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return d < 0 ? 0 : static_cast<int>(d);
}

// Waits for events on sd until the deadline; false on time-out.
bool waitFor(int sd, short events, Clock::time_point end) {
    for (;;) {
        pollfd p{sd, events, 0};
        int rc = ::poll(&p, 1, msLeft(end));
        if (rc > 0)
            return true;
        if (rc == 0 || errno != EINTR)
            return false;
    }
}

// Receives exactly len bytes before the deadline: 1 done, 0 time-out, -1 closed.
int recvAll(int sd, char *buf, int len, Clock::time_point end) {
    int got = 0;
    while (got < len) {
        if (!waitFor(sd, POLLIN, end))
            return 0;
        ssize_t n = ::recv(sd, buf + got, static_cast<size_t>(len - got), MSG_DONTWAIT);
        if (n == 0)
            return -1;
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return -1;
        }
        got += static_cast<int>(n);
    }
    return 1;
}

// A non-blocking connect to the loopback port, finished before the deadline.
// -1: refused or failed; -2: timed out.
int connectLoopback(int port, Clock::time_point end) {
    int sd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        if (errno != EINPROGRESS) {
            ::close(sd);
            return -1;
        }
        if (!waitFor(sd, POLLOUT, end)) {
            ::close(sd);
            return -2;
        }
        int err = 0;
        socklen_t l = sizeof err;
        ::getsockopt(sd, SOL_SOCKET, SO_ERROR, &err, &l);
        if (err != 0) {
            ::close(sd);
            return -1;
        }
    }
    int one = 1;
    ::setsockopt(sd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return sd;
}

void putLe32(char *p, int32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
}

int32_t getLe32(const char *p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(p[i])) << (8 * i);
    return static_cast<int32_t>(v);
}

// One connect - ask - reply - close cycle; ms: connect() to the whole reply.
Outcome askVersion(int port, int timeoutMs, double &ms) {
    const auto start = Clock::now();
    const auto end = start + std::chrono::milliseconds(timeoutMs);
    int sd = connectLoopback(port, end);
    if (sd == -2)
        return Outcome::TIMED_OUT;
    if (sd < 0)
        return Outcome::REFUSED;
    // The request: a bare head, device -1, no client index yet.
    char head[28];
    const int32_t fields[7] = {GET_DMN_VRSN, 0, -1, NO_TRN_IDX, 0, 0, 0};
    for (int i = 0; i < 7; ++i)
        putLe32(head + 4 * i, fields[i]);
    Outcome out = Outcome::REFUSED;
    if (::send(sd, head, sizeof head, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof head)) {
        // Messages that the daemon pushes before the reply (an event for
        // the new client) are read and passed over, as a client does.
        int r = 1;
        bool isReply = false;
        int errCode = 0;
        while (r == 1 && !isReply) {
            char reply[28];
            r = recvAll(sd, reply, sizeof reply, end);
            if (r != 1)
                break;
            isReply = getLe32(reply) == DTA_DMN_VRSN;
            errCode = getLe32(reply + 16);
            const int bodyLen = getLe32(reply + 4);
            if (bodyLen < 0 || bodyLen > 65536) {
                r = -1;
                break;
            }
            std::vector<char> body(static_cast<size_t>(bodyLen));
            r = bodyLen > 0 ? recvAll(sd, body.data(), bodyLen, end) : 1;
        }
        // A reply with an error code is a refusal too (error 9: not served).
        if (r == 1 && errCode != 0)
            r = -1;
        out = r == 1 ? Outcome::REPLIED : r == 0 ? Outcome::TIMED_OUT : Outcome::REFUSED;
    }
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ::close(sd);
    return out;
}

// clients threads doing the cycle until the time is up.
Tally churn(int port, int clients, const Options &opt) {
    std::mutex m;
    Tally total;
    const auto start = Clock::now();
    const auto stop = start + std::chrono::seconds(opt.mSeconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&] {
            Tally t;
            while (Clock::now() < stop) {
                double ms = 0;
                switch (askVersion(port, opt.mTimeoutMs, ms)) {
                    case Outcome::REPLIED: t.mReplyMs.push_back(ms); break;
                    case Outcome::TIMED_OUT: ++t.mTimedOut; break;
                    case Outcome::REFUSED:
                        ++t.mRefused;
                        std::this_thread::sleep_for(REFUSED_PAUSE);
                        break;
                }
            }
            std::lock_guard<std::mutex> lk(m);
            total.add(t);
        });
    for (auto &t : threads)
        t.join();
    total.mSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    return total;
}

// Whether the server still holds the connection: nothing to read and no end.
bool isHeld(int sd) {
    char c;
    ssize_t n = ::recv(sd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// idle connections (made by connect, or by another user's connect) held
// quiet while one client does the cycle.
Tally idlePlusOne(int port, const Options &opt, const std::function<int()> &connectIdle) {
    std::vector<int> idle;
    for (int i = 0; i < opt.mIdle; ++i) {
        const int sd = connectIdle();
        if (sd >= 0)
            idle.push_back(sd);
    }
    // The servers take their clients in on threads of their own.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Tally t = churn(port, 1, opt);
    t.mIdleAsked = opt.mIdle;
    t.mIdleHeld = static_cast<int>(std::count_if(idle.begin(), idle.end(), isHeld));
    for (int sd : idle)
        ::close(sd);
    return t;
}

// The highest thread and descriptor counts of a process while it runs.
class PeakSampler {
public:
    explicit PeakSampler(pid_t pid)
        : mThread([this, pid] {
              while (!mIsToStop.load()) {
                  const int threads = zvtest::threadCount(pid);
                  const int fds = zvtest::openFdCount(pid);
                  mThreads = std::max(mThreads.load(), threads);
                  mFds = std::max(mFds.load(), fds);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~PeakSampler() { stop(); }
    void stop() {
        mIsToStop = true;
        if (mThread.joinable())
            mThread.join();
    }
    std::atomic<int> mThreads{0};
    std::atomic<int> mFds{0};

private:
    std::atomic<bool> mIsToStop{false};
    std::thread mThread;
};

struct OwnerRow {
    Tally mOwner;
    long mStrangerConnections = 0;
    int mPeakThreads = 0;
    int mPeakFds = 0;
};

// The owner's one churning client, beside strangers threads that do the same
// cycle with sockets of another user (each thread takes that user's id for
// the sockets it makes).
OwnerRow ownerBesideStrangers(int port, pid_t pid, int strangers, const Options &opt) {
    OwnerRow row;
    PeakSampler sampler(pid);
    std::atomic<bool> isToStop{false};
    std::atomic<long> strangerConnections{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < strangers; ++i)
        threads.emplace_back([&] {
            ::setfsuid(opt.mOtherUid);
            if (static_cast<uid_t>(::setfsuid(opt.mOtherUid)) != opt.mOtherUid)
                return;
            while (!isToStop.load()) {
                double ms = 0;
                askVersion(port, opt.mTimeoutMs, ms);
                ++strangerConnections;
            }
        });
    row.mOwner = churn(port, 1, opt);
    isToStop = true;
    for (auto &t : threads)
        t.join();
    sampler.stop();
    row.mStrangerConnections = strangerConnections.load();
    row.mPeakThreads = sampler.mThreads.load();
    row.mPeakFds = sampler.mFds.load();
    return row;
}

void printOwnerRow(const std::string &name, const OwnerRow &row);

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    const size_t k = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}

void printHeader() {
    std::printf("| case | server | answered/s | refused | timed out | p50 ms | p99 ms | max ms "
                "| within %.0f ms | idle held |\n",
                GOAL_MS);
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
}

void printRow(const std::string &name, const std::string &server, const Tally &t) {
    const size_t n = t.mReplyMs.size();
    const double maxMs = n ? *std::max_element(t.mReplyMs.begin(), t.mReplyMs.end()) : 0;
    const auto inGoal = std::count_if(t.mReplyMs.begin(), t.mReplyMs.end(),
                                      [](double ms) { return ms <= GOAL_MS; });
    std::ostringstream held;
    if (t.mIdleHeld >= 0)
        held << t.mIdleHeld << " of " << t.mIdleAsked;
    else
        held << "-";
    std::printf("| %s | %s | %.0f | %ld | %ld | %.2f | %.2f | %.1f | %.1f %% | %s |\n",
                name.c_str(), server.c_str(), static_cast<double>(n) / t.mSeconds, t.mRefused,
                t.mTimedOut, percentile(t.mReplyMs, 0.50), percentile(t.mReplyMs, 0.99), maxMs,
                n ? 100.0 * static_cast<double>(inGoal) / static_cast<double>(n) : 0.0,
                held.str().c_str());
    std::fflush(stdout);
}

void printOwnerRow(const std::string &name, const OwnerRow &row) {
    const Tally &t = row.mOwner;
    std::printf("| %s | %.0f | %ld | %.2f | %.2f | %.0f | %d | %d |\n", name.c_str(),
                static_cast<double>(t.mReplyMs.size()) / t.mSeconds, t.mRefused + t.mTimedOut,
                percentile(t.mReplyMs, 0.50), percentile(t.mReplyMs, 0.99),
                static_cast<double>(row.mStrangerConnections) / t.mSeconds, row.mPeakThreads,
                row.mPeakFds);
    std::fflush(stdout);
}

std::vector<int> parseList(const std::string &text) {
    std::vector<int> values;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            values.push_back(std::atoi(item.c_str()));
    return values;
}

bool parseArgs(int argc, char **argv, Options &opt) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const char *v = argv[i + 1];
        if (a == "--clients")
            opt.mClients = parseList(v);
        else if (a == "--seconds")
            opt.mSeconds = std::atoi(v);
        else if (a == "--idle")
            opt.mIdle = std::atoi(v);
        else if (a == "--other-uid")
            opt.mOtherUid = static_cast<uid_t>(std::atoi(v));
        else if (a == "--timeout-ms")
            opt.mTimeoutMs = std::atoi(v);
        else if (a == "--pause-ms")
            opt.mPauseMs = std::atoi(v);
        else if (a == "--only")
            opt.mOnly = v;
        else if (a == "--strangers")
            opt.mStrangers = std::atoi(v);
        else
            return false;
    }
    return argc % 2 == 1 && !opt.mClients.empty() && opt.mSeconds > 0;
}

// The cores this process may run on (taskset narrows them), -1 if unknown.
int coresAllowed() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
}

}  // namespace

int main(int argc, char **argv) {
    Options opt;
    if (!parseArgs(argc, argv, opt)) {
        std::fprintf(stderr, "usage: bench_load [--clients 1,8,64] [--seconds S] [--idle N] "
                             "[--other-uid U] [--timeout-ms T] [--pause-ms P] "
                             "[--only daemon|testserver]\n");
        return 2;
    }
    std::vector<Target> targets;
    std::unique_ptr<RealDaemon> daemon;
    if (opt.mOnly.empty() || opt.mOnly == "daemon") {
        daemon = std::make_unique<RealDaemon>(ZV_DAEMON_EXE, ZV_DEVSIM_EXE);
        std::string why;
        if (!daemon->start(why)) {
            std::fprintf(stderr, "bench_load: %s\n", why.c_str());
            return 1;
        }
        targets.push_back({"daemon", daemon->port()});
    }
    std::unique_ptr<zvtest::ServerProcess> testServer;
    if (opt.mOnly.empty() || opt.mOnly == "testserver") {
        testServer = std::make_unique<zvtest::ServerProcess>(
            ZV_TESTSERVER_EXE, std::vector<std::string>{"--port", "0", "--interval-ms", "0"});
        if (testServer->mPort <= 0) {
            std::fprintf(stderr, "bench_load: the test server did not start\n");
            return 1;
        }
        targets.push_back({"test server", testServer->mPort});
    }
    if (targets.empty()) {
        std::fprintf(stderr, "bench_load: --only names daemon or testserver\n");
        return 2;
    }

    std::printf("%d s a case, cores allowed: %d, refused clients pause %lld ms\n\n",
                opt.mSeconds, coresAllowed(), static_cast<long long>(REFUSED_PAUSE.count()));
    // The owner's client beside another user's churn: the daemon only.
    auto ownerRows = [&] {
        if (!daemon)
            return;
        std::printf("\n| owner's 1 churning client | answered/s | not answered | p50 ms | p99 ms "
                    "| other user's connections/s | daemon peak threads | daemon peak "
                    "descriptors |\n|---|---|---|---|---|---|---|---|\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(opt.mPauseMs));
        printOwnerRow("alone", ownerBesideStrangers(daemon->port(), daemon->pid(), 0, opt));
        const int probe = zvtest::connectAsUid(daemon->port(), opt.mOtherUid);
        if (probe < 0) {
            std::printf("\n(beside another user's churn: this process may not take uid %u)\n",
                        static_cast<unsigned>(opt.mOtherUid));
            return;
        }
        ::close(probe);
        std::this_thread::sleep_for(std::chrono::milliseconds(opt.mPauseMs));
        printOwnerRow("beside " + std::to_string(opt.mStrangers) + " churning threads of uid " +
                          std::to_string(opt.mOtherUid),
                      ownerBesideStrangers(daemon->port(), daemon->pid(), opt.mStrangers, opt));
        std::printf("\n");
    };
    ownerRows();
    printHeader();
    auto pause = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(opt.mPauseMs)); };
    for (int clients : opt.mClients) {
        for (const Target &target : targets) {
            pause();
            printRow(std::to_string(clients) + " churning", target.mName,
                     churn(target.mPort, clients, opt));
        }
    }
    const std::string idleName = std::to_string(opt.mIdle) + " idle + 1 churning";
    for (const Target &target : targets) {
        pause();
        const auto end = [&] { return Clock::now() + std::chrono::seconds(5); };
        printRow(idleName, target.mName, idlePlusOne(target.mPort, opt, [&] {
                     return connectLoopback(target.mPort, end());
                 }));
    }
    // Connections of another user: only a process that may take its id.
    const int probe = zvtest::connectAsUid(targets.front().mPort, opt.mOtherUid);
    if (probe >= 0)
        ::close(probe);
    if (probe < 0) {
        std::printf("\n(idle connections of another user: this process may not take uid %u)\n",
                    static_cast<unsigned>(opt.mOtherUid));
        return 0;
    }
    for (const Target &target : targets) {
        pause();
        printRow(idleName + " (idle of uid " + std::to_string(opt.mOtherUid) + ")", target.mName,
                 idlePlusOne(target.mPort, opt, [&] {
                     return zvtest::connectAsUid(target.mPort, opt.mOtherUid);
                 }));
    }
    return 0;
}
