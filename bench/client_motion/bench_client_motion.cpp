// bench_client_motion: motion from a simulated device through the real
// daemon to programs on the client library, beside a raw relay.
//
// One daemon and one simulated device (no wire time) in a private profile.
// For 1 and for 16 client programs (bench_motion_client, each with a
// callback on device 0), the device sends frames 40 ms apart, each with its
// own x sensor value; the latency of a frame is the time from writing it to
// the device until a client's callback first sees its axis values (monotonic
// clock, all programs on one machine); frames that the library merges (less
// than its 10 ms poll apart) or the daemon drops count as not seen. The raw
// relay, in this process and in the same run, forwards the same 52-byte
// motion messages from one loopback socket to 1 and 16 others and measures
// write to read. Last, the CPU time of a daemon of its own while idle with
// its device open, no client and no motion: its log keeps the types that a
// shipped daemon.ini leaves off (debug, device and internal communication,
// info, tmp) off, since the profile's every-type log would write a few lines
// per checking pass and measure the logger instead of the daemon.
//
// Usage: bench_client_motion [--frames N] [--idle-seconds S]
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "daemon_profile.h"
#include "file_util.h"
#include "loopback.h"
#include "peer_process.h"
#include "server_process.h"
#include "temp_dir.h"

namespace {

constexpr int FRAME_GAP_MS = 40;
constexpr int MSG_LEN = 52;
// Sensor words: the centre and the first x value sent.
constexpr int CENTRE = 8192;
constexpr int FIRST_X = 8400;
constexpr int X_STEP = 20;

long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

struct Figures {
    double mP50Ms = 0;
    double mP99Ms = 0;
    size_t mCount = 0;
};

Figures figuresOf(std::vector<double> ms) {
    Figures f;
    f.mCount = ms.size();
    if (ms.empty())
        return f;
    std::sort(ms.begin(), ms.end());
    f.mP50Ms = ms[ms.size() / 2];
    f.mP99Ms = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    return f;
}

// ---- through the daemon ----

// Sets the [LOGGING] switches named to off in the text of a daemon.ini.
bool switchOff(std::string &ini, const std::vector<std::string> &keys) {
    for (const std::string &key : keys) {
        size_t at = ini.find("\t" + key + " ");
        size_t on = at == std::string::npos ? at : ini.find("= on ", at);
        if (on == std::string::npos || on > ini.find_first_of("\r\n", at))
            return false;
        ini.replace(on, 5, "= off");
    }
    return true;
}

struct Daemon {
    zvtest::DaemonProfile mProfile{"bench_client_motion"};
    zvtest::TempDir mOut{"bench_client_motion_out"};
    std::unique_ptr<zvtest::ProgramProcess> mDaemon;
    std::unique_ptr<zvtest::PeerProcess> mSim;

    // isQuietLog: only warnings, creation and trace (the device's arrival is
    // seen in a trace line) are logged.
    bool start(bool isQuietLog = false) {
        std::string ini = zvtest::readFile(mProfile.iniPath());
        zvtest::writeFile(mProfile.settingsDir() + "/zv_api_dll.ini", ini);
        // sendMode 0: motion to every client, none of which has a window.
        size_t at = ini.find("sendMode");
        if (at == std::string::npos)
            return false;
        ini.replace(at, ini.find_first_of("\r\n", at) - at, "sendMode = 0");
        if (isQuietLog && !switchOff(ini, {"devcom", "intcom", "info", "debug", "tmp"}))
            return false;
        zvtest::writeFile(mProfile.iniPath(), ini);
        mDaemon = std::make_unique<zvtest::ProgramProcess>(
            ZV_DAEMON_EXE, std::vector<std::string>{"-i"}, mOut.path());
        if (!mProfile.waitUntilServing(*mDaemon))
            return false;
        mSim = std::make_unique<zvtest::PeerProcess>(
            ZV_DEVSIM_EXE, std::vector<std::string>{"--serial", "ZV810001", "--line-speed", "0",
                                                    "--script", "-", "--log", "/dev/null"});
        return mProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1");
    }
    void motion(int x) {
        mSim->writeLine("motion " + std::to_string(x) + " " + std::to_string(CENTRE) + " " +
                        std::to_string(CENTRE) + " " + std::to_string(CENTRE) + " " +
                        std::to_string(CENTRE) + " " + std::to_string(CENTRE));
    }
    ~Daemon() {
        if (mSim)
            mSim->kill();
    }
};

// The notes of one client: x value and the time its callback first saw it.
std::vector<std::pair<int, long long>> dumpNotes(zvtest::PeerProcess &client) {
    client.writeLine("dump");
    std::vector<std::pair<int, long long>> notes;
    for (;;) {
        std::string line = client.readLineStartingWith("");
        if (line.empty() || line == "end")
            break;
        std::istringstream in(line);
        int x = 0;
        long long ns = 0;
        if (in >> x >> ns)
            notes.emplace_back(x, ns);
    }
    return notes;
}

// Frames are told apart by their axis values: each frame has an x sensor
// value of its own, so each change of the axes that a client saw is one
// frame's arrival.
Figures throughDaemon(Daemon &d, int clientNum, int frames) {
    std::vector<std::unique_ptr<zvtest::PeerProcess>> clients;
    for (int i = 0; i < clientNum; ++i) {
        clients.push_back(std::make_unique<zvtest::PeerProcess>(ZV_MOTION_CLIENT_EXE,
                                                                std::vector<std::string>{}));
        if (clients.back()->readLineStartingWith("ready").empty()) {
            std::fprintf(stderr, "client %d did not start\n", i);
            return {};
        }
    }
    std::vector<long long> sentNs;
    for (int i = 0; i < frames; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(FRAME_GAP_MS));
        sentNs.push_back(nowNs());
        d.motion(FIRST_X + i * X_STEP);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> latencies;
    for (auto &client : clients) {
        std::vector<std::pair<int, long long>> notes = dumpNotes(*client);
        // The client notes changes of the axes only (the centre reads as
        // 0). A note belongs to the last frame written before it: frames are
        // 40 ms apart, far more than any latency seen.
        for (const auto &[key, ns] : notes) {
            auto after = std::upper_bound(sentNs.begin(), sentNs.end(), ns);
            if (key != 0 && after != sentNs.begin())
                latencies.push_back(static_cast<double>(ns - *(after - 1)) / 1e6);
        }
        client->finish();
    }
    // Back to the centre, so that the next run starts from rest.
    d.motion(CENTRE);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return figuresOf(latencies);
}

// ---- the raw relay ----

Figures throughRelay(int sinkNum, int frames) {
    auto [deviceEnd, relayIn] = zvtest::tcpPair();
    std::vector<std::pair<int, int>> sinks;
    for (int i = 0; i < sinkNum; ++i)
        sinks.push_back(zvtest::tcpPair());
    std::thread relay([&, relayIn = relayIn] {
        char buf[MSG_LEN];
        for (int n = 0; n < frames; ++n) {
            size_t got = 0;
            while (got < MSG_LEN) {
                ssize_t r = ::recv(relayIn, buf + got, MSG_LEN - got, 0);
                if (r <= 0)
                    return;
                got += static_cast<size_t>(r);
            }
            for (auto &s : sinks)
                zvtest::sendAll(s.first, buf, MSG_LEN);
        }
    });
    std::vector<std::vector<long long>> arrived(static_cast<size_t>(sinkNum));
    std::vector<std::thread> readers;
    for (int i = 0; i < sinkNum; ++i) {
        readers.emplace_back([&, i] {
            char buf[MSG_LEN];
            for (int n = 0; n < frames; ++n) {
                size_t got = 0;
                while (got < MSG_LEN) {
                    ssize_t r =
                        ::recv(sinks[static_cast<size_t>(i)].second, buf + got, MSG_LEN - got, 0);
                    if (r <= 0)
                        return;
                    got += static_cast<size_t>(r);
                }
                arrived[static_cast<size_t>(i)].push_back(nowNs());
            }
        });
    }
    std::vector<long long> sentNs;
    for (int i = 0; i < frames; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(FRAME_GAP_MS / 4));
        std::string msg = zvtest::rawHead(45, 24, 0) + std::string(24, static_cast<char>(i));
        sentNs.push_back(nowNs());
        zvtest::sendAll(deviceEnd, msg.data(), msg.size());
    }
    relay.join();
    for (auto &t : readers)
        t.join();
    std::vector<double> latencies;
    for (const auto &a : arrived)
        for (size_t i = 0; i < a.size(); ++i)
            latencies.push_back(static_cast<double>(a[i] - sentNs[i]) / 1e6);
    ::close(deviceEnd);
    ::close(relayIn);
    for (auto &s : sinks) {
        ::close(s.first);
        ::close(s.second);
    }
    return figuresOf(latencies);
}

// ---- idle CPU ----

// The process's user and system time in clock ticks.
long long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::atoll(f.c_str());
        if (i == 15)
            stime = std::atoll(f.c_str());
    }
    return utime + stime;
}

// The CPU time of all the process's living threads in ns (the scheduler's
// own account, finer than the clock ticks of the process's stat line).
long long threadsCpuNs(pid_t pid) {
    long long ns = 0;
    std::error_code ec;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto &task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream in(task.path() / "schedstat");
        long long run = 0;
        if (in >> run)
            ns += run;
    }
    return ns;
}

struct IdleCpu {
    double mTickPercent = 0;    // from utime + stime of the process
    double mThreadPercent = 0;  // from the threads' scheduler times
};

IdleCpu idleCpu(pid_t pid, int seconds) {
    long long ticksBefore = cpuTicks(pid);
    long long nsBefore = threadsCpuNs(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    long long ticks = cpuTicks(pid) - ticksBefore;
    long long ns = threadsCpuNs(pid) - nsBefore;
    IdleCpu cpu;
    cpu.mTickPercent =
        100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
    cpu.mThreadPercent = 100.0 * static_cast<double>(ns) / 1e9 / seconds;
    return cpu;
}

void print(const char *what, int num, const Figures &f) {
    std::printf("%-8s %2d client(s): p50 %7.3f ms  p99 %7.3f ms  (%zu samples)\n", what, num,
                f.mP50Ms, f.mP99Ms, f.mCount);
}

}  // namespace

int main(int argc, char **argv) {
    int frames = 100;
    // Long enough that one clock tick of the process's time (10 ms) is
    // well under the 0.05 % asked for.
    int idleSeconds = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--frames")
            frames = std::atoi(argv[i + 1]);
        else if (arg == "--idle-seconds")
            idleSeconds = std::atoi(argv[i + 1]);
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    {
        Daemon d;
        if (!d.start()) {
            std::fprintf(stderr, "the daemon or the device did not start\n");
            return 1;
        }
        for (int num : {1, 16}) {
            Figures daemon = throughDaemon(d, num, frames);
            Figures relay = throughRelay(num, frames);
            print("daemon", num, daemon);
            print("relay", num, relay);
            std::printf("ratio    %2d client(s): p50 %.1f x  p99 %.1f x\n", num,
                        relay.mP50Ms > 0 ? daemon.mP50Ms / relay.mP50Ms : 0.0,
                        relay.mP99Ms > 0 ? daemon.mP99Ms / relay.mP99Ms : 0.0);
        }
    }
    Daemon idle;
    if (!idle.start(/*isQuietLog=*/true)) {
        std::fprintf(stderr, "the idle daemon or its device did not start\n");
        return 1;
    }
    // The device's start-up (versions, parameter download) is over by then.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    IdleCpu cpu = idleCpu(idle.mDaemon->mPid, idleSeconds);
    std::printf("daemon idle, one device open, no client, no motion, over %d s: %.3f %% of one "
                "core (process times), %.3f %% (its threads' scheduler times)\n",
                idleSeconds, cpu.mTickPercent, cpu.mThreadPercent);
    return 0;
}
