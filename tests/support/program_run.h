// Programs of the suite run by a test as real processes, started with an
// argument list (no shell) in the test's environment: one run to its end with
// its output captured, or one kept running until the test ends it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zvtest {

struct RunResult {
    int exitCode = -1;  // -1 when it could not start or ended by a signal
    std::string out;
    std::string err;
};

// Runs exe with args to its end and captures standard output and error.
RunResult runProgram(const std::string &exe, const std::vector<std::string> &args);

// A program that runs beside the test; ended with SIGTERM when the object goes.
class ChildProgram {
public:
    ChildProgram(const std::string &exe, const std::vector<std::string> &args);
    ~ChildProgram() { stop(); }
    ChildProgram(const ChildProgram &) = delete;
    ChildProgram &operator=(const ChildProgram &) = delete;

    // Waits up to 10 s for its own end; its exit code, -1 when it had to be
    // ended with SIGTERM or was not running.
    int wait();
    // Ends it with SIGTERM and waits; as wait().
    int stop();

    pid_t mPid = -1;
};

}  // namespace zvtest
