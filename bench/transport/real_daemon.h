// The real daemon for the transport benchmarks: zv_daemon in a private
// profile (settings, bus and desktop folders of its own, a free loopback
// port, logging off as shipped) with one simulated device (zv_devsim)
// plugged and published, so that the daemon's checking pass has a device to
// look after while the clients come and go.
//   RealDaemon::start  starts both; false, with the reason, when either did
//                      not come up. Both end when the object goes.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "daemon_profile.h"
#include "temp_dir.h"

namespace zvtest {
class PeerProcess;
class ProgramProcess;
}  // namespace zvtest

class RealDaemon {
public:
    RealDaemon(const std::string &daemonExe, const std::string &devsimExe);
    ~RealDaemon();
    RealDaemon(const RealDaemon &) = delete;
    RealDaemon &operator=(const RealDaemon &) = delete;

    bool start(std::string &why);
    int port() const { return mProfile.port(); }
    pid_t pid() const;

private:
    bool isServing() const;
    int publishedDevices() const;

    std::string mDaemonExe;
    std::string mDevsimExe;
    zvtest::DaemonProfile mProfile{"bench_real_daemon"};
    zvtest::TempDir mOut{"bench_real_daemon_out"};
    std::unique_ptr<zvtest::ProgramProcess> mDaemon;
    std::unique_ptr<zvtest::PeerProcess> mSim;
};
