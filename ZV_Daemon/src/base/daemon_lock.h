// The lock of a settings folder's daemon: one daemon per settings folder, made
// one by a lock that the kernel keeps for the daemon's life (and for the life
// of the configuration upgrader it runs, which holds the lock with it). The
// lock file lies beside the settings folder ("<folder>.lock", the folder's
// path resolved: every name of the folder, a link, a bind mount or a
// relative path, finds the same file), so that the folder can be renamed,
// copied or made while it is held. A daemon also holds a lock on the folder
// itself, which every name reaches whatever becomes of the lock file, and
// makes its lock file anew where it was deleted or replaced. It holds one line,
// "<pid> <port> <address>", port 0 and address "-" until the daemon takes
// clients; the configuration upgrader run on its own holds it as well, with
// "<pid> 0 - upgrader". One-shot commands read it to reach the daemon where
// it listens, whatever daemon.ini says now; daemons of other settings folders
// and one-shot commands never take it. A record counts only while the kernel
// names the process it names as the lock's holder, or, where the kernel names
// no holder this process can see, while the process it names runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace DaemonLock {

// What the lock file says of the daemon that holds it.
struct Holder {
    long mPid = 0;
    int mPort = 0;             // 0: not taking clients yet
    std::string mAddress;      // as daemon.ini named it; empty: this machine
    bool mIsUpgrader = false;  // the configuration upgrader run on its own
    // The kernel names mPid as the holder: the record is the holder's own.
    bool mIsSure = false;
    // The holder as the kernel names it, 0 when it names none.
    long mKernelPid = 0;
    // The record stands for the holder: it is sure, or the kernel names no
    // holder and the process the record names runs (a lock that is plainly
    // held, whose holder cannot be named).
    bool mIsStanding = false;
};

enum class Role {
    DAEMON,    // waits while an upgrader converts the folder
    UPGRADER,  // takes over its daemon's lock, never waits
};

enum class Taken {
    OWN,      // this process holds it now, until its end (or release())
    OTHER,    // a daemon (or an upgrader) of this settings folder runs: other names it
    NONE,     // no lock could be had; problem says why (the start goes on)
    STOPPED,  // the process was told to stop while it waited for the lock
};

std::string pathOf(const std::string &settingsDir);

// The clock (monotonic milliseconds) and the pause of the waits for a
// holder's record; null restores the steady clock and a real pause.
using ClockFn = std::function<int64_t()>;
using PauseFn = std::function<void(int ms)>;
void setClock(ClockFn clock, PauseFn pause);

// Takes the lock of settingsDir for this process. Something that is no file
// at the lock file's name is moved aside first, with a line on standard
// error. A lock held only by what a daemon that has ended started (its
// upgrader, ending with it) is waited for, and so, by a daemon, is one that
// the upgrader run on its own holds (said in a line). The upgrader takes the
// lock that the daemon which started it hands on.
Taken take(const std::string &settingsDir, Role role, Holder &other, std::string &problem);
// Records where the daemon of this process takes its clients.
void recordListening(const std::string &address, int port);
// For the daemon that holds the lock: takes the lock of its settings folder
// itself where it holds none on the folder at the name now (the folder was
// made or renamed at the start), and takes its lock file anew where it was
// deleted or replaced (something that is no file moved aside, with a line),
// its record written again. A lock file that another start holds now is
// taken at the next call.
void keep();
// The descriptor of the lock this process holds, -1 when none.
int heldFd();
// Lets go of the lock this process holds.
void release();

// The holder of the lock of settingsDir; false when nobody holds it. A record
// that the kernel does not confirm yet is given the time a holder needs to
// write its own; after that holder.mIsSure stays false.
bool readHolder(const std::string &settingsDir, Holder &holder);
// Asks the holder to stop as SIGTERM does, only when the record is sure and
// the kernel still names its process as the holder; false otherwise.
bool stopHolder(const std::string &settingsDir, const Holder &holder);
// Asks every start that waits for the lock of settingsDir (for the
// configuration upgrader) to stop as SIGTERM does, and waits a short while
// for them to end, so that none of them takes the lock that a daemon
// stopped next lets go of; how many were asked.
int stopWaiters(const std::string &settingsDir);

}  // namespace DaemonLock
