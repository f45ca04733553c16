#include "thirty_two_bit.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

extern char **environ;

namespace zvtest {
namespace {

constexpr const char *FORCE_VAR = "ZV_FORCE_QEMU_I386";
constexpr const char *EMULATOR = "qemu-i386";

bool isEmulationForced() {
    const char *value = std::getenv(FORCE_VAR);
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

std::string findOnPath(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr && *path != '\0' ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// The errno of an exec of exe (0: the kernel took it). The program is killed
// at once; its output goes nowhere.
int execErrno(const std::string &exe) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    char *argv[] = {const_cast<char *>(exe.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return rc;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return 0;
}

// Whether the kernel runs 32-bit programs, asked once with the first one.
int nativeExecErrno(const std::string &exe) {
    static std::once_flag once;
    static int result = 0;
    std::call_once(once, [&] { result = execErrno(exe); });
    return result;
}

}  // namespace

bool isThirtyTwoBitProgram(const std::string &exe) {
    std::ifstream in(exe, std::ios::binary);
    char ident[5] = {};
    return in.read(ident, sizeof ident) && std::memcmp(ident, "\x7f" "ELF", 4) == 0 &&
           ident[4] == 1;
}

ThirtyTwoBitWay thirtyTwoBitWay(const std::string &exe) {
    ThirtyTwoBitWay way;
    if (isEmulationForced()) {
        way.mReason = std::string(FORCE_VAR) + " is set";
    } else {
        const int err = nativeExecErrno(exe);
        if (err == 0) {
            way.mIsPossible = true;
            return way;
        }
        way.mReason = "the kernel does not run 32-bit programs (" + std::string(std::strerror(err)) +
                      ")";
    }
    way.mIsEmulated = true;
    way.mEmulator = findOnPath(EMULATOR);
    way.mIsPossible = !way.mEmulator.empty();
    if (!way.mIsPossible)
        way.mReason += ", and no " + std::string(EMULATOR) +
                       " on the PATH (Debian package qemu-user)";
    return way;
}

ProgramCommand commandFor(const std::string &exe, const std::vector<std::string> &args) {
    if (!isThirtyTwoBitProgram(exe))
        return {exe, args};
    const ThirtyTwoBitWay way = thirtyTwoBitWay(exe);
    if (!way.mIsEmulated || !way.mIsPossible)
        return {exe, args};
    ProgramCommand command{way.mEmulator, {exe}};
    command.mArgs.insert(command.mArgs.end(), args.begin(), args.end());
    return command;
}

RunResult runAnyProgram(const std::string &exe, const std::vector<std::string> &args) {
    if (isThirtyTwoBitProgram(exe)) {
        const ThirtyTwoBitWay way = thirtyTwoBitWay(exe);
        if (!way.mIsPossible) {
            RunResult result;
            result.err = exe + " cannot run: " + way.mReason;
            return result;
        }
    }
    const ProgramCommand command = commandFor(exe, args);
    return runProgram(command.mExe, command.mArgs);
}

}  // namespace zvtest
