#include "daemon_profile.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <utility>
#include <vector>

#include "file_util.h"
#include "logging.h"
#include "server_process.h"
#include "settings.h"
#include "wait.h"

namespace zvtest {

namespace {

// The kernel's range for the local ports of outgoing connections: a port
// from it that is free now may be taken by any connection a moment later
// (another test's client), before the daemon under test binds it.
std::pair<int, int> ephemeralPorts() {
    int low = 32768, high = 60999;
    std::istringstream in(readFile("/proc/sys/net/ipv4/ip_local_port_range"));
    int l = 0, h = 0;
    if (in >> l >> h && l > 0 && h >= l) {
        low = l;
        high = h;
    }
    return {low, high};
}

bool isFreeOnLoopback(int port) {
    int sd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sd < 0)
        return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    const bool isFree = ::bind(sd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    ::close(sd);
    return isFree;
}

} // namespace

int freeLoopbackPort() {
    // Ports outside the ephemeral range, which only a bind by number takes;
    // each process starts at its own place in them, so that test programs
    // running at once seldom try the same ones.
    const auto [low, high] = ephemeralPorts();
    std::vector<std::pair<int, int>> ranges;
    if (low > 10000)
        ranges.emplace_back(10000, low - 1);
    if (high < 65000)
        ranges.emplace_back(high + 1, 65000);
    static std::atomic<unsigned> next{static_cast<unsigned>(::getpid()) * 7919u};
    for (const auto &[from, to] : ranges) {
        const unsigned span = static_cast<unsigned>(to - from + 1);
        for (unsigned tries = 0; tries < 200; ++tries) {
            const int port = from + static_cast<int>(next++ % span);
            if (isFreeOnLoopback(port))
                return port;
        }
    }
    // No such range here: one the kernel picks.
    int sd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    int port = -1;
    if (::bind(sd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
        ::getsockname(sd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    ::close(sd);
    return port;
}

DaemonProfile::DaemonProfile(const std::string &prefix, int port)
    : TempProfile(prefix), mPort(port) {
    std::filesystem::create_directories(dir() + "/bin");
    std::filesystem::create_directories(settingsDir() + "/Devices");
    std::filesystem::create_directories(settingsDir() + "/Applications");
    // Settings hand their logging values to this process's logger: the
    // test's own come back afterwards.
    LogPars saved = gLogging;
    {
        Settings settings(programPath(), false);
        settings.mPort = port;
        LogPars &log = settings.mLogPars;
        log.mLogFile = "zv_daemon_log.txt";
        log.mMaxSize = 100000;
        log.mIsLogToFile = true;
        log.mIsLogToCnsl = false;
        log.mIsWarning = log.mIsCreation = log.mIsTrace = log.mIsDevCom = log.mIsIntCom = true;
        log.mIsInfo = log.mIsDebug = log.mIsTmp = true;
        settings.writeSettingsFile(settings.mSettingsFilePath);
    }
    gLogging.init(saved);
}

std::string DaemonProfile::logText() const {
    return readFile(logPath());
}

bool DaemonProfile::waitForLog(const std::string &text) const {
    return waitFor([&] { return logText().find(text) != std::string::npos; },
                   std::chrono::seconds(20));
}

bool DaemonProfile::waitUntilServing(ProgramProcess &daemon) const {
    waitFor(
        [&] {
            return logText().find("Accepting TCP/IP clients on socket") != std::string::npos ||
                   !daemon.isRunning();
        },
        std::chrono::seconds(20));
    return daemon.isRunning() &&
           logText().find("Accepting TCP/IP clients on socket") != std::string::npos;
}

int DaemonProfile::countInLog(const std::string &text) const {
    std::string log = logText();
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

}  // namespace zvtest
