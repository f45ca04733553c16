// The kept windows of other processes (zvplat/desk_keep.h), as the desktop
// view and the datagram link use them.
#pragma once
#include "desk_store.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zvplat::desk {

// The kept windows that stand in for a missing list: their process lives
// but has no window list in the folder in use. skip: hwnds the view has
// already.
std::vector<WinInfo> keptStandIns(const std::vector<uint32_t> &skip);
// The same for one window: the kept window of that handle when it stands in.
std::optional<WinInfo> keptStandIn(uint32_t hwnd);
// One datagram to that copy through a kept connection: 0, the errno of the
// failure, or ENOENT when no window of that copy is kept.
int sendKept(const Endpoint &to, const void *data, size_t len, int flags);

}  // namespace zvplat::desk
