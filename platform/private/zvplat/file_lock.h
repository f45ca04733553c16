// An exclusive lock on a lock file, shared by every process of the user that
// opens the same path (flock), held for the object's lifetime. Used inside
// the platform layer only.
//
// The file is created when missing; a link at the path is never followed
// (the lock then fails with ELOOP). A lock that could not be taken (the file
// cannot be opened or flock fails for another reason than a signal) is
// reported by isLocked() and errorCode(); the caller decides whether to go on
// without it. The descriptor is close-on-exec, so a started program does
// not keep the lock; a forked child that starts none shares it until it
// closes its copy.
#pragma once
#include <string>

namespace zvplat {

class FileLock {
public:
    // Opens path (created with mode 0600) and waits for the exclusive lock,
    // retrying when a signal interrupts the wait.
    explicit FileLock(const std::string &path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    bool isLocked() const { return mFd >= 0; }
    // The errno of the step that failed; 0 while locked.
    int errorCode() const { return mErrorCode; }
    // The open lock file while locked, else -1; callers that keep their data
    // in the lock file itself read and write through it.
    int fd() const { return mFd; }

private:
    int mFd = -1;
    int mErrorCode = 0;
};

}  // namespace zvplat
