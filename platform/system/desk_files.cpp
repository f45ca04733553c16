#include "zvplat/desk_files.h"

#include "zvplat/file_lock.h"
#include "zvplat/file_replace.h"
#include "zvplat/thread_slot.h"
#include "zvplat/user_folder.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace zvplat {

namespace {

std::mutex gDeskMutex;
ThreadSlot<bool> tIsHoldingDeskLock;
// The files of a process without a usable desktop folder.
std::map<std::string, std::string> gMemoryFiles;

std::string deskPathOf(const std::string &name) {
    const std::string dir = desktopDir();
    return dir.empty() ? std::string() : dir + "/" + name;
}

// Writes all of text at the end of fd's file (O_APPEND) or, with at >= 0,
// from offset at on; false when a write failed.
bool writeWhole(int fd, const std::string &text, off_t at) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = at < 0 ? ::write(fd, text.data() + done, text.size() - done)
                                 : ::pwrite(fd, text.data() + done, text.size() - done,
                                            at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string readFrom(int fd) {
    std::string text;
    char buf[4096];
    off_t at = 0;
    while (true) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return text;
}

// A queue file is its own lock file: its lines are read and rewritten
// through the locked descriptor.
bool rewriteLocked(const FileLock &file, const std::string &text) {
    return ::ftruncate(file.fd(), 0) == 0 && writeWhole(file.fd(), text, 0);
}

std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

std::string joinLines(const std::vector<std::string> &lines) {
    std::string text;
    for (const auto &l : lines)
        text += l + "\n";
    return text;
}

}  // namespace

// ---- named desk files ----

void withDeskLock(const std::string &lockName, const std::function<void()> &step) {
    std::lock_guard<std::mutex> lock(gDeskMutex);
    const std::string path = deskPathOf(lockName + ".lock");
    // Without a folder the files are this process's own and the mutex is
    // enough. A lock file that cannot be locked leaves the step to the mutex
    // as well: the state is the cursor's and the keys', and dropping the
    // write would lose more than a rare race with another process.
    std::optional<FileLock> fileLock;
    if (!path.empty())
        fileLock.emplace(path);
    tIsHoldingDeskLock = true;
    try {
        step();
    } catch (...) {
        tIsHoldingDeskLock = false;
        throw;
    }
    tIsHoldingDeskLock = false;
}

std::string readDeskFile(const std::string &name) {
    const std::string path = deskPathOf(name);
    if (path.empty()) {
        // Readers without the desk lock (the cursor position) still need the
        // mutex for the in-memory copy; a step under the desk lock holds it.
        std::unique_lock<std::mutex> lock(gDeskMutex, std::defer_lock);
        if (!tIsHoldingDeskLock)
            lock.lock();
        auto it = gMemoryFiles.find(name);
        return it == gMemoryFiles.end() ? std::string() : it->second;
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t deskFileSize(const std::string &name) {
    const std::string path = deskPathOf(name);
    if (path.empty())
        return readDeskFile(name).size();
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

bool writeDeskFile(const std::string &name, const std::string &contents) {
    const std::string path = deskPathOf(name);
    if (path.empty()) {
        gMemoryFiles[name] = contents;
        return true;
    }
    return replaceFileContents(path, contents, false) == 0;
}

bool appendDeskFile(const std::string &name, const std::string &text) {
    const std::string path = deskPathOf(name);
    if (path.empty()) {
        gMemoryFiles[name] += text;
        return true;
    }
    // As the lock files: a link in the folder is not followed.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool isOk = writeWhole(fd, text, -1);
    return ::close(fd) == 0 && isOk;
}

// ---- queues and state records ----

std::string oneLine(const std::string &text) {
    std::string out = text;
    for (char &c : out) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return out;
}

bool queueAppend(const std::string &path, const std::string &line) {
    FileLock file(path);
    if (!file.isLocked())
        return false;
    auto lines = splitLines(readFrom(file.fd()));
    lines.push_back(oneLine(line));
    return rewriteLocked(file, joinLines(lines));
}

bool queueTake(const std::string &path, std::string &line,
               const std::function<bool(const std::string &)> &isTaken) {
    std::error_code ec;
    if (!fs::exists(path, ec))
        return false;
    FileLock file(path);
    if (!file.isLocked())
        return false;
    auto lines = splitLines(readFrom(file.fd()));
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!isTaken || isTaken(lines[i])) {
            line = lines[i];
            lines.erase(lines.begin() + static_cast<long>(i));
            return rewriteLocked(file, joinLines(lines));
        }
    }
    return false;
}

std::vector<std::string> queueLines(const std::string &path) {
    std::error_code ec;
    if (!fs::exists(path, ec))
        return {};
    FileLock file(path);
    return file.isLocked() ? splitLines(readFrom(file.fd())) : std::vector<std::string>{};
}

void queueClear(const std::string &path) {
    FileLock file(path);
    if (file.isLocked())
        rewriteLocked(file, "");
}

namespace {

// Marks a record that its writer holds for as long as the record stands.
const char *const HELD_KEY = "held";

// The records this process holds, by path: each file stays open, held,
// until the record is removed or the process ends (replaceHeldFile).
struct HeldRecords {
    std::mutex mutex;
    std::map<std::string, int> fds;
};

HeldRecords &heldRecords() {
    static HeldRecords *h = new HeldRecords;
    return *h;
}

// A forked child holds none of its parent's records: it lets go of its
// copies as it starts. The child has only the thread that forked; a list
// that another thread of the parent was changing at the fork is left alone.
void dropRecordHoldsInChild() {
    HeldRecords &held = heldRecords();
    if (!held.mutex.try_lock())
        return;
    for (const auto &[path, fd] : held.fds)
        ::close(fd);
    held.fds.clear();
    held.mutex.unlock();
}

}  // namespace

bool writeStateRecord(const std::string &path, const StateRecord &record) {
    std::string text;
    for (const auto &[key, value] : record) {
        if (key != HELD_KEY)
            text += key + "=" + oneLine(value) + "\n";
    }
    auto pid = record.find("pid");
    if (pid == record.end() || std::atol(pid->second.c_str()) != static_cast<long>(::getpid()))
        return replaceFileContents(path, text, false) == 0;
    // This process's own record: its readers judge it by the hold.
    text += std::string(HELD_KEY) + "=1\n";
    static std::once_flag isForkWatched;
    std::call_once(isForkWatched,
                   [] { ::pthread_atfork(nullptr, nullptr, dropRecordHoldsInChild); });
    HeldRecords &held = heldRecords();
    std::lock_guard<std::mutex> lock(held.mutex);
    int &fd = held.fds.emplace(path, -1).first->second;
    const int err = replaceHeldFile(path, text, fd);
    if (fd < 0)
        held.fds.erase(path);
    return err == 0;
}

bool removeStateRecord(const std::string &path) {
    const bool isRemoved = ::unlink(path.c_str()) == 0;
    HeldRecords &held = heldRecords();
    std::lock_guard<std::mutex> lock(held.mutex);
    auto it = held.fds.find(path);
    if (it != held.fds.end()) {
        ::close(it->second);
        held.fds.erase(it);
    }
    return isRemoved;
}

StateRecord readStateRecord(const std::string &path) {
    StateRecord record;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            record[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return record;
}

bool isProcessAlive(long pid) {
    if (pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::map<std::string, StateRecord> readLiveStateRecords(const std::string &dir) {
    std::map<std::string, StateRecord> records;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.find(".zvtmp.") != std::string::npos || !it->is_regular_file(ec))
            continue;
        StateRecord record = readStateRecord(it->path().string());
        auto pid = record.find("pid");
        auto held = record.find(HELD_KEY);
        if (held != record.end()) {
            // By its writer's hold, never by the process id, which names
            // another process in another process namespace, or none.
            record.erase(held);
            const HeldFileWriter writer = heldFileWriter(it->path().string());
            if (writer == HeldFileWriter::NoFile)
                continue;
            if (writer == HeldFileWriter::Ended) {
                fs::remove(it->path(), ec);
                continue;
            }
        } else if (pid != record.end() && !isProcessAlive(std::atol(pid->second.c_str()))) {
            fs::remove(it->path(), ec);
            continue;
        }
        records[name] = std::move(record);
    }
    return records;
}

}  // namespace zvplat
