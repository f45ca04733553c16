// Folders that the platform families share between one user's processes: the
// device bus and the desktop. Used inside the platform layer only.
#pragma once
#include <functional>
#include <string>

#include "zvplat/desktop_control.h"  // desktopDir

namespace zvplat {

// The folder named by the environment variable envName, else
// $XDG_RUNTIME_DIR/<leaf>, else /tmp/<leaf>-<uid>; made with mode 0700 when
// missing. Empty (with a line on standard error naming `what`) when it is a
// link, not a folder, belongs to another user, or others may write to it
// (a group or other write bit): such a folder could steer our sockets and
// files to someone else.
//
// A usable folder is held open from its first check on and given out as a
// path through its descriptor (/proc/self/fd/<n>): its files are reached in
// the folder that was checked, even after another user who may write in one
// of its parents has renamed it and put a link or a folder of theirs in its
// place. Later looks check the held folder again (one fstat); one that has
// been removed is looked for anew by its name and held on the same number.
// Where /proc cannot reach the descriptor, the name itself is given out, and
// only when no other user may change a folder on the way to it. A refusal
// is said once.
std::string privateUserFolder(const char *envName, const std::string &leaf,
                              const std::string &what);
// The same checks on a folder given directly; empty when not usable.
std::string usablePrivateFolder(const std::string &dir, const std::string &what);
// Runs hook with the path given out for a held folder each time that folder
// has been removed and taken up again (keepPrivateFolders), so that what
// was published in it can be published again. Hooks are never removed.
void addFolderRetakenHook(std::function<void(const std::string &path)> hook);
// The name that a path given out above was asked for, for messages; path
// itself when it is no held folder's.
std::string privateFolderName(const std::string &path);

}  // namespace zvplat
