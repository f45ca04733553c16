// What an ended program can leave in a desktop folder, made by a test: the id
// of a process that is gone, a socket file with nothing bound to it, and the
// folder's entries to compare before and after.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>

namespace zvtest {

// The names of the entries of dir; empty when it cannot be read.
std::set<std::string> entriesOf(const std::string &dir);
// The id of a child that has ended and been reaped.
pid_t endedPid();
// A datagram socket bound at path, its descriptor; closing it leaves the
// file with nothing bound to it. A failed bind is a test failure.
int bindDatagramAt(const std::string &path);

}  // namespace zvtest
