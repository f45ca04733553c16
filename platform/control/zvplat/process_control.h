// Test control of the processes: simulated processes and DOS device names,
// kept in the desktop folder so that every process of the user sees them.
// Never used by product code.
#pragma once
#include "zvplat/win_process.h"
#include <string>
#include <vector>

namespace zvplat {

struct SimulatedProcess {
    DWORD pid = 0;          // 0: a free id is chosen above every real one
    std::string imagePath;  // device form, "\Device\HarddiskVolume3\Program Files\x.exe"
    DWORD parentPid = 0;
    bool isWow64 = false;
    std::string exeName;  // as the process list shows it; "" takes the image path's file name
};

// Adds (or replaces) a simulated process; a real process of the same id is
// hidden behind it. Returns its id.
DWORD addSimulatedProcess(const SimulatedProcess &process);
// Ends a simulated process as TerminateProcess does; false when there is none.
bool removeSimulatedProcess(DWORD pid);
std::vector<SimulatedProcess> simulatedProcesses();
void clearSimulatedProcesses();

// Adds a target to a DOS device name ("C:" -> "\Device\HarddiskVolume3");
// names compare without regard to case.
void defineDosDevice(const std::string &name, const std::string &target);
void clearDosDevices();

}  // namespace zvplat
