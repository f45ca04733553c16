// A helper program started as a process of its own and driven line by line:
// commands written to its standard input, answers read from its standard
// output. Ended by closing its input, or killed when it does not end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "wait.h"

namespace zvtest {

class PeerProcess {
public:
    // exe: the program; args: its arguments after the program name. The
    // environment is the caller's.
    PeerProcess(const std::string &exe, std::vector<std::string> args);
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    pid_t pid() const { return mPid; }
    void writeLine(const std::string &line);
    // The next line that starts with prefix (earlier lines are skipped);
    // "" when the program ended or the limit passed first. The default limit
    // only ends a hung program: an answer is awaited, not a moment.
    std::string readLineStartingWith(
        const std::string &prefix,
        std::chrono::milliseconds limit = std::chrono::milliseconds(ARRIVAL_LIMIT_MS));
    // writeLine, then the answer starting with prefix, without the prefix.
    std::string ask(const std::string &command, const std::string &prefix);
    // writeLine, then the whole answer line, which starts with the command's
    // first word (a probe's call and its result).
    std::string askCall(const std::string &command);
    // SIGKILL and reap: the program gets no chance to clean up.
    void kill();
    // Closes its input and waits for its exit code (-1 when killed). A
    // program that has not ended within the limit (which only ends a hung
    // program) is killed: -1.
    int finish(std::chrono::milliseconds limit = std::chrono::milliseconds(ARRIVAL_LIMIT_MS));

private:
    pid_t mPid = -1;
    int mIn = -1;
    int mOut = -1;
    std::string mBuffer;
};

}  // namespace zvtest
