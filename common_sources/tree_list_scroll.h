// Scrolling the tree, list or edit window under the cursor with the cap,
// instead of moving the drawing; run on the host's main thread.
#pragma once
#include <functional>
#include <string>

#include "windows.h"

namespace treescroll {

enum class ScrollKind {
    NONE,
    TREE,
    LIST,
    WHEEL
};

// The kind of a window by its class name: parts of the name for trees and
// lists (case-sensitive, in table order), the whole name for the wheel kind.
ScrollKind scrollKindOf(const std::string &className);

// The pause of one scrolling step, in milliseconds.
using Pause = std::function<void(int ms)>;

// x, y, z: the cap's raw values. True when the motion went to scrolling (or
// was swallowed without it); false lets the step navigate.
bool scrollWindowAtCursor(int x, int y, int z, const Pause &pause);

}  // namespace treescroll

// The smallest visible window under pt: the window there, refined to its
// smallest overlapping sibling and then, level by level, to its smallest child
// under the point. Null when there is no window.
HWND getSmallestWindowAt(POINT pt);
