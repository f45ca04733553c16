// The daemon transport's clock held by the test (zvtest::heldClock) for as
// long as this object lasts; the steady clock again afterwards.
#pragma once

#include "stood_for_clock.h"
#include "trncv_com.h"

namespace zvtest {

struct HeldTransportClock {
    HeldTransportClock() { TrncvCom::setClock(&heldClock); }
    ~HeldTransportClock() { TrncvCom::setClock(nullptr); }
    HeldTransportClock(const HeldTransportClock &) = delete;
    HeldTransportClock &operator=(const HeldTransportClock &) = delete;
};

}  // namespace zvtest
