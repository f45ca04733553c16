#include "daemon_core_exit.h"

#include <cstdio>
#include <cstdlib>

#include "process_end.h"

int runToExitCode(const std::function<int()> &run) {
    try {
        return run();
    } catch (const ProcessEnd &end) {
        return end.exitCode();
    }
}

void endProcessOn(const std::function<void()> &step) {
    try {
        step();
    } catch (const ProcessEnd &end) {
        // Other threads may still run: the process ends here, not after
        // unwinding to main, with the same clean-up as a return from main.
        std::exit(end.exitCode());
    }
}

void endProcessNow(int exitCode) {
    // Only the streams that the daemon writes, and only when no other thread
    // holds one: a thread that waits in a stream (a box reading the terminal,
    // a write to a stalled terminal) holds its lock, and the end must not
    // wait for it.
    for (FILE *stream : {stdout, stderr}) {
        if (::ftrylockfile(stream) != 0)
            continue;
        ::fflush_unlocked(stream);
        ::funlockfile(stream);
    }
    std::_Exit(exitCode);
}
