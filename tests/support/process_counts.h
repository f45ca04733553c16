// What a process holds of the system, as the kernel counts it: its threads
// and its open descriptors (pid 0: this process).
#pragma once

#include <sys/types.h>

namespace zvtest {

// The "Threads:" line of /proc/<pid>/status; -1 when it cannot be read.
int threadCount(pid_t pid = 0);
// The entries of /proc/<pid>/fd; -1 when the folder cannot be read.
int openFdCount(pid_t pid = 0);

}  // namespace zvtest
