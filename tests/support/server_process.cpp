/*
 * Starts programs that run beside a test, by posix_spawn without a shell. One class learns the
 * program's port from its standard output and ends it with SIGTERM; the other sends output to
 * files and polls for the exit, killing the program at a time limit or on destruction. Both take
 * care not to signal a process already waited for, since its id may by then belong to another.
 */
#include "server_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>

#include "file_size_limit.h"
#include "file_util.h"

extern char **environ;

namespace zvtest {

ServerProcess::ServerProcess(const std::string &exe, std::vector<std::string> args) {
    args.insert(args.begin(), exe);
    // Holds pointers into the strings of args, so it is filled only after the insert, which moves
    // them.
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    if (posix_spawn(&mPid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0)
        mPid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    FILE *f = ::fdopen(out[0], "r");
    if (f == nullptr) {
        ::close(out[0]);
        return;
    }
    // Blocks until the program has printed its port: a line "PORT 4711" sets mPort to 4711. The
    // parent's write end is closed by now, so a program that failed to start or ended early gives
    // end of file, and mPort becomes -1.
    if (std::fscanf(f, "PORT %d", &mPort) != 1)
        mPort = -1;
    std::fclose(f);
}

int ServerProcess::stop() {
    if (mPid < 0)
        return -1;
    ::kill(mPid, SIGTERM);
    int st = 0;
    ::waitpid(mPid, &st, 0);
    // Makes a second stop() return -1 without sending a signal.
    mPid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

ProgramProcess::ProgramProcess(const std::string &exe, std::vector<std::string> args,
                               const std::string &outDir, const std::string &stdinPath,
                               size_t fileSizeLimit)
    : mOutPath(outDir + "/stdout.txt"), mErrPath(outDir + "/stderr.txt") {
    args.insert(args.begin(), exe);
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // O_NOCTTY keeps a terminal given as standard input from becoming the child's controlling
    // terminal.
    posix_spawn_file_actions_addopen(&fa, 0, stdinPath.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, mOutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, mErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child takes the limit from this process at its start (this
    // process writes nothing meanwhile, and ignores the signal while the
    // limit is its own); the signal's default action is set in the child.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec; without this reset, a child at the limit would
    // get a write error instead of being ended by the signal.
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (fileSizeLimit != 0) {
            limit = std::make_unique<FileSizeLimit>(fileSizeLimit);
            if (!limit->isActive())
                mPid = -1;
        }
        if ((fileSizeLimit == 0 || limit->isActive()) &&
            posix_spawn(&mPid, exe.c_str(), &fa, &attr, argv.data(), environ) != 0)
            mPid = -1;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
}

ProgramProcess::~ProgramProcess() {
    if (mPid > 0 && !mIsReaped) {
        ::kill(mPid, SIGKILL);
        reap(true);
    }
}

bool ProgramProcess::reap(bool isBlocking) {
    if (mIsReaped)
        return true;
    int st = 0;
    pid_t r = ::waitpid(mPid, &st, isBlocking ? 0 : WNOHANG);
    // With WNOHANG, waitpid returns 0 while the program still runs.
    if (r != mPid)
        return false;
    mIsReaped = true;
    // The status is read as a signed byte: 3 stays 3, 255 becomes -1. After an end by a signal,
    // mExitCode keeps its earlier value.
    if (WIFEXITED(st))
        mExitCode = static_cast<int8_t>(WEXITSTATUS(st));
    return true;
}

int ProgramProcess::waitForExit(int limitMs) {
    if (mPid <= 0)
        return NO_EXIT;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // Tried before the deadline is checked, so a program that has already ended gives its code
    // even with a limit of 0.
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(mPid, SIGKILL);
            reap(true);
            return NO_EXIT;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return mExitCode;
}

bool ProgramProcess::isRunning() {
    // May reap the program; the exit code is kept, and a later waitForExit() still returns it.
    return mPid > 0 && !reap(false);
}

std::string ProgramProcess::stdoutText() const {
    return readFile(mOutPath);
}

std::string ProgramProcess::stderrText() const {
    return readFile(mErrPath);
}

}  // namespace zvtest
