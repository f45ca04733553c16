// A lock that the kernel keeps for its holder's life (flock on a file of its
// own): what must be one at a time is made one by it, never by looking for
// processes by name. The holder may write a short record into the file (who
// holds it and where it can be reached); others read that record only while
// the lock is held, so a record left by a holder that has gone is never taken
// for a living one.
//
// Who holds it, and who waits for it, the kernel says through record locks
// (fcntl) on bytes of the same file: the holder locks byte 0, a process that
// waits for the lock byte 1 + its process id. A reader asks the kernel which
// process holds those bytes (F_GETLK), an answer given in the reader's own
// numbering of processes on every file system, with no device or inode
// number to compare. A record lock of a process goes when that process
// closes any descriptor of the file, so the process that holds or waits
// never opens the file a second time: its own readings go through the
// descriptor it keeps.
#pragma once
#include <string>
#include <vector>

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
        MOVED,   // the object the last take() found is at `to` now
        GONE,    // another object stands at path now: nothing was moved
        TAKEN,   // `to` exists: nothing was moved
        FAILED,  // errorCode() says why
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
    // Lets go of the lock (the file stays, for the next holder), and of a
    // wait for it.
    void release();

    // After a take() that found the lock HELD: marks this process as one
    // that waits for it (readLockWaiters() names it), on the descriptor that
    // take() kept; false when it cannot be marked.
    bool markWaiting();
    // Takes the lock that the last take() found HELD, on the descriptor it
    // kept, once it is let go of: TAKEN, HELD while another holds it, or, when
    // the file at path is no longer the one waited on (deleted or replaced
    // meanwhile), what a new take() of path gives (a wait marked before is
    // marked again).
    Result takeWaited(const std::string &path);
    // Whether the file at path is still the one whose lock is held: false
    // when it was deleted, or replaced by another file or another object.
    bool isAtName(const std::string &path) const;
    // Takes the lock of the file at path anew while this one is held: the
    // lock of a file that was deleted or replaced is kept until the new one
    // is taken, and then let go of. What take() gives; on anything but
    // TAKEN the old lock stays held.
    Result retakeAt(const std::string &path);

private:
    int keepHigh(int fd);
    void forgetFound();
    void forgetWait();
    // The holder's byte of the record locks, on mFd.
    void nameHolder();

    int mFd = -1;
    // The descriptor of a lock that was found held, kept to wait on.
    int mWaitFd = -1;
    bool mIsWaitMarked = false;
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

// The processes that the kernel names as waiting for the lock at path (they
// marked it with markWaiting()), as this process numbers them; 0 stands for
// one it cannot see.
std::vector<long> readLockWaiters(const std::string &path);
// SIGTERM to each running process of this user that the kernel names as
// waiting for the lock at path once a handle on it is open, and a wait of up
// to waitMs for those to end; how many were sent one.
int stopLockWaiters(const std::string &path, int waitMs = 0);

// The lock of a folder itself, beside the lock of its lock file: every name
// of the folder (a link, a bind mount, a relative path) reaches the one
// folder, and a lock file deleted or replaced while held does not make the
// folder free. It marks no holder with a record lock: the process that
// holds it opens the folder's entries under other descriptors, which record
// locks would not outlive (folderGuardHolder() finds the holder otherwise).
class FolderGuard {
public:
    enum class Result {
        TAKEN,   // this object holds it now
        HELD,    // another open of the folder holds it
        FAILED,  // no folder to take it on (errorCode())
    };
    FolderGuard() = default;
    ~FolderGuard() { release(); }
    FolderGuard(const FolderGuard &) = delete;
    FolderGuard &operator=(const FolderGuard &) = delete;

    // Takes the lock of the folder at path (after a link to it), never
    // waiting; a lock held on another folder is let go of first.
    Result take(const std::string &folder);
    // Whether the folder at path is the one held.
    bool isAt(const std::string &folder) const;
    bool isTaken() const { return mFd >= 0; }
    int errorCode() const { return mErrorCode; }
    void release();

private:
    int mFd = -1;
    int mErrorCode = 0;
};

// Whether the lock of the folder itself (a lock on the folder, which every
// name of it reaches, whatever the path) is held by another open of it; a
// process that takes it keeps it with guardFolder().
bool isFolderGuarded(const std::string &folder);
// The process that holds the lock of the folder itself, as the kernel names
// it (its table of locks, and the process's own descriptor of the folder
// through which the lock is held); 0 when it names none this process can
// see.
long folderGuardHolder(const std::string &folder);

// The folder's path as every name of it leads to it: relative parts, links
// and a bind mount (another place where the same folder is mounted) are
// resolved to one path, so that all names of one folder give the same one.
// For a folder that does not exist yet, its parent resolved and its name.
std::string resolvedFolderPath(const std::string &folder);

}  // namespace zvplat
