// The process list from /proc, and program start without a shell.
#include "process_objects.h"
#include "zvplat/process_control.h"
#include "zvplat/win_system.h"
#include "zvplat/process_stop.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

struct Snapshot {
    std::vector<PROCESSENTRY32> entries;
    size_t next = 0;
};

std::mutex gHandlesMutex;
std::set<Snapshot *> gSnapshots;

std::string baseNameOf(const std::string &path) {
    size_t pos = path.find_last_of('/');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

// The executable's file name: from the link to the executable, else from the
// short command name that the kernel keeps (other users' processes hide their link).
std::string imageName(const std::string &pidDir) {
    char target[4096];
    ssize_t n = ::readlink((pidDir + "/exe").c_str(), target, sizeof(target) - 1);
    if (n > 0) {
        std::string path(target, static_cast<size_t>(n));
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() &&
            path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
            path.resize(path.size() - deleted.size());
        }
        return baseNameOf(path);
    }
    std::ifstream comm(pidDir + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

DWORD parentOf(const std::string &pidDir, DWORD &threads) {
    std::ifstream statFile(pidDir + "/stat");
    std::string stat;
    std::getline(statFile, stat);
    threads = 0;
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    // After the name: state ppid pgrp session tty tpgid flags minflt cminflt
    // majflt cmajflt utime stime cutime cstime priority nice num_threads ...
    std::vector<std::string> fields;
    size_t pos = close + 2;
    while (pos < stat.size() && fields.size() < 18) {
        size_t end = stat.find(' ', pos);
        if (end == std::string::npos)
            end = stat.size();
        fields.push_back(stat.substr(pos, end - pos));
        pos = end + 1;
    }
    if (fields.size() >= 18)
        threads = static_cast<DWORD>(std::strtoul(fields[17].c_str(), nullptr, 10));
    return fields.size() >= 2 ? static_cast<DWORD>(std::strtoul(fields[1].c_str(), nullptr, 10))
                              : 0;
}

bool isSnapshot(HANDLE h, Snapshot *&snap) {
    std::lock_guard<std::mutex> lock(gHandlesMutex);
    snap = static_cast<Snapshot *>(h);
    return gSnapshots.count(snap) != 0;
}

void reapInBackground(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
    if ((flags & TH32CS_SNAPPROCESS) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    auto *snap = new Snapshot;
    while (dirent *d = ::readdir(proc)) {
        char *end = nullptr;
        unsigned long pid = std::strtoul(d->d_name, &end, 10);
        if (end == d->d_name || *end != '\0')
            continue;
        std::string dir = std::string("/proc/") + d->d_name;
        std::string name = imageName(dir);
        if (name.empty())
            continue;  // ended meanwhile
        PROCESSENTRY32 e{};
        e.dwSize = sizeof(e);
        e.th32ProcessID = static_cast<DWORD>(pid);
        e.th32ParentProcessID = parentOf(dir, e.cntThreads);
        std::strncpy(e.szExeFile, name.c_str(), MAX_PATH - 1);
        e.szExeFile[MAX_PATH - 1] = '\0';
        snap->entries.push_back(e);
    }
    ::closedir(proc);
    // Simulated processes stand in for real ones of the same id.
    for (const zvplat::SimulatedProcess &sim : zvplat::simulatedProcesses()) {
        std::erase_if(snap->entries,
                      [&](const PROCESSENTRY32 &e) { return e.th32ProcessID == sim.pid; });
        PROCESSENTRY32 e{};
        e.dwSize = sizeof(e);
        e.th32ProcessID = sim.pid;
        e.th32ParentProcessID = sim.parentPid;
        e.cntThreads = 1;
        std::strncpy(e.szExeFile, sim.exeName.c_str(), MAX_PATH - 1);
        snap->entries.push_back(e);
    }
    std::lock_guard<std::mutex> lock(gHandlesMutex);
    gSnapshots.insert(snap);
    return snap;
}

static BOOL nextEntry(HANDLE snapshot, LPPROCESSENTRY32 entry, bool first) {
    Snapshot *snap = nullptr;
    if (entry == nullptr || !isSnapshot(snapshot, snap)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (first)
        snap->next = 0;
    if (snap->next >= snap->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *entry = snap->entries[snap->next++];
    return TRUE;
}

BOOL Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry) {
    return nextEntry(snapshot, entry, true);
}

BOOL Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry) {
    return nextEntry(snapshot, entry, false);
}

BOOL CloseHandle(HANDLE h) {
    Snapshot *snap = nullptr;
    if (isSnapshot(h, snap)) {
        {
            std::lock_guard<std::mutex> lock(gHandlesMutex);
            gSnapshots.erase(snap);
        }
        delete snap;
        return TRUE;
    }
    if (zvplat::closeProcessHandle(h))
        return TRUE;
    // The pseudo handles of the own process and thread need no closing.
    if (h == GetCurrentProcess() || h == GetCurrentThread())
        return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

namespace zvplat {

int overflowUid() {
    // Set by the kernel at boot and changed only by the machine's
    // administrator: read once.
    static const int uid = [] {
        std::ifstream in("/proc/sys/kernel/overflowuid");
        long v = -1;
        return in >> v && v >= 0 ? static_cast<int>(v) : 65534;
    }();
    return uid;
}

int distinctOwnUid() {
    const int uid = static_cast<int>(::getuid());
    return uid == overflowUid() ? -1 : uid;
}

bool isOwnUid(long uid) {
    const int own = distinctOwnUid();
    return own >= 0 && uid == own;
}

bool isOwnUsersProcess(DWORD processId) {
    for (const SimulatedProcess &sim : simulatedProcesses())
        if (sim.pid == processId)
            return true;
    std::ifstream status("/proc/" + std::to_string(processId) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // "Uid:" real, effective, saved and file-system uid.
        if (line.compare(0, 4, "Uid:") == 0) {
            char *end = nullptr;
            const unsigned long uid = std::strtoul(line.c_str() + 4, &end, 10);
            return end != line.c_str() + 4 && isOwnUid(static_cast<long>(uid));
        }
    }
    return false;
}

void initSpawnAttributes(posix_spawnattr_t &attributes) {
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    // A starter that ignores the file size signal (the daemon, the
    // upgrader) handles refused writes itself; a program it starts gets the
    // signal as a shell would give it.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

void unblockAllSignals() {
    sigset_t none;
    sigemptyset(&none);
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, _NSIG / 8);
}

int spawnProgram(const std::string &path, const std::string *args, int argCount, bool wait) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path.c_str()));
    for (int i = 0; i < argCount; ++i)
        argv.push_back(const_cast<char *>(args[i].c_str()));
    argv.push_back(nullptr);
    // The child gets standard input, output and error only: the caller's
    // sockets and files (a listening socket above all) must not live on in it.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    initSpawnAttributes(attributes);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    if (!wait) {
        reapInBackground(pid);
        return static_cast<int>(pid);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return static_cast<int8_t>(WEXITSTATUS(status));
    return -1;
}

namespace {

// The program runTiedProgram waits for (0: none), and whether the process
// stops (then nothing more is started).
std::mutex gTiedMutex;
pid_t gTiedChild = 0;
std::atomic<bool> gIsStopping{false};

// Closes every descriptor from first on but keep; only system calls, as a
// forked child of a threaded process may make.
void closeFrom(int first, int keep) {
    const unsigned int top = ~0U;
    if (keep < first) {
        ::syscall(SYS_close_range, first, top, 0);
        return;
    }
    if (keep > first)
        ::syscall(SYS_close_range, first, keep - 1, 0);
    ::syscall(SYS_close_range, keep + 1, top, 0);
}

}  // namespace

int runTiedProgram(const std::string &path, int keepFd, int *waitStatus) {
    if (waitStatus != nullptr)
        *waitStatus = -1;
    if (gIsStopping.load()) {
        errno = EINTR;
        return -1;
    }
    char *argv[] = {const_cast<char *>(path.c_str()), nullptr};
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Killed with the thread that waits for it; a parent gone before
        // this line is seen by the check after it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        unblockAllSignals();
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        ::sigaction(SIGXFSZ, &byDefault, nullptr);
        closeFrom(3, keepFd);
        if (keepFd >= 0)
            ::fcntl(keepFd, F_SETFD, 0);
        ::execve(path.c_str(), argv, environ);
        ::_exit(127);
    }
    {
        std::lock_guard<std::mutex> lock(gTiedMutex);
        gTiedChild = pid;
        // A stop that came while the child was being made.
        if (gIsStopping.load())
            ::kill(pid, SIGTERM);
    }
    // Its end is waited for without reaping it, so that a stop never signals
    // a process that took over its id.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> lock(gTiedMutex);
        gTiedChild = 0;
    }
    int status = 0;
    int rc = 0;
    while ((rc = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (rc < 0)
        return -1;
    if (waitStatus != nullptr)
        *waitStatus = status;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return -1;
    if (WIFEXITED(status))
        return static_cast<int8_t>(WEXITSTATUS(status));
    return -1;
}

void resetTiedStop() {
    gIsStopping.store(false);
}

bool isStopping() {
    return gIsStopping.load();
}

void stopTiedPrograms() {
    gIsStopping.store(true);
    std::lock_guard<std::mutex> lock(gTiedMutex);
    if (gTiedChild > 0)
        ::kill(gTiedChild, SIGTERM);
}

void endProcessAtOnce(int code) {
    for (;;)
        ::syscall(SYS_exit_group, code);
}

}  // namespace zvplat

intptr_t _spawnv(int mode, const char *path, const char *const *argv) {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    std::vector<std::string> args;
    if (argv != nullptr && argv[0] != nullptr) {
        for (const char *const *a = argv + 1; *a != nullptr; ++a)
            args.emplace_back(*a);
    }
    return zvplat::spawnProgram(path, args.data(), static_cast<int>(args.size()), mode == _P_WAIT);
}
