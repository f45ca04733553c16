// The raw-input family's answers over the device table, the module table,
// and the hook kit that sends every call of a listed function to a
// replacement.
#include <gtest/gtest.h>

#include <vector>

#include "mhook.h"
#include "windows.h"
#include "zvplat/hook_control.h"
#include "zvplat/rawinput_control.h"

namespace {

// Both device calls return a count or a size, so an error comes back as -1 in unsigned form, the
// largest UINT.
constexpr UINT FAILED = static_cast<UINT>(-1);
constexpr UINT ENTRY = sizeof(RAWINPUTDEVICELIST);

// Handles run 0x10, 0x20, 0x30 and types cycle 0, 1, 2, so a test can work out the expected entry
// from its index. Counting from i + 1 keeps the first handle from being null, the value the list
// test uses for an untouched entry.
std::vector<zvplat::RawInputDevice> devices(size_t count) {
    std::vector<zvplat::RawInputDevice> list(count);
    for (size_t i = 0; i < count; ++i) {
        list[i].mHandle = reinterpret_cast<HANDLE>(0x10 * (i + 1));
        list[i].mInfo.dwType = static_cast<DWORD>(i % 3);
    }
    return list;
}

class RawInputTest : public ::testing::Test {
protected:
    // The device table is set through a free function and does not belong to the fixture, so it is
    // emptied here to keep one test's devices out of the next.
    void TearDown() override { zvplat::setRawInputDevices({}); }
};

struct ListCase {
    const char *name;
    size_t count;
    bool hasList;
    UINT capacity;
    UINT entrySize;
    UINT result;
    UINT numAfter;
    DWORD error;  // 0: not looked at
};

TEST_F(RawInputTest, TheListAnswersByRoom) {
    // The count is rewritten by a query (7 becomes 0 without devices) and by a buffer that is too
    // small (2 becomes 3). On success it keeps the capacity, so 3 devices in room for 5 return 3
    // and leave 5.
    const ListCase cases[] = {
        {"count query", 3, false, 0, ENTRY, 0, 3, 0},
        {"count query, no devices", 0, false, 7, ENTRY, 0, 0, 0},
        {"more room", 3, true, 5, ENTRY, 3, 5, 0},
        {"exact room", 3, true, 3, ENTRY, 3, 3, 0},
        {"too small", 3, true, 2, ENTRY, FAILED, 3, ERROR_INSUFFICIENT_BUFFER},
        {"no room, no devices", 0, true, 0, ENTRY, 0, 0, 0},
        {"wrong entry size", 3, true, 5, ENTRY + 1, FAILED, 5, ERROR_INVALID_PARAMETER},
    };
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.name);
        zvplat::setRawInputDevices(devices(c.count));
        // Six entries are one more than the largest capacity used. The filler type 99 lies outside
        // the types 0 to 2, so a write past the expected entries shows up.
        std::vector<RAWINPUTDEVICELIST> list(6, RAWINPUTDEVICELIST{nullptr, 99});
        UINT num = c.capacity;
        // Cleared so that an error left by an earlier case cannot satisfy the check below.
        SetLastError(0);
        EXPECT_EQ(GetRawInputDeviceList(c.hasList ? list.data() : nullptr, &num, c.entrySize),
                  c.result);
        EXPECT_EQ(num, c.numAfter);
        if (c.error != 0) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        // A failed call must leave the whole buffer alone: with room for 2 of 3 devices, not even
        // the first two are written.
        const size_t filled = c.result == FAILED || !c.hasList ? 0 : c.count;
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].hDevice,
                      i < filled ? reinterpret_cast<HANDLE>(0x10 * (i + 1)) : nullptr);
            EXPECT_EQ(list[i].dwType, i < filled ? i % 3 : 99u);
        }
    }
    EXPECT_EQ(GetRawInputDeviceList(nullptr, nullptr, ENTRY), FAILED);
}

TEST_F(RawInputTest, TheInfoAnswersBySize) {
    std::vector<zvplat::RawInputDevice> list = devices(2);
    // The second device would be type 1 from the helper. The hid member shares a union with the
    // other kinds, so the type has to agree with it.
    list[1].mInfo.dwType = RIM_TYPEHID;
    list[1].mInfo.hid = {0x1234, 0x5678, 3, 1, 8};
    zvplat::setRawInputDevices(list);
    HANDLE hid = list[1].mHandle;

    UINT size = 0;
    EXPECT_EQ(GetRawInputDeviceInfoW(hid, RIDI_DEVICEINFO, nullptr, &size), 0u);
    EXPECT_EQ(size, sizeof(RID_DEVICE_INFO));

    RID_DEVICE_INFO info{};
    // One byte short: the call must fail, copy nothing into the zeroed info and write the full
    // size back. The successful call further down depends on that corrected size.
    size = sizeof(info) - 1;
    EXPECT_EQ(GetRawInputDeviceInfoW(hid, RIDI_DEVICEINFO, &info, &size), FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, sizeof(RID_DEVICE_INFO));
    EXPECT_EQ(info.dwType, 0u);

    EXPECT_EQ(GetRawInputDeviceInfoW(hid, RIDI_DEVICEINFO, &info, &size), sizeof(info));
    EXPECT_EQ(info.cbSize, sizeof(info));
    EXPECT_EQ(info.dwType, static_cast<DWORD>(RIM_TYPEHID));
    EXPECT_EQ(info.hid.dwProductId, 0x5678u);
    EXPECT_EQ(info.hid.usUsage, 8);

    EXPECT_EQ(
        GetRawInputDeviceInfoW(reinterpret_cast<HANDLE>(0x999), RIDI_DEVICEINFO, &info, &size),
        FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The handle is valid here, so the error concerns the command and differs from the one for an
    // unknown handle.
    EXPECT_EQ(GetRawInputDeviceInfoW(hid, RIDI_DEVICENAME, &info, &size), FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(RawInputTest, ModulesListTheirFunctions) {
    HMODULE user = GetModuleHandleA("user32");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(GetModuleHandleA("USER32.DLL"), user);
    EXPECT_EQ(GetModuleHandleA("kernel33"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(user, "GetRawInputDeviceList")),
              reinterpret_cast<void *>(&GetRawInputDeviceList));
    EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(user, "GetRawInputDeviceInfoW")),
              reinterpret_cast<void *>(&GetRawInputDeviceInfoW));
    EXPECT_EQ(GetProcAddress(user, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    HMODULE self = nullptr;
    // With this flag the second argument is read as an address inside the module, not as a name,
    // so a function of this program finds its own module.
    EXPECT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCSTR>(&devices), &self));
    EXPECT_NE(self, nullptr);
}

typedef UINT (*ListFn)(PRAWINPUTDEVICELIST, UINT *, UINT);
// Shared by the hook test and plusTen. It must hold the real function's address before the hook is
// set; setting the hook then changes it to the way past the replacement.
ListFn gOriginal = nullptr;

// A replacement that lets the system answer and adds 10 to the count.
UINT plusTen(PRAWINPUTDEVICELIST list, UINT *num, UINT size) {
    // Calling GetRawInputDeviceList by name here would arrive back in this function and recurse
    // without end.
    const UINT ret = gOriginal(list, num, size);
    *num += 10;
    return ret;
}

TEST_F(RawInputTest, AHookSendsEveryCallToTheReplacementUntilRemoved) {
    zvplat::setRawInputDevices(devices(2));
    gOriginal = reinterpret_cast<ListFn>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleA("user32"), "GetRawInputDeviceList")));
    // The hook kit gets the address of the variable, not its value, because it rewrites the
    // pointer both on hooking and on unhooking.
    PVOID *slot = reinterpret_cast<PVOID *>(&gOriginal);
    ASSERT_TRUE(Mhook_SetHook(slot, reinterpret_cast<PVOID>(&plusTen)));
    EXPECT_NE(reinterpret_cast<void *>(gOriginal),
              reinterpret_cast<void *>(&GetRawInputDeviceList));
    EXPECT_TRUE(zvplat::isHooked("user32", "GetRawInputDeviceList"));
    EXPECT_FALSE(zvplat::isHooked("user32", "GetRawInputDeviceInfoW"));
    UINT num = 0;
    EXPECT_EQ(GetRawInputDeviceList(nullptr, &num, ENTRY), 0u);
    // The system's count of 2 plus the 10 added by the replacement; the return value 0 passes
    // through unchanged.
    EXPECT_EQ(num, 12u);

    // A second hook on the same function, or on a function the kit does not
    // list, is refused and changes nothing.
    ListFn entry = &GetRawInputDeviceList;
    EXPECT_FALSE(
        Mhook_SetHook(reinterpret_cast<PVOID *>(&entry), reinterpret_cast<PVOID>(&plusTen)));
    EXPECT_EQ(entry, &GetRawInputDeviceList);
    ListFn other = &plusTen;
    EXPECT_FALSE(
        Mhook_SetHook(reinterpret_cast<PVOID *>(&other), reinterpret_cast<PVOID>(&plusTen)));

    ASSERT_TRUE(Mhook_Unhook(slot));
    EXPECT_EQ(reinterpret_cast<void *>(gOriginal),
              reinterpret_cast<void *>(&GetRawInputDeviceList));
    EXPECT_FALSE(zvplat::isHooked("user32", "GetRawInputDeviceList"));
    // num still holds 12 from the hooked call, so reading 2 afterwards shows that the system's
    // answer overwrote it and nothing was added.
    EXPECT_EQ(GetRawInputDeviceList(nullptr, &num, ENTRY), 0u);
    EXPECT_EQ(num, 2u);
    EXPECT_FALSE(Mhook_Unhook(slot));
}

}  // namespace
