// The daemon's foreground tracking over checking passes: windows of
// simulated processes brought to the front, the Explorer hold-back, the
// daemon's own windows, the exclusive application, the zero frame and
// EVT_APPL_IN_FRGRND at the clients, the plug-in start, menu files, and the
// legacy prompts answered by script on the main thread.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "daemon.h"
#include "file_util.h"
#include "macro_handler.h"
#include "message_types.h"
#include "service_daemon.h"
#include "client_transceiver.h"
#include "wait.h"
#include "wire_client.h"
#include "zvplat/desktop_control.h"
#include "zvplat/process_control.h"
#include "zvplat/system_control.h"

namespace {

using zvtest::waitFor;

const char *const TRACK_WINDOW_CLASS = "FgTrackTestWindow";

// The clock the daemon sees in these tests. It is shared by the whole test program and is not set
// back between tests, so tests only add to it and compare with its present value, never with a
// fixed number. It is atomic because threads of the daemon may read it too.
std::atomic<int64_t> gNowMs{100000};
int64_t testClock() {
    return gNowMs.load();
}

// The event of a DTA_STD_DATA body: after six int16 axes and two int32 levels.
int32_t eventOf(const zvtest::SeenMsg &msg) {
    const std::vector<char> body = msg.body();
    int32_t event = 0;
    // The event starts at byte 20, after 6 * 2 bytes of axes and 2 * 4 bytes of levels, so 24
    // bytes are the least that hold it. A shorter body leaves the result at 0.
    if (body.size() >= 24)
        std::memcpy(&event, body.data() + 20, sizeof(event));
    return event;
}

// Runs the daemon inside the test process. The test makes the checking passes itself and without
// pauses, so what a pass changed can be checked as soon as passes() returns. Processes, drives,
// the desktop and the system records are simulated and shared by the whole test program, which is
// why they are cleared both before and after each test.
class TrackingTest : public zvtest::ServiceDaemonTest {
protected:
    TrackingTest() : ServiceDaemonTest("zv_foreground") {}

    void SetUp() override {
        zvplat::resetDesktop();
        zvplat::clearSimulatedProcesses();
        zvplat::clearDosDevices();
        zvplat::resetSystemRecords();
        // The simulated processes carry native image paths. This drive gives them a DOS form:
        // \Device\HarddiskVolume3\Apps\notepad.exe is C:\Apps\notepad.exe.
        zvplat::defineDosDevice("C:", "\\Device\\HarddiskVolume3");
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = TRACK_WINDOW_CLASS;
        // A result of 0 means that the class could not be registered. A fatal failure here also
        // keeps the test body from running, so no test goes on without windows or a daemon.
        ASSERT_NE(RegisterClassA(&wc), 0);
        Daemon &daemon = makeQuietDaemon();
        // Passes follow each other without waiting, which lets the Explorer tests run 50 of them
        // at no cost in time.
        daemon.mCheckPause = [](int) {};
        daemon.mMonoClock = testClock;
        // The legacy prompt tests start from support that is off: the first box they expect offers
        // to turn it on.
        daemon.mSettings.mIsLegacyCom2 = false;
    }
    void TearDown() override {
        // The daemon goes first, while the simulated processes and windows it looks at are still
        // there.
        mDaemon.reset();
        // This handle is static and outlives the daemon, so without the reset the next test would
        // start with a window of this one.
        MacroHandler::sCurFgWindowHdl = nullptr;
        zvplat::clearSimulatedProcesses();
        zvplat::clearDosDevices();
        zvplat::resetSystemRecords();
        zvplat::resetDesktop();
    }

    // A window of a new simulated process running C:\Apps\<exe>.
    HWND appWindow(const std::string &exe, const std::string &title, int &pid) {
        zvplat::SimulatedProcess process;
        process.imagePath = "\\Device\\HarddiskVolume3\\Apps\\" + exe;
        pid = static_cast<int>(zvplat::addSimulatedProcess(process));
        return windowOf(pid, title);
    }
    // The window really belongs to the test process and only reports the given pid as its owner.
    // Called directly with a pid that already has a window, it gives one simulated process a
    // second one.
    HWND windowOf(int pid, const std::string &title) {
        HWND w = CreateWindowExA(0, TRACK_WINDOW_CLASS, title.c_str(), WS_VISIBLE, 0, 0, 10, 10,
                                 nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(zvplat::setReportedProcessId(w, static_cast<DWORD>(pid)));
        return w;
    }
    // Sets the front window once and then makes all n passes in a single call, so that window is
    // in front for each of them. If it cannot be brought to the front, no pass is made and the
    // test fails.
    void passes(HWND front, int n) {
        ASSERT_TRUE(zvplat::setForegroundWindow(front));
        mDaemon->checkDevicesAndTransceivers(n);
    }
    std::string fgId() const { return mDaemon->getFgApplInfo()->mId; }
    int fgPid() const { return mDaemon->mFgApplPid.load(); }

    // The messages a client got up to now.
    static std::vector<zvtest::SeenMsg> drain(zvtest::WireClient &client) {
        std::vector<zvtest::SeenMsg> seen;
        // The sync takes out everything that arrived before its answer, so a later drain returns
        // only newer messages. Calling it and dropping the result empties the client before the
        // step under test.
        EXPECT_TRUE(client.sync(&seen));
        return seen;
    }
    // The type is checked first, because bytes 20 to 23 hold an event only in a DTA_STD_DATA body.
    static int countEvent(const std::vector<zvtest::SeenMsg> &seen, int32_t event) {
        int n = 0;
        for (const auto &msg : seen)
            n += msg.mType == DTA_STD_DATA && eventOf(msg) == event ? 1 : 0;
        return n;
    }
    // A connected client with that identity, in the next free slot.
    std::unique_ptr<zvtest::WireClient> client(const std::string &applId, int pid) {
        auto c = std::make_unique<zvtest::WireClient>(mProfile.port());
        EXPECT_TRUE(c->sync());
        // The reply can come before the accepting thread has put the client
        // into its slot: the slots are read under their lock until it is there.
        Transceiver *trncv = nullptr;
        // The new connection is recognised by still being unnamed. This works because each earlier
        // call has given its own connection an identity before returning, so clients have to be
        // made one after the other.
        waitFor([&] {
            mDaemon->mRemTrnscvMutex.lock();
            for (Transceiver *t : mDaemon->mTrncvPList)
                if (t != nullptr && t->mApplId == UNNAMED_TRNCV_ID)
                    trncv = t;
            mDaemon->mRemTrnscvMutex.unlock();
            return trncv != nullptr;
        });
        EXPECT_NE(trncv, nullptr);
        // EXPECT_NE does not end the function, so this check keeps a null transceiver from being
        // given an identity when the wait ran out.
        if (trncv != nullptr)
            mDaemon->setTrncvIdentity(trncv, applId, pid);
        return c;
    }
};

TEST_F(TrackingTest, ANewProcessInFrontIsTheForegroundApplication) {
    int notepad = 0, editor = 0;
    HWND notepadWindow = appWindow("notepad.exe", "Untitled", notepad);
    HWND editorWindow = appWindow("Part.Viewer.exe", "Part", editor);
    passes(notepadWindow, 1);
    EXPECT_EQ(fgId(), "notepad");
    EXPECT_EQ(fgPid(), notepad);
    EXPECT_EQ(MacroHandler::sCurFgWindowHdl.load(), notepadWindow);
    // The clock moves between the two changes, so the change time checked below can only come from
    // the second one.
    gNowMs += 1000;
    passes(editorWindow, 1);
    // Only the last extension is cut off: "Part.Viewer.exe" becomes "Part.Viewer", not "Part".
    EXPECT_EQ(fgId(), "Part.Viewer");
    EXPECT_EQ(fgPid(), editor);
    EXPECT_EQ(mDaemon->mLastFgApplPid.load(), notepad);
    EXPECT_EQ(mDaemon->mFgApplChangeTime.load(), gNowMs.load());
    EXPECT_EQ(MacroHandler::sCurFgWindowHdl.load(), editorWindow);
}

// The remote-desktop program in front stands for the application that a
// remote client last reported in front (SET_STATE "newRemoteFgAppl"): only
// when that program is the configured remoteSoftware and a report is there.
TEST_F(TrackingTest, RemoteSoftwareInFrontStandsForTheReportedRemoteApplication) {
    int rdp = 0;
    int editor = 0;
    HWND rdpWindow = appWindow("mstsc.exe", "Remote Desktop", rdp);
    HWND editorWindow = appWindow("editor.exe", "Text", editor);
    // The log line counted below spells out this pid and the id "remoteCad", so they have to be
    // changed together.
    constexpr int REMOTE_PID = 4242;
    const struct {
        const char *mName;
        const char *mRemoteSoftware;
        bool mIsRdpInFront;
        int mReportedPid;
        const char *mId;
        bool mIsFaked;
    } cases[] = {
        {"reported application replaces the remote program", "mstsc", true, REMOTE_PID,
         "remoteCad", true},
        {"no report: the remote program itself", "mstsc", true, 0, "mstsc", false},
        {"another program in front", "mstsc", false, REMOTE_PID, "editor", false},
        {"no remote software configured", "", true, REMOTE_PID, "mstsc", false},
        {"another program configured", "vncviewer", true, REMOTE_PID, "mstsc", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mName);
        mDaemon->mSettings.mRemoteSoftware = c.mRemoteSoftware;
        mDaemon->mRemoteFgApplId = "remoteCad";
        mDaemon->mRemoteFgApplPid = c.mReportedPid;
        // A fresh lookup, as after the report.
        mDaemon->mFgApplPid = 0;
        // The remote program's window is in front in the first two cases and again in the last
        // two. Unless both the pid and the window are forgotten, a repeated window could pass for
        // no change, and the lookup under test would not run.
        mDaemon->mWinMsgHandler.mLastFgWindowHdl = nullptr;
        // The log keeps the lines of earlier cases, so only the increase counts: one line for the
        // first case and none for the other four.
        const int fakedBefore = mProfile.countInLog(
            "Faked foreground application: newFgApplId: remoteCad, pid: 4242");

        passes(c.mIsRdpInFront ? rdpWindow : editorWindow, 1);

        EXPECT_EQ(fgId(), c.mId);
        const int frontPid = c.mIsRdpInFront ? rdp : editor;
        // A faked application brings its own pid along with its id: 4242 instead of that of the
        // window in front.
        EXPECT_EQ(fgPid(), c.mIsFaked ? REMOTE_PID : frontPid);
        EXPECT_EQ(mProfile.countInLog(
                      "Faked foreground application: newFgApplId: remoteCad, pid: 4242"),
                  fakedBefore + (c.mIsFaked ? 1 : 0));
    }
}

TEST_F(TrackingTest, ExplorerIsHeldBackForExplorerDelaySeconds) {
    int notepad = 0, explorer = 0;
    HWND notepadWindow = appWindow("notepad.exe", "Untitled", notepad);
    HWND explorerWindow = appWindow("explorer.exe", "Desktop", explorer);
    // Seconds times 1000, divided by the milliseconds of one pass, give the number of passes held
    // back. The 49, 50 and 1 passes below fit only a quotient of 50, so a changed default fails
    // here and not further down.
    ASSERT_EQ(mDaemon->mSettings.mExplorerDelay * 1000 / mDaemon->mCheckDelay, 50);
    passes(notepadWindow, 1);
    // 49 passes and back: the count starts again.
    passes(explorerWindow, 49);
    EXPECT_EQ(fgId(), "notepad");
    passes(notepadWindow, 1);
    // If the count went on from 49, Explorer would be taken on the second of the next 50 passes.
    EXPECT_EQ(mDaemon->explorerDelayCnt, 0);
    // 50 passes are held back, the next one takes Explorer.
    passes(explorerWindow, 50);
    EXPECT_EQ(fgId(), "notepad");
    EXPECT_EQ(fgPid(), notepad);
    passes(explorerWindow, 1);
    EXPECT_EQ(fgId(), "explorer");
    EXPECT_EQ(fgPid(), explorer);
    // Once taken it stays, without a new count.
    passes(explorerWindow, 3);
    EXPECT_EQ(fgId(), "explorer");
}

TEST_F(TrackingTest, ExplorerDelayZeroTakesExplorerAtOnce) {
    mDaemon->mSettings.mExplorerDelay = 0;
    int notepad = 0, explorer = 0;
    HWND notepadWindow = appWindow("notepad.exe", "Untitled", notepad);
    HWND explorerWindow = appWindow("Explorer.EXE", "Desktop", explorer);
    passes(notepadWindow, 1);
    passes(explorerWindow, 1);
    // The id keeps the spelling of the file name, and an extension in capitals is cut off as well.
    EXPECT_EQ(fgId(), "Explorer");
    EXPECT_EQ(fgPid(), explorer);
}

TEST_F(TrackingTest, OwnBoxesCompositorAndControlPanelChangeNothing) {
    int notepad = 0;
    HWND notepadWindow = appWindow("notepad.exe", "Untitled", notepad);
    passes(notepadWindow, 1);
    const int64_t changed = mDaemon->mFgApplChangeTime.load();
    // The panel first: the last application window is then still notepad's.
    for (const char *exe : {"zv_gui.exe", "zv_daemon.exe", "dwm.exe"}) {
        SCOPED_TRACE(exe);
        int pid = 0;
        HWND w = appWindow(exe, "Zelvane Panel", pid);
        // With the clock moved on, a change taken by mistake would show in the change time.
        gNowMs += 1000;
        passes(w, 2);
        EXPECT_EQ(fgId(), "notepad");
        EXPECT_EQ(fgPid(), notepad);
        EXPECT_EQ(mDaemon->mFgApplChangeTime.load(), changed);
        // The id, pid and change time stay notepad's for all three programs, but the window kept
        // for macros does not: it follows the daemon's own window and the compositor's, and only
        // the panel's window leaves it alone.
        EXPECT_EQ(MacroHandler::sCurFgWindowHdl.load(),
                  std::string(exe) == "zv_gui.exe" ? notepadWindow : w);
    }
}

TEST_F(TrackingTest, SendModeTwoFollowsTheWindowUnderTheMouse) {
    mDaemon->mSettings.mSendMode = 2;
    int notepad = 0, editor = 0;
    HWND notepadWindow = appWindow("notepad.exe", "Untitled", notepad);
    HWND editorWindow = appWindow("editor.exe", "Text", editor);
    // Both windows were made at 0,0 with a size of 10 by 10. Now the editor covers 200 to 250 in
    // both directions, so the point 210,210 lies in it and in its pane, but not in notepad's
    // window.
    ASSERT_TRUE(MoveWindow(editorWindow, 200, 200, 50, 50, FALSE));
    // A child of the editor's window under the mouse: its top level counts.
    HWND pane = CreateWindowExA(0, TRACK_WINDOW_CLASS, "Pane", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50,
                                editorWindow, nullptr, nullptr, nullptr);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(SetCursorPos(210, 210));
    // Notepad is the window in front here, so the editor can only have been found through the
    // mouse position.
    passes(notepadWindow, 1);
    EXPECT_EQ(fgId(), "editor");
    EXPECT_EQ(fgPid(), editor);
}

TEST_F(TrackingTest, TwoIdsOfOneProcessAreNoChange) {
    int ugraf = 0;
    HWND modeling = appWindow("ugraf.exe", "NX - Modeling", ugraf);
    // This window has another title but reports the same pid. Whatever id its title alone would
    // give, the process has not changed, so the id of the first pass stays.
    HWND viewer = windowOf(ugraf, "NX - Viewer");
    passes(modeling, 1);
    EXPECT_EQ(fgId(), "ugraf");
    passes(viewer, 1);
    EXPECT_EQ(fgId(), "ugraf");
}

TEST_F(TrackingTest, TheExclusiveApplicationStaysWhileItsClientIsConnected) {
    mDaemon->startAcceptingClients();
    mDaemon->mSettings.mExclAppl = "acad";
    int notepad = 0;
    HWND notepadWindow = appWindow("notepad.exe", "Untitled", notepad);
    {
        // No window is made for acad or pid 4711: the identity of the connected client is enough
        // to make it the foreground application, although notepad's window is in front.
        auto acad = client("acad", 4711);
        passes(notepadWindow, 2);
        EXPECT_EQ(fgId(), "acad");
        EXPECT_EQ(fgPid(), 4711);
        EXPECT_EQ(mDaemon->getFgApplInfo()->mName, "AutoCAD");
    }
    // Leaving the block above closes the connection, but the slots empty only some time later, so
    // each try checks the transceivers again. A pass made too early could still find the exclusive
    // application connected.
    ASSERT_TRUE(waitFor([&] {
        mDaemon->checkTransceivers();
        // Read under the list's lock: an ending client's thread clears its slot.
        mDaemon->mRemTrnscvMutex.lock();
        bool isEmpty = true;
        for (Transceiver *t : mDaemon->mTrncvPList)
            isEmpty = isEmpty && t == nullptr;
        mDaemon->mRemTrnscvMutex.unlock();
        return isEmpty;
    }));
    // The exclusive application is still configured, but without its client the window in front
    // counts again.
    passes(notepadWindow, 1);
    EXPECT_EQ(fgId(), "notepad");
    EXPECT_EQ(fgPid(), notepad);
}

TEST_F(TrackingTest, ZeroFrameAndForegroundEventAtTheClients) {
    mDaemon->startAcceptingClients();
    for (int sendDelay : {500, 0}) {
        SCOPED_TRACE(sendDelay);
        mDaemon->mSettings.mSendDelay = sendDelay;
        mDaemon->publishSettings();
        int acad = 0, notepad = 0;
        HWND acadWindow = appWindow("acad.exe", "Drawing1", acad);
        HWND notepadWindow = appWindow("notepad.exe", "Untitled", notepad);
        auto acadClient = client("acad", acad);
        auto notepadClient = client("notepad", notepad);
        gNowMs += 1000;
        passes(notepadWindow, 1);
        // By the test clock the change to notepad now lies 1000 ms back, more than the longer send
        // delay of 500. The two drains then remove what that change sent, so the counts below
        // belong to the change to acad alone.
        gNowMs += 1000;
        drain(*acadClient);
        drain(*notepadClient);

        passes(acadWindow, 1);
        ASSERT_EQ(fgId(), "acad");
        const auto atAcad = drain(*acadClient);
        const auto atNotepad = drain(*notepadClient);
        // With a send delay, both the client that is left and the one that is entered get one zero
        // frame; with a delay of 0 neither does. The foreground event does not depend on the delay
        // and goes only to the client entered.
        const int zeroFrames = sendDelay != 0 ? 1 : 0;
        EXPECT_EQ(countEvent(atAcad, NOTHING_CHANGED), zeroFrames);
        EXPECT_EQ(countEvent(atNotepad, NOTHING_CHANGED), zeroFrames);
        EXPECT_EQ(countEvent(atAcad, EVT_APPL_IN_FRGRND), 1);
        EXPECT_EQ(countEvent(atNotepad, EVT_APPL_IN_FRGRND), 0);
        EXPECT_FALSE(mDaemon->mIsFgApplChanging.load());
        EXPECT_EQ(mDaemon->getFgApplInfo()->mName, "AutoCAD");
    }
}

TEST_F(TrackingTest, ThePluginProgramIsStartedOnlyWhenItIsNotRunning) {
    // The plug-in: a program that ends at once, in the daemon's folder.
    const std::string dir = mProfile.dir() + "/bin/Catia";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file("/bin/true", dir + "/ZVPLCatiaV5.exe");
    int catia = 0, notepad = 0;
    HWND catiaWindow = appWindow("CNEXT.exe", "Part1", catia);
    HWND notepadWindow = appWindow("notepad.exe", "Untitled", notepad);
    passes(catiaWindow, 1);
    ASSERT_EQ(fgId(), "CNEXT");
    EXPECT_TRUE(mProfile.waitForLog("ZVPLCatiaV5.exe' ..."));
    EXPECT_EQ(mProfile.countInLog("failed with errno"), 0);

    // Now it runs: the next change to the application starts none.
    zvplat::SimulatedProcess plugin;
    // This path is not the one of the file copied above, so a running plug-in is not recognised by
    // its full path in the daemon's folder.
    plugin.imagePath = "\\Device\\HarddiskVolume3\\Catia\\ZVPLCatiaV5.exe";
    zvplat::addSimulatedProcess(plugin);
    // Notepad has to come between, because CNEXT staying in front would be no change and would
    // prove nothing about a second start.
    passes(notepadWindow, 1);
    passes(catiaWindow, 1);
    ASSERT_EQ(fgId(), "CNEXT");
    // The one line is that of the first start; the second change to CNEXT added none.
    EXPECT_EQ(mProfile.countInLog("ZVPLCatiaV5.exe' ..."), 1);
}

TEST_F(TrackingTest, TheMenuFileGivesFunctionsAndTheMenuState) {
    zvtest::writeFile(mProfile.settingsDir() + "/Applications/notepad.mnu",
                      "[MenuBar]\n1={Save}^S\n2={Open}^O|Opens\n3={}|none\n4=^P\n");
    int notepad = 0, editor = 0;
    HWND notepadWindow = appWindow("notepad.exe", "Untitled", notepad);
    HWND editorWindow = appWindow("editor.exe", "Text", editor);
    passes(notepadWindow, 1);
    EXPECT_EQ(mDaemon->getFgApplInfo()->mName, "notepad");
    EXPECT_EQ(mDaemon->getFgApplInfo()->mState, "MNU");
    // Four entries give three functions. The third has no keys before its bar and is left out, the
    // text after the bar in the second is not part of its keys, and the fourth counts even without
    // a label in braces. The labels are not taken over: the first field stays empty.
    const ApplFuncList expected = {{"", "^S"}, {"", "^O"}, {"", "^P"}};
    EXPECT_EQ(*mDaemon->getFgApplInfo()->mFuncs, expected);
    EXPECT_EQ(mDaemon->getApplFuncNames()->size(), 3u);
    // The next application has no menu file: its list replaces the old one.
    passes(editorWindow, 1);
    EXPECT_EQ(mDaemon->getFgApplInfo()->mState, "");
    EXPECT_TRUE(mDaemon->getFgApplInfo()->mFuncs->empty());
    EXPECT_TRUE(mDaemon->getApplFuncNames()->empty());
}

TEST_F(TrackingTest, JavaTitlesThatAreNoFileNameOpenNoMenuFile) {
    // From the Applications folder, the id "../x" with ".mnu" added would lead to this very file.
    // The empty function list at the end shows that its entry was not taken.
    zvtest::writeFile(mProfile.settingsDir() + "/x.mnu", "[MenuBar]\n1=escaped\n");
    int java = 0;
    HWND w = appWindow("javaw.exe", "../x", java);
    passes(w, 1);
    // For javaw.exe the id comes from the window title and not from the name of the program file.
    EXPECT_EQ(fgId(), "../x");
    EXPECT_TRUE(mDaemon->getFgApplInfo()->mFuncs->empty());
}

TEST_F(TrackingTest, LegacyPromptsOnTheCheckingThreadWaitForTheMainThread) {
    ASSERT_NE(mDaemon->mWinMsgHandler.mComWindowHdl, nullptr);
    int dxp = 0, inventor = 0;
    HWND dxpWindow = appWindow("DXP.exe", "Altium", dxp);
    HWND inventorWindow = appWindow("Inventor.exe", "Part1.ipt", inventor);
    ASSERT_TRUE(zvplat::setForegroundWindow(dxpWindow));
    // The pass on another thread ends without waiting for the user.
    std::thread checking([&] { mDaemon->checkDevicesAndTransceivers(3); });
    checking.join();
    // The application is already taken although its question is still open: tracking does not wait
    // for the answer.
    EXPECT_EQ(fgId(), "DXP");
    EXPECT_TRUE(zvplat::shownMsgBoxes().empty());

    // The answer has to be queued before the messages are served, because the box opens while one
    // of them is dispatched.
    zvplat::pushMsgBoxAnswer(IDYES);
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    const auto boxes = zvplat::shownMsgBoxes();
    // Three passes saw the application in front, but they lead to a single question.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Zelvane - Legacy Communication Request");
    EXPECT_EQ(boxes[0].text, "'Altium Designer' uses a legacy communication protocol.\n"
                             "Shall I enable the legacy support?\n\n"
                             "'Altium Designer' must be restarted afterwards.");
    EXPECT_TRUE(mDaemon->mSettings.mIsLegacyCom2);
    EXPECT_NE(zvtest::readFile(mProfile.iniPath()).find("on"), std::string::npos);

    // An application with problems, while the support is on; answered on
    // the main thread itself.
    zvplat::pushMsgBoxAnswer(IDYES);
    // This pass runs on the main thread, so the box opens within it and no messages have to be
    // served afterwards.
    passes(inventorWindow, 1);
    const auto all = zvplat::shownMsgBoxes();
    // The list keeps the boxes already shown, so the new one is the second. Its "yes" turns the
    // legacy support off again.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].caption, "Zelvane - Problematic Application Detected");
    EXPECT_FALSE(mDaemon->mSettings.mIsLegacyCom2);
}

TEST_F(TrackingTest, ARequestAnsweredYesIsFollowedByTheProblemPrompt) {
    // An application in both legacy lists.
    mDaemon->mSettings.mLegacyCom2ErrApplsList.emplace_back(1, "DXP", "Altium Designer",
                                                            "zv_siapp.dll");
    int dxp = 0;
    HWND dxpWindow = appWindow("DXP.exe", "Altium", dxp);
    // Answers are used in the order in which they are queued. The "yes" turns the support on,
    // which makes the problem prompt due within the same pass, and the "no" to that one leaves the
    // support on, as checked at the end.
    zvplat::pushMsgBoxAnswer(IDYES);
    zvplat::pushMsgBoxAnswer(IDNO);
    passes(dxpWindow, 1);
    const auto boxes = zvplat::shownMsgBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Zelvane - Legacy Communication Request");
    EXPECT_EQ(boxes[1].caption, "Zelvane - Problematic Application Detected");
    EXPECT_TRUE(mDaemon->mSettings.mIsLegacyCom2);
}

}  // namespace
