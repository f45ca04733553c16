#include "zvplat/user_folder.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zvplat {

namespace {

enum class FolderKind { OWN, WRITABLE_BY_OTHERS, NOT_OWN };

// A folder of this user's own, not a link, that nobody else may write to
// (no group or other write bit) is usable as it is. In a folder that others
// may write to, they could plant links or files among ours.
FolderKind folderKind(const std::string &dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return FolderKind::NOT_OWN;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 ? FolderKind::OWN
                                                    : FolderKind::WRITABLE_BY_OTHERS;
}

}  // namespace

std::string usablePrivateFolder(const std::string &dir, const std::string &what) {
    // Asked on every pass over the devices and the desktop: a folder that is
    // already there and ours costs one lstat, not a creation attempt.
    if (folderKind(dir) == FolderKind::OWN)
        return dir;
    std::error_code ec;
    fs::path p(dir);
    if (p.has_parent_path())
        fs::create_directories(p.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return "";
    switch (folderKind(dir)) {
        case FolderKind::OWN: break;
        case FolderKind::WRITABLE_BY_OTHERS:
            std::cerr << what << " folder '" << dir << "' may be written by other users."
                      << std::endl;
            return "";
        case FolderKind::NOT_OWN:
            std::cerr << what << " folder '" << dir << "' is not a folder of this user."
                      << std::endl;
            return "";
    }
    return dir;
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
