// Where the daemon's program ends its process for a ProcessEnd that the
// shared code reported (process_end.h). Only the daemon links this file.
//
// The daemon's main returns runToExitCode(...) around its whole run, so that
// a report from start-up (the running-daemon check, the settings folder)
// becomes main's exit code. A thread that is not the main thread's run (the
// checking thread's pass over the device nodes) wraps that step in
// endProcessOn, which ends the process there, as the daemon always has.
#pragma once

#include <functional>

// Runs the daemon; its result, or the exit code of a ProcessEnd it reports.
int runToExitCode(const std::function<int()> &run);

// Runs one step; a ProcessEnd it reports ends the process with its exit code.
void endProcessOn(const std::function<void()> &step);
