#include "daemon_core_exit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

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
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
