/*
 * Gives the calling thread a mount namespace of its own, makes tmpfs, btrfs or bind mounts in it,
 * and measures and fills space in 4096-byte pages. The constructor stores the old namespace in
 * mOldNs only after its other steps worked, and the mount methods refuse to run without it.
 * Successful mounts are noted in mMounted, which unmount searches from the back and the destructor
 * walks backwards. The class leaves the reason for a failure in mWhy; leaveFreePages returns its
 * reason instead.
 */
#include "private_mounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "program_run.h"

namespace zvtest {

namespace {

std::string found(const char *name) {
    for (const char *dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string path = std::string(dir) + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return std::string();
}

}  // namespace

PrivateMounts::PrivateMounts() {
    // Opened before unshare: afterwards this path names the new namespace, and the way back would
    // be lost.
    const int old = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (old < 0) {
        mWhy = std::string("no mount namespace to come back to: ") + std::strerror(errno);
        return;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        mWhy = std::string("no private mount namespace (unshare): ") + std::strerror(errno);
        ::close(old);
        return;
    }
    // What is mounted here stays here.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        mWhy = std::string("mounts cannot be made private: ") + std::strerror(errno);
        ::setns(old, CLONE_NEWNS);
        ::close(old);
        return;
    }
    mOldNs = old;
}

PrivateMounts::~PrivateMounts() {
    // Unmounting comes before setns, as the paths mean these mounts only inside the private
    // namespace. The last goes first, so a mount below another is gone before the one that holds
    // it.
    for (auto it = mMounted.rbegin(); it != mMounted.rend(); ++it)
        ::umount2(it->c_str(), MNT_DETACH);
    if (mOldNs >= 0) {
        ::setns(mOldNs, CLONE_NEWNS);
        ::close(mOldNs);
    }
}

bool PrivateMounts::run(const std::string &exe, const std::vector<std::string> &args) {
    const RunResult result = runProgram(exe, args);
    if (result.exitCode == 0)
        return true;
    mWhy = exe + " failed (" + std::to_string(result.exitCode) + "): " + result.err;
    return false;
}

bool PrivateMounts::mountTmpfs(const std::string &dir, int sizeKb) {
    if (!isReady())
        return false;
    const std::string options = "size=" + std::to_string(sizeKb) + "k,mode=0700";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        mWhy = "tmpfs cannot be mounted at '" + dir + "': " + std::strerror(errno);
        return false;
    }
    mMounted.push_back(dir);
    return true;
}

bool PrivateMounts::mountBtrfsSubvolume(const std::string &imageDir, const std::string &dir,
                                        std::string &subvolume, long sizeKb) {
    if (!isReady())
        return false;
    const std::string mkfs = found("mkfs.btrfs");
    const std::string btrfs = found("btrfs");
    const std::string mountExe = found("mount");
    if (mkfs.empty() || btrfs.empty() || mountExe.empty()) {
        mWhy = "no btrfs tools (mkfs.btrfs and btrfs of btrfs-progs, mount)";
        return false;
    }
    const std::string image = imageDir + "/btrfs.img";
    std::error_code ec;
    {
        // Only a length is set and no data written: a sizeKb of 163840 gives a file of 167772160
        // bytes.
        const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(sizeKb) * 1024) != 0) {
            mWhy = "no image file for btrfs: " + std::string(std::strerror(errno));
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        ::close(fd);
    }
    if (!run(mkfs, {"-q", "-f", image}) || !run(mountExe, {"-o", "loop", image, dir}))
        return false;
    // Noted before the subvolume is made, so a failure there still leaves the mount to be undone.
    mMounted.push_back(dir);
    subvolume = dir + "/home";
    if (!run(btrfs, {"-q", "subvolume", "create", subvolume}))
        return false;
    return true;
}

bool PrivateMounts::bind(const std::string &from, const std::string &to, bool isReadOnly) {
    if (!isReady())
        return false;
    if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        mWhy = "'" + from + "' cannot be bound at '" + to + "': " + std::strerror(errno);
        return false;
    }
    mMounted.push_back(to);
    // A plain bind ignores MS_RDONLY; the flag takes effect only in a remount of the bind. If that
    // fails, the mount stays writable and listed until unmount or the destructor.
    if (isReadOnly &&
        ::mount(nullptr, to.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        mWhy = "'" + to + "' cannot be made read-only: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool PrivateMounts::unmount(const std::string &dir) {
    for (auto it = mMounted.rbegin(); it != mMounted.rend(); ++it) {
        if (*it != dir)
            continue;
        if (::umount2(dir.c_str(), MNT_DETACH) != 0) {
            mWhy = "'" + dir + "' cannot be unmounted: " + std::strerror(errno);
            return false;
        }
        // base() of a reverse iterator points one past its element, so the next one's base is the
        // element itself: with {a, b, a} and dir a, index 2 is erased and index 0 stays.
        mMounted.erase(std::next(it).base());
        return true;
    }
    mWhy = "nothing was mounted at '" + dir + "' here";
    return false;
}

long tmpfsPagesOf(const std::string &dir) {
    long pages = 0;
    // Each file is rounded up to whole pages: 1 byte takes 1, 4097 bytes take 2, an empty file
    // none.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            pages += static_cast<long>((entry.file_size() + TMPFS_PAGE - 1) / TMPFS_PAGE);
    return pages;
}

long freePagesAt(const std::string &path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0)
        return -1;
    // f_bavail counts blocks of f_frsize bytes open to unprivileged users: 8 blocks of 1024 bytes
    // make 2 pages.
    return static_cast<long>(st.f_bavail * st.f_frsize / TMPFS_PAGE);
}

std::string leaveFreePages(const std::string &filler, long pages) {
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return "cannot open '" + filler + "': " + std::strerror(errno);
    const std::string block(TMPFS_PAGE, 'x');
    off_t size = 0;
    ssize_t n;
    while ((n = ::write(fd, block.data(), block.size())) > 0)
        size += n;
    const int err = errno;
    if (err != ENOSPC) {
        ::close(fd);
        return "the filler stopped short of a full disk: " + std::string(std::strerror(err));
    }
    // With 10 pages written and 3 wanted, the file is cut from 40960 to 28672 bytes. Wanting more
    // than was written cuts it to 0, and the check below tells whether enough came free.
    const bool isCut = ::ftruncate(fd, std::max<off_t>(0, size - pages * TMPFS_PAGE)) == 0;
    ::close(fd);
    if (!isCut)
        return "cannot cut the filler back: " + std::string(std::strerror(errno));
    const long left = freePagesAt(std::filesystem::path(filler).parent_path().string());
    if (left != pages)
        return std::to_string(left) + " pages free, not " + std::to_string(pages);
    return std::string();
}

}  // namespace zvtest
