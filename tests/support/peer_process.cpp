/*
 * Starts a program with pipes on its standard input and output and talks to it line by line.
 * Commands go out through mIn; answers come in through mOut and collect in mBuffer, which is cut
 * into lines and carries leftovers over to the next read. mPid is above zero while the child still
 * has to be reaped, so finish, kill and the destructor reset it after waiting.
 */
#include "peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char **environ;

namespace zvtest {

PeerProcess::PeerProcess(const std::string &exe, std::vector<std::string> args) {
    args.insert(args.begin(), exe);
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2];
    int out[2];
    // Close-on-exec keeps the pipe ends out of programs started elsewhere: a stray copy of the
    // write end would hold the child's input open after mIn is closed. The copies made by adddup2
    // at 0 and 1 lack the flag and survive.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    if (posix_spawn(&mPid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0)
        mPid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    mIn = in[1];
    mOut = out[0];
}

PeerProcess::~PeerProcess() {
    // Closing the input asks the program to end; 500 checks 10 ms apart give it about five
    // seconds.
    if (mPid > 0) {
        ::close(mIn);
        mIn = -1;
        // A program that does not end on its closed input is killed.
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(mPid, nullptr, WNOHANG) == mPid) {
                mPid = -1;
                break;
            }
            ::usleep(10000);
        }
        if (mPid > 0)
            kill();
    }
    if (mIn >= 0)
        ::close(mIn);
    if (mOut >= 0)
        ::close(mOut);
}

void PeerProcess::writeLine(const std::string &line) {
    std::string text = line + "\n";
    size_t done = 0;
    while (mIn >= 0 && done < text.size()) {
        ssize_t n = ::write(mIn, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::string PeerProcess::askCall(const std::string &command) {
    writeLine(command);
    // For "open a b" the prefix is "open"; without a space find gives npos and the whole command
    // is the prefix.
    return readLineStartingWith(command.substr(0, command.find(' ')));
}

std::string PeerProcess::readLineStartingWith(const std::string &prefix,
                                              std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        size_t nl;
        while ((nl = mBuffer.find('\n')) != std::string::npos) {
            std::string line = mBuffer.substr(0, nl);
            mBuffer.erase(0, nl + 1);
            if (line.compare(0, prefix.size(), prefix) == 0)
                return line;
        }
        // The time left is worked out anew each round, so skipped lines and partial reads do not
        // stretch the limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || mOut < 0)
            return "";
        pollfd p{mOut, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the time check decides.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[512];
        ssize_t n = ::read(mOut, chunk, sizeof chunk);
        if (n <= 0)
            return "";
        mBuffer.append(chunk, static_cast<size_t>(n));
    }
}

std::string PeerProcess::ask(const std::string &command, const std::string &prefix) {
    writeLine(command);
    std::string line = readLineStartingWith(prefix);
    return line.empty() ? "" : line.substr(prefix.size());
}

void PeerProcess::kill() {
    if (mPid <= 0)
        return;
    ::kill(mPid, SIGKILL);
    ::waitpid(mPid, nullptr, 0);
    mPid = -1;
}

int PeerProcess::finish(std::chrono::milliseconds limit) {
    if (mPid <= 0)
        return -1;
    ::close(mIn);
    mIn = -1;
    int st = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pid_t ended = 0;
    while ((ended = ::waitpid(mPid, &st, WNOHANG)) != mPid) {
        // With WNOHANG a result of 0 means still running; an error other than EINTR leaves nothing
        // to wait for.
        if (ended < 0 && errno != EINTR) {
            mPid = -1;
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill();
            return -1;
        }
        ::usleep(2000);
    }
    mPid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace zvtest
