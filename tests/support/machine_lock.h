// A lock shared by every process of the machine, for tests that use
// something only one of them can have at a time (a program that the code
// under test looks for by name in the machine's whole process list). Taken
// by the constructor, waiting as long as another holder keeps it, and given
// back by the destructor or the end of the process.
#pragma once

#include <string>

namespace zvtest {

class MachineLock {
public:
    // name: letters, digits and '_'; the lock file is zv_test_<name>.lock in
    // the system's temporary folder.
    explicit MachineLock(const std::string &name);
    ~MachineLock();
    MachineLock(const MachineLock &) = delete;
    MachineLock &operator=(const MachineLock &) = delete;

    bool isHeld() const { return mFd >= 0; }

private:
    int mFd = -1;
};

}  // namespace zvtest
