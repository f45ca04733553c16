// The daemon program's command line, read before anything else is done: the
// service, a one-shot command for a running daemon, the usage text, or a
// refusal naming what is wrong.
#pragma once
#include <string>
#include <vector>

struct DaemonCmdLine {
    enum class Role {
        SERVICE,   // no argument, or "-i" / "-sm" (each may be repeated)
        ONE_SHOT,  // a command for the running daemon (daemon_cmd_line.cpp)
        HELP,      // "--help" or "-h": print DAEMON_USAGE
        REFUSED,   // mProblem says why
    };
    Role mRole = Role::SERVICE;
    // ONE_SHOT: the arguments after the program name, joined by blanks.
    std::string mCommand;
    // REFUSED: one line naming the argument and what is wrong with it.
    std::string mProblem;
};

// args: the program's arguments from argv[0] on.
DaemonCmdLine readDaemonCmdLine(const std::vector<std::string> &args);

extern const char *const DAEMON_USAGE;

// The exit code of a one-shot command that reached no daemon.
constexpr int ONE_SHOT_UNDELIVERED_EXIT_CODE = 1;
