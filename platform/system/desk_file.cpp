/*
 * Keeps small named files in the desktop folder, or in a map of this process when desktopDir()
 * gives no folder. Each call works out the path anew, and an empty path selects the map.
 * withDeskLock runs a step under the process mutex and a lock file, so that a read and the write
 * that follows form one change. Writing and appending take no lock themselves, so they belong
 * inside such a step.
 */
#include "zvplat/desk_file.h"

#include "zvplat/file_replace.h"
#include "zvplat/user_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

namespace zvplat {

namespace {

// One mutex serves every lock name, so steps under different names also wait for each other within
// the process. It guards gMemoryFiles as well.
std::mutex gDeskMutex;
// Per thread, so that only the thread running the step skips the mutex in readDeskFile.
thread_local bool tIsHoldingDeskLock = false;
// The files of a process without a usable desktop folder.
std::map<std::string, std::string> gMemoryFiles;

std::string pathOf(const std::string &name) {
    const std::string dir = desktopDir();
    return dir.empty() ? std::string() : dir + "/" + name;
}

// Holds an exclusive flock on the lock file for its scope (none without a folder).
class FileLock {
public:
    explicit FileLock(const std::string &path) {
        if (path.empty())
            return;
        mFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // A signal can interrupt the wait for the lock, which is then started again; another error
        // ends the loop.
        while (mFd >= 0 && ::flock(mFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() {
        if (mFd >= 0)
            ::close(mFd);  // closing releases the lock
    }
    // A copy would close the same descriptor a second time and release the lock early.
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    int mFd = -1;
};

}  // namespace

// The mutex is not recursive, so step must not call withDeskLock again.
void withDeskLock(const std::string &lockName, const std::function<void()> &step) {
    std::lock_guard<std::mutex> lock(gDeskMutex);
    const std::string path = pathOf(lockName + ".lock");
    FileLock fileLock(path);
    tIsHoldingDeskLock = true;
    try {
        step();
    } catch (...) {
        // Left set, the flag would let later reads on this thread use the map without the mutex.
        tIsHoldingDeskLock = false;
        throw;
    }
    tIsHoldingDeskLock = false;
}

std::string readDeskFile(const std::string &name) {
    const std::string path = pathOf(name);
    if (path.empty()) {
        // Readers without the desk lock (the cursor position) still need the
        // mutex for the in-memory copy; a step under the desk lock holds it.
        std::unique_lock<std::mutex> lock(gDeskMutex, std::defer_lock);
        if (!tIsHoldingDeskLock)
            lock.lock();
        auto it = gMemoryFiles.find(name);
        // A lookup by find adds no entry for a name that was only read. A missing file reads as
        // empty text in the folder too.
        return it == gMemoryFiles.end() ? std::string() : it->second;
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t deskFileSize(const std::string &name) {
    const std::string path = pathOf(name);
    if (path.empty())
        return readDeskFile(name).size();
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

bool writeDeskFile(const std::string &name, const std::string &contents) {
    const std::string path = pathOf(name);
    if (path.empty()) {
        gMemoryFiles[name] = contents;
        return true;
    }
    return replaceFileContents(path, contents, false) == 0;
}

bool appendDeskFile(const std::string &name, const std::string &text) {
    const std::string path = pathOf(name);
    if (path.empty()) {
        gMemoryFiles[name] += text;
        return true;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    bool isOk = true;
    while (done < text.size()) {
        // write may take only a part: if 4 of 10 bytes went out, the next call sends the 6 from
        // offset 4.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            isOk = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // close stands first so that it also runs after a failed write.
    return ::close(fd) == 0 && isOk;
}

}  // namespace zvplat
