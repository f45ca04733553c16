// Running a program to its end with an argument list (no shell) and
// collecting what it printed on standard output.
#pragma once

#include <string>
#include <vector>

namespace zvtest {

struct ProgramRun {
    int exitCode = -1;  // -1 when it could not start or did not exit by itself
    std::string output;
};

ProgramRun runProgram(const std::string &exe, const std::vector<std::string> &args);

}  // namespace zvtest
