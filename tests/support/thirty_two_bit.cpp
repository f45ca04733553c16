#include "thirty_two_bit.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

}  // namespace

bool isThirtyTwoBitProgram(const std::string &exe) {
    std::ifstream in(exe, std::ios::binary);
    char ident[5] = {};
    return in.read(ident, sizeof ident) && std::memcmp(ident, "\x7f" "ELF", 4) == 0 &&
           ident[4] == 1;
}

// The child asks to be traced, so that it stops at its first instruction
// after the exec and cannot end before its image is looked at. Where tracing
// is not allowed it runs on untraced; a program that ended before it was
// looked at gives no image. An exec that fails reports its errno through a
// pipe that a successful one closes.
StartedImage startedImage(const std::string &exe) {
    StartedImage started;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        started.mErrno = errno;
        return started;
    }
    char *argv[] = {const_cast<char *>(exe.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid < 0) {
        started.mErrno = errno;
        ::close(report[0]);
        ::close(report[1]);
        return started;
    }
    if (pid == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            if (null >= 0)
                ::dup2(null, fd);
        ::execve(argv[0], argv, environ);
        const int err = errno;
        if (::write(report[1], &err, sizeof err) < 0) {
        }
        ::_exit(127);
    }
    ::close(report[1]);
    int err = 0;
    ssize_t got = 0;
    while ((got = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof err)) {
        started.mErrno = err;
    } else {
        const std::string link = "/proc/" + std::to_string(pid) + "/exe";
        char image[PATH_MAX];
        const ssize_t length = ::readlink(link.c_str(), image, sizeof image);
        if (length > 0 && static_cast<size_t>(length) < sizeof image) {
            started.mImage.assign(image, static_cast<size_t>(length));
            started.mIsThirtyTwoBit = isThirtyTwoBitProgram(link);
        }
    }
    // A traced child may still report its stop before its end.
    ::kill(pid, SIGKILL);
    for (int status = 0;;) {
        const pid_t waited = ::waitpid(pid, &status, 0);
        if ((waited < 0 && errno != EINTR) ||
            (waited == pid && (WIFEXITED(status) || WIFSIGNALED(status))))
            break;
    }
    return started;
}

ThirtyTwoBitWay thirtyTwoBitWayFrom(const StartedImage &started, bool isForced,
                                    const std::string &emulatorOnPath) {
    ThirtyTwoBitWay way;
    if (isForced) {
        way.mReason = std::string(FORCE_VAR) + " is set";
    } else if (started.mErrno == 0 && (started.mIsThirtyTwoBit || started.mImage.empty())) {
        // Started as itself. (An untraced child that ended before it was
        // seen is taken for this too: the way the kernel took it is unknown.)
        way.mIsPossible = true;
        return way;
    } else if (started.mErrno == 0) {
        way.mIsPossible = true;
        way.mIsEmulated = true;
        way.mIsHandedOverByKernel = true;
        way.mEmulator = started.mImage;
        way.mReason = "the kernel hands 32-bit programs to " + started.mImage +
                      " (a binfmt_misc handler)";
        return way;
    } else {
        way.mReason = "the kernel does not run 32-bit programs (" +
                      std::string(std::strerror(started.mErrno)) + ")";
    }
    way.mIsEmulated = true;
    way.mEmulator = emulatorOnPath;
    way.mIsPossible = !way.mEmulator.empty();
    if (!way.mIsPossible)
        way.mReason += ", and no " + std::string(EMULATOR) +
                       " on the PATH (Debian package qemu-user)";
    return way;
}

ThirtyTwoBitWay thirtyTwoBitWay(const std::string &exe) {
    // The kernel's answer for the first 32-bit program asked about holds for
    // all of them.
    static std::once_flag once;
    static StartedImage kernelAnswer;
    std::call_once(once, [&] { kernelAnswer = startedImage(exe); });
    return thirtyTwoBitWayFrom(kernelAnswer, isEmulationForced(), findOnPath(EMULATOR));
}

ProgramCommand commandFor(const ThirtyTwoBitWay &way, const std::string &exe,
                          const std::vector<std::string> &args) {
    if (!way.mIsEmulated || !way.mIsPossible || way.mIsHandedOverByKernel)
        return {exe, args};
    ProgramCommand command{way.mEmulator, {exe}};
    command.mArgs.insert(command.mArgs.end(), args.begin(), args.end());
    return command;
}

ProgramCommand commandFor(const std::string &exe, const std::vector<std::string> &args) {
    if (!isThirtyTwoBitProgram(exe))
        return {exe, args};
    return commandFor(thirtyTwoBitWay(exe), exe, args);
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
