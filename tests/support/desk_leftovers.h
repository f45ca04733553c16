// What an ended program can leave in a desktop folder, made by a test: the id
// of a process that is gone, a socket file with nothing bound to it, and the
// folder's entries to compare before and after (header only: gtest judges the
// bind).
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace zvtest {

// The names of the entries of dir; empty when it cannot be read.
inline std::set<std::string> entriesOf(const std::string &dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// The id of a child that has ended and been reaped.
inline pid_t endedPid() {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// A datagram socket bound at path, its descriptor; closing it leaves the
// file with nothing bound to it. A failed bind is a test failure.
inline int bindDatagramAt(const std::string &path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), len), 0) << path;
    return fd;
}

}  // namespace zvtest
