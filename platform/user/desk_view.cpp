#include "desk_view.h"

#include "desk_kept.h"

#include <unistd.h>

#include <algorithm>
#include <unordered_map>

namespace zvplat::desk {

std::vector<WinInfo> localInfos(State &st) {
    std::vector<WinInfo> infos;
    const DWORD pid = static_cast<DWORD>(::getpid());
    for (const auto &[h, w] : st.windows) {
        WinInfo i;
        i.hwnd = handleValue(h);
        i.parent = handleValue(w.parent);
        i.owner = handleValue(w.owner);
        i.processId = pid;
        i.instance = ownEndpoint().instance;
        i.threadId = w.threadId;
        i.reportedProcessId = w.reportedProcessId;
        i.style = w.style;
        // Children keep their place relative to the parent; published on the screen.
        i.rect = w.rect;
        // Adds the left and top of each ancestor in turn: a child at left 5 in a parent at 10,
        // itself inside a top-level window at 100, is published at 115. The right edge moves by
        // the same left offset, which keeps the width.
        for (const Window *p = findWindow(st, w.parent); p != nullptr;
             p = findWindow(st, p->parent)) {
            i.rect.left += p->rect.left;
            i.rect.right += p->rect.left;
            i.rect.top += p->rect.top;
            i.rect.bottom += p->rect.top;
        }
        i.isVisible = w.isVisible;
        i.isIconic = w.isIconic;
        if (const Window *p = findWindow(st, w.parent)) {
            auto at = std::find(p->children.begin(), p->children.end(), h);
            i.childIndex = static_cast<int>(at - p->children.begin());
        }
        for (int bar = 0; bar < 2; ++bar) {
            i.isScrollSet[bar] = w.scroll[bar].isSet;
            i.scroll[bar] = w.scroll[bar].info;
        }
        i.className = w.className;
        i.title = w.title;
        infos.push_back(i);
    }
    return infos;
}

std::optional<WinInfo> findWindowInfo(uint32_t h) {
    if (h == 0)
        return std::nullopt;
    {
        State &st = state();
        std::lock_guard<std::mutex> lock(st.mutex);
        if (findWindow(st, toHwnd(h)) != nullptr) {
            for (WinInfo &w : localInfos(st))
                if (w.hwnd == h)
                    return w;
        }
    }
    if (std::optional<WinInfo> other = otherWindow(h))
        return other;
    return keptStandIn(h);
}

DesktopView::DesktopView() {
    {
        State &st = state();
        std::lock_guard<std::mutex> lock(st.mutex);
        mWindows = localInfos(st);
    }
    std::vector<WinInfo> others = otherWindows();
    mWindows.insert(mWindows.end(), others.begin(), others.end());
    // Kept windows of processes that have no list in this folder (one made
    // anew that they have not taken up) stand in for their list.
    std::vector<uint32_t> present;
    present.reserve(mWindows.size());
    for (const WinInfo &w : mWindows)
        present.push_back(w.hwnd);
    std::vector<WinInfo> standIns = keptStandIns(present);
    mWindows.insert(mWindows.end(), standIns.begin(), standIns.end());
    std::vector<uint32_t> order = windowOrder();
    std::unordered_map<uint32_t, size_t> rank;
    for (size_t i = 0; i < order.size(); ++i)
        rank.emplace(order[i], i);
    for (const WinInfo &w : mWindows)
        if (w.parent == 0)
            mTopLevel.push_back(w.hwnd);
    // Windows missing from the order (just made elsewhere) come last, newest first.
    std::stable_sort(mTopLevel.begin(), mTopLevel.end(), [&rank](uint32_t a, uint32_t b) {
        auto ra = rank.find(a);
        auto rb = rank.find(b);
        // Unranked windows share SIZE_MAX and fall through to the larger handle first: with the
        // order {30, 10}, the windows 10, 30, 41 and 42 come out as 30, 10, 42, 41.
        size_t va = ra == rank.end() ? SIZE_MAX : ra->second;
        size_t vb = rb == rank.end() ? SIZE_MAX : rb->second;
        if (va != vb)
            return va < vb;
        return a > b;
    });
}

const WinInfo *DesktopView::find(uint32_t h) const {
    if (h == 0)
        return nullptr;
    for (const WinInfo &w : mWindows)
        if (w.hwnd == h)
            return &w;
    return nullptr;
}

std::vector<uint32_t> DesktopView::children(uint32_t h) const {
    std::vector<const WinInfo *> kids;
    // Top-level windows carry parent 0, so without the test of h a query for 0 would return them
    // as children.
    for (const WinInfo &w : mWindows)
        if (w.parent == h && h != 0)
            kids.push_back(&w);
    std::sort(kids.begin(), kids.end(),
              [](const WinInfo *a, const WinInfo *b) { return a->childIndex < b->childIndex; });
    std::vector<uint32_t> out;
    for (const WinInfo *k : kids)
        out.push_back(k->hwnd);
    return out;
}

std::vector<uint32_t> DesktopView::siblings(uint32_t h) const {
    const WinInfo *w = find(h);
    if (w == nullptr)
        return {};
    return w->parent == 0 ? mTopLevel : children(w->parent);
}

bool DesktopView::isShown(uint32_t h) const {
    // The walk ends at parent 0 or at a parent the snapshot does not hold. An unknown h never
    // enters the loop, and the last line turns that into false.
    for (const WinInfo *w = find(h); w != nullptr; w = find(w->parent))
        if (!w->isVisible)
            return false;
    return find(h) != nullptr;
}

}  // namespace zvplat::desk
