#include "zvplat/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace zvplat {

FileLock::FileLock(const std::string &path) {
    // Never through a link: whoever planted one would have us create or
    // lock a file of their choosing.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        mErrorCode = errno;
        return;
    }
    int rc = 0;
    while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        mErrorCode = errno;
        ::close(fd);
        return;
    }
    mFd = fd;
}

FileLock::~FileLock() {
    if (mFd >= 0)
        ::close(mFd);  // closing releases the lock
}

}  // namespace zvplat
