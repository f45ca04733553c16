// The commands of zv_desktop, each a row of one table: name, arguments,
// what it does, and its handler.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace zvdesk {

enum ExitCode {
    kExitDone = 0,
    kExitFailed = 1,
    kExitUsage = 2
};

// Runs one command line (without the program name); output and errors go to
// the streams. Returns the exit code.
int runCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);
// The usage text, listing every command of the table.
std::string usageText();

}  // namespace zvdesk
