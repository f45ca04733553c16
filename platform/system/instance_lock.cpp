#include "zvplat/instance_lock.h"

#include "zvplat/win_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace zvplat {

namespace {

constexpr size_t MAX_RECORD = 512;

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

}  // namespace

InstanceLock::Result InstanceLock::take(const std::string &path, bool isWaiting) {
    release();
    mErrorCode = 0;
    // Non-blocking: a FIFO planted at the name must not hold the open up.
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        mErrorCode = errno;
        return errno == ELOOP || errno == EISDIR || errno == ENXIO ? Result::NOT_A_FILE
                                                                   : Result::FAILED;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        mErrorCode = errno;
        ::close(fd);
        return Result::NOT_A_FILE;
    }
    if (flockRetrying(fd, LOCK_EX | (isWaiting ? 0 : LOCK_NB)) != 0) {
        mErrorCode = errno;
        ::close(fd);
        return mErrorCode == EWOULDBLOCK ? Result::HELD : Result::FAILED;
    }
    // Above the low numbers, which a started program may be given.
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    if (high >= 0) {
        ::close(fd);
        mFd = high;
    } else {
        mFd = fd;
    }
    return Result::TAKEN;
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

bool readHeldLock(const std::string &path, std::string &record) {
    record.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && isHeld(fd);
    if (held) {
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
    std::string record;
    bool isSent = false;
    if (readHeldLock(path, record) && isOwnUsersProcess(static_cast<DWORD>(pid)))
        isSent = ::syscall(SYS_pidfd_send_signal, pidFd, SIGTERM, nullptr, 0) == 0;
    ::close(pidFd);
    return isSent;
}

}  // namespace zvplat
