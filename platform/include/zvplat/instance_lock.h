// A lock that the kernel keeps for its holder's life (flock on a file of its
// own): what must be one at a time is made one by it, never by looking for
// processes by name. The holder may write a short record into the file (who
// holds it and where it can be reached); others read that record only while
// the lock is held, so a record left by a holder that has gone is never taken
// for a living one.
#pragma once
#include <string>

namespace zvplat {

class InstanceLock {
public:
    enum class Result {
        TAKEN,       // this object holds the lock now
        HELD,        // another holds it
        NOT_A_FILE,  // something that is no regular file stands at the path
        FAILED,      // the file could not be made or opened (errorCode())
    };

    InstanceLock() = default;
    ~InstanceLock() { release(); }
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Opens path (made with mode 0600 when missing, never through a link)
    // and takes the lock when it is free; with isWaiting, waits until it is.
    Result take(const std::string &path, bool isWaiting = false);
    bool isTaken() const { return mFd >= 0; }
    // The errno of the step that failed.
    int errorCode() const { return mErrorCode; }
    // The open lock file while taken, else -1 (a program that is to hold the
    // lock with its holder keeps it open).
    int fd() const { return mFd; }
    // The file's text becomes text, in one write; false when not taken or
    // the write failed.
    bool write(const std::string &text);
    // Lets go of the lock (the file stays, for the next holder).
    void release();

private:
    int mFd = -1;
    int mErrorCode = 0;
};

// The record in the lock file at path while another process holds the lock;
// false when nobody holds it or nothing is there. Never makes the file.
bool readHeldLock(const std::string &path, std::string &record);

// SIGTERM to process pid, when it is a running process of this user and the
// lock at path is still held once a handle on the process is open (so that a
// process that took over the id of a holder that ended is never reached).
bool stopLockHolder(const std::string &path, long pid);

}  // namespace zvplat
