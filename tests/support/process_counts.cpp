/*
 * Counts a process's threads and open descriptors by reading its entries under /proc, with pid 0
 * standing for the caller.
 */
#include "process_counts.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace zvtest {

namespace {

std::string procDir(pid_t pid) {
    return pid == 0 ? std::string("/proc/self") : "/proc/" + std::to_string(pid);
}

}  // namespace

int threadCount(pid_t pid) {
    std::ifstream in(procDir(pid) + "/status");
    std::string line;
    // The number follows the 8 characters of "Threads:"; stoi skips the white space between.
    while (std::getline(in, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

int settledThreadCount() {
    std::thread([] {}).join();
    return threadCount();
}

// Listing /proc/self/fd with three descriptors open finds four entries and gives 3.
int openFdCount(pid_t pid) {
    std::error_code err;
    std::filesystem::directory_iterator it(procDir(pid) + "/fd", err);
    if (err)
        return -1;
    int n = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(err)) {
        if (err)
            return -1;
        ++n;
    }
    // The folder's own descriptor, open while it is listed, is not counted.
    return pid == 0 ? n - 1 : n;
}

}  // namespace zvtest
