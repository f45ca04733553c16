#include "server_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char **environ;

namespace zvtest {

ServerProcess::ServerProcess(const std::string &exe, std::vector<std::string> args) {
    args.insert(args.begin(), exe);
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
    mPid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace zvtest
