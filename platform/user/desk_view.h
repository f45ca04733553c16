// One look at every window of the desktop, this process's and the others',
// for the queries.
#pragma once
#include "desk_state.h"
#include "desk_store.h"

#include <optional>
#include <vector>

namespace zvplat::desk {

// Under the lock: this process's windows as published.
std::vector<WinInfo> localInfos(State &st);

// One window as DesktopView().find(h) would give it, this process's or
// another's, without reading the whole desktop: for the calls that name one
// window (a post, a send), whose cost must not grow with the desktop.
std::optional<WinInfo> findWindowInfo(uint32_t h);

class DesktopView {
public:
    // Reads the desktop now.
    DesktopView();

    const WinInfo *find(uint32_t h) const;
    // Top-level windows, top first.
    const std::vector<uint32_t> &topLevel() const { return mTopLevel; }
    // Children of a window, top first.
    std::vector<uint32_t> children(uint32_t h) const;
    // Siblings of a window (itself included), top first.
    std::vector<uint32_t> siblings(uint32_t h) const;
    // Whether the window and all its ancestors are visible.
    bool isShown(uint32_t h) const;

private:
    std::vector<WinInfo> mWindows;
    std::vector<uint32_t> mTopLevel;
};

}  // namespace zvplat::desk
