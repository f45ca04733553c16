// A program of the suite run by a test as a real process to its end, started
// with an argument list (no shell) in the test's environment, its output
// captured. (A program kept running beside the test: peer_process.h.)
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

// Runs exe with args to its end and captures standard output and error (a
// program that cannot start: exit code -1 and the reason in err).
RunResult runProgram(const std::string &exe, const std::vector<std::string> &args);

}  // namespace zvtest
