/*
 * Runs a callback in a forked child that first gives up root, and hands its result back as the
 * child's exit status.
 */
#include "ordinary_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zvtest {

int runAsOrdinaryUser(const std::function<int()> &body) {
    constexpr int kNoUser = 255;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Groups go first: once the user id is dropped, the process may no longer change them.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 ||
                                 ::setresgid(ORDINARY_UID, ORDINARY_UID, ORDINARY_UID) != 0 ||
                                 ::setresuid(ORDINARY_UID, ORDINARY_UID, ORDINARY_UID) != 0))
            ::_exit(kNoUser);
        ::_exit(body() & 0xff);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) == kNoUser)
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace zvtest
