// The extra raw-input device: a host that lists its raw-input devices while
// the library is loaded finds one HID multi-axis controller more; unloading
// the library gives the system's answers back.
#include <cstring>
#include <string>
#include <vector>

#include "siapp_open_library.h"
#include "zvplat/hook_control.h"
#include "zvplat/rawinput_control.h"

namespace {

constexpr UINT FAILED = static_cast<UINT>(-1);
constexpr UINT ENTRY = sizeof(RAWINPUTDEVICELIST);

HANDLE handle(uintptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

// Three devices of the system: a mouse, a keyboard and a HID device; the
// handles are not in order.
std::vector<zvplat::RawInputDevice> threeDevices() {
    std::vector<zvplat::RawInputDevice> devices(3);
    devices[0].mHandle = handle(0x100);
    devices[0].mInfo.dwType = RIM_TYPEMOUSE;
    devices[0].mInfo.mouse.dwNumberOfButtons = 5;
    devices[1].mHandle = handle(0x3F0);
    devices[1].mInfo.dwType = RIM_TYPEKEYBOARD;
    devices[2].mHandle = handle(0x200);
    devices[2].mInfo.dwType = RIM_TYPEHID;
    devices[2].mInfo.hid = {0x1234, 0x5678, 1, 12, 1};
    return devices;
}

// The description of the extra device as a host reads it: offsets 4 to 23.
std::vector<uint8_t> fakeDescription() {
    return {2, 0, 0, 0, 0x6D, 0x04, 0, 0, 0x27, 0xC6, 0, 0, 0x04, 0x04, 0, 0, 1, 0, 8, 0};
}

std::vector<uint8_t> bytes(const RID_DEVICE_INFO &info, size_t from, size_t to) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&info);
    return std::vector<uint8_t>(p + from, p + to);
}

class SiAppRawInputTest : public siapptest::OpenSiAppTest {
protected:
    void TearDown() override {
        OpenSiAppTest::TearDown();
        zvplat::setRawInputDevices({});
    }
};

struct ListCase {
    const char *name;
    size_t systemDevices;
    UINT capacity;
    UINT result;
    UINT numAfter;
    bool isExtraWritten;
    uintptr_t extraHandle;
};

TEST_F(SiAppRawInputTest, TheListGainsTheExtraDeviceInAFreeSlot) {
    const ListCase cases[] = {
        {"3 devices, room for 4", 3, 4, 3, 4, true, 0x3F4},
        {"3 devices, room for 6", 3, 6, 3, 6, true, 0x3F4},
        {"3 devices, exact room", 3, 3, 3, 3, false, 0},
        {"3 devices, room for none", 3, 0, FAILED, 3, false, 0},
        {"no devices, room for 1", 0, 1, 0, 1, true, 4},
        {"no devices, room for none", 0, 0, 0, 0, false, 0},
    };
    load();
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<zvplat::RawInputDevice> devices = threeDevices();
        devices.resize(c.systemDevices);
        zvplat::setRawInputDevices(devices);

        UINT num = 99;
        EXPECT_EQ(GetRawInputDeviceList(nullptr, &num, ENTRY), 0u);
        EXPECT_EQ(num, c.systemDevices + 1);

        std::vector<RAWINPUTDEVICELIST> list(8, RAWINPUTDEVICELIST{handle(0xEE), 77});
        *lib().fkHandleP = handle(0xDD);
        num = c.capacity;
        EXPECT_EQ(GetRawInputDeviceList(list.data(), &num, ENTRY), c.result);
        EXPECT_EQ(num, c.numAfter);
        for (size_t i = 0; i < c.systemDevices && c.result != FAILED; ++i) {
            EXPECT_EQ(list[i].hDevice, devices[i].mHandle);
            EXPECT_EQ(list[i].dwType, devices[i].mInfo.dwType);
        }
        const size_t slot = c.systemDevices;
        if (c.isExtraWritten) {
            EXPECT_EQ(list[slot].hDevice, handle(c.extraHandle));
            EXPECT_EQ(list[slot].dwType, static_cast<DWORD>(RIM_TYPEHID));
            EXPECT_EQ(*lib().fkHandleP, handle(c.extraHandle));
        } else {
            EXPECT_EQ(list[slot].hDevice, handle(0xEE));
            EXPECT_EQ(list[slot].dwType, 77u);
            EXPECT_EQ(*lib().fkHandleP, handle(0xDD));
        }
        // Nothing past the free slot.
        EXPECT_EQ(list[slot + 1].hDevice, handle(0xEE));
    }
    EXPECT_NE(logText().find("Calling GetRawInputDeviceList() failed!"), std::string::npos);
}

struct InfoCase {
    const char *name;
    uintptr_t device;
    UINT command;
    bool hasData;
    UINT size;
    bool isDescribed;
};

TEST_F(SiAppRawInputTest, TheExtraHandleIsDescribedOnlyWhereAWholeRecordFits) {
    load();
    zvplat::setRawInputDevices(threeDevices());
    std::vector<RAWINPUTDEVICELIST> list(4);
    UINT num = 4;
    ASSERT_EQ(GetRawInputDeviceList(list.data(), &num, ENTRY), 3u);
    const uintptr_t extra = 0x3F4;
    const InfoCase cases[] = {
        {"extra handle, whole record", extra, RIDI_DEVICEINFO, true, 32, true},
        {"extra handle, larger buffer", extra, RIDI_DEVICEINFO, true, 40, true},
        {"extra handle, no data (size query)", extra, RIDI_DEVICEINFO, false, 32, false},
        {"extra handle, a buffer one byte short", extra, RIDI_DEVICEINFO, true, 31, false},
        {"extra handle, another command", extra, RIDI_DEVICENAME, true, 32, false},
        {"a system device", 0x200, RIDI_DEVICEINFO, true, 32, false},
    };
    for (const InfoCase &c : cases) {
        SCOPED_TRACE(c.name);
        RID_DEVICE_INFO info;
        std::memset(&info, 0xAB, sizeof(info));
        info.cbSize = 0x55;
        UINT size = c.size;
        const UINT systemResult = c.device == extra ? FAILED : sizeof(RID_DEVICE_INFO);
        EXPECT_EQ(
            GetRawInputDeviceInfoW(handle(c.device), c.command, c.hasData ? &info : nullptr, &size),
            systemResult);
        if (c.isDescribed) {
            EXPECT_EQ(info.cbSize, 0x55u);
            EXPECT_EQ(bytes(info, 4, 24), fakeDescription());
            EXPECT_EQ(bytes(info, 24, 32), std::vector<uint8_t>(8, 0xAB));
        } else if (c.device == extra) {
            RID_DEVICE_INFO untouched;
            std::memset(&untouched, 0xAB, sizeof(untouched));
            untouched.cbSize = 0x55;
            EXPECT_EQ(bytes(info, 0, 32), bytes(untouched, 0, 32));
        } else {
            EXPECT_EQ(info.dwType, static_cast<DWORD>(RIM_TYPEHID));
            EXPECT_EQ(info.hid.dwVendorId, 0x1234u);
        }
    }
    const std::string log = logText();
    EXPECT_NE(log.find("Data set."), std::string::npos);
    EXPECT_NE(log.find("vendorID: 0x1234, productID: 0x5678"), std::string::npos);
}

TEST_F(SiAppRawInputTest, BeforeTheFirstListTheNullHandleIsTheExtraDevice) {
    load();
    RID_DEVICE_INFO info{};
    info.cbSize = sizeof(info);
    UINT size = sizeof(info);
    EXPECT_EQ(GetRawInputDeviceInfoW(nullptr, RIDI_DEVICEINFO, &info, &size), FAILED);
    EXPECT_EQ(bytes(info, 4, 24), fakeDescription());
}

TEST_F(SiAppRawInputTest, LoadingSetsTheHooksAndUnloadingRemovesThem) {
    zvplat::setRawInputDevices(threeDevices());
    UINT num = 0;
    ASSERT_EQ(GetRawInputDeviceList(nullptr, &num, ENTRY), 0u);
    EXPECT_EQ(num, 3u);
    EXPECT_FALSE(zvplat::isHooked("user32", "GetRawInputDeviceList"));

    load();
    EXPECT_TRUE(*lib().isHookInstalledP);
    EXPECT_TRUE(zvplat::isHooked("user32", "GetRawInputDeviceList"));
    EXPECT_TRUE(zvplat::isHooked("user32", "GetRawInputDeviceInfoW"));
    ASSERT_EQ(GetRawInputDeviceList(nullptr, &num, ENTRY), 0u);
    EXPECT_EQ(num, 4u);
    // A second attach sets nothing twice; a thread's attach only logs.
    lib().dllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
    lib().dllMain(nullptr, DLL_THREAD_ATTACH, nullptr);
    ASSERT_EQ(GetRawInputDeviceList(nullptr, &num, ENTRY), 0u);
    EXPECT_EQ(num, 4u);
    const std::string log = logText();
    EXPECT_NE(log.find("DLL_PROCESS_ATTACH: hinstDLL: "), std::string::npos);
    EXPECT_NE(log.find("DLL_THREAD_ATTACH: hinstDLL: "), std::string::npos);

    unload();
    EXPECT_FALSE(zvplat::isHooked("user32", "GetRawInputDeviceList"));
    EXPECT_FALSE(zvplat::isHooked("user32", "GetRawInputDeviceInfoW"));
    ASSERT_EQ(GetRawInputDeviceList(nullptr, &num, ENTRY), 0u);
    EXPECT_EQ(num, 3u);
    RID_DEVICE_INFO info{};
    UINT size = sizeof(info);
    EXPECT_EQ(GetRawInputDeviceInfoW(nullptr, RIDI_DEVICEINFO, &info, &size), FAILED);
    EXPECT_EQ(info.dwType, 0u);
    EXPECT_NE(logText().find("DLL_PROCESS_DETACH: hinstDLL: "), std::string::npos);

    load();
    ASSERT_EQ(GetRawInputDeviceList(nullptr, &num, ENTRY), 0u);
    EXPECT_EQ(num, 4u);
}

}  // namespace
