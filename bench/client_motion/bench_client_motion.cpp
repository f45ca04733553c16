// bench_client_motion: motion from a simulated device through the real
// daemon to its clients, beside a raw relay of the same bytes.
//
// One daemon and one simulated device (no wire time) in a private profile.
// The device sends motion at a fixed rate (1 kHz unless asked otherwise) on
// an absolute schedule; frame i carries the i-th of a cycle of sensor values,
// so that neighbouring frames differ. The values' axis keys are learnt first,
// frame by frame, through a direct wire client. Then, for 1 and 16 clients of
// each kind, the latency of a frame is the time from its scheduled send to
// the moment a client first sees its axes (monotonic clock, all on one
// machine), and a frame that a client never sees is lost for it:
//   wire      a loopback connection reading the daemon's messages directly
//   poll      a client library program calling the polling call in a loop
//   callback  a client library program with a callback on device 0
// The raw relay, in this process and in the same run, forwards 52-byte
// messages from one loopback socket to 1 and 16 others at the same rate and
// measures write to read. Last, the CPU time and wake-ups of each thread of a
// daemon of its own while idle with its device open, no client and no
// motion: its log keeps the types that a shipped daemon.ini leaves off
// (debug, device and internal communication, info, tmp) off, since the
// profile's every-type log would measure the logger instead of the daemon.
//
// With one direct client the run is made a second time while a further
// client sends a device request (GET_LEDS) every 5 ms.
//
// Usage: bench_client_motion [--frames N] [--rate HZ] [--idle-seconds S]
// (--frames 0: the idle part only; --idle-seconds 0: the motion part only)
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "daemon_profile.h"
#include "ftd2xx.h"
#include "zvplat/ftdi_control.h"
#include "file_util.h"
#include "loopback.h"
#include "message_classes.h"
#include "message_types.h"
#include "peer_process.h"
#include "server_process.h"
#include "temp_dir.h"
#include "wire_client.h"

namespace {

constexpr int MSG_LEN = 52;
// Sensor words: the centre, the first x value of the cycle and its step.
constexpr int CENTRE = 8192;
constexpr int FIRST_X = 8400;
constexpr int X_STEP = 20;
// Values in the cycle: a frame is told from the others of its value by its
// time, so a cycle lasts far longer than any latency seen.
constexpr int CYCLE = 100;

long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

struct Figures {
    double mP50Ms = 0;
    double mP99Ms = 0;
    size_t mCount = 0;
    long mLost = 0;  // frames that a client never saw, summed over the clients
};

Figures figuresOf(std::vector<double> ms, long lost = 0) {
    Figures f;
    f.mLost = lost;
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

// The notes of one client program: key and the time it first saw it.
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

int keyOf(const zvtest::SeenMsg &seen) {
    auto std = seen.as<MsgDtaStdData>();
    if (!std)
        return 0;
    return std->mX + 3 * std->mY + 5 * std->mZ + 7 * std->mA + 11 * std->mB + 13 * std->mC;
}

// A direct client on its own thread, noting each change of the axes.
class WireNoter {
public:
    explicit WireNoter(int port) : mClient(port) {
        mThread = std::thread([this] {
            int last = 0;
            while (!mIsToStop.load()) {
                std::optional<zvtest::SeenMsg> seen = mClient.next(100);
                if (!seen || seen->mType != DTA_STD_DATA)
                    continue;
                long long ns = nowNs();
                int key = keyOf(*seen);
                if (key != last)
                    mNotes.emplace_back(key, ns);
                last = key;
            }
        });
    }
    std::vector<std::pair<int, long long>> finish() {
        mIsToStop = true;
        mThread.join();
        return mNotes;
    }
    bool isConnected() const { return mClient.isConnected(); }

private:
    zvtest::WireClient mClient;
    std::atomic<bool> mIsToStop{false};
    std::thread mThread;
    std::vector<std::pair<int, long long>> mNotes;
};

// The key of each value of the cycle, learnt one frame at a time through a
// direct client: the daemon's axes are its own function of the sensor words.
std::map<int, int> learnKeys(Daemon &d) {
    std::map<int, int> indexOfKey;
    zvtest::WireClient client(d.mProfile.port());
    for (int i = 0; i < CYCLE && client.isConnected(); ++i) {
        d.motion(FIRST_X + i * X_STEP);
        for (;;) {
            std::optional<zvtest::SeenMsg> seen = client.next(500);
            if (!seen)
                break;
            if (seen->mType == DTA_STD_DATA) {
                // A value inside the null radius reads as the rest (key 0)
                // and cannot be told from it.
                if (keyOf(*seen) != 0)
                    indexOfKey.emplace(keyOf(*seen), i);
                break;
            }
        }
    }
    d.motion(CENTRE);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return indexOfKey;
}

struct Stream {
    long long mStartNs = 0;
    long mLate = 0;
};

// Sends frames at rate on the device's absolute schedule; waits for its end.
Stream stream(Daemon &d, int rate, int frames) {
    d.mSim->writeLine("motion-rate " + std::to_string(rate) + " " + std::to_string(frames) + " " +
                      std::to_string(CYCLE) + " " + std::to_string(X_STEP) + " " +
                      std::to_string(FIRST_X) + " " + std::to_string(CENTRE) + " " +
                      std::to_string(CENTRE) + " " + std::to_string(CENTRE) + " " +
                      std::to_string(CENTRE) + " " + std::to_string(CENTRE));
    std::string line = d.mSim->readLineStartingWith(
        "stream ", std::chrono::milliseconds(10000 + 2000LL * frames / rate));
    Stream s;
    long count = 0;
    if (line.rfind("stream ", 0) == 0)
        line.erase(0, 7);
    std::istringstream(line) >> s.mStartNs >> count >> s.mLate;
    return s;
}

// Adds one client's latencies and returns its lost frames: each note is the
// latest frame of its value sent before it, the first note of a frame counts.
long matchNotes(const std::vector<std::pair<int, long long>> &notes,
                const std::map<int, int> &indexOfKey, const Stream &s, int rate, int frames,
                std::vector<double> &latencies) {
    const long long periodNs = 1000000000LL / rate;
    // Frames of a value whose key was not learnt cannot be told; they count
    // as seen.
    std::vector<bool> isKnown(CYCLE, false);
    for (const auto &entry : indexOfKey)
        isKnown[static_cast<size_t>(entry.second)] = true;
    std::vector<bool> isSeen(static_cast<size_t>(frames), false);
    for (int i = 0; i < frames; ++i)
        isSeen[static_cast<size_t>(i)] = !isKnown[static_cast<size_t>(i % CYCLE)];
    for (const auto &[key, ns] : notes) {
        auto it = indexOfKey.find(key);
        if (it == indexOfKey.end() || ns < s.mStartNs)
            continue;
        long long last = (ns - s.mStartNs) / periodNs;
        last = std::min<long long>(last, frames - 1);
        long long i = last - ((last - it->second) % CYCLE + CYCLE) % CYCLE;
        if (i < 0 || isSeen[static_cast<size_t>(i)])
            continue;
        isSeen[static_cast<size_t>(i)] = true;
        latencies.push_back(static_cast<double>(ns - (s.mStartNs + i * periodNs)) / 1e6);
    }
    return static_cast<long>(std::count(isSeen.begin(), isSeen.end(), false));
}

// A further wire client asking the device for its LEDs every 5 ms (200 a
// second) beside the motion; counts the requests and their answers.
class Requester {
public:
    explicit Requester(int port) : mClient(port) {
        mThread = std::thread([this] { run(); });
    }
    ~Requester() { finish(); }
    void finish() {
        mIsToStop = true;
        if (mThread.joinable())
            mThread.join();
    }
    int asked() const { return mAsked; }
    int answered() const { return mAnswered; }

private:
    void run() {
        auto next = std::chrono::steady_clock::now();
        while (!mIsToStop.load()) {
            next += std::chrono::milliseconds(5);
            if (!mClient.sendRaw(zvtest::rawHead(GET_LEDS, 0, 0)))
                return;
            ++mAsked;
            for (;;) {
                std::optional<zvtest::SeenMsg> seen = mClient.next(2000);
                if (!seen)
                    return;
                if (seen->mType == DTA_LEDS) {
                    ++mAnswered;
                    break;
                }
            }
            std::this_thread::sleep_until(next);
        }
    }

    zvtest::WireClient mClient;
    std::atomic<bool> mIsToStop{false};
    std::atomic<int> mAsked{0};
    std::atomic<int> mAnswered{0};
    std::thread mThread;
};

// One run of kind ("wire", "poll" or "callback") with clientNum clients;
// requesterP, when given, is started beside them.
Figures throughDaemon(Daemon &d, const std::map<int, int> &indexOfKey, const std::string &kind,
                      int clientNum, int rate, int frames, long &late,
                      std::unique_ptr<Requester> *requesterP = nullptr) {
    std::vector<std::unique_ptr<WireNoter>> wires;
    std::vector<std::unique_ptr<zvtest::PeerProcess>> programs;
    for (int i = 0; i < clientNum; ++i) {
        if (kind == "wire") {
            wires.push_back(std::make_unique<WireNoter>(d.mProfile.port()));
            continue;
        }
        programs.push_back(std::make_unique<zvtest::PeerProcess>(
            ZV_MOTION_CLIENT_EXE, std::vector<std::string>{kind}));
        if (programs.back()->readLineStartingWith("ready").empty()) {
            std::fprintf(stderr, "client %d did not start\n", i);
            return {};
        }
    }
    if (requesterP != nullptr)
        *requesterP = std::make_unique<Requester>(d.mProfile.port());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Stream s = stream(d, rate, frames);
    late = s.mLate;
    if (requesterP != nullptr)
        (*requesterP)->finish();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> latencies;
    long lost = 0;
    for (auto &w : wires)
        lost += matchNotes(w->finish(), indexOfKey, s, rate, frames, latencies);
    for (auto &p : programs) {
        lost += matchNotes(dumpNotes(*p), indexOfKey, s, rate, frames, latencies);
        p->finish();
    }
    // Back to the centre, so that the next run starts from rest.
    d.motion(CENTRE);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return figuresOf(latencies, lost);
}

// ---- the bare device bus ----

constexpr int MOTION_FRAME_LEN = 15;  // id, transceiver byte, six words, end
constexpr uint8_t MOTION_ID = 133;

Figures throughBus(int rate, int frames, long &late) {
    zvtest::TempDir busDir("bench_client_motion_bus");
    zvplat::setFtdiBusDir(busDir.path());
    zvtest::PeerProcess sim(ZV_DEVSIM_EXE,
                            std::vector<std::string>{"--serial", "ZV819999", "--bus",
                                                     busDir.path(), "--line-speed", "0",
                                                     "--script", "-", "--log", "/dev/null"});
    FT_HANDLE h = nullptr;
    char serial[] = "ZV819999";
    for (int i = 0; i < 500 && FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &h) != FT_OK; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (h == nullptr) {
        std::fprintf(stderr, "the bus device did not come\n");
        zvplat::setFtdiBusDir("");
        return {};
    }
    EVENT_HANDLE ev{};
    pthread_mutex_init(&ev.eMutex, nullptr);
    pthread_cond_init(&ev.eCondVar, nullptr);
    FT_SetEventNotification(h, FT_EVENT_RXCHAR, &ev);
    std::atomic<bool> isToStop{false};
    // Arrival time of each frame's end, with the frame's first sensor word.
    std::vector<std::pair<int, long long>> arrivals;
    std::thread reader([&] {
        std::vector<uint8_t> pending;
        while (!isToStop.load()) {
            DWORD queued = 0;
            pthread_mutex_lock(&ev.eMutex);
            if (FT_GetQueueStatus(h, &queued) == FT_OK && queued == 0) {
                ev.iVar = 0;
                timespec until{};
                clock_gettime(CLOCK_REALTIME, &until);
                until.tv_nsec += 100000000;
                if (until.tv_nsec >= 1000000000) {
                    until.tv_sec += 1;
                    until.tv_nsec -= 1000000000;
                }
                pthread_cond_timedwait(&ev.eCondVar, &ev.eMutex, &until);
            }
            pthread_mutex_unlock(&ev.eMutex);
            if (FT_GetQueueStatus(h, &queued) != FT_OK || queued == 0)
                continue;
            std::vector<uint8_t> buf(queued);
            DWORD got = 0;
            if (FT_Read(h, buf.data(), queued, &got) != FT_OK)
                break;
            const long long ns = nowNs();
            pending.insert(pending.end(), buf.begin(), buf.begin() + got);
            size_t at = 0;
            while (pending.size() - at >= MOTION_FRAME_LEN) {
                if (pending[at] != MOTION_ID) {
                    ++at;
                    continue;
                }
                const int x = (pending[at + 2] << 7) | pending[at + 3];
                arrivals.emplace_back(x, ns);
                at += MOTION_FRAME_LEN;
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(at));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sim.writeLine("motion-rate " + std::to_string(rate) + " " + std::to_string(frames) + " " +
                  std::to_string(CYCLE) + " " + std::to_string(X_STEP) + " " +
                  std::to_string(FIRST_X) + " " + std::to_string(CENTRE) + " " +
                  std::to_string(CENTRE) + " " + std::to_string(CENTRE) + " " +
                  std::to_string(CENTRE) + " " + std::to_string(CENTRE));
    std::string line =
        sim.readLineStartingWith("stream ", std::chrono::milliseconds(10000 + 2000LL * frames / rate));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    isToStop = true;
    reader.join();
    FT_SetEventNotification(h, 0, nullptr);
    FT_Close(h);
    sim.kill();
    zvplat::setFtdiBusDir("");
    Stream st;
    long count = 0;
    if (line.rfind("stream ", 0) == 0)
        line.erase(0, 7);
    std::istringstream(line) >> st.mStartNs >> count >> st.mLate;
    late = st.mLate;
    // The sensor word itself tells the value of the cycle.
    std::map<int, int> indexOfWord;
    for (int i = 0; i < CYCLE; ++i)
        indexOfWord[FIRST_X + i * X_STEP] = i;
    std::vector<double> latencies;
    long lost = matchNotes(arrivals, indexOfWord, st, rate, frames, latencies);
    return figuresOf(latencies, lost);
}

// ---- the raw relay ----

Figures throughRelay(int sinkNum, int rate, int frames) {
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
    const auto period = std::chrono::nanoseconds(1000000000LL / rate);
    const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    for (int i = 0; i < frames; ++i) {
        std::this_thread::sleep_until(start + i * period);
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

// The scheduler's account of each living thread of the process: CPU time in
// ns and the number of times it ran (each wake-up is one), by thread id.
std::map<int, std::pair<long long, long long>> threadTimes(pid_t pid) {
    std::map<int, std::pair<long long, long long>> times;
    std::error_code ec;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto &task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream in(task.path() / "schedstat");
        long long run = 0, wait = 0, slices = 0;
        if (in >> run >> wait >> slices)
            times[std::atoi(task.path().filename().c_str())] = {run, slices};
    }
    return times;
}

// The name a thread gave itself (the program's name when it gave none).
std::string threadName(pid_t pid, int tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The floor of an idle wake-up on this machine: threads of the bench that
// only wait on a condition variable with the daemon's cadences (the reading
// thread's 50 ms, the checking and gesture passes' 200 ms, the accept loop's
// 1 s) and do nothing else, measured over the same time as the daemon.
class BareWaiters {
public:
    BareWaiters() {
        for (int ms : {50, 200, 1000})
            mThreads.emplace_back([this, ms] { wait(ms); });
        std::unique_lock<std::mutex> lock(mMutex);
        mCv.wait(lock, [this] { return mTids.size() == 3; });
    }
    ~BareWaiters() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mIsToStop = true;
        }
        mCv.notify_all();
        for (auto &t : mThreads)
            t.join();
    }
    // Thread id and period of each waiter.
    std::vector<std::pair<int, int>> tids() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTids;
    }

private:
    void wait(int ms) {
        std::unique_lock<std::mutex> lock(mMutex);
        mTids.emplace_back(static_cast<int>(::gettid()), ms);
        mCv.notify_all();
        while (!mIsToStop)
            mCv.wait_for(lock, std::chrono::milliseconds(ms));
    }

    std::mutex mMutex;
    std::condition_variable mCv;
    bool mIsToStop = false;
    std::vector<std::pair<int, int>> mTids;
    std::vector<std::thread> mThreads;
};

void printThread(const std::string &what, long long ns, long long wakes, int seconds) {
    std::printf("  %-32s %.3f %% of a core, %5.1f wake-ups/s, %6.1f us CPU a wake-up\n",
                what.c_str(), 100.0 * static_cast<double>(ns) / 1e9 / seconds,
                static_cast<double>(wakes) / seconds,
                static_cast<double>(ns) / 1e3 / static_cast<double>(wakes));
}

void printIdle(pid_t pid, int seconds) {
    BareWaiters floor;
    auto before = threadTimes(pid);
    auto floorBefore = threadTimes(::getpid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    auto after = threadTimes(pid);
    auto floorAfter = threadTimes(::getpid());
    long long totalNs = 0;
    std::printf("daemon idle, one device open, no client, no motion, over %d s, per thread:\n",
                seconds);
    for (const auto &[tid, now] : after) {
        auto was = before.find(tid);
        if (was == before.end())
            continue;
        long long ns = now.first - was->second.first;
        long long wakes = now.second - was->second.second;
        totalNs += ns;
        if (wakes == 0)
            continue;
        printThread("thread " + std::to_string(tid) + " (" + threadName(pid, tid) + "):", ns,
                    wakes, seconds);
    }
    std::printf("  all threads: %.3f %% of a core\n",
                100.0 * static_cast<double>(totalNs) / 1e9 / seconds);
    std::printf("beside it, threads of the bench that only wait, over the same time:\n");
    for (const auto &[tid, ms] : floor.tids()) {
        auto was = floorBefore.find(tid);
        auto now = floorAfter.find(tid);
        if (was == floorBefore.end() || now == floorAfter.end() ||
            now->second.second == was->second.second)
            continue;
        printThread("bare wait of " + std::to_string(ms) + " ms:",
                    now->second.first - was->second.first, now->second.second - was->second.second,
                    seconds);
    }
}

void print(const char *what, int num, const Figures &f) {
    std::printf("%-8s %2d client(s): p50 %7.3f ms  p99 %7.3f ms  (%zu samples, %ld lost)\n",
                what, num, f.mP50Ms, f.mP99Ms, f.mCount, f.mLost);
}

void printLate(long late) {
    if (late > 0)
        std::printf("         (the device sent %ld frames a period late)\n", late);
}

// Every motion row: the bare bus, then for 1 and 16 clients the relay and
// each kind of client through one daemon; with one client, the direct wire
// client once more while a second client sends device requests.
bool runMotion(int rate, int frames) {
    long late = 0;
    print("bus", 1, throughBus(rate, frames, late));
    printLate(late);
    Daemon d;
    if (!d.start()) {
        std::fprintf(stderr, "the daemon or the device did not start\n");
        return false;
    }
    const std::map<int, int> indexOfKey = learnKeys(d);
    std::printf("%d frames at %d Hz; %zu of %d cycle values told apart\n", frames, rate,
                indexOfKey.size(), CYCLE);
    for (int num : {1, 16}) {
        print("relay", num, throughRelay(num, rate, frames));
        for (const char *kind : {"wire", "poll", "callback"}) {
            print(kind, num, throughDaemon(d, indexOfKey, kind, num, rate, frames, late));
            printLate(late);
        }
        if (num != 1)
            continue;
        std::unique_ptr<Requester> requester;
        print("wire+req", num,
              throughDaemon(d, indexOfKey, "wire", num, rate, frames, late, &requester));
        printLate(late);
        std::printf("         (device requests: %d sent, %d answered)\n", requester->asked(),
                    requester->answered());
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    int frames = 5000;
    int rate = 1000;
    int idleSeconds = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--frames")
            frames = std::atoi(argv[i + 1]);
        else if (arg == "--rate")
            rate = std::max(1, std::atoi(argv[i + 1]));
        else if (arg == "--idle-seconds")
            idleSeconds = std::atoi(argv[i + 1]);
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (frames > 0 && !runMotion(rate, frames))
        return 1;
    if (idleSeconds <= 0)
        return 0;
    Daemon idle;
    if (!idle.start(/*isQuietLog=*/true)) {
        std::fprintf(stderr, "the idle daemon or its device did not start\n");
        return 1;
    }
    // The device's start-up (versions, parameter download) is over by then.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    printIdle(idle.mDaemon->mPid, idleSeconds);
    return 0;
}
