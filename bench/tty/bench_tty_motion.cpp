// bench_tty_motion: what the daemon adds to a device's motion on its way to
// the clients, measured the way one would measure any 3D-input daemon that
// reads a serial port: device frames written to a pseudo-terminal on a fixed
// 1 kHz schedule, the time until a client has the motion.
//
// The rows, all in one run:
//   bare pty      the same 15-byte frames written to a pseudo-terminal and
//                 read from its other end by a thread that waits with poll()
//                 and reads what is there: the floor, the kernel's part
//   driver layer  the port read through the driver calls by the device
//                 transport alone, as the daemon's reading thread reads it
//                 (wait for the event, the id byte, the 14 bytes after it),
//                 the pseudo-terminal linked into a fake sysfs tree: the
//                 layer under the driver calls, without the daemon
//   daemon, N     the real daemon without a simulated bus, the device a
//                 simulator on a pseudo-terminal linked into a fake sysfs
//                 tree, N wire clients (1 and 16) each reading every motion
//                 message; latency from writing the frame to a client's read
//   + requests    1 client, and a second one sending a device request
//                 (GET_LEDS) 200 times a second beside the motion
//   bare forwarder  the floor of any daemon of this protocol: one thread
//                 that waits for the same simulator's pseudo-terminal with
//                 poll(), reads the frame, forms the motion message (the
//                 head and body the daemon sends) and sends it to N TCP
//                 clients (TCP_NODELAY); it and the daemon with the same
//                 clients take turns in slices of 500 frames (each side's
//                 processor time taken around its own slices), so that both
//                 meet the same load, each pair followed by the daemon's
//                 p50, p99 and processor time a frame as multiples of the
//                 forwarder's
//   control       two bare forwarders of one client each, in turn in the
//                 same way: the multiples the pair method gives with no
//                 daemon in it, the spread that the daemon's pair lines of
//                 the same run are read against
// Each row gives p50 and p99 in microseconds, the frames lost (sent but never
// read; in the daemon rows summed over the clients), and per frame the
// processor time, the wake-ups (voluntary context switches) and the
// involuntary ones of the reader: in the first two rows every thread of the
// bench but the one writing the frames (the reading thread, and any thread
// the driver calls run), in the others every thread of the daemon; from the
// scheduler's account (/proc). The driver and daemon rows also give their
// p50 and p99 less the bare row's, the daemon rows the frames that even their
// first client got more than 5 ms late.
// Last, the system calls per frame of the same readers, counted by
// `perf stat` in runs of their own (the counting costs time on every call),
// when perf may count them here. The daemon logs what a shipped daemon.ini
// logs, not every type.
//
// With --baseline, a second daemon program (another tree's build) gets the
// same daemon rows, its runs alternating with this tree's daemon's in the
// same run, so that the two are compared under the same load.
//
// Each daemon also idles for --idle-seconds (10 unless told; 0: not) with
// its device open, no client and no motion: its processor time and
// wake-ups a second then, all threads together (the checking passes, the
// reading thread's idle waits).
//
// With --profile-only, only the one-client row of the given daemon program
// runs (and its 16-client row with --clients 16), for a profiler attached to
// it from outside; "forwarder" in place of the program runs the bare
// forwarder's row (its process is named "forwarder").
//
// --pairs P runs each forwarder-daemon pair, and the control pair, P times;
// --syscall-counts 0 leaves out the system-call runs at the end.
//
// Usage: bench_tty_motion [--frames N] [--baseline DAEMON] [--rounds R] [--idle-seconds S]
//                         [--pairs P] [--syscall-counts 0|1]
//        bench_tty_motion --profile-only DAEMON|forwarder [--frames N] [--clients N]
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "daemon_profile.h"
#include "dev_com.h"
#include "dev_sim.h"
#include "file_util.h"
#include "ini_edit.h"
#include "loopback.h"
#include "message_classes.h"
#include "server_process.h"
#include "temp_dir.h"
#include "usb_serial_tree.h"
#include "wire_client.h"

namespace {

constexpr int DTA_STD_DATA = 45;
constexpr int GET_LEDS = 108;
constexpr int DTA_LEDS = 109;
constexpr size_t FRAME_LEN = 15;
constexpr auto PERIOD = std::chrono::microseconds(1000);
constexpr auto REQUEST_GAP = std::chrono::milliseconds(5);
// A daemon and the bare forwarder take turns in slices of this many frames.
constexpr int SLICE_FRAMES = 500;

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> v, int p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * size_t(p) / 100)];
}

double microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

pid_t currentTid() {
    return pid_t(::syscall(SYS_gettid));
}

// ---- the scheduler's account ----

// Processor time and context switches of threads, from /proc.
struct Account {
    double cpuNs = 0;
    long voluntary = 0;
    long involuntary = 0;

    Account operator-(const Account &o) const {
        return {cpuNs - o.cpuNs, voluntary - o.voluntary, involuntary - o.involuntary};
    }
    Account operator+(const Account &o) const {
        return {cpuNs + o.cpuNs, voluntary + o.voluntary, involuntary + o.involuntary};
    }
};

void addTask(const std::string &taskDir, Account &a) {
    std::ifstream sched(taskDir + "/schedstat");
    double ns = 0;
    if (sched >> ns)
        a.cpuNs += ns;
    std::ifstream status(taskDir + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            a.voluntary += std::atol(line.c_str() + line.find(':') + 1);
        else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            a.involuntary += std::atol(line.c_str() + line.find(':') + 1);
    }
}

// Every thread a process has now but one (0: none left out).
Account accountOf(pid_t pid, pid_t leftOut) {
    Account a;
    std::error_code ec;
    for (const auto &e :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        if (e.path().filename() != std::to_string(leftOut))
            addTask(e.path().string(), a);
    return a;
}

// The threads of this process but the calling one, as perf's list.
std::string otherThreads() {
    std::string list;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/task", ec))
        if (e.path().filename() != std::to_string(currentTid()))
            list += (list.empty() ? "" : ",") + e.path().filename().string();
    return list;
}

// ---- system calls, counted by perf ----

// `perf stat` counting the system calls of a process (-p) or of threads (-t,
// a comma-separated list) from its start until count().
class SyscallCount {
public:
    SyscallCount(const char *scope, const std::string &ids) : mOut("bench_tty_perf") {
        mFile = mOut.path() + "/perf.txt";
        mPid = ::fork();
        if (mPid == 0) {
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
            ::execlp("perf", "perf", "stat", "-x", ",", "-e", "raw_syscalls:sys_enter", "-o",
                     mFile.c_str(), scope, ids.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        // perf needs a moment to attach its counters.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~SyscallCount() {
        if (mPid > 0 && !mIsDone)
            count();
    }
    // The count so far, or -1 when perf could not count here.
    long count() {
        mIsDone = true;
        if (mPid <= 0)
            return -1;
        ::kill(mPid, SIGINT);
        int status = 0;
        ::waitpid(mPid, &status, 0);
        std::ifstream in(mFile);
        for (std::string line; std::getline(in, line);) {
            if (line.find("raw_syscalls:sys_enter") == std::string::npos)
                continue;
            const std::string first = line.substr(0, line.find(','));
            if (first.empty() || first.find_first_not_of("0123456789") != std::string::npos)
                return -1;  // "<not supported>", "<not counted>"
            return std::atol(first.c_str());
        }
        return -1;
    }

private:
    zvtest::TempDir mOut;
    std::string mFile;
    pid_t mPid = -1;
    bool mIsDone = false;
};

// ---- rows ----

struct Row {
    std::string name;
    std::vector<double> us;
    long lost = 0;
    int frames = 0;
    Account account;
    std::string extra;
};

void printRow(const Row &r, const Row *floor) {
    const double n = std::max(1, r.frames);
    std::printf("%-28s p50 %7.1f us  p99 %8.1f us  lost %5ld  cpu/frame %6.1f us  "
                "wake-ups/frame %5.2f  involuntary/frame %5.2f",
                r.name.c_str(), percentile(r.us, 50), percentile(r.us, 99), r.lost,
                r.account.cpuNs / 1000.0 / n, double(r.account.voluntary) / n,
                double(r.account.involuntary) / n);
    if (floor != nullptr)
        std::printf("  added p50 %6.1f us  p99 %7.1f us",
                    percentile(r.us, 50) - percentile(floor->us, 50),
                    percentile(r.us, 99) - percentile(floor->us, 99));
    if (!r.extra.empty())
        std::printf("  %s", r.extra.c_str());
    std::printf("\n");
    std::fflush(stdout);
}

void printSyscalls(const std::string &name, long calls, int frames) {
    if (calls < 0)
        std::printf("%-28s system calls/frame: not counted (perf cannot count here)\n",
                    name.c_str());
    else
        std::printf("%-28s system calls/frame %6.2f  (%ld in %d frames)\n", name.c_str(),
                    double(calls) / std::max(1, frames), calls, frames);
    std::fflush(stdout);
}

std::vector<uint8_t> motionFrame() {
    std::vector<uint8_t> frame(FRAME_LEN, 0x40);
    frame.front() = 0x85;
    frame.back() = 0x8D;
    return frame;
}

void makeRaw(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

// A pseudo-terminal pair: the device writes to the master side.
struct Pty {
    int master = -1;
    std::string slaveName;

    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            master = -1;
            return;
        }
        slaveName = ptsname(master);
    }
    ~Pty() {
        if (master >= 0)
            close(master);
    }
};

// Writes `frames` frames on the 1 kHz schedule; the send times go to `sent`.
void writeFrames(int fd, int frames, std::vector<Clock::time_point> &sent) {
    const std::vector<uint8_t> frame = motionFrame();
    sent.assign(size_t(frames), Clock::time_point{});
    const auto start = Clock::now() + std::chrono::milliseconds(20);
    for (int i = 0; i < frames; ++i) {
        std::this_thread::sleep_until(start + i * PERIOD);
        sent[size_t(i)] = Clock::now();
        if (write(fd, frame.data(), frame.size()) != ssize_t(frame.size()))
            break;
    }
}

// What a reading thread saw: arrival times of whole frames, and its id.
struct Reader {
    std::vector<Clock::time_point> got;
    std::atomic<pid_t> tid{0};
    std::atomic<bool> isReady{false};
    std::thread thread;

    void waitReady() {
        while (!isReady)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

Row collect(const std::string &name, int frames, const std::vector<Clock::time_point> &sent,
            const std::vector<Clock::time_point> &got) {
    Row r;
    r.name = name;
    r.frames = frames;
    for (size_t i = 0; i < got.size() && i < sent.size(); ++i)
        r.us.push_back(microseconds(got[i] - sent[i]));
    r.lost = long(frames) - long(got.size());
    return r;
}

// ---- the floor: a bare pseudo-terminal ----

Row barePty(int frames, long *syscalls) {
    Pty pty;
    if (pty.master < 0) {
        std::printf("bare pty: no pseudo-terminal\n");
        return {};
    }
    const int slave = open(pty.slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    makeRaw(slave);
    Reader reader;
    reader.got.reserve(size_t(frames));
    Account inRun;
    const pid_t writer = currentTid();
    reader.thread = std::thread([&] {
        reader.tid = currentTid();
        const Account start = accountOf(getpid(), writer);
        reader.isReady = true;
        uint8_t buf[4096];
        size_t bytes = 0;
        pollfd p{slave, POLLIN, 0};
        while (int(reader.got.size()) < frames && poll(&p, 1, 1000) > 0) {
            ssize_t n = read(slave, buf, sizeof buf);
            if (n <= 0)
                break;
            const auto now = Clock::now();
            bytes += size_t(n);
            while (reader.got.size() < bytes / FRAME_LEN && int(reader.got.size()) < frames)
                reader.got.push_back(now);
        }
        inRun = accountOf(getpid(), writer) - start;
    });
    reader.waitReady();
    std::optional<SyscallCount> perf;
    if (syscalls != nullptr)
        perf.emplace("-t", otherThreads());
    std::vector<Clock::time_point> sent;
    writeFrames(pty.master, frames, sent);
    reader.thread.join();
    if (perf)
        *syscalls = perf->count();
    Row r = collect("bare pty", frames, sent, reader.got);
    r.account = inRun;
    close(slave);
    return r;
}

// ---- the driver layer: the transport reading the port as the daemon does ----

Row driverLayer(int frames, long *syscalls) {
    Pty pty;
    if (pty.master < 0) {
        std::printf("driver layer: no pseudo-terminal\n");
        return {};
    }
    zvtest::UsbSerialTree tree("bench_tty_driver");
    tree.addPort(0, {"ZV820002"});
    if (symlink(pty.slaveName.c_str(), tree.nodePath(0).c_str()) != 0) {
        std::printf("driver layer: the node could not be linked\n");
        return {};
    }
    DevFtdiUsbCom com(0, "ZV820002", 0);
    com.open();
    com.initCom(38400, 50, 0);
    Reader reader;
    reader.got.reserve(size_t(frames));
    std::atomic<bool> isToStop{false};
    Account inRun;
    const pid_t writer = currentTid();
    reader.thread = std::thread([&] {
        reader.tid = currentTid();
        const Account start = accountOf(getpid(), writer);
        reader.isReady = true;
        uint8_t rest[FRAME_LEN - 1];
        while (int(reader.got.size()) < frames && !isToStop) {
            if (!com.waitForData(com.mReadTimeout.load()))
                continue;
            bool isRxQueueOk = true;
            // The id byte, then the 14 bytes after it, as the device
            // protocol reads a motion frame.
            if (com.readByte(isRxQueueOk) != 0x85)
                continue;
            if (com.read(rest, isRxQueueOk, int(sizeof rest), DCM) == int(sizeof rest))
                reader.got.push_back(Clock::now());
        }
        inRun = accountOf(getpid(), writer) - start;
    });
    reader.waitReady();
    std::optional<SyscallCount> perf;
    if (syscalls != nullptr)
        perf.emplace("-t", otherThreads());
    std::vector<Clock::time_point> sent;
    writeFrames(pty.master, frames, sent);
    // Frames that never came would keep the reader waiting.
    for (int i = 0; i < 2000 && int(reader.got.size()) < frames; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    isToStop = true;
    reader.thread.join();
    if (perf)
        *syscalls = perf->count();
    Row r = collect("driver layer", frames, sent, reader.got);
    r.account = inRun;
    com.close();
    return r;
}

// ---- through the daemon ----

struct DaemonRig {
    explicit DaemonRig(std::string exe) : mExe(std::move(exe)) {}
    std::string mExe;
    zvtest::DaemonProfile mProfile{"bench_tty_motion"};
    zvtest::TempDir mOut{"bench_tty_motion_out"};
    std::unique_ptr<zvtest::UsbSerialTree> mTree;
    std::unique_ptr<zvsim::DevSim> mDev;
    std::unique_ptr<zvtest::ProgramProcess> mDaemon;

    bool start() {
        std::string ini = zvtest::readFile(mProfile.iniPath());
        // sendMode 0: motion to every client, none of which has a window.
        ini = zvtest::withIniValue(ini, "", "sendMode", "0");
        for (const char *key : {"devcom", "intcom", "info", "debug", "tmp"})
            ini = zvtest::withIniValue(ini, "LOGGING", key, "off");
        zvtest::writeFile(mProfile.iniPath(), ini);
        // No bus: the daemon finds the device among the kernel's serial ports.
        mTree = std::make_unique<zvtest::UsbSerialTree>("bench_tty_sysfs");
        mTree->addPort(0, {"ZV820001"});
        zvsim::DevSimConfig cfg;
        cfg.serialNumber = "ZV820001";
        cfg.lineSpeed = 0;
        cfg.ptyLink = mTree->nodePath(0);
        mDev = std::make_unique<zvsim::DevSim>(cfg);
        mDaemon = std::make_unique<zvtest::ProgramProcess>(
            mExe, std::vector<std::string>{"-i"}, mOut.path());
        return mProfile.waitUntilServing(*mDaemon) &&
               mProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1");
    }
    ~DaemonRig() {
        mDaemon.reset();
        mDev.reset();
    }
};

// One client's reads of the motion messages, in order.
// One client's reads of the motion messages, in order; `count` follows
// `times` for the thread that sends the frames.
struct Watcher {
    std::unique_ptr<zvtest::WireClient> client;
    std::vector<Clock::time_point> times;
    std::atomic<int> count{0};
    std::thread thread;
};

// Reads until frames motion messages came, or none came for a while (longer
// than the other side's slice, during which this side gets nothing).
void watch(Watcher &w, int frames) {
    while (int(w.times.size()) < frames) {
        std::optional<zvtest::SeenMsg> msg = w.client->next(3000);
        if (!msg)
            return;
        if (msg->mType == DTA_STD_DATA && msg->mDevIdx == 0) {
            w.times.push_back(Clock::now());
            w.count.store(int(w.times.size()), std::memory_order_release);
        }
    }
}

// A second client asking the device for its LEDs every 5 ms; counts answers.
struct Requester {
    std::unique_ptr<zvtest::WireClient> client;
    std::atomic<bool> isToRun{true};
    int asked = 0;
    int answered = 0;
    std::thread thread;

    void run() {
        auto next = Clock::now();
        while (isToRun) {
            next += REQUEST_GAP;
            if (!client->sendRaw(zvtest::rawHead(GET_LEDS, 0, 0)))
                return;
            ++asked;
            for (;;) {
                std::optional<zvtest::SeenMsg> msg = client->next(2000);
                if (!msg)
                    return;
                if (msg->mType == DTA_LEDS) {
                    ++answered;
                    break;
                }
            }
            std::this_thread::sleep_until(next);
        }
    }
};

// One reader of the device's motion with its clients: the frames are sent in
// slices, and the reader's processor time is taken around each slice only, so
// that a daemon and a forwarder can take turns slice by slice and meet the
// same machine.
class Side {
public:
    virtual ~Side() { joinWatchers(); }

    bool isReady() const { return mIsReady; }

    // count frames on the 1 kHz schedule; the account covers them until every
    // client has read them (or has stopped waiting).
    void runSlice(int count) {
        if (!mIsReady)
            return;
        const Account before = account();
        const auto begin = Clock::now() + std::chrono::milliseconds(20);
        for (int k = 0; k < count; ++k) {
            std::this_thread::sleep_until(begin + k * PERIOD);
            mSent.push_back(Clock::now());
            sendFrame(mSentCount++);
        }
        // The last frames are on their way: wait for them, not for ever.
        const auto until = Clock::now() + std::chrono::milliseconds(200);
        while (Clock::now() < until && !isAllRead())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        mAccount = mAccount + (account() - before);
    }

    // The row: latencies of every client's reads, frames lost, the account.
    Row finish(const std::string &name) {
        joinWatchers();
        Row r;
        r.name = name;
        r.frames = mSentCount;
        r.account = mAccount;
        std::vector<double> firstUs(mSent.size(), 1e12);
        for (auto &w : mWatchers) {
            for (size_t k = 0; k < w->times.size() && k < mSent.size(); ++k) {
                const double us = microseconds(w->times[k] - mSent[k]);
                r.us.push_back(us);
                firstUs[k] = std::min(firstUs[k], us);
            }
            r.lost += long(mSentCount) - long(w->times.size());
        }
        r.lost += long(mSentCount) * (mClientCount - long(mWatchers.size()));
        mLateForAll = long(std::count_if(firstUs.begin(), firstUs.end(),
                                         [](double us) { return us > 5000 && us < 1e12; }));
        return r;
    }

protected:
    Side(int frames, int clientCount) : mFrames(frames), mClientCount(clientCount) {
        mSent.reserve(size_t(frames));
    }
    virtual Account account() = 0;
    virtual void sendFrame(int i) = 0;

    // Consecutive frames differ and none is at rest, so each is a message.
    static std::array<int, 6> motion(int i) {
        return {i % 2 ? 12000 : 13000, 8192, 8192, 8192, 8192, 8192};
    }
    bool addWatcher(std::unique_ptr<zvtest::WireClient> client) {
        auto w = std::make_unique<Watcher>();
        w->client = std::move(client);
        w->times.reserve(size_t(mFrames));
        mWatchers.push_back(std::move(w));
        return true;
    }
    void startWatchers() {
        for (auto &w : mWatchers)
            w->thread = std::thread([&w, frames = mFrames] { watch(*w, frames); });
        mIsReady = true;
    }
    void joinWatchers() {
        for (auto &w : mWatchers)
            if (w->thread.joinable())
                w->thread.join();
    }

    int mFrames;
    long mClientCount;
    bool mIsReady = false;
    long mLateForAll = 0;
    std::vector<std::unique_ptr<Watcher>> mWatchers;

private:
    bool isAllRead() const {
        for (const auto &w : mWatchers)
            if (w->count.load(std::memory_order_acquire) < mSentCount &&
                w->thread.joinable() && w->client->isConnected())
                return false;
        return true;
    }

    std::vector<Clock::time_point> mSent;
    int mSentCount = 0;
    Account mAccount;
};

// The daemon with clientCount wire clients (and the requester beside them).
class DaemonSide : public Side {
public:
    DaemonSide(DaemonRig &rig, int frames, int clientCount, bool isWithRequests)
        : Side(frames, clientCount), mRig(rig), mIsWithRequests(isWithRequests) {
        for (int i = 0; i < clientCount; ++i) {
            auto client = std::make_unique<zvtest::WireClient>(rig.mProfile.port());
            if (!client->sync()) {
                std::printf("daemon: a client was not served\n");
                return;
            }
            addWatcher(std::move(client));
        }
        if (isWithRequests) {
            mRequester.client = std::make_unique<zvtest::WireClient>(rig.mProfile.port());
            mRequester.client->sync();
            mRequester.thread = std::thread([this] { mRequester.run(); });
        }
        startWatchers();
    }
    ~DaemonSide() override { stopRequester(); }

    Row finish(const std::string &label) {
        Row r = Side::finish(label + ", " + std::to_string(mClientCount) +
                             (mClientCount == 1 ? " client" : " clients"));
        stopRequester();
        // A frame that even its first client got late was late leaving the
        // daemon (or the device); late for some clients only, it was their
        // turn that came late.
        r.extra = "late (> 5 ms) for every client " + std::to_string(mLateForAll);
        if (mIsWithRequests) {
            r.name += " + requests";
            r.extra += ", requests " + std::to_string(mRequester.asked) + ", answered " +
                       std::to_string(mRequester.answered);
        }
        return r;
    }

private:
    Account account() override { return accountOf(mRig.mDaemon->mPid, 0); }
    void sendFrame(int i) override { mRig.mDev->sendMotion(motion(i)); }
    void stopRequester() {
        mRequester.isToRun = false;
        if (mRequester.thread.joinable())
            mRequester.thread.join();
    }

    DaemonRig &mRig;
    bool mIsWithRequests;
    Requester mRequester;
};

Row throughDaemon(DaemonRig &rig, const std::string &label, int frames, int clientCount,
                  bool isWithRequests, long *syscalls) {
    DaemonSide side(rig, frames, clientCount, isWithRequests);
    if (!side.isReady())
        return {};
    std::optional<SyscallCount> perf;
    if (syscalls != nullptr)
        perf.emplace("-p", std::to_string(rig.mDaemon->mPid));
    side.runSlice(frames);
    if (perf)
        *syscalls = perf->count();
    return side.finish(label);
}


// ---- the floor of any daemon: a bare forwarder ----

// The forwarder's loop, in a process of its own: a byte on ready once it
// runs, until stop is closed. As urgent as the daemon's reading thread makes
// itself (where it may), so that both meet the clients' threads alike.
void forwardFrames(int port, const std::vector<int> &sockets, int stop, int ready) {
    setpriority(PRIO_PROCESS, 0, -10);
    pthread_setname_np(pthread_self(), "forwarder");
    const char one = 1;
    if (write(ready, &one, 1) != 1)
        return;
    uint8_t buf[4096];
    size_t have = 0;
    bool hasOffsets = false;
    int offsets[6] = {};
    pollfd p[2] = {{port, POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
        if (poll(p, 2, 1000) <= 0)
            continue;
        if (p[1].revents != 0)
            return;
        const ssize_t n = read(port, buf + have, sizeof buf - have);
        if (n <= 0)
            return;
        have += size_t(n);
        size_t at = 0;
        while (have - at >= FRAME_LEN) {
            const uint8_t *f = buf + at;
            if (f[0] != 0x85) {
                ++at;
                continue;
            }
            int s[6];
            for (int i = 0; i < 6; ++i) {
                const int raw = (f[2 + 2 * i] << 7) | f[3 + 2 * i];
                if (!hasOffsets)
                    offsets[i] = raw;
                s[i] = raw - offsets[i];
            }
            hasOffsets = true;
            MsgDtaStdData msg(0, NO_TRN_IDX, 0);
            msg.mX = int16_t((s[5] - s[1]) / 2);
            msg.mY = int16_t((-s[0] - s[2] - s[4]) / 4);
            msg.mZ = int16_t((2 * s[3] - s[1] - s[5]) / 4);
            msg.mA = int16_t((s[4] - s[2]) / 2);
            msg.mB = int16_t((s[1] + s[3] + s[5]) / 4);
            msg.mC = int16_t((s[2] + s[4] - 2 * s[0]) / 4);
            msg.mEvent = -1;
            for (size_t c = 0; c < sockets.size(); ++c) {
                msg.mTrnIdx = int32_t(c);
                msg.sendImage([&sockets, c](const char *image, int len) {
                    return int(::send(sockets[c], image, size_t(len), MSG_NOSIGNAL | MSG_DONTWAIT));
                });
            }
            at += FRAME_LEN;
        }
        std::memmove(buf, buf + at, have - at);
        have -= at;
    }
}

// One thread that does what any daemon of this protocol must do for a frame
// and nothing else: wait for the port with poll(), read the frame, form the
// motion message (the head and body the daemon sends, the axes mixed from
// the sensor words as the device protocol does) and send it to each client
// over its TCP connection (TCP_NODELAY, as the daemon's clients have it).
// The device is the same simulator on a pseudo-terminal as in the daemon
// rows, so that both meet the same writer. Processor time and wake-ups are
// the forwarding process's.
class ForwarderSide : public Side {
public:
    ForwarderSide(int frames, int clientCount)
        : Side(frames, clientCount), mDir("bench_tty_forwarder"), mDev(simConfig(mDir)) {
        const std::string link = mDir.path() + "/port";
        mPort = open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        int listenPort = 0;
        const int listener = zvtest::loopbackListener(clientCount, &listenPort);
        if (mPort < 0 || listener < 0 || !mDev.waitOpen(5000)) {
            std::printf("bare forwarder: no port or no listener\n");
            if (listener >= 0)
                close(listener);
            return;
        }
        makeRaw(mPort);
        for (int i = 0; i < clientCount; ++i) {
            auto client = std::make_unique<zvtest::WireClient>(listenPort);
            const int sd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (!client->isConnected() || sd < 0) {
                std::printf("bare forwarder: a client did not connect\n");
                break;
            }
            int one = 1;
            ::setsockopt(sd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            mSockets.push_back(sd);
            addWatcher(std::move(client));
        }
        close(listener);

        // The forwarder is a process of its own, as a daemon is: a thread of
        // this one would share its memory map and its warm caches with the
        // writer and the clients, which no daemon does.
        int readyPipe[2] = {-1, -1};
        if (pipe2(mStopPipe, O_CLOEXEC) != 0 || pipe2(readyPipe, O_CLOEXEC) != 0) {
            std::printf("bare forwarder: no pipe\n");
            return;
        }
        mChild = fork();
        if (mChild == 0) {
            close(mStopPipe[1]);
            close(readyPipe[0]);
            forwardFrames(mPort, mSockets, mStopPipe[0], readyPipe[1]);
            _exit(0);
        }
        close(readyPipe[1]);
        char ready = 0;
        const bool isStarted = mChild > 0 && read(readyPipe[0], &ready, 1) == 1;
        close(readyPipe[0]);
        if (isStarted)
            startWatchers();
    }
    ~ForwarderSide() override {
        joinWatchers();
        if (mStopPipe[1] >= 0)
            close(mStopPipe[1]);
        if (mChild > 0)
            waitpid(mChild, nullptr, 0);
        if (mStopPipe[0] >= 0)
            close(mStopPipe[0]);
        for (int sd : mSockets)
            close(sd);
        if (mPort >= 0)
            close(mPort);
    }

    Row finish() {
        return Side::finish("bare forwarder, " + std::to_string(mClientCount) +
                            (mClientCount == 1 ? " client" : " clients"));
    }

private:
    static zvsim::DevSimConfig simConfig(const zvtest::TempDir &dir) {
        zvsim::DevSimConfig cfg;
        cfg.serialNumber = "ZV820003";
        cfg.lineSpeed = 0;
        cfg.ptyLink = dir.path() + "/port";
        return cfg;
    }
    Account account() override { return accountOf(mChild, 0); }
    void sendFrame(int i) override { mDev.sendMotion(motion(i)); }

    zvtest::TempDir mDir;
    zvsim::DevSim mDev;
    int mPort = -1;
    std::vector<int> mSockets;
    int mStopPipe[2] = {-1, -1};
    pid_t mChild = -1;
};

Row bareForwarder(int frames, int clientCount) {
    ForwarderSide side(frames, clientCount);
    side.runSlice(frames);
    return side.finish();
}

// Two readers of the same clients taking turns slice by slice (the first
// turn as isFirstFirst says), so that both meet the same load; each side's
// account covers its own slices.
void slicesInTurn(Side &first, Side &second, int frames, bool isFirstFirst) {
    const int slices = std::max(2, frames / SLICE_FRAMES);
    for (int s = 0; s < slices; ++s) {
        const int count = frames / slices + (s < frames % slices ? 1 : 0);
        const bool isFirstNow = (s % 2 == 0) == isFirstFirst;
        (isFirstNow ? first : second).runSlice(count);
        (isFirstNow ? second : first).runSlice(count);
    }
}

// A daemon row and a bare forwarder row of the same clients, in turn.
std::pair<Row, Row> sidesInTurn(DaemonRig &rig, const std::string &label, int frames,
                                int clientCount, bool firstIsDaemon) {
    // The forwarder forks before the daemon side starts its threads.
    ForwarderSide forwarder(frames, clientCount);
    DaemonSide daemon(rig, frames, clientCount, false);
    slicesInTurn(daemon, forwarder, frames, firstIsDaemon);
    return {daemon.finish(label), forwarder.finish()};
}

// The pair method measured on itself: two bare forwarders of one client
// each, made and taking turns as a forwarder and a daemon are, the second
// in the daemon's place. Their ratios are the spread that the pair lines
// of the same run have with no daemon in them.
std::pair<Row, Row> forwardersInTurn(int frames, bool isControlFirst) {
    ForwarderSide forwarder(frames, 1);
    ForwarderSide control(frames, 1);
    slicesInTurn(control, forwarder, frames, isControlFirst);
    Row row = control.finish();
    row.name += " (control)";
    return {row, forwarder.finish()};
}

// The daemon row against the forwarder's of the same clients.
void printAgainstForwarder(const Row &daemon, const Row &forwarder) {
    const double n = std::max(1, daemon.frames);
    const double fn = std::max(1, forwarder.frames);
    const double fp50 = percentile(forwarder.us, 50);
    const double fcpu = forwarder.account.cpuNs / fn;
    std::printf("%-28s p50 %5.2fx  p99 %5.2fx  cpu/frame %5.2fx  of the bare forwarder\n",
                ("  " + daemon.name).c_str(), fp50 > 0 ? percentile(daemon.us, 50) / fp50 : 0.0,
                percentile(forwarder.us, 99) > 0
                    ? percentile(daemon.us, 99) / percentile(forwarder.us, 99)
                    : 0.0,
                fcpu > 0 ? daemon.account.cpuNs / n / fcpu : 0.0);
    std::fflush(stdout);
}

}  // namespace

// The daemon with its device open and nothing else to do.
void printIdle(DaemonRig &rig, const std::string &label, int seconds) {
    // The clients of the rows before have left: their removal is over.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Account before = accountOf(rig.mDaemon->mPid, 0);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Account idle = accountOf(rig.mDaemon->mPid, 0) - before;
    std::printf("%-28s idle %d s: cpu %6.3f %% of a core  %7.1f us/s  wake-ups/s %6.1f  "
                "involuntary/s %5.1f\n",
                label.c_str(), seconds, idle.cpuNs / 1e7 / seconds, idle.cpuNs / 1e3 / seconds,
                double(idle.voluntary) / seconds, double(idle.involuntary) / seconds);
    std::fflush(stdout);
}

// One daemon program under test, as its rows name it.
struct DaemonUnderTest {
    std::string label;
    std::string exe;
};

int main(int argc, char **argv) {
    int frames = 5000;
    int rounds = 1;
    std::vector<DaemonUnderTest> daemons{{"daemon", ZV_DAEMON_EXE}};
    std::string profiled;
    int profiledClients = 1;
    int idleSeconds = 10;
    int pairs = 1;
    bool isCountingSyscalls = true;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0)
            frames = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--baseline") == 0)
            daemons.push_back({"baseline", argv[++i]});
        else if (std::strcmp(argv[i], "--profile-only") == 0)
            profiled = argv[++i];
        else if (std::strcmp(argv[i], "--idle-seconds") == 0)
            idleSeconds = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--clients") == 0)
            profiledClients = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--pairs") == 0)
            pairs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--syscall-counts") == 0)
            isCountingSyscalls = std::atoi(argv[++i]) != 0;
    }
    if (profiled == "forwarder") {
        printRow(bareForwarder(frames, profiledClients), nullptr);
        return 0;
    }
    if (!profiled.empty()) {
        DaemonRig rig(profiled);
        if (!rig.start())
            return 1;
        printRow(throughDaemon(rig, "profiled", frames, profiledClients, false, nullptr),
                 nullptr);
        return 0;
    }
    std::printf("%d frames of %zu bytes at 1 kHz\n", frames, FRAME_LEN);
    const Row bare = barePty(frames, nullptr);
    printRow(bare, nullptr);
    printRow(driverLayer(frames, nullptr), &bare);
    for (int pair = 0; pair < pairs; ++pair) {
        const auto [control, forwarder] = forwardersInTurn(frames, pair % 2 != 0);
        printRow(forwarder, &bare);
        printRow(control, &bare);
        printAgainstForwarder(control, forwarder);
    }
    for (int round = 0; round < rounds; ++round) {
        // The order turns each round, so that neither daemon always runs
        // first after the bare rows.
        for (size_t k = 0; k < daemons.size(); ++k) {
            const DaemonUnderTest &d = daemons[(k + size_t(round)) % daemons.size()];
            DaemonRig rig(d.exe);
            if (!rig.start()) {
                std::printf("%s: the device was not served\n%s\n", d.label.c_str(),
                            rig.mProfile.logText().c_str());
                return 1;
            }
            // Each daemon row beside a bare forwarder's of the same clients,
            // the two in turn, the order turning from pair to pair.
            for (int clients : {1, 16}) {
                for (int pair = 0; pair < pairs; ++pair) {
                    const auto [daemon, forwarder] =
                        sidesInTurn(rig, d.label, frames, clients, (pair + round) % 2 != 0);
                    printRow(forwarder, &bare);
                    printRow(daemon, &bare);
                    printAgainstForwarder(daemon, forwarder);
                }
            }
            printRow(throughDaemon(rig, d.label, frames, 1, true, nullptr), &bare);
            if (idleSeconds > 0)
                printIdle(rig, d.label, idleSeconds);
        }
    }
    printRow(barePty(frames, nullptr), nullptr);
    if (!isCountingSyscalls)
        return 0;

    // The system calls, in runs of their own.
    long calls = -1;
    barePty(frames, &calls);
    printSyscalls("bare pty", calls, frames);
    calls = -1;
    driverLayer(frames, &calls);
    printSyscalls("driver layer", calls, frames);
    for (const DaemonUnderTest &d : daemons) {
        DaemonRig rig(d.exe);
        if (!rig.start())
            continue;
        for (int clients : {1, 16}) {
            calls = -1;
            throughDaemon(rig, d.label, frames, clients, false, &calls);
            printSyscalls(d.label + ", " + std::to_string(clients) +
                              (clients == 1 ? " client" : " clients"),
                          calls, frames);
        }
    }
    return 0;
}
