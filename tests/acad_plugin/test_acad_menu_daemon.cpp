// The plug-in loaded from a folder of its own, beside the menu exporter, into
// the CAD host double of this process, with the real daemon and a simulated
// device: the exporter's menu file gives the mode name that the daemon shows
// as the plug-in's state, a device key queues its standard view, and the cap
// scrolls a list under the cursor.
#include "zvplat/acad/acad_control.h"
#include "zvplat/desktop_control.h"

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_profile.h"
#include "file_util.h"
#include "ini_edit.h"
#include "peer_process.h"
#include "scoped_env.h"
#include "server_process.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *STATE_REPORT = "Application: <AutoCAD>, state: <";
constexpr const char *MODEL_SPACE_REPORT = "Application: <AutoCAD>, state: <Model Space>";
constexpr const char *PAPER_SPACE_REPORT = "Application: <AutoCAD>, state: <Paper Space>";

// A daemon of its own profile with one simulated device, shared by the
// suite; the plug-in is copied into a folder beside a stand-in exporter.
class AcadMenuDaemonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sProfile = new zvtest::DaemonProfile("zv_acad_menu_run");
        // The window layer of this process on this profile's desktop.
        zvplat::resetDesktop();
        sOut = new zvtest::TempDir("zv_acad_menu_out");
        fs::create_directories(applicationsDir());
        const std::string ini =
            zvtest::withIniValue(zvtest::readFile(sProfile->iniPath()), "sendMode", "0");
        zvtest::writeFile(sProfile->iniPath(), ini);
        // The client library reaches the daemon of the profile with the same
        // settings, and logs beside it.
        zvtest::writeFile(sProfile->settingsDir() + "/zv_api_dll.ini",
                          zvtest::withIniValue(ini, "logFile", "zv_api_dll_log.txt"));
        sDaemon =
            new zvtest::ProgramProcess(ZV_DAEMON_EXE, std::vector<std::string>{"-i"}, sOut->path());
        ASSERT_TRUE(sProfile->waitUntilServing(*sDaemon)) << sDaemon->stderrText();
        sSim = new zvtest::PeerProcess(ZV_DEVSIM_EXE,
                                       {"--serial", "ZV810002", "--line-speed", "0", "--script",
                                        "-", "--log", sOut->path() + "/sim.log"});
        ASSERT_TRUE(sProfile->waitForLog("mDevNum: 1, mPublishedDevNum: 1")) << sProfile->logText();
        const std::string pluginDir = sOut->path() + "/plugin";
        fs::create_directories(pluginDir);
        fs::copy_file(ZV_ACAD_PLUGIN, pluginDir + "/ZVPLAutoCAD2017.so");
        zvtest::writeFile(pluginDir + "/CmdListExporter.dll", "stands in for the exporter");
    }
    static void TearDownTestSuite() {
        if (sSim != nullptr)
            sSim->kill();
        delete sSim;
        sSim = nullptr;
        delete sDaemon;
        sDaemon = nullptr;
        delete sOut;
        sOut = nullptr;
        delete sProfile;
        sProfile = nullptr;
        zvplat::resetDesktop();
    }
    void SetUp() override {
        ASSERT_NE(sDaemon, nullptr);
        zvacad::resetHost();
        zvacad::answerNetload(
            applicationsDir(),
            zvtest::readFile(std::string(ZV_ACAD_PLUGIN_FIXTURES) + "/menu_three_lines.mnu"));
        fs::remove(applicationsDir() + "/autocad.mnu");
        // Connected once the plug-in reports its state: device input
        // written before that would not reach it.
        const int reportsBefore = sProfile->countInLog(STATE_REPORT);
        mModelSpaceBefore = sProfile->countInLog(MODEL_SPACE_REPORT);
        std::string error;
        ASSERT_TRUE(mModule.load(sOut->path() + "/plugin/ZVPLAutoCAD2017.so", error)) << error;
        ASSERT_EQ(mModule.sendMessage(AcRx::kInitAppMsg), 0);
        ASSERT_TRUE(pumpUntil([&] { return sProfile->countInLog(STATE_REPORT) > reportsBefore; }))
            << sProfile->logText();
    }
    void TearDown() override {
        if (mModule.isLoaded()) {
            mModule.sendMessage(AcRx::kUnloadAppMsg);
            mModule.unload();
        }
        zvacad::resetHost();
    }

    static std::string applicationsDir() { return sProfile->settingsDir() + "/Applications"; }
    // Runs the host's loop in short turns until cond holds.
    static bool pumpUntil(const std::function<bool()> &cond) {
        return zvtest::waitFor([&] {
            zvacad::pumpMessages(50);
            return cond();
        });
    }
    static int pluginLogCount(const std::string &text) {
        const std::string log =
            zvtest::readFile(sProfile->settingsDir() + "/autocad_addin_log.txt");
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }
    static bool wasQueued(const std::string &text) {
        for (const zvacad::CommandString &cs : zvacad::commandStrings()) {
            if (cs.text == text)
                return true;
        }
        return false;
    }

    static zvtest::DaemonProfile *sProfile;
    static zvtest::TempDir *sOut;
    static zvtest::ProgramProcess *sDaemon;
    static zvtest::PeerProcess *sSim;
    zvtest::ScopedEnv mNoAnswers{"ZV_MSGBOX_ANSWERS", nullptr};
    zvtest::ScopedEnv mPeriod{"ZV_ACAD_WATCH_PERIOD_MS", "250"};
    zvacad::PluginModule mModule;
    // Counted before the load: the plug-in may report the mode of the Model
    // tab right after its first report, before a test looks.
    int mModelSpaceBefore = 0;
};
zvtest::DaemonProfile *AcadMenuDaemonTest::sProfile = nullptr;
zvtest::TempDir *AcadMenuDaemonTest::sOut = nullptr;
zvtest::ProgramProcess *AcadMenuDaemonTest::sDaemon = nullptr;
zvtest::PeerProcess *AcadMenuDaemonTest::sSim = nullptr;

TEST_F(AcadMenuDaemonTest, TheExportersModeNamesReachTheDaemonAsThePluginsState) {
    const std::string dll = sOut->path() + "/plugin/CmdListExporter.dll";
    EXPECT_TRUE(wasQueued("(command \"netload\" \"" + dll + "\")\n"));
    // The host runs the netload when idle; the exporter writes the menu, and
    // a later tick reads it: the mode of the Model tab is named by [Modes].
    EXPECT_TRUE(pumpUntil(
        [&] { return sProfile->countInLog(MODEL_SPACE_REPORT) > mModelSpaceBefore; }))
        << sProfile->logText();
    const int paperSpaceBefore = sProfile->countInLog(PAPER_SPACE_REPORT);
    zvacad::showLayout(1);  // the sheet of a layout: paper space
    EXPECT_TRUE(
        pumpUntil([&] { return sProfile->countInLog(PAPER_SPACE_REPORT) > paperSpaceBefore; }))
        << sProfile->logText();
    EXPECT_EQ(zvacad::netloads(), std::vector<std::string>{dll});
}

TEST_F(AcadMenuDaemonTest, AFrontKeyQueuesTheFrontView) {
    // Motion samples first: the key event follows them through the daemon.
    sSim->writeLine("repeat 5 10 motion 9000 7000 8192 8192 8192 8192");
    sSim->writeLine("keys 0x400");
    sSim->writeLine("keys 0");
    EXPECT_TRUE(pumpUntil([] { return wasQueued("'_-VIEW _FRONT "); }));
}

struct Scroll {
    UINT mMsg;
    WPARAM mCode;
};
std::vector<Scroll> gScrolls;

LRESULT CALLBACK listProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_VSCROLL || msg == WM_HSCROLL)
        gScrolls.push_back({msg, wParam});
    return DefWindowProcA(h, msg, wParam, lParam);
}

TEST_F(AcadMenuDaemonTest, TheCapScrollsTheListUnderTheCursorInsteadOfTheView) {
    gScrolls.clear();
    WNDCLASSA frameClass{};
    frameClass.lpfnWndProc = DefWindowProcA;
    frameClass.lpszClassName = "ZvAcadMenuFrame";
    RegisterClassA(&frameClass);
    WNDCLASSA listClass{};
    listClass.lpfnWndProc = listProc;
    listClass.lpszClassName = "SysListView32";
    RegisterClassA(&listClass);
    HWND frame = CreateWindowExA(0, "ZvAcadMenuFrame", "palette", WS_VISIBLE, 0, 0, 400, 400,
                                 nullptr, nullptr, nullptr, nullptr);
    HWND list = CreateWindowExA(0, "SysListView32", "", WS_CHILD | WS_VISIBLE, 50, 50, 200, 200,
                                frame, nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    info.nMax = 300;
    info.nPage = 20;
    zvplat::setScrollState(list, SB_VERT, info);
    SetCursorPos(100, 100);

    const int movesBefore = pluginLogCount("Cap moving.");
    // A sample at rest, the cap pushed along z, then at rest again.
    sSim->writeLine("motion 8192 8192 8192 8192 8192 8192");
    sSim->writeLine("repeat 30 10 motion 8192 8192 12000 8192 8192 8192");
    EXPECT_TRUE(pumpUntil([] { return !gScrolls.empty(); }));
    sSim->writeLine("repeat 5 10 motion 8192 8192 8192 8192 8192 8192");
    for (const Scroll &s : gScrolls) {
        EXPECT_EQ(s.mMsg, static_cast<UINT>(WM_VSCROLL));
        EXPECT_EQ(s.mCode, static_cast<WPARAM>(SB_LINEDOWN));
    }
    // Three lines per step (a range of 300): the steps scrolled whole.
    EXPECT_EQ(gScrolls.size() % 3, 0u);
    // The drawing stayed: no step entered the moving state.
    EXPECT_EQ(pluginLogCount("Cap moving."), movesBefore);
    EXPECT_TRUE(zvacad::setViewCalls().empty());

    DestroyWindow(frame);
    UnregisterClassA("SysListView32", nullptr);
    UnregisterClassA("ZvAcadMenuFrame", nullptr);
}

}  // namespace
