// The extra raw-input device: while the library is loaded, every call of the
// host process to the two raw-input functions of the user-interface library
// reaches gridl and gridiw first; the device list gains one HID multi-axis
// controller, and that entry's handle is described as one.
#include <algorithm>
#include <cstring>

#include "mhook.h"
#include "siapp_state.h"

typedef UINT (*GetRawInputDeviceListFn)(PRAWINPUTDEVICELIST, UINT *, UINT);
typedef UINT (*GetRawInputDeviceInfoWFn)(HANDLE, UINT, LPVOID, UINT *);

SIAPP_INTERNAL GetRawInputDeviceListFn gOrigGetRawInputDeviceList;
SIAPP_INTERNAL GetRawInputDeviceInfoWFn gOrigGetRawInputDeviceInfoW;
SIAPP_INTERNAL bool gIsHookInstalled;
SIAPP_INTERNAL HANDLE gFkHandle;
SIAPP_INTERNAL UINT gridl(PRAWINPUTDEVICELIST list, UINT *numDevices, UINT entrySize);
SIAPP_INTERNAL UINT gridiw(HANDLE device, UINT command, LPVOID data, UINT *size);
SIAPP_INTERNAL BOOL DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpReserved);

GetRawInputDeviceListFn gOrigGetRawInputDeviceList = nullptr;
GetRawInputDeviceInfoWFn gOrigGetRawInputDeviceInfoW = nullptr;
bool gIsHookInstalled = false;
HANDLE gFkHandle = nullptr;

namespace {

constexpr const char *HOOK_CLASS = "Hk";
constexpr UINT RAW_INPUT_FAILED = static_cast<UINT>(-1);
// The extra device's description.
constexpr DWORD FAKE_VENDOR_ID = 0x046D;
constexpr DWORD FAKE_PRODUCT_ID = 0xC627;
constexpr DWORD FAKE_VERSION = 0x0404;
constexpr USHORT USAGE_PAGE_GENERIC_DESKTOP = 1;
constexpr USHORT USAGE_MULTI_AXIS_CONTROLLER = 8;
// The extra device's handle lies this far above the largest of the others.
constexpr uintptr_t FAKE_HANDLE_STEP = 4;

// The handle of the extra device when the system listed count devices.
HANDLE fakeHandleAfter(const RAWINPUTDEVICELIST *list, UINT count) {
    uintptr_t largest = 0;
    for (UINT i = 0; i < count; ++i) {
        SIAPP_LOG_AS(CRT, HOOK_CLASS, "gridl") << "hDv: " << Util::toString(list[i].hDevice)
                                               << ", dwType: " << list[i].dwType << LOG_END;
        largest = std::max(largest, reinterpret_cast<uintptr_t>(list[i].hDevice));
    }
    return reinterpret_cast<HANDLE>(largest + FAKE_HANDLE_STEP);
}

void logSystemInfo(const RID_DEVICE_INFO &info) {
    SIAPP_LOG_AS(CRT, HOOK_CLASS, "gridiw")
        << "cbSize: " << info.cbSize << ", dwType: " << info.dwType << LOG_END;
    if (info.dwType != RIM_TYPEHID)
        return;
    SIAPP_LOG_AS(CRT, HOOK_CLASS, "gridiw")
        << "vendorID: 0x" << std::hex << info.hid.dwVendorId << ", productID: 0x"
        << info.hid.dwProductId << std::dec << LOG_END;
    SIAPP_LOG_AS(CRT, HOOK_CLASS, "gridiw")
        << "dwVersionNumber: " << info.hid.dwVersionNumber << LOG_END;
    SIAPP_LOG_AS(CRT, HOOK_CLASS, "gridiw")
        << "usUsagePage: " << info.hid.usUsagePage << ", usUsage: " << info.hid.usUsage << LOG_END;
}

// Everything but cbSize, which stays as the caller set it.
void writeFakeInfo(RID_DEVICE_INFO &info) {
    info.dwType = RIM_TYPEHID;
    info.hid.dwVendorId = FAKE_VENDOR_ID;
    info.hid.dwProductId = FAKE_PRODUCT_ID;
    info.hid.dwVersionNumber = FAKE_VERSION;
    info.hid.usUsagePage = USAGE_PAGE_GENERIC_DESKTOP;
    info.hid.usUsage = USAGE_MULTI_AXIS_CONTROLLER;
}

void logReason(const char *reason, HINSTANCE hinstDLL, LPVOID lpReserved) {
    SIAPP_LOG(CRT, "DllMain") << reason << ": hinstDLL: " << Util::toString(hinstDLL)
                              << ", lpReserved: " << Util::toString(lpReserved) << LOG_END;
}

void installHooks() {
    if (gIsHookInstalled)
        return;
    Mhook_SetHook(reinterpret_cast<PVOID *>(&gOrigGetRawInputDeviceList),
                  reinterpret_cast<PVOID>(&gridl));
    Mhook_SetHook(reinterpret_cast<PVOID *>(&gOrigGetRawInputDeviceInfoW),
                  reinterpret_cast<PVOID>(&gridiw));
    gIsHookInstalled = true;
}

void removeHooks() {
    if (!gIsHookInstalled)
        return;
    Mhook_Unhook(reinterpret_cast<PVOID *>(&gOrigGetRawInputDeviceInfoW));
    Mhook_Unhook(reinterpret_cast<PVOID *>(&gOrigGetRawInputDeviceList));
    gIsHookInstalled = false;
}

HINSTANCE thisLibrary() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&thisLibrary), &module);
    return module;
}

// A looked-up function with its own signature.
template <typename F> F asFunction(FARPROC proc) {
    return reinterpret_cast<F>(reinterpret_cast<void *>(proc));
}

// The platform's loader calls no entry point: the library's own start-up
// step looks the two functions up and calls DllMain to attach, after its
// globals and the logger exist (siapp_state.cpp). The detach is registered
// then, so that it runs at unload before the logger and the globals go.
struct DetachAtUnload {
    ~DetachAtUnload() { DllMain(thisLibrary(), DLL_PROCESS_DETACH, nullptr); }
};

__attribute__((constructor(104))) void attachSiApp() {
    HMODULE user = GetModuleHandleA("user32");
    gOrigGetRawInputDeviceList =
        asFunction<GetRawInputDeviceListFn>(GetProcAddress(user, "GetRawInputDeviceList"));
    gOrigGetRawInputDeviceInfoW =
        asFunction<GetRawInputDeviceInfoWFn>(GetProcAddress(user, "GetRawInputDeviceInfoW"));
    DllMain(thisLibrary(), DLL_PROCESS_ATTACH, nullptr);
    static DetachAtUnload detach;
}

}  // namespace

BOOL DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpReserved) {
    switch (fdwReason) {
        case DLL_PROCESS_ATTACH:
            logReason("DLL_PROCESS_ATTACH", hinstDLL, lpReserved);
            installHooks();
            break;
        case DLL_PROCESS_DETACH:
            logReason("DLL_PROCESS_DETACH", hinstDLL, lpReserved);
            removeHooks();
            break;
        case DLL_THREAD_ATTACH: logReason("DLL_THREAD_ATTACH", hinstDLL, lpReserved); break;
        case DLL_THREAD_DETACH: logReason("DLL_THREAD_DETACH", hinstDLL, lpReserved); break;
        default: break;
    }
    return TRUE;
}

// The extra entry goes only into a free slot, the one after the system's
// entries; a list without one is left as the system wrote it.
UINT gridl(PRAWINPUTDEVICELIST list, UINT *numDevices, UINT entrySize) {
    const UINT ret = gOrigGetRawInputDeviceList(list, numDevices, entrySize);
    const UINT count = numDevices != nullptr ? *numDevices : 0;
    SIAPP_LOG_AS(CRT, HOOK_CLASS, "gridl") << "ret: " << ret << ", num: " << count << LOG_END;
    if (ret == RAW_INPUT_FAILED) {
        SIAPP_LOG_AS(ERR, HOOK_CLASS, "gridl")
            << "Calling GetRawInputDeviceList() failed!" << LOG_END;
        return ret;
    }
    if (list == nullptr) {
        *numDevices = count + 1;
        SIAPP_LOG_AS(CRT, HOOK_CLASS, "gridl") << "*num: " << *numDevices << LOG_END;
        return ret;
    }
    if (ret >= count)
        return ret;
    gFkHandle = fakeHandleAfter(list, ret);
    SIAPP_LOG_AS(CRT, HOOK_CLASS, "gridl") << "gFkHandle: " << Util::toString(gFkHandle) << LOG_END;
    list[ret].hDevice = gFkHandle;
    list[ret].dwType = RIM_TYPEHID;
    return ret;
}

// The description is written only where a whole record fits.
UINT gridiw(HANDLE device, UINT command, LPVOID data, UINT *size) {
    const UINT ret = gOrigGetRawInputDeviceInfoW(device, command, data, size);
    SIAPP_LOG_AS(CRT, HOOK_CLASS, "gridiw")
        << "gFkHandle: " << Util::toString(gFkHandle) << ", hDv: " << Util::toString(device)
        << ", rdiP: " << Util::toString(data) << LOG_END;
    const bool isWholeRecord = command == RIDI_DEVICEINFO && data != nullptr && size != nullptr &&
                               *size >= sizeof(RID_DEVICE_INFO);
    if (!isWholeRecord)
        return ret;
    RID_DEVICE_INFO *info = static_cast<RID_DEVICE_INFO *>(data);
    logSystemInfo(*info);
    if (device == gFkHandle) {
        writeFakeInfo(*info);
        SIAPP_LOG_AS(CRT, HOOK_CLASS, "gridiw") << "Data set." << LOG_END;
    }
    return ret;
}
