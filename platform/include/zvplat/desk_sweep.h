// What processes that have ended left in the desktop folder: their window
// lists, their message sockets ("sock.<pid>.<n>") and the temporary files of
// their unfinished writes ("<file>.zvtmp.<pid>.<n>"). A process that ends
// cleanly takes its files with it; one that is killed cannot, and nobody
// else would ever remove them.
#pragma once

namespace zvplat {

// Removes from this user's desktop folder every entry of a process that has
// ended; how many were removed (a list with its socket counts once). A
// process is judged by what every process can see of it, never by its id,
// which names another process in another process namespace, or none: a
// list by the hold its writer keeps on it for its life, a socket by whether
// anything is still bound to it, a temporary file by whether its writer
// still holds it (one that nobody holds is left for a few seconds after its
// last write). A list written by a copy that does not hold it is judged by
// the process start time it records. The files of a living process, this
// process's own and whatever cannot be judged are left alone. Nothing
// without a desktop folder.
int sweepDesktopFolder();

}  // namespace zvplat
