/*
 * Keeps two kinds of files: queues with one entry per line, and state records of key=value lines.
 * A queue operation opens the file under an exclusive lock, reads all of it and, for a change,
 * rewrites it through the same descriptor before the lock goes. Records are replaced whole and
 * read without a lock. Listing a folder of records also deletes those whose process has ended.
 */
#include "zvplat/desktop_files.h"

#include "zvplat/file_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace zvplat {
namespace {

// An open queue file held under an exclusive lock for its lifetime.
class LockedFile {
public:
    // Creates a missing file. When opening or locking fails, mFd is -1, and callers must ask
    // isOpen before they read or write.
    explicit LockedFile(const std::string &path) {
        mFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (mFd >= 0 && ::flock(mFd, LOCK_EX) != 0) {
            ::close(mFd);
            mFd = -1;
        }
    }
    ~LockedFile() {
        if (mFd >= 0)
            ::close(mFd);  // also releases the lock
    }
    // A copy would close the descriptor twice and drop the lock while the other object still
    // relies on it.
    LockedFile(const LockedFile &) = delete;
    LockedFile &operator=(const LockedFile &) = delete;
    bool isOpen() const { return mFd >= 0; }
    std::string readAll() const {
        std::string text;
        char buf[4096];
        off_t at = 0;
        while (true) {
            ssize_t n = ::pread(mFd, buf, sizeof buf, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append(buf, static_cast<size_t>(n));
            at += n;
        }
        return text;
    }
    bool writeAll(const std::string &text) const {
        // Cutting the file first keeps no tail of a longer old text: writing "b\n" over "a\nb\n"
        // would otherwise leave "b\nb\n".
        if (::ftruncate(mFd, 0) != 0)
            return false;
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n =
                ::pwrite(mFd, text.data() + done, text.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int mFd = -1;
};

std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Empty lines are no entries: "a\n\nb" gives a and b, with or without a final newline.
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

// A line break inside a value would read back as a second entry. Each such character becomes one
// blank, so "\r\n" turns into two and the length stays the same.
std::string oneLine(const std::string &text) {
    std::string out = text;
    for (char &c : out) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return out;
}

bool queueAppend(const std::string &path, const std::string &line) {
    LockedFile file(path);
    if (!file.isOpen())
        return false;
    // Reading and rewriting happen under one lock, so an entry added by another process in between
    // cannot be lost.
    auto lines = splitLines(file.readAll());
    lines.push_back(oneLine(line));
    return file.writeAll(joinLines(lines));
}

// Removes the first entry that isTaken accepts, or simply the first when isTaken is empty. The
// test runs with the file locked, so it must not use the same queue: a second open of the file
// would wait for this lock forever.
bool queueTake(const std::string &path, std::string &line,
               const std::function<bool(const std::string &)> &isTaken) {
    std::error_code ec;
    // LockedFile would create the file, so a queue that does not exist is answered before it.
    if (!fs::exists(path, ec))
        return false;
    LockedFile file(path);
    if (!file.isOpen())
        return false;
    auto lines = splitLines(file.readAll());
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!isTaken || isTaken(lines[i])) {
            line = lines[i];
            lines.erase(lines.begin() + static_cast<long>(i));
            return file.writeAll(joinLines(lines));
        }
    }
    return false;
}

std::vector<std::string> queueLines(const std::string &path) {
    std::error_code ec;
    if (!fs::exists(path, ec))
        return {};
    LockedFile file(path);
    return file.isOpen() ? splitLines(file.readAll()) : std::vector<std::string>{};
}

// Empties the file but does not delete it, and creates it when it was missing.
void queueClear(const std::string &path) {
    LockedFile file(path);
    if (file.isOpen())
        file.writeAll("");
}

bool writeStateRecord(const std::string &path, const StateRecord &record) {
    std::string text;
    for (const auto &[key, value] : record)
        text += key + "=" + oneLine(value) + "\n";
    return replaceFileContents(path, text, false) == 0;
}

StateRecord readStateRecord(const std::string &path) {
    StateRecord record;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Split at the first equals sign, so a value may contain more: a=b=c gives key a and value
        // b=c. Lines without one are skipped, and a repeated key keeps its last value.
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            record[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return record;
}

bool isProcessAlive(long pid) {
    // kill takes 0 and negative numbers as process groups, so they are turned away first.
    if (pid <= 0)
        return false;
    // Signal 0 sends nothing and only checks the target. EPERM means that the process exists but
    // belongs to someone else.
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
        // A record without a pid is kept. A pid that is no number becomes 0 through atol, counts
        // as ended, and its file is removed.
        if (pid != record.end() && !isProcessAlive(std::atol(pid->second.c_str()))) {
            fs::remove(it->path(), ec);
            continue;
        }
        records[name] = std::move(record);
    }
    return records;
}

}  // namespace zvplat
