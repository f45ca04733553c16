// A stand-in for a running daemon: a copy of sleep under the daemon's name.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include "temp_dir.h"
#include "util.h"

extern char **environ;

namespace basetest {

class FakeProcess {
public:
    FakeProcess(const zvtest::TempDir &dir, const std::string &exeName) {
        mPath = dir / exeName;
        std::filesystem::copy_file("/bin/sleep", mPath,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(mPath, std::filesystem::perms::owner_all);
        // Started and reaped here, without the layer's background reaper thread,
        // so that forked death tests see a single thread.
        char arg0[] = "fake";
        char arg1[] = "30";
        char *argv[] = {arg0, arg1, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        pid_t pid = 0;
        if (posix_spawn(&pid, mPath.c_str(), &actions, nullptr, argv, environ) == 0)
            mPid = pid;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~FakeProcess() { stop(); }
    int pid() const { return mPid; }
    void stop() {
        if (mPid <= 0)
            return;
        ::kill(mPid, SIGKILL);
        int status = 0;
        while (::waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
        }
        mPid = -1;
    }

private:
    std::string mPath;
    int mPid = -1;
};

}  // namespace basetest
