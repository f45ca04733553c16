// Where the daemon's program ends its process for a ProcessEnd that the
// shared code reported (process_end.h). Only the daemon links this file.
//
// The daemon's main returns runToExitCode(...) around its whole run, so that
// a report from start-up (the running-daemon check, the settings folder)
// becomes main's exit code. The checking thread hands a report of its pass
// over the device nodes to the main thread, which raises it after its loop
// (Daemon::runMainLoop), so that both ends go the same way; a thread with no
// main loop to hand it to wraps its step in endProcessOn, which ends the
// process there.
#pragma once

#include <functional>

// Runs the daemon; its result, or the exit code of a ProcessEnd it reports.
int runToExitCode(const std::function<int()> &run);

// Runs one step; a ProcessEnd it reports ends the process with its exit code.
void endProcessOn(const std::function<void()> &step);

// Ends the process at once with exitCode, running no destructor and no exit
// handler: for a daemon that must not free what a thread left running still
// reaches. Standard output and error are flushed first unless another thread
// holds them; the log writes each line through.
[[noreturn]] void endProcessNow(int exitCode);
