// The fixture of tests that build the service Daemon in this process: a
// private profile, the daemon started with "-i" (other daemons may run on the
// machine), and the test's working folder and logging given back afterwards.
// Header only: the test programs that use it link the daemon.
#pragma once

#include <filesystem>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "daemon.h"
#include "daemon_profile.h"
#include "device.h"
#include "logging.h"

namespace zvtest {

// A device pass of the checking thread, then the start-ups of the devices it
// made (each on its device's own worker) waited for, and a second pass that
// publishes them: the devices as a client finds them once they are started.
inline void checkDevicesStarted(Daemon &daemon) {
    daemon.checkDevices();
    auto isStartingUp = [&daemon] {
        for (Device *device : daemon.mDevPList)
            if (device != nullptr && device->isStartingUp())
                return true;
        return false;
    };
    // Bounded by the devices' own waits.
    while (isStartingUp())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    daemon.checkDevices();
}

class ServiceDaemonTest : public ::testing::Test {
protected:
    explicit ServiceDaemonTest(const std::string &prefix = "zv_daemon_profile")
        : mProfile(prefix) {}
    ~ServiceDaemonTest() override {
        mDaemon.reset();
        gLogging.init(mSavedLog);
        std::error_code err;
        std::filesystem::current_path(mSavedCwd, err);
    }

    Daemon &makeDaemon() {
        std::vector<std::string> args = {mProfile.programPath(), "-i"};
        mDaemon = std::make_unique<Daemon>(nullptr, args);
        return *mDaemon;
    }
    // The daemon with its checking thread stopped, for a test that drives the
    // loop itself.
    Daemon &makeQuietDaemon() {
        Daemon &daemon = makeDaemon();
        daemon.stopCheckingThread();
        return daemon;
    }

    LogPars mSavedLog = gLogging;
    std::filesystem::path mSavedCwd = std::filesystem::current_path();
    DaemonProfile mProfile;
    std::unique_ptr<Daemon> mDaemon;
};

}  // namespace zvtest
