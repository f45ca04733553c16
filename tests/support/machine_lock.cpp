#include "machine_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace zvtest {

MachineLock::MachineLock(const std::string &name) {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("zv_test_" + name + ".lock");
    // Readable and writable by all, so that another user's test run can share it.
    mFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (mFd < 0)
        return;
    while (::flock(mFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(mFd);
            mFd = -1;
            return;
        }
    }
}

MachineLock::~MachineLock() {
    if (mFd >= 0)
        ::close(mFd);
}

}  // namespace zvtest
