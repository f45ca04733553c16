// The raw-input devices of the process: a table that the control sets, and
// the two functions over it, both redirectable by the hook kit.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "windows.h"
#include "zvplat/hook_site.h"
#include "zvplat/rawinput_control.h"

namespace {

// Answers the two device queries from one in-memory table. A call enters through the public
// function, which picks the replacement or the system body from its hook site; the system bodies
// check the arguments, then read the table under the mutex. setRawInputDevices() swaps the whole
// table under the same mutex, so a query sees either the old list or the new one, not a mix.
std::mutex &devicesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<zvplat::RawInputDevice> &devices() {
    static std::vector<zvplat::RawInputDevice> list;
    return list;
}

constexpr UINT RAW_INPUT_FAILED = static_cast<UINT>(-1);

UINT failWith(DWORD code) {
    SetLastError(code);
    return RAW_INPUT_FAILED;
}

UINT systemDeviceList(PRAWINPUTDEVICELIST list, UINT *numDevices, UINT entrySize) {
    if (numDevices == nullptr || entrySize != sizeof(RAWINPUTDEVICELIST))
        return failWith(ERROR_INVALID_PARAMETER);
    // Held for the count and the copy, so both describe the same table.
    std::lock_guard<std::mutex> lock(devicesMutex());
    const UINT count = static_cast<UINT>(devices().size());
    if (list == nullptr) {
        *numDevices = count;
        return 0;
    }
    // With room for 1 and 3 devices, *numDevices becomes 3 and no entry is written.
    if (*numDevices < count) {
        *numDevices = count;
        return failWith(ERROR_INSUFFICIENT_BUFFER);
    }
    for (UINT i = 0; i < count; ++i) {
        list[i].hDevice = devices()[i].mHandle;
        list[i].dwType = devices()[i].mInfo.dwType;
    }
    return count;
}

UINT systemDeviceInfo(HANDLE device, UINT command, LPVOID data, UINT *size) {
    if (size == nullptr || command != RIDI_DEVICEINFO)
        return failWith(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(devicesMutex());
    const auto &list = devices();
    auto it = std::find_if(list.begin(), list.end(), [device](const zvplat::RawInputDevice &d) {
        return d.mHandle == device;
    });
    if (it == list.end())
        return failWith(ERROR_INVALID_HANDLE);
    if (data == nullptr) {
        *size = sizeof(RID_DEVICE_INFO);
        return 0;
    }
    if (*size < sizeof(RID_DEVICE_INFO)) {
        *size = sizeof(RID_DEVICE_INFO);
        return failWith(ERROR_INSUFFICIENT_BUFFER);
    }
    // A copy is patched, because cbSize must be right whatever the control stored, and the table
    // stays unchanged.
    RID_DEVICE_INFO info = it->mInfo;
    info.cbSize = sizeof(RID_DEVICE_INFO);
    std::memcpy(data, &info, sizeof(info));
    return sizeof(RID_DEVICE_INFO);
}

// These index the array in rawInputHookSites(), so both must keep the same order.
enum RawInputSite {
    LIST_SITE,
    INFO_SITE,
    SITE_COUNT
};

}  // namespace

std::span<zvplat::HookSite> zvplat::rawInputHookSites() {
    // Static, so a redirect set through the returned span is still there when the public functions
    // look again.
    static zvplat::HookSite sites[SITE_COUNT] = {
        {"user32", "GetRawInputDeviceList", reinterpret_cast<void *>(&GetRawInputDeviceList),
         reinterpret_cast<void *>(&systemDeviceList)},
        {"user32", "GetRawInputDeviceInfoW", reinterpret_cast<void *>(&GetRawInputDeviceInfoW),
         reinterpret_cast<void *>(&systemDeviceInfo)},
    };
    return sites;
}

UINT GetRawInputDeviceList(PRAWINPUTDEVICELIST list, UINT *numDevices, UINT entrySize) {
    return zvplat::rawInputHookSites()[LIST_SITE].target<decltype(&systemDeviceList)>()(
        list, numDevices, entrySize);
}

UINT GetRawInputDeviceInfoW(HANDLE device, UINT command, LPVOID data, UINT *size) {
    return zvplat::rawInputHookSites()[INFO_SITE].target<decltype(&systemDeviceInfo)>()(
        device, command, data, size);
}

void zvplat::setRawInputDevices(const std::vector<RawInputDevice> &list) {
    std::lock_guard<std::mutex> lock(devicesMutex());
    devices() = list;
}
