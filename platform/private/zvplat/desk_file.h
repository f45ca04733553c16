// Small state files of the desktop folder, shared by one user's processes
// (cursor and key state, simulated processes, DOS devices, the input journal).
// Used inside the platform layer only.
//
// Writers hold the desk lock: a lock file in the desktop folder (flock, for
// the other processes) and a mutex (for the other threads of this process).
// A file is replaced whole, so that a reader without the lock sees the old or
// the new content. When no desktop folder is usable the files live in this
// process's memory instead, and the other processes do not see them.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace zvplat {

// Runs step while holding the desk lock named lockName ("input", "process").
// Steps do not nest.
void withDeskLock(const std::string &lockName, const std::function<void()> &step);

// The content of the desk file name; "" when missing.
std::string readDeskFile(const std::string &name);
// The size of the desk file in bytes; 0 when missing.
size_t deskFileSize(const std::string &name);
// Replaces the content of the desk file; false when it could not be written.
// Call it under the desk lock.
bool writeDeskFile(const std::string &name, const std::string &contents);
// Adds text at the end of the desk file; false when it could not be written.
// Call it under the desk lock.
bool appendDeskFile(const std::string &name, const std::string &text);

}  // namespace zvplat
