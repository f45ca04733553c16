#include "zvplat/user_folder.h"

#include "zvplat/private_folders.h"
#include "zvplat/win_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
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
//
// A held folder that is removed is taken up again on the same number: made
// anew, or taken as found when it passes the same checks; each take counts
// a generation, so that what was published in the folder can be published
// again in the new one (keepPrivateFolders).
struct HeldFolder {
    std::string name;  // as it was asked for
    int fd = -1;
    std::string what;  // its role ("Desktop", "Device bus")
    unsigned generation = 1;
    unsigned announced = 1;
    // Why a removed folder could not be taken up again; "" while usable.
    std::string lost;
};

std::mutex gHeldMutex;
std::vector<HeldFolder> gHeld;
// The folder last asked for in each role: the one in use.
std::map<std::string, std::string> gInUse;
// Lines already said: a folder refused on every pass is said once.
std::set<std::string> gSaid;
std::vector<std::function<void(const std::string &)>> gRetakenHooks;

std::string heldPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

std::string refusal(const std::string &what, const std::string &dir, FolderKind kind) {
    if (kind == FolderKind::WRITABLE_BY_OTHERS)
        return what + " folder '" + dir + "' may be written by other users.";
    return what + " folder '" + dir + "' is not a folder of this user.";
}

// On standard error, once for each text. Under gHeldMutex.
void sayOnce(const std::string &text) {
    if (gSaid.insert(text).second)
        std::cerr << text << std::endl;
}

// Without /proc the folder cannot be reached through its descriptor; its
// name is then safe only where no other user may change any folder on the
// way to it (a folder that others may write to needs the sticky bit).
// "" when it is; otherwise why not. A folder whose owner reads as the
// overflow uid (a user this namespace cannot map, root too) may be anyone's.
std::string pathUnsafeReason(const std::string &dir, const std::string &what) {
    const std::string head = what + " folder '" + dir + "' lies in a folder that ";
    std::error_code ec;
    fs::path p = fs::absolute(dir, ec);
    if (ec)
        return head + "cannot be found.";
    for (p = p.parent_path(); !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0)
            return head + "cannot be found.";
        if (static_cast<int>(st.st_uid) == overflowUid() && !isOwnUid(static_cast<long>(st.st_uid)))
            return what + " folder '" + dir + "' lies in folder '" + p.string() +
                   "', whose owner reads as the overflow uid " + std::to_string(overflowUid()) +
                   " (a user not mapped here), so no user can be told from another there.";
        const bool isOwnersOnly = st.st_uid == 0 || isOwnUid(static_cast<long>(st.st_uid));
        const bool isOthersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (!isOwnersOnly || (isOthersWrite && (st.st_mode & S_ISVTX) == 0))
            return head + "other users may change.";
        if (p == p.root_path())
            break;
    }
    return "";
}

// Opens the folder dir (made with mode 0700 when missing) and checks it on
// the descriptor; -1 when it is not usable, with the reason in why.
int openChecked(const std::string &dir, const std::string &what, std::string &why) {
    std::error_code ec;
    fs::path p(dir);
    if (p.has_parent_path())
        fs::create_directories(p.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        why = what + " folder '" + dir + "' cannot be made: " + std::strerror(errno) + ".";
        return -1;
    }
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A link, or no folder at all.
        why = refusal(what, dir, FolderKind::NOT_OWN);
        return -1;
    }
    struct stat st {};
    const FolderKind kind = ::fstat(fd, &st) == 0 ? folderKind(fd, st) : FolderKind::NOT_OWN;
    if (kind != FolderKind::OWN) {
        why = refusal(what, dir, kind);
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

// Whether a role still asks for the folder of that name. Under gHeldMutex.
bool isInUse(const std::string &dir) {
    for (const auto &[what, inUse] : gInUse)
        if (inUse == dir)
            return true;
    return false;
}

// Keeps fd as the held descriptor of dir: on the number that dir had (a
// new generation of it), else on the number of a folder that has been
// removed since and that no role asks for any more, else on its own. A
// removed folder still in use keeps its number until it is taken up again
// on it: another folder taken first (the device bus found at the first
// look while the desktop is gone) would otherwise take over the paths given
// out for it. Under gHeldMutex.
int keepHeld(const std::string &dir, const std::string &what, int fd) {
    HeldFolder *slot = nullptr;
    for (HeldFolder &h : gHeld)
        if (h.name == dir)
            slot = &h;
    const bool isAgain = slot != nullptr;
    for (size_t i = 0; slot == nullptr && i < gHeld.size(); ++i)
        if (isRemoved(gHeld[i].fd) && !isInUse(gHeld[i].name))
            slot = &gHeld[i];
    if (slot == nullptr) {
        HeldFolder held;
        held.name = dir;
        held.fd = fd;
        held.what = what;
        gHeld.push_back(held);
        return fd;
    }
    // A path given out for the slot leads to this checked folder from now
    // on, never to whatever would take a freed number.
    if (::dup3(fd, slot->fd, O_CLOEXEC) < 0) {
        ::close(fd);
        return -1;
    }
    ::close(fd);
    if (!isAgain) {
        // The number of another folder, removed and no longer asked for.
        slot->name = dir;
        slot->generation = slot->announced = 1;
    } else {
        ++slot->generation;
    }
    slot->what = what;
    slot->lost.clear();
    return slot->fd;
}

HeldFolder *heldByName(const std::string &dir) {
    for (HeldFolder &h : gHeld)
        if (h.name == dir)
            return &h;
    return nullptr;
}

}  // namespace

std::string usablePrivateFolder(const std::string &dir, const std::string &what) {
    // Asked on every pass over the devices and the desktop: a folder that is
    // already held costs one fstat, not an open.
    std::lock_guard<std::mutex> lock(gHeldMutex);
    gInUse[what] = dir;
    HeldFolder *held = heldByName(dir);
    if (held != nullptr) {
        struct stat st {};
        // Removed: a folder made anew under the name is checked anew.
        if (::fstat(held->fd, &st) == 0 && st.st_nlink != 0) {
            const FolderKind kind = folderKind(held->fd, st);
            if (kind == FolderKind::OWN)
                return heldPath(held->fd);
            // Changed under us (another owner, others' write bits): no
            // longer usable, and nothing to take up again.
            held->lost = refusal(what, dir, kind);
            sayOnce(held->lost);
            return "";
        }
    }
    std::string why;
    const int fd = openChecked(dir, what, why);
    if (fd < 0) {
        if (held != nullptr)
            held->lost = why;
        sayOnce(why);
        return "";
    }
    if (!isReachableByProc(fd)) {
        ::close(fd);
        why = pathUnsafeReason(dir, what);
        if (why.empty())
            return dir;
        sayOnce(why);
        return "";
    }
    const int kept = keepHeld(dir, what, fd);
    return kept < 0 ? std::string() : heldPath(kept);
}

std::string keepPrivateFolders(std::vector<std::string> *takenUp) {
    std::map<std::string, std::string> inUse;
    {
        std::lock_guard<std::mutex> lock(gHeldMutex);
        inUse = gInUse;
    }
    // Takes a removed folder up again, or notes why it cannot be.
    for (const auto &[what, dir] : inUse)
        usablePrivateFolder(dir, what);
    std::vector<std::string> retaken;
    std::string lost;
    std::vector<std::function<void(const std::string &)>> hooks;
    {
        std::lock_guard<std::mutex> lock(gHeldMutex);
        for (const auto &[what, dir] : inUse) {
            HeldFolder *held = heldByName(dir);
            if (held == nullptr)
                continue;
            if (!held->lost.empty() && lost.empty())
                lost = held->lost;
            if (held->lost.empty() && held->announced != held->generation) {
                held->announced = held->generation;
                retaken.push_back(heldPath(held->fd));
                if (takenUp != nullptr)
                    takenUp->push_back(held->what + " folder '" + held->name + "'");
            }
        }
        hooks = gRetakenHooks;
    }
    for (const std::string &path : retaken)
        for (const auto &hook : hooks)
            hook(path);
    return lost;
}

void addFolderRetakenHook(std::function<void(const std::string &path)> hook) {
    std::lock_guard<std::mutex> lock(gHeldMutex);
    gRetakenHooks.push_back(std::move(hook));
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
