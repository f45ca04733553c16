// A private profile (see TempProfile) for a daemon under test, in this
// process or as a program of its own: daemon.ini written with the defaults
// and a free loopback port, and every log type going to the log file in the
// settings folder. The Devices and Applications folders exist, so that the
// daemon's start-up finds a settings folder of its own version.
#pragma once

#include <string>

#include "temp_profile.h"

namespace zvtest {

class ProgramProcess;

// The machine lock (machine_lock.h) of a test whose daemon listens on the
// default port 31415, which no profile's free port ever is: a fresh home, or
// a port value that daemon.ini replaces by its default.
constexpr const char *DEFAULT_PORT_LOCK = "daemon_default_port";

// A loopback port that was free a moment ago, outside the range the kernel
// takes the local ports of outgoing connections from.
int freeLoopbackPort();

class DaemonProfile : public TempProfile {
public:
    explicit DaemonProfile(const std::string &prefix = "zv_daemon_profile",
                           int port = freeLoopbackPort());

    int port() const { return mPort; }
    std::string iniPath() const { return settingsDir() + "/daemon.ini"; }
    std::string logPath() const { return settingsDir() + "/zv_daemon_log.txt"; }
    // A program path in the profile's "bin" folder (which exists), for a
    // daemon built in this process.
    std::string programPath() const { return dir() + "/bin/zv_daemon"; }
    std::string logText() const;
    // Waits until the log holds text; false when the generous limit passed.
    bool waitForLog(const std::string &text) const;
    // How often the log holds text.
    int countInLog(const std::string &text) const;
    // Waits until the daemon program started in this profile accepts
    // clients; false when it ended first or the generous limit passed.
    bool waitUntilServing(ProgramProcess &daemon) const;

private:
    int mPort;
};

}  // namespace zvtest
