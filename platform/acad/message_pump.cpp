// The host's main loop: timers of the plug-in fire on this thread, and the
// queued command strings run whenever the queue has nothing due.
//
// The window layer is the process's one copy, the host program's own (see
// the CMakeLists.txt of this folder): its timers and queues are the ones the
// plug-in's SetTimer reaches.
#include "host_state.h"
#include "zvplat/win_user.h"

namespace zvacad {

namespace {

bool gIsDeadlinePassed = false;

void CALLBACK deadlineProc(HWND, UINT, UINT_PTR, DWORD) {
    gIsDeadlinePassed = true;
}

}  // namespace

int pumpMessages(unsigned int ms) {
    gIsDeadlinePassed = false;
    UINT_PTR deadline = SetTimer(nullptr, 0, ms, deadlineProc);
    if (deadline == 0)
        return -1;
    int dispatched = 0;
    while (!gIsDeadlinePassed) {
        MSG msg;
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE))
            runIdle();
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1)
            break;
        bool isTick =
            msg.message == WM_TIMER && msg.lParam != reinterpret_cast<LPARAM>(&deadlineProc);
        try {
            DispatchMessageA(&msg);
        } catch (const std::exception &e) {
            host().fault(std::string("a message ended by an exception: ") + e.what());
        }
        if (isTick) {
            ++dispatched;
            endOfTurn("timer tick");
        }
    }
    KillTimer(nullptr, deadline);
    runIdle();
    return dispatched;
}

}  // namespace zvacad
