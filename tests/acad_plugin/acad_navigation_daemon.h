// The product plug-in in the CAD host double of this process, with the real
// daemon and a simulated device, and the host's main window in front: the
// fixture of the end-to-end navigation tests and of the host that loads the
// plug-in again and again.
#pragma once
#include "ini_edit.h"
#include "zvplat/acad/acad_control.h"
#include "zvplat/desktop_control.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_profile.h"
#include "file_util.h"
#include "peer_process.h"
#include "scoped_env.h"
#include "server_process.h"
#include "temp_dir.h"
#include "wait.h"

namespace zvacadtest {

// The plug-in's settings file of these tests: every log level the navigation
// writes.
inline const char *const NAVIGATION_INI = "\r\n[PROGRAM]\r\n"
                                          "\tminThreshold = 0\r\n"
                                          "\r\n[LOGGING]\r\n"
                                          "\ttrace = on\r\n"
                                          "\tinfo = on\r\n"
                                          "\tdebug = on\r\n"
                                          "\ttmp = on\r\n";

inline size_t occurrences(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class AcadNavigationEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        startDaemonAndDevice();
        if (HasFatalFailure())
            return;
        zvacad::resetHost();
        mBefore = zvacad::view(2);
        loadPlugIn();
        if (HasFatalFailure())
            return;
        frontHostFrame();
    }
    void TearDown() override {
        // The plug-in ends (its threads joined) before the daemon and the device.
        unloadPlugIn();
        if (mFrame != nullptr)
            DestroyWindow(mFrame);
        UnregisterClassA("ZvAcadNavHostFrame", nullptr);
        zvacad::resetHost();
        if (mSim)
            mSim->kill();
    }

    // The daemon, the simulated device, and the plug-in's settings file.
    void startDaemonAndDevice() {
        // The window layer finds this profile's desktop (a cap step of an
        // earlier test asked it for the window under the cursor).
        zvplat::resetDesktop();
        std::filesystem::create_directories(mProfile.settingsDir() + "/Applications");
        zvtest::writeFile(mProfile.settingsDir() + "/Applications/autocad_addin.ini",
                          NAVIGATION_INI);
        const std::string ini =
            zvtest::withIniValue(zvtest::readFile(mProfile.iniPath()), "sendMode", "0");
        zvtest::writeFile(mProfile.iniPath(), ini);
        zvtest::writeFile(mProfile.settingsDir() + "/zv_api_dll.ini",
                          zvtest::withIniValue(ini, "logFile", "zv_api_dll_log.txt"));
        mDaemon = std::make_unique<zvtest::ProgramProcess>(
            ZV_DAEMON_EXE, std::vector<std::string>{"-i"}, mOut.path());
        ASSERT_TRUE(mProfile.waitUntilServing(*mDaemon)) << mDaemon->stderrText();
        // The simulator stays on the bus until it is ended.
        mSim = std::make_unique<zvtest::PeerProcess>(
            ZV_DEVSIM_EXE,
            std::vector<std::string>{"--serial", "ZV800001", "--line-speed", "0", "--script", "-",
                                     "--log", mOut.path() + "/sim.log"});
        ASSERT_TRUE(mProfile.waitForLog("mDevNum: 1, mPublishedDevNum: 1")) << mProfile.logText();
    }

    // Loads and initialises the plug-in, until the daemon has its client
    // once more than before.
    void loadPlugIn() {
        const int before = mProfile.countInLog("Application: <AutoCAD>");
        std::string error;
        ASSERT_TRUE(mModule.load(ZV_ACAD_PLUGIN, error)) << error;
        ASSERT_EQ(mModule.sendMessage(AcRx::kInitAppMsg), 0);
        ASSERT_TRUE(
            zvtest::waitFor([&] { return mProfile.countInLog("Application: <AutoCAD>") > before; },
                            std::chrono::milliseconds(zvtest::ARRIVAL_LIMIT_MS)))
            << mProfile.logText();
    }
    void unloadPlugIn() {
        if (mModule.isLoaded()) {
            mModule.sendMessage(AcRx::kUnloadAppMsg);
            mModule.unload();
        }
    }

    // The host's main window in front, reported as a window of a program
    // named as the host's: the daemon sends the motion to the client of the
    // application in front, which it names by the program.
    void frontHostFrame() {
        const std::string standInExe = mOut.path() + "/acad";
        std::filesystem::copy_file("/bin/sleep", standInExe);
        mStandIn = std::make_unique<zvtest::ProgramProcess>(
            standInExe, std::vector<std::string>{"120"}, mOut.path());
        ASSERT_TRUE(mStandIn->isStarted());
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "ZvAcadNavHostFrame";
        RegisterClassA(&windowClass);
        mFrame =
            CreateWindowExA(0, "ZvAcadNavHostFrame", "AutoCAD", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                            0, 800, 600, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(mFrame, nullptr);
        ASSERT_TRUE(zvplat::setReportedProcessId(mFrame, static_cast<DWORD>(mStandIn->mPid)));
        ASSERT_TRUE(zvplat::setForegroundWindow(mFrame));
        ASSERT_TRUE(mProfile.waitForLog("New foreground application: 'acad'"))
            << mProfile.logText();
    }

    std::string pluginLog() const {
        return zvtest::readFile(mProfile.settingsDir() + "/autocad_addin_log.txt");
    }
    // Pumps the host's messages (the navigation timer fires among them) in
    // steps of 50 ms until isDone holds: a limit that only ends a hung test.
    static bool pumpUntil(const std::function<bool()> &isDone) {
        for (int i = 0; i < 200; ++i) {
            if (isDone())
                return true;
            zvacad::pumpMessages(50);
        }
        return isDone();
    }

    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    zvtest::ScopedEnv mPeriod{"ZV_ACAD_WATCH_PERIOD_MS", "250"};
    zvtest::DaemonProfile mProfile{"zv_acad_nav_daemon"};
    zvtest::TempDir mOut{"zv_acad_nav_out"};
    std::unique_ptr<zvtest::ProgramProcess> mDaemon;
    std::unique_ptr<zvtest::PeerProcess> mSim;
    zvacad::ViewState mBefore;
    zvacad::PluginModule mModule;
    std::unique_ptr<zvtest::ProgramProcess> mStandIn;
    HWND mFrame = nullptr;
};

}  // namespace zvacadtest
