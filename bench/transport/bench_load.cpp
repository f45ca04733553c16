// bench_load: connection load against the test server, over loopback.
//
// Starts zv_testserver (no pushes), optionally opens a number of idle
// connections that stay open and quiet, then lets a number of client threads
// connect, ask for the daemon's version (GET_DMN_VRSN), wait for the reply
// (DTA_DMN_VRSN) and close, over and over for a fixed time. Reports
// connections per second, the median and 99th percentile of the time from the
// start of connect() to the whole reply, how many attempts timed out and how
// many were closed by the server without a reply (refused).
//
// Usage: bench_load [--clients N] [--idle N] [--seconds S] [--timeout-ms T]
//                   [--server PATH]
// Defaults: 64 clients, 0 idle, 10 s, 5000 ms, the test server of this build.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "message_types.h"
#include "server_process.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// The design's goal: 99 % of the clients answered within this time.
constexpr double GOAL_MS = 10.0;

struct Options {
    int mClients = 64;
    int mIdle = 0;
    int mSeconds = 10;
    int mTimeoutMs = 5000;
    std::string mServer = ZV_TESTSERVER_EXE;
};

enum class Outcome {
    REPLIED,
    TIMED_OUT,
    REFUSED
};

struct Tally {
    std::vector<double> mReplyMs;
    // The part of each answered cycle spent in connect() alone.
    std::vector<double> mConnectMs;
    long mTimedOut = 0;
    long mRefused = 0;
};

int msLeft(Clock::time_point end) {
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return d < 0 ? 0 : (int)d;
}

// Waits for events on sd until the deadline; false on time-out.
bool waitFor(int sd, short events, Clock::time_point end) {
    for (;;) {
        pollfd p{sd, events, 0};
        int rc = ::poll(&p, 1, msLeft(end));
        if (rc > 0)
            return true;
        if (rc == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

// Receives exactly len bytes before the deadline: 1 done, 0 time-out, -1 closed.
int recvAll(int sd, char *buf, int len, Clock::time_point end) {
    int got = 0;
    while (got < len) {
        if (!waitFor(sd, POLLIN, end))
            return 0;
        ssize_t n = ::recv(sd, buf + got, (size_t)(len - got), MSG_DONTWAIT);
        if (n == 0)
            return -1;
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return -1;
        }
        got += (int)n;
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
    sa.sin_port = htons((uint16_t)port);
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
        p[i] = (char)(((uint32_t)v >> (8 * i)) & 0xff);
}

int32_t getLe32(const char *p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= (uint32_t)(uint8_t)p[i] << (8 * i);
    return (int32_t)v;
}

// One connect - ask - reply - close cycle.
Outcome askVersion(int port, int timeoutMs, double &ms, double &connectMs) {
    const auto start = Clock::now();
    const auto end = start + std::chrono::milliseconds(timeoutMs);
    int sd = connectLoopback(port, end);
    connectMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (sd == -2)
        return Outcome::TIMED_OUT;
    if (sd < 0)
        return Outcome::REFUSED;
    // The request: a bare head, device -1, no client index yet (127).
    char head[28];
    const int32_t fields[7] = {GET_DMN_VRSN, 0, -1, NO_TRN_IDX, 0, 0, 0};
    for (int i = 0; i < 7; ++i)
        putLe32(head + 4 * i, fields[i]);
    Outcome out = Outcome::REFUSED;
    if (::send(sd, head, sizeof head, MSG_NOSIGNAL) == (ssize_t)sizeof head) {
        char reply[28];
        int r = recvAll(sd, reply, sizeof reply, end);
        if (r == 1 && getLe32(reply) == DTA_DMN_VRSN) {
            int bodyLen = getLe32(reply + 4);
            std::vector<char> body((size_t)std::max(0, bodyLen));
            r = bodyLen > 0 ? recvAll(sd, body.data(), bodyLen, end) : 1;
        } else if (r == 1) {
            r = -1;
        }
        out = r == 1 ? Outcome::REPLIED : r == 0 ? Outcome::TIMED_OUT : Outcome::REFUSED;
    }
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ::close(sd);
    return out;
}

// The test server without pushes.
struct Server : zvtest::ServerProcess {
    explicit Server(const std::string &exe)
        : zvtest::ServerProcess(exe, {"--port", "0", "--interval-ms", "0"}) {}
};

// Number of threads of a process, from its status file.
int threadCount(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return -1;
    char line[256];
    int n = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "Threads: %d", &n) == 1)
            break;
    std::fclose(f);
    return n;
}

// The cores this process may run on (taskset narrows them), -1 if unknown.
int coresAllowed() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
}

double percentile(std::vector<double> &v, double p) {
    if (v.empty())
        return 0;
    size_t k = (size_t)(p * (double)(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + (long)k, v.end());
    return v[k];
}

bool parseArgs(int argc, char **argv, Options &opt) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        const char *v = argv[i + 1];
        if (a == "--clients")
            opt.mClients = std::atoi(v);
        else if (a == "--idle")
            opt.mIdle = std::atoi(v);
        else if (a == "--seconds")
            opt.mSeconds = std::atoi(v);
        else if (a == "--timeout-ms")
            opt.mTimeoutMs = std::atoi(v);
        else if (a == "--server")
            opt.mServer = v;
        else
            return false;
    }
    return argc % 2 == 1;
}

}  // namespace

int main(int argc, char **argv) {
    Options opt;
    if (!parseArgs(argc, argv, opt)) {
        std::fprintf(stderr, "usage: bench_load [--clients N] [--idle N] [--seconds S] "
                             "[--timeout-ms T] [--server PATH]\n");
        return 2;
    }
    Server srv(opt.mServer);
    if (srv.mPort <= 0) {
        std::fprintf(stderr, "bench_load: test server did not start\n");
        return 1;
    }

    std::vector<int> idle;
    const auto idleEnd = Clock::now() + std::chrono::seconds(30);
    for (int i = 0; i < opt.mIdle; ++i) {
        int sd = connectLoopback(srv.mPort, idleEnd);
        if (sd >= 0)
            idle.push_back(sd);
    }
    // Give the server a moment to take the idle ones in.
    std::this_thread::sleep_for(std::chrono::milliseconds(opt.mIdle > 0 ? 500 : 0));
    const int threadsIdle = threadCount(srv.mPid);

    std::mutex m;
    Tally total;
    const auto start = Clock::now();
    const auto stop = start + std::chrono::seconds(opt.mSeconds);
    std::vector<std::thread> clients;
    for (int c = 0; c < opt.mClients; ++c)
        clients.emplace_back([&] {
            Tally t;
            while (Clock::now() < stop) {
                double ms = 0, connectMs = 0;
                switch (askVersion(srv.mPort, opt.mTimeoutMs, ms, connectMs)) {
                    case Outcome::REPLIED:
                        t.mReplyMs.push_back(ms);
                        t.mConnectMs.push_back(connectMs);
                        break;
                    case Outcome::TIMED_OUT: ++t.mTimedOut; break;
                    case Outcome::REFUSED:
                        ++t.mRefused;
                        // A refused client does not hammer the server in a tight loop.
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        break;
                }
            }
            std::lock_guard<std::mutex> lk(m);
            total.mReplyMs.insert(total.mReplyMs.end(), t.mReplyMs.begin(), t.mReplyMs.end());
            total.mConnectMs.insert(total.mConnectMs.end(), t.mConnectMs.begin(),
                                    t.mConnectMs.end());
            total.mTimedOut += t.mTimedOut;
            total.mRefused += t.mRefused;
        });
    for (auto &t : clients)
        t.join();
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    for (int sd : idle)
        ::close(sd);

    const size_t n = total.mReplyMs.size();
    const double p50 = percentile(total.mReplyMs, 0.50);
    const double p99 = percentile(total.mReplyMs, 0.99);
    const double maxMs = n ? *std::max_element(total.mReplyMs.begin(), total.mReplyMs.end()) : 0;
    const auto inGoal = std::count_if(total.mReplyMs.begin(), total.mReplyMs.end(),
                                      [](double ms) { return ms <= GOAL_MS; });
    std::printf("clients %d, idle %d (%zu connected), %.1f s, server threads with idle held: %d\n",
                opt.mClients, opt.mIdle, idle.size(), secs, threadsIdle);
    std::printf("answered %zu (%.0f connections/s), p50 %.3f ms, p99 %.3f ms, max %.1f ms, "
                "timed out %ld, refused %ld\n",
                n, (double)n / secs, p50, p99, maxMs, total.mTimedOut, total.mRefused);
    std::printf("of which connect(): p50 %.3f ms, p99 %.3f ms\n",
                percentile(total.mConnectMs, 0.50), percentile(total.mConnectMs, 0.99));
    // A client turned away or timed out was not answered within the goal either.
    const double attempts = (double)n + (double)total.mTimedOut + (double)total.mRefused;
    std::printf("within %.0f ms (goal 99 %%): %.2f %% of the answered, %.2f %% of all attempts; "
                "cores allowed: %d\n",
                GOAL_MS, n ? 100.0 * (double)inGoal / (double)n : 0.0,
                attempts > 0 ? 100.0 * (double)inGoal / attempts : 0.0, coresAllowed());
    return 0;
}
