/*
 * Spawns a program with its standard output on a pipe, reads that pipe to its end, and only then
 * collects the exit status.
 */
#include "run_program.h"

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

extern char **environ;

namespace zvtest {

ProgramRun runProgram(const std::string &exe, const std::vector<std::string> &args) {
    ProgramRun run;
    int fds[2];
    // Close-on-exec keeps both ends out of the child; the copy made as its descriptor 1 does not
    // inherit the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return run;
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(exe.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        // Returns 0 once no write end is left open, which is why the parent has closed its own
        // before.
        while ((n = ::read(fds[0], buf, sizeof(buf))) != 0) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            run.output.append(buf, static_cast<size_t>(n));
        }
        // Waiting before reading could hang: a child that fills the pipe blocks and never exits.
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status))
            run.exitCode = WEXITSTATUS(status);
    }
    ::close(fds[0]);
    return run;
}

}  // namespace zvtest
