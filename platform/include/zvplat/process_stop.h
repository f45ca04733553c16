// What a process that stops must not wait for: a message box that waits on
// the terminal, and a program it started and waits for.
#pragma once
#include <string>

namespace zvplat {

// Starts path without arguments and waits for it, with the result of
// spawnProgram(path, nullptr, 0, true), but tied to the calling thread: the
// program is killed when that thread ends (its process ending in any way, a
// SIGKILL too), and stopTiedPrograms() sends it SIGTERM. keepFd (when >= 0)
// stays open in it, so that a lock of the caller is held by both; every other
// descriptor but the standard three is closed in it. With waitStatus, also
// how it ended as waitpid tells it (-1: it was never started or waited for).
int runTiedProgram(const std::string &path, int keepFd, int *waitStatus = nullptr);
// SIGTERM to the program that runTiedProgram waits for now, if any; every
// later runTiedProgram of this process starts nothing and gives -1.
void stopTiedPrograms();
// Whether stopTiedPrograms() was called: the process is stopping, and a start
// that waits for something gives up.
bool isStopping();

// For a process that is stopping: from now on every message box of this
// process that would wait for a line of the terminal takes its most cautious
// answer at once, as a box without a terminal does, and one that waits now is
// closed with that answer. Safe from any thread; it takes no lock.
void closeTerminalBoxes();

// Ends the process at once with code, as _exit does, but by the system call
// itself: safe in a signal handler whatever the process holds, also where a
// runtime (a sanitizer's) wraps _exit with work that takes its own locks.
[[noreturn]] void endProcessAtOnce(int code);

}  // namespace zvplat
