#include "daemon_profile.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "file_util.h"
#include "logging.h"
#include "server_process.h"
#include "settings.h"
#include "wait.h"

namespace zvtest {

int freeLoopbackPort() {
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
