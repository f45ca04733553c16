/*
 * Exercises process handles and DOS device names through the Win32 calls, first on the test's own
 * process, then on simulated processes and devices set up through the zvplat control functions.
 * Each handle is checked for what its access rights allow and for the error code of a refused
 * call. The simulated processes and the device names are set up outside the fixture, so the tests
 * that define them also clear them and check that they are gone.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "temp_profile.h"
#include "zvplat/process_control.h"
#include "zvplat/win_system.h"

namespace {

constexpr DWORD kQueryAndRead = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

// The call returns the length without the terminating 0, or 0 when it fails, so a failed query
// comes out as an empty string.
std::string imageOf(HANDLE process) {
    char buf[520] = {};
    const DWORD n = GetProcessImageFileNameA(process, buf, sizeof(buf));
    return std::string(buf, n);
}

class Processes : public testing::Test {
protected:
    zvtest::TempProfile mProfile{"zv_processes"};
};

TEST_F(Processes, OwnImageIsTheRealPath) {
    char self[4096] = {};
    // readlink writes no terminating 0; the zeroed buffer and the byte held back supply it.
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    HANDLE h = OpenProcess(kQueryAndRead, FALSE, GetCurrentProcessId());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(imageOf(h), self);
    EXPECT_EQ(imageOf(GetCurrentProcess()), self);

    char small[4] = {};
    SetLastError(0);
    // A buffer too short for the path gives 0 and an error, not a shortened path.
    EXPECT_EQ(GetProcessImageFileNameA(h, small, sizeof(small)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));  // closed already
    // The buffer is still too short, but the closed handle has to be reported first.
    EXPECT_EQ(GetProcessImageFileNameA(h, small, sizeof(small)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Processes, RightsOfAHandleAreThoseAskedFor) {
    // SYNCHRONIZE alone allows waiting and nothing else: every query and the attempt to end the
    // process are refused, while the wait merely times out because this process is running.
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, GetCurrentProcessId());
    ASSERT_NE(h, nullptr);
    char buf[520];
    DWORD code = 0;
    BOOL isWow64 = FALSE;
    EXPECT_EQ(GetProcessImageFileNameA(h, buf, sizeof(buf)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(GetExitCodeProcess(h, &code));
    EXPECT_FALSE(IsWow64Process(h, &isWow64));
    EXPECT_FALSE(TerminateProcess(h, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(h);

    // The reverse case: the exit code can be read, but waiting fails without SYNCHRONIZE.
    h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId());
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_FAILED));
    CloseHandle(h);
}

TEST_F(Processes, NoProcessNoHandle) {
    SetLastError(0);
    EXPECT_EQ(OpenProcess(kQueryAndRead, FALSE, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Above the largest id that Linux hands out.
    EXPECT_EQ(OpenProcess(kQueryAndRead, FALSE, 0x7FFFFFF0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Processes, SimulatedProcessIsSeenAsItIsDefined) {
    zvplat::SimulatedProcess sim;
    // No exeName is set here, so the process list has to take "xtop.exe" from the last part of
    // this path.
    sim.imagePath = "\\Device\\HarddiskVolume3\\Program Files\\PTC\\xtop.exe";
    sim.parentPid = GetCurrentProcessId();
    sim.isWow64 = true;
    const DWORD pid = zvplat::addSimulatedProcess(sim);
    // 4194304 is 2^22, the upper limit for process ids on 64-bit Linux. The first process leaves
    // its id to the call; the second one asks for a fixed id.
    EXPECT_GT(pid, 4194304u);  // no real process has that id
    zvplat::SimulatedProcess plain;
    plain.pid = pid + 10;
    plain.imagePath = "\\Device\\Mup\\server\\share\\acad.exe";
    plain.exeName = "acad.exe";
    EXPECT_EQ(zvplat::addSimulatedProcess(plain), pid + 10);

    HANDLE h = OpenProcess(kQueryAndRead, FALSE, pid);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(imageOf(h), sim.imagePath);
    BOOL isWow64 = FALSE;
    EXPECT_TRUE(IsWow64Process(h, &isWow64));
    EXPECT_TRUE(isWow64);
    HANDLE h2 = OpenProcess(kQueryAndRead, FALSE, pid + 10);
    ASSERT_NE(h2, nullptr);
    EXPECT_EQ(imageOf(h2), plain.imagePath);
    EXPECT_TRUE(IsWow64Process(h2, &isWow64));
    EXPECT_FALSE(isWow64);
    CloseHandle(h2);

    // The process list shows both, by their file names.
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snap, INVALID_HANDLE_VALUE);
    PROCESSENTRY32 e{};
    // Process32First fails unless dwSize holds the size of the structure.
    e.dwSize = sizeof(e);
    int seen = 0;
    for (BOOL ok = Process32First(snap, &e); ok; ok = Process32Next(snap, &e)) {
        if (e.th32ProcessID == pid) {
            EXPECT_STREQ(e.szExeFile, "xtop.exe");
            EXPECT_EQ(e.th32ParentProcessID, GetCurrentProcessId());
            ++seen;
        } else if (e.th32ProcessID == pid + 10) {
            EXPECT_STREQ(e.szExeFile, "acad.exe");
            ++seen;
        }
    }
    // Counting catches duplicates too: an entry listed twice would make this 3.
    EXPECT_EQ(seen, 2);
    CloseHandle(snap);

    // Ended: gone for new handles, its exit code stays with the old one.
    HANDLE killer =
        OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(killer, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(killer, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(killer, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(TerminateProcess(killer, 42));
    EXPECT_EQ(WaitForSingleObject(killer, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(GetExitCodeProcess(killer, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_FALSE(TerminateProcess(killer, 43));
    // This handle was opened before the end, yet the image name can no longer be read through it,
    // unlike the exit code read through killer.
    EXPECT_EQ(imageOf(h), "");
    EXPECT_EQ(OpenProcess(kQueryAndRead, FALSE, pid), nullptr);
    CloseHandle(killer);
    CloseHandle(h);
    zvplat::clearSimulatedProcesses();
    // This process was not terminated, so only the clearing can have removed it.
    EXPECT_EQ(OpenProcess(kQueryAndRead, FALSE, pid + 10), nullptr);
}

TEST_F(Processes, DosDevicesAreThoseDefined) {
    zvplat::defineDosDevice("C:", "\\Device\\HarddiskVolume3");
    zvplat::defineDosDevice("Z:", "\\Device\\LanmanRedirector\\;Z:3e7\\server\\share");
    // A second definition of the same name adds a target behind the first instead of replacing it.
    zvplat::defineDosDevice("Z:", "\\Device\\Second");
    struct {
        const char *name;
        std::string targets;  // each ended by a 0, then the list's 0; "" undefined
    } cases[] = {
        {"C:", std::string("\\Device\\HarddiskVolume3") + '\0' + '\0'},
        {"c:", std::string("\\Device\\HarddiskVolume3") + '\0' + '\0'},
        {"Z:", std::string("\\Device\\LanmanRedirector\\;Z:3e7\\server\\share") + '\0' +
                   "\\Device\\Second" + '\0' + '\0'},
        {"D:", ""},
        {"C", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char buf[260];
        // The filler makes a missing terminator visible, since the zeros are part of the
        // comparison.
        std::memset(buf, 'x', sizeof(buf));
        SetLastError(0);
        const DWORD n = QueryDosDeviceA(c.name, buf, sizeof(buf));
        // The returned length counts the zeros: for "C:" 23 characters of path, one 0 for the
        // string and one for the list, 25 in all.
        EXPECT_EQ(std::string(buf, n), c.targets);
        if (c.targets.empty()) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        }
    }
    char buf[260];
    // Without a name the call lists the defined names themselves, so this expects that nothing but
    // C: and Z: is defined.
    const DWORD n = QueryDosDeviceA(nullptr, buf, sizeof(buf));
    EXPECT_EQ(std::string(buf, n), std::string("C:") + '\0' + "Z:" + '\0' + '\0');
    char small[10];
    // Ten bytes cannot hold the 25 that this target list needs.
    EXPECT_EQ(QueryDosDeviceA("C:", small, sizeof(small)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    zvplat::clearDosDevices();
    EXPECT_EQ(QueryDosDeviceA("C:", buf, sizeof(buf)), 0u);
}

}  // namespace
