// A stand-in for a running daemon: a copy of sleep under the daemon's name.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include "base_test_util.h"
#include "util.h"

namespace basetest {

class FakeProcess {
public:
    FakeProcess(const TempDir& dir, const std::string& exeName) {
        mPath = dir / exeName;
        std::filesystem::copy_file("/bin/sleep", mPath,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(mPath, std::filesystem::perms::owner_all);
        std::string args[1] = {"30"};
        mPid = zvplat::spawnProgram(mPath, args, 1, false);
    }
    ~FakeProcess() { stop(); }
    int pid() const { return mPid; }
    void stop() {
        if (mPid <= 0) return;
        ::kill(mPid, SIGKILL);
        // Gone from the process list once reaped in the background.
        for (int i = 0; i < 500 && std::filesystem::exists("/proc/" + std::to_string(mPid)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        mPid = -1;
    }

private:
    std::string mPath;
    int mPid = -1;
};

}  // namespace basetest
