// bench_tty_motion: what the daemon adds to a device's motion on its way to
// the clients, measured the way one would measure any 3D-input daemon that
// reads a serial port: device frames written to a pseudo-terminal on a fixed
// 1 kHz schedule, the time until a client has the motion.
//
// The rows, all in one run:
//   bare pty      the same 15-byte frames written to a pseudo-terminal and
//                 read from its other end: the floor, the kernel's part
//   daemon, N     the real daemon without a simulated bus, the device a
//                 simulator on a pseudo-terminal linked into a fake sysfs
//                 tree, N wire clients (1 and 16) each reading every motion
//                 message; latency from writing the frame to a client's read
//   + requests    1 client, and a second one sending a device request
//                 (GET_LEDS) 200 times a second beside the motion
// Each row gives p50 and p99 in microseconds and the frames lost (sent but
// never read; in the daemon rows summed over the clients). The daemon logs
// what a shipped daemon.ini logs, not every type.
//
// Usage: bench_tty_motion [--frames N]
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "daemon_profile.h"
#include "dev_sim.h"
#include "file_util.h"
#include "ini_edit.h"
#include "loopback.h"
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

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> v, int p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * size_t(p) / 100)];
}

void printRow(const std::string &name, const std::vector<double> &us, long lost,
              const std::string &extra = "") {
    std::printf("%-28s p50 %8.1f us  p99 %8.1f us  frames %7zu  lost %5ld  %s\n", name.c_str(),
                percentile(us, 50), percentile(us, 99), us.size(), lost, extra.c_str());
    std::fflush(stdout);
}

double microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// ---- the floor: a bare pseudo-terminal ----

void makeRaw(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

void barePty(int frames) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::printf("bare pty: no pseudo-terminal\n");
        return;
    }
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    makeRaw(slave);
    std::vector<Clock::time_point> sent(static_cast<size_t>(frames));
    std::vector<Clock::time_point> got(static_cast<size_t>(frames));
    std::atomic<int> received{0};
    std::thread reader([&] {
        uint8_t buf[4096];
        size_t bytes = 0;
        pollfd p{slave, POLLIN, 0};
        while (received < frames && poll(&p, 1, 1000) > 0) {
            ssize_t n = read(slave, buf, sizeof buf);
            if (n <= 0)
                break;
            const auto now = Clock::now();
            bytes += size_t(n);
            while (size_t(received) < bytes / FRAME_LEN && received < frames)
                got[size_t(received++)] = now;
        }
    });
    std::vector<uint8_t> frame(FRAME_LEN, 0x40);
    frame.front() = 0x85;
    frame.back() = 0x8D;
    const auto start = Clock::now() + std::chrono::milliseconds(10);
    for (int i = 0; i < frames; ++i) {
        std::this_thread::sleep_until(start + i * PERIOD);
        sent[size_t(i)] = Clock::now();
        if (write(master, frame.data(), frame.size()) != ssize_t(frame.size()))
            break;
    }
    reader.join();
    std::vector<double> us;
    for (int i = 0; i < received; ++i)
        us.push_back(microseconds(got[size_t(i)] - sent[size_t(i)]));
    printRow("bare pty", us, frames - received);
    close(slave);
    close(master);
}

// ---- through the daemon ----

struct DaemonRig {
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
            ZV_DAEMON_EXE, std::vector<std::string>{"-i"}, mOut.path());
        return mProfile.waitUntilServing(*mDaemon) &&
               mProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1");
    }
    ~DaemonRig() {
        mDaemon.reset();
        mDev.reset();
    }
};

// One client's reads of the motion messages, in order.
struct Watcher {
    std::unique_ptr<zvtest::WireClient> client;
    std::vector<Clock::time_point> times;
    std::thread thread;
};

void watch(Watcher &w, int frames) {
    while (int(w.times.size()) < frames) {
        std::optional<zvtest::SeenMsg> msg = w.client->next(1000);
        if (!msg)
            return;
        if (msg->mType == DTA_STD_DATA && msg->mDevIdx == 0)
            w.times.push_back(Clock::now());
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

void throughDaemon(DaemonRig &rig, int frames, int clientCount, bool isWithRequests) {
    std::vector<std::unique_ptr<Watcher>> watchers;
    for (int i = 0; i < clientCount; ++i) {
        auto w = std::make_unique<Watcher>();
        w->client = std::make_unique<zvtest::WireClient>(rig.mProfile.port());
        if (!w->client->sync()) {
            std::printf("daemon: a client was not served\n");
            return;
        }
        w->times.reserve(size_t(frames));
        watchers.push_back(std::move(w));
    }
    Requester requester;
    if (isWithRequests) {
        requester.client = std::make_unique<zvtest::WireClient>(rig.mProfile.port());
        requester.client->sync();
        requester.thread = std::thread([&] { requester.run(); });
    }
    for (auto &w : watchers)
        w->thread = std::thread([&w, frames] { watch(*w, frames); });

    // Consecutive frames differ and none is at rest, so each is a message.
    std::vector<Clock::time_point> sent(static_cast<size_t>(frames));
    const auto start = Clock::now() + std::chrono::milliseconds(20);
    for (int i = 0; i < frames; ++i) {
        std::this_thread::sleep_until(start + i * PERIOD);
        sent[size_t(i)] = Clock::now();
        rig.mDev->sendMotion({i % 2 ? 12000 : 13000, 8192, 8192, 8192, 8192, 8192});
    }
    for (auto &w : watchers)
        w->thread.join();
    requester.isToRun = false;
    if (requester.thread.joinable())
        requester.thread.join();

    std::vector<double> us;
    long lost = 0;
    for (auto &w : watchers) {
        for (size_t k = 0; k < w->times.size(); ++k)
            us.push_back(microseconds(w->times[k] - sent[k]));
        lost += long(frames) - long(w->times.size());
    }
    std::string name = "daemon, " + std::to_string(clientCount) +
                       (clientCount == 1 ? " client" : " clients");
    std::string extra;
    if (isWithRequests) {
        name += " + requests";
        extra = "requests " + std::to_string(requester.asked) + ", answered " +
                std::to_string(requester.answered);
    }
    printRow(name, us, lost, extra);
}

}  // namespace

int main(int argc, char **argv) {
    int frames = 5000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--frames") == 0)
            frames = std::max(1, std::atoi(argv[++i]));
    std::printf("%d frames of %zu bytes at 1 kHz\n", frames, FRAME_LEN);
    barePty(frames);
    DaemonRig rig;
    if (!rig.start()) {
        std::printf("daemon: the device was not served\n%s\n", rig.mProfile.logText().c_str());
        return 1;
    }
    throughDaemon(rig, frames, 1, false);
    throughDaemon(rig, frames, 16, false);
    throughDaemon(rig, frames, 1, true);
    barePty(frames);
    return 0;
}
