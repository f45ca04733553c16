// The lock of a settings folder's daemon: one daemon per settings folder, made
// one by a lock that the kernel keeps for the daemon's life (and for the life
// of the configuration upgrader it runs, which holds the lock with it). The
// lock file lies beside the settings folder ("<folder>.lock"), so that the
// folder can be renamed, copied or made while it is held; it holds one line,
// "<pid> <port> <address>", port 0 and address "-" until the daemon takes
// clients. One-shot commands read it to reach the daemon where it listens,
// whatever daemon.ini says now; daemons of other settings folders and
// one-shot commands never take it.
#pragma once

#include <string>

namespace DaemonLock {

// What the lock file says of the daemon that holds it.
struct Holder {
    long mPid = 0;
    int mPort = 0;          // 0: not taking clients yet
    std::string mAddress;   // as daemon.ini named it; empty: this machine
};

enum class Taken {
    OWN,    // this process holds it now, until its end (or release())
    OTHER,  // a daemon of this settings folder runs: other names it
    NONE,   // no lock could be had; problem says why (the start goes on)
};

std::string pathOf(const std::string &settingsDir);

// Takes the lock of settingsDir for this process. Something that is no file
// at the lock file's name is moved aside first, with a line on standard
// error. A lock held only by what a daemon that has ended started (its
// upgrader, ending with it) is waited for.
Taken take(const std::string &settingsDir, Holder &other, std::string &problem);
// Records where the daemon of this process takes its clients.
void recordListening(const std::string &address, int port);
// The descriptor of the lock this process holds, -1 when none.
int heldFd();
// Lets go of the lock this process holds.
void release();

// The holder of the lock of settingsDir; false when no daemon holds it.
bool readHolder(const std::string &settingsDir, Holder &holder);
// Asks the holder to stop as SIGTERM does; false when it cannot be reached.
bool stopHolder(const std::string &settingsDir, const Holder &holder);

}  // namespace DaemonLock
