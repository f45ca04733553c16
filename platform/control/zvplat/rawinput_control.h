// Test control of the raw-input family: the devices that the system lists.
// Never used by product code.
#pragma once
#include "zvplat/win_rawinput.h"
#include <vector>

namespace zvplat {

struct RawInputDevice {
    HANDLE mHandle = nullptr;
    RID_DEVICE_INFO mInfo{};  // mInfo.dwType is the device's type
};

// The devices that GetRawInputDeviceList lists from now on, in this order.
void setRawInputDevices(const std::vector<RawInputDevice> &devices);

}  // namespace zvplat
