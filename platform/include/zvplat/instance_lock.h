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
    ~InstanceLock() {
        release();
        forgetFound();
    }
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Opens path (made with mode 0600 when missing, never through a link)
    // and takes the lock when it is free; with isWaiting, waits until it is.
    // NOT_A_FILE notes which object stood at the name (moveAside()).
    Result take(const std::string &path, bool isWaiting = false);
    // Takes the lock through a descriptor of the file at path that this
    // process was started with (its starter holds the lock and hands it on);
    // false when it has none on which the lock can be had.
    bool adopt(const std::string &path);
    enum class Moved {
        MOVED,  // the object the last take() found is at `to` now
        GONE,   // another object stands at path now: nothing was moved
        TAKEN,  // `to` exists: nothing was moved
        FAILED, // errorCode() says why
    };
    // Moves the very object that the last take() found not to be a file from
    // path to `to`, never another: the ones that move aside take turns by a
    // lock on the folder, and the object must still be the one found.
    Moved moveAside(const std::string &path, const std::string &to);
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
    void keepHigh(int fd);
    void forgetFound();

    int mFd = -1;
    int mErrorCode = 0;
    // What take() found not to be a file, held open (without opening the
    // object itself) so that its inode cannot name another object meanwhile.
    int mFoundFd = -1;
};

// The record in the lock file at path while another process holds the lock;
// false when nobody holds it or nothing is there. Never makes the file. With
// holderPid, also the process that the kernel names as the lock's holder
// (the one that took it; as this process numbers processes), 0 when the
// kernel names none that this process can see.
bool readHeldLock(const std::string &path, std::string &record, long *holderPid = nullptr);

// SIGTERM to process pid, only when it is a running process of this user
// that the kernel names as the holder of the lock at path once a handle on
// the process is open (so that neither a process that took over the id of a
// holder that ended, nor one that a stale record names, is ever reached).
bool stopLockHolder(const std::string &path, long pid);

}  // namespace zvplat
