// Windows of other processes that this process keeps reaching while their
// process lives, whatever becomes of the desktop folder: when the folder is
// removed and made anew, a process that has not taken the new folder up has
// neither its window list nor its socket there, and its kept windows are
// still found and still get posted messages (through a connection made when
// the window was kept). Once the process publishes in the folder again, the
// folder speaks for it as for any other.
#pragma once
#include "zvplat/win_types.h"

namespace zvplat {

// Keeps the window of another process, as the desktop shows it now: false
// when there is no such window (or it is one of this process's).
bool keepWindowReachable(HWND window);
// Lets a kept window go; nothing when it is not kept.
void forgetKeptWindow(HWND window);

}  // namespace zvplat
