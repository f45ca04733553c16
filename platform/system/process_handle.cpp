// Handles of processes: opened by id, or of children started here. A real
// process is held by a pidfd, so that a handle never reaches another process
// that got the same id later.
#include "process_objects.h"
#include "zvplat/process_control.h"
#include "zvplat/win_system.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

namespace zvplat {

namespace {

// Turns process handles into shared objects and answers the Win32 process calls on them.
// OpenProcess and childHandle build an object and register it; the other calls look it up through
// objectOf, which also checks the rights the handle was opened with. An object is simulated, the
// own process, a child with a ChildRecord, or another real process, and each call branches on
// that. For children, the thread of watchChild reaps the process and fills the record that waits
// and exit code queries read. closeProcessHandle drops the table's reference, and the pidfd closes
// with the last one.
struct ProcessObject {
    DWORD pid = 0;
    DWORD access = 0;
    bool isSimulated = false;
    bool isOwn = false;
    int pidfd = -1;
    std::shared_ptr<ChildRecord> child;
    std::optional<DWORD> terminateCode;  // given through this handle

    ~ProcessObject() {
        if (pidfd >= 0)
            ::close(pidfd);
    }
};
using ObjectPtr = std::shared_ptr<ProcessObject>;

constexpr DWORD kQueryRights = PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION;

// Guards both maps below. The state inside a ChildRecord has its own mutex.
std::mutex gMutex;
std::map<HANDLE, ObjectPtr> gHandles;
// Weak, so that the map alone keeps no record alive; the watching thread and open handles do that.
std::map<DWORD, std::weak_ptr<ChildRecord>> gChildren;

HANDLE registerObject(const ObjectPtr &object) {
    std::lock_guard<std::mutex> lock(gMutex);
    // The handle is the object's address. The map's reference keeps that address from being reused
    // while the handle is open.
    HANDLE h = object.get();
    gHandles[h] = object;
    return h;
}

ObjectPtr ownObject() {
    static const ObjectPtr own = [] {
        auto o = std::make_shared<ProcessObject>();
        o->pid = static_cast<DWORD>(::getpid());
        o->access = PROCESS_ALL_ACCESS;
        o->isOwn = true;
        return o;
    }();
    return own;
}

// The object of a handle; null (ERROR_INVALID_HANDLE) for none, or
// ERROR_ACCESS_DENIED when it lacks every right of rights.
ObjectPtr objectOf(HANDLE h, DWORD rights) {
    // The caller gets a shared reference, so closing the handle on another thread cannot destroy
    // the object in the middle of a call.
    ObjectPtr o;
    if (h == GetCurrentProcess()) {
        o = ownObject();
    } else {
        std::lock_guard<std::mutex> lock(gMutex);
        auto it = gHandles.find(h);
        if (it != gHandles.end())
            o = it->second;
    }
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // One common bit is enough: with kQueryRights, a handle opened with only the limited query
    // right passes.
    if ((o->access & rights) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return o;
}

int openPidfd(DWORD pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
    (void)pid;
    // Gives the same errno as a kernel without the call, which OpenProcess accepts and then goes
    // on without a pidfd.
    errno = ENOSYS;
    return -1;
#endif
}

bool isSimulatedPid(DWORD pid, SimulatedProcess *found = nullptr) {
    for (const SimulatedProcess &p : simulatedProcesses()) {
        if (p.pid == pid) {
            if (found)
                *found = p;
            return true;
        }
    }
    return false;
}

// Whether the process of a real handle has ended (a child counts once reaped).
bool hasEnded(const ProcessObject &o) {
    // The process that runs this line has not ended.
    if (o.isOwn)
        return false;
    if (o.child) {
        std::lock_guard<std::mutex> lock(o.child->mutex);
        return o.child->isDone;
    }
    if (o.pidfd >= 0) {
        // A pidfd becomes readable when its process ends; the zero timeout makes this a query and
        // not a wait.
        pollfd p{o.pidfd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    // Signal 0 only tests for existence. A refusal for lack of permission still means that the
    // process is there, so only ESRCH counts as ended.
    return ::kill(static_cast<pid_t>(o.pid), 0) != 0 && errno == ESRCH;
}

bool isRunning(const ProcessObject &o) {
    return o.isSimulated ? isSimulatedPid(o.pid) : !hasEnded(o);
}

bool isKernel64() {
    utsname u{};
    return ::uname(&u) == 0 && std::strstr(u.machine, "64") != nullptr;
}

// A 32-bit program on a 64-bit kernel, by the class of its ELF image.
bool isWow64Image(DWORD pid) {
    std::ifstream exe("/proc/" + std::to_string(pid) + "/exe", std::ios::binary);
    char ident[5] = {};
    if (!exe.read(ident, sizeof(ident)) || std::memcmp(ident,
                                                       "\x7f"
                                                       "ELF",
                                                       4) != 0)
        return false;
    // Byte 4 of an ELF image is its class, and 1 means 32-bit. On a 32-bit kernel such a program
    // is native, hence the second test.
    return ident[4] == 1 && isKernel64();
}

std::string nativeImagePath(DWORD pid) {
    char target[4096];
    const ssize_t n =
        ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof(target) - 1);
    if (n <= 0)
        return "";
    std::string path(target, static_cast<size_t>(n));
    // The kernel adds this suffix to the link once the file is unlinked: "/opt/a (deleted)"
    // becomes "/opt/a".
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

// Called with the child's mutex held, as it reads the termination fields. A SIGKILL after
// TerminateProcess yields the full 32-bit code given there. A normal exit keeps only eight bits,
// which are sign-extended: 255 becomes 0xFFFFFFFF and 200 becomes 0xFFFFFFC8, while 3 stays 3. Any
// other signal gives 0xFFFFFFFF.
DWORD exitCodeOf(int status, const ChildRecord &child) {
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && child.isTerminated)
        return child.terminateCode;
    if (WIFEXITED(status))
        return static_cast<DWORD>(static_cast<INT32>(static_cast<int8_t>(WEXITSTATUS(status))));
    return 0xFFFFFFFF;
}

bool waitSimulated(DWORD pid, DWORD ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The end of a simulated process is its removal from the list, which is polled every 5 ms. The
    // list is looked at before the clock, so a wait of 0 ms still reports a process that is
    // already gone.
    while (isSimulatedPid(pid)) {
        if (ms != INFINITE && std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool waitChild(ChildRecord &child, DWORD ms) {
    std::unique_lock<std::mutex> lock(child.mutex);
    if (ms == INFINITE) {
        // The predicate covers a child that ended before the wait began, as well as spurious
        // wakeups.
        child.ended.wait(lock, [&] { return child.isDone; });
        return true;
    }
    return child.ended.wait_for(lock, std::chrono::milliseconds(ms), [&] { return child.isDone; });
}

bool waitPidfd(int pidfd, DWORD ms) {
    pollfd p{pidfd, POLLIN, 0};
    // poll takes a signed int, and a negative value waits forever. Longer finite waits are
    // therefore cut to 0x7FFFFFFF ms.
    const int timeout = ms == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(ms, 0x7FFFFFFF));
    int rc;
    while ((rc = ::poll(&p, 1, timeout)) < 0 && errno == EINTR) {
    }
    return rc > 0;
}

}  // namespace

std::shared_ptr<ChildRecord> registerChild(DWORD pid) {
    auto child = std::make_shared<ChildRecord>();
    std::lock_guard<std::mutex> lock(gMutex);
    // Drops the records that nobody holds any more, so the map does not grow with every child
    // started.
    std::erase_if(gChildren, [](const auto &e) { return e.second.expired(); });
    // Replaces the record of an earlier child that had the same id.
    gChildren[pid] = child;
    return child;
}

void watchChild(DWORD pid, const std::shared_ptr<ChildRecord> &child) {
    // The thread holds its own reference to the record, so the child is reaped and its code stored
    // even when every handle is closed first.
    std::thread([pid, child] {
        int status = 0;
        while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
        }
        // Taken only after waitpid returns, so queries are not blocked while the child runs. The
        // code and isDone change under one lock, so a reader that sees isDone also sees the code.
        std::lock_guard<std::mutex> lock(child->mutex);
        child->exitCode = exitCodeOf(status, *child);
        child->isDone = true;
        child->ended.notify_all();
    }).detach();
}

HANDLE childHandle(DWORD pid, const std::shared_ptr<ChildRecord> &child, bool isThread) {
    auto o = std::make_shared<ProcessObject>();
    o->pid = pid;
    o->access = PROCESS_ALL_ACCESS;
    o->child = child;
    o->pidfd = openPidfd(pid);
    (void)isThread;  // a thread handle waits and reads like its process here
    return registerObject(o);
}

bool closeProcessHandle(HANDLE h) {
    ObjectPtr o;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        auto it = gHandles.find(h);
        if (it == gHandles.end())
            return false;
        // Keeps the object past the end of the lock, so that its destructor, which may close the
        // pidfd, runs without gMutex held.
        o = it->second;
        gHandles.erase(it);
    }
    return true;
}

}  // namespace zvplat

using zvplat::ObjectPtr;

HANDLE OpenProcess(DWORD desiredAccess, BOOL, DWORD processId) {
    if (processId == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto o = std::make_shared<zvplat::ProcessObject>();
    o->pid = processId;
    o->access = desiredAccess;
    if (zvplat::isSimulatedPid(processId)) {
        o->isSimulated = true;
        return zvplat::registerObject(o);
    }
    struct stat st {};
    if (::stat(("/proc/" + std::to_string(processId)).c_str(), &st) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // For a process of another user, a request with any right beyond these two is refused as a
    // whole and not reduced.
    constexpr DWORD kOpenToAll = PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;
    if (st.st_uid != ::geteuid() && (desiredAccess & ~kOpenToAll) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    o->pidfd = zvplat::openPidfd(processId);
    // With ENOSYS the handle goes on without a pidfd, and later calls fall back on the process id.
    if (o->pidfd < 0 && errno != ENOSYS) {
        // Gone meanwhile, or a thread id rather than a process id.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    {
        // A child started here and opened by id shares the record of its first handle, so its real
        // exit code can be read through this handle too.
        std::lock_guard<std::mutex> lock(zvplat::gMutex);
        auto it = zvplat::gChildren.find(processId);
        if (it != zvplat::gChildren.end())
            o->child = it->second.lock();
    }
    o->isOwn = processId == GetCurrentProcessId();
    return zvplat::registerObject(o);
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    ObjectPtr o = zvplat::objectOf(process, PROCESS_TERMINATE);
    if (!o)
        return FALSE;
    if (o->isOwn)
        ::_exit(static_cast<int>(exitCode));
    if (o->isSimulated) {
        if (!zvplat::removeSimulatedProcess(o->pid)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        o->terminateCode = exitCode;
        return TRUE;
    }
    if (o->child) {
        // The code is stored before the signal is sent, because the watching thread may reap the
        // child right after the kill and then needs it in exitCodeOf. A child already done keeps
        // its own code.
        std::lock_guard<std::mutex> lock(o->child->mutex);
        if (!o->child->isDone) {
            o->child->isTerminated = true;
            o->child->terminateCode = exitCode;
        }
    }
    int rc = -1;
#ifdef SYS_pidfd_send_signal
    if (o->pidfd >= 0)
        rc = static_cast<int>(::syscall(SYS_pidfd_send_signal, o->pidfd, SIGKILL, nullptr, 0));
    else
#endif
        rc = ::kill(static_cast<pid_t>(o->pid), SIGKILL);
    if (rc != 0) {
        SetLastError(ERROR_ACCESS_DENIED);  // ended already, or not ours to end
        return FALSE;
    }
    o->terminateCode = exitCode;
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    ObjectPtr o = zvplat::objectOf(process, zvplat::kQueryRights);
    if (!o)
        return FALSE;
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A child reads as STILL_ACTIVE until it is reaped. For other processes the exit status is not
    // available, so an ended one reports the code given through this handle, or 0.
    if (o->child) {
        std::lock_guard<std::mutex> lock(o->child->mutex);
        *exitCode = o->child->isDone ? o->child->exitCode : STILL_ACTIVE;
        return TRUE;
    }
    *exitCode = zvplat::isRunning(*o) ? STILL_ACTIVE : o->terminateCode.value_or(0);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    ObjectPtr o = zvplat::objectOf(handle, SYNCHRONIZE);
    if (!o)
        return WAIT_FAILED;
    bool isEnded;
    // The child record comes before the pidfd, which turns readable before the watching thread has
    // stored the exit code. Waiting on the record means that GetExitCodeProcess has the code once
    // this wait succeeds. The pseudo handle of the own process has neither and ends in
    // ERROR_NOT_SUPPORTED.
    if (o->isSimulated)
        isEnded = zvplat::waitSimulated(o->pid, milliseconds);
    else if (o->child)
        isEnded = zvplat::waitChild(*o->child, milliseconds);
    else if (o->pidfd >= 0)
        isEnded = zvplat::waitPidfd(o->pidfd, milliseconds);
    else {
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    return isEnded ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL IsWow64Process(HANDLE process, PBOOL isWow64) {
    ObjectPtr o = zvplat::objectOf(process, zvplat::kQueryRights);
    if (!o)
        return FALSE;
    if (isWow64 == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    zvplat::SimulatedProcess sim;
    if (o->isSimulated) {
        // The list is asked again, since the process may have been removed after the handle was
        // opened.
        if (!zvplat::isSimulatedPid(o->pid, &sim)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        *isWow64 = sim.isWow64 ? TRUE : FALSE;
    } else if (o->isOwn) {
        *isWow64 = sizeof(void *) == 4 && zvplat::isKernel64() ? TRUE : FALSE;
    } else {
        *isWow64 = zvplat::isWow64Image(o->pid) ? TRUE : FALSE;
    }
    return TRUE;
}

DWORD GetProcessImageFileNameA(HANDLE process, LPSTR imageFileName, DWORD size) {
    ObjectPtr o = zvplat::objectOf(process, zvplat::kQueryRights);
    if (!o)
        return 0;
    std::string path;
    zvplat::SimulatedProcess sim;
    if (o->isSimulated) {
        if (zvplat::isSimulatedPid(o->pid, &sim))
            path = sim.imagePath;
    } else if (!zvplat::hasEnded(*o)) {
        path = zvplat::nativeImagePath(o->pid);
        if (zvplat::hasEnded(*o))
            path.clear();  // the id may name another program by now
    }
    if (path.empty()) {
        SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The size must include the terminator, but the result does not count it: a path of 10
    // characters needs a size of 11 and returns 10. Nothing is written when it does not fit.
    if (imageFileName == nullptr || path.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(imageFileName, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}
