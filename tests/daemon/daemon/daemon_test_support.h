// The daemon tests' fixture: a service Daemon built in this process in a
// private profile, started with "-i" (other daemons may run on the machine),
// with the test's working folder and logging given back afterwards.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon.h"
#include "daemon_profile.h"
#include "logging.h"

namespace daemon_test {

class ServiceDaemonTest : public ::testing::Test {
protected:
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
    zvtest::DaemonProfile mProfile;
    std::unique_ptr<Daemon> mDaemon;
};

}  // namespace daemon_test
