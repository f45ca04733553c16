// What the process calls of this family share inside it: the handles of
// opened and started processes, and the children started here.
#pragma once
#include "zvplat/win_process.h"

#include <spawn.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace zvplat {

// A child started by CreateProcessA; its end is read by a thread of its own
// that waits for it, so that no child stays behind as a zombie.
struct ChildRecord {
    std::mutex mutex;
    std::condition_variable ended;
    bool isDone = false;
    DWORD exitCode = 0;
    bool isTerminated = false;  // TerminateProcess gave terminateCode
    DWORD terminateCode = 0;
};

// Registers a child of this process, so that OpenProcess of its id finds it.
std::shared_ptr<ChildRecord> registerChild(DWORD pid);
// Starts waiting for the child's end (after its handles exist).
void watchChild(DWORD pid, const std::shared_ptr<ChildRecord> &child);
// A handle of a child with all rights (isThread: the handle of its main thread).
HANDLE childHandle(DWORD pid, const std::shared_ptr<ChildRecord> &child, bool isThread);
// Closes a process or thread handle of this family; false when h is none.
bool closeProcessHandle(HANDLE h);

// Spawn attributes under which a started program begins with no signal
// blocked, whatever the starting thread blocks (a daemon's threads block its
// stop signals, and a program inherits the mask of the thread that starts
// it). The caller destroys them.
void initSpawnAttributes(posix_spawnattr_t &attributes);
// The same for a forked child before its exec: only a system call.
void unblockAllSignals();

// Lets runTiedProgram start programs again after stopTiedPrograms (tests).
void resetTiedStop();

}  // namespace zvplat
