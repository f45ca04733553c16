// Causes of a thread's time, as the kernel sees them: whether some code
// makes any system call at all (run in a child process whose every system
// call is refused), and how often the threads of this process blocked and
// were woken (the scheduler's count of voluntary context switches).
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>

namespace zvtest {

struct FencedRun {
    bool isFenced = false;  // false: the system refused the fence, nothing ran
    int exitCode = -1;      // the body's result; -1 when it did not end by itself
    long firstCall = -1;    // the number of the first system call it tried, or -1
};

// Runs body in a forked child of this process in which any system call but
// the child's exit stops the child at once. Only for a body that needs no
// other thread (the child has only the calling one).
FencedRun runWithoutSystemCalls(const std::function<int()> &body);

// The calling thread's kernel id.
pid_t threadId();

// Voluntary context switches (each a block and a wake-up) of every thread of
// this process, by thread id.
std::map<pid_t, long> threadWakeUps();

// Whether the thread is asleep in the kernel (waiting, not running or runnable).
bool isThreadAsleep(pid_t tid);

// The thread of this process that bears the name (as pthread_setname_np
// gives it), or 0 when none does.
pid_t threadNamed(const std::string &name);

// Whether the thread is in a poll or ppoll system call.
bool isThreadInPoll(pid_t tid);

// The read system calls (read, pread, readv, whatever they returned) the
// calling thread has made, from the kernel's I/O account, less those this
// function made to ask; -1 when the kernel keeps no such account.
long threadReadCalls();

}  // namespace zvtest
