// A pseudo-terminal for a program under test: its device is a terminal to the
// program that opens it as standard input, and the test holds the other end
// (never writing to it, a box that reads the terminal waits).
#pragma once

#include <string>

namespace zvtest {

class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isOpen() const { return mMasterFd >= 0; }
    // The terminal's device, for the program's standard input.
    const std::string &devicePath() const { return mDevicePath; }
    // Types a line on it, as a user would.
    bool type(const std::string &line);

private:
    int mMasterFd = -1;
    std::string mDevicePath;
};

}  // namespace zvtest
