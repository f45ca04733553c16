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

namespace DaemonLock {

namespace {

// A daemon writes its line at once after taking the lock: a reader that
// finds the lock held gives it this long to appear.
constexpr int RECORD_WAIT_MS = 2000;
constexpr int RECORD_POLL_MS = 5;
// Rounds of taking, reading and taking again while holders come and go.
constexpr int TAKE_ROUNDS = 5;
constexpr int MAX_REMOVED_NAMES = 10000;

std::mutex gMutex;
zvplat::InstanceLock gLock;
long gOwnPid = 0;

std::string recordOf(long pid, int port, const std::string &address) {
    return std::to_string(pid) + " " + std::to_string(port) + " " +
           (address.empty() ? std::string("-") : address) + "\n";
}

bool parseRecord(const std::string &text, Holder &holder) {
    std::istringstream in(text);
    std::string pid;
    std::string port;
    std::string address;
    long long pidValue = 0;
    long long portValue = 0;
    if (!(in >> pid >> port >> address) || !ArgParse::toWhole(pid, 1, 0x7fffffff, pidValue) ||
        !ArgParse::toWhole(port, 0, 65535, portValue))
        return false;
    holder.mPid = static_cast<long>(pidValue);
    holder.mPort = static_cast<int>(portValue);
    holder.mAddress = address == "-" ? std::string() : address;
    return true;
}

// The holder's line, given the time to appear; false when the lock is free.
bool waitForHolder(const std::string &path, Holder &holder, bool &isHeld) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(RECORD_WAIT_MS);
    for (;;) {
        std::string record;
        isHeld = zvplat::readHeldLock(path, record);
        if (!isHeld)
            return false;
        if (parseRecord(record, holder))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(RECORD_POLL_MS));
    }
}

// Moves what stands at path aside under the first free "<path>_removed_<n>";
// that name, or empty.
std::string moveAside(const std::string &path) {
    std::error_code ec;
    for (int n = 1; n <= MAX_REMOVED_NAMES; ++n) {
        const std::string candidate = path + "_removed_" + std::to_string(n);
        if (std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)))
            continue;
        return std::rename(path.c_str(), candidate.c_str()) == 0 ? candidate : std::string();
    }
    return std::string();
}

void tell(const std::string &line) {
    std::cerr << line << std::endl;
    ZV_LOG(WRN, "", "DaemonLock") << line << LOG_END;
}

}  // namespace

std::string pathOf(const std::string &settingsDir) {
    return settingsDir + ".lock";
}

Taken take(const std::string &settingsDir, Holder &other, std::string &problem) {
    const std::string path = pathOf(settingsDir);
    std::lock_guard<std::mutex> lock(gMutex);
    gOwnPid = static_cast<long>(GetCurrentProcessId());
    bool isMovedAside = false;
    for (int round = 0; round < TAKE_ROUNDS; ++round) {
        switch (gLock.take(path)) {
            case zvplat::InstanceLock::Result::TAKEN:
                gLock.write(recordOf(gOwnPid, 0, std::string()));
                return Taken::OWN;
            case zvplat::InstanceLock::Result::NOT_A_FILE: {
                const std::string movedTo = isMovedAside ? std::string() : moveAside(path);
                if (movedTo.empty()) {
                    problem = "'" + path + "' is no file and cannot be moved aside";
                    return Taken::NONE;
                }
                isMovedAside = true;
                tell("'" + path + "' is no file, not the daemon's lock file: it was moved to '" +
                     movedTo + "'.");
                continue;
            }
            case zvplat::InstanceLock::Result::FAILED:
                problem = "the lock file '" + path + "' cannot be made: " +
                          std::strerror(gLock.errorCode());
                return Taken::NONE;
            case zvplat::InstanceLock::Result::HELD: break;
        }
        bool isHeld = false;
        if (waitForHolder(path, other, isHeld) && zvplat::isOwnUsersProcess(other.mPid))
            return Taken::OTHER;
        if (!isHeld)
            continue;  // the holder ended meanwhile
        if (other.mPid > 0) {
            // The daemon that holds it has ended; what it started ends with
            // it, and the lock with that.
            if (gLock.take(path, true) == zvplat::InstanceLock::Result::TAKEN) {
                gLock.write(recordOf(gOwnPid, 0, std::string()));
                return Taken::OWN;
            }
            continue;
        }
        // Held, yet no line in it: a holder that cannot be named.
        other = Holder();
        return Taken::OTHER;
    }
    problem = "the lock file '" + path + "' changed hands too often";
    return Taken::NONE;
}

void recordListening(const std::string &address, int port) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gLock.isTaken())
        gLock.write(recordOf(gOwnPid, port, address));
}

int heldFd() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gLock.fd();
}

void release() {
    std::lock_guard<std::mutex> lock(gMutex);
    gLock.release();
}

bool readHolder(const std::string &settingsDir, Holder &holder) {
    std::string record;
    if (!zvplat::readHeldLock(pathOf(settingsDir), record))
        return false;
    if (!parseRecord(record, holder))
        holder = Holder();
    return true;
}

bool stopHolder(const std::string &settingsDir, const Holder &holder) {
    return holder.mPid > 0 && zvplat::stopLockHolder(pathOf(settingsDir), holder.mPid);
}

}  // namespace DaemonLock
