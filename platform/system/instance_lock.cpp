#include "zvplat/instance_lock.h"

#include "zvplat/win_process.h"
#include "zvplat/win_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace zvplat {

namespace {

constexpr size_t MAX_RECORD = 512;
// The ones that move objects aside take turns on the folder's lock; a turn
// is a rename, so this is long enough for any number of them.
constexpr int MOVER_WAIT_MS = 2000;
constexpr int MOVER_POLL_MS = 5;

int flockRetrying(int fd, int operation) {
    int rc = 0;
    while ((rc = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    return rc;
}

// Whether the lock of the file at path is held by anyone: a shared lock of
// our own cannot be had.
bool isHeld(int fd) {
    if (flockRetrying(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

// The record locks that name who holds the lock (byte 0) and who waits for
// it (byte 1 + the waiter's process id).
constexpr off_t HOLDER_BYTE = 0;
constexpr off_t WAITER_BASE = 1;

int recordLock(int fd, short type, off_t start) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = 1;
    int rc = 0;
    while ((rc = ::fcntl(fd, F_SETLK, &range)) != 0 && errno == EINTR) {
    }
    return rc;
}

// The first record lock of another process that the range [start, start +
// len) meets (len 0: to the end of all files), as the kernel names it: its
// process (0 when this process cannot see it) and its first byte; false when
// none meets it.
bool recordLockIn(int fd, off_t start, off_t len, long &pid, off_t &at) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = len;
    if (::fcntl(fd, F_GETLK, &range) != 0 || range.l_type == F_UNLCK)
        return false;
    pid = range.l_pid > 0 ? static_cast<long>(range.l_pid) : 0;
    at = range.l_start;
    return true;
}

// The descriptors through which this process holds or waits for a lock: a
// reader in this process goes through them, since opening and closing the
// file anew would let go of the process's record locks on it.
struct OwnFd {
    int mFd;
    bool mIsHolder;
    pid_t mPid;  // a forked child holds no record lock of its parent's
};
// Made on first use and never destroyed: a lock held by a global object is
// let go of at process exit, after other globals may have gone.
struct OwnFds {
    std::mutex mMutex;
    std::vector<OwnFd> mFds;
};

OwnFds &ownFds() {
    static OwnFds *const own = new OwnFds;
    return *own;
}

void addOwn(int fd, bool isHolder) {
    OwnFds &own = ownFds();
    std::lock_guard<std::mutex> lock(own.mMutex);
    own.mFds.push_back({fd, isHolder, ::getpid()});
}

void dropOwn(int fd) {
    OwnFds &own = ownFds();
    std::lock_guard<std::mutex> lock(own.mMutex);
    for (auto it = own.mFds.begin(); it != own.mFds.end(); ++it) {
        if (it->mFd == fd) {
            own.mFds.erase(it);
            return;
        }
    }
}

bool isSameLockFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// This process's own descriptor of the file that at names, -1 when none.
int ownFdOf(const struct stat &at, bool &isHolder) {
    OwnFds &owns = ownFds();
    std::lock_guard<std::mutex> lock(owns.mMutex);
    const pid_t self = ::getpid();
    for (const OwnFd &own : owns.mFds) {
        struct stat st {};
        if (own.mPid == self && ::fstat(own.mFd, &st) == 0 && isSameLockFile(st, at)) {
            isHolder = own.mIsHolder;
            return own.mFd;
        }
    }
    return -1;
}

// A descriptor of the lock file at path for reading: this process's own
// where it keeps one (isOwn), else a new one; -1 when nothing is there.
int openForReading(const std::string &path, bool &isOwn, bool &isOwnHolder) {
    isOwn = false;
    isOwnHolder = false;
    struct stat at {};
    if (::lstat(path.c_str(), &at) == 0 && S_ISREG(at.st_mode)) {
        const int own = ownFdOf(at, isOwnHolder);
        if (own >= 0) {
            isOwn = true;
            return own;
        }
    }
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

}  // namespace

int InstanceLock::keepHigh(int fd) {
    // Above the low numbers, which a started program may be given.
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    if (high < 0)
        return fd;
    ::close(fd);
    return high;
}

void InstanceLock::nameHolder() {
    // Without it the lock still holds; only its holder goes unnamed.
    if (mFd >= 0 && recordLock(mFd, F_WRLCK, HOLDER_BYTE) == 0)
        addOwn(mFd, true);
}

void InstanceLock::forgetWait() {
    if (mWaitFd >= 0) {
        dropOwn(mWaitFd);
        ::close(mWaitFd);
    }
    mWaitFd = -1;
    mIsWaitMarked = false;
}

void InstanceLock::forgetFound() {
    if (mFoundFd >= 0)
        ::close(mFoundFd);
    mFoundFd = -1;
}

InstanceLock::Result InstanceLock::take(const std::string &path, bool isWaiting) {
    release();
    forgetFound();
    mErrorCode = 0;
    // Non-blocking: a FIFO planted at the name must not hold the open up.
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        mErrorCode = errno;
        const bool isOtherObject = fd >= 0 || errno == ELOOP || errno == EISDIR || errno == ENXIO;
        if (fd >= 0)
            ::close(fd);
        if (!isOtherObject)
            return Result::FAILED;
        // What stands at the name now; moveAside() moves only that.
        const int found = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (found >= 0 && ::fstat(found, &st) == 0 && !S_ISREG(st.st_mode))
            mFoundFd = found;
        else if (found >= 0)
            ::close(found);
        return Result::NOT_A_FILE;
    }
    const int high = keepHigh(fd);
    if (flockRetrying(high, LOCK_EX | (isWaiting ? 0 : LOCK_NB)) != 0) {
        mErrorCode = errno;
        if (mErrorCode != EWOULDBLOCK) {
            ::close(high);
            return Result::FAILED;
        }
        // Kept: a wait for the lock goes on with this very descriptor.
        mWaitFd = high;
        return Result::HELD;
    }
    mFd = high;
    nameHolder();
    return Result::TAKEN;
}

bool InstanceLock::markWaiting() {
    if (mWaitFd < 0 ||
        recordLock(mWaitFd, F_WRLCK, WAITER_BASE + static_cast<off_t>(::getpid())) != 0)
        return false;
    if (!mIsWaitMarked)
        addOwn(mWaitFd, false);
    mIsWaitMarked = true;
    return true;
}

InstanceLock::Result InstanceLock::takeWaited(const std::string &path) {
    if (mWaitFd < 0)
        return take(path);
    if (flockRetrying(mWaitFd, LOCK_EX | LOCK_NB) != 0) {
        mErrorCode = errno;
        return mErrorCode == EWOULDBLOCK ? Result::HELD : Result::FAILED;
    }
    struct stat held {};
    struct stat atName {};
    const bool isSame = ::fstat(mWaitFd, &held) == 0 && ::lstat(path.c_str(), &atName) == 0 &&
                        isSameLockFile(held, atName);
    if (!isSame) {
        // The file waited on is gone from the name: the lock is the one at
        // the name now.
        const bool wasMarked = mIsWaitMarked;
        const Result result = take(path);
        if (result == Result::HELD && wasMarked)
            markWaiting();
        return result;
    }
    mFd = mWaitFd;
    if (mIsWaitMarked) {
        dropOwn(mWaitFd);
        recordLock(mFd, F_UNLCK, WAITER_BASE + static_cast<off_t>(::getpid()));
    }
    mWaitFd = -1;
    mIsWaitMarked = false;
    nameHolder();
    return Result::TAKEN;
}

bool InstanceLock::isAtName(const std::string &path) const {
    struct stat held {};
    struct stat atName {};
    return mFd >= 0 && ::fstat(mFd, &held) == 0 && ::lstat(path.c_str(), &atName) == 0 &&
           isSameLockFile(held, atName);
}

InstanceLock::Result InstanceLock::retakeAt(const std::string &path) {
    InstanceLock fresh;
    const Result result = fresh.take(path);
    if (result == Result::NOT_A_FILE) {
        // moveAside() moves what this object found.
        forgetFound();
        mFoundFd = fresh.mFoundFd;
        fresh.mFoundFd = -1;
    }
    mErrorCode = fresh.mErrorCode;
    if (result != Result::TAKEN)
        return result;
    // The old file's record locks go with its descriptor; the new one's are
    // on another file and stay.
    release();
    dropOwn(fresh.mFd);
    mFd = fresh.mFd;
    fresh.mFd = -1;
    addOwn(mFd, true);
    return Result::TAKEN;
}

bool InstanceLock::adopt(const std::string &path) {
    release();
    struct stat target {};
    if (::lstat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode))
        return false;
    DIR *dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return false;
    const int dirFd = ::dirfd(dir);
    int adopted = -1;
    while (const dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dirFd)
            continue;
        struct stat st {};
        if (::fstat(static_cast<int>(fd), &st) != 0 || st.st_dev != target.st_dev ||
            st.st_ino != target.st_ino)
            continue;
        // A descriptor whose lock its starter holds gives it at once.
        if (flockRetrying(static_cast<int>(fd), LOCK_EX | LOCK_NB) == 0) {
            adopted = ::fcntl(static_cast<int>(fd), F_DUPFD_CLOEXEC, 10);
            break;
        }
    }
    ::closedir(dir);
    if (adopted < 0)
        return false;
    mFd = adopted;
    return true;
}

InstanceLock::Moved InstanceLock::moveAside(const std::string &path, const std::string &to) {
    mErrorCode = 0;
    struct stat found {};
    if (mFoundFd < 0 || ::fstat(mFoundFd, &found) != 0)
        return Moved::GONE;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        mErrorCode = errno;
        return Moved::FAILED;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(MOVER_WAIT_MS);
    while (flockRetrying(folderFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= end) {
            mErrorCode = errno;
            ::close(folderFd);
            return Moved::FAILED;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(MOVER_POLL_MS));
    }
    // Under the folder's lock nobody else moves anything aside, and no start
    // makes a lock file where an object stands: what is at the name now
    // stays there until the rename.
    Moved result = Moved::GONE;
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && !S_ISREG(now.st_mode) && now.st_dev == found.st_dev &&
        now.st_ino == found.st_ino) {
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            result = Moved::MOVED;
        } else {
            mErrorCode = errno;
            result = errno == EEXIST ? Moved::TAKEN : Moved::FAILED;
        }
    }
    ::flock(folderFd, LOCK_UN);
    ::close(folderFd);
    if (result == Moved::MOVED)
        forgetFound();
    return result;
}

bool InstanceLock::write(const std::string &text) {
    if (mFd < 0 || text.size() > MAX_RECORD)
        return false;
    if (::pwrite(mFd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        return false;
    return ::ftruncate(mFd, static_cast<off_t>(text.size())) == 0;
}

void InstanceLock::release() {
    if (mFd >= 0) {
        dropOwn(mFd);
        ::close(mFd);  // closing lets go of the lock
    }
    mFd = -1;
    forgetWait();
}

bool readHeldLock(const std::string &path, std::string &record, long *holderPid) {
    record.clear();
    if (holderPid != nullptr)
        *holderPid = 0;
    bool isOwn = false;
    bool isOwnHolder = false;
    const int fd = openForReading(path, isOwn, isOwnHolder);
    if (fd < 0)
        return false;
    struct stat st {};
    // A lock of this process's own is held; its probe would change it.
    bool held = isOwnHolder || (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && isHeld(fd));
    if (held) {
        // The holder first, then its record: a record read after the holder
        // is named is that holder's or a later one's.
        long pid = 0;
        off_t at = 0;
        if (isOwnHolder)
            pid = static_cast<long>(::getpid());
        else if (!recordLockIn(fd, HOLDER_BYTE, 1, pid, at))
            pid = 0;
        if (holderPid != nullptr)
            *holderPid = pid;
        char buffer[MAX_RECORD];
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
        if (n > 0)
            record.assign(buffer, static_cast<size_t>(n));
    }
    if (!isOwn)
        ::close(fd);
    return held;
}

bool stopLockHolder(const std::string &path, long pid) {
    if (pid <= 0 || !isOwnUsersProcess(static_cast<DWORD>(pid)))
        return false;
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (pidFd < 0)
        return false;
    const auto isAlive = [pidFd] {
        return ::syscall(SYS_pidfd_send_signal, pidFd, 0, nullptr, 0) == 0;
    };
    // The handle names one process for good: alive before and after the
    // kernel names pid as the holder, it is that holder.
    std::string record;
    long holder = 0;
    bool isSent = false;
    if (isAlive() && readHeldLock(path, record, &holder) && holder == pid && isAlive() &&
        isOwnUsersProcess(static_cast<DWORD>(pid)))
        isSent = ::syscall(SYS_pidfd_send_signal, pidFd, SIGTERM, nullptr, 0) == 0;
    ::close(pidFd);
    return isSent;
}

namespace {

// Every record lock of a waiter in [from, to) (to 0: no end), as the kernel
// names them: (process, byte) pairs.
void collectWaiters(int fd, off_t from, off_t to, std::vector<std::pair<long, off_t>> &found,
                    int depth = 0) {
    // Never deeper than the waiters there are; the bound only guards the stack.
    if (depth > 4096 || (to != 0 && from >= to))
        return;
    long pid = 0;
    off_t at = 0;
    if (!recordLockIn(fd, from, to == 0 ? 0 : to - from, pid, at))
        return;
    found.emplace_back(pid, at);
    if (at > from)
        collectWaiters(fd, from, at, found, depth + 1);
    collectWaiters(fd, at + 1, to, found, depth + 1);
}

std::vector<std::pair<long, off_t>> waitersOf(const std::string &path) {
    std::vector<std::pair<long, off_t>> found;
    bool isOwn = false;
    bool isOwnHolder = false;
    const int fd = openForReading(path, isOwn, isOwnHolder);
    if (fd < 0)
        return found;
    collectWaiters(fd, WAITER_BASE, 0, found);
    if (!isOwn)
        ::close(fd);
    return found;
}

// Whether the kernel names pid as the owner of the waiter's byte at.
bool isWaiterAt(const std::string &path, long pid, off_t at) {
    for (const auto &[waiter, byte] : waitersOf(path))
        if (waiter == pid && byte == at)
            return true;
    return false;
}

}  // namespace

std::vector<long> readLockWaiters(const std::string &path) {
    std::vector<long> pids;
    for (const auto &[pid, at] : waitersOf(path))
        pids.push_back(pid);
    return pids;
}

int stopLockWaiters(const std::string &path, int waitMs) {
    std::vector<pollfd> signalled;
    for (const auto &[pid, at] : waitersOf(path)) {
        if (pid <= 0 || !isOwnUsersProcess(static_cast<DWORD>(pid)))
            continue;
        const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        if (pidFd < 0)
            continue;
        // The handle names one process for good: alive after the kernel
        // names it as a waiter again, it is that waiter.
        if (isWaiterAt(path, pid, at) &&
            ::syscall(SYS_pidfd_send_signal, pidFd, 0, nullptr, 0) == 0 &&
            isOwnUsersProcess(static_cast<DWORD>(pid)) &&
            ::syscall(SYS_pidfd_send_signal, pidFd, SIGTERM, nullptr, 0) == 0)
            signalled.push_back({pidFd, POLLIN, 0});
        else
            ::close(pidFd);
    }
    // A process's handle turns readable when the process has ended.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (size_t ended = 0; ended < signalled.size();) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            break;
        const int rc = ::poll(signalled.data(), signalled.size(), static_cast<int>(left));
        if (rc < 0 && errno != EINTR)
            break;
        ended = 0;
        for (pollfd &p : signalled) {
            if (p.fd >= 0 && p.revents != 0) {
                ::close(p.fd);
                p.fd = -1;  // ended: poll() passes it over
            }
            ended += p.fd < 0 ? 1 : 0;
        }
    }
    for (const pollfd &p : signalled)
        if (p.fd >= 0)
            ::close(p.fd);
    return static_cast<int>(signalled.size());
}

FolderGuard::Result FolderGuard::take(const std::string &folder) {
    release();
    mErrorCode = 0;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        mErrorCode = errno;
        return Result::FAILED;
    }
    if (flockRetrying(fd, LOCK_EX | LOCK_NB) != 0) {
        mErrorCode = errno;
        ::close(fd);
        return mErrorCode == EWOULDBLOCK ? Result::HELD : Result::FAILED;
    }
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    if (high >= 0) {
        ::close(fd);
        mFd = high;
    } else {
        mFd = fd;
    }
    return Result::TAKEN;
}

bool FolderGuard::isAt(const std::string &folder) const {
    struct stat held {};
    struct stat atName {};
    return mFd >= 0 && ::fstat(mFd, &held) == 0 && ::stat(folder.c_str(), &atName) == 0 &&
           isSameLockFile(held, atName);
}

void FolderGuard::release() {
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
}

namespace {

// Whether the kernel says that descriptor fd of process pid holds an
// exclusive flock (its "lock:" lines name the locks held through it).
bool holdsFlockThrough(long pid, const std::string &fd) {
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + fd);
    std::string line;
    while (std::getline(info, line)) {
        if (line.compare(0, 5, "lock:") != 0)
            continue;
        std::istringstream in(line.substr(5));
        std::string id, kind, mode, access;
        if (in >> id >> kind >> mode >> access && kind == "FLOCK" && access == "WRITE")
            return true;
    }
    return false;
}

// Whether process pid holds the folder's flock through a descriptor of that
// very folder (the same device and inode as stat() gives them here).
bool holdsFolderFlock(long pid, const struct stat &folder) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR *dir = ::opendir(fds.c_str());
    if (dir == nullptr)
        return false;
    bool isHolder = false;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat st {};
        if (::stat((fds + "/" + entry->d_name).c_str(), &st) == 0 && isSameLockFile(st, folder) &&
            holdsFlockThrough(pid, entry->d_name)) {
            isHolder = true;
            break;
        }
    }
    ::closedir(dir);
    return isHolder;
}

}  // namespace

long folderGuardHolder(const std::string &folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    // The kernel's table of locks gives the inode with a device number that
    // need not be stat()'s (a btrfs subvolume's is not): a process it lists
    // for an exclusive flock on the inode's number counts only once its own
    // descriptor of this folder is shown to hold that lock.
    std::ifstream table("/proc/locks");
    const std::string inode = ":" + std::to_string(static_cast<unsigned long long>(st.st_ino));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream in(line);
        std::string id, kind, mode, access, device;
        long pid = 0;
        if (!(in >> id >> kind) || kind == "->" || kind != "FLOCK" || !(in >> mode >> access) ||
            access != "WRITE" || !(in >> pid >> device))
            continue;
        if (device.size() <= inode.size() ||
            device.compare(device.size() - inode.size(), inode.size(), inode) != 0)
            continue;
        if (pid > 0 && pid != static_cast<long>(::getpid()) &&
            isOwnUsersProcess(static_cast<DWORD>(pid)) && holdsFolderFlock(pid, st))
            return pid;
    }
    return 0;
}

bool isFolderGuarded(const std::string &folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = isHeld(fd);
    ::close(fd);
    return held;
}

namespace {

// One line of /proc/self/mountinfo: the file system (its device as the
// table gives it), the folder of it that is mounted, and where.
struct Mount {
    std::string mDevice;
    std::string mRoot;
    std::string mPoint;
};

// The table's escapes (\040 for a blank, ...) undone.
std::string unescaped(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() &&
            std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<Mount> readMounts() {
    std::vector<Mount> mounts;
    // The calling thread's own view (a thread may have mounts of its own).
    std::ifstream table("/proc/thread-self/mountinfo");
    if (!table)
        table.open("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream in(line);
        std::string id, parent;
        Mount mount;
        if (in >> id >> parent >> mount.mDevice >> mount.mRoot >> mount.mPoint) {
            mount.mRoot = unescaped(mount.mRoot);
            mount.mPoint = unescaped(mount.mPoint);
            mounts.push_back(mount);
        }
    }
    return mounts;
}

// The part of path below folder ("" for folder itself, "/x/y" below it), or
// false when path is not folder or below it.
bool below(const std::string &path, const std::string &folder, std::string &rest) {
    if (folder == "/") {
        rest = path == "/" ? std::string() : path;
        return true;
    }
    if (path.compare(0, folder.size(), folder) != 0 ||
        (path.size() > folder.size() && path[folder.size()] != '/'))
        return false;
    rest = path.substr(folder.size());
    return true;
}

std::string joined(const std::string &folder, const std::string &rest) {
    if (rest.empty())
        return folder;
    return folder == "/" ? rest : folder + rest;
}

bool isSameObject(const std::string &a, const std::string &b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && isSameLockFile(sa, sb);
}

// The path of an existing folder as its file system's first mount that shows
// it gives it: a bind mount of it (or of a folder above it) leads there.
std::string unboundPath(const std::string &path) {
    const std::vector<Mount> mounts = readMounts();
    // The mount that path is in: the longest mount point above it, the
    // latest of those on one point.
    const Mount *in = nullptr;
    std::string rest;
    for (const Mount &mount : mounts) {
        std::string r;
        if (below(path, mount.mPoint, r) &&
            (in == nullptr || mount.mPoint.size() >= in->mPoint.size())) {
            in = &mount;
            rest = r;
        }
    }
    if (in == nullptr)
        return path;
    const std::string inFileSystem = joined(in->mRoot, rest);
    // The mount of the same file system that shows the most of it (the
    // shortest root above the folder), the first of those.
    for (size_t rootLen = 1; rootLen <= inFileSystem.size() + 1; ++rootLen) {
        for (const Mount &mount : mounts) {
            std::string r;
            if (mount.mDevice != in->mDevice || mount.mRoot.size() != rootLen ||
                !below(inFileSystem, mount.mRoot, r))
                continue;
            const std::string candidate = joined(mount.mPoint, r);
            // Only where the same folder is seen there (not hidden under
            // another mount).
            if (isSameObject(candidate, path))
                return candidate;
        }
    }
    return path;
}

}  // namespace

std::string resolvedFolderPath(const std::string &folder) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
    if (ec)
        return folder;
    std::filesystem::path canonical = std::filesystem::canonical(absolute, ec);
    if (!ec)
        return unboundPath(canonical.string());
    // Not there yet: its parent resolved, and its own name; ".." after a
    // link leads where the kernel would take it.
    absolute = kernelPath(absolute.string());
    if (absolute.filename().empty())
        absolute = absolute.parent_path();
    const std::filesystem::path parent = absolute.parent_path();
    if (parent == absolute)
        return absolute.string();
    std::filesystem::path resolvedParent = std::filesystem::canonical(parent, ec);
    if (ec)
        return absolute.string();
    return (std::filesystem::path(unboundPath(resolvedParent.string())) / absolute.filename())
        .string();
}

}  // namespace zvplat
