// What processes that have ended left in the desktop folder: their window
// lists, their message sockets ("sock.<pid>.<n>") and the temporary files of
// their unfinished writes ("<file>.zvtmp.<pid>.<n>"). A process that ends
// cleanly takes its files with it; one that is killed cannot, and nobody
// else would ever remove them.
#pragma once

namespace zvplat {

// Removes from this user's desktop folder every entry of a process that has
// ended; how many were removed (a list with its socket counts once). A process is judged by what the
// kernel says of it now, never by its id alone: a list by the start time it
// records, a socket by whether anything is still bound to it, a temporary
// file by whether the process of its id started before the file was last
// written. The files of a living process, this process's own and whatever
// cannot be judged are left alone. Nothing without a desktop folder.
int sweepDesktopFolder();

}  // namespace zvplat
