// A stand-in for a running daemon: a copy of sleep under the daemon's name.
#pragma once
#include <fcntl.h>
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
    // The same, run by another user (needs root; the folder and the copy
    // are opened to everyone for it). pid() is -1 when it could not start.
    FakeProcess(const zvtest::TempDir &dir, const std::string &exeName, uid_t uid) {
        namespace fs = std::filesystem;
        mPath = dir / exeName;
        fs::copy_file("/bin/sleep", mPath, fs::copy_options::overwrite_existing);
        const auto everyoneRuns = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;
        fs::permissions(mPath, everyoneRuns);
        fs::permissions(dir.path(), everyoneRuns);
        // The pipe reads its end without a byte once the program runs.
        int started[2];
        if (::pipe2(started, O_CLOEXEC) != 0)
            return;
        char arg0[] = "fake";
        char arg1[] = "30";
        char *argv[] = {arg0, arg1, nullptr};
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only calls that are safe after fork in a threaded process.
            ::close(started[0]);
            if (::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0)
                ::execv(mPath.c_str(), argv);
            (void)!::write(started[1], "x", 1);
            ::_exit(127);
        }
        ::close(started[1]);
        char b = 0;
        ssize_t n;
        while ((n = ::read(started[0], &b, 1)) < 0 && errno == EINTR) {
        }
        ::close(started[0]);
        mPid = pid;
        if (pid > 0 && n != 0)
            stop();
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
