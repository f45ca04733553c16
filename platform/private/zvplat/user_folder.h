// Folders that the platform families share between one user's processes: the
// device bus and the desktop. Used inside the platform layer only.
#pragma once
#include <string>

#include "zvplat/desktop_control.h"  // desktopDir

namespace zvplat {

// The folder named by the environment variable envName, else
// $XDG_RUNTIME_DIR/<leaf>, else /tmp/<leaf>-<uid>; made with mode 0700 when
// missing. Empty (with a line on standard error naming `what`) when it is a
// link, not a folder, belongs to another user, or others may write to it
// (a group or other write bit): such a folder could steer our sockets and
// files to someone else.
std::string privateUserFolder(const char *envName, const std::string &leaf,
                              const std::string &what);
// The same checks on a folder given directly; empty when not usable.
std::string usablePrivateFolder(const std::string &dir, const std::string &what);

}  // namespace zvplat
