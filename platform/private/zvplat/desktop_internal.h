// What the other platform families use of the window family: boxes and menus
// that keep a window thread serving its messages, and the list of the
// desktop's top-level windows. Inside the platform layer only.
#pragma once
#include "zvplat/win_user.h"
#include <cstddef>
#include <functional>
#include <vector>

namespace zvplat {

// The most posted messages a thread's queue holds, as the system's default
// quota: a post to a full queue fails at once (ERROR_NOT_ENOUGH_QUOTA)
// instead of waiting.
inline constexpr size_t kPostedQueueLimit = 10000;

// The calling thread keeps dispatching its posted and sent messages (and its
// timers and paints) until isDone() is true. isDone is checked before the
// first wait and after every message or wake. A WM_QUIT met on the way stays
// queued for the thread's own loop.
void runModalLoop(const std::function<bool()> &isDone);
// Makes a modal loop (or a GetMessageA wait) on that thread of this process
// check again; harmless when the thread is not waiting.
void wakeModalLoop(DWORD threadId);
// Whether the calling thread owns a window.
bool threadHasWindows();
// The top-level windows of every process of the desktop, top first.
std::vector<HWND> desktopTopLevelWindows();

}  // namespace zvplat
