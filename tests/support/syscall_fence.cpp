/*
 * Runs a body in a forked child under a seccomp filter and reads the kernel's per-thread files
 * under /proc. In the child a refused call raises SIGSYS, whose handler notes the call's number in
 * a page shared with the parent and ends the child. The parent waits, then tells the outcome from
 * that page and the exit status. The thread queries need no fence and look at the calling process
 * as it runs.
 */
#include "syscall_fence.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

namespace zvtest {

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr unsigned kArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture for this target"
#endif

constexpr int kTrapped = 121;
constexpr int kNoFence = 122;

// Written by the child's signal handler, read by the parent: a shared page.
struct Shared {
    std::atomic<long> firstCall;
};
Shared *gShared = nullptr;

void onSigsys(int, siginfo_t *info, void *) {
    // Only the exchange from -1 succeeds, so a later trapped call cannot replace the first number.
    long expected = -1;
    gShared->firstCall.compare_exchange_strong(expected, long(info->si_syscall));
    ::syscall(SYS_exit_group, kTrapped);
}

// Every system call but the ends of the process, its threads and a signal
// handler traps; a call of another architecture is refused the same way.
bool fence() {
    // A jump's two numbers say how many instructions to skip on a match and on a mismatch. A match
    // on SYS_exit_group skips 3: two comparisons and the trap, landing on the allow. The
    // architecture is tested first because call numbers differ between architectures.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {sizeof filter / sizeof filter[0], filter};
    // Without no_new_privs the kernel refuses a filter from an unprivileged process.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

}  // namespace

FencedRun runWithoutSystemCalls(const std::function<int()> &body) {
    // MAP_SHARED keeps the page common to both processes after the fork; a private one would hide
    // the child's write from the parent.
    void *page = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    FencedRun run;
    if (page == MAP_FAILED)
        return run;
    gShared = new (page) Shared{};
    // The zero from Shared{} would pass for a real call number, so the mark for "none" is set
    // before the fork.
    gShared->firstCall = -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct sigaction sa {};
        sa.sa_sigaction = onSigsys;
        sa.sa_flags = SA_SIGINFO;
        ::sigemptyset(&sa.sa_mask);
        // The handler must be in place before the fence, since sigaction itself would trap
        // afterwards.
        if (::sigaction(SIGSYS, &sa, nullptr) != 0 || !fence())
            ::_exit(kNoFence);
        ::syscall(SYS_exit_group, body());
    }
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.firstCall = gShared->firstCall.load();
        // A recorded call proves that the filter was active, whatever the exit status.
        run.isFenced = run.firstCall >= 0 || WEXITSTATUS(status) != kNoFence;
        run.exitCode = run.firstCall >= 0 || !run.isFenced ? -1 : WEXITSTATUS(status);
    }
    ::munmap(page, sizeof(Shared));
    gShared = nullptr;
    return run;
}

pid_t threadId() {
    return pid_t(::syscall(SYS_gettid));
}

pid_t threadNamed(const std::string &name) {
    std::error_code ec;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        if (std::getline(comm, taskName) && taskName == name)
            return pid_t(std::stol(task.path().filename().string()));
    }
    return 0;
}

bool isThreadInPoll(pid_t tid) {
    // "NUMBER ARGS... SP PC" while in a system call.
    std::ifstream call("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    if (!(call >> number))
        return false;
#ifdef SYS_poll
    if (number == SYS_poll)
        return true;
#endif
    // Some architectures have no poll call, only ppoll, hence the guard above.
    return number == SYS_ppoll;
}

long threadReadCalls() {
    // One read of the account: its own call is counted after the answer.
    thread_local long ownReads = 0;
    const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    buf[n] = '\0';
    const char *at = std::strstr(buf, "syscr:");
    if (at == nullptr)
        return -1;
    // With 10 reads on the account the first answer is 10. That read then counts too, so the next
    // look finds 11 and takes off 1.
    const long counted = std::strtol(at + 6, nullptr, 10) - ownReads;
    ++ownReads;
    return counted;
}

std::map<pid_t, long> threadWakeUps() {
    std::map<pid_t, long> counts;
    std::error_code ec;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            // Matching at position 0 keeps out the nonvoluntary_ctxt_switches line, which contains
            // the same words.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                counts[pid_t(std::stol(task.path().filename().string()))] =
                    std::stol(line.substr(line.find(':') + 1));
                break;
            }
        }
    }
    return counts;
}

bool isThreadAsleep(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // "tid (name) S ...": the state follows the name, which may hold blanks.
    const size_t close = text.rfind(')');
    // The last ')' ends the name even when the name holds one itself; the state is two characters
    // on. D, an uninterruptible wait, counts as asleep too.
    return close != std::string::npos && close + 2 < text.size() &&
           (text[close + 2] == 'S' || text[close + 2] == 'D');
}

}  // namespace zvtest
