#include "temp_dir.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace zvtest {

namespace {

// Folders still alive, with the process that made them: a forked child must
// not remove its parent's folders at its exit.
struct LiveDirs {
    std::mutex mMutex;
    std::vector<std::pair<pid_t, std::string>> mDirs;
};

LiveDirs &liveDirs() {
    // Never destroyed: the exit handler below runs after static destructors
    // may have begun.
    static LiveDirs *dirs = new LiveDirs;
    return *dirs;
}

void removeLeftDirs() {
    LiveDirs &live = liveDirs();
    std::lock_guard<std::mutex> lock(live.mMutex);
    const pid_t self = ::getpid();
    for (const auto &[pid, path] : live.mDirs) {
        if (pid == self) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
    live.mDirs.clear();
}

void track(const std::string &path) {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(removeLeftDirs); });
    LiveDirs &live = liveDirs();
    std::lock_guard<std::mutex> lock(live.mMutex);
    live.mDirs.emplace_back(::getpid(), path);
}

void untrack(const std::string &path) {
    LiveDirs &live = liveDirs();
    std::lock_guard<std::mutex> lock(live.mMutex);
    std::erase_if(live.mDirs, [&](const auto &d) { return d.second == path; });
}

// Kept short: device buses put their sockets in these folders.
std::string safeName(std::string text) {
    text = text.substr(0, 64);
    for (char &c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            c = '_';
    }
    return text;
}

}  // namespace

TempDir::TempDir(const std::string &prefix) {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / (safeName(prefix) + "_XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr)
        throw std::runtime_error("no temporary folder " + tmpl);
    mPath = tmpl;
    track(mPath);
}

TempDir::~TempDir() {
    untrack(mPath);
    std::error_code ec;
    std::filesystem::remove_all(mPath, ec);
}

}  // namespace zvtest
