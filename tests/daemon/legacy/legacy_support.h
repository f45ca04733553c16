// The fixture of the legacy-interface and daemon-command tests: the request
// handlers' fixture (a service Daemon in a private profile, simulated
// devices, loopback clients) with a clean desktop, program windows owned by
// simulated processes, and the daemon's main window pumped on the test's
// thread, which is the daemon's main thread here.
#pragma once

#include <string>

#include "handlers_fixture.h"
#include "daemon.h"
#include "scoped_env.h"
#include "client_transceiver.h"
#include "windows.h"
#include "zvplat/desktop_control.h"
#include "zvplat/process_control.h"
#include "zvplat/system_control.h"

namespace legacy_test {

constexpr WPARAM SET_WINDOW = 27695;

class LegacyTest : public handlers_test::HandlersTest {
protected:
    LegacyTest() {
        zvplat::resetDesktop();
        zvplat::resetSystemRecords();
    }
    ~LegacyTest() override {
        mClients.clear();
        mDaemon.reset();
        zvplat::clearSimulatedProcesses();
        zvplat::resetSystemRecords();
        zvplat::resetDesktop();
    }

    WinMsgHandler &handler() { return mDaemon->mWinMsgHandler; }

    // A top-level window of a program whose image is exeName + ".exe".
    HWND programWindow(const std::string &exeName) {
        // Registered again after every desktop reset; a second try is refused.
        WNDCLASSA wndClass{};
        wndClass.lpfnWndProc = DefWindowProcA;
        wndClass.lpszClassName = "LegacyTestProgram";
        RegisterClassA(&wndClass);
        HWND window = CreateWindowExA(0, "LegacyTestProgram", exeName.c_str(), WS_OVERLAPPEDWINDOW,
                                      0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        zvplat::SimulatedProcess process;
        process.imagePath = "\\Device\\HarddiskVolume3\\Program Files\\" + exeName + ".exe";
        zvplat::setReportedProcessId(window, zvplat::addSimulatedProcess(process));
        return window;
    }

    // "CommandEvent" to the daemon's main window, as a program sends it.
    void sendCommand(WPARAM command, LPARAM value) {
        SendMessageA(handler().mComWindowHdl, handler().mCommandEventId, command, value);
    }
    void registerWindow(HWND window) { sendCommand(SET_WINDOW, reinterpret_cast<LPARAM>(window)); }

    // The legacy clients in the daemon's list.
    int legacyClientCount() {
        std::lock_guard<Mutex> lock(mDaemon->mRemTrnscvMutex);
        int count = 0;
        for (Transceiver *trncv : mDaemon->mTrncvPList)
            count += dynamic_cast<WinMsgTransceiver *>(trncv) != nullptr ? 1 : 0;
        return count;
    }

    // Runs the messages that reach this thread until done() holds or the
    // generous limit passes.
    template <class Done> bool pumpUntil(Done done, int limitMs = 20000) {
        for (int waited = 0; waited < limitMs; waited += 5) {
            MSG msg{};
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            if (done())
                return true;
            Sleep(5);
        }
        return false;
    }

    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
};

}  // namespace legacy_test
