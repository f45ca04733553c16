#include "zvplat/instance_lock.h"

#include "zvplat/win_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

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

// The process that took the whole-file lock of the file st names, as the
// kernel's table of locks gives it ("<n>: FLOCK ADVISORY WRITE <pid>
// <major>:<minor>:<inode> 0 EOF", the device numbers in hex); 0 when it names
// none or one this process cannot see. Waiters ("<n>: -> FLOCK ...") are no
// holders.
long kernelHolderOf(const struct stat &st) {
    std::ifstream table("/proc/locks");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream in(line);
        std::string id, kind, advisory, mode, pid, where;
        if (!(in >> id >> kind) || kind == "->" || kind != "FLOCK")
            continue;
        if (!(in >> advisory >> mode >> pid >> where))
            continue;
        unsigned int major = 0;
        unsigned int minor = 0;
        unsigned long long ino = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &ino) != 3)
            continue;
        if (major != ::major(st.st_dev) || minor != ::minor(st.st_dev) ||
            ino != static_cast<unsigned long long>(st.st_ino))
            continue;
        return std::strtol(pid.c_str(), nullptr, 10);
    }
    return 0;
}

}  // namespace

void InstanceLock::keepHigh(int fd) {
    // Above the low numbers, which a started program may be given.
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    if (high >= 0) {
        ::close(fd);
        mFd = high;
    } else {
        mFd = fd;
    }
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
        const bool isOtherObject =
            fd >= 0 || errno == ELOOP || errno == EISDIR || errno == ENXIO;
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
    if (flockRetrying(fd, LOCK_EX | (isWaiting ? 0 : LOCK_NB)) != 0) {
        mErrorCode = errno;
        ::close(fd);
        return mErrorCode == EWOULDBLOCK ? Result::HELD : Result::FAILED;
    }
    keepHigh(fd);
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
    const std::string folder =
        slash == std::string::npos ? std::string(".") : slash == 0 ? "/" : path.substr(0, slash);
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
    if (::lstat(path.c_str(), &now) == 0 && !S_ISREG(now.st_mode) &&
        now.st_dev == found.st_dev && now.st_ino == found.st_ino) {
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
    if (mFd >= 0)
        ::close(mFd);  // closing lets go of the lock
    mFd = -1;
}

bool readHeldLock(const std::string &path, std::string &record, long *holderPid) {
    record.clear();
    if (holderPid != nullptr)
        *holderPid = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && isHeld(fd);
    if (held) {
        // The holder first, then its record: a record read after the holder
        // is named is that holder's or a later one's.
        if (holderPid != nullptr)
            *holderPid = kernelHolderOf(st);
        char buffer[MAX_RECORD];
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
        if (n > 0)
            record.assign(buffer, static_cast<size_t>(n));
    }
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

}  // namespace zvplat
