// What a process holds of the system, as the kernel counts it: its threads
// and its open descriptors (pid 0: this process).
#pragma once

#include <sys/types.h>

namespace zvtest {

// The "Threads:" line of /proc/<pid>/status; -1 when it cannot be read.
int threadCount(pid_t pid = 0);
// This process's threads once a thread has been started and joined: a
// sanitizer's runtime starts a thread of its own with the first one, which
// a count before and after a test's threads must not take for theirs.
int settledThreadCount();
// The entries of /proc/<pid>/fd; -1 when the folder cannot be read.
int openFdCount(pid_t pid = 0);

}  // namespace zvtest
