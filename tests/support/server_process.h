// Programs under test as processes of their own.
//   ServerProcess:  the test server (tools/zv_testserver), started with an
//                   argument list, its port read from the first line it prints
//                   ("PORT <n>"), ended with SIGTERM.
//   ProgramProcess: any program, started with an argument list in the test's
//                   environment, its standard output and error kept in files,
//                   waited for with a limit.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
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

// An exit code as ProgramProcess reads it: a signed byte.
inline int exitByte(int code) {
    return static_cast<int8_t>(code);
}

class ProgramProcess {
public:
    // exe: the program; args: its arguments after the program name; outDir:
    // an existing folder for the files of its standard output and error.
    // stdinPath: what its standard input opens (a terminal's device for a
    // program that is to read one). fileSizeLimit (bytes, when not 0): the
    // program runs under that file size limit as under "ulimit -f", with
    // SIGXFSZ at its default action, as a shell of the user's starts it.
    ProgramProcess(const std::string &exe, std::vector<std::string> args, const std::string &outDir,
                   const std::string &stdinPath = "/dev/null", size_t fileSizeLimit = 0);
    // Kills a program that is still running and waits for it.
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess &) = delete;
    ProgramProcess &operator=(const ProgramProcess &) = delete;

    bool isStarted() const { return mPid > 0; }
    // Waits for the end; its exit status read as a signed 8-bit value (an exit
    // of -1 gives -1). NO_EXIT when it ended by a signal or did not end
    // within the generous limit (it is then killed).
    static constexpr int NO_EXIT = 1000;
    int waitForExit(int limitMs = 30000);
    // Whether it still runs (an ended child is reaped and its status kept).
    bool isRunning();
    std::string stdoutText() const;
    std::string stderrText() const;

    pid_t mPid = -1;

private:
    bool reap(bool isBlocking);

    std::string mOutPath;
    std::string mErrPath;
    int mExitCode = NO_EXIT;
    bool mIsReaped = false;
};

}  // namespace zvtest
