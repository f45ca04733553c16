// The SiApp library's open build, loaded by a host (this test program) in a
// private profile whose siapp_dll.ini carries the settings a test asks for:
// the exports as host programs use them, and the internal names that the
// open build shows (the reading thread's sample handling, the target choice,
// the raw-input hooks, the clock). Each fixture loads it afresh, so that its
// globals start from their values at load.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "daemon_profile.h"
#include "file_util.h"
#include "ini_edit.h"
#include "siapp_library.h"
#include "windows.h"
#include "zvplat/desktop_control.h"

namespace siapptest {

struct OpenSiAppLibrary : SiAppLibrary {
    explicit OpenSiAppLibrary(const std::string &path) : SiAppLibrary(path) {
        getEventWinInit = find<decltype(getEventWinInit)>("SiGetEventWinInit");
        getEvent = find<decltype(getEvent)>("SiGetEvent");
        isSpaceWareEvent = find<decltype(isSpaceWareEvent)>("SiIsSpaceWareEvent");
        buttonPressed = find<decltype(buttonPressed)>("SiButtonPressed");
        buttonReleased = find<decltype(buttonReleased)>("SiButtonReleased");
        handleMsg = find<decltype(handleMsg)>("handleMsg");
        fillPendingEvent = find<decltype(fillPendingEvent)>("fillPendingEvent");
        targetWindow = find<decltype(targetWindow)>("getTopWindowOfForegroundApplsOpenWindows");
        setClock = find<decltype(setClock)>("siAppSetClock");
        gridl = find<decltype(gridl)>("gridl");
        gridiw = find<decltype(gridiw)>("gridiw");
        dllMain = find<decltype(dllMain)>("DllMain");
        isMastercamP = find<std::atomic<bool> *>("gIsMastercam");
        lastTargetP = find<HWND *>("gLastTargetHwnd");
        fkHandleP = find<HANDLE *>("gFkHandle");
        isHookInstalledP = find<bool *>("gIsHookInstalled");
    }

    void (*getEventWinInit)(SiGetEventData *, UINT, WPARAM, LPARAM) = nullptr;
    int (*getEvent)(SiHdl, int, SiGetEventData *, SiSpwEvent *) = nullptr;
    int (*isSpaceWareEvent)(SiGetEventData *, SiHdl *) = nullptr;
    int (*buttonPressed)(SiSpwEvent *) = nullptr;
    int (*buttonReleased)(SiSpwEvent *) = nullptr;
    void (*handleMsg)(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int32_t, int32_t,
                      int32_t) = nullptr;
    void (*fillPendingEvent)(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int32_t, int32_t,
                             int32_t, SiSpwEvent *) = nullptr;
    HWND (*targetWindow)() = nullptr;
    void (*setClock)(int32_t (*)()) = nullptr;
    UINT (*gridl)(PRAWINPUTDEVICELIST, UINT *, UINT) = nullptr;
    UINT (*gridiw)(HANDLE, UINT, LPVOID, UINT *) = nullptr;
    BOOL (*dllMain)(HINSTANCE, DWORD, LPVOID) = nullptr;
    std::atomic<bool> *isMastercamP = nullptr;
    HWND *lastTargetP = nullptr;
    HANDLE *fkHandleP = nullptr;
    bool *isHookInstalledP = nullptr;

    // One sample as the reading thread hands it over.
    void sample(int16_t x, int16_t y, int16_t z, int16_t a, int16_t b, int16_t c,
                int32_t event = -1) {
        handleMsg(x, y, z, a, b, c, event, 0, 0);
    }
};

// The library's clock in the tests: a time that the test sets.
inline std::atomic<int32_t> &testNow() {
    static std::atomic<int32_t> now{1000};
    return now;
}
inline int32_t testClock() {
    return testNow().load();
}

struct SiAppOptions {
    bool mIsTopWndSearch = false;
    int mSkipTimeout = 100;
};

// A private profile and desktop, the library loaded with options and its
// clock set to testClock, and unloaded again at the end.
class OpenSiAppTest : public ::testing::Test {
protected:
    void SetUp() override { zvplat::resetDesktop(); }
    void TearDown() override {
        mLib.reset();
        zvplat::resetDesktop();
    }

    void load(const SiAppOptions &options = {}) {
        std::string ini = zvtest::readFile(mProfile.iniPath());
        const std::string daemonLog = "zv_daemon_log.txt";
        ini.replace(ini.find(daemonLog), daemonLog.size(), "siapp_dll_log.txt");
        ini = zvtest::withIniValue(ini, "PROGRAM", "searchTopWindow",
                                   options.mIsTopWndSearch ? "on" : "off");
        ini = zvtest::withIniValue(ini, "PROGRAM", "skipTimeout",
                                   std::to_string(options.mSkipTimeout));
        zvtest::writeFile(mProfile.settingsDir() + "/siapp_dll.ini", ini);
        mLib = std::make_unique<OpenSiAppLibrary>(ZV_SIAPP_OPEN_LIB);
        testNow() = 1000;
        mLib->setClock(&testClock);
    }
    void unload() { mLib.reset(); }

    OpenSiAppLibrary &lib() { return *mLib; }
    std::string logText() const {
        return zvtest::readFile(mProfile.settingsDir() + "/siapp_dll_log.txt");
    }

    zvtest::DaemonProfile mProfile{"zv_siapp_events"};
    std::unique_ptr<OpenSiAppLibrary> mLib;
};

}  // namespace siapptest
