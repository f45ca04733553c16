#include "zvplat/file_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>

namespace zvplat {

namespace {

// A leftover of a writer that died with the same pid may hold a name; the
// next counter value is then tried.
constexpr int MAX_NAME_TRIES = 16;

std::string tempName(const std::string &path) {
    static std::atomic<unsigned> counter{0};
    return path + ".zvtmp." + std::to_string(::getpid()) + "." +
           std::to_string(counter.fetch_add(1));
}

int writeAll(int fd, std::string_view contents) {
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

// The whole file, from its first byte on, however long it grows.
struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

// Creates a temporary file of this writer's own, held (see takeHold) for
// as long as it is being written; its descriptor, or -1 with errno set.
int createTemp(const std::string &path, std::string &tmp) {
    for (int i = 0; i < MAX_NAME_TRIES; ++i) {
        tmp = tempName(path);
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            if (fd >= 0)
                takeHold(fd);
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Writes contents whole to the temporary file at fd (path's stand-in):
// path's permissions, the bytes, with isDurable a flush to the disk. 0, or
// the errno of the step that failed.
int fillTemp(int fd, const std::string &path, std::string_view contents, bool isDurable) {
    int err = 0;
    // A file that is replaced keeps who may read and write it.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0)
        err = errno;
    if (err == 0)
        err = writeAll(fd, contents);
    if (err == 0 && isDurable && ::fsync(fd) != 0)
        err = errno;
    return err;
}

}  // namespace

bool takeHold(int fd) {
    struct flock lock = wholeFile(F_WRLCK);
    int rc;
    while ((rc = ::fcntl(fd, F_OFD_SETLK, &lock)) != 0 && errno == EINTR) {
    }
    return rc == 0;
}

FileHold holdOf(int fd) {
    struct flock lock = wholeFile(F_RDLCK);
    int rc;
    while ((rc = ::fcntl(fd, F_OFD_GETLK, &lock)) != 0 && errno == EINTR) {
    }
    if (rc != 0)
        return FileHold::Unknown;
    return lock.l_type == F_UNLCK ? FileHold::Free : FileHold::Held;
}

HeldFileWriter heldFileWriter(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? HeldFileWriter::NoFile : HeldFileWriter::Runs;
    HeldFileWriter writer = HeldFileWriter::Runs;
    struct stat opened {};
    struct stat named {};
    if (holdOf(fd) == FileHold::Free && ::fstat(fd, &opened) == 0) {
        if (::stat(path.c_str(), &named) != 0)
            writer = errno == ENOENT ? HeldFileWriter::NoFile : HeldFileWriter::Runs;
        else if (named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            writer = HeldFileWriter::Ended;
    }
    ::close(fd);
    return writer;
}

int replaceHeldFile(const std::string &path, std::string_view contents, int &heldFd) {
    std::string tmp;
    const int fd = createTemp(path, tmp);
    if (fd < 0)
        return errno;
    int err = fillTemp(fd, path, contents, false);
    // The new file is held before its name is taken, and the old one let go
    // only after: the file at path is held all the time its writer lives.
    if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return err;
    }
    if (heldFd >= 0)
        ::close(heldFd);
    heldFd = fd;
    return 0;
}

int replaceFileContents(const std::string &path, std::string_view contents, bool isDurable) {
    std::string tmp;
    const int fd = createTemp(path, tmp);
    if (fd < 0)
        return errno;
    int err = fillTemp(fd, path, contents, isDurable);
    // close can be the first to report a failed write (a full disk, a network folder).
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0)
        ::unlink(tmp.c_str());
    return err;
}

bool isWriterRunning(int pid) {
    if (pid == ::getpid())
        return true;
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH))
        return false;
    // The state follows the name, which ends with the last ')'.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size())
        return true;  // it exists; its state cannot be told
    const char state = stat[paren + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace zvplat
