// Code run where file modes hold: the superuser passes by them, so a check
// of what a read-only folder stops needs a process of an ordinary user.
#pragma once

#include <sys/types.h>

#include <functional>

namespace zvtest {

// The user the superuser's child becomes: the overflow user ("nobody").
constexpr uid_t ORDINARY_UID = 65534;

// Runs body in a forked child of this process: as ORDINARY_UID (user and
// group) when this process is the superuser's, else as this process's own
// user. The body's result (0 to 254), or -1 when the child could not change
// its user or did not end by itself. What the body makes must lie where that
// user may write (a folder opened to everyone). Only for a body that needs no
// other thread (the child has only the calling one).
int runAsOrdinaryUser(const std::function<int()> &body);

}  // namespace zvtest
