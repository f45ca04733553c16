#include "zvplat/user_folder.h"

#include "zvplat/win_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace zvplat {

namespace {

enum class FolderKind { OWN, WRITABLE_BY_OTHERS, NOT_OWN };

// Whether the folder open as fd, with status st, is this user's. Where users
// cannot be told apart, every owner the kernel cannot map reads as the
// overflow uid, ours too: the kernel's own owner check tells them apart, by a
// change of mode that changes nothing (only the owner may make it).
bool isOwnFolder(int fd, const struct stat &st) {
    if (isOwnUid(static_cast<long>(st.st_uid)))
        return true;
    return distinctOwnUid() < 0 && static_cast<int>(st.st_uid) == overflowUid() &&
           ::fchmod(fd, st.st_mode & 07777) == 0;
}

// A folder of this user's own, not a link, that nobody else may write to
// (no group or other write bit) is usable as it is. In a folder that others
// may write to, they could plant links or files among ours.
FolderKind folderKind(int fd, const struct stat &st) {
    if (!S_ISDIR(st.st_mode) || !isOwnFolder(fd, st))
        return FolderKind::NOT_OWN;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 ? FolderKind::OWN
                                                    : FolderKind::WRITABLE_BY_OTHERS;
}

bool isSameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A private folder is held open from its check on, and reached through its
// descriptor: a name under /proc/self/fd that leads to the folder that was
// checked whatever happens to the names of its parents (another user who may
// write in a parent can rename it and put a link in its place). The
// descriptor's number stays the folder's for the life of the process, so a
// path given out once keeps leading to a checked folder of this user.
struct HeldFolder {
    std::string name;  // as it was asked for
    int fd = -1;
};

std::mutex gHeldMutex;
std::vector<HeldFolder> gHeld;

std::string heldPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

void sayRefused(const std::string &what, const std::string &dir, FolderKind kind) {
    if (kind == FolderKind::WRITABLE_BY_OTHERS)
        std::cerr << what << " folder '" << dir << "' may be written by other users." << std::endl;
    else
        std::cerr << what << " folder '" << dir << "' is not a folder of this user." << std::endl;
}

// Without /proc the folder cannot be reached through its descriptor; its
// name is then safe only where no other user may change any folder on the
// way to it (a folder that others may write to needs the sticky bit).
bool isPathSafe(const std::string &dir) {
    std::error_code ec;
    fs::path p = fs::absolute(dir, ec);
    if (ec)
        return false;
    for (p = p.parent_path(); !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0)
            return false;
        const bool isOwnersOnly = st.st_uid == 0 || isOwnUid(static_cast<long>(st.st_uid));
        const bool isOthersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (!isOwnersOnly || (isOthersWrite && (st.st_mode & S_ISVTX) == 0))
            return false;
        if (p == p.root_path())
            break;
    }
    return true;
}

// Opens the folder dir (made with mode 0700 when missing) and checks it on
// the descriptor; -1 when it is not usable (said on standard error).
int openChecked(const std::string &dir, const std::string &what) {
    std::error_code ec;
    fs::path p(dir);
    if (p.has_parent_path())
        fs::create_directories(p.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A link, or no folder at all.
        sayRefused(what, dir, FolderKind::NOT_OWN);
        return -1;
    }
    struct stat st {};
    const FolderKind kind = ::fstat(fd, &st) == 0 ? folderKind(fd, st) : FolderKind::NOT_OWN;
    if (kind != FolderKind::OWN) {
        sayRefused(what, dir, kind);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the held path of fd leads to the folder itself (no /proc, or
// another process's /proc, does not).
bool isReachableByProc(int fd) {
    struct stat held {}, seen {};
    return ::fstat(fd, &held) == 0 && ::stat(heldPath(fd).c_str(), &seen) == 0 &&
           isSameFile(held, seen);
}

bool isRemoved(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) != 0 || st.st_nlink == 0;
}

// Keeps fd as the held descriptor of dir: on the number that dir had, else on
// the number of a folder that has been removed since, else on its own.
// Under gHeldMutex.
int keepHeld(const std::string &dir, int fd) {
    HeldFolder *slot = nullptr;
    for (HeldFolder &h : gHeld)
        if (h.name == dir)
            slot = &h;
    for (size_t i = 0; slot == nullptr && i < gHeld.size(); ++i)
        if (isRemoved(gHeld[i].fd))
            slot = &gHeld[i];
    if (slot == nullptr) {
        gHeld.push_back(HeldFolder{dir, fd});
        return fd;
    }
    // A path given out for the slot leads to this checked folder from now
    // on, never to whatever would take a freed number.
    if (::dup3(fd, slot->fd, O_CLOEXEC) < 0) {
        ::close(fd);
        return -1;
    }
    ::close(fd);
    slot->name = dir;
    return slot->fd;
}

}  // namespace

std::string usablePrivateFolder(const std::string &dir, const std::string &what) {
    // Asked on every pass over the devices and the desktop: a folder that is
    // already held costs one fstat, not an open.
    std::lock_guard<std::mutex> lock(gHeldMutex);
    for (const HeldFolder &h : gHeld) {
        if (h.name != dir)
            continue;
        struct stat st {};
        if (::fstat(h.fd, &st) != 0 || st.st_nlink == 0)
            break;  // removed: a folder made anew under the name is checked anew
        const FolderKind kind = folderKind(h.fd, st);
        if (kind == FolderKind::OWN)
            return heldPath(h.fd);
        sayRefused(what, dir, kind);
        return "";
    }
    const int fd = openChecked(dir, what);
    if (fd < 0)
        return "";
    if (!isReachableByProc(fd)) {
        ::close(fd);
        if (isPathSafe(dir))
            return dir;
        std::cerr << what << " folder '" << dir
                  << "' lies in a folder that other users may change." << std::endl;
        return "";
    }
    const int held = keepHeld(dir, fd);
    return held < 0 ? std::string() : heldPath(held);
}

std::string privateFolderName(const std::string &path) {
    std::lock_guard<std::mutex> lock(gHeldMutex);
    for (const HeldFolder &h : gHeld)
        if (heldPath(h.fd) == path)
            return h.name;
    return path;
}

std::string privateUserFolder(const char *envName, const std::string &leaf,
                              const std::string &what) {
    std::string dir;
    const char *env = std::getenv(envName);
    if (env && *env) {
        dir = env;
    } else {
        const char *run = std::getenv("XDG_RUNTIME_DIR");
        if (run && *run)
            dir = std::string(run) + "/" + leaf;
        else
            dir = "/tmp/" + leaf + "-" + std::to_string(::getuid());
    }
    return usablePrivateFolder(dir, what);
}

namespace {
std::mutex gDesktopMutex;
std::string gDesktopOverride;
}  // namespace

std::string desktopDir() {
    std::string dir;
    {
        std::lock_guard<std::mutex> lock(gDesktopMutex);
        dir = gDesktopOverride;
    }
    if (!dir.empty())
        return usablePrivateFolder(dir, "Desktop");
    return privateUserFolder("ZV_DESKTOP_DIR", "zv_desktop", "Desktop");
}

void setDesktopDir(const std::string &dir) {
    std::lock_guard<std::mutex> lock(gDesktopMutex);
    gDesktopOverride = dir;
}

}  // namespace zvplat
