// The key table of a US keyboard: virtual keys, scan codes and characters.
#pragma once
#include "zvplat/win_input.h"

namespace zvplat {

// MapVirtualKeyA's work: code and mapType as there; 0 when there is no mapping.
UINT mapKey(UINT code, UINT mapType);

}  // namespace zvplat
