// The test server (tools/zv_testserver) as a process of its own: started with
// an argument list, its port read from the first line it prints ("PORT <n>"),
// ended with SIGTERM.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zvtest {

class ServerProcess {
public:
    // exe: the program; args: its arguments after the program name.
    ServerProcess(const std::string &exe, std::vector<std::string> args);
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Ends it with SIGTERM and waits; its exit code, -1 when it did not exit
    // by itself or was not running.
    int stop();

    pid_t mPid = -1;
    int mPort = -1;  // -1 when the program printed no port
};

}  // namespace zvtest
