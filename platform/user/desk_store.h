// The desktop folder shared by one user's processes: handle numbers,
// registered message names, the order of the top-level windows, the
// foreground, and one file per process listing its windows. Without a usable
// folder the same tables live in this process's memory.
#pragma once
#include "zvplat/win_user.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zvplat::desk {

// One copy of the window system: the process and a number drawn by this copy
// at its start. Two of our libraries loaded into one process each carry their
// own copy, with its own windows, list file and socket.
struct Endpoint {
    uint32_t pid = 0;
    uint32_t instance = 0;
    std::string name() const { return std::to_string(pid) + "." + std::to_string(instance); }
    bool operator==(const Endpoint &) const = default;
};
Endpoint ownEndpoint();

// One window as published (or as read back from another process's file).
struct WinInfo {
    uint32_t hwnd = 0;
    uint32_t parent = 0;
    uint32_t owner = 0;
    DWORD processId = 0;
    uint32_t instance = 0;  // of the copy that owns it
    DWORD threadId = 0;
    DWORD reportedProcessId = 0;
    DWORD style = 0;
    RECT rect{};
    bool isVisible = false;
    bool isIconic = false;
    int childIndex = 0;  // place among its siblings, top first
    bool isScrollSet[2] = {false, false};
    SCROLLINFO scroll[2]{};
    std::string className;
    std::string title;
};

// The desktop folder in use ("" when there is none); found at first use.
std::string storeDir();
// Forgets the folder and the in-memory tables.
void resetStore();

// After the folder was removed and taken up again on the same path: the
// cached views are dropped, and the handle counter and the registered
// message names that this copy has used are written to the new folder.
void republishTables();

// The first of count fresh handle numbers.
uint32_t allocHandles(uint32_t count);
// Id of a registered message name (any case), made when new; 0 on failure.
UINT registeredMessageId(const std::string &name);

// Top-level window order, top first.
std::vector<uint32_t> windowOrder();
void raiseInOrder(uint32_t hwnd);
void lowerInOrder(uint32_t hwnd);
void removeFromOrder(const std::vector<uint32_t> &hwnds);

struct Foreground {
    uint32_t window = 0;
    uint32_t focus = 0;
};
Foreground readForeground();
void writeForeground(const Foreground &fg);

// The name of a copy's window list in the desktop folder.
std::string windowsFileName(const Endpoint &copy);
// This process's windows, replacing its earlier list.
void writeOwnWindows(const std::vector<WinInfo> &windows);
void removeOwnWindows();
// The windows of the other living processes of the desktop (ended processes,
// also those whose id was reused, are skipped).
std::vector<WinInfo> otherWindows();
// One window of another living process, as otherWindows() would list it;
// nothing when no living process lists it. Asks only after that window's
// owner, not after every process of the desktop.
std::optional<WinInfo> otherWindow(uint32_t hwnd);
// Whether the copy that published windows under this name still lives.
bool isPeerAlive(const Endpoint &peer);
inline Endpoint endpointOf(const WinInfo &w) {
    return Endpoint{w.processId, w.instance};
}

// Text form of a window list, one line per window.
std::string formatWindows(const std::vector<WinInfo> &windows);
std::vector<WinInfo> parseWindows(const std::string &text, const Endpoint &owner);
// Start time of a process (clock ticks since boot), 0 when it does not exist.
uint64_t processStartTime(DWORD pid);
// Whether the process that started at startTime has ended: its id names no
// process, or one started at another time. A look that fails for another
// cause (no descriptor left, a busy system) says it has not: a living
// process's windows are never taken for gone on a failed look.
bool hasProcessEnded(DWORD pid, uint64_t startTime);

}  // namespace zvplat::desk
