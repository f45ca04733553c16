// The real zv_daemon's tray icon in a private profile, driven the way a user
// or a script drives it: through zv_desktop, the desktop tool, as a program
// of its own. The icon shows the no-device image; the menu's items stop the
// daemon, show the version box and start the control panel.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_profile.h"
#include "desktop_daemon_test.h"
#include "machine_lock.h"
#include "program_run.h"
#include "scoped_env.h"
#include "server_process.h"
#include "temp_dir.h"
#include "wait.h"
#include "windows.h"
#include "zvplat/desktop_control.h"
#include "zvplat/shell_control.h"

namespace {

using daemon_test::endPanels;
using daemon_test::findPanel;

class ProgramTrayTest : public ::testing::Test {
protected:
    ProgramTrayTest() { zvplat::resetDesktop(); }
    ~ProgramTrayTest() override {
        mDaemon.reset();
        endPanels();
        zvplat::resetDesktop();
    }

    // The service with "-i" (other daemons may run on the machine), up when it
    // accepts clients.
    void startService() {
        mDaemon = std::make_unique<zvtest::ProgramProcess>(
            ZV_DAEMON_EXE, std::vector<std::string>{"-i"}, mOut.path());
        ASSERT_TRUE(mProfile.waitUntilServing(*mDaemon)) << mDaemon->stderrText();
    }
    zvtest::RunResult desk(const std::vector<std::string> &args) {
        return zvtest::runProgram(ZV_DESKTOP_EXE, args);
    }
    // The tray icons of the daemon's process.
    std::vector<zvplat::TrayIconState> daemonIcons() {
        std::vector<zvplat::TrayIconState> icons;
        for (const zvplat::TrayIconState &icon : zvplat::trayIcons())
            if (icon.pid == mDaemon->mPid)
                icons.push_back(icon);
        return icons;
    }
    static HWND daemonWindow() { return FindWindowA("MAGELLAN_3D_CONTROLLER", nullptr); }
    // Given back only after the panel has been ended.
    std::unique_ptr<zvtest::MachineLock> mPanelLock;
    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    zvtest::ScopedEnv mNoHold{"ZV_MSGBOX_HOLD_MS", nullptr};
    zvtest::ScopedEnv mNoMenuWait{"ZV_MENU_WAIT_MS", nullptr};
    zvtest::ScopedEnv mNoPanelDelay{"ZV_GUI_DELAY_MS", nullptr};
    zvtest::DaemonProfile mProfile{"zv_program_tray"};
    zvtest::TempDir mOut{"zv_program_tray_out"};
    std::unique_ptr<zvtest::ProgramProcess> mDaemon;
};

TEST_F(ProgramTrayTest, TrayShowsTheNoDeviceIconAndTheStopCommandFromTheToolEndsTheDaemon) {
    startService();
    HWND window = daemonWindow();
    ASSERT_NE(window, nullptr);

    std::vector<zvplat::TrayIconState> icons = daemonIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].window, static_cast<DWORD>(reinterpret_cast<uintptr_t>(window)));
    EXPECT_EQ(icons[0].icon, "zv_daemon.2.ico 16x16");
    EXPECT_EQ(icons[0].tip, "Zelvane Driver is running ...");
    EXPECT_EQ(icons[0].callbackMessage, RegisterWindowMessageA("TaskBarEvent"));
    zvtest::RunResult tray = desk({"tray"});
    EXPECT_NE(tray.out.find("zv_daemon.2.ico 16x16\tZelvane Driver is running ..."),
              std::string::npos)
        << tray.out;

    zvtest::RunResult post = desk({"post", "class=MAGELLAN_3D_CONTROLLER", "273", "27704"});

    ASSERT_EQ(post.exitCode, 0) << post.err;
    EXPECT_EQ(mDaemon->waitForExit(), 0);
    std::string log = mProfile.logText();
    size_t stopping = log.find("About to stop daemon ...");
    size_t ended = log.find("ZV_Daemon ended.", stopping);
    size_t mainEnded = log.find("Main thread ended.", ended);
    EXPECT_NE(stopping, std::string::npos);
    EXPECT_NE(ended, std::string::npos);
    EXPECT_NE(mainEnded, std::string::npos);
    EXPECT_TRUE(daemonIcons().empty());
}

TEST_F(ProgramTrayTest, MenuItemsChosenWithTheToolShowTheVersionAndStopTheDaemon) {
    startService();

    ASSERT_EQ(desk({"choose", "text", "Show Version Info"}).exitCode, 0);
    ASSERT_EQ(desk({"click", "right"}).exitCode, 0);

    // No answer is scripted: the box goes to standard error and is answered OK.
    ASSERT_TRUE(zvtest::waitFor([&] {
        return mDaemon->stderrText().find("Zelvane Driver Version 2.8.7, Build ") !=
               std::string::npos;
    }));
    EXPECT_NE(mDaemon->stderrText().find("Zelvane Driver"), std::string::npos);
    EXPECT_TRUE(mDaemon->isRunning());

    ASSERT_EQ(desk({"choose", "27704"}).exitCode, 0);
    ASSERT_EQ(desk({"click", "right"}).exitCode, 0);

    EXPECT_EQ(mDaemon->waitForExit(), 0);
    EXPECT_NE(mProfile.logText().find("Main thread ended."), std::string::npos);
}

TEST_F(ProgramTrayTest, OpenFromTheMenuStartsThePanelBesideTheDaemon) {
    // The daemon starts the panel only while no program of its name runs.
    mPanelLock = std::make_unique<zvtest::MachineLock>("zv_gui");
    ASSERT_TRUE(daemon_test::isNoPanelRunning());
    startService();

    ASSERT_EQ(desk({"choose", "text", "Open Zelvane Panel"}).exitCode, 0);
    ASSERT_EQ(desk({"click", "right"}).exitCode, 0);

    ASSERT_TRUE(zvtest::waitFor([] { return findPanel() != nullptr; }, std::chrono::seconds(20)))
        << mProfile.logText();
    EXPECT_TRUE(mDaemon->isRunning());

    ASSERT_EQ(desk({"post", "class=MAGELLAN_3D_CONTROLLER", "273", "27704"}).exitCode, 0);
    EXPECT_EQ(mDaemon->waitForExit(), 0);
    std::string log = mProfile.logText();
    EXPECT_NE(log.find("Starting Zelvane Panel ..."), std::string::npos);
    EXPECT_EQ(log.find("could not be started!"), std::string::npos);
    // The panel is a program of its own and outlives the daemon.
    EXPECT_NE(findPanel(), nullptr);
}

}  // namespace
