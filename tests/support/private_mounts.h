// File systems of a test's own: a private mount namespace for the calling
// thread and the programs it starts afterwards (the machine's mounts are
// never touched), in which a tmpfs, a btrfs subvolume on a loop device or a
// bind mount is made, and all of it undone at the end. Where the system
// refuses (no privilege to mount, no btrfs tools, no loop device) it says
// why, for the test to skip with that reason.
#pragma once

#include <string>
#include <vector>

namespace zvtest {

class PrivateMounts {
public:
    PrivateMounts();
    // Unmounts what was mounted and goes back to the namespace of before.
    ~PrivateMounts();
    PrivateMounts(const PrivateMounts &) = delete;
    PrivateMounts &operator=(const PrivateMounts &) = delete;

    // Whether the namespace is there; why() says why not.
    bool isReady() const { return mOldNs >= 0; }
    // Why the last thing asked for could not be made.
    const std::string &why() const { return mWhy; }

    // A tmpfs of sizeKb kB at dir (an existing folder).
    bool mountTmpfs(const std::string &dir, int sizeKb = 16384);
    // A btrfs file system of sizeKb kB in an image file below imageDir,
    // mounted at dir, and a subvolume "home" in it: its path in subvolume.
    bool mountBtrfsSubvolume(const std::string &imageDir, const std::string &dir,
                             std::string &subvolume, long sizeKb = 160L * 1024);
    // from mounted at to as well (to: an existing folder), read-only with
    // isReadOnly.
    bool bind(const std::string &from, const std::string &to, bool isReadOnly = false);
    // Undoes the last mount at dir made here.
    bool unmount(const std::string &dir);

private:
    bool run(const std::string &exe, const std::vector<std::string> &args);

    int mOldNs = -1;
    std::vector<std::string> mMounted;
    std::string mWhy;
};

// A tmpfs's unit of space.
constexpr long TMPFS_PAGE = 4096;
// The pages a tmpfs gives the files of the tree at dir.
long tmpfsPagesOf(const std::string &dir);
// The pages free for a user on the file system that holds path; -1 when it
// cannot be told.
long freePagesAt(const std::string &path);
// Fills the file system that holds filler (a file of the test's own) with
// it, then gives back exactly pages: empty when that many are free, else
// why not.
std::string leaveFreePages(const std::string &filler, long pages);

}  // namespace zvtest
