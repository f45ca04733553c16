/*
 * Makes what a program that has ended can leave behind, a spent process id and a socket file, and
 * lists a folder's entries.
 */
#include "desk_leftovers.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

namespace zvtest {

std::set<std::string> entriesOf(const std::string &dir) {
    std::set<std::string> names;
    std::error_code ec;
    // The error_code forms do not throw: a folder that cannot be opened gives no pass through the
    // loop.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

pid_t endedPid() {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    // Until waitpid reaps the child it stays a zombie, and its id still counts as existing.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

int bindDatagramAt(const std::string &path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The length counts the path and its closing null: "/tmp/s" gives the offset of sun_path plus
    // 7.
    const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), len), 0) << path;
    return fd;
}

}  // namespace zvtest
