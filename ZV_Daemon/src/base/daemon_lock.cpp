#include "daemon_lock.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "arg_parse.h"
#include "logging.h"
#include "windows.h"
#include "zvplat/instance_lock.h"
#include "zvplat/process_stop.h"

namespace DaemonLock {

namespace {

// A holder writes its line at once after taking the lock: a reader that
// finds the lock held gives it this long to appear.
constexpr int RECORD_WAIT_MS = 2000;
constexpr int RECORD_POLL_MS = 5;
// How often a start that waits for the lock looks again.
constexpr int RELEASE_POLL_MS = 50;
// How long a stop waits for the waiting starts it asked to stop to end: they
// look at their stop between two looks at the lock.
constexpr int WAITER_END_MS = 2000;
// Rounds of taking, reading and taking again while holders come and go.
constexpr int TAKE_ROUNDS = 5;
constexpr int MAX_REMOVED_NAMES = 10000;
const char *const UPGRADER_MARK = "upgrader";

std::mutex gMutex;
zvplat::InstanceLock gLock;
zvplat::FolderGuard gGuard;
long gOwnPid = 0;
// What this process holds the lock of (for keep()): the folder, its lock
// file as the start found it (resolved once: keep() runs at every checking
// pass), and the last record.
std::string gSettingsDir;
std::string gLockPath;
std::string gRecord;
bool gIsRetakeTold = false;

std::mutex gClockMutex;
ClockFn gClock;
PauseFn gPause;

int64_t nowMs() {
    std::lock_guard<std::mutex> lock(gClockMutex);
    if (gClock)
        return gClock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void pauseMs(int ms) {
    PauseFn pause;
    {
        std::lock_guard<std::mutex> lock(gClockMutex);
        pause = gPause;
    }
    if (pause)
        pause(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string recordOf(long pid, int port, const std::string &address, bool isUpgrader = false) {
    return std::to_string(pid) + " " + std::to_string(port) + " " +
           (address.empty() ? std::string("-") : address) +
           (isUpgrader ? std::string(" ") + UPGRADER_MARK : std::string()) + "\n";
}

bool parseRecord(const std::string &text, Holder &holder) {
    std::istringstream in(text);
    std::string pid;
    std::string port;
    std::string address;
    std::string mark;
    long long pidValue = 0;
    long long portValue = 0;
    if (!(in >> pid >> port >> address) || !ArgParse::toWhole(pid, 1, 0x7fffffff, pidValue) ||
        !ArgParse::toWhole(port, 0, 65535, portValue))
        return false;
    holder.mPid = static_cast<long>(pidValue);
    holder.mPort = static_cast<int>(portValue);
    holder.mAddress = address == "-" ? std::string() : address;
    holder.mIsUpgrader = static_cast<bool>(in >> mark) && mark == UPGRADER_MARK;
    return true;
}

bool isAlive(long pid) {
    return pid > 0 && zvplat::isOwnUsersProcess(static_cast<DWORD>(pid));
}

// The holder, its own record given the time to appear: false when the lock
// is free. The kernel names the holder at once on every file system; only a
// holder that has just taken the lock and not yet written its record is
// waited for. A lock whose holder the kernel cannot name (a holder this
// process cannot see) but whose record names a running process is taken as
// that record says at once, as a lock that is plainly held. A record that
// is not confirmed in that time is given as it stands, with mIsSure false.
bool readConfirmed(const std::string &path, Holder &holder) {
    const int64_t end = nowMs() + RECORD_WAIT_MS;
    for (;;) {
        std::string record;
        long kernelPid = 0;
        if (!zvplat::readHeldLock(path, record, &kernelPid))
            return false;
        Holder read;
        const bool isParsed = parseRecord(record, read);
        read.mKernelPid = kernelPid;
        read.mIsSure = isParsed && kernelPid > 0 && read.mPid == kernelPid;
        const bool isPlain = isParsed && kernelPid == 0 && isAlive(read.mPid);
        read.mIsStanding = read.mIsSure || isPlain;
        if (read.mIsStanding || nowMs() >= end) {
            holder = read;
            return true;
        }
        pauseMs(RECORD_POLL_MS);
    }
}

// Takes the lock once it is let go of, marked as a start that waits for it
// (a stop by "-s" or "-ss" reaches it); false when the process is told to
// stop first. The wait is for the holder the kernel named (waitedPid; 0:
// none it names): once the kernel names another one (a start that waited as
// well and took it when it was let go of), the wait ends with result HELD,
// for that holder to be judged anew. result is the take that ended the wait.
bool waitForRelease(const std::string &path, long waitedPid, zvplat::InstanceLock::Result &result) {
    using Result = zvplat::InstanceLock::Result;
    gLock.markWaiting();
    for (;;) {
        if (zvplat::isStopping())
            return false;
        result = gLock.takeWaited(path);
        // A stop that came while the lock was taken: nothing is served.
        if (result == Result::TAKEN && zvplat::isStopping()) {
            gLock.release();
            return false;
        }
        if (result != Result::HELD)
            return true;
        std::string record;
        long kernelPid = 0;
        if (zvplat::readHeldLock(path, record, &kernelPid) && kernelPid > 0 &&
            kernelPid != waitedPid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(RELEASE_POLL_MS));
    }
}

bool writeRecord(const std::string &record) {
    gRecord = record;
    return gLock.write(record);
}

// The lock of the folder itself, for a daemon that holds the lock file: false
// when another daemon holds it (by another lock file: one deleted or
// replaced while held, or a name of the folder that leads elsewhere).
bool guardFolder(const std::string &settingsDir) {
    if (gGuard.isAt(settingsDir))
        return true;
    std::error_code ec;
    if (!std::filesystem::is_directory(settingsDir, ec))
        return true;  // taken once the start has made it
    return gGuard.take(settingsDir) != zvplat::FolderGuard::Result::HELD;
}

void tell(const std::string &line) {
    std::cerr << line << std::endl;
    ZV_LOG(WRN, "", "DaemonLock") << line << LOG_END;
}

// Moves the object that the last take found at path aside under the first
// free "<path>_removed_<n>": that name in movedTo when it moved it.
zvplat::InstanceLock::Moved moveAside(const std::string &path, std::string &movedTo) {
    std::error_code ec;
    for (int n = 1; n <= MAX_REMOVED_NAMES; ++n) {
        const std::string candidate = path + "_removed_" + std::to_string(n);
        if (std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)))
            continue;
        const zvplat::InstanceLock::Moved moved = gLock.moveAside(path, candidate);
        if (moved == zvplat::InstanceLock::Moved::TAKEN)
            continue;
        if (moved == zvplat::InstanceLock::Moved::MOVED)
            movedTo = candidate;
        return moved;
    }
    return zvplat::InstanceLock::Moved::FAILED;
}

}  // namespace

std::string pathOf(const std::string &settingsDir) {
    return zvplat::resolvedFolderPath(settingsDir) + ".lock";
}

void setClock(ClockFn clock, PauseFn pause) {
    std::lock_guard<std::mutex> lock(gClockMutex);
    gClock = std::move(clock);
    gPause = std::move(pause);
}

namespace {

Taken takeLocked(const std::string &settingsDir, Role role, Holder &other, std::string &problem) {
    using Result = zvplat::InstanceLock::Result;
    const std::string path = pathOf(settingsDir);
    gOwnPid = static_cast<long>(GetCurrentProcessId());
    const bool isUpgrader = role == Role::UPGRADER;
    // The upgrader that a daemon started holds the daemon's lock with it:
    // the daemon's record stays, as the daemon is the one to stop.
    if (isUpgrader && gLock.adopt(path))
        return Taken::OWN;
    bool isMovedAside = false;
    bool isWaitTold = false;
    Result result = gLock.take(path);
    for (int round = 0; round < TAKE_ROUNDS; ++round) {
        switch (result) {
            case Result::TAKEN:
                // A daemon by another lock file of the same folder holds the
                // folder itself.
                if (!isUpgrader && !guardFolder(settingsDir)) {
                    gLock.release();
                    other = Holder();
                    other.mKernelPid = zvplat::folderGuardHolder(settingsDir);
                    other.mPid = other.mKernelPid;
                    return Taken::OTHER;
                }
                // A daemon keeps its locks (keep()); the upgrader's run is short.
                if (!isUpgrader) {
                    gSettingsDir = settingsDir;
                    gLockPath = path;
                }
                writeRecord(recordOf(gOwnPid, 0, std::string(), isUpgrader));
                return Taken::OWN;
            case Result::NOT_A_FILE: {
                std::string movedTo;
                const zvplat::InstanceLock::Moved moved =
                    isMovedAside ? zvplat::InstanceLock::Moved::FAILED : moveAside(path, movedTo);
                if (moved == zvplat::InstanceLock::Moved::FAILED) {
                    problem = "'" + path + "' is no file and cannot be moved aside";
                    return Taken::NONE;
                }
                // GONE: another start moved it meanwhile, and may hold the
                // lock file it made since.
                if (moved == zvplat::InstanceLock::Moved::MOVED) {
                    isMovedAside = true;
                    tell("'" + path +
                         "' is no file, not the daemon's lock file: it was moved to '" + movedTo +
                         "'.");
                }
                result = gLock.take(path);
                continue;
            }
            case Result::FAILED:
                problem = "the lock file '" + path +
                          "' cannot be made: " + std::strerror(gLock.errorCode());
                return Taken::NONE;
            case Result::HELD: break;
        }
        Holder holder;
        if (!readConfirmed(path, holder)) {
            result = gLock.take(path);  // the holder ended meanwhile
            continue;
        }
        bool isToWait = false;
        if (holder.mIsSure) {
            // A daemon waits for the upgrader run on its own: the folder is
            // the upgrader's until it ends.
            isToWait = holder.mIsUpgrader && !isUpgrader;
            if (isToWait && !isWaitTold) {
                isWaitTold = true;
                tell("zv_daemon: the configuration upgrader (process " +
                     std::to_string(holder.mPid) + ") is converting '" + settingsDir +
                     "'; this start waits for it to end.");
            }
        } else if (isAlive(holder.mKernelPid)) {
            // A holder that has not written its own record yet: the kernel
            // names it.
            other = Holder();
            other.mPid = holder.mKernelPid;
            other.mKernelPid = holder.mKernelPid;
            return Taken::OTHER;
        } else if (holder.mKernelPid == 0 && holder.mPid > 0 && !isAlive(holder.mPid)) {
            // The holder that took it has ended; what it started (its
            // upgrader) ends with it, and the lock with that.
            isToWait = true;
        } else if (holder.mIsStanding) {
            // The kernel names no holder this process can see: the record,
            // naming a living process, stands for it (an upgrader's too:
            // without its holder named, no wait is taken on a guess).
            other = holder;
            return Taken::OTHER;
        } else if (holder.mKernelPid == 0) {
            // Held, yet no line in it: a holder that cannot be named.
            other = Holder();
            return Taken::OTHER;
        } else {
            // The kernel names a holder that has ended (not yet reaped): its
            // started program ends with it.
            isToWait = true;
        }
        if (!isToWait) {
            other = holder;
            return Taken::OTHER;
        }
        if (!waitForRelease(path, holder.mKernelPid, result))
            return Taken::STOPPED;
        --round;  // a wait is no round of holders coming and going
    }
    problem = "the lock file '" + path + "' changed hands too often";
    return Taken::NONE;
}

}  // namespace

Taken take(const std::string &settingsDir, Role role, Holder &other, std::string &problem) {
    std::lock_guard<std::mutex> lock(gMutex);
    const Taken taken = takeLocked(settingsDir, role, other, problem);
    // A start that is not to serve waits no longer: a stop for the waiting
    // starts passes it over while it ends.
    if (taken != Taken::OWN)
        gLock.release();
    return taken;
}

void recordListening(const std::string &address, int port) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gLock.isTaken())
        writeRecord(recordOf(gOwnPid, port, address));
}

void keep() {
    using Result = zvplat::InstanceLock::Result;
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gLock.isTaken() || gSettingsDir.empty())
        return;
    if (!gGuard.isAt(gSettingsDir)) {
        std::error_code ec;
        if (std::filesystem::is_directory(gSettingsDir, ec))
            gGuard.take(gSettingsDir);
    }
    const std::string &path = gLockPath;
    if (gLock.isAtName(path))
        return;
    Result result = gLock.retakeAt(path);
    if (result == Result::NOT_A_FILE) {
        std::string movedTo;
        if (moveAside(path, movedTo) == zvplat::InstanceLock::Moved::MOVED)
            tell("'" + path + "' is no file, not the daemon's lock file: it was moved to '" +
                 movedTo + "'.");
        result = gLock.retakeAt(path);
    }
    if (result == Result::TAKEN) {
        gLock.write(gRecord);
        tell("zv_daemon: the lock file '" + path +
             "' was deleted or replaced while this daemon held it; it was made again.");
        gIsRetakeTold = false;
    } else if (result != Result::HELD && !gIsRetakeTold) {
        // Said once; the folder's own lock still keeps a second daemon out.
        gIsRetakeTold = true;
        tell("zv_daemon: the lock file '" + path +
             "' was deleted or replaced while this daemon held it, and cannot be made again" +
             (gLock.errorCode() != 0 ? std::string(": ") + std::strerror(gLock.errorCode())
                                     : std::string()) +
             ".");
    }
}

int heldFd() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gLock.fd();
}

void release() {
    std::lock_guard<std::mutex> lock(gMutex);
    gLock.release();
    gGuard.release();
    gSettingsDir.clear();
    gLockPath.clear();
}

bool readHolder(const std::string &settingsDir, Holder &holder) {
    holder = Holder();
    return readConfirmed(pathOf(settingsDir), holder);
}

bool stopHolder(const std::string &settingsDir, const Holder &holder) {
    return holder.mIsSure && !holder.mIsUpgrader && holder.mPid > 0 &&
           zvplat::stopLockHolder(pathOf(settingsDir), holder.mPid);
}

int stopWaiters(const std::string &settingsDir) {
    return zvplat::stopLockWaiters(pathOf(settingsDir), WAITER_END_MS);
}

}  // namespace DaemonLock
